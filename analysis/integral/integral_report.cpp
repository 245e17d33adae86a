/*
 * Runs the integral analysis for one cube or for a search over cubes, and reduces the outcome to
 * the values that the report's description prints. run_integral measures, then attaches the proof
 * through integral_cube_report or takes the search's rows as they come, and last adds the trail
 * margins if time was given for them. The other functions only read a finished report: the shown_
 * accessors choose between the single cube and the search's best row, and the reach functions take
 * running maxima over dimensions.
 */
#include "analysis/integral/integral_report.h"

#include <algorithm>
#include <chrono>

#include "analysis/component/lane_sbox.h"

namespace lanemix::analysis {

std::vector<std::uint64_t> cube_bits(std::uint64_t cube)
{
    std::vector<std::uint64_t> bits;
    for (int b = 0; b < 64; ++b) {
        if (((cube >> b) & 1U) != 0) {
            bits.push_back(static_cast<std::uint64_t>(b));
        }
    }
    return bits;
}

const cube_row *shown_row(const integral_report &report)
{
    if (!report.search) {
        return nullptr;
    }
    const cube_row *best = nullptr;
    for (const cube_row &row : report.found.best_measured) {
        // The strict comparison keeps the earliest row among equal reaches. Rows come in ascending
        // dimension, so that is the smallest cube. The pointer leads into the report's own vector
        // and is valid only as long as that vector is.
        if (best == nullptr || row.reach > best->reach) {
            best = &row;
        }
    }
    return best;
}

std::uint64_t shown_cube(const integral_report &report)
{
    const cube_row *row = shown_row(report);
    return row != nullptr ? row->cube.cube : report.config.cube;
}

const std::vector<std::uint64_t> &shown_balanced(const integral_report &report)
{
    const cube_row *row = shown_row(report);
    // Both arms are lvalues inside the report, so the reference binds to the stored vector without
    // a copy; the report must outlive it.
    return row != nullptr ? row->balanced : report.measured.balanced;
}

const std::vector<std::uint64_t> &shown_proven(const integral_report &report)
{
    const cube_row *row = shown_row(report);
    return row != nullptr ? row->proven : report.proven;
}

std::vector<int> reach_by_data(const std::vector<cube_row> &rows, bool proven)
{
    std::vector<int> out;
    int best = 0;
    for (const cube_row &row : rows) {
        // A running maximum: reaches 1, 3, 2 for dimensions 1 to 3 become 1, 3, 3.
        best = std::max(best, proven ? row.proven_reach : row.reach);
        out.push_back(best);
    }
    return out;
}

std::vector<data_reach> reach_by_data(const integral_search_result &found)
{
    const std::vector<int> measured = reach_by_data(found.best_measured, false);
    const std::vector<int> proven = reach_by_data(found.best_proven, true);
    std::vector<data_reach> out;
    for (std::size_t i = 0; i < proven.size(); ++i) {
        // Index i stands for dimension i + 1. The proven rows go up to 63 bits and the measured
        // ones stop at the search's largest cube, so with a largest dimension of 32 the entries
        // for 33 to 63 carry no measured reach.
        out.push_back({i + 1, i < measured.size() ? std::optional(measured[i]) : std::nullopt, proven[i]});
    }
    return out;
}

int measured_reach(const integral_report &report)
{
    if (!report.search) {
        return integral_reach(report.measured.balanced);
    }
    const std::vector<int> reach = reach_by_data(report.found.best_measured, false);
    // The last entry of a running maximum is the best over all dimensions; a search without rows
    // gives 0.
    return reach.empty() ? 0 : reach.back();
}

int proven_reach(const integral_report &report)
{
    if (!report.search) {
        return integral_reach(report.proven);
    }
    const std::vector<int> reach = reach_by_data(report.found.best_proven, true);
    return reach.empty() ? 0 : reach.back();
}

std::vector<integral_round> integral_rounds(const std::vector<std::uint64_t> &balanced,
                                            const std::vector<std::uint64_t> &proven)
{
    std::vector<integral_round> out;
    for (std::size_t r = 0; r < proven.size(); ++r) {
        // The proof sets the number of rows. A cube that was not measured has an empty `balanced`,
        // and its rounds then show no value rather than a zero mask, which would mean that no bit
        // was balanced.
        out.push_back({r + 1, r < balanced.size() ? std::optional(balanced[r]) : std::nullopt, proven[r]});
    }
    return out;
}

namespace {

trail_margins search_margins(const integral_config &c, std::uint64_t seconds, const lane_tables_source &tables,
                             const integral_run_progress &progress)
{
    const lane_sbox_facts facts =
        lane_tables_from(tables, {c.variant.multiplier, lane_bits}, c.threads, progress.tables);
    trail_config config;
    config.rotation = c.variant.rotation;
    config.rounds = c.variant.rounds;
    config.threads = c.threads;
    config.time_limit = static_cast<double>(seconds);
    trail_margins out;
    out.time_limit = seconds;
    out.threads_wanted = c.threads;
    out.threads_used = c.threads;
    // Each kind gets the full time limit, so the two searches together may take twice `seconds`,
    // with the lane tables' time on top.
    for (const trail_kind kind : {trail_kind::differential, trail_kind::linear}) {
        const trail_result result = search_trails(facts, kind, config, progress.trails);
        out.threads_used = std::min(out.threads_used, result.threads_used);
        if (kind == trail_kind::differential) {
            out.differential_last = result.last_usable_round;
            out.differential_margin = result.margin;
            out.differential_cut = result.time_limit_reached;
        } else {
            out.linear_last = result.last_usable_round;
            out.linear_margin = result.margin;
            out.linear_cut = result.time_limit_reached;
        }
    }
    return out;
}

} // namespace

integral_report integral_cube_report(const integral_config &config, std::vector<std::vector<std::uint64_t>> sums,
                                     double seconds, unsigned threads_used)
{
    integral_report report;
    report.config = config;
    // Must come before the next line, which moves `sums` away.
    report.measured.balanced = balanced_in_every_trial(sums, config.variant.rounds);
    report.measured.sums = std::move(sums);
    report.measured.threads_used = threads_used;
    report.proven = prove_balanced(compute_lane_anf(config.variant.multiplier), config.variant.rotation, config.cube,
                                   config.variant.rounds);
    report.seconds = seconds;
    return report;
}

integral_report run_integral(const integral_run_config &config, const integral_run_progress &progress)
{
    integral_report report;
    report.config = config.config;
    report.search = config.search;
    report.max_dimension = config.max_dimension;
    const integral_config &c = report.config;
    const auto start = std::chrono::steady_clock::now();
    if (report.search) {
        integral_search_config search;
        search.base = c;
        search.max_dimension = report.max_dimension;
        report.found = search_integral(search, progress.search);
    } else {
        integral_measurement measured = measure_integral(c, progress.texts);
        // `c` refers to report.config, which this assignment replaces. That works because
        // integral_cube_report copies the configuration into a new report first, and afterwards
        // `c` reads the same values again. The assignment also resets the remaining fields, so
        // max_dimension is set again below; the 0 seconds is overwritten at the end.
        report = integral_cube_report(c, std::move(measured.sums), 0, measured.threads_used);
        report.max_dimension = config.max_dimension;
    }
    if (config.trails_seconds != 0) {
        report.trails = search_margins(c, config.trails_seconds, config.lane_tables, progress);
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

} // namespace lanemix::analysis
