// The report of lanemix integral: one cube measured and proven, or the
// search's best cubes by dimension; the reach by data size and the margins,
// with the characteristics' margins beside (trails). Run in one call and
// described once for the JSON and Python.
#ifndef LANEMIX_ANALYSIS_INTEGRAL_INTEGRAL_REPORT_H
#define LANEMIX_ANALYSIS_INTEGRAL_INTEGRAL_REPORT_H

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "analysis/common/describe.h"
#include "analysis/common/progress.h"
#include "analysis/integral/integral.h"

namespace lanemix::analysis {

// The differential and linear margins of the characteristics' search, beside.
struct trail_margins {
    std::uint64_t time_limit = 0; // seconds a kind
    int differential_last = 0;    // the last round that may have a characteristic below the threshold
    int differential_margin = 0;
    bool differential_cut = false; // the time limit ended the search: later rounds by bounds
    int linear_last = 0;
    int linear_margin = 0;
    bool linear_cut = false;
    unsigned threads_wanted = 1;
    unsigned threads_used = 1; // the fewer of the two searches'
};

struct integral_run_config {
    integral_config config; // the cube measured (its cube unused with a search)
    bool search = false;
    int max_dimension = 32;
    std::uint64_t trails_seconds = 0; // the characteristics' margins beside, this long a kind; 0: not searched
    lane_tables_source lane_tables;   // for the margins
};

struct integral_report {
    integral_config config; // the cube measured (its cube unused with a search)
    // One cube:
    integral_measurement measured;
    std::vector<std::uint64_t> proven; // by round - 1
    // A search:
    bool search = false;
    int max_dimension = 0;
    integral_search_result found;
    std::optional<trail_margins> trails;
    double seconds = 0;
};

struct integral_run_progress {
    progress_function texts;                             // one cube: texts encrypted of the whole
    std::function<void(int dimension, int last)> search; // a search: the cubes of `dimension` bits begin
    progress_function tables;                            // trails: the lane tables' rows done
    trail_progress trails;
};

integral_report run_integral(const integral_run_config &config, const integral_run_progress &progress = {});

// The report of one cube from its sums [trial][round - 1] (a run's, or its
// shards' XORed together by lanemix merge): the bits balanced in every
// trial and the proof; `seconds` and `threads_used` as the text shows them.
integral_report integral_cube_report(const integral_config &config, std::vector<std::vector<std::uint64_t>> sums,
                                     double seconds, unsigned threads_used);

// The bits of a cube, lowest first.
std::vector<std::uint64_t> cube_bits(std::uint64_t cube);

// The cube that the report's table shows: the one measured, or the search's
// longest-reaching one (fewest bits among equals); nothing with a search
// that measured none.
const cube_row *shown_row(const integral_report &report);
std::uint64_t shown_cube(const integral_report &report);
const std::vector<std::uint64_t> &shown_balanced(const integral_report &report);
const std::vector<std::uint64_t> &shown_proven(const integral_report &report);

// The closure over data sizes: a cube of d bits holds every smaller cube,
// so the reach at 2^d texts is the best of dimensions 1..d.
std::vector<int> reach_by_data(const std::vector<cube_row> &rows, bool proven);

// The last round with a balanced bit, measured and proven: of the cube, or
// the best of the search (the proof's over cubes up to 63 bits).
int measured_reach(const integral_report &report);
int proven_reach(const integral_report &report);

// ---- The description

// A round's balanced bits, measured (none when not measured) and proven.
struct integral_round {
    std::size_t round;
    std::optional<std::uint64_t> balanced;
    std::uint64_t proven;
};

std::vector<integral_round> integral_rounds(const std::vector<std::uint64_t> &balanced,
                                            const std::vector<std::uint64_t> &proven);

template <class Visitor> void describe(const integral_round &row, Visitor &v)
{
    v.field("round", row.round);
    if (row.balanced) {
        v.field("balanced", hex_word{*row.balanced});
        v.field("balanced_count", std::optional(std::popcount(*row.balanced)));
    } else {
        v.field("balanced", std::optional<hex_word>());
        v.field("balanced_count", std::optional<int>());
    }
    v.field("proven", hex_word{row.proven});
    v.field("proven_count", std::popcount(row.proven));
}

template <class Visitor> void describe(const cube_row &row, Visitor &v)
{
    v.field("dimension", row.dimension);
    v.field("cube", cube_bits(row.cube.cube));
    v.field("family", row.cube.family);
    v.field("reach", row.balanced.empty() ? std::nullopt : std::optional(row.reach));
    v.field("proven_reach", row.proven_reach);
    v.field("by_round", integral_rounds(row.balanced, row.proven), {lines(2)});
}

// The reach at 2^log2_texts texts.
struct data_reach {
    std::size_t log2_texts;
    std::optional<int> reach; // measured, up to the search's largest cube
    int proven_reach;
};

template <class Visitor> void describe(const data_reach &row, Visitor &v)
{
    v.field("log2_texts", row.log2_texts);
    v.field("reach", row.reach);
    v.field("proven_reach", row.proven_reach);
}

std::vector<data_reach> reach_by_data(const integral_search_result &found);

// The search's part of the report.
struct integral_search_part {
    const integral_report *report;
};

template <class Visitor> void describe(const integral_search_part &part, Visitor &v)
{
    const integral_report &report = *part.report;
    v.field("max_dimension", report.max_dimension);
    v.field("cubes_measured", report.found.cubes_measured);
    v.field("best_measured", report.found.best_measured, {lines(2)});
    v.line(2);
    v.field("best_proven", report.found.best_proven, {lines(2)});
    v.line(2);
    v.field("by_data", reach_by_data(report.found));
}

template <class Visitor> void describe(const trail_margins &t, Visitor &v)
{
    v.field("time_limit", t.time_limit);
    v.field("differential_last_usable_round", t.differential_last);
    v.field("differential_margin", t.differential_margin);
    v.field("differential_time_limit_reached", t.differential_cut);
    v.field("linear_last_usable_round", t.linear_last);
    v.field("linear_margin", t.linear_margin);
    v.field("linear_time_limit_reached", t.linear_cut);
}

template <class Visitor> void describe(const integral_report &report, Visitor &v)
{
    const integral_config &c = report.config;
    const int rounds = c.variant.rounds;
    v.field("multiplier", c.variant.multiplier);
    v.field("rotation", c.variant.rotation);
    v.field("rounds", rounds);
    v.field("key_schedule", key_schedule_name(c.variant.schedule_kind));
    v.field("model", c.independent_subkeys ? "independent subkeys" : "key schedule");
    v.field("cube", cube_bits(shown_cube(report)));
    v.field("trials", c.trials);
    v.field("seed", hex_word{c.seed});
    v.field("chance_per_bit_and_round", std::exp2(-c.trials));
    v.line(1);
    v.field("by_round", integral_rounds(shown_balanced(report), shown_proven(report)), {lines(2)});
    const int reach = measured_reach(report);
    const int proven = proven_reach(report);
    v.line(1);
    v.field("reach", reach);
    v.field("proven_reach", proven);
    v.field("margin", rounds - reach);
    v.field("proven_margin", rounds - proven);
    if (report.search) {
        v.line(1);
        v.field("search", integral_search_part{&report});
    }
    if (report.trails) {
        v.line(1);
        v.field("trails", *report.trails);
    }
    v.extra("sums", report.measured.sums);
    v.extra("seconds", report.seconds);
}

} // namespace lanemix::analysis

#endif
