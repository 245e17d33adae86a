// The renderings of `lanemix differentials`: the text report, the JSON and
// the SVG of the weight by round.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "cli/differentials_report.h"
#include "support/format.h"
#include "support/json_describe.h"
#include "support/svg.h"

namespace lanemix::cli {

using namespace support;
using analysis::trail_kind;

namespace {

// Turns a finished report into text, JSON or an SVG chart without changing it, so the three
// renderings can be made in any order. The text and the chart both walk the kinds and then the
// rows of each kind, and they share the conversion from a log2 figure to a weight. A log2 value
// that is not finite marks a round where no figure was found, and both leave that figure out.
// Measurements sit in pairs, index 0 for the key schedule and 1 for independent subkeys, and the
// labels and chart marks depend on that order.
bool differential(const differentials_kind_report &kind)
{
    return kind.kind == trail_kind::differential;
}

// Puts both kinds on the scale of the characteristics' weights. A log2 value of -64 is weight 64
// for a differential but 32 for a hull, whose weight is half of -log2(ELP).
double weight_of(const differentials_kind_report &kind, double log2_value)
{
    return analysis::figure_weight(kind, log2_value);
}

using analysis::log2_or_minus_infinity;
using analysis::poisson_keys_with_hits;

// The logarithm of zero is minus infinity, which is printed as a plain "0"; -12.5 gives
// "2^-12.50". A NaN would print as "0" too.
std::string log2_text(double x)
{
    return std::isfinite(x) ? formatted("2^%.2f", x) : "0";
}

// The hits cluster in few keys: fewer than half the keys a random spread
// would give.
bool weak_keys(const analysis::differential_measurement &m)
{
    // Below 16 hits the number of keys says too little to judge. As an example, a Poisson spread
    // of 64 hits over 4096 keys touches about 63.5 keys, so 31 keys or fewer would be flagged and
    // 32 would not.
    return m.hits >= 16 && static_cast<double>(m.keys_with_hits) < 0.5 * poisson_keys_with_hits(m);
}

// The index is the position in the arrays of figure_row; reordering those arrays would swap the
// labels here without an error.
const char *source_name(int s)
{
    return s == 0 ? "key schedule" : "independent subkeys";
}

// Gives up to one line for each measurement present, and an empty string when the row has none, so
// the caller can append the result unconditionally.
std::string measured_text(const figure_row &row)
{
    std::string text;
    for (int s = 0; s < 2; ++s) {
        // `m` refers to the optional itself, so the test asks whether this source was measured at
        // all. A measurement with no hits is present and still gets its line.
        if (const auto &m = row.differential[s]) {
            text +=
                formatted("       measured, %s: %s (%llu hits of %llu pairs over %llu keys); %llu keys with "
                          "hits (a random spread: %.0f), at most %llu under one key%s\n",
                          source_name(s), log2_text(m->log2_probability()).c_str(),
                          static_cast<unsigned long long>(m->hits), static_cast<unsigned long long>(m->pairs),
                          static_cast<unsigned long long>(m->keys), static_cast<unsigned long long>(m->keys_with_hits),
                          poisson_keys_with_hits(*m), static_cast<unsigned long long>(m->most_hits_one_key),
                          weak_keys(*m) ? ": the pairs cluster in few keys, a weak-key differential" : "");
        }
        if (const auto &m = row.hull[s]) {
            // The squares may be zero and go through log2_or_minus_infinity, which log2_text then
            // shows as "0". The closing figure is the level that a correlation of zero would still
            // show with this many texts, so a mean near it is no evidence of a bias. The doubled
            // percent signs print as single ones.
            text += formatted("       measured, %s: %llu keys x %llu texts: mean c^2 %s, median %s, 10%% %s, 90%% %s "
                              "(a zero correlation: %s)\n",
                              source_name(s), static_cast<unsigned long long>(m->keys),
                              static_cast<unsigned long long>(m->texts),
                              log2_text(log2_or_minus_infinity(m->mean_square)).c_str(),
                              log2_text(log2_or_minus_infinity(m->median_square)).c_str(),
                              log2_text(log2_or_minus_infinity(m->p10_square)).c_str(),
                              log2_text(log2_or_minus_infinity(m->p90_square)).c_str(),
                              log2_text(std::log2(m->noise_square())).c_str());
        }
    }
    return text;
}

std::string trail_text(const figure_row &row)
{
    if (!row.trail_weight) {
        return "             -";
    }
    return formatted("%7.3f %-6s", *row.trail_weight, row.trail_proven ? "proven" : "found");
}

// Words the margin in one of three ways: no round above the threshold, the last round still above
// it, or a real margin. The sentence starts in lower case and has no full stop, since
// differentials_text joins the sentences and finishes them.
std::string margin_text(const differentials_report &report, const differentials_kind_report &kind)
{
    const char *what = report.query ? (differential(kind) ? "the differential" : "the hull")
                                    : (differential(kind) ? "the best differential found" : "the best hull found");
    const char *figure = differential(kind) ? "probability" : "ELP";
    std::string text;
    // Round 0 stands for "no round". The wording stays careful because a lower bound that was not
    // found does not show that the differential or hull is absent.
    if (kind.last_round == 0) {
        text = formatted("%s has no %s found above 2^-64 at any round (a lower bound: none found is not none)", what,
                         figure);
    } else if (kind.last_round == report.rounds) {
        text = formatted("%s has %s > 2^-64 at round %d: no margin", what, figure, report.rounds);
    } else {
        // Prints the subtraction next to its stored result, so kind.margin has to equal rounds
        // minus last_round: 12 rounds with the last at 7 read "12 - 7 = 5".
        text = formatted("%s has %s > 2^-64 up to round %d: a margin of %d - %d = %d rounds", what, figure,
                         kind.last_round, report.rounds, kind.last_round, kind.margin);
    }
    // The margin of the characteristics is optional. When their search was cut short, the reader
    // is told that it rests on bounds and not on finished searches.
    if (kind.trail_margin) {
        text += formatted(" (the characteristics alone: %d%s)", *kind.trail_margin,
                          kind.trail_cut_short ? ", from bounds where the search ran out of time" : "");
    }
    return text;
}

// Tells the reader whether a larger --states could still change the figures. The verdict comes
// from converged_in_states; this function only words it.
std::string budget_text(const differentials_report &report)
{
    // The state limit is shared by the kinds, so the largest round of any of them is the one to
    // compare with it. With 65536 states and a largest round of 40000, no state had to be dropped
    // for lack of room.
    std::uint64_t most = 0;
    for (const differentials_kind_report &kind : report.kinds) {
        most = std::max(most, kind.most_outputs);
    }
    if (analysis::converged_in_states(report)) {
        // The strings from grouped are temporaries that live until the end of this return
        // statement, so their c_str pointers stay valid for the call.
        return formatted("Figures are lower bounds found with %s states kept a round, converged in them: no round\n"
                         "reached more than %s states, so a run with more keeps the same and finds the same figures\n"
                         "(they still depend on the cut of %g bits and the %s paths a round).\n",
                         grouped(report.states).c_str(), grouped(most).c_str(), report.cut,
                         grouped(report.paths).c_str());
    }
    const std::uint64_t more = report.states * analysis::convergence_factor;
    // The suggested number is printed without grouping, unlike the others, so that it can be
    // pasted after --states.
    return formatted("Figures are lower bounds found with %s states kept a round (a round reached %s); not shown\n"
                     "converged: a run with --states %llu that moves no figure by 0.1 bit or more would show it.\n",
                     grouped(report.states).c_str(), grouped(most).c_str(), static_cast<unsigned long long>(more));
}

// A measured point at (x, y): a diamond with the key schedule (s = 0), a
// square with independent subkeys.
std::string measured_mark(int s, double x, double y)
{
    // The diamond starts at its top, 5 above the centre, and steps to the right, bottom and left
    // corners before z closes it. The square starts 4 left and 4 above and is 8 wide, so both
    // marks are centred on (x, y).
    return s == 0 ? svg_path(formatted("M%.1f %.1f l5 5 l-5 5 l-5 -5 z", x, y - 5),
                             "fill=\"none\" stroke=\"#222\" stroke-width=\"1.3\"")
                  : svg_rect(x - 4, y - 4, 8, 8, "fill=\"none\" stroke=\"#222\" stroke-width=\"1.3\"");
}

} // namespace

// Builds the report in order: header, model, a table for each kind, margins and the note on
// convergence.
std::string differentials_text(const differentials_report &report)
{
    std::string text =
        formatted("lanemix differentials: multiplier 0x%04x, rotation %d, rounds 1 to %d, %u threads; "
                  "cut %.0f bits, %llu states, %llu paths a round; ",
                  report.multiplier, report.rotation, report.rounds, report.threads, report.cut,
                  static_cast<unsigned long long>(report.states), static_cast<unsigned long long>(report.paths));
    text += report.query
                ? formatted("the pair 0x%016llx -> 0x%016llx", static_cast<unsigned long long>(report.query_input),
                            static_cast<unsigned long long>(report.query_output))
                : formatted("from the inputs of the characteristics (searched %llu s a kind)",
                            static_cast<unsigned long long>(report.trail_time_limit));
    if (report.verify) {
        text += formatted("; measured with seed %llu, the %s key schedule and independent subkeys",
                          static_cast<unsigned long long>(report.seed), report.key_schedule);
    }
    text += "\nModel: independent subkeys (a Markov cipher); the initial whitening is ignored. A figure is the sum\n"
            "over the characteristics (trails) that the cuts kept: a proven lower bound on the Markov probability\n"
            "(ELP) of its differential (hull), not its exact value. A characteristic's weight is that of the best\n"
            "single one of `lanemix trails` (any input). Weight: -log2 p; for a hull -log2(ELP) / 2.\n";
    for (const differentials_kind_report &kind : report.kinds) {
        if (differential(kind)) {
            text += formatted("\nDifferentials (threshold: probability 2^-64), %zu inputs, %.1f s\n", kind.starts,
                              kind.seconds);
            text += "round  characteristic  differential  log2 p      input               output\n";
        } else {
            text += formatted("\nLinear hulls (threshold: ELP 2^-64, weight 32), %zu inputs, %.1f s\n", kind.starts,
                              kind.seconds);
            text += "round  trail           hull weight   log2 ELP    input mask          output mask\n";
        }
        for (const figure_row &row : kind.rows) {
            // Without this test the weight columns would show an infinity. The characteristic of
            // the round is still printed, as it can exist where no figure was found.
            if (!std::isfinite(row.log2_value)) {
                text += formatted("%5d  %s  none found\n", row.round, trail_text(row).c_str());
                continue;
            }
            text += formatted("%5d  %s  %12.3f  %9.3f   0x%016llx  0x%016llx\n", row.round, trail_text(row).c_str(),
                              weight_of(kind, row.log2_value), row.log2_value,
                              static_cast<unsigned long long>(row.input), static_cast<unsigned long long>(row.output));
            // The measurements follow directly under the row they belong to; without any, nothing
            // is added.
            text += measured_text(row);
        }
    }
    std::string closing;
    for (const differentials_kind_report &kind : report.kinds) {
        // The separator goes before each sentence but the first, so no stray semicolon is left at
        // the end.
        closing += (closing.empty() ? "" : ";\n") + margin_text(report, kind);
    }
    // With no kinds there is no first character to change, and writing to index 0 of an empty
    // string is undefined.
    if (!closing.empty()) {
        // std::toupper is undefined for negative values other than EOF, which a plain char can
        // hold; hence the step through unsigned char.
        closing[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(closing[0])));
    }
    return text + "\nMargins, lower bounds on what an attacker has (more paths can only raise a figure):\n" + closing +
           ".\n" + budget_text(report);
}

std::string differentials_json(const differentials_report &report)
{
    // The fields are not listed here: described_json takes them from the description of the report
    // type.
    return described_json(report);
}

// Weight by round: characteristics dashed with open dots, differentials
// and hulls solid with filled dots; measured points as diamonds (key
// schedule) and squares (independent subkeys); the thresholds dotted.
std::string differentials_svg(const differentials_report &report)
{
    // The margins leave a plot of 780 - 70 - 120 = 590 by 480 - 50 - 80 = 350 units.
    const double width = 780;
    const double height = 480;
    const double left = 70;
    const double right = 120;
    const double top = 50;
    const double bottom = 80;
    // Starting at 70 keeps the threshold of weight 64 inside the chart even when the weights found
    // are small.
    double highest = 70;
    for (const differentials_kind_report &kind : report.kinds) {
        for (const figure_row &row : kind.rows) {
            if (std::isfinite(row.log2_value)) {
                highest = std::max(highest, weight_of(kind, row.log2_value));
            }
            highest = std::max(highest, row.trail_weight.value_or(0));
        }
    }
    // Rounds up to a multiple of 10 with at least 5 to spare: 70 gives 75 and then 80, while 76
    // gives 81 and then 90.
    const double y_max = std::ceil((highest + 5) / 10) * 10;
    const svg_round_chart chart{{left, top, width - left - right, height - top - bottom}, report.rounds, y_max};
    const svg_plot &plot = chart.plot;

    std::string svg = svg_begin(width, height);
    svg += svg_text(left, 28,
                    formatted("lanemix differentials: multiplier 0x%04x, rotation %d: weight by round",
                              report.multiplier, report.rotation),
                    "font-size=\"16\" font-weight=\"bold\"");
    svg += chart.axes() + plot.x_title(top + plot.height + 38, "rounds") +
           plot.y_title(18, "weight (-log2 p; -log2(ELP) / 2)");
    double legend_y = top + 14;
    for (const differentials_kind_report &kind : report.kinds) {
        const bool d = differential(kind);
        const char *colour = trail_kind_colour(kind.kind);
        svg += trail_threshold_level(chart, kind.kind, "2 3");
        // Points and marks are collected apart because SVG paints in document order. The lines go
        // out first and the marks after them, so the white filling of the open dots covers the
        // dashed line below.
        std::string figure_points;
        std::string trail_points;
        std::string marks;
        for (const figure_row &row : kind.rows) {
            const double x = chart.x_of(row.round);
            // A round without a characteristic adds no point, so the line joins its neighbours
            // straight across the gap.
            if (row.trail_weight) {
                const double y = chart.y_of(*row.trail_weight);
                trail_points += svg_point(x, y);
                marks += svg_circle(x, y, 4, formatted("fill=\"#fff\" stroke=\"%s\" stroke-width=\"1.5\"", colour));
            }
            if (std::isfinite(row.log2_value)) {
                const double y = chart.y_of(weight_of(kind, row.log2_value));
                figure_points += svg_point(x, y);
                marks += svg_circle(x, y, 4, formatted("fill=\"%s\"", colour));
            }
            for (int s = 0; s < 2; ++s) {
                // NAN means that there is nothing to plot. It is set aside before y_of, which
                // would otherwise put a NaN into the coordinates.
                double measured = NAN;
                // No hits would give an infinite weight, so zero hits count as not measured on the
                // chart, although the text report still lists them.
                if (const auto &m = row.differential[s]; m && m->hits > 0) {
                    measured = -m->log2_probability();
                } else if (const auto &h = row.hull[s]; h && h->mean_square > 0) {
                    // Halved like the weight of a hull, so that the point is comparable with its
                    // line: a mean square of 2^-20 lands at weight 10.
                    measured = -std::log2(h->mean_square) / 2;
                }
                if (std::isnan(measured)) {
                    continue;
                }
                // Shifted 7 units to either side of the round, so the two measurements cover
                // neither each other nor the dot of the figure.
                marks += measured_mark(s, x + (s == 0 ? -7 : 7), chart.y_of(measured));
            }
        }
        svg += svg_series(trail_points, colour, "stroke-width=\"1.5\" stroke-dasharray=\"6 4\"");
        svg += svg_series(figure_points, colour, "stroke-width=\"2\"");
        svg += marks;
        svg += chart.legend(legend_y, colour, "stroke-width=\"2\"",
                            formatted("%s (margin %d)", d ? "differential" : "hull", kind.margin));
        legend_y += 18;
        // Without a margin for the characteristics the entry keeps its name and drops the number.
        // Each entry moves legend_y by 18, so a kind takes 36 units.
        svg += chart.legend(legend_y, colour, "stroke-width=\"1.5\" stroke-dasharray=\"6 4\"",
                            kind.trail_margin
                                ? formatted("%s (margin %d)", d ? "characteristic" : "trail", *kind.trail_margin)
                                : std::string(d ? "characteristic" : "trail"));
        legend_y += 18;
    }
    // The key to the measured marks has its own column, 230 units right of the axis. It is drawn
    // whether or not the report holds measurements.
    const double key_x = left + 230;
    svg += measured_mark(0, key_x, top + 14) +
           svg_text(key_x + 10, top + 18, "measured, key schedule", "font-size=\"12\"");
    svg += measured_mark(1, key_x, top + 32) +
           svg_text(key_x + 10, top + 36, "measured, independent subkeys", "font-size=\"12\"");
    svg += svg_text(left, height - 22,
                    "Model: independent subkeys. Solid: sums over the kept characteristics (lower bounds);",
                    "font-size=\"11\" fill=\"#555\"");
    svg += svg_text(left, height - 8, "dashed: the best single characteristic (trail); dotted: 2^64 texts.",
                    "font-size=\"11\" fill=\"#555\"");
    return svg + "</svg>\n";
}

} // namespace lanemix::cli
