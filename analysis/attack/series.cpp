// The series of attacks the command runs: the plan of the kind, the
// prediction, the attacks on random secret keys judged by the harness, the
// 16-round query rate and the extrapolation of both kinds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "analysis/attack/attack.h"
#include "analysis/attack/attack_internal.h"
#include "analysis/attack/integral.h"
#include "analysis/attack/kinds.h"
#include "analysis/characteristics/trails.h"
#include "analysis/common/parallel.h"
#include "analysis/component/lane_sbox.h"
#include "cipher/byte_order.h"

namespace lanemix::analysis {

using namespace attack_detail;

// Rotates the subkey left before cutting out the lane, because the attacks guess their values on
// lanes of rotl(c, n). A judged value therefore has to be read in the same rotated position as the
// guesses it is compared with.
std::uint16_t lane_of_subkey(std::uint64_t subkey, int lane_index, int rotation)
{
    return lane(std::rotl(subkey, rotation), static_cast<std::size_t>(lane_index));
}

// Places the right value among the scored classes: 1 plus the number of other classes that score
// at least as high, so ties count against it. With scores {5, 9, 9, 2} and right = 6, the class is
// 6 & 3 = 2, class 1 ties with it, and the rank is 2.
int right_rank(const lane_outcome &l, std::uint16_t right)
{
    // A lane that was not counted has rank 0, which callers can tell from a real rank since those
    // start at 1.
    if (l.scores.empty()) {
        return 0;
    }
    // The mask works only for a power-of-two number of scores. With 2^15 classes the top bit drops
    // out, so 0x8003 and 0x0003 share one entry.
    const std::uint32_t right_class = right & static_cast<std::uint32_t>(l.scores.size() - 1);
    const double score = l.scores[right_class];
    int rank = 1;
    for (std::uint32_t g = 0; g < l.scores.size(); ++g) {
        rank += static_cast<int>(g != right_class && l.scores[g] >= score);
    }
    return rank;
}

std::vector<attack_run> run_attacks(const cipher_variant &variant, const distinguisher_plan &plan,
                                    const attack_settings &settings, int keys, std::uint64_t seed,
                                    const std::function<void(int run, std::uint64_t queries)> &progress,
                                    std::span<integral_record> records)
{
    std::vector<attack_run> runs;
    std::uint64_t state = seed;
    for (int i = 0; i < keys; ++i) {
        attack_run run;
        for (std::size_t b = 0; b < run.secret.size(); b += 8) {
            store_le64(run.secret.data() + b, splitmix(state++));
        }
        attack_settings mine = settings;
        mine.seed = splitmix(splitmix(seed ^ 0xA77AC4ULL) + static_cast<std::uint64_t>(i));
        mine.record = records.empty() ? nullptr : &records[static_cast<std::size_t>(i)];
        const auto oracle = make_secret_oracle(variant, run.secret);
        const attack_outcome outcome = recover_key(*oracle, plan, mine, [&](std::uint64_t queries) {
            if (progress) {
                progress(i, queries);
            }
        });
        run.recovered = outcome.key;
        run.queries = outcome.queries;
        run.seconds = outcome.seconds + (mine.record != nullptr ? mine.record->seconds : 0);
        run.memory_bytes = outcome.memory_bytes;
        run.failure = outcome.failure;
        const key_schedule secret = schedule_key_variant(run.secret.data(), variant);
        if (run.recovered) {
            const key_schedule found = schedule_key_variant(run.recovered->data(), variant);
            run.success = std::equal(secret.subkey, secret.subkey + variant.rounds + 1, found.subkey);
        }
        if (!outcome.stages.empty()) {
            const stage_outcome &last = outcome.stages.front();
            run.distinguishers = static_cast<int>(last.tried.size());
            for (std::size_t k = 0; k < lane_count; ++k) {
                run.right_rank = std::max(
                    run.right_rank, right_rank(last.lanes[k], lane_of_subkey(secret.subkey[variant.rounds],
                                                                             static_cast<int>(k), variant.rotation)));
            }
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

// Blocks encrypted per second over all threads together. The clock is checked between chunks, so
// threads overrun the limit slightly; dividing by the measured time rather than the requested one
// keeps the rate right.
double measure_query_rate(const cipher_variant &variant, unsigned threads, double seconds)
{
    const auto oracle = make_secret_oracle(variant, cipher_key{});
    std::atomic<std::uint64_t> done{0};
    const auto start = std::chrono::steady_clock::now();
    run_on_threads(std::max(1U, threads), [&](unsigned index) {
        // Encryption is in place, so each chunk of ciphertext is the next chunk of plaintext and
        // no time goes into making new input.
        std::vector<std::uint64_t> blocks(2 * chunk_pairs, index);
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
            oracle->encrypt(blocks);
            done += blocks.size();
        }
    });
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(done.load()) / elapsed;
}

std::vector<extrapolation_row> extrapolate(attack_kind kind, const std::vector<double> &best_weight_by_rounds,
                                           const std::vector<bool> &bound_only, double factor, double rate)
{
    std::vector<extrapolation_row> rows;
    for (int r = 2; r <= 16; ++r) {
        // An attack on r rounds uses the weight of r - 1 rounds: 16 rounds read entry 15.
        const auto index = static_cast<std::size_t>(r - 1);
        if (index >= best_weight_by_rounds.size()) {
            break;
        }
        extrapolation_row row;
        row.rounds = r;
        row.weight = best_weight_by_rounds[index];
        // A weight that is only a lower bound makes the query and time figures of its row lower
        // bounds too.
        row.bound = index < bound_only.size() && bound_only[index];
        row.kind = kind;
        // Differential queries are 4 x factor x 2^weight, linear ones factor x 2^(2 x weight).
        // With factor 8 and weight 20 that is 2^25 against 2^43.
        row.log2_queries = kind == attack_kind::differential ? std::log2(2 * 2 * factor) + row.weight
                                                             : std::log2(factor) + 2 * row.weight;
        // Dividing by the rate in logarithms; the rate must be above 0 for a finite result.
        row.log2_seconds = row.log2_queries - std::log2(rate);
        rows.push_back(row);
    }
    return rows;
}

attack_series run_attack_series(const attack_series_config &config, const attack_series_progress &progress)
{
    attack_series series;
    const cipher_variant &variant = config.variant;
    const auto note = [&](const std::string &what) {
        if (progress.note) {
            progress.note(what);
        }
    };
    const auto setup_start = std::chrono::steady_clock::now();
    note("tabulating the lane multiply");
    const lane_sbox_facts facts =
        lane_tables_from(config.lane_tables, {variant.multiplier, lane_bits}, config.settings.threads,
                         [&](std::uint64_t, std::uint64_t) { note("tabulating the lane multiply"); });
    // The best characteristics and trails by round count: the differential
    // plan, and the extrapolation of both kinds.
    std::array<std::vector<std::vector<std::uint64_t>>, 2> characteristics;
    std::array<std::vector<double>, 2> best_weight{std::vector<double>(16, 0), std::vector<double>(16, 0)};
    std::array<std::vector<bool>, 2> bound_only{std::vector<bool>(16, false), std::vector<bool>(16, false)};
    for (std::size_t which = 0; which < 2; ++which) {
        const trail_kind trail = which == 0 ? trail_kind::differential : trail_kind::linear;
        trail_config trails_config;
        trails_config.rotation = variant.rotation;
        trails_config.rounds = 15;
        trails_config.threads = config.settings.threads;
        // The differential search ends by itself well within its minute; the
        // linear one runs to its limit.
        trails_config.time_limit = which == 0 ? 60 : config.trail_time_limit;
        const trail_result trails =
            config.trails ? (*config.trails)[which]
                          : search_trails(facts, trail, trails_config, [&](trail_kind, int round, double) {
                                note(std::string("searching ") + (which == 0 ? "characteristics" : "linear trails") +
                                     ", round " + std::to_string(round));
                            });
        for (const auto &row : trails.rounds) {
            if (row.searched) {
                characteristics[which].push_back(row.characteristic);
            }
            best_weight[which][static_cast<std::size_t>(row.round)] = row.searched ? row.weight : row.bound;
            bound_only[which][static_cast<std::size_t>(row.round)] = !row.searched;
        }
    }
    const attack_kind_entry &entry = attack_kind_info(config.kind);
    const std::function<void(const std::string &)> note_function = note;
    distinguisher_plan plan = config.plan ? *config.plan
                                          : entry.plan({.variant = variant,
                                                        .characteristics = characteristics[0],
                                                        .threads = config.settings.threads,
                                                        .seed = config.seed,
                                                        .note = note_function},
                                                       series);
    const auto last = static_cast<std::size_t>(variant.rounds - 1);
    if (config.given) {
        distinguisher given = *config.given;
        given.rounds = variant.rounds - 1;
        plan.by_rounds[last].clear();
        for (int turn = 0; turn < 4; ++turn) {
            plan.by_rounds[last].push_back(rotated(given, turn));
        }
    }
    series.first_tried = entry.first_tried(plan, variant.rounds);
    series.setup_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - setup_start).count();
    series.predicted = predict(plan, variant, config.settings);
    if (progress.predicted) {
        progress.predicted(series.predicted);
    }
    series.runs = run_attacks(variant, plan, config.settings, config.keys, config.seed, progress.run, config.records);
    note("measuring the rate of 16-round queries");
    series.rate = measure_query_rate(*make_variant(variant.multiplier, 16, variant.rotation, variant.schedule_kind),
                                     config.settings.threads, config.rate_seconds);
    for (std::size_t which = 0; which < 2; ++which) {
        const attack_kind kind = which == 0 ? attack_kind::differential : attack_kind::linear;
        const auto rows = extrapolate(kind, best_weight[which], bound_only[which], config.settings.factor, series.rate);
        series.extrapolation.insert(series.extrapolation.end(), rows.begin(), rows.end());
    }
    return series;
}

} // namespace lanemix::analysis
