// Speed of the avalanche analysis, in samples a second: each kernel on one
// thread, with and without the spread of the changed fraction; the
// straightforward baseline; the 193 encryptions of a sample on the
// many-block path, which bound a kernel from below; and whole runs on 1 to 16
// threads (real time), for their scaling.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/diffusion/avalanche.h"
#include "analysis/diffusion/avalanche_kernels.h"
#include "cipher/blocks.h"

namespace {

using namespace lanemix::analysis;

void kernel_samples(benchmark::State &state, const avalanche_kernel &kernel, bool spread, std::uint64_t samples,
                    int first_counted = 1)
{
    if (!kernel.runs_here()) {
        state.SkipWithError("the processor cannot run this kernel");
        return;
    }
    avalanche_tally tally(16);
    for (auto _ : state) {
        std::atomic<std::uint64_t> next_chunk{0};
        kernel_job job;
        job.seed = 1;
        job.samples = samples;
        job.spread = spread;
        job.first_counted = first_counted;
        job.next_chunk = &next_chunk;
        kernel.run(job, tally);
        benchmark::DoNotOptimize(tally.flips.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples));
}

// What a sample encrypts: 193 blocks of 16 rounds.
void encryptions_of_a_sample(benchmark::State &state)
{
    constexpr std::size_t samples = 16;
    const unsigned char key[16] = {1, 2, 3};
    const lanemix::key_schedule schedule = lanemix::schedule_key(key);
    std::vector<unsigned char> blocks(std::size_t{8} * 193 * samples, 0x5a);
    for (auto _ : state) {
        lanemix::encrypt_blocks(schedule, blocks.data(), 193 * samples);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples));
    state.SetLabel(lanemix::blocks_implementation());
}
BENCHMARK(encryptions_of_a_sample)->Name("analysis_sample/193_encryptions");

void threads(benchmark::State &state)
{
    const auto count = static_cast<unsigned>(state.range(0));
    avalanche_config config;
    // The same work for every count: 32 chunks for each of 15 threads, so
    // that starting the threads and summing their tallies weigh little.
    config.samples = 480 * chunk_samples;
    config.threads = count;
    config.seed = 1;
    for (auto _ : state) {
        const avalanche_result result = analyze_avalanche(config);
        benchmark::DoNotOptimize(result.per_round.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(config.samples));
}
BENCHMARK(threads)
    ->Name("analysis_threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

const bool registered = [] {
    for (const avalanche_kernel &kernel : avalanche_kernels()) {
        const std::string name = std::string("analysis_sample/") + kernel.name;
        benchmark::RegisterBenchmark(
            name.c_str(), [&kernel](benchmark::State &state) { kernel_samples(state, kernel, true, chunk_samples); });
        benchmark::RegisterBenchmark((name + "/no_spread").c_str(), [&kernel](benchmark::State &state) {
            kernel_samples(state, kernel, false, chunk_samples);
        });
        // As a scan runs a variant of rotation 9: rounds 1-8 fail by the
        // dependency bound and are not counted.
        benchmark::RegisterBenchmark((name + "/scan_rotation_9").c_str(), [&kernel](benchmark::State &state) {
            kernel_samples(state, kernel, false, chunk_samples, last_structural_failure(9) + 1);
        });
    }
    const avalanche_kernel baseline{"baseline", run_reference, [] { return true; }};
    static const avalanche_kernel reference = baseline;
    benchmark::RegisterBenchmark("analysis_sample/baseline",
                                 [](benchmark::State &state) { kernel_samples(state, reference, true, 64); });
    return true;
}();

} // namespace
