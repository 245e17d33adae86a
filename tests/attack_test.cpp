// The key-recovery attack against an oracle of a key it never sees.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <set>
#include <string>
#include <type_traits>

#include "analysis/attack/attack.h"
#include "analysis/attack/attack_oracle.h"
#include "analysis/attack/kinds.h"
#include "analysis/attack/testing.h"
#include "cipher/byte_order.h"

namespace {

using namespace lanemix;
using namespace lanemix::analysis;

// The interface the attack receives has no state of its own (only the
// pointer to its table of functions): no key, no schedule, nothing to read.
static_assert(std::is_abstract_v<encryption_oracle>);
static_assert(std::is_polymorphic_v<encryption_oracle> && sizeof(encryption_oracle) == sizeof(void *));
static_assert(!std::is_copy_constructible_v<encryption_oracle> && !std::is_copy_assignable_v<encryption_oracle>);
// The attack takes the oracle and public settings only.
static_assert(
    std::is_same_v<decltype(&recover_key), attack_outcome (*)(const encryption_oracle &, const distinguisher_plan &,
                                                              const attack_settings &, const attack_progress &)>);

cipher_key random_key(std::mt19937_64 &random)
{
    cipher_key key{};
    for (unsigned char &byte : key) {
        byte = static_cast<unsigned char>(random());
    }
    return key;
}

// The best characteristics of 1 to 4 rounds of the cipher (lanemix trails),
// the attack's distinguishers for up to 5 rounds.
const std::vector<std::vector<std::uint64_t>> characteristics = {
    {0x0000000000008000, 0x0000000000000040},
    {0x0000000000008900, 0x8000000000000000, 0x0040000000000000, 0x0049200000000000},
    {0x0000000000002082, 0x8900000000000000, 0x0000800000000000, 0x0000004000000000, 0x0000004920000000},
};

bool same_schedule(const cipher_variant &variant, const cipher_key &a, const cipher_key &b)
{
    const key_schedule x = schedule_key_variant(a.data(), variant);
    const key_schedule y = schedule_key_variant(b.data(), variant);
    for (int i = 0; i <= variant.rounds; ++i) {
        if (x.subkey[i] != y.subkey[i]) {
            return false;
        }
    }
    return true;
}

// Every kind is one whole entry of the table, found by its name and by its
// value, and the default kind comes first.
TEST(attack_kinds, each_kind_is_one_whole_entry)
{
    std::set<std::string> names;
    for (const attack_kind_entry &entry : attack_kinds()) {
        ASSERT_NE(entry.name, nullptr);
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " twice";
        EXPECT_EQ(attack_kind_from_name(entry.name), entry.kind);
        EXPECT_STREQ(attack_kind_name(entry.kind), entry.name);
        EXPECT_EQ(&attack_kind_info(entry.kind), &entry);
        EXPECT_TRUE(entry.summary != nullptr && entry.man != nullptr && *entry.summary != 0 && *entry.man != 0);
        EXPECT_TRUE(entry.min_rounds >= 2 && entry.min_rounds <= 16) << entry.name;
        EXPECT_TRUE(entry.plan != nullptr && entry.first_tried != nullptr && entry.predict != nullptr &&
                    entry.recover != nullptr)
            << entry.name;
    }
    EXPECT_EQ(attack_kinds().front().kind, attack_series_config{}.kind);
    // "a, b or c", in the table's order.
    std::string choices;
    for (std::size_t i = 0; i < attack_kinds().size(); ++i) {
        choices += std::string(i == 0 ? "" : i + 1 == attack_kinds().size() ? " or " : ", ") + attack_kinds()[i].name;
    }
    EXPECT_EQ(attack_kind_choices(), choices);
    EXPECT_EQ(attack_kind_choices().rfind("differential, linear", 0), 0U);
    for (const char *other : {"", "Differential", "differential ", "nosuch"}) {
        EXPECT_FALSE(attack_kind_from_name(other).has_value()) << other;
    }
}

TEST(attack_oracle, answers_as_the_cipher_and_counts)
{
    std::mt19937_64 random(3);
    const cipher_variant variant = *make_variant(0x9E37, 5);
    const cipher_key key = random_key(random);
    const auto oracle = make_secret_oracle(variant, key);
    std::vector<std::uint64_t> words(1000);
    std::vector<unsigned char> bytes(words.size() * 8);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = random();
        store_le64(bytes.data() + 8 * i, words[i]);
    }
    oracle->encrypt(words);
    oracle->encrypt(std::span<std::uint64_t>(words.data(), 10));
    encrypt_blocks_variant(schedule_key_variant(key.data(), variant), variant, bytes.data(), words.size());
    for (std::size_t i = 10; i < words.size(); ++i) {
        ASSERT_EQ(words[i], load_le64(bytes.data() + 8 * i)) << i;
    }
    EXPECT_EQ(oracle->queries(), 1010U);
    EXPECT_EQ(oracle->variant().rounds, 5);
}

// Peeling the last round of r rounds on the many-block path gives the
// cipher's r - 1 rounds, for any multiplier and rotation, on counts that
// leave tails to every kernel.
TEST(attack_oracle, undoing_the_last_round_on_many_blocks_gives_one_round_fewer)
{
    struct peel_case {
        std::uint32_t multiplier;
        int rounds;
        int rotation;
        std::size_t count;
    };
    std::mt19937_64 random(11);
    for (const peel_case c : {peel_case{0x9E37, 12, 9, 8192}, peel_case{0x0001, 2, 1, 1}, peel_case{0xFFFF, 5, 63, 9},
                              peel_case{0x1235, 16, 17, 1001}}) {
        const cipher_variant variant = *make_variant(c.multiplier, c.rounds, c.rotation);
        const cipher_variant fewer = *make_variant(c.multiplier, c.rounds - 1, c.rotation);
        const cipher_key key = random_key(random);
        const key_schedule schedule = schedule_key_variant(key.data(), variant);
        std::vector<unsigned char> full(8 * c.count);
        for (unsigned char &byte : full) {
            byte = static_cast<unsigned char>(random());
        }
        std::vector<unsigned char> before = full;
        encrypt_blocks_variant(schedule, variant, full.data(), c.count);
        encrypt_blocks_variant(schedule, fewer, before.data(), c.count);
        std::vector<std::uint64_t> words(c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            words[i] = load_le64(full.data() + 8 * i);
        }
        undo_round_blocks(words, schedule.subkey[c.rounds], variant);
        for (std::size_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(words[i], load_le64(before.data() + 8 * i))
                << "multiplier " << c.multiplier << ", rotation " << c.rotation << ", block " << i;
        }
    }
}

// One lane's candidates counted through the table of solutions against
// trying all 2^16 values on each pair.
TEST(attack, lane_count_matches_brute_force)
{
    std::mt19937_64 random(11);
    for (const unsigned delta_value : {0x0001U, 0x0040U, 0x0049U, 0x2200U, 0x08f9U}) {
        const auto delta = static_cast<std::uint16_t>(delta_value);
        const auto right = static_cast<std::uint16_t>(random());
        std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
        for (int i = 0; i < 6; ++i) {
            const auto z = static_cast<std::uint16_t>(random());
            const auto u0 = static_cast<std::uint16_t>(static_cast<std::uint16_t>(z * 0x9E37U) ^ right);
            // Half the pairs right (difference delta before the multiply),
            // half random.
            const auto z1 = i % 2 == 0 ? static_cast<std::uint16_t>(z ^ delta) : static_cast<std::uint16_t>(random());
            const auto u1 = static_cast<std::uint16_t>(static_cast<std::uint16_t>(z1 * 0x9E37U) ^ right);
            pairs.emplace_back(u0, u1);
        }
        const auto counts = count_lane_candidates(0x9E37, delta, pairs);
        const std::uint16_t inverse = 0x7787;
        for (std::uint32_t g = 0; g < 65536; ++g) {
            std::uint32_t brute = 0;
            for (const auto &[u0, u1] : pairs) {
                const auto y0 = static_cast<std::uint16_t>((u0 ^ g) * inverse);
                const auto y1 = static_cast<std::uint16_t>((u1 ^ g) * inverse);
                brute += static_cast<std::uint32_t>((y0 ^ y1) == delta);
            }
            ASSERT_EQ(counts[g], brute) << "delta " << delta << " g " << g;
        }
        EXPECT_GE(counts[right], 3U);
    }
}

TEST(attack, key_from_two_subkeys_up_to_the_equivalent_keys)
{
    std::mt19937_64 random(5);
    for (const auto kind : {key_schedule_kind::standard, key_schedule_kind::constants}) {
        const cipher_variant variant = *make_variant(0x9E37, 16, 9, kind);
        for (int index = 0; index < 16; index += 5) {
            const cipher_key key = random_key(random);
            const key_schedule schedule = schedule_key_variant(key.data(), variant);
            const auto found = key_from_subkeys(variant, index, schedule.subkey[index], schedule.subkey[index + 1]);
            ASSERT_TRUE(found.has_value());
            EXPECT_TRUE(same_schedule(variant, key, *found));
            // The 2^8 equivalent keys: the same byte added to both halves.
            cipher_key other = key;
            for (std::size_t i = 0; i < 16; ++i) {
                other[i] ^= 0x5A;
            }
            EXPECT_TRUE(same_schedule(variant, key, other));
            // Two subkeys that no key gives: 8 bits of the pair are bound.
            EXPECT_FALSE(key_from_subkeys(variant, index, schedule.subkey[index] ^ 1, schedule.subkey[index + 1]));
        }
    }
}

// The linear count of one lane through its table and transforms, against
// the sum over the texts for every value of the lane.
TEST(attack, linear_lane_biases_match_brute_force)
{
    std::mt19937_64 random(12);
    const std::uint16_t inverse = 0x7787;
    for (const unsigned mask_value : {0x6880U, 0xC100U, 0x0001U, 0xFFFFU}) {
        const auto mask = static_cast<std::uint16_t>(mask_value);
        const auto right = static_cast<std::uint16_t>(random());
        std::vector<std::pair<std::uint16_t, bool>> texts;
        for (int i = 0; i < 9; ++i) {
            const auto u = static_cast<std::uint16_t>(random());
            // Most texts follow the mask under the right value, some not.
            const auto y = static_cast<std::uint16_t>((u ^ right) * inverse);
            const bool parity = (std::popcount(static_cast<unsigned>(y & mask)) & 1) != 0;
            texts.emplace_back(u, i % 3 == 2 ? !parity : parity);
        }
        const auto biases = linear_lane_biases(0x9E37, mask, texts);
        ASSERT_EQ(biases.size(), 65536U);
        for (std::uint32_t g = 0; g < 65536; ++g) {
            std::int64_t brute = 0;
            for (const auto &[u, odd] : texts) {
                const auto y = static_cast<std::uint16_t>((u ^ g) * inverse);
                const bool parity = (std::popcount(static_cast<unsigned>(y & mask)) & 1) != 0;
                brute += parity == odd ? 1 : -1;
            }
            ASSERT_EQ(biases[g], brute) << "mask " << mask << " g " << g;
        }
        EXPECT_EQ(biases[right], 3);
    }
}

// The multi-hull statistic of one lane (a table per input mask, the
// convolution per output mask, the squared biases summed) against the sum
// over the texts for every class of the lane, with hulls that share input
// or output masks and output masks of different top bits.
TEST(attack, linear_lane_statistic_matches_brute_force)
{
    std::mt19937_64 random(21);
    const std::uint16_t inverse = 0x7787;
    const std::vector<std::vector<std::pair<std::uint64_t, std::uint16_t>>> cases{
        {{0x0813000000000000, 0x6880}},
        {{0x0813000000000000, 0x6880}, {0x0c13000000000000, 0x6880}, {0x0813000000000000, 0x4C80}},
        {{0x1981000000000000, 0xC100}, {0x0813000000000000, 0x6880}, {0x1181000000000000, 0xC080}},
    };
    for (const auto &hulls : cases) {
        std::vector<std::pair<std::uint64_t, std::uint16_t>> texts;
        texts.reserve(11);
        for (int i = 0; i < 11; ++i) {
            texts.emplace_back(random(), static_cast<std::uint16_t>(random()));
        }
        const auto statistic = linear_lane_statistic(0x9E37, hulls, texts);
        int top = 0;
        for (const auto &hull : hulls) {
            top = std::max(top, static_cast<int>(std::bit_width(static_cast<unsigned>(hull.second))) - 1);
        }
        ASSERT_EQ(statistic.size(), std::size_t{1} << top);
        for (std::uint32_t g = 0; g < statistic.size(); ++g) {
            double brute = 0;
            for (const auto &[in, mask] : hulls) {
                int bias = 0;
                for (const auto &[plain, u] : texts) {
                    const auto y = static_cast<std::uint16_t>((u ^ g) * inverse);
                    const bool parity =
                        ((std::popcount(plain & in) + std::popcount(static_cast<unsigned>(y & mask))) & 1) != 0;
                    bias += parity ? -1 : 1;
                }
                brute += static_cast<double>(bias) * bias / static_cast<double>(texts.size());
            }
            ASSERT_NEAR(statistic[g], brute, 1e-9) << "g " << g;
        }
    }
}

// The lane hulls of up to 3 rounds that plan_from_lane_hulls finds for the
// cipher (input mask, output mask on lane 0, weight), the linear attack's
// distinguishers for up to 4 rounds.
distinguisher_plan lane_hull_plan()
{
    distinguisher_plan plan;
    plan.kind = attack_kind::linear;
    const std::array<distinguisher, 4> hulls{
        distinguisher{0x6880, 0x6880, 0, 0}, distinguisher{0x0000000000800000, 0x6880, 0.791, 1},
        distinguisher{0x0000000100000000, 0x6880, 0.791, 2}, distinguisher{0x0000036900000000, 0x6880, 2.132, 3}};
    for (const distinguisher &d : hulls) {
        for (int turn = 0; turn < 4; ++turn) {
            plan.by_rounds[static_cast<std::size_t>(d.rounds)].push_back(rotated(d, turn));
        }
    }
    return plan;
}

TEST(attack, lane_hulls_are_found_backwards_from_one_lane)
{
    const cipher_variant variant = *make_variant(0x9E37, 3);
    const distinguisher_plan found = plan_from_lane_hulls(variant, 2, 2);
    const distinguisher_plan fixture = lane_hull_plan();
    EXPECT_EQ(found.kind, attack_kind::linear);
    for (std::size_t r = 0; r <= 2; ++r) {
        ASSERT_FALSE(found.by_rounds[r].empty());
        const distinguisher &best = found.by_rounds[r].front();
        EXPECT_EQ(best.in, fixture.by_rounds[r].front().in) << r;
        EXPECT_EQ(best.out, 0x6880U) << r;
        EXPECT_NEAR(best.weight, fixture.by_rounds[r].front().weight, 0.001) << r;
    }
}

struct recovery_case {
    attack_kind kind;
    int rounds;
    key_schedule_kind schedule;
};

class attack_recovery : public testing::TestWithParam<recovery_case> {};

TEST_P(attack_recovery, recovers_keys_that_encrypt_as_the_secret_one)
{
    const recovery_case c = GetParam();
    const cipher_variant variant = *make_variant(0x9E37, c.rounds, 9, c.schedule);
    const bool linear = c.kind == attack_kind::linear;
    const bool truncated = c.kind == attack_kind::truncated;
    // The truncated kind measures its own plan (2 keys, 2 structures each).
    const distinguisher_plan plan =
        linear      ? lane_hull_plan()
        : truncated ? plan_truncated(variant, c.rounds - 3, c.rounds - 2, 2, 2, 2, 11)
                    : plan_from_characteristics(attack_kind::differential, variant, characteristics);
    std::mt19937_64 random((linear ? 200 : truncated ? 300 : 100) + static_cast<unsigned>(c.rounds));
    attack_settings settings;
    settings.threads = 2;
    for (int run = 0; run < 3; ++run) {
        const cipher_key key = random_key(random);
        const auto oracle = make_secret_oracle(variant, key);
        settings.seed = random();
        const attack_outcome outcome = recover_key(*oracle, plan, settings);
        ASSERT_TRUE(outcome.key.has_value()) << outcome.failure;
        EXPECT_TRUE(same_schedule(variant, key, *outcome.key));
        EXPECT_EQ(outcome.queries, oracle->queries());
        // The last subkey's lanes led their counts or came second, and were
        // tried when the first showed no signal a round down (or the key
        // did not confirm).
        const key_schedule schedule = schedule_key_variant(key.data(), variant);
        for (int k = 0; k < 4; ++k) {
            EXPECT_LE(right_rank(outcome.stages.front().lanes[static_cast<std::size_t>(k)],
                                 lane_of_subkey(schedule.subkey[c.rounds], k, 9)),
                      truncated ? 1 : 2);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(rounds, attack_recovery,
                         testing::Values(recovery_case{attack_kind::differential, 2, key_schedule_kind::standard},
                                         recovery_case{attack_kind::differential, 3, key_schedule_kind::standard},
                                         recovery_case{attack_kind::differential, 4, key_schedule_kind::standard},
                                         recovery_case{attack_kind::differential, 3, key_schedule_kind::constants},
                                         recovery_case{attack_kind::linear, 2, key_schedule_kind::standard},
                                         recovery_case{attack_kind::linear, 3, key_schedule_kind::standard},
                                         recovery_case{attack_kind::linear, 4, key_schedule_kind::standard},
                                         recovery_case{attack_kind::linear, 4, key_schedule_kind::constants},
                                         recovery_case{attack_kind::truncated, 3, key_schedule_kind::standard},
                                         recovery_case{attack_kind::truncated, 5, key_schedule_kind::standard},
                                         recovery_case{attack_kind::truncated, 7, key_schedule_kind::standard},
                                         recovery_case{attack_kind::truncated, 5, key_schedule_kind::constants}),
                         [](const testing::TestParamInfo<recovery_case> &param) {
                             const attack_kind kind = param.param.kind;
                             return std::string(kind == attack_kind::linear      ? "linear_"
                                                : kind == attack_kind::truncated ? "truncated_"
                                                                                 : "differential_") +
                                    std::to_string(param.param.rounds) + "_rounds_" +
                                    key_schedule_name(param.param.schedule);
                         });

// The lane hulls as the command plans them, several a lane: each lane's
// statistic sums them, and the keys are recovered.
TEST(attack, several_lane_hulls_a_lane_recover_keys)
{
    const cipher_variant variant = *make_variant(0x9E37, 4);
    const distinguisher_plan plan = plan_from_lane_hulls(variant, 3, 2);
    std::mt19937_64 random(44);
    attack_settings settings;
    settings.threads = 2;
    for (const int hulls : {4, 16}) {
        settings.hulls = hulls;
        const cipher_key key = random_key(random);
        const auto oracle = make_secret_oracle(variant, key);
        settings.seed = random();
        const attack_outcome outcome = recover_key(*oracle, plan, settings);
        ASSERT_TRUE(outcome.key.has_value()) << outcome.failure;
        EXPECT_TRUE(same_schedule(variant, key, *outcome.key));
        // More than one hull a lane, at most `hulls`.
        const std::size_t counted = outcome.stages.front().tried.size();
        EXPECT_GT(counted, 4U);
        EXPECT_LE(counted, 4U * static_cast<std::size_t>(hulls));
    }
}

// A hull of correlation 0 (plaintext bit 0 reaches only lane 1 of the state
// after one round, the mask lies on lane 0) fails within its budget and
// says so.
TEST(attack, a_hull_of_correlation_zero_fails_cleanly)
{
    const cipher_variant variant = *make_variant(0x9E37, 2);
    distinguisher_plan plan = lane_hull_plan();
    plan.by_rounds[1].clear();
    for (int turn = 0; turn < 4; ++turn) {
        plan.by_rounds[1].push_back(rotated(distinguisher{0x0001, 0x6880, 0, 1}, turn));
    }
    std::mt19937_64 random(10);
    const auto oracle = make_secret_oracle(variant, random_key(random));
    attack_settings settings;
    settings.budget = 4;
    const attack_outcome outcome = recover_key(*oracle, plan, settings);
    EXPECT_FALSE(outcome.key.has_value());
    EXPECT_NE(outcome.failure.find("no signal for subkey 2"), std::string::npos) << outcome.failure;
    EXPECT_EQ(outcome.stages.size(), 1U);
    EXPECT_EQ(outcome.queries, 4U << 16);
}

// A differential that no pair follows (0x8000 goes to 0x40 with
// probability 1, never to 0x80) fails and says so.
TEST(attack, a_differential_of_probability_zero_fails_cleanly)
{
    const cipher_variant variant = *make_variant(0x9E37, 3);
    distinguisher_plan plan = plan_from_characteristics(attack_kind::differential, variant, characteristics);
    plan.by_rounds[2] = {distinguisher{0x8000, 0x0080, 0, 2}};
    std::mt19937_64 random(9);
    const auto oracle = make_secret_oracle(variant, random_key(random));
    const attack_outcome outcome = recover_key(*oracle, plan, attack_settings{});
    EXPECT_FALSE(outcome.key.has_value());
    EXPECT_NE(outcome.failure.find("no signal for subkey 3"), std::string::npos) << outcome.failure;
    EXPECT_EQ(outcome.stages.size(), 1U);
    EXPECT_EQ(outcome.stages.front().survivors, 0U);
    EXPECT_GT(outcome.queries, 0U);
}

} // namespace
