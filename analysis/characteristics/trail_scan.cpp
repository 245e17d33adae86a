/*
 * Runs the trail search over a grid of multipliers and rotations, then condenses each variant's
 * weights into a score. The scan takes one multiplier at a time: its lane tables are obtained
 * first, then threads share out its rotations, each search reading the same tables. Search results
 * become per-round weights plus the first round at the threshold, and the scoring functions work
 * from those two alone, so they can run later without the tables.
 */
#include "analysis/characteristics/trail_scan.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "analysis/common/parallel.h"
#include "analysis/component/lane_sbox.h"

namespace lanemix::analysis {

namespace {

// Rounds count from 1, so round r lands at index r - 1, and an unproven round stays empty. `reach`
// keeps the first match in row order, so it must arrive empty and the rows must ascend by round.
void fill(const trail_result &result, std::vector<std::optional<double>> &weights, std::optional<int> &reach)
{
    const double threshold = trail_threshold(result.kind);
    weights.assign(result.rounds.size(), std::nullopt);
    for (const round_trail &row : result.rounds) {
        if (!row.proven) {
            continue;
        }
        weights[static_cast<std::size_t>(row.round - 1)] = row.weight;
        if (!reach && row.weight >= threshold) {
            reach = row.round;
        }
    }
}

} // namespace

std::size_t trail_scan_size(const trail_scan_config &config)
{
    return config.multipliers.size() * config.rotations.size();
}

std::size_t trail_scan_shard_size(const trail_scan_config &config)
{
    const std::size_t m = config.multipliers.size();
    // The first m % shards shards take one multiplier more. With 10 multipliers and 4 shards,
    // shards 1 and 2 get 3 (shard 1 has indices 0, 4, 8) and shards 3 and 4 get 2. `shard` must
    // lie in 1..shards, since shard - 1 is unsigned and would wrap at 0.
    const std::size_t mine = m / config.shards + (config.shard - 1 < m % config.shards ? 1 : 0);
    return mine * config.rotations.size();
}

std::vector<trail_scan_entry> scan_trails(const trail_scan_config &config, const progress_function &progress)
{
    std::vector<trail_scan_entry> entries;
    const std::uint64_t total = trail_scan_shard_size(config);
    const unsigned threads = std::max(1U, config.threads);
    std::atomic<std::uint64_t> done{0};
    std::function<void()> tick;
    if (progress) {
        tick = [&] { progress(done.load(), total); };
    }
    for (std::size_t m = config.shard - 1; m < config.multipliers.size(); m += config.shards) {
        const lane_sbox_facts facts =
            lane_tables_from(config.lane_tables, {config.multipliers[m], config.bits}, threads);
        // One search a thread at a time: a short search gains little from
        // more threads, and the variants are many.
        std::vector<trail_scan_entry> row(config.rotations.size());
        std::atomic<std::size_t> next{0};
        run_on_threads(
            threads,
            [&](unsigned) {
                // Each fetch_add hands out a different index, so no two threads write the same
                // entry and the presized row needs no lock. Results stay in rotation order
                // whichever search ends first.
                for (std::size_t r; (r = next.fetch_add(1)) < row.size();) {
                    trail_scan_entry &entry = row[r];
                    entry.multiplier = config.multipliers[m];
                    entry.rotation = config.rotations[r];
                    trail_config search;
                    search.rotation = entry.rotation;
                    search.rounds = config.rounds;
                    search.threads = 1;
                    search.time_limit = config.time_limit;
                    if (config.differential) {
                        fill(search_trails(facts, trail_kind::differential, search), entry.differential,
                             entry.differential_reach);
                    }
                    if (config.linear) {
                        fill(search_trails(facts, trail_kind::linear, search), entry.linear, entry.linear_reach);
                    }
                    ++done;
                }
            },
            tick);
        entries.insert(entries.end(), row.begin(), row.end());
    }
    return entries;
}

double trail_kind_score(const std::vector<std::optional<double>> &weights, const std::optional<int> &reach,
                        trail_kind kind)
{
    const auto rounds = static_cast<int>(weights.size());
    // Over 8 rounds, a reach of 5 scores 2 + 3 = 5 and a reach of 8 scores 2, still above the
    // fractions below 1 of a kind that falls short.
    if (reach) {
        return 2 + (rounds - *reach);
    }
    if (weights.empty() || !weights.back()) {
        return 0; // unproven at the last round: no claim
    }
    return *weights.back() / trail_threshold(kind);
}

double trail_score(const trail_scan_entry &entry)
{
    // Infinity is neutral for the minimum, so a kind with no weights leaves the score alone; with
    // neither kind scanned, infinity is returned.
    double score = std::numeric_limits<double>::infinity();
    if (!entry.differential.empty()) {
        score =
            std::min(score, trail_kind_score(entry.differential, entry.differential_reach, trail_kind::differential));
    }
    if (!entry.linear.empty()) {
        score = std::min(score, trail_kind_score(entry.linear, entry.linear_reach, trail_kind::linear));
    }
    return score;
}

} // namespace lanemix::analysis
