// What `lanemix differentials` found, for its renderings (text, JSON, SVG).
#ifndef LANEMIX_CLI_DIFFERENTIALS_REPORT_H
#define LANEMIX_CLI_DIFFERENTIALS_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "analysis/common/measurements.h"
#include "analysis/differentials/differentials.h"
#include "cli/trails_render.h"

namespace lanemix::cli {

// A figure, with its measurements through the cipher when --verify asked.
struct figure_row : analysis::differential_figure {
    // [0] with the key schedule, [1] with independent subkeys.
    std::optional<analysis::differential_measurement> differential[2];
    std::optional<analysis::hull_measurement> hull[2];
};

struct differentials_kind_report : analysis::differentials_summary {
    std::vector<figure_row> rows;
    double seconds = 0;
};

struct differentials_report : round_search_run {
    double cut = 0;
    std::uint64_t states = 0;
    std::uint64_t paths = 0;
    std::uint64_t trail_time_limit = 0;
    bool query = false; // --input/--output: the rows are of that pair
    std::uint64_t query_input = 0;
    std::uint64_t query_output = 0;
    const char *key_schedule = "standard"; // of --verify
    std::vector<differentials_kind_report> kinds;
};

std::string differentials_text(const differentials_report &report);
std::string differentials_json(const differentials_report &report);
std::string differentials_svg(const differentials_report &report);

} // namespace lanemix::cli

#endif
