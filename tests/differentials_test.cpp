// The propagated sums against an exhaustive Markov chain over a reduced
// state (4 lanes of 3 bits: every difference and mask of 12 bits, with lane
// tables counted by brute force), their lower-bound property under tight
// cuts, the guides, thread independence, and the sums of the cipher itself
// against pairs and texts through the many-block variant path.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "analysis/common/measurements.h"
#include "analysis/component/lane_sbox.h"
#include "analysis/differentials/differentials.h"
#include "cipher/blocks_variant.h"
#include "tests/lane_brute_force.h"

namespace {

using namespace lanemix::analysis;

constexpr double minus_infinity = -std::numeric_limits<double>::infinity();

// q[a * n + b]: D(a, b) / n, or (L(a, b) / n)^2, by counting.
std::vector<double> brute_transitions(const lane_sbox &s, trail_kind kind)
{
    const std::uint32_t n = s.size();
    std::vector<double> q(static_cast<std::size_t>(n) * n, 0);
    for (std::uint32_t a = 0; a < n; ++a) {
        for (std::uint32_t b = 0; b < n; ++b) {
            const int count = lane_count(s, kind, a, b);
            const double share = static_cast<double>(count) / n;
            q[static_cast<std::size_t>(a) * n + b] = kind == trail_kind::differential ? share : share * share;
        }
    }
    return q;
}

// The Markov distribution after each of `rounds` rounds from `input`, over
// every word: lane by lane, then the rotation.
std::vector<std::vector<double>> exhaustive_sums(const lane_sbox &s, trail_kind kind, int rotation, int rounds,
                                                 std::uint64_t input)
{
    const std::vector<double> q = brute_transitions(s, kind);
    const int bits = s.bits;
    const int width = 4 * bits;
    const std::uint32_t words = 1U << width;
    const std::uint32_t n = s.size();
    std::vector<double> f(words, 0.0);
    f[input] = 1;
    std::vector<std::vector<double>> by_round;
    for (int r = 0; r < rounds; ++r) {
        for (int lane = 0; lane < 4; ++lane) {
            std::vector<double> g(words, 0.0);
            const int shift = lane * bits;
            for (std::uint32_t word = 0; word < words; ++word) {
                if (f[word] == 0) {
                    continue;
                }
                const std::uint32_t in = (word >> shift) & (n - 1);
                const std::uint32_t rest = word & ~((n - 1) << shift);
                for (std::uint32_t out = 0; out < n; ++out) {
                    g[rest | (out << shift)] += f[word] * q[static_cast<std::size_t>(in) * n + out];
                }
            }
            f = g;
        }
        std::vector<double> rotated(words, 0.0);
        for (std::uint32_t y = 0; y < words; ++y) {
            rotated[rotate_right(y, rotation, width)] = f[y];
        }
        f = rotated;
        by_round.push_back(f);
    }
    return by_round;
}

double log2_or_minus_infinity(double x)
{
    return x > 0 ? std::log2(x) : minus_infinity;
}

// Equal logarithms, both -infinity included.
testing::AssertionResult same_log2(double x, double y)
{
    if ((x == minus_infinity && y == minus_infinity) || std::abs(x - y) <= 1e-9) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << x << " and " << y << " differ";
}

struct reduced_case {
    std::uint16_t multiplier;
    int rotation;
    std::uint64_t input;
};

// 3-bit lanes: multipliers 3, 5, 7; 12-bit words.
const reduced_case reduced_cases[] = {{3, 5, 0x001}, {5, 7, 0x840}, {7, 1, 0x200}, {3, 4, 0x111}, {7, 10, 0x007}};
constexpr int reduced_rounds = 5;

TEST(Differentials, WithoutCutsTheSumsAreTheExhaustiveMarkovSums)
{
    for (const reduced_case &c : reduced_cases) {
        const lane_sbox s{c.multiplier, 3};
        for (const trail_kind kind : {trail_kind::differential, trail_kind::linear}) {
            SCOPED_TRACE(testing::Message()
                         << "m " << c.multiplier << " rotation " << c.rotation << " kind " << static_cast<int>(kind));
            const auto exact = exhaustive_sums(s, kind, c.rotation, reduced_rounds, c.input);
            const lane_transitions transitions(s, kind, 32);
            propagation_config config;
            config.rotation = c.rotation;
            config.rounds = reduced_rounds;
            config.states = 1 << 12;
            config.paths = std::uint64_t{1} << 30;
            config.threads = 3;
            // A few outputs of every round: the most probable and others.
            for (const std::uint64_t output : {std::uint64_t{0x001}, std::uint64_t{0x404}, std::uint64_t{0xFFF}}) {
                const propagation_result result = propagate(transitions, {c.input, {}}, config, output);
                ASSERT_EQ(result.rounds.size(), static_cast<std::size_t>(reduced_rounds));
                for (const propagation_round &row : result.rounds) {
                    const std::vector<double> &f = exact[static_cast<std::size_t>(row.round - 1)];
                    EXPECT_EQ(row.cut, 32);
                    EXPECT_TRUE(same_log2(row.target_log2, log2_or_minus_infinity(f[output]))) << row.round;
                    const auto most = std::max_element(f.begin(), f.end());
                    EXPECT_NEAR(row.best_log2, std::log2(*most), 1e-9) << row.round;
                    EXPECT_NEAR(std::log2(f[row.best_output]), std::log2(*most), 1e-9) << row.round;
                    EXPECT_EQ(row.outputs, static_cast<std::uint64_t>(
                                               std::count_if(f.begin(), f.end(), [](double x) { return x > 0; })));
                }
            }
        }
    }
}

// Tight cuts, few states, few paths: every sum stays at or below the exact
// one, and the cut that the path limit forced shows in the round.
TEST(Differentials, UnderTightCutsEverySumIsALowerBound)
{
    bool lowered = false;
    for (const reduced_case &c : reduced_cases) {
        const lane_sbox s{c.multiplier, 3};
        for (const trail_kind kind : {trail_kind::differential, trail_kind::linear}) {
            SCOPED_TRACE(testing::Message() << "m " << c.multiplier << " kind " << static_cast<int>(kind));
            const auto exact = exhaustive_sums(s, kind, c.rotation, reduced_rounds, c.input);
            const lane_transitions transitions(s, kind, 3);
            propagation_config config;
            config.rotation = c.rotation;
            config.rounds = reduced_rounds;
            config.states = 8;
            config.paths = 12;
            for (std::uint64_t output = 1; output < 4096; output += 131) {
                const propagation_result result = propagate(transitions, {c.input, {}}, config, output);
                for (const propagation_round &row : result.rounds) {
                    const std::vector<double> &f = exact[static_cast<std::size_t>(row.round - 1)];
                    EXPECT_LE(row.target_log2, log2_or_minus_infinity(f[output]) + 1e-12);
                    EXPECT_LE(row.best_log2, std::log2(f[row.best_output]) + 1e-12);
                    // A cut of 0 keeps the most probable paths, however many.
                    EXPECT_TRUE(row.paths <= config.paths || row.cut <= 0) << row.paths;
                    lowered = lowered || row.cut < 3;
                }
            }
        }
    }
    EXPECT_TRUE(lowered);
}

// A characteristic as a guide survives one kept state and a cut of 1 bit:
// the sum at its end is at least its probability.
TEST(Differentials, AGuideKeepsItsCharacteristicWhateverTheCuts)
{
    for (const reduced_case &c : reduced_cases) {
        const lane_sbox s{c.multiplier, 3};
        const lane_sbox_facts facts = compute_lane_sbox_facts(s, 1);
        for (const trail_kind kind : {trail_kind::differential, trail_kind::linear}) {
            trail_config tc;
            tc.rotation = c.rotation;
            tc.rounds = reduced_rounds;
            tc.stop_at_threshold = false;
            const trail_result trails = search_trails(facts, kind, tc);
            const std::vector<propagation_start> starts = trail_starts(trails, 3);
            ASSERT_FALSE(starts.empty());
            const lane_transitions transitions(s, kind, 32);
            propagation_config config;
            config.rotation = c.rotation;
            config.rounds = reduced_rounds;
            config.states = 1;
            config.paths = 4;
            for (const round_trail &row : trails.rounds) {
                // Its start, rotated as trail_starts holds it.
                const auto start = std::find_if(starts.begin(), starts.end(), [&](const propagation_start &x) {
                    return canonical_rotation(x.input, 3) == canonical_rotation(row.characteristic.front(), 3);
                });
                ASSERT_NE(start, starts.end());
                const auto guide = std::find_if(start->guides.begin(), start->guides.end(), [&](const auto &g) {
                    return g.size() == row.characteristic.size() - 1;
                });
                ASSERT_NE(guide, start->guides.end());
                const propagation_result result = propagate(transitions, *start, config, guide->back());
                ASSERT_GE(result.rounds.size(), static_cast<std::size_t>(row.round));
                const double exponent = kind == trail_kind::differential ? 1 : 2;
                EXPECT_GE(result.rounds[static_cast<std::size_t>(row.round - 1)].target_log2,
                          -exponent * row.weight - 1e-9)
                    << row.round;
            }
        }
    }
}

TEST(Differentials, CanonicalRotationIsTheLeastRotationByWholeLanes)
{
    EXPECT_EQ(canonical_rotation(0x2200000000000020ULL), 0x0000000000202200ULL);
    EXPECT_EQ(canonical_rotation(0x0000000000202200ULL), 0x0000000000202200ULL);
    EXPECT_EQ(canonical_rotation(0x840, 3), 0x021);
}

TEST(Differentials, AnyNumberOfThreadsGivesTheSameSums)
{
    for (const auto &[kind, input, rounds] : {std::tuple{trail_kind::differential, 0x8900ULL, 6},
                                              std::tuple{trail_kind::linear, 0x0369000000000000ULL, 4}}) {
        const lane_transitions transitions({0x9E37, 16}, kind, 8);
        propagation_config config;
        config.rounds = rounds;
        config.states = 4096;
        config.threads = 1;
        const propagation_result one = propagate(transitions, {input, {}}, config, 0x0000000008000000ULL);
        for (const unsigned threads : {2U, 5U}) {
            config.threads = threads;
            const propagation_result many = propagate(transitions, {input, {}}, config, 0x0000000008000000ULL);
            ASSERT_EQ(many.rounds.size(), one.rounds.size());
            for (std::size_t i = 0; i < one.rounds.size(); ++i) {
                EXPECT_EQ(many.rounds[i].best_output, one.rounds[i].best_output) << i;
                EXPECT_EQ(many.rounds[i].best_log2, one.rounds[i].best_log2) << i;
                EXPECT_EQ(many.rounds[i].target_log2, one.rounds[i].target_log2) << i;
                EXPECT_EQ(many.rounds[i].states, one.rounds[i].states) << i;
                EXPECT_EQ(many.rounds[i].paths, one.rounds[i].paths) << i;
            }
        }
    }
    const auto variant = lanemix::make_variant(0x9E37, 3);
    const auto d1 =
        measure_differential(*variant, subkey_source::independent, 0x8900, 0x0049200000000000ULL, 16, 3000, 7, 1);
    const auto d4 =
        measure_differential(*variant, subkey_source::independent, 0x8900, 0x0049200000000000ULL, 16, 3000, 7, 4);
    EXPECT_EQ(d1.hits, d4.hits);
    EXPECT_EQ(d1.most_hits_one_key, d4.most_hits_one_key);
    EXPECT_GT(d1.hits, 0U);
    const auto l1 = measure_hull(*variant, subkey_source::schedule, 0x3690000, 0x6880000000000000ULL, 9, 5000, 7, 1);
    const auto l4 = measure_hull(*variant, subkey_source::schedule, 0x3690000, 0x6880000000000000ULL, 9, 5000, 7, 4);
    EXPECT_EQ(l1.correlations, l4.correlations);
}

// The best sum of rounds 2..6 (differential) and 2..5 (linear) from a
// characteristic's input, against the cipher with independent random
// subkeys: the measured figure is at least the bound within its error, and
// (the cuts leave little out at these rounds) not far above it.
// Up to 5 and 4 rounds: each round more multiplies the pairs and texts
// that the measurement needs by the round's weight, and the sums of more
// rounds are checked against brute force on reduced lanes above.
TEST(Differentials, SmallRoundsAgreeWithTheCipher)
{
    const lane_transitions differential({0x9E37, 16}, trail_kind::differential, 10);
    propagation_config config;
    config.rounds = 5;
    config.states = 1 << 14;
    config.threads = 4;
    const propagation_result d = propagate(differential, {0x8900, {}}, config);
    for (int r = 2; r <= 5; ++r) {
        const propagation_round &row = d.rounds[static_cast<std::size_t>(r - 1)];
        const auto variant = lanemix::make_variant(0x9E37, r);
        const std::uint64_t keys = 4096;
        const std::uint64_t per_key = differential_pairs_per_key(row.best_log2 - 1, keys); // 128 expected
        const auto m = measure_differential(*variant, subkey_source::independent, 0x8900, row.best_output, keys,
                                            per_key, 11 + static_cast<std::uint64_t>(r), 4);
        const double expected = static_cast<double>(m.pairs) * std::exp2(row.best_log2);
        SCOPED_TRACE(testing::Message() << "differential round " << r << ": bound 2^" << row.best_log2
                                        << ", measured 2^" << m.log2_probability() << ", keys with hits "
                                        << m.keys_with_hits << ", most " << m.most_hits_one_key);
        EXPECT_GE(static_cast<double>(m.hits), expected - 4 * std::sqrt(expected));
        EXPECT_LE(static_cast<double>(m.hits), 1.5 * expected + 4 * std::sqrt(1.5 * expected));
    }
    const lane_transitions linear({0x9E37, 16}, trail_kind::linear, 10);
    config.rounds = 4;
    const propagation_result l = propagate(linear, {0x0369000000000000ULL, {}}, config);
    for (int r = 2; r <= 4; ++r) {
        const propagation_round &row = l.rounds[static_cast<std::size_t>(r - 1)];
        const auto variant = lanemix::make_variant(0x9E37, r);
        const std::uint64_t texts = hull_texts_per_key(row.best_log2 - 2);
        const auto m = measure_hull(*variant, subkey_source::independent, 0x0369000000000000ULL, row.best_output, 128,
                                    texts, 21 + static_cast<std::uint64_t>(r), 4);
        const double elp = std::exp2(row.best_log2);
        const double measured = m.mean_square - m.noise_square();
        SCOPED_TRACE(testing::Message() << "linear round " << r << ": bound 2^" << row.best_log2 << ", measured 2^"
                                        << std::log2(measured));
        // The mean of 128 squares spread like chi-square: about 12% apart.
        EXPECT_GE(measured, 0.6 * elp);
        EXPECT_LE(measured, 2.0 * elp);
        EXPECT_LE(m.p10_square, m.median_square);
        EXPECT_LE(m.median_square, m.p90_square);
    }
}

} // namespace
