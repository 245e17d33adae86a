// A progress function that throws cancels the analysis: its threads take no
// more work, are joined, and the exception leaves the call. Each analysis
// here would otherwise run for hours; the test's timeout is the evidence.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "analysis/component/lane_sbox.h"
#include "analysis/diffusion/avalanche.h"
#include "analysis/symmetry/symmetry.h"

namespace {

using namespace lanemix::analysis;

struct cancelled : std::runtime_error {
    cancelled() : std::runtime_error("cancelled") {}
};

struct long_analysis {
    // cppcheck-suppress unusedStructMember ; read by the test's name generator
    std::string name;
    std::function<void(const std::function<void(std::uint64_t, std::uint64_t)> &)> run;
};

class Cancellation : public testing::TestWithParam<long_analysis> {};

TEST_P(Cancellation, AThrowingProgressFunctionEndsTheWork)
{
    std::atomic<int> calls{0};
    std::uint64_t done_at_cancel = 0;
    std::uint64_t total = 0;
    const auto progress = [&](std::uint64_t done, std::uint64_t whole) {
        // The second report: the work is under way on every thread.
        if (++calls == 2) {
            done_at_cancel = done;
            total = whole;
            throw cancelled{};
        }
    };
    EXPECT_THROW(GetParam().run(progress), cancelled);
    EXPECT_EQ(calls.load(), 2);
    EXPECT_LT(done_at_cancel, total);
}

INSTANTIATE_TEST_SUITE_P(
    Analyses, Cancellation,
    testing::Values(long_analysis{"avalanche",
                                  [](const auto &progress) {
                                      avalanche_config config;
                                      config.samples = max_samples;
                                      config.threads = 3;
                                      (void)analyze_avalanche(config, progress);
                                  }},
                    long_analysis{"scan",
                                  [](const auto &progress) {
                                      scan_config config;
                                      config.samples = 100000;
                                      config.threads = 3;
                                      for (std::uint32_t m = 1; m <= 0xFFFF; m += 2) {
                                          config.multipliers.push_back(static_cast<std::uint16_t>(m));
                                      }
                                      (void)scan_variants(config, progress);
                                  }},
                    long_analysis{"symmetry",
                                  [](const auto &progress) {
                                      symmetry_config config;
                                      config.samples = max_symmetry_samples;
                                      config.threads = 3;
                                      (void)analyze_symmetry(config, progress);
                                  }},
                    long_analysis{"lane_tables",
                                  [](const auto &progress) {
                                      // One thread: the tables take seconds even at full speed.
                                      (void)compute_lane_sbox_facts({0x9E37, lane_bits}, 1, progress);
                                  }}),
    [](const testing::TestParamInfo<long_analysis> &param_info) { return param_info.param.name; });

} // namespace
