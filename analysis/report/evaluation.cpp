#include "analysis/report/evaluation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "analysis/attack/kinds.h"
#include "analysis/common/printed.h"

namespace lanemix::analysis {

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point start)
{
    return std::chrono::duration<double>(steady::now() - start).count();
}

// Thrown from an attack series' progress at the end of its share.
struct out_of_time : std::exception {};
// Thrown from a series' prediction when its data alone, at the last
// series' rate of encryption, would not end in what is left.
struct would_not_end : std::exception {
    would_not_end(double least, double data) : seconds(least), queries(data) {}
    double seconds;
    double queries;
};

// The least time of each attack kind's first series.
constexpr double first_series_seconds = 1;
// What a series of one round more costs at least, against the last one.
constexpr double series_growth = 4;
// The least share of the integral attack, whose series checks the time only
// between structures: its first series (4 rounds, 2 keys, the characteristics
// shared) takes under a second, its measurements of the balanced bits a few
// seconds on one thread.
constexpr double integral_attack_thread_seconds = 20;

std::uint64_t clamped(double value, std::uint64_t low, std::uint64_t high)
{
    if (!(value > static_cast<double>(low))) {
        return low;
    }
    if (value >= static_cast<double>(high)) {
        return high;
    }
    return static_cast<std::uint64_t>(value);
}

std::uint64_t power_of_two_below(std::uint64_t value)
{
    return value == 0 ? 1 : std::uint64_t{1} << (63 - __builtin_clzll(value));
}

// The shares of what is left, as each analysis starts.
class budget {
  public:
    budget(double seconds, std::vector<evaluation_share> &shares, const evaluation_progress &progress)
        : seconds_(seconds), shares_(shares), progress_(progress)
    {
    }

    [[nodiscard]] double left() const { return std::max(0.0, seconds_ - seconds_since(start_)); }

    // The seconds of share i, which begins now.
    double begin(std::size_t i)
    {
        double rest = 0;
        for (std::size_t j = i; j < shares_.size(); ++j) {
            rest += shares_[j].share;
        }
        began_ = steady::now();
        shares_[i].given = rest > 0 ? left() * shares_[i].share / rest : 0;
        tell(shares_[i].name);
        return shares_[i].given;
    }
    void end(std::size_t i) { shares_[i].taken = seconds_since(began_); }

    void tell(const std::string &what) const
    {
        if (progress_) {
            progress_(what, left());
        }
    }

    [[nodiscard]] double elapsed() const { return seconds_since(start_); }

  private:
    double seconds_;
    std::vector<evaluation_share> &shares_;
    const evaluation_progress &progress_;
    steady::time_point start_ = steady::now();
    steady::time_point began_ = steady::now();
};

cipher_variant with_rounds(const cipher_variant &variant, int rounds)
{
    return *make_variant(variant.multiplier, rounds, variant.rotation, variant.schedule_kind);
}

// The samples that fit `seconds`, from a pilot of `pilot` samples that took
// `pilot_seconds` (its fixed costs make the estimate err on the short side).
std::uint64_t samples_for(double seconds, std::uint64_t pilot, double pilot_seconds, std::uint64_t low,
                          std::uint64_t high)
{
    return clamped(static_cast<double>(pilot) * seconds / std::max(pilot_seconds, 1e-4), low, high);
}

// A sampled analysis (diffusion, symmetry) within `seconds`: its samples
// from the rate of a pilot run; `samples` gets those it took.
template <class Config, class Result> Result run_sampled(Config config, double seconds,
                                                         Result (*analyze)(const Config &, const progress_function &),
                                                         const progress_function &progress, std::uint64_t &samples)
{
    constexpr std::uint64_t pilot = 256;
    config.samples = pilot;
    const auto pilot_start = steady::now();
    (void)analyze(config, {});
    config.samples = samples_for(seconds, pilot, seconds_since(pilot_start), 1000, 4000000);
    samples = config.samples;
    return analyze(config, progress);
}

// Differentials: the propagation's path extensions a round (which bound its
// time far more than the states kept) that fit `seconds` on `threads`
// threads, and the states beside them, powers of two: 1 for 4 paths, which
// at the default paths keeps more states than any round of the default
// cipher reaches (2^22 against 3,152,472), so that its figures converge in
// the states; states kept beyond those reached cost no time. Calibrated on 16 rounds of the cipher: 2^18 paths
// take about 14 thread-seconds, 2^20 about 34 (the cut is lowered when
// the paths fill up, so time grows slower than the paths).
std::pair<std::uint64_t, std::uint64_t> propagation_size(double seconds, unsigned threads, int rounds)
{
    const double thread_seconds = seconds * threads * 16.0 / std::max(rounds, 1);
    const double paths = std::exp2(18) * std::pow(std::max(thread_seconds, 0.0) / 14.0, 1 / 0.65);
    const std::uint64_t p = power_of_two_below(clamped(paths, std::uint64_t{1} << 14, default_propagation_paths));
    return {std::max<std::uint64_t>(p / 4, 1024), p};
}

} // namespace

std::vector<evaluation_share> evaluation_shares()
{
    const std::pair<const char *, double> shares[] = {{"diffusion", 0.04},     {"characteristics", 0.16},
                                                      {"differentials", 0.24}, {"integral", 0.12},
                                                      {"symmetry", 0.04},      {"attacks", 0.40}};
    std::vector<evaluation_share> out;
    for (const auto &[name, part] : shares) {
        evaluation_share entry{.name = name, .share = part, .settings = {}};
        out.push_back(entry);
    }
    return out;
}

std::string variant_arguments(const cipher_variant &variant)
{
    return printed("--multiplier 0x%04X --rotation %d --rounds %d --key-schedule %s", variant.multiplier,
                   variant.rotation, variant.rounds, key_schedule_name(variant.schedule_kind));
}

evaluation_report run_evaluation(const evaluation_config &config, const evaluation_progress &progress)
{
    evaluation_report report;
    report.config = config;
    report.shares = evaluation_shares();
    budget time(config.budget_seconds, report.shares, progress);
    const cipher_variant &variant = config.variant;
    const int rounds = variant.rounds;
    const unsigned threads = std::max(1U, config.threads);
    std::size_t share = 0;
    // Every analysis and attack series asks for the lane tables: without a
    // cache of the caller's, they are computed once here.
    lane_tables_source tables = config.lane_tables;
    std::optional<lane_sbox_facts> kept;
    if (!tables) {
        tables = [&kept](const lane_sbox &sbox, unsigned t, const progress_function &p) {
            if (!kept || kept->sbox.multiplier != sbox.multiplier || kept->sbox.bits != sbox.bits) {
                kept = compute_lane_sbox_facts(sbox, t, p);
            }
            return *kept;
        };
    }

    // Diffusion: samples from a pilot's rate.
    {
        const double given = time.begin(share);
        avalanche_config c;
        c.variant = variant;
        c.seed = config.seed;
        c.threads = threads;
        std::uint64_t samples = 0;
        report.diffusion = run_sampled(
            c, given, analyze_avalanche, [&](std::uint64_t, std::uint64_t) { time.tell("diffusion"); }, samples);
        report.shares[share].settings = printed("%llu samples", static_cast<unsigned long long>(samples));
        time.end(share++);
    }
    // Characteristics: half the share a kind, at least a second.
    {
        const double given = time.begin(share);
        trails_config c;
        c.multiplier = variant.multiplier;
        c.rotation = variant.rotation;
        c.rounds = rounds;
        c.threads = threads;
        c.seed = config.seed;
        c.schedule = variant.schedule_kind;
        c.time_limit = clamped(std::floor(given / 2), 1, 1000000);
        c.lane_tables = tables;
        trails_progress p;
        p.search = [&](trail_kind, int, double) { time.tell("characteristics"); };
        report.trails = run_trails(c, p);
        report.shares[share].settings = printed("%llu s a kind", static_cast<unsigned long long>(c.time_limit));
        time.end(share++);
    }
    // Differentials and hulls: a fifth of the share for their characteristics,
    // the rest for the propagation's states.
    {
        const double given = time.begin(share);
        differentials_run_config c;
        c.multiplier = variant.multiplier;
        c.rotation = variant.rotation;
        c.rounds = rounds;
        c.threads = threads;
        c.seed = config.seed;
        c.schedule = variant.schedule_kind;
        c.cut = default_propagation_cut;
        c.trail_time_limit = clamped(std::floor(given / 10), 1, 1000000);
        std::tie(c.states, c.paths) = propagation_size(given * 0.7, threads, rounds);
        c.lane_tables = tables;
        differentials_run_progress p;
        p.trails = [&](trail_kind, int, double) { time.tell("differentials: characteristics"); };
        p.propagation = [&](trail_kind, std::size_t, std::size_t, int) { time.tell("differentials"); };
        report.differentials = run_differentials(c, p);
        report.shares[share].settings =
            printed("%llu states, %llu paths a round, %llu s a kind of characteristics",
                    static_cast<unsigned long long>(c.states), static_cast<unsigned long long>(c.paths),
                    static_cast<unsigned long long>(c.trail_time_limit));
        time.end(share++);
    }
    // Integral: each bit more of the largest cube doubles the cost of the
    // measured part, and the proof's part is fixed; so the search is run
    // again two bits larger while the last run, four times over, fits in
    // what is left of the share (the runs before the last cost a third of
    // it at most).
    {
        const double given = time.begin(share);
        const auto start = steady::now();
        integral_run_config c;
        c.config.variant = variant;
        c.config.trials = default_integral_trials;
        c.config.seed = config.seed;
        c.config.threads = threads;
        c.search = true;
        const integral_run_progress p{
            .texts = {}, .search = [&](int, int) { time.tell("integral"); }, .tables = {}, .trails = {}};
        for (int dimension = 8;; dimension += 2) {
            c.max_dimension = std::min(dimension, 32);
            const auto run_start = steady::now();
            report.integral = run_integral(c, p);
            const double run = seconds_since(run_start);
            if (c.max_dimension == 32 || run * 4 > given - seconds_since(start)) {
                break;
            }
        }
        report.shares[share].settings = printed("cubes up to %d bits, %d trials", c.max_dimension, c.config.trials);
        time.end(share++);
    }
    // Symmetry: samples from a pilot's rate.
    {
        const double given = time.begin(share);
        symmetry_config c;
        c.variant = variant;
        c.seed = config.seed;
        c.threads = threads;
        std::uint64_t samples = 0;
        report.symmetry = run_sampled(
            c, given, analyze_symmetry, [&](std::uint64_t, std::uint64_t) { time.tell("symmetry"); }, samples);
        report.shares[share].settings = printed("%llu samples", static_cast<unsigned long long>(samples));
        time.end(share++);
    }
    // Attacks: the characteristics and trails to 15 rounds once (a tenth of
    // the share, for the plans and the extrapolation), then each kind from
    // its fewest rounds up, one round more while a key is recovered and its
    // part of the share lasts.
    {
        const double given = time.begin(share);
        const auto attacks_start = steady::now();
        const lane_sbox_facts facts = lane_tables_from(tables, {variant.multiplier, lane_bits}, threads);
        std::array<trail_result, 2> trails;
        for (std::size_t which = 0; which < 2; ++which) {
            trail_config t;
            t.rotation = variant.rotation;
            t.rounds = 15;
            t.threads = threads;
            t.time_limit = std::max(1.0, std::floor(given / 20));
            trails[which] = search_trails(facts, which == 0 ? trail_kind::differential : trail_kind::linear, t,
                                          [&](trail_kind, int, double) { time.tell("attacks: characteristics"); });
        }
        const auto kinds = attack_kinds();
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const attack_kind_entry &entry = kinds[k];
            evaluation_attack attack;
            attack.kind = entry.kind;
            const double kind_seconds =
                std::max(0.0, given - seconds_since(attacks_start)) / static_cast<double>(kinds.size() - k);
            const auto deadline = steady::now() + std::chrono::duration_cast<steady::duration>(
                                                      std::chrono::duration<double>(kind_seconds));
            // The fewest rounds have at least first_series_seconds, so that a
            // small budget still runs the quick kinds.
            bool first_series = true;
            const auto kind_start = steady::now();
            const auto check = [&] {
                time.tell(std::string("attacks: ") + entry.name);
                if (steady::now() > deadline && (!first_series || seconds_since(kind_start) > first_series_seconds)) {
                    throw out_of_time{};
                }
            };
            const int first = std::max(2, entry.min_rounds);
            if (first > rounds) {
                attack.note = printed("not run: the %s attack needs %d rounds or more", entry.name, first);
            } else if (entry.kind == attack_kind::integral && kind_seconds * threads < integral_attack_thread_seconds) {
                // Its series checks the time only between long steps: begun, it would overrun the budget.
                attack.note = printed("not run: its share, %.1f s on %u threads, is below the %.0f thread-seconds "
                                      "that its series of %d rounds takes",
                                      kind_seconds, threads, integral_attack_thread_seconds, first);
                report.attacks.push_back(std::move(attack));
                continue;
            }
            double last_series = 0; // seconds
            double last_rate = 0;   // 16-round queries a second, of the last series
            for (int r = first; r <= rounds; ++r) {
                first_series = r == first;
                if (!first_series && steady::now() > deadline) {
                    attack.note = printed("%d rounds: not begun, its share (%.1f s) was spent", r, kind_seconds);
                    break;
                }
                // A round more costs each kind more data, so a series that
                // would not end in what is left is not begun: stopped inside
                // a long structure, it would overrun the budget.
                const double left = std::chrono::duration<double>(deadline - steady::now()).count();
                if (!first_series && left < series_growth * last_series) {
                    attack.note = printed("%d rounds: not begun, the series of %d took %.1f s and %.1f s are left", r,
                                          r - 1, last_series, left);
                    break;
                }
                const auto series_start = steady::now();
                attack_series_config c;
                c.variant = with_rounds(variant, r);
                c.kind = entry.kind;
                c.settings.threads = threads;
                c.keys = evaluation_attack_keys;
                c.seed = config.seed;
                c.trail_time_limit = trails[1].config.time_limit;
                c.lane_tables = tables;
                c.trails = trails;
                c.rate_seconds = 0.1;
                attack.tried_rounds = r;
                try {
                    // The data a round more asks for can grow much faster
                    // than the last series' time (the integral attack's cube
                    // by 8 bits a round): a series whose predicted queries,
                    // encrypted alone at the last series' rate, would not end
                    // in what is left is not run.
                    const auto predicted = [&](const attack_prediction &p) {
                        check();
                        const double least = evaluation_attack_keys * p.queries * r / (16.0 * last_rate);
                        const double now_left = std::chrono::duration<double>(deadline - steady::now()).count();
                        if (!first_series && last_rate > 0 && least > now_left) {
                            throw would_not_end(least, p.queries);
                        }
                    };
                    attack_report run = run_attack_report(c, {.note = [&](const std::string &) { check(); },
                                                              .predicted = predicted,
                                                              .run = [&](int, std::uint64_t) { check(); }});
                    const int successes = summarise(run).successes;
                    if (successes == 0) {
                        if (!attack.report) {
                            attack.report = std::move(run);
                        }
                        attack.note = printed("%d rounds: no key recovered of %d", r, evaluation_attack_keys);
                        break;
                    }
                    last_rate = run.rate;
                    attack.report = std::move(run);
                    attack.recovered_rounds = r;
                    last_series = seconds_since(series_start);
                } catch (const would_not_end &stop) {
                    attack.note = printed("%d rounds: not begun, its 2^%.1f queries a key would take at least %.0f s "
                                          "and %.1f s are left",
                                          r, std::log2(stop.queries), stop.seconds,
                                          std::chrono::duration<double>(deadline - steady::now()).count());
                    break;
                } catch (const out_of_time &) {
                    attack.out_of_time = true;
                    attack.note = printed("%d rounds: stopped at the end of its share (%.1f s)", r, kind_seconds);
                    break;
                }
            }
            report.attacks.push_back(std::move(attack));
        }
        report.attack_trail_seconds = trails[1].config.time_limit;
        report.shares[share].settings = printed("%d keys a series; characteristics to 15 rounds, %.0f s a kind",
                                                evaluation_attack_keys, trails[1].config.time_limit);
        time.end(share++);
    }
    report.seconds = time.elapsed();
    report.summary = summary_rows(report);
    for (const summary_row &row : report.summary) {
        if (!row.every_round) {
            report.largest_reach = std::max(report.largest_reach, row.reach);
        }
    }
    report.rounds_needed = report.largest_reach + config.margin;
    return report;
}

namespace {

std::string common_options(const evaluation_report &report)
{
    return variant_arguments(report.config.variant) + printed(" --threads %u", report.config.threads);
}

std::string seeded(const evaluation_report &report)
{
    return printed(" --seed %llu", static_cast<unsigned long long>(report.config.seed));
}

summary_row characteristics_row(const evaluation_report &report, std::size_t which)
{
    summary_row row;
    const int rounds = report.config.variant.rounds;
    row.section = "characteristics";
    if (which >= report.trails.kinds.size()) {
        return row;
    }
    const trail_result &result = report.trails.kinds[which].result;
    const bool differential = result.kind == trail_kind::differential;
    row.technique = differential ? "differential characteristics" : "linear characteristics";
    row.reach = result.last_usable_round;
    row.margin = rounds - row.reach;
    // Out of time, the later rounds have bounds only: the reach is where
    // they no longer exclude a characteristic, not one found.
    row.status = result.time_limit_reached ? "bound (time limit)" : "proven";
    const round_trail *best = nullptr;
    for (const round_trail &r : result.rounds) {
        if (r.searched && r.round == result.last_usable_round) {
            best = &r;
        }
    }
    row.figure = result.last_usable_round == 0 ? std::string("no round has a characteristic usable below the codebook")
                                               : printed("usable to round %d", result.last_usable_round);
    if (best != nullptr) {
        row.figure += printed(" (weight %.2f there%s)", best->weight, best->proven ? ", the minimum" : "");
    }
    row.figure += printed("; threshold: weight %g (%s)", trail_threshold(result.kind),
                          differential ? "probability 2^-64" : "correlation 2^-32, ELP 2^-64");
    if (result.time_limit_reached) {
        row.figure += "; time limit reached: later rounds by bounds";
    }
    row.model = "independent subkeys (Markov cipher), the initial whitening ignored";
    row.command =
        printed("lanemix trails %s --kind %s --time-limit %llu", common_options(report).c_str(),
                differential ? "differential" : "linear", static_cast<unsigned long long>(report.trails.time_limit));
    return row;
}

summary_row differentials_row(const evaluation_report &report, std::size_t which)
{
    summary_row row;
    const int rounds = report.config.variant.rounds;
    const differentials_report &d = report.differentials;
    row.section = "differentials";
    if (which >= d.kinds.size()) {
        return row;
    }
    const differentials_kind_report &kind = d.kinds[which];
    const bool differential = kind.kind == trail_kind::differential;
    row.technique = differential ? "differentials" : "linear hulls";
    row.reach = kind.last_round;
    row.margin = rounds - row.reach;
    row.status = "best found";
    row.converged = converged_in_states(kind, d.states);
    double best = -std::numeric_limits<double>::infinity();
    for (const figure_row &f : kind.rows) {
        if (f.round == kind.last_round) {
            best = f.log2_value;
        }
    }
    row.figure = kind.last_round == 0 ? std::string("no round found above the threshold")
                                      : printed("above 2^-64 to round %d (%s 2^%.2f there)", kind.last_round,
                                                differential ? "probability" : "ELP", best);
    row.figure +=
        *row.converged
            ? printed("; converged in the states: no round reached more than the %llu kept (at most %llu)",
                      static_cast<unsigned long long>(d.states), static_cast<unsigned long long>(kind.most_outputs))
            : printed("; %llu states kept a round, not shown to converge (a round reached %llu)",
                      static_cast<unsigned long long>(d.states), static_cast<unsigned long long>(kind.most_outputs));
    row.model = "independent subkeys (Markov cipher); sums over the kept characteristics: lower bounds";
    row.command = printed("lanemix differentials %s --kind %s --states %llu --paths %llu --trail-time-limit %llu",
                          common_options(report).c_str(), differential ? "differential" : "linear",
                          static_cast<unsigned long long>(d.states), static_cast<unsigned long long>(d.paths),
                          static_cast<unsigned long long>(d.trail_time_limit));
    return row;
}

} // namespace

std::vector<summary_row> summary_rows(const evaluation_report &report)
{
    std::vector<summary_row> rows;
    const cipher_variant &variant = report.config.variant;
    const int rounds = variant.rounds;

    {
        summary_row row;
        row.technique = "diffusion";
        row.section = "diffusion";
        const std::optional<int> &full = report.diffusion.full_diffusion_round;
        row.reach = full ? *full - 1 : rounds;
        row.margin = rounds - row.reach;
        row.status = "measured";
        row.figure =
            full ? printed("full diffusion from round %d", *full) : printed("no full diffusion in %d rounds", rounds);
        row.figure += printed(" (%llu samples; each round's worst cell judged at p < %g, corrected for every cell)",
                              static_cast<unsigned long long>(report.diffusion.config.samples), pass_level);
        row.model = "random keys through the key schedule and random plaintexts";
        row.command = printed("lanemix analyze %s --samples %llu", common_options(report).c_str(),
                              static_cast<unsigned long long>(report.diffusion.config.samples)) +
                      printed(" --seed %llu", static_cast<unsigned long long>(report.diffusion.config.seed));
        rows.push_back(std::move(row));
    }
    rows.push_back(characteristics_row(report, 0));
    rows.push_back(characteristics_row(report, 1));
    rows.push_back(differentials_row(report, 0));
    rows.push_back(differentials_row(report, 1));

    const integral_report &in = report.integral;
    const std::string integral_command = printed("lanemix integral %s --search --max-dimension %d --trials %d",
                                                 common_options(report).c_str(), in.max_dimension, in.config.trials) +
                                         seeded(report);
    {
        summary_row row;
        row.technique = "integral, measured";
        row.section = "integral";
        row.reach = measured_reach(in);
        row.margin = rounds - row.reach;
        row.status = "measured";
        row.figure = printed("a balanced bit to round %d, cubes up to %d bits (2^%d texts); a bit passes by chance "
                             "with probability 2^-%d a round",
                             row.reach, in.max_dimension, in.max_dimension, in.config.trials);
        row.model = printed("%d trials a cube, random keys through the key schedule", in.config.trials);
        row.command = integral_command;
        rows.push_back(std::move(row));
    }
    {
        summary_row row;
        row.technique = "integral, proven";
        row.section = "integral";
        row.reach = proven_reach(in);
        row.margin = rounds - row.reach;
        row.status = "proven";
        row.figure = printed("a bit balanced for every key to round %d, cubes up to 63 bits", row.reach);
        row.model = "every key and fixed part: a bound on the algebraic degree through the lane multiply's ANF";
        row.command = integral_command;
        rows.push_back(std::move(row));
    }
    {
        summary_row row;
        row.technique = "symmetries";
        row.section = "symmetry";
        const symmetry_findings found = gather_findings(report.symmetry);
        int reach = 0;
        for (const rotational_relation &r : report.symmetry.rotational) {
            reach = std::max(reach, r.through_round);
        }
        if (!found.certain.empty() || !found.commuting_weak.empty()) {
            reach = rounds;
            row.every_round = true;
        }
        row.reach = reach;
        row.margin = rounds - reach;
        row.status = found.certain.empty() && found.commuting_weak.empty() ? "measured" : "measured and proven";
        std::string figure;
        if (!found.certain.empty()) {
            figure += "rotational related keys hold for every round and key at t = " + number_list(found.certain);
        } else if (found.strongest_other != 0) {
            figure +=
                printed("rotational bias longest at t = %d, to round %d", found.strongest_other, found.longest_bias);
        } else {
            figure += "no rotational bias";
        }
        figure += printed("; %zu weak-key classes commute with a rotation (for a class of keys)",
                          found.commuting_weak.size());
        figure +=
            printed("; %zu round-key relations for every key; %d slides", found.all_key_periodic.size(), found.slides);
        row.figure = figure;
        row.model = printed("%llu sampled keys and plaintexts; round-key relations exact over GF(2), each checked "
                            "through the cipher",
                            static_cast<unsigned long long>(report.symmetry.config.samples));
        row.command = printed("lanemix symmetry %s --samples %llu", common_options(report).c_str(),
                              static_cast<unsigned long long>(report.symmetry.config.samples)) +
                      seeded(report);
        rows.push_back(std::move(row));
    }
    for (const evaluation_attack &attack : report.attacks) {
        summary_row row;
        row.technique = std::string(attack_kind_name(attack.kind)) + " attack";
        row.section = "attacks";
        row.status = "measured";
        row.model = "secret keys through the key schedule, against an oracle of encryptions";
        // The series of the rounds shown, or of the rounds tried when none ended.
        const int shown_rounds = attack.report ? attack.report->variant.rounds : attack.tried_rounds;
        if (shown_rounds != 0) {
            row.command =
                printed("lanemix attack --kind %s %s --keys %d --trail-time-limit %.0f", attack_kind_name(attack.kind),
                        variant_arguments(with_rounds(variant, shown_rounds)).c_str(), evaluation_attack_keys,
                        report.attack_trail_seconds) +
                seeded(report) + printed(" --threads %u", report.config.threads);
        }
        if (!attack.report) {
            row.figure = attack.note;
            row.margin = rounds;
            rows.push_back(std::move(row));
            continue;
        }
        const attack_report &a = *attack.report;
        const attack_summary s = summarise(a);
        row.reach = attack.recovered_rounds;
        row.figure =
            attack.recovered_rounds == 0
                ? printed("no key recovered at %d rounds (%d keys)", a.variant.rounds, a.keys)
                : printed("%d rounds recovered, %d of %d keys, median 2^%.1f queries, %.2f s", a.variant.rounds,
                          s.successes, a.keys, std::log2(std::max(1.0, s.median_queries)), s.median_seconds);
        if (!attack.note.empty() && attack.recovered_rounds != 0) {
            row.figure += "; " + attack.note;
        }
        if (attack.kind == attack_kind::differential || attack.kind == attack_kind::linear) {
            const int extrapolated = largest_below_codebook(a, attack.kind);
            row.figure += printed("; extrapolated: below 2^64 queries to %d rounds", extrapolated);
            if (extrapolated > row.reach) {
                row.reach = std::min(extrapolated, rounds);
                row.status = "best found";
                row.model += "; extrapolated from the best characteristics (independent subkeys)";
            }
        }
        row.margin = rounds - row.reach;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace lanemix::analysis
