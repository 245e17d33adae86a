// Cube sums and the degree bound: the one-pass sums against the variant
// path run to each round count, the first round against the T-function's
// structure by brute force, the proof never above the experiment, and the
// threads changing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/integral/integral.h"
#include "cipher/blocks_variant.h"
#include "cipher/byte_order.h"

namespace {

using namespace lanemix;
using namespace lanemix::analysis;

integral_config config_of(std::uint16_t multiplier, int rotation, int rounds, std::uint64_t cube, int trials,
                          bool independent)
{
    integral_config config;
    config.variant = *make_variant(multiplier, rounds, rotation);
    config.cube = cube;
    config.trials = trials;
    config.seed = 0x5eed;
    config.independent_subkeys = independent;
    config.threads = 2;
    return config;
}

// The XOR over the cube of the r-round ciphertexts, r = 1..rounds, each
// through the r-round variant from the plaintexts up.
std::vector<std::uint64_t> plain_sums(const integral_config &config, int trial)
{
    const integral_trial drawn = draw_integral_trial(config, trial);
    std::vector<unsigned char> texts;
    for (std::uint64_t x = 0;; x = (x - config.cube) & config.cube) {
        unsigned char bytes[8];
        store_le64(bytes, drawn.fixed | x);
        texts.insert(texts.end(), bytes, bytes + 8);
        if (((x - config.cube) & config.cube) == 0) {
            break;
        }
    }
    std::vector<std::uint64_t> sums;
    for (int r = 1; r <= config.variant.rounds; ++r) {
        std::vector<unsigned char> blocks = texts;
        const cipher_variant variant = *make_variant(config.variant.multiplier, r, config.variant.rotation);
        encrypt_blocks_variant(drawn.subkeys, variant, blocks.data(), blocks.size() / 8);
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < blocks.size(); i += 8) {
            sum ^= load_le64(&blocks[i]);
        }
        sums.push_back(sum);
    }
    return sums;
}

TEST(Integral, CubeSumsMatchThePlainLoop)
{
    struct one_case {
        std::uint16_t multiplier;
        int rotation;
        int rounds;
        std::uint64_t cube;
        bool independent;
    };
    const one_case cases[] = {
        {0x9E37, 9, 6, 0x8000000000000000ULL, false},  // one bit
        {0x9E37, 9, 8, 0xFF00000000000000ULL, false},  // the top byte
        {0x9E37, 9, 5, 0x0000000000000F0FULL, true},   // two nibbles, independent subkeys
        {0x0003, 21, 4, 0x8001000000000000ULL, false}, // another variant, two bits apart
        {0x9E37, 9, 3, 0xFFFC000000000000ULL, false},  // 14 bits: more than one chunk of texts
        {0x9E37, 9, 2, 0x00F00000F0F0000FULL, true},   // 16 bits across all lanes
    };
    for (const one_case &c : cases) {
        const integral_config config = config_of(c.multiplier, c.rotation, c.rounds, c.cube, 3, c.independent);
        const integral_measurement measured = measure_integral(config);
        ASSERT_EQ(measured.sums.size(), 3U);
        for (int t = 0; t < 3; ++t) {
            EXPECT_EQ(measured.sums[static_cast<std::size_t>(t)], plain_sums(config, t))
                << "cube " << std::hex << c.cube << " trial " << t;
        }
        std::vector<std::uint64_t> balanced(static_cast<std::size_t>(c.rounds), ~std::uint64_t{0});
        for (const auto &sums : measured.sums) {
            for (std::size_t r = 0; r < sums.size(); ++r) {
                balanced[r] &= ~sums[r];
            }
        }
        EXPECT_EQ(measured.balanced, balanced);
    }
}

// After one round, output bit i of lane k (bit 16k + i before the
// rotation) sums to zero for every key and fixed part exactly when
//   - the cube has a bit outside lane k's bits 0..i: y_i does not depend on
//     it (the lane multiply is a T-function, and the lanes are separate), or
//   - the cube J lies within bits 0..i and the sum of y_i over J is zero
//     for every value of the lane's other bits (the key XOR only moves the
//     lane's input, which runs through all of those values).
// The second is checked here by brute force over the lane.
std::uint64_t first_round_balanced(std::uint16_t multiplier, int rotation, std::uint64_t cube)
{
    std::uint64_t before = 0;
    for (int lane = 0; lane < 4; ++lane) {
        const auto j = static_cast<std::uint32_t>((cube >> (16 * lane)) & 0xFFFFU);
        for (int i = 0; i < 16; ++i) {
            const std::uint64_t allowed = ((std::uint64_t{2} << i) - 1) << (16 * lane);
            bool balanced = (cube & ~allowed) != 0;
            if (!balanced) {
                balanced = true;
                for (std::uint32_t rest = 0; rest < 0x10000U && balanced; ++rest) {
                    if ((rest & j) != 0) {
                        continue;
                    }
                    std::uint32_t sum = 0;
                    for (std::uint32_t x = 0;; x = (x - j) & j) {
                        sum ^= (((rest | x) * multiplier) >> i) & 1U;
                        if (((x - j) & j) == 0) {
                            break;
                        }
                    }
                    balanced = sum == 0;
                }
            }
            if (balanced) {
                before |= std::uint64_t{1} << (16 * lane + i);
            }
        }
    }
    return std::rotr(before, rotation);
}

TEST(Integral, FirstRoundFollowsTheTFunction)
{
    struct one_case {
        std::uint64_t cube;
        int expected_count; // -1: no closed form, the brute force decides
    };
    const one_case cases[] = {
        // Bit 63 is the top bit of lane 3, which only y_15 sees, linearly
        // (m odd): every bit but that one is balanced.
        {0x8000000000000000ULL, 63},
        // A whole lane: the lane's outputs run through all values.
        {0xFFFF000000000000ULL, 64},
        // Bits in two lanes: no output bit sees both.
        {0x0001000000000001ULL, 64},
        // The lowest bit of a lane reaches every bit above it.
        {0x0000000000010000ULL, -1},
        {0x00000000000000F0ULL, -1},
        {0x0000000300000000ULL, -1},
    };
    const lane_anf anf = compute_lane_anf(0x9E37);
    for (const one_case &c : cases) {
        const std::uint64_t expected = first_round_balanced(0x9E37, 9, c.cube);
        if (c.expected_count >= 0) {
            EXPECT_EQ(std::popcount(expected), c.expected_count) << std::hex << c.cube;
        }
        EXPECT_EQ(prove_balanced(anf, 9, c.cube, 1).front(), expected) << "proof, cube " << std::hex << c.cube;
        const integral_measurement measured = measure_integral(config_of(0x9E37, 9, 1, c.cube, 32, false));
        // What is balanced for every key is balanced in every trial; a bit
        // unbalanced for some fixed parts only may pass 32 trials by chance.
        EXPECT_EQ(measured.balanced.front() & expected, expected) << "experiment, cube " << std::hex << c.cube;
    }
}

TEST(Integral, ProofNeverExceedsTheExperiment)
{
    struct one_case {
        std::uint16_t multiplier;
        int rotation;
        std::uint64_t cube;
        int rounds;
    };
    const one_case cases[] = {
        {0x9E37, 9, 0xFFFF000000000000ULL, 9},  // the top lane
        {0x9E37, 9, 0xFF000000FF000000ULL, 8},  // the top bytes of two lanes
        {0x9E37, 9, 0xF000F000F000F000ULL, 8},  // the top nibble of every lane
        {0x9E37, 9, 0x00000000000FFFFFULL, 5},  // low bits: they spread upwards
        {0x0005, 13, 0xFFFF000000000000ULL, 8}, // another variant
        {0x9E37, 9, 0xFFFFF00000000000ULL, 10}, // the top 20 bits: the fresh tops of two lanes
        {0x9E37, 9, 0xFFC0FFC000000000ULL, 9},  // the top 10 bits of two lanes
        {0x9E37, 9, 0x00000000FFFF0000ULL, 9},  // lane 1 whole
    };
    for (const one_case &c : cases) {
        const lane_anf anf = compute_lane_anf(c.multiplier);
        const std::vector<std::uint64_t> proven = prove_balanced(anf, c.rotation, c.cube, c.rounds);
        const integral_measurement measured =
            measure_integral(config_of(c.multiplier, c.rotation, c.rounds, c.cube, 16, false));
        ASSERT_EQ(proven.size(), measured.balanced.size());
        for (std::size_t r = 0; r < proven.size(); ++r) {
            EXPECT_EQ(proven[r] & ~measured.balanced[r], 0U) << "round " << r + 1 << " cube " << std::hex << c.cube;
        }
        // A cube is proven balanced in at least its first round.
        EXPECT_NE(proven.front(), 0U);
    }
}

TEST(Integral, LaneAnfReproducesTheMultiply)
{
    // The monomials kept are the maximal ones of the ANF: each bit's degree
    // is the size of its largest, and y_i depends on x_0..x_i only, and on
    // x_i (linearly, m being odd).
    const lane_anf anf = compute_lane_anf(0x9E37);
    for (int i = 0; i < 16; ++i) {
        const auto &monomials = anf.maximal_monomials[static_cast<std::size_t>(i)];
        ASSERT_FALSE(monomials.empty());
        EXPECT_EQ(std::popcount(monomials.front()), anf.degree[static_cast<std::size_t>(i)]);
        const std::uint16_t support = anf.support[static_cast<std::size_t>(i)];
        EXPECT_EQ(support & ~((2U << i) - 1), 0U) << "bit " << i << " depends on a higher input bit";
        EXPECT_NE(support & (1U << i), 0U) << "bit " << i;
        for (const std::uint16_t a : monomials) {
            for (const std::uint16_t b : monomials) {
                EXPECT_TRUE(a == b || (a & b) != a) << "bit " << i << ": a kept monomial inside another";
            }
        }
    }
    EXPECT_EQ(anf.degree[0], 1);
}

TEST(Integral, ThreadsChangeNothing)
{
    integral_config config = config_of(0x9E37, 9, 7, 0xFFFFF00000000000ULL, 5, false);
    config.threads = 1;
    const integral_measurement one = measure_integral(config);
    config.threads = 5;
    const integral_measurement five = measure_integral(config);
    EXPECT_EQ(one.sums, five.sums);
    EXPECT_EQ(one.balanced, five.balanced);
    // The first trials are the same whatever the count.
    config.trials = 2;
    EXPECT_EQ(measure_integral(config).sums[1], one.sums[1]);
}

// The shares of a measurement, each from its own call, XOR to the whole
// run's sums: for a count that divides the chunks and trials evenly, one
// that does not, and more shares than chunks (some shares empty).
TEST(Integral, SharesXorToTheWholeRun)
{
    // 2^17 texts (64 chunks) x 3 trials, 12 rounds (the last sums at random).
    const integral_config config = config_of(0x9E37, 9, 12, 0xFFFF800000000000ULL, 3, false);
    const integral_measurement whole = measure_integral(config);
    for (const unsigned count : {2U, 5U, 300U}) {
        SCOPED_TRACE("shares " + std::to_string(count));
        std::vector<std::vector<std::uint64_t>> sums(3, std::vector<std::uint64_t>(12, 0));
        for (unsigned index = 1; index <= count; ++index) {
            const integral_measurement part = measure_integral(config, {}, {index, count});
            ASSERT_EQ(part.sums.size(), sums.size());
            for (std::size_t t = 0; t < sums.size(); ++t) {
                for (std::size_t r = 0; r < sums[t].size(); ++r) {
                    sums[t][r] ^= part.sums[t][r];
                }
            }
        }
        EXPECT_EQ(sums, whole.sums);
        EXPECT_EQ(balanced_in_every_trial(sums, 12), whole.balanced);
    }
    // One share alone is not the whole (its sums differ in some round).
    EXPECT_NE(measure_integral(config, {}, {1, 2}).sums, whole.sums);
    EXPECT_THROW(measure_integral(config, {}, {3, 2}), std::invalid_argument);
}

TEST(Integral, StructuredCubesHaveTheirDimension)
{
    const lane_anf anf = compute_lane_anf(0x9E37);
    for (const int d : {1, 7, 16, 31, 32, 48, 63}) {
        const std::vector<named_cube> cubes = structured_cubes(anf, 9, 8, d);
        ASSERT_FALSE(cubes.empty());
        EXPECT_EQ(cubes.front().family, "top");
        for (const named_cube &c : cubes) {
            EXPECT_EQ(std::popcount(c.cube), d) << c.family;
        }
    }
}

TEST(Integral, TheSearchKeepsTheLongestReachingCubeOfEachSize)
{
    integral_search_config search;
    search.base = config_of(0x9E37, 9, 9, 0, 6, false);
    search.max_dimension = 7;
    search.measure_all_up_to = 7;
    const integral_search_result found = search_integral(search);
    ASSERT_EQ(found.best_measured.size(), 7U);
    ASSERT_EQ(found.best_proven.size(), 63U);
    const lane_anf anf = compute_lane_anf(0x9E37);
    for (int d = 1; d <= 7; ++d) {
        // Each structured cube measured on its own: none reaches further.
        int longest = 0;
        for (const named_cube &c : structured_cubes(anf, 9, 9, d)) {
            integral_config one = search.base;
            one.cube = c.cube;
            longest = std::max(longest, integral_reach(measure_integral(one).balanced));
        }
        const cube_row &row = found.best_measured[static_cast<std::size_t>(d - 1)];
        EXPECT_EQ(row.dimension, d);
        EXPECT_EQ(row.reach, longest) << "dimension " << d;
        EXPECT_EQ(row.reach, integral_reach(row.balanced));
        EXPECT_LE(row.proven_reach, row.reach) << "dimension " << d;
    }
}

TEST(Integral, RefusesCubesAndTrialsOutOfRange)
{
    EXPECT_THROW((void)measure_integral(config_of(0x9E37, 9, 2, 0, 4, false)), std::invalid_argument);
    EXPECT_THROW((void)measure_integral(config_of(0x9E37, 9, 2, 1, 0, false)), std::invalid_argument);
    EXPECT_THROW((void)measure_integral(config_of(0x9E37, 9, 2, 1, 65, false)), std::invalid_argument);
}

} // namespace
