// The characteristic search against an exhaustive dynamic programme over a
// reduced state (4 lanes of 4 bits), the linear layer's mask rule against
// brute-force correlations, and the characteristics of the cipher itself
// re-validated from fresh table entries and against encryptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "analysis/characteristics/trail_scan.h"
#include "analysis/characteristics/trails.h"
#include "analysis/common/measurements.h"
#include "analysis/component/lane_sbox.h"
#include "cipher/blocks_variant.h"
#include "cli/lane_tables.h"
#include "tests/lane_brute_force.h"

namespace {

using namespace lanemix::analysis;

constexpr double infinite = std::numeric_limits<double>::infinity();

// weight[a * n + b] of a lane transition a -> b, by counting.
std::vector<double> brute_weights(const lane_sbox &s, trail_kind kind)
{
    const std::uint32_t n = s.size();
    std::vector<double> weight(static_cast<std::size_t>(n) * n, infinite);
    for (std::uint32_t a = 0; a < n; ++a) {
        for (std::uint32_t b = 0; b < n; ++b) {
            const int count = lane_count(s, kind, a, b);
            if (count != 0) {
                weight[static_cast<std::size_t>(a) * n + b] = s.bits - std::log2(std::abs(count));
            }
        }
    }
    return weight;
}

// The least weight of every r-round characteristic, r = 1..rounds, by
// dynamic programming forwards over all 2^(4 bits) states: both kinds move
// through the rotation the same way (differences by definition, masks
// because a rotation is orthogonal).
std::vector<double> exhaustive_minimum(const lane_sbox &s, trail_kind kind, int rotation, int rounds)
{
    const std::vector<double> w = brute_weights(s, kind);
    const int bits = s.bits;
    const int width = 4 * bits;
    const std::uint32_t states = 1U << width;
    const std::uint32_t n = s.size();
    std::vector<double> f(states, 0.0);
    f[0] = infinite;
    std::vector<double> minimum;
    for (int r = 0; r < rounds; ++r) {
        // Lane by lane: min over the lane's input of f + w(input, output).
        for (int lane = 0; lane < 4; ++lane) {
            std::vector<double> g(states, infinite);
            const int shift = lane * bits;
            for (std::uint32_t word = 0; word < states; ++word) {
                if (f[word] == infinite) {
                    continue;
                }
                const std::uint32_t in = (word >> shift) & (n - 1);
                const std::uint32_t rest = word & ~((n - 1) << shift);
                for (std::uint32_t out = 0; out < n; ++out) {
                    const double step = w[static_cast<std::size_t>(in) * n + out];
                    const std::uint32_t to = rest | (out << shift);
                    g[to] = std::min(g[to], f[word] + step);
                }
            }
            f = g;
        }
        std::vector<double> rotated(states, infinite);
        double least = infinite;
        for (std::uint32_t y = 0; y < states; ++y) {
            rotated[rotate_right(y, rotation, width)] = f[y];
            least = std::min(least, f[y]);
        }
        f = rotated;
        minimum.push_back(least);
    }
    return minimum;
}

struct reduced_case {
    std::uint16_t multiplier;
    int rotation;
};

TEST(Trails, TheSearchFindsTheExhaustiveMinimumOfAReducedState)
{
    // 0x9E37, 3 and 0x0101 taken to 4 bits are 7, 3 and 1 (the identity).
    const reduced_case cases[] = {{7, 9}, {7, 1}, {3, 5}, {1, 9}, {0xB, 6}, {0xD, 13}};
    const int rounds = 6;
    for (const reduced_case &c : cases) {
        const lane_sbox s{c.multiplier, 4};
        const lane_sbox_facts facts = compute_lane_sbox_facts(s, 2);
        for (const trail_kind kind : {trail_kind::differential, trail_kind::linear}) {
            const std::vector<double> expected = exhaustive_minimum(s, kind, c.rotation, rounds);
            trail_config config;
            config.rotation = c.rotation;
            config.rounds = rounds;
            config.threads = 3;
            config.stop_at_threshold = false;
            const trail_result result = search_trails(facts, kind, config);
            ASSERT_EQ(result.rounds.size(), static_cast<std::size_t>(rounds));
            for (int r = 1; r <= rounds; ++r) {
                const round_trail &row = result.rounds[static_cast<std::size_t>(r - 1)];
                SCOPED_TRACE(testing::Message() << "m " << c.multiplier << " rotation " << c.rotation << " kind "
                                                << static_cast<int>(kind) << " round " << r);
                ASSERT_TRUE(row.searched && row.proven);
                EXPECT_NEAR(row.weight, expected[static_cast<std::size_t>(r - 1)], 1e-9);
                EXPECT_NEAR(row.bound, row.weight, 1e-9);
                ASSERT_EQ(row.characteristic.size(), static_cast<std::size_t>(r + 1));
                const auto recomputed = characteristic_weight(s, kind, c.rotation, row.characteristic);
                ASSERT_TRUE(recomputed.has_value());
                EXPECT_NEAR(*recomputed, row.weight, 1e-9);
                EXPECT_NE(row.characteristic.front(), 0U);
            }
        }
    }
}

// One round of the reduced cipher, S on each lane then the rotation: the
// exact probability and correlation of random word pairs, by running all
// 2^16 inputs, against 2^-weight of the one-round characteristic.
TEST(Trails, OneRoundThroughTheRotationAgreesWithBruteForce)
{
    const lane_sbox s{7, 4};
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 40) & 0xFFFFU;
    };
    const auto round = [&s](std::uint32_t x, int rotation) {
        std::uint64_t y = 0;
        for (int lane = 0; lane < 4; ++lane) {
            y |= std::uint64_t{s((x >> (4 * lane)) & 15U)} << (4 * lane);
        }
        return static_cast<std::uint32_t>(rotate_right(y, rotation, 16));
    };
    for (const int rotation : {1, 5, 9, 15}) {
        int possible = 0;
        for (int trial = 0; trial < 300; ++trial) {
            const std::uint32_t in = next() | 1U;
            // Half the trials take an output that the round can reach.
            std::uint32_t out = next();
            if (trial % 2 == 0) {
                out = round(0, rotation) ^ round(in, rotation);
            }
            for (const trail_kind kind : {trail_kind::differential, trail_kind::linear}) {
                double measured = 0;
                for (std::uint32_t x = 0; x < 65536; ++x) {
                    if (kind == trail_kind::differential) {
                        measured += (round(x, rotation) ^ round(x ^ in, rotation)) == out ? 1 : 0;
                    } else {
                        measured += (std::popcount((in & x) ^ (out & round(x, rotation))) & 1) == 0 ? 1 : -1;
                    }
                }
                measured = std::abs(measured) / 65536;
                const auto weight = characteristic_weight(s, kind, rotation, {in, out});
                if (weight) {
                    ++possible;
                    EXPECT_NEAR(std::exp2(-*weight), measured, 1e-12) << rotation << " " << in << " " << out;
                } else {
                    EXPECT_EQ(measured, 0) << rotation << " " << in << " " << out;
                }
            }
        }
        EXPECT_GT(possible, 150);
    }
}

class CipherTrails : public testing::Test {
  protected:
    // From the build's lane tables (tests/CMakeLists.txt), or computed.
    static void SetUpTestSuite()
    {
        facts_ = new lane_sbox_facts(lanemix::cli::lane_tables("trails_test", {0x9E37, 16}, 4));
    }
    static void TearDownTestSuite()
    {
        delete facts_;
        facts_ = nullptr;
    }
    static const lane_sbox_facts &facts() { return *facts_; }

  private:
    static lane_sbox_facts *facts_;
};

lane_sbox_facts *CipherTrails::facts_ = nullptr;

trail_config rounds_on(int rounds, unsigned threads)
{
    trail_config config;
    config.rounds = rounds;
    config.threads = threads;
    return config;
}

TEST_F(CipherTrails, AnyNumberOfThreadsGivesTheSameCharacteristics)
{
    for (const auto &[kind, rounds] : {std::pair{trail_kind::differential, 8}, std::pair{trail_kind::linear, 4}}) {
        const trail_result one = search_trails(facts(), kind, rounds_on(rounds, 1));
        for (const unsigned threads : {2U, 7U}) {
            const trail_result many = search_trails(facts(), kind, rounds_on(rounds, threads));
            ASSERT_EQ(many.rounds.size(), one.rounds.size());
            for (std::size_t i = 0; i < one.rounds.size(); ++i) {
                EXPECT_TRUE(many.rounds[i].proven);
                EXPECT_EQ(many.rounds[i].weight, one.rounds[i].weight) << i;
                EXPECT_EQ(many.rounds[i].characteristic, one.rounds[i].characteristic) << i;
            }
        }
    }
}

// Each characteristic's weight from fresh table entries; the light ones
// followed by pairs and texts through the variant path.
TEST_F(CipherTrails, CharacteristicsHoldTransitionByTransitionAndUnderEncryption)
{
    const trail_result differential = search_trails(facts(), trail_kind::differential, rounds_on(6, 4));
    const trail_result linear = search_trails(facts(), trail_kind::linear, rounds_on(5, 4));
    for (const trail_result *result : {&differential, &linear}) {
        double previous = -1;
        for (const round_trail &row : result->rounds) {
            ASSERT_TRUE(row.proven);
            const auto weight = characteristic_weight(facts().sbox, result->kind, 9, row.characteristic);
            ASSERT_TRUE(weight.has_value());
            EXPECT_NEAR(*weight, row.weight, 1e-9);
            EXPECT_GE(row.weight, previous); // one more round never weighs less
            previous = row.weight;
        }
    }
    // The certain one-round characteristic: bit 15 of a lane stays, then
    // rotates to bit 6.
    EXPECT_EQ(differential.rounds[0].weight, 0);
    for (const round_trail &row : differential.rounds) {
        if (row.weight > 12) {
            continue;
        }
        const auto variant = lanemix::make_variant(0x9E37, row.round);
        const auto pairs = static_cast<std::uint64_t>(std::ceil(std::exp2(row.weight + 6)));
        const differential_check check = check_differential(*variant, row.characteristic, row.weight, pairs, 99, 4);
        // About 64 expected: a Poisson count within 6 standard deviations.
        EXPECT_NEAR(static_cast<double>(check.followed), check.expected, 6 * std::sqrt(check.expected)) << row.round;
        EXPECT_GE(check.reached, check.followed);
    }
    for (const round_trail &row : linear.rounds) {
        if (row.weight > 5) {
            continue;
        }
        const auto variant = lanemix::make_variant(0x9E37, row.round);
        const auto texts = static_cast<std::uint64_t>(std::ceil(std::exp2(2 * row.weight + 6)));
        const hull_measurement check = measure_hull(*variant, subkey_source::independent, row.characteristic.front(),
                                                    row.characteristic.back(), 8, texts, 5, 4);
        // Other characteristics of the same masks add to the squared
        // correlation on average; the trail's own is there.
        EXPECT_GT(check.mean_square, std::exp2(-2 * row.weight) / 4) << row.round;
        EXPECT_GT(check.mean_square, 8 * check.noise_square()) << row.round;
    }
}

// A limit too short for the search leaves the rounds it could not finish
// marked, and their bounds below the true minimum.
TEST_F(CipherTrails, ATimeLimitLabelsTheFiguresItCutShort)
{
    const trail_result full = search_trails(facts(), trail_kind::linear, rounds_on(5, 4));
    trail_config config = rounds_on(5, 4);
    config.time_limit = 1e-6;
    const trail_result cut = search_trails(facts(), trail_kind::linear, config);
    EXPECT_TRUE(cut.time_limit_reached);
    ASSERT_EQ(cut.rounds.size(), 5U);
    bool unproven = false;
    for (std::size_t i = 0; i < 5; ++i) {
        const round_trail &row = cut.rounds[i];
        EXPECT_LE(row.bound, full.rounds[i].weight + 1e-9) << i;
        if (row.proven) {
            EXPECT_FALSE(unproven) << "a proven round after an unproven one";
            EXPECT_EQ(row.weight, full.rounds[i].weight);
        } else {
            unproven = true;
            if (row.searched) {
                EXPECT_GE(row.weight, full.rounds[i].weight - 1e-9);
            }
        }
    }
    EXPECT_TRUE(unproven);
}

TEST_F(CipherTrails, TheSearchStopsOnceAProvenWeightPassesTheThreshold)
{
    // The differential threshold is reached before round 16.
    const trail_result result = search_trails(facts(), trail_kind::differential, rounds_on(16, 6));
    ASSERT_EQ(result.rounds.size(), 16U);
    int last_searched = 0;
    for (const round_trail &row : result.rounds) {
        if (row.searched) {
            EXPECT_TRUE(row.proven);
            last_searched = row.round;
        }
    }
    ASSERT_LT(last_searched, 16);
    const round_trail &stop = result.rounds[static_cast<std::size_t>(last_searched - 1)];
    EXPECT_GE(stop.weight, differential_threshold);
    EXPECT_LT(result.rounds[static_cast<std::size_t>(last_searched - 2)].weight, differential_threshold);
    EXPECT_EQ(result.last_usable_round, last_searched - 1);
    EXPECT_EQ(result.margin, 16 - result.last_usable_round);
    for (std::size_t i = static_cast<std::size_t>(last_searched); i < 16; ++i) {
        EXPECT_GE(result.rounds[i].bound, stop.weight);
    }
}

// A scan's weights are those of single searches of the same variants, and
// its shards, dealt by multiplier, hold exactly the scan's entries.
TEST(TrailScan, WeightsEqualSingleSearchesAndShardsPartitionTheScan)
{
    trail_scan_config config;
    // Lanes of 8 bits: tables of a moment, and the same search.
    config.multipliers = {0x37, 3, 0xB3};
    config.rotations = {9, 13};
    config.rounds = 4;
    config.threads = 3;
    config.bits = 8;
    const std::vector<trail_scan_entry> entries = scan_trails(config);
    ASSERT_EQ(entries.size(), 6U);
    for (const trail_scan_entry &entry : entries) {
        const lane_sbox_facts facts = compute_lane_sbox_facts({entry.multiplier, 8}, 2);
        trail_config single;
        single.rotation = entry.rotation;
        single.rounds = 4;
        single.threads = 2;
        for (const trail_kind kind : {trail_kind::differential, trail_kind::linear}) {
            const trail_result result = search_trails(facts, kind, single);
            const auto &weights = kind == trail_kind::differential ? entry.differential : entry.linear;
            ASSERT_EQ(weights.size(), 4U);
            for (std::size_t i = 0; i < 4; ++i) {
                ASSERT_TRUE(weights[i].has_value());
                EXPECT_EQ(*weights[i], result.rounds[i].weight) << entry.multiplier << " " << entry.rotation;
            }
        }
        EXPECT_FALSE(entry.differential_reach.has_value());
        EXPECT_GT(trail_score(entry), 0);
    }
    config.shards = 2;
    std::vector<trail_scan_entry> dealt;
    for (unsigned k = 1; k <= 2; ++k) {
        config.shard = k;
        const std::vector<trail_scan_entry> part = scan_trails(config);
        EXPECT_EQ(part.size(), trail_scan_shard_size(config));
        for (const trail_scan_entry &entry : part) {
            const auto m = std::find(config.multipliers.begin(), config.multipliers.end(), entry.multiplier);
            EXPECT_EQ(static_cast<unsigned>(m - config.multipliers.begin()) % 2, k - 1);
            dealt.push_back(entry);
        }
    }
    EXPECT_EQ(dealt.size(), entries.size());
}

// Reaching the threshold within the rounds outranks any weight below it.
TEST(TrailScan, TheScoreOrdersReachBeforeWeight)
{
    const std::vector<std::optional<double>> low = {1.0, 20.0};
    const std::vector<std::optional<double>> high = {1.0, 30.0};
    const std::vector<std::optional<double>> reached = {40.0, std::nullopt};
    const auto score = [](const std::vector<std::optional<double>> &w, std::optional<int> reach) {
        return trail_kind_score(w, reach, trail_kind::linear);
    };
    EXPECT_LT(score(low, std::nullopt), score(high, std::nullopt));
    EXPECT_LT(score(high, std::nullopt), score(reached, 1));
    EXPECT_LT(score(reached, 2), score(reached, 1));
    trail_scan_entry entry;
    entry.differential = high;
    entry.linear = reached;
    entry.linear_reach = 1;
    EXPECT_EQ(trail_score(entry), trail_kind_score(high, std::nullopt, trail_kind::differential));
}

} // namespace
