// Differentials and linear hulls: the probability of (input -> output)
// summed over the characteristics that join them, and the expected linear
// potential ELP(input -> output) summed over the trails of the hull, by
// propagating the distribution of differences (masks) round by round from
// one input through the exact lane tables. Computations only; no I/O.
//
// Model as for the characteristics (analysis/characteristics/trails.h): a Markov cipher
// with independent subkeys, the initial whitening ignored. Both kinds run
// from the input side: a difference a of a lane goes to b with probability
// D(a, b) / 2^bits, a mask a to b with squared correlation
// (L(a, b) / 2^bits)^2; then the word is rotated right.
//
// What a figure is: the propagation keeps, after each round, the `states`
// most probable states, and in each round extends a path only while its
// probability (squared correlation) stays at least 2^-cut times that of the
// round's most probable extension. Every kept path is a real characteristic
// (trail), so every figure is a lower bound on the Markov probability (ELP)
// of its differential (hull), to within the rounding of doubles; relaxing
// the cuts can only raise it. Sums are exact integers scaled per round, so
// the figures do not depend on the number of threads.
#ifndef LANEMIX_ANALYSIS_DIFFERENTIALS_H
#define LANEMIX_ANALYSIS_DIFFERENTIALS_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "analysis/component/lane_sbox.h"

namespace lanemix::analysis {

inline constexpr double default_propagation_cut = 10;
inline constexpr std::uint64_t default_propagation_states = std::uint64_t{1} << 16;
inline constexpr std::uint64_t default_propagation_paths = std::uint64_t{1} << 24;
inline constexpr std::uint32_t default_lane_transitions = 4096;

// The transitions of each lane input value, most probable first, down to
// 2^-cut times the most probable one and at most `most` of them (ties at
// the last one: the smaller outputs); built when first asked for and kept.
// Shared by any number of threads and calls.
class lane_transitions {
  public:
    // kind differential: D(a, b) by rows; linear: L(a, b) by rows (the
    // columns of the inverse multiply). cut: 1 to 32; most: at least 1.
    lane_transitions(const lane_sbox &sbox, trail_kind kind, double cut = default_propagation_cut,
                     std::uint32_t most = default_lane_transitions);
    lane_transitions(const lane_transitions &) = delete;
    lane_transitions &operator=(const lane_transitions &) = delete;
    ~lane_transitions();

    // Outputs [previous end, end) of a list share one count: D(a, b) / 2 or
    // |L(a, b)| / 2 (every count is even).
    struct level {
        std::uint16_t half_count;
        std::uint16_t end;
    };
    // The transitions of one input: 2 bytes an output and 4 a level, so
    // that the lists of every input fit the budget below (4-byte entries
    // did not, and the lists past it were built again at each use).
    struct list {
        std::vector<level> levels; // largest count first; never empty
        std::vector<std::uint16_t> outputs;
        [[nodiscard]] std::size_t bytes() const { return 2 * outputs.size() + 4 * levels.size(); }
    };

    [[nodiscard]] const lane_sbox &sbox() const { return sbox_; }
    [[nodiscard]] trail_kind kind() const { return kind_; }
    [[nodiscard]] double cut() const { return cut_; }
    [[nodiscard]] std::uint32_t most() const { return most_; }
    // The probability or squared correlation of a level.
    [[nodiscard]] double value(const level &l) const { return value_of_half_[l.half_count]; }
    // The transitions of lane input a != 0: kept, or once the lists held
    // reach the budget (1 GiB; every linear list of the default multiplier
    // takes about 520 MiB), built into `scratch`.
    const list &of(std::uint32_t a, list &scratch) const;
    // The bytes of the lists held.
    [[nodiscard]] std::uint64_t bytes() const { return held_.load(std::memory_order_relaxed); }

  private:
    lane_sbox sbox_;
    lane_sbox inverse_;
    trail_kind kind_;
    double cut_;
    std::uint32_t most_;
    std::vector<double> value_of_half_;
    std::unique_ptr<std::atomic<const list *>[]> slots_;
    mutable std::atomic<std::uint64_t> held_{0};
};

struct propagation_config {
    int rotation = 9;                                  // 1 to 4 * lane bits - 1
    int rounds = 16;                                   // 1 to max_trail_rounds
    std::uint64_t states = default_propagation_states; // kept after each round, 1 to 2^26
    // The most path extensions of one round (it bounds the memory: about 64
    // bytes each): a round that would exceed it runs with the cut lowered
    // by whole bits until it does not.
    std::uint64_t paths = default_propagation_paths;
    unsigned threads = 1; // change only the speed
    // The most probable outputs listed after each round (0: none), for a
    // caller that uses a set of them (a truncated differential).
    std::size_t top_outputs = 0;
};

// log2 of a summed figure; -infinity when no kept path reached it.
struct propagation_round {
    int round = 0;
    std::uint64_t best_output = 0; // the output of the largest kept sum (the smallest word among equals)
    double best_log2 = 0;          // log2 of that sum: probability or ELP
    double target_log2 = 0;        // log2 of the sum at the given output, if one was given
    double cut = 0;                // the cut the round ran with (lowered when the paths passed their limit)
    std::uint64_t states = 0;      // kept after the round
    std::uint64_t outputs = 0;     // distinct outputs reached before the states were cut
    std::uint64_t paths = 0;       // path extensions summed in the round
    // The config.top_outputs most probable outputs, with log2 of their sums.
    std::vector<std::pair<std::uint64_t, double>> top;
};

struct propagation_result {
    trail_kind kind = trail_kind::differential;
    std::uint64_t input = 0;
    std::optional<std::uint64_t> output;
    std::vector<propagation_round> rounds; // 1..config.rounds; fewer when every path died out
    unsigned threads_used = 1;
};

// Where a propagation starts: the input and, optionally, characteristics
// from it (the words after rounds 1, 2, ...) whose paths are kept whatever
// the cuts, as far as their lane transitions are within the lane lists; so
// the sum at a guide's word after round r is at least the probability of
// its first r rounds.
struct propagation_start {
    std::uint64_t input = 0;
    std::vector<std::vector<std::uint64_t>> guides;
};

// Called from the calling thread after each round.
using propagation_progress = std::function<void(int round)>;

// The distribution from start.input (!= 0, within the lane width) through
// config.rounds rounds; with `output`, also the sum at it after each round.
propagation_result propagate(const lane_transitions &transitions, const propagation_start &start,
                             const propagation_config &config, std::optional<std::uint64_t> output = std::nullopt,
                             const propagation_progress &progress = {});

// The best differential (hull) found of one round count.
struct best_differential {
    int round = 0;
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    double log2_value = 0; // probability or ELP; -infinity when none was found
    // The most outputs that a start reached at this round, before the
    // states were cut to config.states.
    std::uint64_t most_outputs = 0;
};

// The starting points for the best ones: the input of every characteristic
// that `trails` found, one of each class of rotations by whole lanes (the
// round commutes with them; the first met), each with every characteristic
// of its class (rotated to it) as a guide.
std::vector<propagation_start> trail_starts(const trail_result &trails, int lane_width = lane_bits);

// For r = 1..config.rounds, the largest sum found over all starts, each
// propagated through every round (ties: the first start, then the smallest
// output). `progress(i, r)`: start i of starts.size(), after round r.
std::vector<best_differential> best_by_round(const lane_transitions &transitions,
                                             const std::vector<propagation_start> &starts,
                                             const propagation_config &config,
                                             const std::function<void(std::size_t, int)> &progress = {});

// A figure passes its threshold while it is above 2^-64: a differential of
// probability p needs about 1/p pairs, a hull of ELP e about 1/e texts.
inline constexpr double figure_threshold_log2 = -64;

// One round count's figure of a differentials run.
struct differential_figure {
    int round = 0;
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    double log2_value = 0; // probability or ELP; -infinity when no kept path reached the output
    // The best characteristic (trail) found of this many rounds, any input:
    // its weight, and whether it is proven the least.
    std::optional<double> trail_weight;
    bool trail_proven = false;
};

// What a differentials run found of one kind, beside its figures.
struct differentials_summary {
    trail_kind kind = trail_kind::differential;
    int last_round = 0; // the last round whose figure passes the threshold (0: none)
    int margin = 0;     // rounds - last_round
    // The characteristics' own margin, from their search (when it ran).
    std::optional<int> trail_last_round;
    std::optional<int> trail_margin;
    bool trail_cut_short = false; // the search ran out of time: later rounds have bounds only
    std::size_t starts = 0;       // the inputs propagated
    // The most outputs that any input reached in a round, before the states
    // were cut: at most the states kept, and no state was ever dropped.
    std::uint64_t most_outputs = 0;
};

struct differentials_found : differentials_summary {
    std::vector<differential_figure> rows; // rounds 1..rounds
};

// Every figure depends on the states kept a round. A run where no round
// reached more outputs than it keeps has dropped none: any run with more
// states keeps the same ones and finds the same figures, so its figures
// have converged in the states (they still depend on the cut and the
// paths). Otherwise they are known settled only when a run with this many
// times the states moves no figure by 0.1 bit, which that run does not show
// by itself.
constexpr std::uint64_t convergence_factor = 4;
[[nodiscard]] inline bool converged_in_states(const differentials_summary &kind, std::uint64_t states)
{
    return kind.most_outputs <= states;
}

struct differentials_config {
    propagation_config propagation; // rotation, rounds, states, paths, threads
    double cut = default_propagation_cut;
    double trail_time_limit = 20; // seconds of the characteristics' search
    // The one pair asked about: its figure for each round count, in place
    // of the best ones (and no characteristics searched).
    std::optional<std::pair<std::uint64_t, std::uint64_t>> pair;
};

// Called from the calling thread: the characteristics' search, and the
// propagation of start `i` of `starts` after round r (i = 0 of 1 for a pair).
struct differentials_progress {
    trail_progress trails;
    std::function<void(std::size_t i, std::size_t starts, int round)> propagation;
};

// One kind's figures for round counts 1..config.propagation.rounds: the
// pair's, or the best found from the inputs of the characteristics that the
// search finds in its time limit (through trail_starts and best_by_round).
// `facts` are those of `sbox`, needed only without a pair.
differentials_found find_differentials(const lane_sbox &sbox, const lane_sbox_facts *facts, trail_kind kind,
                                       const differentials_config &config, const differentials_progress &progress = {});

// The same rotation by whole lanes, to the representative with the smallest
// word (equal figures: the round commutes with it).
std::uint64_t canonical_rotation(std::uint64_t word, int lane_width = lane_bits);

} // namespace lanemix::analysis

#endif
