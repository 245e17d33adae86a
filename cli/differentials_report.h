// What `lanemix differentials` found, for its renderings (text, JSON, SVG).
#ifndef LANEMIX_CLI_DIFFERENTIALS_REPORT_H
#define LANEMIX_CLI_DIFFERENTIALS_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/measurements.h"
#include "analysis/trails.h"
#include "cli/trails_render.h"

namespace lanemix::cli {

// A figure passes its threshold while it is above 2^-64: a differential of
// probability p needs about 1/p pairs, a hull of ELP e about 1/e texts.
inline constexpr double figure_threshold_log2 = -64;

struct figure_row {
    int round = 0;
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    double log2_value = 0; // probability or ELP; -infinity when no kept path reached an output
    // The best characteristic (trail) of `trails` of this many rounds, any
    // input: its weight, and whether it is proven the least.
    std::optional<double> trail_weight;
    bool trail_proven = false;
    // Through the cipher: [0] with the key schedule, [1] with independent
    // subkeys.
    std::optional<analysis::differential_measurement> differential[2];
    std::optional<analysis::hull_measurement> hull[2];
};

struct differentials_kind_report {
    analysis::trail_kind kind = analysis::trail_kind::differential;
    std::vector<figure_row> rows;
    int last_round = 0; // the last round whose figure passes the threshold (0: none)
    int margin = 0;     // rounds - last_round
    // The characteristics' own margin, from `trails` (when it ran).
    std::optional<int> trail_last_round;
    std::optional<int> trail_margin;
    bool trail_cut_short = false; // the search ran out of time: later rounds have bounds only
    std::size_t starts = 0;       // the inputs propagated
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
    const char *key_schedule = "spec"; // of --verify
    std::vector<differentials_kind_report> kinds;
};

std::string differentials_text(const differentials_report &report);
std::string differentials_json(const differentials_report &report);
std::string differentials_svg(const differentials_report &report);

} // namespace lanemix::cli

#endif
