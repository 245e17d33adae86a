// The renderings of lanemix trails: the text report, JSON and the SVG of the
// weight by round.
#include "cli/trails_render.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/format.h"
#include "support/json_writer.h"
#include "support/output.h"
#include "support/svg.h"

namespace lanemix::cli {

using namespace support;

using analysis::trail_kind;
using analysis::trail_result;

const char *trail_kind_name(trail_kind kind)
{
    return kind == trail_kind::differential ? "differential" : "linear";
}

namespace {

std::string words_text(const std::vector<std::uint64_t> &words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += formatted("%s0x%016llx", i == 0 ? "" : " ", static_cast<unsigned long long>(words[i]));
    }
    return text;
}

std::string check_text(const analysis::round_trail &row, const trail_round_check &check)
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
    std::string text;
    for (int s = 0; s < 2; ++s) {
        if (const auto &l = check.linear[s]) {
            text += formatted("    check, round %d, %s: %llu keys x %llu texts; c^2 over the keys: mean 2^%.2f, "
                              "median 2^%.2f, 10%% 2^%.2f, 90%% 2^%.2f (the characteristic 2^-%.3f; a zero "
                              "correlation would show 2^%.2f)\n",
                              row.round,
                              analysis::subkey_source_name(s == 0 ? analysis::subkey_source::schedule
                                                                  : analysis::subkey_source::independent),
                              static_cast<unsigned long long>(l->keys), static_cast<unsigned long long>(l->texts),
                              std::log2(l->mean_square), std::log2(l->median_square), std::log2(l->p10_square),
                              std::log2(l->p90_square), 2 * row.weight, std::log2(l->noise_square()));
        }
    }
    return text;
}

// "no differential characteristic of weight < 64 beyond round 14: a margin
// of 16 - 14 = 2 rounds", or that some may remain at the last round.
std::string margin_text(const trail_result &result)
{
    const double threshold = analysis::trail_threshold(result.kind);
    if (result.last_usable_round == result.config.rounds) {
        return formatted("%s characteristics of weight < %.0f may remain at round %d: no margin",
                         trail_kind_name(result.kind), threshold, result.config.rounds);
    }
    return formatted("no %s characteristic of weight < %.0f beyond round %d: a margin of %d - %d = %d rounds",
                     trail_kind_name(result.kind), threshold, result.last_usable_round, result.config.rounds,
                     result.last_usable_round, result.margin);
}

void check_json(json_writer &json, const trail_round_check &check)
{
    if (check.differential) {
        const auto &d = *check.differential;
        json.key("check")
            .object()
            .member("pairs", d.pairs)
            .member("expected", d.expected)
            .member("followed", d.followed)
            .member("reached", d.reached)
            .end();
        return;
    }
    for (int s = 0; s < 2; ++s) {
        if (const auto &l = check.linear[s]) {
            json.key(s == 0 ? "check" : "check_independent")
                .object()
                .member("texts", l->texts)
                .member("keys", l->keys)
                .member("mean_square", l->mean_square)
                .member("median_square", l->median_square)
                .member("p10_square", l->p10_square)
                .member("p90_square", l->p90_square)
                .member("noise_square", l->noise_square())
                .key("correlations")
                .values(l->correlations)
                .end();
        }
    }
}

// A round's point: a filled dot proven, an open one best found, an open
// triangle a bound only.
std::string round_mark(bool searched, bool proven, double x, double y, const char *colour)
{
    if (searched && proven) {
        return svg_circle(x, y, 4.5, formatted("fill=\"%s\"", colour));
    }
    if (searched) {
        return svg_circle(x, y, 4.5, formatted("fill=\"#fff\" stroke=\"%s\" stroke-width=\"2\"", colour));
    }
    return svg_path(formatted("M%.1f %.1f l5 9 h-10 z", x, y - 5),
                    formatted("fill=\"#fff\" stroke=\"%s\" stroke-width=\"1.5\"", colour));
}

} // namespace

std::string trails_text(const trails_run &chosen)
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
    for (const trail_kind_report &kind : chosen.kinds) {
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
    for (const trail_kind_report &kind : chosen.kinds) {
        closing += (closing.empty() ? "" : "; ") + margin_text(kind.result);
    }
    closing[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(closing[0])));
    return text + closing + ".\n";
}

std::string trails_json(const trails_run &chosen)
{
    json_writer json;
    json.object()
        .member("multiplier", chosen.multiplier)
        .member("rotation", chosen.rotation)
        .member("rounds", chosen.rounds)
        .member("model", "independent subkeys")
        .member("time_limit", chosen.time_limit == 0 ? std::nullopt : std::optional(chosen.time_limit));
    for (const trail_kind_report &kind : chosen.kinds) {
        const trail_result &result = kind.result;
        const std::string name = trail_kind_name(result.kind);
        json.line(1).key(name).array(json_lines(2));
        for (std::size_t i = 0; i < result.rounds.size(); ++i) {
            const auto &row = result.rounds[i];
            json.object().member("round", row.round);
            if (!row.searched) {
                json.member("weight", nullptr).member("proven", false).member("bound", row.bound).end();
                continue;
            }
            json.member("weight", row.weight).member("proven", row.proven).member("bound", row.bound);
            json.key("characteristic").array();
            for (const std::uint64_t word : row.characteristic) {
                json.value(json_hex{word});
            }
            json.end().member("seconds", row.seconds).member("nodes", row.nodes);
            check_json(json, kind.checks[i]);
            json.end();
        }
        json.end();
        json.line(1)
            .member(name + "_threshold", analysis::trail_threshold(result.kind))
            .member(name + "_last_usable_round", result.last_usable_round)
            .member(name + "_margin", result.margin)
            .member(name + "_time_limit_reached", result.time_limit_reached);
    }
    return json.end().finish();
}

// The weight by round of both kinds: filled dots proven, open dots best
// found, open triangles bounds only; the thresholds dashed.
std::string trails_svg(const trails_run &chosen)
{
    const double width = 760;
    const double height = 460;
    const double left = 70;
    const double right = 110;
    const double top = 50;
    const double bottom = 60;
    double highest = 70;
    for (const trail_kind_report &kind : chosen.kinds) {
        for (const auto &row : kind.result.rounds) {
            highest = std::max(highest, row.searched ? row.weight : row.bound);
        }
    }
    const double y_max = std::ceil((highest + 10) / 10) * 10;
    const svg_round_chart chart{{left, top, width - left - right, height - top - bottom}, chosen.rounds, y_max};

    std::string svg = svg_begin(width, height);
    svg += svg_text(left, 28,
                    formatted("lanemix trails: multiplier 0x%04x, rotation %d: least weight by round",
                              chosen.multiplier, chosen.rotation),
                    "font-size=\"16\" font-weight=\"bold\"");
    svg += chart.axes();
    svg += chart.plot.x_title(height - 18, "rounds");
    svg += chart.plot.y_title(18, "weight (-log2 probability, -log2 |correlation|)");

    double legend_y = top + 10;
    for (const trail_kind_report &kind : chosen.kinds) {
        const trail_result &result = kind.result;
        const bool differential = result.kind == trail_kind::differential;
        const char *colour = differential ? "#1f5fa8" : "#d0661a";
        const double threshold = analysis::trail_threshold(result.kind);
        svg += chart.level(threshold, colour, "6 4",
                           formatted("%.0f: 2^64 %s", threshold, differential ? "pairs" : "texts"));
        // Solid through the searched rounds, dashed on to the bounds.
        std::string points;
        std::string bound_points;
        std::string marks;
        for (const auto &row : result.rounds) {
            const double x = chart.x_of(row.round);
            const double y = chart.y_of(row.searched ? row.weight : row.bound);
            const std::string point = svg_point(x, y);
            if (row.searched) {
                points += point;
                bound_points = point;
            } else {
                bound_points += point;
            }
            marks += round_mark(row.searched, row.proven, x, y, colour);
        }
        svg += svg_series(points, colour, "stroke-width=\"1.5\"");
        svg += svg_series(bound_points, colour, "stroke-width=\"1.5\" stroke-dasharray=\"3 3\"");
        svg += marks;
        svg += chart.legend(legend_y, colour, "stroke-width=\"2\"",
                            formatted("%s (margin %d)", trail_kind_name(result.kind), result.margin));
        legend_y += 18;
    }
    const double key_x = left + 250;
    double key_y = top + 10;
    svg += round_mark(true, true, key_x, key_y, "#555") + svg_text(key_x + 10, key_y + 4, "proven", "font-size=\"12\"");
    key_y += 18;
    svg += round_mark(true, false, key_x, key_y, "#555") +
           svg_text(key_x + 10, key_y + 4, "best found, not proven", "font-size=\"12\"");
    key_y += 18;
    svg += round_mark(false, false, key_x, key_y, "#555") +
           svg_text(key_x + 10, key_y + 4, "lower bound only (not searched)", "font-size=\"12\"");
    svg += svg_text(left, height - 4,
                    "Model: independent subkeys. Dashed: the weight beyond which 2^64 texts cannot use a "
                    "characteristic.",
                    "font-size=\"11\" fill=\"#555\"");
    return svg + "</svg>\n";
}

} // namespace lanemix::cli
