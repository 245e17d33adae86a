// The report of lanemix attack: the series as run (its plan, runs,
// prediction and extrapolation), what was asked for, and the figures a
// reader gets from them (successes, medians, the reach below the codebook);
// described once for the JSON and Python.
#ifndef LANEMIX_ANALYSIS_ATTACK_ATTACK_REPORT_H
#define LANEMIX_ANALYSIS_ATTACK_ATTACK_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/attack/attack.h"
#include "analysis/common/describe.h"

namespace lanemix::analysis {

struct attack_report : attack_series {
    attack_kind kind = attack_kind::differential;
    cipher_variant variant{};
    int keys = 0;
    std::uint64_t seed = 0;
    unsigned threads = 1;
    attack_settings settings;
    bool given_distinguisher = false; // the distinguisher for the last subkey was given
};

// The series of `config`, with what was asked for.
attack_report run_attack_report(const attack_series_config &config, const attack_series_progress &progress = {});

// The middle value (the mean of the two middle ones); 0 for none.
double median(std::vector<double> values);

struct attack_summary {
    int successes = 0;
    double median_queries = 0;
    double median_seconds = 0;
    double median_success_queries = 0; // of the runs that succeeded
};
attack_summary summarise(const attack_report &report);

// The largest R whose extrapolated queries stay below 2^64, of the rows of
// `kind` whose weight was found (a bound says nothing of the cost).
int largest_below_codebook(const attack_report &report, attack_kind kind);

// ---- The description

template <class Visitor> void describe(const attack_run &run, Visitor &v)
{
    v.field("secret_key", key_in_bytes{run.secret});
    v.field("recovered_key", run.recovered ? std::optional(key_in_bytes{*run.recovered}) : std::nullopt);
    v.field("success", run.success);
    v.field("queries", run.queries);
    v.field("seconds", run.seconds);
    v.field("memory_bytes", run.memory_bytes);
    v.field("right_rank", run.right_rank);
    v.field("distinguishers", run.distinguishers);
    v.field("failure", run.failure.empty() ? std::nullopt : std::optional(run.failure));
}

template <class Visitor> void describe(const attack_prediction &predicted, Visitor &v)
{
    v.field("queries", predicted.queries);
    v.field("success", predicted.success);
    v.field("model", predicted.model);
}

template <class Visitor> void describe(const extrapolation_row &row, Visitor &v)
{
    v.field("rounds", row.rounds);
    v.field("weight", row.weight);
    v.field("log2_queries", row.log2_queries);
    v.field("log2_time", row.log2_seconds);
    v.field("distinguisher", attack_kind_name(row.kind));
    v.field("bound", row.bound);
}

template <class Visitor> void describe(const attack_report &report, Visitor &v)
{
    const cipher_variant &variant = report.variant;
    const attack_summary s = summarise(report);
    v.field("kind", attack_kind_name(report.kind));
    v.field("rounds", variant.rounds);
    v.field("multiplier", variant.multiplier);
    v.field("rotation", variant.rotation);
    v.field("key_schedule", key_schedule_name(variant.schedule_kind));
    v.field("keys", report.keys);
    v.field("seed", report.seed);
    v.field("threads", report.threads);
    v.field("factor", report.settings.factor);
    v.field("successes", s.successes);
    v.line(1);
    v.field("runs", report.runs, {lines(2)});
    v.line(1);
    v.field("median_queries", s.median_queries);
    v.field("median_seconds", s.median_seconds);
    v.line(1);
    v.field("predicted", report.predicted);
    v.line(1);
    v.field("rate", report.rate);
    v.field("extrapolation", report.extrapolation, {lines(2)});
    v.line(1);
    v.field("largest_rounds_below_2_64", largest_below_codebook(report, attack_kind::differential));
    v.field("largest_linear_rounds_below_2_64", largest_below_codebook(report, attack_kind::linear));
    v.extra("median_success_queries", s.median_success_queries);
    v.extra("setup_seconds", report.setup_seconds);
}

} // namespace lanemix::analysis

#endif
