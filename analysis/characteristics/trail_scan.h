// Every variant of lists of multipliers and rotations by its proven least
// characteristic weights, round by round: the trail search (trails.h) run on
// each, the exact tables of a multiplier computed once for all its
// rotations. Computations only; no I/O.
#ifndef LANEMIX_ANALYSIS_TRAIL_SCAN_H
#define LANEMIX_ANALYSIS_TRAIL_SCAN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "analysis/common/progress.h"

namespace lanemix::analysis {

struct trail_scan_config {
    std::vector<std::uint16_t> multipliers; // odd
    std::vector<int> rotations;             // 1..4 * bits - 1
    int rounds = 8;                         // 1..max_trail_rounds
    bool differential = true;
    bool linear = true;
    unsigned threads = 1;  // change only the speed
    double time_limit = 0; // seconds a variant and kind; 0: none
    int bits = lane_bits;  // the lanes' width: smaller ones serve the tests
    unsigned shard = 1;    // part `shard` of `shards`: the multipliers whose index
    unsigned shards = 1;   //   is shard - 1 modulo shards, with all their rotations
    lane_tables_source lane_tables;
};

struct trail_scan_entry {
    std::uint16_t multiplier = 0;
    int rotation = 0;
    // Rounds 1..rounds of each kind scanned (empty when it was not): the
    // proven least weight, or nothing where the search stopped (its weight
    // reached the threshold before, or the time limit).
    std::vector<std::optional<double>> differential;
    std::vector<std::optional<double>> linear;
    // The first round whose proven weight reaches the kind's threshold.
    std::optional<int> differential_reach;
    std::optional<int> linear_reach;
};

// The variants of the scan (of the shard) in multiplier, then rotation
// order. `progress`, if given, is called from the calling thread with the
// variants done and their number.
std::vector<trail_scan_entry> scan_trails(const trail_scan_config &config, const progress_function &progress = {});

// The variants of the whole scan, and of one of its shards.
std::size_t trail_scan_size(const trail_scan_config &config);
std::size_t trail_scan_shard_size(const trail_scan_config &config);

// A variant's standing against one kind, higher better: a kind that reaches
// its threshold within the rounds scores 2 + the rounds left after that
// round; one that does not, its weight at the last round over the threshold
// (below 1). A variant's score is the smaller of its kinds' (the smaller
// margin decides).
double trail_kind_score(const std::vector<std::optional<double>> &weights, const std::optional<int> &reach,
                        trail_kind kind);
double trail_score(const trail_scan_entry &entry);

} // namespace lanemix::analysis

#endif
