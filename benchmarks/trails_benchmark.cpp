// Speed of the lane S-box tables: one DDT row and one LAT column, the facts
// of both whole tables on several thread counts (real time), and the
// differential search of the default multiplier up to its threshold.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/lane_sbox.h"
#include "analysis/trails.h"

namespace {

using namespace lanemix::analysis;

void ddt_row_of_one_input(benchmark::State &state)
{
    const lane_sbox sbox{0x9E37, 16};
    std::vector<std::uint32_t> counts;
    std::uint32_t a = 1;
    for (auto _ : state) {
        ddt_row(sbox, a, counts);
        benchmark::DoNotOptimize(counts.data());
        a = (a + 0x9E37) & 0xFFFF;
        a = a == 0 ? 1 : a;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ddt_row_of_one_input);

// Output masks with their top bit set: the full-length transform.
void lat_column_of_one_output(benchmark::State &state)
{
    const lane_sbox sbox{0x9E37, 16};
    std::vector<std::int32_t> values;
    std::uint32_t b = 0x8000;
    for (auto _ : state) {
        lat_column(sbox, b, values);
        benchmark::DoNotOptimize(values.data());
        b = 0x8000 | ((b + 0x9E37) & 0x7FFF);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lat_column_of_one_output);

void facts_of_both_tables(benchmark::State &state)
{
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        const lane_sbox_facts facts = compute_lane_sbox_facts({0x9E37, 16}, threads);
        benchmark::DoNotOptimize(facts.uniformity);
    }
}
BENCHMARK(facts_of_both_tables)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void differential_search_to_the_threshold(benchmark::State &state)
{
    const lane_sbox_facts facts = compute_lane_sbox_facts({0x9E37, 16}, 15);
    trail_config config;
    config.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        const trail_result result = search_trails(facts, trail_kind::differential, config);
        benchmark::DoNotOptimize(result.margin);
    }
}
BENCHMARK(differential_search_to_the_threshold)
    ->Arg(8)
    ->Arg(15)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
