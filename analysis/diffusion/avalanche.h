// The avalanche of the cipher round by round: for random keys and
// plaintexts, every one of the 192 input bits (64 of the plaintext, 128 of
// the key) is flipped in turn, and after each round the state is compared
// with that of the unflipped input. Computations only; no I/O.
#ifndef LANEMIX_ANALYSIS_AVALANCHE_H
#define LANEMIX_ANALYSIS_AVALANCHE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/common/progress.h"
#include "analysis/common/statistics.h"
#include "cipher/blocks_variant.h"

namespace lanemix::analysis {

inline constexpr int input_bits = 192; // plaintext bits 0-63, key bytes 0-7 as 64-127, key bytes 8-15 as 128-191
inline constexpr int output_bits = 64; // bits of the little-endian state word
inline constexpr int cells = input_bits * output_bits;
inline constexpr int max_rounds = 16;
inline constexpr std::uint64_t max_samples = 0xFFFFFFFFU;

struct avalanche_config {
    cipher_variant variant = *make_variant(0x9E37, 16); // rounds 1..variant.rounds are analysed
    std::uint64_t samples = 100000;                     // 1 to max_samples
    std::uint64_t seed = 0;
    unsigned threads = 1; // change only the speed, never the result
    bool spread = true;   // also the mean and spread of the changed fraction
};

// Integer tallies of a run: the same for any number of threads.
struct avalanche_tally {
    int rounds = 0;
    // flips[((round - 1) * input_bits + input) * output_bits + output]: the
    // samples in which that output bit changed when that input bit flipped
    // (at most max_samples, so 32 bits hold it).
    std::vector<std::uint32_t> flips;
    // Per round, over every sample and flipped plaintext bit [0] or key bit
    // [1]: the sum of the squares of the number of changed output bits.
    std::uint64_t changed_squares[max_rounds][2] = {};

    explicit avalanche_tally(int analysed_rounds = 0);
    void add(const avalanche_tally &other);
};

struct flip_fraction {
    double mean = 0;
    double stddev = 0; // population standard deviation
};

struct worst_cell {
    int input = 0;
    int output = 0;
    double bias = 0; // |count / N - 1/2|
    double p = 1;    // corrected for all 12,288 cells of every round judged
};

struct round_verdict {
    int round = 0;
    flip_fraction plaintext_flip;
    flip_fraction key_flip;
    std::uint64_t never_flipped = 0;
    std::uint64_t always_flipped = 0;
    worst_cell worst;
    bool passes = false;
};

// The significance level below which a round's worst cell fails. The
// p-value is corrected for every cell of every round judged (Sidak), so
// that noise alone fails some round of a run with probability pass_level:
// the verdict of full diffusion survives the testing of many rounds.
inline constexpr double pass_level = 0.001;

struct avalanche_result {
    avalanche_config config;
    std::vector<round_verdict> per_round;
    std::optional<int> full_diffusion_round;
    avalanche_tally tally;
    unsigned threads_wanted = 1; // config.threads, at most one a chunk of samples
    unsigned threads_used = 1;   // fewer than wanted when the system refused some
};

// The whole analysis of one multiplier; uses config.threads threads.
avalanche_result analyze_avalanche(const avalanche_config &config, const progress_function &progress = {});

// The last round that fails for every multiplier at this rotation, by the
// dependency bound (0 when there is none): before it some output bit cannot
// depend on some input bit, or must flip with it, whatever the multiplier,
// the schedule's kind and the samples. A lane multiply moves a difference
// only upwards within its lane, and leaves its lowest bit flipped. Proven,
// not measured; a scan uses it to skip the rounds that cannot pass.
int last_structural_failure(int rotation, int rounds = max_rounds);

struct scan_config {
    std::uint64_t samples = 2000;
    std::uint64_t seed = 0;
    unsigned threads = 1;
    std::vector<int> rotations{9};          // ascending, each 1..63
    std::vector<std::uint16_t> multipliers; // ascending, odd
    key_schedule_kind schedule = key_schedule_kind::standard;
    // This run does the variants whose index (in rotation, then multiplier
    // order) is shard - 1 modulo shards: a fixed partition, balanced to
    // within one variant.
    unsigned shard = 1;
    unsigned shards = 1;
};

struct scan_entry {
    std::uint16_t multiplier = 0;
    int rotation = 9;
    std::optional<int> full_diffusion_round;
    double worst_bias = 0; // at round 16
};

// The variants of a scan (all shards), in rotation, then multiplier order.
std::size_t scan_size(const scan_config &config);
// Whether variant `index` belongs to the config's shard, and the variant.
bool in_shard(const scan_config &config, std::size_t index);
scan_entry scan_variant(const scan_config &config, std::size_t index);

// The variants of the config's shard at 16 rounds, the same samples for
// each, in rotation, then multiplier order.
std::vector<scan_entry> scan_variants(const scan_config &config, const progress_function &progress = {},
                                      unsigned *threads_used = nullptr);

// The verdicts of a tally, and the round from which every round passes.
// Each round's worst cell is judged with its p-value corrected for the
// cells of all `rounds_judged` rounds (by default the tally's).
std::vector<round_verdict> judge_rounds(const avalanche_tally &tally, std::uint64_t samples, int rounds_judged = 0);
std::optional<int> full_diffusion_round(const std::vector<round_verdict> &per_round);

// Those of common/statistics.h, by default over the cells of one round.
double corrected_p(std::uint64_t count, std::uint64_t samples, int tests = cells);
double noise_bias(std::uint64_t samples, double p, int tests = cells);

// The name of the kernel that runs: "avx2" or "portable".
const char *avalanche_implementation();

} // namespace lanemix::analysis

#endif
