// Speed of the propagation of differences (masks), on one thread and on
// all: path extensions summed a second over 8 rounds from the input of the
// best 8-round characteristic (differential) and 6 rounds from a linear one;
// and states kept a second (summed over the rounds) in the run of the
// figures, 16 rounds with 3,000,000 states kept a round from the input of
// the best 16-round differential and of the best 15-round hull. The lane
// lists are built once before the timing, as a run of several inputs
// shares them.
#include <cstdint>
#include <thread>

#include <benchmark/benchmark.h>

#include "analysis/differentials/differentials.h"

namespace {

using namespace lanemix::analysis;

const lane_transitions &transitions_of(trail_kind kind)
{
    static const lane_transitions differential({0x9E37, 16}, trail_kind::differential);
    static const lane_transitions linear({0x9E37, 16}, trail_kind::linear);
    return kind == trail_kind::differential ? differential : linear;
}

void propagate_rounds(benchmark::State &state, trail_kind kind, std::uint64_t input, int rounds)
{
    const lane_transitions &transitions = transitions_of(kind);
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

void propagate_states(benchmark::State &state, trail_kind kind, std::uint64_t input)
{
    const lane_transitions &transitions = transitions_of(kind);
    propagation_config config;
    config.rounds = 16;
    config.states = 3000000;
    config.threads = static_cast<unsigned>(state.range(0));
    (void)propagate(transitions, {input, {}}, config); // the lists
    std::uint64_t kept = 0;
    for (auto _ : state) {
        const propagation_result result = propagate(transitions, {input, {}}, config);
        for (const propagation_round &row : result.rounds) {
            kept += row.states;
        }
        benchmark::DoNotOptimize(result.rounds.back().best_log2);
    }
    state.counters["states"] = benchmark::Counter(static_cast<double>(kept), benchmark::Counter::kIsRate);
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

void differential_states(benchmark::State &state)
{
    propagate_states(state, trail_kind::differential, 0x8900);
}
BENCHMARK(differential_states)
    ->Arg(1)
    ->Arg(static_cast<std::int64_t>(std::thread::hardware_concurrency()))
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void linear_states(benchmark::State &state)
{
    propagate_states(state, trail_kind::linear, 0x0000000003690000ULL);
}
BENCHMARK(linear_states)
    ->Arg(1)
    ->Arg(static_cast<std::int64_t>(std::thread::hardware_concurrency()))
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
