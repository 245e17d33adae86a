// The report of lanemix differentials: each kind's figures by round, their
// measurements through the cipher (--verify) and the margins, run in one
// call and described once for the JSON and Python.
#ifndef LANEMIX_ANALYSIS_DIFFERENTIALS_REPORT_H
#define LANEMIX_ANALYSIS_DIFFERENTIALS_REPORT_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analysis/characteristics/trails_report.h"
#include "analysis/common/describe.h"
#include "analysis/common/measurements.h"
#include "analysis/common/progress.h"
#include "analysis/differentials/differentials.h"

namespace lanemix::analysis {

// A figure, with its measurements through the cipher when verify asked.
struct figure_row : differential_figure {
    // [0] with the key schedule, [1] with independent subkeys.
    std::optional<differential_measurement> differential[2];
    std::optional<hull_measurement> hull[2];
};

struct differentials_kind_report : differentials_summary {
    std::vector<figure_row> rows;
    double seconds = 0;
};

struct differentials_run_config : round_search_run {
    double cut = default_propagation_cut;
    std::uint64_t states = 0;
    std::uint64_t paths = 0;
    std::uint64_t trail_time_limit = 20;
    // The one pair asked about: its figure for each round count, in place
    // of the best ones (and no characteristics searched).
    std::optional<std::pair<std::uint64_t, std::uint64_t>> pair;
    key_schedule_kind schedule = key_schedule_kind::standard; // of verify
    std::vector<trail_kind> kinds{trail_kind::differential, trail_kind::linear};
    lane_tables_source lane_tables;
};

struct differentials_report : round_search_run {
    double cut = 0;
    std::uint64_t states = 0;
    std::uint64_t paths = 0;
    std::uint64_t trail_time_limit = 0;
    bool query = false; // a pair asked about: the rows are of that pair
    std::uint64_t query_input = 0;
    std::uint64_t query_output = 0;
    const char *key_schedule = "standard"; // of verify
    std::vector<differentials_kind_report> kinds;
};

struct differentials_run_progress {
    progress_function tables; // the lane tables' rows done, of the whole
    trail_progress trails;
    std::function<void(trail_kind kind, std::size_t i, std::size_t starts, int round)> propagation;
    // A measurement of verify: round, subkeys, keys done of keys.
    std::function<void(int round, subkey_source source, std::uint64_t done, std::uint64_t keys)> measurement;
};

// Every kind's figures have converged in the states (converged_in_states):
// no round of any input reached more outputs than the states kept.
[[nodiscard]] inline bool converged_in_states(const differentials_report &report)
{
    return std::all_of(report.kinds.begin(), report.kinds.end(),
                       [&](const differentials_kind_report &kind) { return converged_in_states(kind, report.states); });
}

// The lane tables (without a pair), each kind's figures and, with
// config.verify, their measurements.
differentials_report run_differentials(const differentials_run_config &config,
                                       const differentials_run_progress &progress = {});

// The weight of a figure: -log2 p, or -log2(ELP) / 2.
double figure_weight(const differentials_kind_report &kind, double log2_value);
double log2_or_minus_infinity(double x);
// The keys with a hit if every pair were a hit with the same probability
// under every key: keys * (1 - (1 - p)^(pairs a key)).
double poisson_keys_with_hits(const differential_measurement &m);

// ---- The description

// A differential's measurement, and a hull's, as the report gives them.
struct differential_measured {
    const differential_measurement *m;
};
struct hull_measured {
    const hull_measurement *h;
};

template <class Visitor> void describe(const differential_measured &part, Visitor &v)
{
    const differential_measurement &m = *part.m;
    v.field("keys", m.keys);
    v.field("pairs", m.pairs);
    v.field("hits", m.hits);
    v.field("log2_probability", m.log2_probability());
    v.field("keys_with_hits", m.keys_with_hits);
    v.field("most_hits_one_key", m.most_hits_one_key);
    v.field("random_keys_with_hits", poisson_keys_with_hits(m));
}

template <class Visitor> void describe(const hull_measured &part, Visitor &v)
{
    const hull_measurement &h = *part.h;
    v.field("keys", h.keys);
    v.field("texts", h.texts);
    v.field("log2_mean_square", log2_or_minus_infinity(h.mean_square));
    v.field("log2_median", log2_or_minus_infinity(h.median_square));
    v.field("log2_p10", log2_or_minus_infinity(h.p10_square));
    v.field("log2_p90", log2_or_minus_infinity(h.p90_square));
    v.field("log2_noise", std::log2(h.noise_square()));
    v.extra("correlations", h.correlations);
}

struct figure_row_part {
    const figure_row *row;
    const differentials_kind_report *kind;
};

template <class Visitor> void describe(const figure_row_part &part, Visitor &v)
{
    const figure_row &row = *part.row;
    v.field("round", row.round);
    v.field("input", hex_word{row.input});
    v.field("output", hex_word{row.output});
    if (part.kind->kind == trail_kind::differential) {
        v.field("log2_probability", row.log2_value);
        v.field("characteristic_weight", row.trail_weight);
    } else {
        v.field("log2_elp", row.log2_value);
        v.field("weight", figure_weight(*part.kind, row.log2_value));
        v.field("trail_weight", row.trail_weight);
    }
    v.field("trail_proven", row.trail_proven);
    for (int s = 0; s < 2; ++s) {
        std::variant<std::monostate, differential_measured, hull_measured> measured;
        if (const auto &m = row.differential[s]) {
            measured = differential_measured{&*m};
        } else if (const auto &h = row.hull[s]) {
            measured = hull_measured{&*h};
        }
        v.field(s == 0 ? "measured" : "measured_independent", measured);
    }
}

template <class Visitor> void describe(const differentials_report &report, Visitor &v)
{
    v.field("multiplier", report.multiplier);
    v.field("rotation", report.rotation);
    v.field("rounds", report.rounds);
    v.field("model", "independent subkeys");
    v.field("cut", report.cut);
    v.field("states", report.states);
    v.field("converged", converged_in_states(report));
    v.field("convergence_states", report.states * convergence_factor);
    v.field("paths", report.paths);
    v.field("query", report.query);
    v.field("key_schedule", report.key_schedule);
    v.field("seed", report.seed);
    for (const differentials_kind_report &kind : report.kinds) {
        const std::string name = trail_kind_name(kind.kind);
        std::vector<figure_row_part> rows;
        for (const figure_row &row : kind.rows) {
            rows.push_back({&row, &kind});
        }
        v.line(1);
        v.field(name, rows, {lines(2)});
        v.line(1);
        v.field(name + "_margin", kind.margin);
        v.field(name + "_last_round", kind.last_round);
        v.field(name + "_trail_margin", kind.trail_margin);
        v.field(name + "_most_outputs", kind.most_outputs);
    }
}

} // namespace lanemix::analysis

#endif
