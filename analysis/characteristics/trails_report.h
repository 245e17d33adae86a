// The report of a trail search (lanemix trails): the search of each kind,
// the checks of its characteristics against the cipher (--verify) and the
// margins, run in one call and described once for the JSON and Python.
#ifndef LANEMIX_ANALYSIS_TRAILS_REPORT_H
#define LANEMIX_ANALYSIS_TRAILS_REPORT_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "analysis/common/describe.h"
#include "analysis/common/measurements.h"
#include "analysis/common/progress.h"
#include "cipher/blocks_variant.h"

namespace lanemix::analysis {

// "differential" or "linear".
const char *trail_kind_name(trail_kind kind);

// The characteristics checked through the cipher, up to these weights: a
// check takes about 2^(weight + 6) pairs (differential) or 2^(2 weight + 6)
// texts a key (linear).
inline constexpr double differential_check_weight = 24;
inline constexpr double linear_check_weight = 12;

struct trail_round_check {
    std::optional<differential_check> differential;
    // With the chosen key schedule, then with independent subkeys.
    std::optional<hull_measurement> linear[2];
};

struct trail_kind_report {
    trail_result result;
    std::vector<trail_round_check> checks; // by round - 1
};

// The variant and the run of a search by round (trails, differentials), as
// their reports print them.
struct round_search_run {
    std::uint16_t multiplier = 0;
    int rotation = 0;
    int rounds = 0;
    unsigned threads = 0;
    bool verify = false; // checked through the cipher, with keys and texts from `seed`
    std::uint64_t seed = 0;
};

struct trails_config : round_search_run {
    std::uint64_t time_limit = 0;                             // seconds a kind; 0: none
    key_schedule_kind schedule = key_schedule_kind::standard; // of the checks
    std::vector<trail_kind> kinds{trail_kind::differential, trail_kind::linear};
    lane_tables_source lane_tables;
};

struct trails_report : round_search_run {
    std::uint64_t time_limit = 0;
    key_schedule_kind schedule = key_schedule_kind::standard;
    std::vector<trail_kind_report> kinds;
};

struct trails_progress {
    progress_function tables; // the lane tables' rows done, of the whole
    trail_progress search;
    std::function<void(trail_kind)> checking; // the checks of a kind begin
};

// The characteristics of low weight of a result, against the cipher (the
// variant path), with keys and texts from `run.seed`.
std::vector<trail_round_check> check_trail_rounds(const trail_result &result, const round_search_run &run,
                                                  key_schedule_kind schedule);

// The lane tables, the search of each kind and, with config.verify, the checks.
trails_report run_trails(const trails_config &config, const trails_progress &progress = {});

// ---- The description

template <class Visitor> void describe(const differential_check &check, Visitor &v)
{
    v.field("pairs", check.pairs);
    v.field("expected", check.expected);
    v.field("followed", check.followed);
    v.field("reached", check.reached);
}

template <class Visitor> void describe(const hull_measurement &hull, Visitor &v)
{
    v.field("texts", hull.texts);
    v.field("keys", hull.keys);
    v.field("mean_square", hull.mean_square);
    v.field("median_square", hull.median_square);
    v.field("p10_square", hull.p10_square);
    v.field("p90_square", hull.p90_square);
    v.field("noise_square", hull.noise_square());
    v.field("correlations", hull.correlations);
}

inline std::vector<hex_word> hex_words(const std::vector<std::uint64_t> &words)
{
    std::vector<hex_word> out;
    out.reserve(words.size());
    for (const std::uint64_t word : words) {
        out.push_back({word});
    }
    return out;
}

// A round of a search with its check.
struct trail_round_part {
    const round_trail *row;
    const trail_round_check *check;
};

template <class Visitor> void describe(const trail_round_part &part, Visitor &v)
{
    const round_trail &row = *part.row;
    v.field("round", row.round);
    if (!row.searched) {
        v.field("weight", std::optional<double>());
        v.field("proven", false);
        v.field("bound", row.bound);
        return;
    }
    v.field("weight", row.weight);
    v.field("proven", row.proven);
    v.field("bound", row.bound);
    v.field("characteristic", hex_words(row.characteristic));
    v.field("seconds", row.seconds);
    v.field("nodes", row.nodes);
    const trail_round_check &check = *part.check;
    if (check.differential) {
        v.field("check", *check.differential);
        return;
    }
    for (int s = 0; s < 2; ++s) {
        if (const auto &l = check.linear[s]) {
            v.field(s == 0 ? "check" : "check_independent", *l);
        }
    }
}

template <class Visitor> void describe(const trails_report &report, Visitor &v)
{
    v.field("multiplier", report.multiplier);
    v.field("rotation", report.rotation);
    v.field("rounds", report.rounds);
    v.field("model", "independent subkeys");
    v.field("time_limit", report.time_limit == 0 ? std::nullopt : std::optional(report.time_limit));
    for (const trail_kind_report &kind : report.kinds) {
        const trail_result &result = kind.result;
        const std::string name = trail_kind_name(result.kind);
        std::vector<trail_round_part> rows;
        for (std::size_t i = 0; i < result.rounds.size(); ++i) {
            rows.push_back({&result.rounds[i], &kind.checks[i]});
        }
        v.line(1);
        v.field(name, rows, {lines(2)});
        v.line(1);
        v.field(name + "_threshold", trail_threshold(result.kind));
        v.field(name + "_last_usable_round", result.last_usable_round);
        v.field(name + "_margin", result.margin);
        v.field(name + "_time_limit_reached", result.time_limit_reached);
    }
}

} // namespace lanemix::analysis

#endif
