// The best differential and linear characteristics of the cipher round by
// round, by Matsui's branch and bound over exact lane tables; and their
// check against the real cipher. Computations only; no I/O.
//
// Model: the Markov cipher with independent subkeys. A difference passes the
// subkey XOR unchanged and a mask with a sign; the initial whitening is
// ignored. The round is S on each lane, then a right rotation of the word by
// `rotation` bits.
//   Differential: D0 -> D1 -> ... -> Dr, state differences after each round;
//     weight = sum over rounds and active lanes of -log2(D(a, b) / 2^16).
//   Linear: masks A0 -> ... -> Ar on the state after each round. A
//     rotation is orthogonal: B.rotr(z, n) = rotl(B, n).z, so the mask
//     Ai after round i is rotl(Ai, n) on the lane outputs, and
//     weight = sum of -log2(|L(a, b)| / 2^16) (correlation +-2^-weight).
#ifndef LANEMIX_ANALYSIS_TRAILS_H
#define LANEMIX_ANALYSIS_TRAILS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/component/lane_sbox.h"
#include "cipher/blocks_variant.h"

namespace lanemix::analysis {

enum class trail_kind { differential, linear };

// A characteristic of at least this weight is of no use with 2^64 texts:
// a differential one needs about 2^weight pairs, a linear one about
// 2^(2 * weight) known texts.
inline constexpr double differential_threshold = 64;
inline constexpr double linear_threshold = 32;
double trail_threshold(trail_kind kind);

inline constexpr int max_trail_rounds = 16;

struct trail_config {
    int rotation = 9;              // 1 to 4 * lane bits - 1
    int rounds = 16;               // 1 to max_trail_rounds
    unsigned threads = 1;          // change only the speed, never a proven result
    double time_limit = 0;         // seconds for all the rounds of one kind; 0: none
    bool stop_at_threshold = true; // no search beyond a proven weight >= threshold
};

struct round_trail {
    int round = 0;
    bool searched = false;                     // false: only `bound` is known (threshold passed, or out of time)
    bool proven = false;                       // `weight` is the minimum over every characteristic
    double weight = 0;                         // of `characteristic`, when searched
    double bound = 0;                          // every characteristic of this many rounds weighs at least this
    std::vector<std::uint64_t> characteristic; // round + 1 words, the input side first
    double seconds = 0;
    std::uint64_t nodes = 0; // search nodes visited
};

struct trail_result {
    trail_kind kind = trail_kind::differential;
    std::uint16_t multiplier = 0;
    trail_config config;
    std::vector<round_trail> rounds; // rounds 1..config.rounds
    // The last round whose bound lies below the threshold (0 for none), and
    // the rounds after it up to config.rounds.
    int last_usable_round = 0;
    int margin = 0;
    bool time_limit_reached = false;
    unsigned threads_wanted = 1; // config.threads
    unsigned threads_used = 1;   // the fewest that a pass ran on: fewer when the system refused some
};

// Called from the calling thread as each pass of a round's search begins:
// every characteristic up to `limit` is being enumerated.
using trail_progress = std::function<void(trail_kind kind, int round, double limit)>;

// Rounds 1..config.rounds of one kind for the lane S-box of `facts`.
trail_result search_trails(const lane_sbox_facts &facts, trail_kind kind, const trail_config &config,
                           const trail_progress &progress = {});

// The weight of a characteristic (round + 1 words from the input side)
// recomputed transition by transition from fresh table entries; nothing
// when one of its transitions is impossible.
std::optional<double> characteristic_weight(const lane_sbox &sbox, trail_kind kind, int rotation,
                                            const std::vector<std::uint64_t> &characteristic);

// Pairs D0 apart under random keys (one key per 4096 pairs) through the
// rounds of the variant: how many took every difference of the
// characteristic (round by round), and how many left with its last one
// (any characteristic, through the many-block path).
struct differential_check {
    std::uint64_t pairs = 0;
    double expected = 0; // pairs * 2^-weight
    std::uint64_t followed = 0;
    std::uint64_t reached = 0;
};
differential_check check_differential(const cipher_variant &variant, const std::vector<std::uint64_t> &characteristic,
                                      double weight, std::uint64_t pairs, std::uint64_t seed, unsigned threads);

// The correlations of a linear characteristic's two ends over many keys:
// measure_hull() of analysis/common/measurements.h.

} // namespace lanemix::analysis

#endif
