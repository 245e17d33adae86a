// The kernels that tally the avalanche of chunks of samples, for
// avalanche.cpp, the tests and the benchmarks; not installed.
#ifndef LANEMIX_ANALYSIS_AVALANCHE_KERNELS_H
#define LANEMIX_ANALYSIS_AVALANCHE_KERNELS_H

#include <atomic>
#include <cstdint>
#include <span>

#include "analysis/common/sample_source.h"
#include "analysis/diffusion/avalanche.h"
#include "cipher/blocks.h"
#include "cipher/blocks_variant.h"

namespace lanemix::analysis {

// Samples are taken in chunks of this many, numbered from sample 0, so that
// a chunk is the same work whichever thread takes it. The bit-sliced
// counters of a kernel hold up to 4095.
inline constexpr std::uint64_t chunk_samples = 4080;

struct kernel_job {
    std::uint64_t seed = 0;
    std::uint64_t samples = 0;
    std::uint16_t multiplier = 0x9E37;
    int rotation = 9; // 1..63
    key_schedule_kind schedule = key_schedule_kind::standard;
    int rounds = 16;
    // Rounds first_counted..rounds are tallied; the tally of the rounds
    // before stays zero (a scan skips rounds that fail whatever the counts).
    int first_counted = 1;
    bool spread = true;
    // The next chunk to take; kernels on several threads share it.
    std::atomic<std::uint64_t> *next_chunk = nullptr;
    // Samples finished, for progress; may be null.
    std::atomic<std::uint64_t> *samples_done = nullptr;
};

// Takes chunks from job.next_chunk until none is left, adding what each
// tallies into `out` (whose rounds are job.rounds).
using kernel_function = void (*)(const kernel_job &job, avalanche_tally &out);

struct avalanche_kernel {
    const char *name;
    kernel_function run;
    bool (*runs_here)();
};

void run_kernel_portable(const kernel_job &job, avalanche_tally &out);
void run_kernel_avx2(const kernel_job &job, avalanche_tally &out);
void run_kernel_avx512(const kernel_job &job, avalanche_tally &out);
bool cpu_has_avx512();

// The straightforward version: per-round states of all 193 encryptions of
// a sample, and a loop over every bit of every difference. The reference
// that the kernels must equal, and the baseline of their speed.
void run_reference(const kernel_job &job, avalanche_tally &out);

// The fastest first; the last (portable) runs everywhere.
std::span<const avalanche_kernel> avalanche_kernels();

// The subkeys of a sample, derived by the key schedule of that kind.
key_schedule sample_schedule(const sample &drawn, key_schedule_kind kind);

// The states after rounds 1..job.rounds (states[0] after the first XOR) of
// `plaintext` under `schedule`, with the job's multiplier and rotation.
void round_states(std::uint64_t plaintext, const key_schedule &schedule, const kernel_job &job,
                  std::uint64_t states[max_rounds + 1]);

} // namespace lanemix::analysis

#endif
