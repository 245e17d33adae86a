// The integral kind of key recovery: the bits a balanced bit needs against
// brute force, the partial sums against the direct sum, and recoveries at a
// few rounds under both key schedules, judged by the secret key's subkeys.
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "analysis/attack/attack.h"
#include "analysis/attack/attack_internal.h"
#include "analysis/attack/attack_oracle.h"
#include "analysis/attack/integral.h"
#include "cipher/multiplier.h"

namespace {

using namespace lanemix;
using namespace lanemix::analysis;

struct needed_case {
    std::uint16_t multiplier;
    int rotation;
    int peeled;
    int position;
};

const std::vector<needed_case> needed_cases = {
    {0x9E37, 9, 1, 23},
    {0x9E37, 9, 1, 47},
    {0x9E37, 9, 2, 23},
    {0x9E37, 9, 2, 39},
    {0x9E37, 9, 2, 12},
    {0x9E37, 9, 3, 33},
    {0x0005, 5, 2, 60},
    {0xFFFF, 13, 2, 7},
    {0x1235, 16, 2, 20},
    {0x9E37, 1, 3, 2},
    // Small enough for the partial sums' brute force: two and three rounds.
    {0x9E37, 9, 2, 34},
    {0x0005, 5, 2, 49},
    {0x1235, 16, 3, 18},
    {0x9E37, 16, 3, 50},
};

// For random ciphertexts and subkeys: a subkey or ciphertext bit outside the
// set never moves the value, some inside it do (each one, for the default
// multiplier), and the linear ones move it always.
TEST(attack_integral, needed_bits_match_brute_force)
{
    std::mt19937_64 random(11);
    for (const needed_case &c : needed_cases) {
        const cipher_variant variant = *make_variant(c.multiplier, 8, c.rotation);
        const integral_dependence d = integral_needed_bits(c.rotation, c.peeled, c.position);
        ASSERT_EQ(d.state.size(), static_cast<std::size_t>(c.peeled + 1));
        const auto k = static_cast<std::size_t>(c.peeled);
        const auto value = [&](std::uint64_t text, const std::vector<std::uint64_t> &keys) {
            return (peel_rounds(variant, text, keys) >> c.position) & 1U;
        };
        // [round][bit]: moved the value at least once, and every time.
        std::vector<std::array<int, 64>> moved(k + 1);
        constexpr int samples = 400;
        for (int s = 0; s < samples; ++s) {
            const std::uint64_t text = random();
            std::vector<std::uint64_t> keys(k);
            for (auto &key : keys) {
                key = random();
            }
            const auto base = value(text, keys);
            for (int bit = 0; bit < 64; ++bit) {
                for (std::size_t i = 0; i < k; ++i) {
                    auto flipped = keys;
                    flipped[i] ^= std::uint64_t{1} << bit;
                    moved[i][static_cast<std::size_t>(bit)] += value(text, flipped) != base ? 1 : 0;
                }
                moved[k][static_cast<std::size_t>(bit)] +=
                    value(text ^ (std::uint64_t{1} << bit), keys) != base ? 1 : 0;
            }
        }
        // The rule is a T-function bound: for the default multiplier every
        // bit inside matters; for another a carry may skip a bit (bit 1 of
        // x * m ignores x_0 when bit 1 of m is 0), so only some must.
        const bool exact = c.multiplier == 0x9E37;
        for (std::size_t i = 0; i <= k; ++i) {
            const std::uint64_t set = i < k ? d.subkey[i] : d.state[0];
            int inside_moved = 0;
            for (int bit = 0; bit < 64; ++bit) {
                const auto b = static_cast<std::size_t>(bit);
                const bool inside = ((set >> bit) & 1U) != 0;
                if (!inside) {
                    EXPECT_EQ(moved[i][b], 0) << "round " << i << " bit " << bit << " of case " << c.position;
                } else if (exact) {
                    EXPECT_GT(moved[i][b], 0) << "round " << i << " bit " << bit << " of case " << c.position;
                }
                inside_moved += inside && moved[i][b] > 0 ? 1 : 0;
                if (i < k && ((d.linear[i] >> bit) & 1U) != 0) {
                    EXPECT_EQ(moved[i][b], samples) << "linear bit " << bit << " of case " << c.position;
                }
            }
            EXPECT_GT(inside_moved, 0) << "round " << i << " of case " << c.position;
        }
    }
}

// The example: bit 7 of a lane two rounds before the ciphertext,
// rotation 9, needs 8 bits of K_(R-1) and 15 of K_R (one of each linear).
TEST(attack_integral, a_low_bit_two_rounds_back_needs_23_subkey_bits)
{
    const integral_dependence d = integral_needed_bits(9, 2, 32 + 7);
    EXPECT_EQ(std::popcount(d.subkey[1]), 8);
    EXPECT_EQ(std::popcount(d.subkey[0]), 15);
    EXPECT_EQ(std::popcount(d.state[0]), 15);
    EXPECT_EQ(d.guessed_bits(), 21);
}

// The partial sums for every guess against the sum of the peeled bit over
// the texts, on 2^8 texts of a cube.
TEST(attack_integral, partial_sums_match_the_direct_sum)
{
    std::mt19937_64 random(5);
    std::array<int, 4> checked{}; // by rounds peeled
    int ones = 0;
    for (const needed_case &c : needed_cases) {
        const integral_dependence d = integral_needed_bits(c.rotation, c.peeled, c.position);
        if (d.guessed_bits() > 14) {
            continue;
        }
        ++checked[static_cast<std::size_t>(c.peeled)];
        const cipher_variant variant = *make_variant(c.multiplier, 6, c.rotation);
        std::vector<std::uint64_t> texts(256);
        for (auto &t : texts) {
            t = random();
        }
        const std::vector<std::uint8_t> sums = integral_partial_sums(variant, d, texts);
        ASSERT_EQ(sums.size(), std::size_t{1} << d.guessed_bits());
        for (std::uint64_t g = 0; g < sums.size(); g += 1 + (random() % 7)) {
            const std::vector<std::uint64_t> keys = integral_guess_subkeys(d, g);
            unsigned direct = 0;
            for (const std::uint64_t t : texts) {
                direct ^= static_cast<unsigned>((peel_rounds(variant, t, keys) >> c.position) & 1U);
            }
            EXPECT_EQ(sums[g], direct) << "case " << c.position << " guess " << g;
            ones += static_cast<int>(direct);
        }
    }
    EXPECT_GT(ones, 0); // not all zero: random texts are no cube
    EXPECT_GE(checked[1], 1);
    EXPECT_GE(checked[2], 2);
    EXPECT_GE(checked[3], 2);
}

// One lane's sums by transforms against the direct fold, and against the
// generic partial sums.
TEST(attack_integral, lane_sums_match_the_direct_sum)
{
    std::mt19937_64 random(9);
    for (const std::uint16_t m : {std::uint16_t{0x9E37}, std::uint16_t{0x0003}}) {
        std::vector<std::uint8_t> parity(65536, 0);
        std::vector<std::uint16_t> odd;
        for (int i = 0; i < 256; ++i) {
            const auto u = static_cast<std::uint16_t>(random());
            parity[u] ^= 1;
        }
        for (std::uint32_t u = 0; u < 65536; ++u) {
            if (parity[u] != 0) {
                odd.push_back(static_cast<std::uint16_t>(u));
            }
        }
        const std::uint16_t inverse = inverse_mod_65536(m);
        for (const int bit : {1, 5, 9, 15}) {
            const std::vector<std::uint8_t> sums = integral_lane_sums(m, bit, parity);
            ASSERT_EQ(sums.size(), std::size_t{1} << bit);
            for (std::uint32_t g = 0; g < sums.size(); g += 1 + static_cast<std::uint32_t>(random() % 97)) {
                unsigned direct = 0;
                for (const std::uint16_t u : odd) {
                    direct ^= (static_cast<unsigned>(static_cast<std::uint16_t>((u ^ g) * inverse)) >> bit) & 1U;
                }
                EXPECT_EQ(sums[g], direct) << "bit " << bit << " g " << g;
            }
        }
    }
}

std::uint32_t packed(std::uint32_t value, std::uint32_t mask)
{
    std::uint32_t out = 0;
    int at = 0;
    for (std::uint32_t m = mask; m != 0; m &= m - 1, ++at) {
        out |= ((value >> std::countr_zero(m)) & 1U) << at;
    }
    return out;
}

// Lane mu of rotl(c, n)'s parity over the texts (as the oracle counts it).
std::vector<std::uint8_t> lane_parity(const std::vector<std::uint64_t> &texts, int rotation, int lane)
{
    std::vector<std::uint8_t> parity(65536, 0);
    for (const std::uint64_t t : texts) {
        parity[(std::rotl(t, rotation) >> (16 * lane)) & 0xFFFFU] ^= 1;
    }
    return parity;
}

// Two rounds peeled with one lane's sums: every guess's sum against the
// generic partial sums where the guesses are few enough to fold them all,
// and for the attack's bit 7 of a lane at rotation 9 (21 bits guessed)
// against the direct sum of the peeled bit for sampled guesses.
TEST(attack_integral, two_round_lane_sums_match_the_partial_sums)
{
    struct lane_case {
        std::uint16_t multiplier;
        int rotation;
        int position;
    };
    std::mt19937_64 random(11);
    int ones = 0;
    for (const lane_case &c : {lane_case{0x9E37, 9, 34}, lane_case{0x0005, 5, 51}, lane_case{0x1235, 16, 19},
                               lane_case{0xFFFF, 29, 3}, lane_case{0x9E37, 9, 39}}) {
        const auto bit = integral_lane_bit_of(c.rotation, c.position);
        ASSERT_TRUE(bit.has_value()) << c.position;
        const cipher_variant variant = *make_variant(c.multiplier, 6, c.rotation);
        std::vector<std::uint64_t> texts(256);
        for (auto &t : texts) {
            t = random();
        }
        const integral_lane_sieve sieve(variant, {*bit}, 1);
        const std::vector<std::uint8_t> mine = sieve.sums(lane_parity(texts, c.rotation, bit->lane), 0);
        const int first_bits = std::popcount(bit->first);
        ASSERT_EQ(mine.size(), std::size_t{1} << (first_bits + std::popcount(bit->second)));
        const integral_dependence d = integral_needed_bits(c.rotation, 2, c.position);
        ASSERT_EQ(first_bits + std::popcount(bit->second), d.guessed_bits());
        const auto index = [&](std::uint64_t k_last, std::uint64_t k_before) {
            const auto g1 = static_cast<std::uint16_t>(std::rotl(k_last, c.rotation) >> (16 * bit->lane));
            const auto h = static_cast<std::uint16_t>(k_before >> (16 * bit->lane));
            return packed(g1, bit->first) | packed(h, bit->second) << first_bits;
        };
        if (d.guessed_bits() <= 14) {
            const std::vector<std::uint8_t> reference = integral_partial_sums(variant, d, texts);
            for (std::uint64_t g = 0; g < reference.size(); ++g) {
                const std::vector<std::uint64_t> keys = integral_guess_subkeys(d, g);
                ASSERT_EQ(mine[index(keys[0], keys[1])], reference[g]) << "case " << c.position << " guess " << g;
                ones += reference[g];
            }
            continue;
        }
        for (int i = 0; i < 300; ++i) {
            // Random subkeys: the bits no sum reads must not matter either.
            const std::vector<std::uint64_t> keys{random(), random()};
            unsigned direct = 0;
            for (const std::uint64_t t : texts) {
                direct ^= static_cast<unsigned>((peel_rounds(variant, t, keys) >> c.position) & 1U);
            }
            ASSERT_EQ(mine[index(keys[0], keys[1])], direct) << "case " << c.position << " try " << i;
            ones += static_cast<int>(direct);
        }
    }
    EXPECT_GT(ones, 0); // random texts are no cube: not every sum is zero
}

// The attack's bit (bit 7 of a lane, rotation 9) reads a run of 8 bits of
// the lane a round on and guesses 14 + 7 bits; a bit whose run crosses
// into the next lane is not read by one lane's sums.
TEST(attack_integral, a_lane_bit_two_rounds_back_reads_one_run)
{
    const auto bit = integral_lane_bit_of(9, 32 + 7);
    ASSERT_TRUE(bit.has_value());
    EXPECT_EQ(bit->lane, 1);
    EXPECT_EQ(bit->low, 7);
    EXPECT_EQ(bit->top, 14);
    EXPECT_EQ(bit->first, 0x3FFF);                             // bits 0..13 (bit 14 only XORs in)
    EXPECT_EQ(bit->second, 0x3F80);                            // bits 7..13 (bit 14 only XORs in)
    EXPECT_FALSE(integral_lane_bit_of(9, 32 + 9).has_value()); // bits 7..16: two lanes
    // One bit of 21 guessed, halving the wrong guesses a structure: 21 + 10.
    EXPECT_EQ(attack_detail::integral_lane_structures({*bit}), 31);
    EXPECT_EQ(attack_detail::integral_lane_structures({}), 64);
}

struct recovery_case {
    int rounds;
    key_schedule_kind schedule;
    int peeled = 0; // 0: the plan's choice, which is `expected`
    int expected = 1;
};

class attack_integral_recovery : public testing::TestWithParam<recovery_case> {};

// Three secret keys: the key found has the secret key's subkeys.
TEST_P(attack_integral_recovery, recovers_the_subkeys)
{
    const recovery_case c = GetParam();
    const cipher_variant variant = *make_variant(0x9E37, c.rounds, 9, c.schedule);
    const distinguisher_plan plan = plan_integral(variant, 2, 7, c.peeled);
    ASSERT_EQ(integral_plan_peeled(plan, c.rounds), c.peeled != 0 ? c.peeled : c.expected);
    attack_settings settings;
    settings.threads = 2;
    std::mt19937_64 random(static_cast<std::uint64_t>(c.rounds) * 3 + (c.schedule == key_schedule_kind::standard));
    for (int i = 0; i < 3; ++i) {
        cipher_key key{};
        for (unsigned char &byte : key) {
            byte = static_cast<unsigned char>(random());
        }
        settings.seed = random();
        const auto oracle = make_secret_oracle(variant, key);
        const attack_outcome outcome = recover_key(*oracle, plan, settings);
        ASSERT_TRUE(outcome.key.has_value()) << outcome.failure;
        const key_schedule secret = schedule_key_variant(key.data(), variant);
        const key_schedule found = schedule_key_variant(outcome.key->data(), variant);
        for (int r = 0; r <= c.rounds; ++r) {
            EXPECT_EQ(found.subkey[r], secret.subkey[r]) << "subkey " << r;
        }
        // The right values of the last subkey survived in every lane.
        for (int l = 0; l < 4; ++l) {
            const auto right = static_cast<std::uint16_t>(lane_of_subkey(secret.subkey[c.rounds], l, 9) & 0x7FFF);
            EXPECT_EQ(outcome.stages.front().lanes[static_cast<std::size_t>(l)].scores[right], 1);
        }
        EXPECT_GT(outcome.queries, 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(
    rounds, attack_integral_recovery,
    testing::Values(recovery_case{4, key_schedule_kind::standard}, recovery_case{5, key_schedule_kind::standard},
                    recovery_case{6, key_schedule_kind::standard}, recovery_case{4, key_schedule_kind::constants},
                    recovery_case{5, key_schedule_kind::constants}, recovery_case{6, key_schedule_kind::constants},
                    // Two rounds peeled, asked for and (at 10 rounds) chosen.
                    recovery_case{5, key_schedule_kind::standard, 2}, recovery_case{6, key_schedule_kind::constants, 2},
                    recovery_case{10, key_schedule_kind::standard, 0, 2},
                    recovery_case{10, key_schedule_kind::constants, 0, 2}));

// The counting against texts encrypted one at a time: for rotations whose
// lanes wrap (at - n below 0) or not, every turn of the cube, the
// ciphertext and two peeled views (the right last subkey, checked against
// the variant one round shorter, and a random one), in shares that split
// the chunks of the counting, on one thread and on three, every lane of
// each view or only the lanes asked of each.
TEST(attack_integral, count_structure_matches_texts_encrypted_one_by_one)
{
    struct count_case {
        int rotation;
        int turn;
        bool peel;
        unsigned threads;
        std::vector<unsigned> view_lanes = {}; // empty: every lane of every view
    };
    const std::vector<count_case> cases = {{9, 0, false, 1},
                                           {9, 3, true, 3},
                                           {1, 1, true, 1},
                                           {31, 2, false, 3},
                                           {63, 1, true, 3},
                                           {16, 0, true, 1},
                                           {9, 2, true, 3, {0x5, 0xA}},
                                           {16, 1, true, 1, {0x2, 0xF}}};
    const cipher_key key{9, 8, 7, 6, 5, 4, 3, 2, 1};
    constexpr int d = 14; // two chunks of the counting's 8192 texts
    constexpr std::uint64_t texts = std::uint64_t{1} << d;
    for (const count_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << ", turn " << c.turn);
        const cipher_variant variant = *make_variant(0x9E37, 4, c.rotation);
        const auto oracle = make_secret_oracle(variant, key);
        const auto shorter = make_secret_oracle(*make_variant(0x9E37, 3, c.rotation), key);
        const std::uint64_t last = schedule_key_variant(key.data(), variant).subkey[4];
        std::vector<std::uint64_t> peel_with;
        if (c.peel) {
            peel_with = {last, 0x0F1E2D3C4B5A6978};
        }
        integral_structure structure;
        structure.cube = ~std::uint64_t{0} << (64 - d);
        structure.base = 0x00012345ABCDE5A5 & ~structure.cube;
        structure.turn = c.turn;
        structure.lanes = 0xF;
        structure.view_lanes = c.view_lanes;
        // Shares [0, 10000) and [10000, 2^d): they meet inside a chunk.
        auto counted = count_structure(*oracle, structure, peel_with, 0, 10000, c.threads);
        const auto rest = count_structure(*oracle, structure, peel_with, 10000, texts, c.threads);
        const std::size_t views = std::max<std::size_t>(1, peel_with.size());
        ASSERT_EQ(counted.size(), views);
        std::vector<integral_lane_parities> expected(views, integral_lane_parities{});
        for (std::uint64_t i = 0; i < texts; ++i) {
            std::uint64_t text = std::rotl(structure.base | (i << (64 - d)), 16 * c.turn);
            std::uint64_t before_last = text;
            oracle->encrypt(std::span<std::uint64_t>(&text, 1));
            shorter->encrypt(std::span<std::uint64_t>(&before_last, 1));
            for (std::size_t v = 0; v < views; ++v) {
                std::uint64_t s = text;
                if (c.peel) {
                    s = v == 0 ? before_last : attack_detail::undo_round(text, peel_with[v], variant);
                }
                const std::uint64_t r = std::rotl(s, c.rotation);
                for (std::size_t l = 0; l < 4; ++l) {
                    const auto u = static_cast<std::uint32_t>((r >> (16 * l)) & 0xFFFF);
                    expected[v][l][u / 64] ^= std::uint64_t{1} << (u % 64);
                }
            }
        }
        for (std::size_t v = 0; v < views; ++v) {
            for (std::size_t l = 0; l < 4; ++l) {
                for (std::size_t w = 0; w < counted[v][l].size(); ++w) {
                    counted[v][l][w] ^= rest[v][l][w];
                }
                // A lane a view does not count stays zero.
                const bool asked = c.view_lanes.empty() || ((c.view_lanes[v] >> l) & 1U) != 0;
                EXPECT_TRUE(counted[v][l] == (asked ? expected[v][l] : integral_parity{}))
                    << "view " << v << ", lane " << l;
            }
        }
    }
}

// Balanced bits that are not (a plan for fewer rounds than attacked): the
// right value dies and the attack says so.
TEST(attack_integral, bits_taken_as_balanced_that_are_not_fail_cleanly)
{
    const cipher_variant variant = *make_variant(0x9E37, 10, 9);
    distinguisher_plan plan = plan_integral(*make_variant(0x9E37, 5, 9), 2, 7);
    plan.by_rounds[9] = plan.by_rounds[4];
    plan.by_rounds[8] = plan.by_rounds[3];
    attack_settings settings;
    settings.threads = 2;
    const auto oracle = make_secret_oracle(variant, cipher_key{1, 2, 3});
    const attack_outcome outcome = recover_key(*oracle, plan, settings);
    EXPECT_FALSE(outcome.key.has_value());
    EXPECT_NE(outcome.failure.find("balanced"), std::string::npos) << outcome.failure;
}

TEST(attack_integral, the_prediction_counts_the_structures)
{
    const cipher_variant variant = *make_variant(0x9E37, 5, 9);
    const distinguisher_plan plan = plan_integral(variant, 2, 7);
    const attack_prediction p = predict(plan, variant, attack_settings{});
    double texts = 4;
    for (int r = 3; r <= 4; ++r) {
        const distinguisher &d = plan.by_rounds[static_cast<std::size_t>(r)].front();
        texts += 4.0 * attack_detail::integral_structures(d.out) * std::exp2(std::popcount(d.in));
    }
    EXPECT_DOUBLE_EQ(p.queries, texts);
    EXPECT_GT(p.success, 0.99);
    // One balanced bit 15 in one lane: each structure halves the wrong
    // values of bit 14 only once, so 15 + 10 structures.
    EXPECT_EQ(attack_detail::integral_structures(0x8000), 25);
    // Nothing balanced at bit 15: never determined.
    EXPECT_EQ(attack_detail::integral_structures(0x7FFF), 64);
}

} // namespace

// The attack in steps, each counted by four shards and merged: the shares
// XOR to the tables one shard counts whole, and the last replay gives
// every key the outcome of the run without shards (key, queries, memory,
// ranks), for one round peeled and for two.
struct step_case {
    int rounds;
    int peeled;
    key_schedule_kind schedule;
};

class attack_integral_steps : public testing::TestWithParam<step_case> {};

TEST_P(attack_integral_steps, shards_in_steps_give_the_run_without_shards)
{
    const step_case c = GetParam();
    const cipher_variant variant = *make_variant(0x9E37, c.rounds, 9, c.schedule);
    const distinguisher_plan plan = plan_integral(variant, 2, 7, c.peeled);
    ASSERT_EQ(integral_plan_peeled(plan, c.rounds), c.peeled);
    attack_settings settings;
    settings.threads = 2;
    constexpr int keys = 2;
    constexpr unsigned shards = 4; // even: shards that all counted everything XOR to zero
    const std::uint64_t seed = 11;
    const std::vector<attack_run> whole = run_attacks(variant, plan, settings, keys, seed);

    std::vector<integral_record> state(keys);
    int steps = 0;
    for (bool open = true; open; ++steps) {
        ASSERT_LT(steps, 8);
        // One shard counting everything, and three counting their shares.
        std::vector<integral_record> alone = state;
        for (auto &r : alone) {
            r.shard = 1;
            r.shards = 1;
        }
        (void)run_attacks(variant, plan, settings, keys, seed, {}, alone);
        std::vector<std::vector<integral_record>> parts(shards, state);
        for (unsigned k = 0; k < shards; ++k) {
            for (auto &r : parts[k]) {
                r.shard = k + 1;
                r.shards = shards;
            }
            (void)run_attacks(variant, plan, settings, keys, seed, {}, parts[k]);
        }
        for (std::size_t key = 0; key < keys; ++key) {
            const auto &counted = alone[key].counted;
            for (unsigned k = 0; k < shards; ++k) {
                ASSERT_EQ(parts[k][key].counted.size(), counted.size());
                ASSERT_FALSE(parts[k][key].mismatch);
            }
            for (std::size_t t = 0; t < counted.size(); ++t) {
                integral_record::table sum = parts[0][key].counted[t];
                for (unsigned k = 1; k < shards; ++k) {
                    ASSERT_EQ(parts[k][key].counted[t].digest, sum.digest);
                    for (std::size_t v = 0; v < sum.views.size(); ++v) {
                        for (std::size_t l = 0; l < 4; ++l) {
                            for (std::size_t w = 0; w < sum.views[v][l].size(); ++w) {
                                sum.views[v][l][w] ^= parts[k][key].counted[t].views[v][l][w];
                            }
                        }
                    }
                }
                EXPECT_EQ(sum.views, counted[t].views) << "key " << key << ", table " << t;
                state[key].tables.push_back(std::move(sum));
            }
        }
        // The merge's replay: whether a key asks for more.
        std::vector<integral_record> replay = state;
        (void)run_attacks(variant, plan, settings, keys, seed, {}, replay);
        open = false;
        for (const auto &r : replay) {
            EXPECT_FALSE(r.mismatch);
            open = open || r.stopped;
        }
    }
    // A subkey's structures, then the next one's under its survivors.
    EXPECT_GE(steps, 2);
    std::vector<integral_record> last = state;
    const std::vector<attack_run> merged = run_attacks(variant, plan, settings, keys, seed, {}, last);
    for (std::size_t key = 0; key < keys; ++key) {
        EXPECT_TRUE(whole[key].success);
        EXPECT_EQ(merged[key].success, whole[key].success);
        EXPECT_EQ(merged[key].recovered, whole[key].recovered);
        EXPECT_EQ(merged[key].queries, whole[key].queries);
        EXPECT_EQ(merged[key].memory_bytes, whole[key].memory_bytes);
        EXPECT_EQ(merged[key].right_rank, whole[key].right_rank);
        EXPECT_EQ(merged[key].failure, whole[key].failure);
        EXPECT_EQ(last[key].used, state[key].tables.size());
    }

    // A table of another structure in the state: the replay says so and
    // decides nothing from it.
    std::vector<integral_record> wrong = state;
    wrong[0].tables.back().digest ^= 1;
    const std::vector<attack_run> refused = run_attacks(variant, plan, settings, keys, seed, {}, wrong);
    EXPECT_TRUE(wrong[0].mismatch);
    EXPECT_FALSE(refused[0].recovered.has_value());
    EXPECT_FALSE(wrong[1].mismatch);
    EXPECT_TRUE(refused[1].success);
}

INSTANTIATE_TEST_SUITE_P(peeled, attack_integral_steps,
                         testing::Values(step_case{5, 1, key_schedule_kind::standard},
                                         step_case{6, 2, key_schedule_kind::constants}));
