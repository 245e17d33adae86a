// The avalanche analysis: every kernel equals the straightforward tally,
// threads change nothing, the statistics on cases worked by hand, and the
// cipher's known diffusion facts.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/common/sample_source.h"
#include "analysis/diffusion/avalanche.h"
#include "analysis/diffusion/avalanche_kernels.h"
#include "cipher/blocks.h"
#include "cipher/blocks_variant.h"

namespace lanemix::analysis {
inline void PrintTo(const avalanche_kernel &kernel, std::ostream *out)
{
    *out << kernel.name;
}
} // namespace lanemix::analysis

namespace {

using namespace lanemix::analysis;

// The variant of a kernel run.
struct shape {
    std::uint16_t multiplier = 0x9E37;
    int rounds = 16;
    int rotation = 9;
    lanemix::key_schedule_kind schedule = lanemix::key_schedule_kind::standard;
    int first_counted = 1;
};

avalanche_tally tally_with(lanemix::analysis::kernel_function run, std::uint64_t samples, const shape &variant,
                           std::uint64_t seed = 99)
{
    std::atomic<std::uint64_t> next_chunk{0};
    kernel_job job;
    job.seed = seed;
    job.samples = samples;
    job.multiplier = variant.multiplier;
    job.rounds = variant.rounds;
    job.rotation = variant.rotation;
    job.schedule = variant.schedule;
    job.first_counted = variant.first_counted;
    job.next_chunk = &next_chunk;
    avalanche_tally tally(variant.rounds);
    run(job, tally);
    return tally;
}

void expect_same(const avalanche_tally &actual, const avalanche_tally &expected)
{
    ASSERT_EQ(actual.rounds, expected.rounds);
    EXPECT_TRUE(actual.flips == expected.flips);
    for (int round = 0; round < expected.rounds; ++round) {
        EXPECT_EQ(actual.changed_squares[round][0], expected.changed_squares[round][0]) << "round " << round + 1;
        EXPECT_EQ(actual.changed_squares[round][1], expected.changed_squares[round][1]) << "round " << round + 1;
    }
}

class Kernels : public testing::TestWithParam<avalanche_kernel> {
  protected:
    void SetUp() override
    {
        if (!GetParam().runs_here()) {
            GTEST_SKIP() << GetParam().name << " does not run on this processor";
        }
    }
};

// 37 samples: two full batches and a partial one; several multipliers,
// round counts, rotations (16 and 32 keep every lane to itself, 1 and 63
// are the extremes), both key schedules, and counts from a later round.
TEST_P(Kernels, EqualTheStraightforwardTally)
{
    using lanemix::key_schedule_kind;
    const shape cases[] = {
        {0x9E37, 16, 9, key_schedule_kind::standard, 1},   {0x9E37, 7, 9, key_schedule_kind::standard, 1},
        {3, 16, 9, key_schedule_kind::standard, 1},        {0x0101, 11, 9, key_schedule_kind::standard, 1},
        {0xFFFF, 1, 9, key_schedule_kind::standard, 1},    {0x9E37, 16, 16, key_schedule_kind::standard, 1},
        {0x1D65, 12, 32, key_schedule_kind::constants, 1}, {0x9E37, 16, 1, key_schedule_kind::standard, 1},
        {0x8697, 16, 63, key_schedule_kind::constants, 1}, {0x9E37, 16, 9, key_schedule_kind::constants, 1},
        {0x65C5, 16, 23, key_schedule_kind::standard, 9},  {0x9E37, 16, 48, key_schedule_kind::standard, 16},
    };
    for (const shape &variant : cases) {
        SCOPED_TRACE("multiplier " + std::to_string(variant.multiplier) + ", rounds " + std::to_string(variant.rounds) +
                     ", rotation " + std::to_string(variant.rotation) + ", schedule " +
                     lanemix::key_schedule_name(variant.schedule) + ", counted from " +
                     std::to_string(variant.first_counted));
        expect_same(tally_with(GetParam().run, 37, variant), tally_with(run_reference, 37, variant));
    }
}

// More than one chunk, and cells that flip in every sample of a full chunk,
// which fills the vertical counters to the top.
TEST_P(Kernels, EqualItAcrossChunksAndFullCounters)
{
    const std::uint64_t samples = chunk_samples + 21;
    const shape variant{0x9E37, 2};
    expect_same(tally_with(GetParam().run, samples, variant), tally_with(run_reference, samples, variant));
}

struct kernel_name {
    template <class Info> std::string operator()(const Info &info) const { return info.param.name; }
};

std::vector<avalanche_kernel> kernel_list()
{
    const auto all = avalanche_kernels();
    return {all.begin(), all.end()};
}

INSTANTIATE_TEST_SUITE_P(Implementations, Kernels, testing::ValuesIn(kernel_list()), kernel_name{});

TEST(Avalanche, ThreadsChangeNothing)
{
    avalanche_config config;
    config.samples = 2 * chunk_samples + 333;
    config.variant = *lanemix::make_variant(0x9E37, 10);
    config.seed = 12345;
    config.threads = 1;
    const avalanche_result one = analyze_avalanche(config);
    config.threads = 4;
    const avalanche_result four = analyze_avalanche(config);
    expect_same(four.tally, one.tally);
    EXPECT_EQ(four.full_diffusion_round, one.full_diffusion_round);
}

TEST(Avalanche, TheSeedFixesTheSamples)
{
    EXPECT_EQ(draw_sample(7, 3).plaintext, draw_sample(7, 3).plaintext);
    EXPECT_NE(draw_sample(7, 3).plaintext, draw_sample(8, 3).plaintext);
    EXPECT_NE(draw_sample(7, 3).key_first, draw_sample(7, 4).key_first);
    // SplitMix64 from 0: its published first output.
    EXPECT_EQ(splitmix64_at(0, 0), 0xE220A8397B1DCDAFULL);
}

// The per-round states of the analysis end where the cipher does: the fixed
// cipher, and its variants' many-block path for other rotations and the
// other key schedule.
TEST(Avalanche, TheStateAfterTheLastRoundIsTheCiphertext)
{
    using lanemix::key_schedule_kind;
    const shape cases[] = {{0x9E37, 16, 9, key_schedule_kind::standard},
                           {0x9E37, 16, 9, key_schedule_kind::constants},
                           {0x1D65, 12, 23, key_schedule_kind::standard},
                           {3, 16, 32, key_schedule_kind::constants}};
    for (const shape &variant : cases) {
        const lanemix::cipher_variant cipher =
            *lanemix::make_variant(variant.multiplier, variant.rounds, variant.rotation, variant.schedule);
        kernel_job job;
        job.multiplier = variant.multiplier;
        job.rounds = variant.rounds;
        job.rotation = variant.rotation;
        job.schedule = variant.schedule;
        for (std::uint64_t index = 0; index < 20; ++index) {
            const sample drawn = draw_sample(5, index);
            std::uint64_t states[max_rounds + 1];
            round_states(drawn.plaintext, sample_schedule(drawn, variant.schedule), job, states);
            unsigned char key[16];
            unsigned char block[8];
            for (int byte = 0; byte < 8; ++byte) {
                key[byte] = static_cast<unsigned char>(drawn.key_first >> (8 * byte));
                key[8 + byte] = static_cast<unsigned char>(drawn.key_second >> (8 * byte));
                block[byte] = static_cast<unsigned char>(drawn.plaintext >> (8 * byte));
            }
            const lanemix::key_schedule schedule = lanemix::schedule_key_variant(key, cipher);
            if (lanemix::is_default_variant(cipher)) {
                lanemix::encrypt_blocks(schedule, block, 1);
            } else {
                lanemix::encrypt_blocks_variant(schedule, cipher, block, 1);
            }
            std::uint64_t ciphertext = 0;
            for (int byte = 7; byte >= 0; --byte) {
                ciphertext = (ciphertext << 8) | block[byte];
            }
            EXPECT_EQ(states[variant.rounds], ciphertext) << "rotation " << variant.rotation << ", sample " << index;
        }
    }
}

TEST(Statistics, CorrectedPValues)
{
    // No bias: p = 1.
    EXPECT_DOUBLE_EQ(corrected_p(50, 100), 1.0);
    // z = (75 - 50) / sqrt(25) = 5, on both sides alike.
    const long double p_cell = std::erfc(5.0L / std::sqrt(2.0L));
    const double expected = static_cast<double>(1.0L - std::pow(1.0L - p_cell, 12288.0L));
    EXPECT_NEAR(corrected_p(75, 100), expected, expected * 1e-9);
    EXPECT_DOUBLE_EQ(corrected_p(25, 100), corrected_p(75, 100));
    // z = 10: 1 - (1 - p)^12288 computed naively would be 0.
    const double tiny_cell = std::erfc(10.0 / std::sqrt(2.0));
    EXPECT_NEAR(corrected_p(100, 100) / (12288 * tiny_cell), 1.0, 1e-9);
    EXPECT_GT(corrected_p(100, 100), 0.0);
    // A single cell is not corrected.
    EXPECT_NEAR(corrected_p(75, 100, 1), static_cast<double>(p_cell), 1e-15);
}

TEST(Statistics, TheNoiseLevelsInvertThePValue)
{
    for (const std::uint64_t samples : {100U, 2000U, 100000U}) {
        const double pass = noise_bias(samples, pass_level);
        const double z = 2 * pass * std::sqrt(static_cast<double>(samples));
        const double p = -std::expm1(12288 * std::log1p(-std::erfc(z / std::sqrt(2.0))));
        EXPECT_NEAR(p, pass_level, 1e-6) << samples;
        EXPECT_LT(noise_bias(samples, 0.5), pass);
    }
}

// Four samples; every cell flipped in two of them, but one cell of the key
// region that always flips and one that never does.
TEST(Statistics, AHandMadeTally)
{
    avalanche_tally tally(2);
    std::fill(tally.flips.begin(), tally.flips.end(), 2);
    tally.flips[(0 * input_bits + 70) * output_bits + 9] = 4;
    tally.flips[(0 * input_bits + 100) * output_bits + 0] = 0;
    // Every plaintext difference changed 32 bits; key differences 32 bits
    // in half of the words and 30 or 34 in the others.
    tally.changed_squares[0][0] = std::uint64_t{4} * 64 * 32 * 32;
    tally.changed_squares[0][1] = std::uint64_t{4} * 128 * 32 * 32 + std::uint64_t{4} * 64 * 4;
    tally.changed_squares[1][0] = std::uint64_t{4} * 64 * 32 * 32;
    tally.changed_squares[1][1] = std::uint64_t{4} * 128 * 32 * 32;
    const std::vector<round_verdict> verdicts = judge_rounds(tally, 4);
    ASSERT_EQ(verdicts.size(), 2U);

    const round_verdict &first = verdicts[0];
    EXPECT_EQ(first.round, 1);
    EXPECT_EQ(first.never_flipped, 1U);
    EXPECT_EQ(first.always_flipped, 1U);
    EXPECT_EQ(first.worst.input, 70);
    EXPECT_EQ(first.worst.output, 9);
    EXPECT_DOUBLE_EQ(first.worst.bias, 0.5);
    EXPECT_FALSE(first.passes);
    EXPECT_DOUBLE_EQ(first.plaintext_flip.mean, 0.5);
    EXPECT_DOUBLE_EQ(first.plaintext_flip.stddev, 0.0);
    EXPECT_DOUBLE_EQ(first.key_flip.mean, 0.5);
    // Half the words off by 2 bits of 64: variance (2/64)^2 / 2.
    EXPECT_NEAR(first.key_flip.stddev, std::sqrt(0.5) * 2 / 64, 1e-12);

    // All cells equal: the first cell is the worst, and the round passes.
    const round_verdict &second = verdicts[1];
    EXPECT_EQ(second.worst.input, 0);
    EXPECT_EQ(second.worst.output, 0);
    EXPECT_DOUBLE_EQ(second.worst.bias, 0.0);
    EXPECT_DOUBLE_EQ(second.worst.p, 1.0);
    EXPECT_TRUE(second.passes);
    EXPECT_DOUBLE_EQ(second.key_flip.stddev, 0.0);
}

TEST(Statistics, FullDiffusionIsTheFirstRoundFromWhichAllPass)
{
    const auto verdicts = [](std::vector<bool> passes) {
        std::vector<round_verdict> list;
        for (std::size_t index = 0; index < passes.size(); ++index) {
            round_verdict verdict;
            verdict.round = static_cast<int>(index) + 1;
            verdict.passes = passes[index];
            list.push_back(verdict);
        }
        return list;
    };
    EXPECT_EQ(full_diffusion_round(verdicts({false, true, false, true, true})), 4);
    EXPECT_EQ(full_diffusion_round(verdicts({true, true, true})), 1);
    EXPECT_EQ(full_diffusion_round(verdicts({true, true, false})), std::nullopt);
    EXPECT_EQ(full_diffusion_round(verdicts({false})), std::nullopt);
}

// Facts of the cipher that an independent model also gives.
TEST(AvalancheFacts, TheDefaultMultiplierDiffusesFromRoundNine)
{
    avalanche_config config;
    config.samples = 2000;
    config.seed = 3;
    config.threads = 2;
    avalanche_result result = analyze_avalanche(config);
    // A difference in the top bit of a lane passes the multiply unchanged:
    // cells stuck at 0 or at N until round 8, none after.
    EXPECT_EQ(result.per_round[6].never_flipped, 360U);
    EXPECT_EQ(result.per_round[6].always_flipped, 80U);
    EXPECT_EQ(result.per_round[7].never_flipped, 0U);
    EXPECT_EQ(result.per_round[7].always_flipped, 8U);
    for (int round = 9; round <= 16; ++round) {
        EXPECT_EQ(result.per_round[static_cast<std::size_t>(round - 1)].never_flipped, 0U) << round;
        EXPECT_EQ(result.per_round[static_cast<std::size_t>(round - 1)].always_flipped, 0U) << round;
    }

    config.samples = 20000;
    result = analyze_avalanche(config);
    EXPECT_EQ(result.full_diffusion_round, 9);
    for (int round = 9; round <= 16; ++round) {
        const worst_cell &worst = result.per_round[static_cast<std::size_t>(round - 1)].worst;
        EXPECT_LT(worst.bias, noise_bias(config.samples, pass_level)) << round;
    }
    // At 8 rounds the averages look ideal although cells are stuck.
    EXPECT_NEAR(result.per_round[7].plaintext_flip.mean, 0.5, 0.001);
    EXPECT_NEAR(result.per_round[7].plaintext_flip.stddev, 0.0625, 0.001);
}

TEST(AvalancheFacts, MultiplierThreeLeavesCellsThatNeverFlip)
{
    avalanche_config config;
    config.variant = *lanemix::make_variant(3, 16);
    config.samples = 20000;
    config.seed = 1;
    config.threads = 2;
    const avalanche_result result = analyze_avalanche(config);
    EXPECT_GT(result.per_round[15].never_flipped, 330U);
    EXPECT_LT(result.per_round[15].never_flipped, 430U);
    EXPECT_EQ(result.full_diffusion_round, std::nullopt);
    // Yet the key flips look ideal on average.
    EXPECT_NEAR(result.per_round[15].key_flip.mean, 0.5, 0.002);
}

} // namespace

namespace {

std::uint64_t stuck_cells(const avalanche_tally &tally, std::uint64_t samples, int round)
{
    const round_verdict verdict = judge_rounds(tally, samples)[static_cast<std::size_t>(round - 1)];
    return verdict.never_flipped + verdict.always_flipped;
}

// The dependency bound against the real cipher: at the last round it
// fails, every multiplier tried leaves a cell that never or always flips,
// for every rotation; the round after has none for some multiplier (the
// bound is tight), except where no round can pass.
TEST(DependencyBound, HoldsForEveryRotationAndIsTight)
{
    const std::uint16_t multipliers[] = {0x9E37, 3, 0xFFFF, 0x1D65, 0x8001};
    const kernel_function run =
        avalanche_kernels().front().runs_here() ? avalanche_kernels().front().run : run_kernel_portable;
    int never_diffusing = 0;
    for (int rotation = 1; rotation <= 63; ++rotation) {
        const int bound = last_structural_failure(rotation);
        ASSERT_GE(bound, 1) << rotation; // one round never diffuses
        never_diffusing += bound == max_rounds ? 1 : 0;
        bool some_free = false;
        for (const std::uint16_t multiplier : multipliers) {
            const avalanche_tally tally = tally_with(run, 200, {multiplier, 16, rotation});
            EXPECT_GT(stuck_cells(tally, 200, bound), 0U) << "rotation " << rotation << ", " << multiplier;
            some_free = some_free || (bound < max_rounds && stuck_cells(tally, 200, bound + 1) == 0);
        }
        EXPECT_EQ(some_free, bound < max_rounds) << "rotation " << rotation;
    }
    // Rotations that keep, or nearly keep, each lane's top bits to their
    // lane: 1-4, 16-20, 32-36, 48-52.
    EXPECT_EQ(never_diffusing, 19);
    EXPECT_EQ(last_structural_failure(16), max_rounds);
}

// The scan skips what the bound proves and judges the rest as the full
// analysis of each variant does; its shards part the variants.
TEST(Scan, EqualsTheFullAnalysisOfEachVariant)
{
    scan_config config;
    config.samples = 300;
    config.seed = 4;
    config.threads = 3;
    config.rotations = {1, 9, 16, 23, 60};
    config.multipliers = {3, 0x1D65, 0x9E37};
    const auto check = [](const scan_config &scan, const std::vector<scan_entry> &entries) {
        const std::size_t count = scan.multipliers.size();
        ASSERT_EQ(entries.size(), scan.rotations.size() * count);
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const scan_entry &entry = entries[index];
            EXPECT_EQ(entry.rotation, scan.rotations[index / count]);
            EXPECT_EQ(entry.multiplier, scan.multipliers[index % count]);
            avalanche_config single;
            single.variant = *lanemix::make_variant(entry.multiplier, 16, entry.rotation, scan.schedule);
            single.samples = scan.samples;
            single.seed = scan.seed;
            single.threads = 1;
            const avalanche_result full = analyze_avalanche(single);
            EXPECT_EQ(entry.full_diffusion_round, full.full_diffusion_round)
                << entry.rotation << " " << entry.multiplier;
            EXPECT_EQ(entry.worst_bias, full.per_round.back().worst.bias) << entry.rotation << " " << entry.multiplier;
        }
    };
    const std::vector<scan_entry> entries = scan_variants(config);
    check(config, entries);
    scan_config constants = config;
    constants.schedule = lanemix::key_schedule_kind::constants;
    constants.rotations = {9, 61};
    check(constants, scan_variants(constants));
    // Every variant in exactly one of four shards, in turn.
    config.shards = 4;
    for (unsigned shard = 1; shard <= 4; ++shard) {
        config.shard = shard;
        const std::vector<scan_entry> part = scan_variants(config);
        EXPECT_EQ(part.size(), shard <= 3 ? 4U : 3U);
        for (std::size_t at = 0; at < part.size(); ++at) {
            const scan_entry &whole = entries[(shard - 1) + 4 * at];
            EXPECT_EQ(part[at].multiplier, whole.multiplier);
            EXPECT_EQ(part[at].rotation, whole.rotation);
            EXPECT_EQ(part[at].full_diffusion_round, whole.full_diffusion_round);
            EXPECT_EQ(part[at].worst_bias, whole.worst_bias);
        }
    }
}

// 200,000 samples of seed 1: round 16's worst cell has p about 1e-4 when
// corrected for one round's cells only, a chance failure after rounds that
// pass. Corrected for the cells of all sixteen rounds, the verdict stands.
TEST(Statistics, TheVerdictSurvivesTestingEveryRound)
{
    avalanche_config config;
    config.samples = 200000;
    config.seed = 1;
    config.threads = 4;
    config.spread = false;
    const avalanche_result result = analyze_avalanche(config);
    const std::uint32_t *counts = &result.tally.flips[static_cast<std::size_t>(15) * cells];
    const round_verdict &last = result.per_round[15];
    const std::uint32_t worst = counts[last.worst.input * output_bits + last.worst.output];
    EXPECT_LT(corrected_p(worst, config.samples, cells), pass_level);
    EXPECT_GE(last.worst.p, pass_level);
    EXPECT_NEAR(last.worst.p, corrected_p(worst, config.samples, 16 * cells), 1e-15);
    EXPECT_TRUE(last.passes);
    EXPECT_EQ(result.full_diffusion_round, 10);
}

} // namespace
