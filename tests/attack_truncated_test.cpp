// The truncated kind of key recovery: its condition on the state before the
// last round, its count of one lane against brute force, its plan and its
// failure on a set that no pair leaves inactive (its recoveries are among
// those of attack_test.cpp).
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "analysis/attack/attack.h"
#include "analysis/attack/attack_oracle.h"
#include "analysis/attack/testing.h"

namespace {

using namespace lanemix;
using namespace lanemix::analysis;

cipher_key random_key(std::mt19937_64 &random)
{
    cipher_key key{};
    for (unsigned char &byte : key) {
        byte = static_cast<unsigned char>(random());
    }
    return key;
}

std::uint64_t lane_multiply(std::uint64_t y, std::uint16_t m)
{
    std::uint64_t out = 0;
    for (int k = 0; k < 4; ++k) {
        out |= static_cast<std::uint64_t>(static_cast<std::uint16_t>((y >> (16 * k)) * m)) << (16 * k);
    }
    return out;
}

struct condition_case {
    std::uint64_t out;
    int rotation;
    std::uint64_t free;
    int guessed;
    std::uint16_t guess;
};

// The condition as split, against the definition on pairs of states y, y'
// before the last round: rotl(y ^ y', n) & out = 0, read from the
// multiply's output difference on the free bits and from y ^ y' on the
// guessed lane.
TEST(attack_truncated, condition_splits_the_inactive_lanes)
{
    const std::vector<condition_case> cases = {
        {0xFFFFFFFF00000000, 9, 0x007FFFFF00000000, 1, 0xFF80},
        {0x00000000FFFF0000, 9, 0x00000000007F0000, 0, 0xFF80},
        {0xFFFFFFFFFFFF0000, 9, 0x007FFFFFFFFF0000, 0, 0xFF80},
        {0x000000000000FFFF, 5, 0x00000000000007FF, 3, 0xF800},
        // Whole lanes: nothing left to guess.
        {0x00000000FFFF0000, 16, 0x000000000000FFFF, -1, 0},
        // Two lanes to guess.
        {0xFFFF0000FFFF0000, 9, 0x007F0000007F0000, -1, 0},
    };
    std::mt19937_64 random(3);
    // A word whose bits are each 1 with probability 2^-ands.
    const auto sparse = [&](int ands) {
        std::uint64_t x = ~std::uint64_t{0};
        for (int i = 0; i < ands; ++i) {
            x &= random();
        }
        return x;
    };
    for (const condition_case &c : cases) {
        const truncated_mask mask = truncated_condition(c.out, c.rotation);
        EXPECT_EQ(mask.guessed, c.guessed) << std::hex << c.out;
        EXPECT_EQ(mask.guess, c.guess) << std::hex << c.out;
        if (mask.guessed < 0) {
            continue;
        }
        EXPECT_EQ(mask.free, c.free) << std::hex << c.out;
        int met = 0;
        for (int i = 0; i < 200000; ++i) {
            const std::uint64_t y = random();
            // Sparse differences, so that the condition holds often.
            const std::uint64_t d = (sparse(4) & std::rotr(c.out, c.rotation)) ^ sparse(6);
            const std::uint64_t y2 = y ^ d;
            const bool wanted = (std::rotl(d, c.rotation) & c.out) == 0;
            const std::uint64_t z = lane_multiply(y, 0x9E37) ^ lane_multiply(y2, 0x9E37);
            const auto lane_d = static_cast<std::uint16_t>(d >> (16 * mask.guessed));
            const bool split = (z & mask.free) == 0 && (lane_d & mask.guess) == 0;
            ASSERT_EQ(split, wanted) << std::hex << c.out << " " << y << " " << d;
            met += wanted ? 1 : 0;
        }
        EXPECT_GT(met, 100) << std::hex << c.out;
    }
}

TEST(attack_truncated, lane_count_matches_brute_force)
{
    std::mt19937_64 random(7);
    const std::uint16_t inverse = 0x7787; // of 0x9E37
    for (const std::uint16_t guess : {std::uint16_t{0xFF80}, std::uint16_t{0xF800}, std::uint16_t{0xFFFE}}) {
        const auto right = static_cast<std::uint16_t>(random());
        std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
        // 8 right pairs (y ^ y' has no bit of guess), then 4 random ones.
        std::vector<std::uint64_t> free_bits(8, ~std::uint64_t{guess} & 0xFFFF);
        free_bits.resize(12, 0xFFFF);
        for (const std::uint64_t bits : free_bits) {
            const auto y = static_cast<std::uint16_t>(random());
            const auto y2 = static_cast<std::uint16_t>(y ^ (random() & bits));
            pairs.emplace_back(static_cast<std::uint16_t>(static_cast<std::uint16_t>(y * 0x9E37U) ^ right),
                               static_cast<std::uint16_t>(static_cast<std::uint16_t>(y2 * 0x9E37U) ^ right));
        }
        const auto counts = count_truncated_lane(0x9E37, guess, pairs);
        ASSERT_EQ(counts.size(), 65536U);
        for (std::uint32_t g = 0; g < 65536; ++g) {
            std::uint32_t brute = 0;
            for (const auto &[u, v] : pairs) {
                const auto a = static_cast<std::uint16_t>((u ^ g) * inverse);
                const auto b = static_cast<std::uint16_t>((v ^ g) * inverse);
                brute += ((a ^ b) & guess) == 0 ? 1U : 0U;
            }
            ASSERT_EQ(counts[g], brute) << "guess " << guess << " g " << g;
        }
        EXPECT_GE(counts[right], 8U);
    }
}

// A structure differs in its own lane only: zero rounds leave every other
// lane inactive, in every pair.
TEST(attack_truncated, plan_of_zero_rounds_holds_for_every_pair)
{
    const cipher_variant variant = *make_variant(0x9E37, 4);
    std::vector<std::pair<double, double>> spread;
    const distinguisher_plan plan = plan_truncated(variant, 0, 1, 2, 1, 2, 5, &spread);
    ASSERT_EQ(plan.by_rounds[0].size(), 4U);
    for (int turn = 0; turn < 4; ++turn) {
        const distinguisher &d = plan.by_rounds[0][static_cast<std::size_t>(turn)];
        EXPECT_EQ(d.in, std::rotl(std::uint64_t{0xFFFF}, 16 * turn));
        EXPECT_EQ(d.in & d.out, 0U);
        EXPECT_NEAR(d.weight, 0, 1e-9);
        // Each rotation counts the next lane.
        const int first = truncated_condition(plan.by_rounds[0][0].out, 9).guessed;
        ASSERT_GE(first, 0);
        EXPECT_EQ(truncated_condition(d.out, 9).guessed, (first + turn) % 4);
    }
    EXPECT_NEAR(spread[0].first, 0, 1e-9);
    EXPECT_NEAR(spread[0].second, 0, 1e-9);
    EXPECT_FALSE(plan.by_rounds[1].empty());
}

// After one round a structure on lane 1 always leaves lane 0 or lane 1
// active (the multiply's difference is never 0, and the rotation by 9 puts
// its bits in those two lanes): lanes {0, 1} claimed inactive in a quarter
// of the pairs give no signal, and the attack says so.
TEST(attack_truncated, a_set_no_pair_leaves_inactive_fails_cleanly)
{
    const cipher_variant variant = *make_variant(0x9E37, 3);
    distinguisher_plan plan = plan_truncated(variant, 0, 1, 1, 1, 2, 13);
    plan.by_rounds[1].clear();
    for (int turn = 0; turn < 4; ++turn) {
        plan.by_rounds[1].push_back(rotated(distinguisher{0xFFFF0000, 0xFFFFFFFF, 2, 1}, turn));
    }
    std::mt19937_64 random(17);
    const auto oracle = make_secret_oracle(variant, random_key(random));
    attack_settings settings;
    settings.threads = 2;
    settings.budget = 4;
    const attack_outcome outcome = recover_key(*oracle, plan, settings);
    EXPECT_FALSE(outcome.key.has_value());
    EXPECT_NE(outcome.failure.find("no signal for subkey 3"), std::string::npos) << outcome.failure;
    ASSERT_EQ(outcome.stages.size(), 1U);
    EXPECT_GT(outcome.queries, 0U);
    for (const lane_outcome &l : outcome.stages.front().lanes) {
        EXPECT_FALSE(l.found);
    }
}

} // namespace
