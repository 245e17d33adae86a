// Speed of the propagation of differences (masks): path extensions summed a
// second, on one thread and on all, over 8 rounds from the input of the best
// 8-round characteristic (differential) and 6 rounds from a linear one. The
// lane lists are built once before the timing, as a run of several inputs
// shares them.
#include <cstdint>
#include <thread>

#include <benchmark/benchmark.h>

#include "analysis/differentials/differentials.h"

namespace {

using namespace lanemix::analysis;

void propagate_rounds(benchmark::State &state, trail_kind kind, std::uint64_t input, int rounds)
{
    static const lane_transitions differential({0x9E37, 16}, trail_kind::differential);
    static const lane_transitions linear({0x9E37, 16}, trail_kind::linear);
    const lane_transitions &transitions = kind == trail_kind::differential ? differential : linear;
    propagation_config config;
    config.rounds = rounds;
    config.threads = static_cast<unsigned>(state.range(0));
    (void)propagate(transitions, {input, {}}, config); // the lists
    std::uint64_t paths = 0;
    for (auto _ : state) {
        const propagation_result result = propagate(transitions, {input, {}}, config);
        for (const propagation_round &row : result.rounds) {
            paths += row.paths;
        }
        benchmark::DoNotOptimize(result.rounds.back().best_log2);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(paths));
}

void differential_eight_rounds(benchmark::State &state)
{
    propagate_rounds(state, trail_kind::differential, 0x2082, 8);
}
BENCHMARK(differential_eight_rounds)
    ->Arg(1)
    ->Arg(static_cast<std::int64_t>(std::thread::hardware_concurrency()))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void linear_six_rounds(benchmark::State &state)
{
    propagate_rounds(state, trail_kind::linear, 0x0369000000000000ULL, 6);
}
BENCHMARK(linear_six_rounds)
    ->Arg(1)
    ->Arg(static_cast<std::int64_t>(std::thread::hardware_concurrency()))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
