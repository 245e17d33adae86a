/*
 * Searches each requested kind over one set of lane tables and, on request, replays the low-weight
 * characteristics through the cipher. run_trails first copies the run's parameters into the
 * report, and those copies drive both the search and the checks. The checks sit in a vector
 * parallel to the rounds of the result, so entry i of one must belong to entry i of the other.
 */
#include "analysis/characteristics/trails_report.h"

#include <cmath>
#include <cstddef>

#include "analysis/component/lane_sbox.h"

namespace lanemix::analysis {

const char *trail_kind_name(trail_kind kind)
{
    return kind == trail_kind::differential ? "differential" : "linear";
}

std::vector<trail_round_check> check_trail_rounds(const trail_result &result, const round_search_run &run,
                                                  key_schedule_kind schedule)
{
    std::vector<trail_round_check> checks(result.rounds.size());
    for (std::size_t i = 0; i < result.rounds.size(); ++i) {
        const auto &row = result.rounds[i];
        // An unsearched round has only a bound, so there is no characteristic whose ends could be
        // taken; its entry keeps empty optionals.
        if (!row.searched) {
            continue;
        }
        // The variant gets the row's own round count, not run.rounds, since the characteristic
        // spans just that many rounds.
        const auto variant = make_variant(run.multiplier, row.round, run.rotation, schedule);
        const std::uint64_t seed = run.seed + static_cast<std::uint64_t>(row.round);
        if (result.kind == trail_kind::differential && row.weight <= differential_check_weight) {
            // The 6 in the exponent aims at 64 followers: weight 10 gives 2^16 pairs and 2^16 *
            // 2^-10 = 64.
            const auto pairs = static_cast<std::uint64_t>(std::ceil(std::exp2(row.weight + 6)));
            checks[i].differential =
                check_differential(*variant, row.characteristic, row.weight, pairs, seed, run.threads);
        } else if (result.kind == trail_kind::linear && row.weight <= linear_check_weight) {
            const auto texts = static_cast<std::uint64_t>(std::ceil(std::exp2(2 * row.weight + 6)));
            // As lanemix differentials measures a hull: c^2 spreads widely
            // over keys, so 64 keys, of both kinds.
            for (int s = 0; s < 2; ++s) {
                // Both passes share the seed and so encrypt the same plaintexts; only the subkeys
                // differ.
                checks[i].linear[s] = measure_hull(
                    *variant, s == 0 ? subkey_source::schedule : subkey_source::independent, row.characteristic.front(),
                    row.characteristic.back(), hull_measurement_keys, texts, seed, run.threads);
            }
        }
    }
    return checks;
}

trails_report run_trails(const trails_config &config, const trails_progress &progress)
{
    trails_report report;
    // The cast assigns just the shared base; members outside it, such as the two below, have to be
    // copied one by one.
    static_cast<round_search_run &>(report) = config;
    report.time_limit = config.time_limit;
    report.schedule = config.schedule;
    const lane_sbox_facts facts =
        lane_tables_from(config.lane_tables, {report.multiplier, lane_bits}, report.threads, progress.tables);
    trail_config search;
    search.rotation = report.rotation;
    search.rounds = report.rounds;
    search.threads = report.threads;
    search.time_limit = static_cast<double>(config.time_limit);
    for (const trail_kind kind : config.kinds) {
        trail_kind_report one;
        one.result = search_trails(facts, kind, search, progress.search);
        if (config.verify) {
            if (progress.checking) {
                progress.checking(kind);
            }
            one.checks = check_trail_rounds(one.result, report, config.schedule);
        } else {
            // The description takes the address of checks[i] for each round, so the entries must
            // exist even when nothing was checked.
            one.checks.resize(one.result.rounds.size());
        }
        report.kinds.push_back(std::move(one));
    }
    return report;
}

} // namespace lanemix::analysis
