// The analysis runs: chunks of samples spread over threads, each thread with
// its own tally, summed in integers so that the result does not depend on
// the number of threads; and the scan of every odd multiplier.
#include "analysis/diffusion/avalanche.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/common/parallel.h"
#include "analysis/diffusion/avalanche_kernels.h"
#include "cipher/blocks_internal.h"

namespace lanemix::analysis {

avalanche_tally::avalanche_tally(int analysed_rounds)
    : rounds(analysed_rounds), flips(static_cast<std::size_t>(analysed_rounds) * cells, 0)
{
}

void avalanche_tally::add(const avalanche_tally &other)
{
    for (std::size_t index = 0; index < flips.size(); ++index) {
        flips[index] += other.flips[index];
    }
    for (int round = 0; round < max_rounds; ++round) {
        for (int category = 0; category < 2; ++category) {
            changed_squares[round][category] += other.changed_squares[round][category];
        }
    }
}

namespace {

bool always()
{
    return true;
}

const avalanche_kernel kernels[] = {
#if LANEMIX_HAVE_AVX2
    {"avx512", run_kernel_avx512, cpu_has_avx512},
    {"avx2", run_kernel_avx2, cpu_has_avx2},
#endif
    {"portable", run_kernel_portable, always},
};

const avalanche_kernel &chosen_kernel()
{
    static const avalanche_kernel &kernel =
        *std::find_if(std::begin(kernels), std::end(kernels), [](const avalanche_kernel &k) { return k.runs_here(); });
    return kernel;
}

// Runs `work(thread_index)` on `threads` threads while the calling thread
// reports `done` against `total` about five times a second; returns the
// threads that ran. A progress function that throws cancels the work: the
// workers find `next` (the counter they take their items from) at `items`.
template <class Work> unsigned run_threads(unsigned threads, const Work &work, const std::atomic<std::uint64_t> &done,
                                           std::uint64_t total, const progress_function &progress,
                                           std::atomic<std::uint64_t> &next, std::uint64_t items)
{
    std::function<void()> tick;
    if (progress) {
        tick = [&] { progress(done.load(), total); };
    }
    return run_on_threads(threads, work, tick, [&] { next.store(items); });
}

} // namespace

std::span<const avalanche_kernel> avalanche_kernels()
{
    return kernels;
}

const char *avalanche_implementation()
{
    return chosen_kernel().name;
}

avalanche_result analyze_avalanche(const avalanche_config &config, const progress_function &progress)
{
    // No more threads than chunks: the others would find no work.
    const std::uint64_t chunks = (config.samples + chunk_samples - 1) / chunk_samples;
    const auto threads =
        static_cast<unsigned>(std::clamp<std::uint64_t>(config.threads, 1, std::max<std::uint64_t>(chunks, 1)));
    std::atomic<std::uint64_t> next_chunk{0};
    std::atomic<std::uint64_t> done{0};
    kernel_job job;
    job.seed = config.seed;
    job.samples = config.samples;
    job.multiplier = config.variant.multiplier;
    job.rotation = config.variant.rotation;
    job.schedule = config.variant.schedule_kind;
    job.rounds = config.variant.rounds;
    job.spread = config.spread;
    job.next_chunk = &next_chunk;
    job.samples_done = &done;

    std::vector<avalanche_tally> tallies(threads, avalanche_tally(config.variant.rounds));
    const kernel_function run = chosen_kernel().run;
    const unsigned used = run_threads(
        threads, [&](unsigned index) { run(job, tallies[index]); }, done, config.samples, progress, next_chunk, chunks);

    avalanche_result result{config, {}, {}, avalanche_tally(config.variant.rounds)};
    result.threads_wanted = threads;
    result.threads_used = used;
    for (const avalanche_tally &tally : tallies) {
        result.tally.add(tally);
    }
    result.per_round = judge_rounds(result.tally, config.samples);
    result.full_diffusion_round = full_diffusion_round(result.per_round);
    return result;
}

std::size_t scan_size(const scan_config &config)
{
    return config.rotations.size() * config.multipliers.size();
}

bool in_shard(const scan_config &config, std::size_t index)
{
    return index % std::max(1U, config.shards) == config.shard - 1;
}

scan_entry scan_variant(const scan_config &config, std::size_t index)
{
    const std::size_t count = config.multipliers.size();
    return {config.multipliers[index % count], config.rotations[index / count], {}, 0};
}

std::vector<scan_entry> scan_variants(const scan_config &config, const progress_function &progress,
                                      unsigned *threads_used)
{
    std::vector<scan_entry> entries;
    for (std::size_t index = 0; index < scan_size(config); ++index) {
        if (in_shard(config, index)) {
            entries.push_back(scan_variant(config, index));
        }
    }
    // Rounds up to the last that fails whatever the counts are not counted:
    // their tallies stay zero, which fails them all the same.
    int structural[64] = {};
    for (const int rotation : config.rotations) {
        structural[rotation] = last_structural_failure(rotation);
    }
    const auto threads =
        static_cast<unsigned>(std::clamp<std::uint64_t>(config.threads, 1, std::max<std::size_t>(entries.size(), 1)));
    std::atomic<std::uint64_t> next_variant{0};
    std::atomic<std::uint64_t> done{0};
    const kernel_function run = chosen_kernel().run;
    // A thread takes one variant at a time and all of its chunks.
    const auto work = [&](unsigned) {
        avalanche_tally tally(max_rounds);
        for (std::uint64_t index; (index = next_variant.fetch_add(1)) < entries.size();) {
            scan_entry &entry = entries[index];
            const int skipped = structural[entry.rotation];
            if (skipped == max_rounds) {
                // Round 16 has a cell that never or always flips: its
                // distance from N/2 is N, a bias of exactly 1/2.
                entry.worst_bias = 0.5;
                done.fetch_add(1);
                continue;
            }
            std::fill(tally.flips.begin(), tally.flips.end(), 0);
            std::atomic<std::uint64_t> next_chunk{0};
            kernel_job job;
            job.seed = config.seed;
            job.samples = config.samples;
            job.multiplier = entry.multiplier;
            job.rotation = entry.rotation;
            job.schedule = config.schedule;
            job.rounds = max_rounds;
            job.first_counted = skipped + 1;
            job.spread = false;
            job.next_chunk = &next_chunk;
            run(job, tally);
            const std::vector<round_verdict> verdicts = judge_rounds(tally, config.samples);
            entry.full_diffusion_round = full_diffusion_round(verdicts);
            entry.worst_bias = verdicts.back().worst.bias;
            done.fetch_add(1);
        }
    };
    const unsigned used = run_threads(threads, work, done, entries.size(), progress, next_variant, entries.size());
    if (threads_used != nullptr) {
        *threads_used = used;
    }
    return entries;
}

} // namespace lanemix::analysis
