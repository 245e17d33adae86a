// Speed of the lane S-box tables: one DDT row and one LAT column, the facts
// of both whole tables on several thread counts (real time); the search of
// the default multiplier to its thresholds beside a plain branch and bound
// over the same tables (benchmarks/plain_trail_search.h), and the search's
// nodes a second on one thread and on all.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/characteristics/trails.h"
#include "analysis/component/lane_sbox.h"
#include "benchmarks/plain_trail_search.h"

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

// The same facts from every row and column in full: the computation before
// the tables' symmetries, for the ratio.
void facts_of_both_tables_by_rows(benchmark::State &state)
{
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        const lane_sbox_facts facts = compute_lane_sbox_facts_by_rows({0x9E37, 16}, threads);
        benchmark::DoNotOptimize(facts.uniformity);
    }
}
BENCHMARK(facts_of_both_tables_by_rows)
    ->Arg(1)
    ->Arg(4)
    ->Arg(15)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

const lane_sbox_facts &default_facts()
{
    static const lane_sbox_facts facts = compute_lane_sbox_facts({0x9E37, 16}, std::thread::hardware_concurrency());
    return facts;
}

const trail_kind both_kinds[] = {trail_kind::differential, trail_kind::linear};

// Both kinds searched under `config`, timed as often as `state` asks: the
// nodes visited, as a rate.
void search_both_kinds(benchmark::State &state, const trail_config &config)
{
    const lane_sbox_facts &facts = default_facts();
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        for (const trail_kind kind : both_kinds) {
            const trail_result result = search_trails(facts, kind, config);
            for (const round_trail &row : result.rounds) {
                nodes += row.nodes;
            }
            benchmark::DoNotOptimize(result.margin);
        }
    }
    state.counters["nodes"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

// Each kind proven round by round, through round range(1) or until its
// weight reaches the threshold (with 16: differential 15 rounds, linear 13),
// on range(0) threads; the proven weights of both must be the same, or the
// run is marked an error.
void search_to_the_thresholds(benchmark::State &state)
{
    trail_config config;
    config.threads = static_cast<unsigned>(state.range(0));
    config.rounds = static_cast<int>(state.range(1));
    search_both_kinds(state, config);
}
BENCHMARK(search_to_the_thresholds)
    ->Args({14, 16})
    ->Args({14, 9})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void plain_search_to_the_thresholds(benchmark::State &state)
{
    const lane_sbox_facts &facts = default_facts();
    const auto threads = static_cast<unsigned>(state.range(0));
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        for (const trail_kind kind : both_kinds) {
            const lanemix::benchmarks::plain_result plain =
                lanemix::benchmarks::plain_trail_search(facts, kind, 9, static_cast<int>(state.range(1)), threads);
            nodes += plain.nodes;
            state.PauseTiming();
            trail_config config;
            config.threads = threads;
            config.rounds = static_cast<int>(state.range(1));
            const trail_result result = search_trails(facts, kind, config);
            for (std::size_t i = 0; i < plain.weights.size(); ++i) {
                if (!result.rounds[i].proven || result.rounds[i].weight != plain.weights[i]) {
                    state.SkipWithError(("the two searches differ at round " + std::to_string(i + 1)).c_str());
                }
            }
            state.ResumeTiming();
        }
    }
    state.counters["nodes"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(plain_search_to_the_thresholds)
    ->Args({14, 16})
    ->Args({14, 9})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A fixed job small enough for one thread: both kinds through 9 rounds.
void search_nodes_a_second(benchmark::State &state)
{
    trail_config config;
    config.rounds = 9;
    config.threads = static_cast<unsigned>(state.range(0));
    search_both_kinds(state, config);
}
BENCHMARK(search_nodes_a_second)->Arg(1)->Arg(15)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
