/*
 * Searches the configured multiplier for the best differentials and linear hulls, or for the
 * figures of one given pair, and gathers them in a report. The lane tables come first, since one
 * set serves each kind in turn. Each kind then goes through the search, has its rows copied into
 * the report's row type and, with verify, gets measurements through the cipher attached to those
 * rows. The small numeric helpers serve the description of the report.
 */
#include "analysis/differentials/differentials_report.h"

#include <chrono>
#include <limits>

#include "analysis/component/lane_sbox.h"

namespace lanemix::analysis {

double figure_weight(const differentials_kind_report &kind, double log2_value)
{
    // A linear value of -10 weighs 5, a differential one 10. Negating a value of 0 gives -0, which
    // adding +0 turns into 0.
    return (kind.kind == trail_kind::differential ? -log2_value : -log2_value / 2) + 0.0; // never -0
}

double log2_or_minus_infinity(double x)
{
    // The comparison is also false for NaN, which therefore gives minus infinity too.
    return x > 0 ? std::log2(x) : -std::numeric_limits<double>::infinity();
}

double poisson_keys_with_hits(const differential_measurement &m)
{
    const double keys = static_cast<double>(m.keys);
    const double p = static_cast<double>(m.hits) / static_cast<double>(m.pairs);
    const double per_key = static_cast<double>(m.pairs) / keys;
    // The logarithmic form keeps its precision when p is tiny, where 1 - p would round to 1. With
    // 100 keys, 1000 pairs and 100 hits, p is 0.1 and a key has 10 pairs, so about 65 keys are
    // expected to have a hit. Keys and pairs must not be zero.
    return p >= 1 ? keys : keys * -std::expm1(per_key * std::log1p(-p));
}

namespace {

// Measures every figure light enough, both ways.
void verify_rows(differentials_kind_report &kind, const differentials_run_config &config,
                 const differentials_run_progress &progress)
{
    for (figure_row &row : kind.rows) {
        if (!std::isfinite(row.log2_value)) {
            continue;
        }
        const auto variant = make_variant(config.multiplier, row.round, config.rotation, config.schedule);
        // Both subkey sources share a round's seed, while rounds lie 1000 apart: seed 7 gives 3007
        // at round 3.
        const std::uint64_t seed = config.seed + 1000 * static_cast<std::uint64_t>(row.round);
        for (int s = 0; s < 2; ++s) {
            const auto source = s == 0 ? subkey_source::schedule : subkey_source::independent;
            const auto tick = [&](std::uint64_t done, std::uint64_t keys) {
                if (progress.measurement) {
                    progress.measurement(row.round, source, done, keys);
                }
            };
            // The limits are inclusive, and a row below its own keeps both measurements empty. The
            // linear limit of -24 is a weight of 12.
            if (kind.kind == trail_kind::differential && row.log2_value >= -30) {
                const std::uint64_t keys = differential_measurement_keys;
                row.differential[s] =
                    measure_differential(*variant, source, row.input, row.output, keys,
                                         differential_pairs_per_key(row.log2_value, keys), seed, config.threads, tick);
            } else if (kind.kind == trail_kind::linear && row.log2_value >= -24) {
                row.hull[s] = measure_hull(*variant, source, row.input, row.output, hull_measurement_keys,
                                           hull_texts_per_key(row.log2_value), seed, config.threads, tick);
            }
        }
    }
}

} // namespace

differentials_report run_differentials(const differentials_run_config &config,
                                       const differentials_run_progress &progress)
{
    const bool query = config.pair.has_value();
    differentials_report report;
    // Assigns the shared base only, so each field that the run configuration adds needs its own
    // line below.
    static_cast<round_search_run &>(report) = config;
    report.cut = config.cut;
    report.states = config.states;
    report.paths = config.paths;
    report.trail_time_limit = query ? 0 : config.trail_time_limit;
    report.query = query;
    report.query_input = query ? config.pair->first : 0;
    report.query_output = query ? config.pair->second : 0;
    report.key_schedule = key_schedule_name(config.schedule);

    const lane_sbox sbox{report.multiplier, lane_bits};
    // Stays empty for a pair, and the search then receives a null pointer.
    std::optional<lane_sbox_facts> facts;
    if (!query) {
        facts = lane_tables_from(config.lane_tables, sbox, report.threads, progress.tables);
    }
    differentials_config search;
    search.propagation.rotation = report.rotation;
    search.propagation.rounds = report.rounds;
    search.propagation.states = config.states;
    search.propagation.paths = config.paths;
    search.propagation.threads = report.threads;
    search.cut = report.cut;
    search.trail_time_limit = static_cast<double>(config.trail_time_limit);
    search.pair = config.pair;
    for (const trail_kind kind : config.kinds) {
        const auto start = std::chrono::steady_clock::now();
        differentials_progress notes{.trails = progress.trails, .propagation = {}};
        // Wrapped only when a callback is set, as calling an empty std::function throws.
        if (progress.propagation) {
            notes.propagation = [&](std::size_t i, std::size_t starts, int round) {
                progress.propagation(kind, i, starts, round);
            };
        }
        const differentials_found found = find_differentials(sbox, facts ? &*facts : nullptr, kind, search, notes);
        differentials_kind_report one;
        static_cast<differentials_summary &>(one) = found;
        for (const differential_figure &figure : found.rows) {
            figure_row row;
            static_cast<differential_figure &>(row) = figure;
            one.rows.push_back(row);
        }
        if (config.verify) {
            verify_rows(one, config, progress);
        }
        // Includes the measurements of verify but not the lane tables, which are ready before the
        // clock starts.
        one.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        report.kinds.push_back(std::move(one));
    }
    return report;
}

} // namespace lanemix::analysis
