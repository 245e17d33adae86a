// Differentials and linear approximations measured through the cipher
// itself (the many-block variant path), over many random keys, with the
// variant's key schedule or with independent random subkeys. Computations
// only; no I/O.
//
// Every key (or set of subkeys) is drawn from the seed by its index, and
// the figures are kept by key, so they do not depend on the number of
// threads.
#ifndef LANEMIX_ANALYSIS_MEASUREMENTS_H
#define LANEMIX_ANALYSIS_MEASUREMENTS_H

#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/common/progress.h"
#include "cipher/blocks_variant.h"

namespace lanemix::analysis {

// schedule: random 16-byte keys through the variant's key schedule;
// independent: 17 independent random subkeys (the Markov model's keys).
enum class subkey_source { schedule, independent };
const char *subkey_source_name(subkey_source source);

// Key `index` of the run of `seed`.
key_schedule measurement_key(const cipher_variant &variant, subkey_source source, std::uint64_t seed,
                             std::uint64_t index);

// Pairs (x, x ^ input) encrypted under each key; a hit is a pair whose
// ciphertexts differ by `output`.
struct differential_measurement {
    std::uint64_t keys = 0;
    std::uint64_t pairs = 0; // over all keys
    std::uint64_t hits = 0;
    std::uint64_t keys_with_hits = 0;
    std::uint64_t most_hits_one_key = 0;
    [[nodiscard]] double log2_probability() const; // -infinity without hits
};

// `progress(done, keys)` from the calling thread now and then.
differential_measurement measure_differential(const cipher_variant &variant, subkey_source source, std::uint64_t input,
                                              std::uint64_t output, std::uint64_t keys, std::uint64_t pairs_per_key,
                                              std::uint64_t seed, unsigned threads,
                                              const progress_function &progress = {});

// The correlation c of input.plaintext ^ output.ciphertext over `texts`
// random plaintexts under each key, and the distribution of c^2 over the
// keys. A zero correlation would show c^2 about 1 / texts.
struct hull_measurement {
    std::uint64_t keys = 0;
    std::uint64_t texts = 0;          // for each key
    std::vector<double> correlations; // by key index
    double mean_square = 0;
    double median_square = 0;
    double p10_square = 0; // the 10th and 90th percentiles of c^2 over the keys
    double p90_square = 0;
    [[nodiscard]] double noise_square() const { return texts == 0 ? 0 : 1.0 / static_cast<double>(texts); }
};

hull_measurement measure_hull(const cipher_variant &variant, subkey_source source, std::uint64_t input_mask,
                              std::uint64_t output_mask, std::uint64_t keys, std::uint64_t texts_per_key,
                              std::uint64_t seed, unsigned threads, const progress_function &progress = {});

// The measurements a figure needs to be seen at all: a differential of
// probability 2^log2_p with 2^(6 - log2_p) pairs over at least 4096 keys; a
// hull of ELP 2^log2_elp with 2^(6 - log2_elp) texts for each of at least
// 64 keys.
inline constexpr std::uint64_t differential_measurement_keys = 4096;
inline constexpr std::uint64_t hull_measurement_keys = 64;
std::uint64_t differential_pairs_per_key(double log2_probability, std::uint64_t keys);
std::uint64_t hull_texts_per_key(double log2_elp);

} // namespace lanemix::analysis

#endif
