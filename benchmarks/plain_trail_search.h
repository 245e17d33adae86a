// A plain branch and bound of the least characteristic weight by round,
// written apart from analysis/characteristics/trails.cpp as the yardstick of its speed: the
// same exact lane tables, Matsui's bound (weight so far, least weight of the
// lanes still open, proven bound of the rounds left), lists built when first
// read and kept, and the first round's whole words handed to the threads in
// turn. It finds the minimum only, not a characteristic.
#ifndef LANEMIX_BENCHMARKS_PLAIN_TRAIL_SEARCH_H
#define LANEMIX_BENCHMARKS_PLAIN_TRAIL_SEARCH_H

#include <cstdint>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "analysis/component/lane_sbox.h"

namespace lanemix::benchmarks {

struct plain_result {
    std::vector<double> weights; // proven least weight of rounds 1, 2, ...
    std::uint64_t nodes = 0;
};

// Rounds 1..rounds, stopping after the first whose weight reaches the kind's
// threshold.
plain_result plain_trail_search(const analysis::lane_sbox_facts &facts, analysis::trail_kind kind, int rotation,
                                int rounds, unsigned threads);

} // namespace lanemix::benchmarks

#endif
