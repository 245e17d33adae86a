// Integral (cube-sum) properties of the cipher: which output bits sum to
// zero over a cube of plaintexts, measured through the cipher and proven by
// a degree bound on the bits. Computations only; no I/O.
//
// A cube is a set I of plaintext bits (a 64-bit mask) that run through all
// 2^|I| values while the other bits stay fixed. Output bit j after r rounds
// is balanced when the XOR of bit j over the 2^|I| states after round r is
// zero.
//
// By experiment: each trial draws a key (or, in the independent-subkey
// model, seventeen subkeys) and the fixed bits; a bit counts as balanced
// when its sum is zero in every trial. A bit whose sum is a fair coin passes
// T trials with probability 2^-T, so with 64 bits and R rounds about
// 64 R 2^-T bits are expected to pass by chance.
//
// By proof: an upper bound deg(b) on the algebraic degree of every state
// bit b in the cube variables, valid for every key and every fixed part
// (the key and the fixed bits are constants of the polynomial). The sum over
// the cube of a bit of degree below |I| is zero (it is the coefficient of
// the product of all cube variables). The bound propagates bit by bit:
//   - the subkey XOR adds constants and leaves every degree;
//   - the rotation moves the bounds with the bits;
//   - the lane multiply y = m x mod 2^16 has output bits given by their
//     algebraic normal form (ANF) in the lane's input bits; a product of
//     bits has a degree at most the sum of theirs, so
//       deg(y_i) <= max over monomials x_w of ANF(y_i) of sum over t in w of deg(x_t)
//     (the numeric mapping), and deg(y_i) <= |V(y_i)|, where V(b) is the
//     set of cube variables that bit b may depend on: V(y_i) is the union
//     of V(x_t) over the inputs x_t that occur in ANF(y_i). The lane
//     multiply is a T-function (y_i depends on x_0..x_i only), which keeps
//     the low bits of every lane at low degree and small V;
//   - a fresh top renames: when bits a..15 of a lane's input are each of
//     degree 1 in a variable of its own that no other bit of the state
//     involves, output bits a..15 are m * top + c(bits 0..a-1) mod 2^(16-a),
//     for each value of the other variables a bijection of the top's
//     variables. The sum over the cube is a sum over all values of the
//     variables, so they may be renamed to those output bits: degree 1
//     again. (Were a top bit constant, its variable would be absent from the
//     state and every bit balanced from then on.) This is what carries a
//     cube of whole lanes, or of the top bits of lanes, through the first
//     rounds, where the degrees alone would add up at once.
// After one round this is exact: a bit is proven balanced if and only if no
// key and fixed part unbalance it. Over more rounds it can only prove fewer
// bits than are balanced; it never proves a bit that is not. It is coarser
// than the bit-based division property (which tracks sets of monomials,
// not one degree a bit) and needs no solver.
#ifndef LANEMIX_ANALYSIS_INTEGRAL_H
#define LANEMIX_ANALYSIS_INTEGRAL_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/common/progress.h"
#include "cipher/blocks_variant.h"

namespace lanemix::analysis {

inline constexpr int max_cube_dimension = 48;   // 2^48 texts a trial: many machines (shares), but allowed
inline constexpr int max_search_dimension = 40; // a search measures every size up to its largest
inline constexpr int default_integral_trials = 16;

struct integral_config {
    cipher_variant variant;               // its rounds: rounds 1..rounds are measured; its schedule for the keys
    std::uint64_t cube = 0;               // the bits that run through all values, 1 to max_cube_dimension of them
    int trials = default_integral_trials; // 1 to 64
    std::uint64_t seed = 1;
    bool independent_subkeys = false; // seventeen random subkeys a trial instead of a key
    unsigned threads = 1;             // change only the speed, never the result
};

// Trial t draws from SplitMix64 keyed by the seed, so that trial t is the
// same whatever the trial count or the threads.
struct integral_trial {
    key_schedule subkeys;
    std::uint64_t fixed = 0; // the bits outside the cube (the cube's bits are 0)
};
integral_trial draw_integral_trial(const integral_config &config, int trial);

struct integral_measurement {
    // By round - 1: the bits whose sum was zero in every trial.
    std::vector<std::uint64_t> balanced;
    // [trial][round - 1]: the XOR over the cube of the state after the round.
    std::vector<std::vector<std::uint64_t>> sums;
    unsigned threads_used = 1;
};

// A share of the measurement, for runs split over machines: share `index`
// of `count` (1 <= index <= count) takes the index-th of `count` near-equal
// runs of the chunks of 2^11 texts (trials x 2^|I| texts in all, trial by
// trial); its sums are that share's, and the shares' sums XOR to the whole
// run's, bit for bit, whatever the threads.
struct integral_share {
    unsigned index = 1;
    unsigned count = 1;
};

// `progress`, if given, is called from the calling thread now and then with
// the texts encrypted so far and the total (trials x 2^|I|, or the share's).
// With a share of more than one, `balanced` is that of its partial sums.
integral_measurement measure_integral(const integral_config &config, const progress_function &progress = {},
                                      integral_share share = {});

// The bits balanced in every trial, by round - 1, from the sums [trial][round - 1].
std::vector<std::uint64_t> balanced_in_every_trial(const std::vector<std::vector<std::uint64_t>> &sums, int rounds);

// The ANF of each output bit of the lane multiply by `multiplier`: its
// maximal monomials (a monomial x_w as the mask w of its variables; those
// inside another monomial of the same bit are left out, as they never
// decide the maximum of the bound) and its support.
struct lane_anf {
    std::uint16_t multiplier = 0;
    std::array<std::vector<std::uint16_t>, 16> maximal_monomials;
    std::array<std::uint16_t, 16> support{};
    std::array<int, 16> degree{};
};
lane_anf compute_lane_anf(std::uint16_t multiplier);

// The proven-balanced bits after rounds 1..rounds (by round - 1) of the
// cipher with `rotation`, for cube `cube`, for every key and fixed part.
std::vector<std::uint64_t> prove_balanced(const lane_anf &anf, int rotation, std::uint64_t cube, int rounds);

// The last round (1-based) with a nonzero mask; 0 when there is none.
int integral_reach(const std::vector<std::uint64_t> &masks);

// The structured cubes of one dimension (1 to 63): whole lanes and the top
// bits of the word ("top": bits 64-d..63), the top bits of two lanes
// ("tops of lanes 2-3") and of four lanes ("tops of lanes 0-3"), and the
// cyclic window of d consecutive bits whose proven reach is longest
// ("window a-b", the proof's pick; ties go to the window highest in the
// word). Distinct cubes only, in that order.
struct named_cube {
    std::uint64_t cube = 0;
    std::string family;
};
std::vector<named_cube> structured_cubes(const lane_anf &anf, int rotation, int rounds, int dimension);

struct cube_row {
    int dimension = 0;
    named_cube cube;
    std::vector<std::uint64_t> balanced; // measured, by round - 1 (empty when not measured)
    std::vector<std::uint64_t> proven;   // by round - 1
    int reach = 0;                       // measured
    int proven_reach = 0;
};

struct integral_search_config {
    integral_config base;       // variant, trials, seed, model, threads (its cube is ignored)
    int max_dimension = 32;     // the experiments' largest cube, 1 to max_search_dimension
    int measure_all_up_to = 20; // up to here every structured cube is measured; above, one a dimension
};

struct integral_search_result {
    // For each dimension 1..max_dimension: the cube of longest measured
    // reach (ties: more bits balanced at that round, then the first
    // tried), with its proven masks.
    std::vector<cube_row> best_measured;
    // For each dimension 1..63: the structured cube of longest proven
    // reach (ties as above, on the proven masks); not measured.
    std::vector<cube_row> best_proven;
    std::uint64_t cubes_measured = 0;
    unsigned threads_used = 1;
};

// `progress`, if given, gets the dimension in hand and the last one.
integral_search_result search_integral(const integral_search_config &config,
                                       const std::function<void(int dimension, int last)> &progress = {});

} // namespace lanemix::analysis

#endif
