// What lanemix integral found, and its text, JSON and SVG.
#ifndef LANEMIX_CLI_INTEGRAL_RENDER_H
#define LANEMIX_CLI_INTEGRAL_RENDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/integral/integral.h"

namespace lanemix::cli {

// The differential and linear margins of lanemix trails' search, beside.
struct trail_margins {
    std::uint64_t time_limit = 0; // seconds a kind
    int differential_last = 0;    // the last round that may have a characteristic below the threshold
    int differential_margin = 0;
    bool differential_cut = false; // the time limit ended the search: later rounds by bounds
    int linear_last = 0;
    int linear_margin = 0;
    bool linear_cut = false;
};

struct integral_report {
    analysis::integral_config config; // the cube measured (its cube unused with a search)
    // One cube:
    analysis::integral_measurement measured;
    std::vector<std::uint64_t> proven; // by round - 1
    // A search:
    bool search = false;
    int max_dimension = 0;
    analysis::integral_search_result found;
    std::optional<trail_margins> trails;
    double seconds = 0;
};

// The last round with a balanced bit, measured and proven: of the cube, or
// the best of the search (the proof's over cubes up to 63 bits).
int measured_reach(const integral_report &report);
int proven_reach(const integral_report &report);

std::string integral_text(const integral_report &report);
std::string integral_json(const integral_report &report);
std::string integral_svg(const integral_report &report);

} // namespace lanemix::cli

#endif
