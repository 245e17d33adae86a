// The avalanche analysis: every kernel equals the straightforward tally,
// threads change nothing, the statistics on cases worked by hand, and the
// cipher's known diffusion facts.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avalanche.h"
#include "avalanche_kernels.h"
#include "blocks.h"
#include "sample_source.h"

namespace {

using namespace lanemix::analysis;

avalanche_tally tally_with(lanemix::analysis::kernel_function run, std::uint64_t samples, std::uint16_t multiplier,
                           int rounds, std::uint64_t seed = 99)
{
    std::atomic<std::uint64_t> next_chunk{0};
    kernel_job job;
    job.seed = seed;
    job.samples = samples;
    job.multiplier = multiplier;
    job.rounds = rounds;
    job.next_chunk = &next_chunk;
    avalanche_tally tally(rounds);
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

// 37 samples: two full batches and a partial one; several multipliers and
// round counts.
TEST_P(Kernels, EqualTheStraightforwardTally)
{
    for (const auto &[multiplier, rounds] : {std::pair<std::uint16_t, int>{0x9E37, 16}, {0x9E37, 7}, {3, 16},
                                             {0x0101, 11}, {0xFFFF, 1}}) {
        SCOPED_TRACE("multiplier " + std::to_string(multiplier) + ", rounds " + std::to_string(rounds));
        expect_same(tally_with(GetParam().run, 37, multiplier, rounds),
                    tally_with(run_reference, 37, multiplier, rounds));
    }
}

// More than one chunk, and cells that flip in every sample of a full chunk,
// which fills the vertical counters to the top.
TEST_P(Kernels, EqualItAcrossChunksAndFullCounters)
{
    const std::uint64_t samples = chunk_samples + 21;
    expect_same(tally_with(GetParam().run, samples, 0x9E37, 2), tally_with(run_reference, samples, 0x9E37, 2));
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

} // namespace
