/*
 * Runs an attack series and derives the summary figures from its runs and extrapolation rows. The
 * report copies the request out of the configuration, and the other functions only read a finished
 * report.
 */
#include "analysis/attack/attack_report.h"

#include <algorithm>

namespace lanemix::analysis {

attack_report run_attack_report(const attack_series_config &config, const attack_series_progress &progress)
{
    attack_report report;
    report.kind = config.kind;
    report.variant = config.variant;
    report.keys = config.keys;
    report.seed = config.seed;
    report.threads = config.settings.threads;
    report.settings = config.settings;
    report.given_distinguisher = config.given.has_value();
    // Assigns the attack_series base part alone, so the request fields set above keep their
    // values.
    static_cast<attack_series &>(report) = run_attack_series(config, progress);
    return report;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Sorted values 1, 3, 8, 10 give (3 + 8) / 2 = 5.5, and 1, 3, 8 give values[1] = 3.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

attack_summary summarise(const attack_report &report)
{
    attack_summary s;
    std::vector<double> queries;
    std::vector<double> seconds;
    std::vector<double> success_queries;
    for (const auto &run : report.runs) {
        s.successes += run.success ? 1 : 0;
        queries.push_back(static_cast<double>(run.queries));
        seconds.push_back(run.seconds);
        if (run.success) {
            success_queries.push_back(static_cast<double>(run.queries));
        }
    }
    s.median_queries = median(queries);
    s.median_seconds = median(seconds);
    s.median_success_queries = median(success_queries);
    return s;
}

int largest_below_codebook(const attack_report &report, attack_kind kind)
{
    int largest = 0;
    for (const auto &row : report.extrapolation) {
        // A row at exactly 64 does not count, and with no matching row the result stays 0.
        if (row.kind == kind && !row.bound && row.log2_queries < 64) {
            largest = std::max(largest, row.rounds);
        }
    }
    return largest;
}

} // namespace lanemix::analysis
