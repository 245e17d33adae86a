// lanemix trails: the best differential and linear characteristics round by
// round, proven or best found, and the rounds left beyond the last usable
// one.

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "support/format.h"
#include "support/json.h"
#include "analysis/lane_sbox.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"
#include "cli/parsers.h"
#include "support/progress.h"
#include "support/svg.h"
#include "analysis/trails.h"
#include "cli/variant_options.h"

namespace lanemix::cli {

using namespace support;

namespace {

const char *const intro = R"(Usage: lanemix trails [--multiplier M] [--rotation N] [--rounds R] [--kind KIND]
                      [--threads T] [--time-limit SECONDS] [--verify] [--seed S]
                      [--key-schedule spec|constants] [--json FILE] [--svg FILE]
                      [--progress | --quiet]

Finds, for r = 1 to R rounds, the differential and the linear characteristic
of least weight, by branch and bound over the exact tables of the lane
multiply (see lanemix component). Model: a Markov cipher with independent
subkeys; differences pass the subkey XOR unchanged, masks with a sign, and
the initial whitening is ignored. A differential characteristic's weight is
-log2 of its probability, a linear one's -log2 of its |correlation|. Each
round's figure is proven (the search was exhaustive) or, after the time
limit, only the best found. A kind stops once its proven weight reaches its
threshold (64 differential: no use with 2^64 pairs; 32 linear: about
2^(2 weight) texts needed); later rounds get the lower bound that blocks of
consecutive rounds add up to. The margin is the number of rounds, up to R,
after the last round that may still have a characteristic below the
threshold.

)";

const char *const examples = R"(Examples:
  lanemix trails --threads 8 --json trails.json --svg trails.svg
  lanemix trails --rounds 6 --verify
  lanemix trails --multiplier 3 --kind linear --time-limit 60
)";

} // namespace

namespace {

using analysis::trail_kind;
using analysis::trail_result;

const char *const program = "lanemix trails";

constexpr double differential_check_weight = 24;
constexpr double linear_check_weight = 12;
constexpr int linear_check_keys = 8;

const char *kind_name(trail_kind kind)
{
    return kind == trail_kind::differential ? "differential" : "linear";
}

struct round_check {
    std::optional<analysis::differential_check> differential;
    std::optional<analysis::linear_check> linear;
};

struct kind_report {
    trail_result result;
    std::vector<round_check> checks; // by round - 1
};

struct run {
    std::uint16_t multiplier = 0;
    int rotation = 0;
    int rounds = 0;
    unsigned threads = 0;
    std::uint64_t time_limit = 0;
    bool verify = false;
    std::uint64_t seed = 0;
    key_schedule_kind schedule = key_schedule_kind::spec;
    std::vector<kind_report> kinds;
};

std::string words_text(const std::vector<std::uint64_t> &words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += formatted("%s0x%016llx", i == 0 ? "" : " ", static_cast<unsigned long long>(words[i]));
    }
    return text;
}

std::string check_text(const analysis::round_trail &row, const round_check &check)
{
    if (check.differential) {
        const auto &d = *check.differential;
        const double n = static_cast<double>(d.pairs);
        std::string text = formatted("    check, round %d: %llu pairs; expected to follow the characteristic %.1f, "
                                     "followed %llu",
                                     row.round, static_cast<unsigned long long>(d.pairs), d.expected,
                                     static_cast<unsigned long long>(d.followed));
        text += formatted("; reached its output difference %llu (the differential: 2^%.2f; the characteristic "
                          "2^-%.3f)\n",
                          static_cast<unsigned long long>(d.reached),
                          d.reached == 0 ? -std::log2(n) : std::log2(static_cast<double>(d.reached) / n), row.weight);
        return text;
    }
    if (check.linear) {
        const auto &l = *check.linear;
        return formatted("    check, round %d: %d keys x %llu texts; mean squared correlation 2^%.2f (the "
                         "characteristic 2^-%.3f; a zero correlation would show 2^%.2f)\n",
                         row.round, linear_check_keys, static_cast<unsigned long long>(l.texts),
                         std::log2(l.mean_square), 2 * row.weight, std::log2(l.noise_square));
    }
    return "";
}

// "no differential characteristic of weight < 64 beyond round 14: a margin
// of 16 - 14 = 2 rounds", or that some may remain at the last round.
std::string margin_text(const trail_result &result)
{
    const double threshold = analysis::trail_threshold(result.kind);
    if (result.last_usable_round == result.config.rounds) {
        return formatted("%s characteristics of weight < %.0f may remain at round %d: no margin",
                         kind_name(result.kind), threshold, result.config.rounds);
    }
    return formatted("no %s characteristic of weight < %.0f beyond round %d: a margin of %d - %d = %d rounds",
                     kind_name(result.kind), threshold, result.last_usable_round, result.config.rounds,
                     result.last_usable_round, result.margin);
}

std::string trails_text(const run &chosen)
{
    std::string text = formatted("lanemix trails: multiplier 0x%04x, rotation %d, rounds 1 to %d, %u threads, ",
                                 chosen.multiplier, chosen.rotation, chosen.rounds, chosen.threads);
    text += chosen.time_limit == 0
                ? std::string("no time limit")
                : formatted("time limit %llu s a kind", static_cast<unsigned long long>(chosen.time_limit));
    if (chosen.verify) {
        text += formatted(", checked with seed %llu, %s key schedule", static_cast<unsigned long long>(chosen.seed),
                          key_schedule_name(chosen.schedule));
    }
    text += "\nModel: independent subkeys (a Markov cipher); the initial whitening is ignored. Weight: -log2 of\n"
            "the probability (differential) or of the |correlation| (linear), summed over active lanes.\n";
    for (const kind_report &kind : chosen.kinds) {
        const trail_result &result = kind.result;
        const bool differential = result.kind == trail_kind::differential;
        text += formatted("\n%s characteristics (threshold %.0f)%s\n", differential ? "Differential" : "Linear",
                          analysis::trail_threshold(result.kind),
                          differential ? ", differences D0 -> D1 -> ... -> Dr"
                                       : ", masks A0 -> ... -> Ar from the input side");
        text += "round   weight  status              seconds  characteristic\n";
        for (const auto &row : result.rounds) {
            if (!row.searched) {
                text += formatted("%5d  >= %6.3f  bound (not searched)\n", row.round, row.bound);
                continue;
            }
            text += formatted("%5d  %7.3f  %-18s %8.2f  %s\n", row.round, row.weight,
                              row.proven ? "proven" : "best found, not proven", row.seconds,
                              words_text(row.characteristic).c_str());
            if (!row.proven) {
                text +=
                    formatted("       every characteristic of %d rounds weighs at least %.3f\n", row.round, row.bound);
            }
            text += check_text(row, kind.checks[static_cast<std::size_t>(row.round - 1)]);
        }
        if (result.time_limit_reached) {
            text += "  The time limit ended the search; the rounds after it have bounds only.\n";
        }
    }
    text += "\nBounds of rounds not searched: an (a + b)-round characteristic is an a-round one followed by a\n"
            "b-round one, so its weight is at least B(a) + B(b).\n";
    std::string closing;
    for (const kind_report &kind : chosen.kinds) {
        closing += (closing.empty() ? "" : "; ") + margin_text(kind.result);
    }
    closing[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(closing[0])));
    return text + closing + ".\n";
}

std::string check_json(const round_check &check)
{
    if (check.differential) {
        const auto &d = *check.differential;
        return formatted(", \"check\": {\"pairs\": %llu, \"expected\": %s, \"followed\": %llu, \"reached\": %llu}",
                         static_cast<unsigned long long>(d.pairs), json_number(d.expected).c_str(),
                         static_cast<unsigned long long>(d.followed), static_cast<unsigned long long>(d.reached));
    }
    if (check.linear) {
        const auto &l = *check.linear;
        std::string json =
            formatted(", \"check\": {\"texts\": %llu, \"keys\": %d, \"mean_square\": %s, "
                      "\"trail_square\": %s, \"noise_square\": %s, \"correlations\": [",
                      static_cast<unsigned long long>(l.texts), linear_check_keys, json_number(l.mean_square).c_str(),
                      json_number(l.trail_square).c_str(), json_number(l.noise_square).c_str());
        for (std::size_t i = 0; i < l.correlations.size(); ++i) {
            json += (i == 0 ? "" : ", ") + json_number(l.correlations[i]);
        }
        return json + "]}";
    }
    return "";
}

std::string trails_json(const run &chosen)
{
    std::string json = formatted("{\"multiplier\": %u, \"rotation\": %d, \"rounds\": %d, \"model\": "
                                 "\"independent subkeys\", \"time_limit\": %s",
                                 chosen.multiplier, chosen.rotation, chosen.rounds,
                                 chosen.time_limit == 0 ? "null" : std::to_string(chosen.time_limit).c_str());
    for (const kind_report &kind : chosen.kinds) {
        const trail_result &result = kind.result;
        const char *name = kind_name(result.kind);
        json += formatted(",\n \"%s\": [", name);
        for (std::size_t i = 0; i < result.rounds.size(); ++i) {
            const auto &row = result.rounds[i];
            json += formatted("%s\n  {\"round\": %d, ", i == 0 ? "" : ",", row.round);
            if (!row.searched) {
                json += "\"weight\": null, \"proven\": false, \"bound\": " + json_number(row.bound) + "}";
                continue;
            }
            json += "\"weight\": " + json_number(row.weight) + ", \"proven\": " + (row.proven ? "true" : "false") +
                    ", \"bound\": " + json_number(row.bound) + ", \"characteristic\": [";
            for (std::size_t w = 0; w < row.characteristic.size(); ++w) {
                json += (w == 0 ? "" : ", ") + json_hex64(row.characteristic[w]);
            }
            json += "], \"seconds\": " + json_number(row.seconds) +
                    formatted(", \"nodes\": %llu", static_cast<unsigned long long>(row.nodes)) +
                    check_json(kind.checks[i]) + "}";
        }
        json +=
            formatted("],\n \"%s_threshold\": %s, \"%s_last_usable_round\": %d, \"%s_margin\": %d, "
                      "\"%s_time_limit_reached\": %s",
                      name, json_number(analysis::trail_threshold(result.kind)).c_str(), name, result.last_usable_round,
                      name, result.margin, name, result.time_limit_reached ? "true" : "false");
    }
    return json + "}\n";
}

// The weight by round of both kinds: filled dots proven, open dots best
// found, open triangles bounds only; the thresholds dashed.
std::string trails_svg(const run &chosen)
{
    const double width = 760;
    const double height = 460;
    const double left = 70;
    const double right = 110;
    const double top = 50;
    const double bottom = 60;
    double highest = 70;
    for (const kind_report &kind : chosen.kinds) {
        for (const auto &row : kind.result.rounds) {
            highest = std::max(highest, row.searched ? row.weight : row.bound);
        }
    }
    const double y_max = std::ceil((highest + 10) / 10) * 10;
    const double plot_w = width - left - right;
    const double plot_h = height - top - bottom;
    const auto x_of = [&](int round) { return left + plot_w * (round - 0.5) / chosen.rounds; };
    const auto y_of = [&](double weight) { return top + plot_h * (1 - weight / y_max); };

    std::string svg = svg_begin(width, height);
    svg += svg_text(left, 28,
                    formatted("lanemix trails: multiplier 0x%04x, rotation %d: least weight by round",
                              chosen.multiplier, chosen.rotation),
                    "font-size=\"16\" font-weight=\"bold\"");
    for (int step = 0; step * 10 <= y_max; ++step) {
        const double w = step * 10.0;
        svg += formatted("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>\n", left, y_of(w),
                         left + plot_w, y_of(w));
        svg += svg_text(left - 8, y_of(w) + 4, formatted("%.0f", w), "font-size=\"12\" text-anchor=\"end\"");
    }
    for (int r = 1; r <= chosen.rounds; ++r) {
        svg += svg_text(x_of(r), top + plot_h + 18, std::to_string(r), "font-size=\"12\" text-anchor=\"middle\"");
    }
    svg += formatted("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"#444\"/>\n",
                     left, top, plot_w, plot_h);
    svg += svg_text(left + plot_w / 2, height - 18, "rounds", "font-size=\"13\" text-anchor=\"middle\"");
    svg += formatted("<text x=\"18\" y=\"%.1f\" font-size=\"13\" text-anchor=\"middle\" "
                     "transform=\"rotate(-90 18 %.1f)\">weight (-log2 probability, -log2 |correlation|)</text>\n",
                     top + plot_h / 2, top + plot_h / 2);

    double legend_y = top + 10;
    for (const kind_report &kind : chosen.kinds) {
        const trail_result &result = kind.result;
        const bool differential = result.kind == trail_kind::differential;
        const char *colour = differential ? "#1f5fa8" : "#d0661a";
        const double threshold = analysis::trail_threshold(result.kind);
        svg += formatted("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
                         "stroke-dasharray=\"6 4\"/>\n",
                         left, y_of(threshold), left + plot_w, y_of(threshold), colour);
        svg += svg_text(left + plot_w + 6, y_of(threshold) + 4,
                        formatted("%.0f: 2^64 %s", threshold, differential ? "pairs" : "texts"),
                        formatted("font-size=\"11\" fill=\"%s\"", colour).c_str());
        // Solid through the searched rounds, dashed on to the bounds.
        std::string points;
        std::string bound_points;
        std::string marks;
        for (const auto &row : result.rounds) {
            const double x = x_of(row.round);
            const double y = y_of(row.searched ? row.weight : row.bound);
            const std::string point = formatted("%.1f,%.1f ", x, y);
            if (row.searched) {
                points += point;
                bound_points = point;
            } else {
                bound_points += point;
            }
            if (row.searched && row.proven) {
                marks += formatted("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4.5\" fill=\"%s\"/>\n", x, y, colour);
            } else if (row.searched) {
                marks += formatted("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4.5\" fill=\"#fff\" stroke=\"%s\" "
                                   "stroke-width=\"2\"/>\n",
                                   x, y, colour);
            } else {
                marks += formatted("<path d=\"M%.1f %.1f l5 9 h-10 z\" fill=\"#fff\" stroke=\"%s\" "
                                   "stroke-width=\"1.5\"/>\n",
                                   x, y - 5, colour);
            }
        }
        svg += formatted("<polyline points=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\"/>\n", points.c_str(),
                         colour);
        svg += formatted("<polyline points=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" "
                         "stroke-dasharray=\"3 3\"/>\n",
                         bound_points.c_str(), colour);
        svg += marks;
        svg += formatted("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2\"/>\n",
                         left + 12, legend_y, left + 32, legend_y, colour);
        svg += svg_text(left + 38, legend_y + 4, formatted("%s (margin %d)", kind_name(result.kind), result.margin),
                        "font-size=\"12\"");
        legend_y += 18;
    }
    const double key_x = left + 250;
    double key_y = top + 10;
    svg += formatted("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4.5\" fill=\"#555\"/>\n", key_x, key_y);
    svg += svg_text(key_x + 10, key_y + 4, "proven", "font-size=\"12\"");
    key_y += 18;
    svg += formatted("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4.5\" fill=\"#fff\" stroke=\"#555\" stroke-width=\"2\"/>\n",
                     key_x, key_y);
    svg += svg_text(key_x + 10, key_y + 4, "best found, not proven", "font-size=\"12\"");
    key_y += 18;
    svg += formatted("<path d=\"M%.1f %.1f l5 9 h-10 z\" fill=\"#fff\" stroke=\"#555\" stroke-width=\"1.5\"/>\n", key_x,
                     key_y - 5);
    svg += svg_text(key_x + 10, key_y + 4, "lower bound only (not searched)", "font-size=\"12\"");
    svg += svg_text(left, height - 4,
                    "Model: independent subkeys. Dashed: the weight beyond which 2^64 texts cannot use a "
                    "characteristic.",
                    "font-size=\"11\" fill=\"#555\"");
    return svg + "</svg>\n";
}

std::optional<std::vector<trail_kind>> kinds_from_name(const char *name)
{
    if (std::strcmp(name, "both") == 0) {
        return std::vector<trail_kind>{trail_kind::differential, trail_kind::linear};
    }
    if (std::strcmp(name, "differential") == 0) {
        return std::vector<trail_kind>{trail_kind::differential};
    }
    if (std::strcmp(name, "linear") == 0) {
        return std::vector<trail_kind>{trail_kind::linear};
    }
    return std::nullopt;
}

// The characteristics of low weight, against the variant path.
std::vector<round_check> check_rounds(const trail_result &result, const run &chosen)
{
    std::vector<round_check> checks(result.rounds.size());
    for (std::size_t i = 0; i < result.rounds.size(); ++i) {
        const auto &row = result.rounds[i];
        if (!row.searched) {
            continue;
        }
        const auto variant = make_variant(chosen.multiplier, row.round, chosen.rotation, chosen.schedule);
        const std::uint64_t seed = chosen.seed + static_cast<std::uint64_t>(row.round);
        if (result.kind == trail_kind::differential && row.weight <= differential_check_weight) {
            const auto pairs = static_cast<std::uint64_t>(std::ceil(std::exp2(row.weight + 6)));
            checks[i].differential =
                analysis::check_differential(*variant, row.characteristic, row.weight, pairs, seed, chosen.threads);
        } else if (result.kind == trail_kind::linear && row.weight <= linear_check_weight) {
            const auto texts = static_cast<std::uint64_t>(std::ceil(std::exp2(2 * row.weight + 6)));
            checks[i].linear = analysis::check_linear(*variant, row.characteristic, row.weight, texts,
                                                      linear_check_keys, seed, chosen.threads);
        }
    }
    return checks;
}

} // namespace

support::option_list trails_options(trails_arguments &arguments)
{
    trails_arguments &a = arguments;
    option_list rows = variant_rows(a.variant, variant_shape);
    rows["rounds"].help = "rounds 1 to R, R from 1 to 16 (default 16)";
    rows["key-schedule"].help = "spec or constants: the key schedule of --verify's keys (default spec); the search "
                                "assumes independent subkeys";
    rows["key-schedule"].man = "The key schedule of the keys of\n.B \\-\\-verify\n(default spec): the search "
                               "assumes independent subkeys.";
    rows += {
        .long_name = "kind",
        .short_name = 'K',
        .argument = "KIND",
        .help = "differential, linear or both (default both)",
        .man = "The kinds of characteristic searched:\n.BR differential ,\n.B linear\nor\n.B both\n(default).",
        .take =
            [&a](const option_call &call) {
                if (const auto named = kinds_from_name(call.value)) {
                    a.kinds = *named;
                    return true;
                }
                usage_error(call.program, "--kind: '%s' is not differential, linear or both", shown(call.value).c_str());
                return false;
            },
    };
    rows += threads_option(a.threads);
    rows["threads"].help = formatted("threads, 1 to %llu (default: the hardware threads); a proven result is the same "
                                     "for any number",
                                     static_cast<unsigned long long>(max_threads));
    rows += {
        .long_name = "time-limit",
        .short_name = 'T',
        .argument = "SECONDS",
        .help = "stop each kind's search after SECONDS, 1 to 1000000 (default: none); the round it was on is "
                "reported as best found, not proven, and later rounds by bounds",
        .man = "Stop each kind's search after\n.I SECONDS\n(1 to 1000000; default none). The round it was on is "
               "reported as best found,\nnot proven, with a proven lower bound; later rounds get bounds only.",
        .take = take_number(a.time_limit, 1, 1000000),
    };
    rows += {
        .long_name = "verify",
        .short_name = 'V',
        .help = "check the characteristics against the cipher: each differential one of weight w <= 24 with "
                "2^(w+6) pairs, each linear one of weight w <= 12 with 2^(2w+6) texts under each of 8 keys, all "
                "keys random",
        .man = "Check the characteristics against the cipher's variant path with\nrandom keys: each differential "
               "one of weight w \\(<= 24 with 2^(w+6) pairs\n(how many follow it, and how many reach its output "
               "difference), each linear\none of weight w \\(<= 12 with 2^(2w+6) texts under each of 8 keys (the "
               "mean\nsquared correlation). The seed is\n.B \\-\\-seed\n(default 1).",
        .take = take_flag(a.verify),
    };
    rows += seed_option(a.seed, "64-bit seed of the keys and texts of --verify (default 1)",
                        "The seed of the keys and texts of\n.B \\-\\-verify\n(default 1).");
    rows += output_options(a.outputs, "also draw the weight by round as SVG",
                           "Also draw the result as SVG: the least weight by round of both kinds, proven\n"
                           "and best-found figures marked apart, and the two thresholds.");
    rows += progress_options(a.progress);
    rows["progress"].help = "show the progress line (the kind, round and weight in hand, and the time so far) even "
                            "when standard error is not a terminal";
    return rows;
}

void print_trails_usage()
{
    print_help(intro, described_options(trails_options), output_command_outro("", examples));
}

parse_outcome parse_trails_arguments(int argc, char **argv, trails_arguments &arguments)
{
    return option_table(program, trails_options(arguments)).parse(argc, argv);
}

namespace {

int run_trails(trails_arguments &arguments)
{
    const variant_options &chosen = arguments.variant;
    const std::uint64_t threads = arguments.threads;
    const std::uint64_t time_limit = arguments.time_limit;
    const std::uint64_t seed = arguments.seed;
    const bool verify = arguments.verify;
    const std::vector<trail_kind> &kinds = arguments.kinds;
    output_set files(program, arguments.outputs);
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();

    run report;
    report.multiplier = static_cast<std::uint16_t>(chosen.multiplier);
    report.rotation = static_cast<int>(chosen.rotation);
    report.rounds = static_cast<int>(chosen.rounds);
    report.threads = static_cast<unsigned>(threads);
    report.time_limit = time_limit;
    report.verify = verify;
    report.seed = seed;
    report.schedule = chosen.schedule_kind;

    // One line for both steps: the tabulation (of a known size), then the
    // search (of unknown size).
    progress_line progress(program, "table rows of the lane multiply", arguments.progress);
    const analysis::lane_sbox_facts facts = analysis::compute_lane_sbox_facts({report.multiplier, analysis::lane_bits},
                                                                              report.threads, progress.callback());
    analysis::trail_config config;
    config.rotation = report.rotation;
    config.rounds = report.rounds;
    config.threads = report.threads;
    config.time_limit = static_cast<double>(time_limit);
    for (const trail_kind kind : kinds) {
        kind_report one;
        one.result = analysis::search_trails(facts, kind, config, [&progress](trail_kind k, int round, double limit) {
            progress.note(formatted("%s, round %d, weights up to %.3f", kind_name(k), round, limit));
        });
        if (verify) {
            progress.note(formatted("checking the %s characteristics", kind_name(kind)));
            one.checks = check_rounds(one.result, report);
        } else {
            one.checks.resize(one.result.rounds.size());
        }
        report_threads_started(program, one.result.threads_wanted, one.result.threads_used);
        report.kinds.push_back(std::move(one));
    }
    progress.clear();
    if (const int status = files.commit("--json", files.wanted("--json") ? trails_json(report) : "")) {
        return status;
    }
    if (const int status = files.commit("--svg", files.wanted("--svg") ? trails_svg(report) : "")) {
        return status;
    }
    return files.report(trails_text(report));
}

} // namespace

int trails_command(int argc, char **argv)
{
    return parsed_command(argc, argv, program, parse_trails_arguments, print_trails_usage, run_trails);
}

} // namespace lanemix::cli
