// The renderings of lanemix analyze: the text report, JSON and SVG of an
// analysis (those of a scan are in scan_render.cpp, shared with merge).
#include "cli/analyze_render.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/format.h"
#include "support/json_describe.h"
#include "support/output.h"
#include "support/svg.h"

namespace lanemix::cli {

using namespace support;

using namespace analysis;

// The text report.

namespace {

// Renders an avalanche result as text, JSON or SVG, each returned as a complete string. The text
// report lists settings, thresholds and a row per round, while the JSON is left to
// described_json(). analysis_svg() fixes the page layout first, then places a heatmap panel per
// round, a legend and a chart of the worst bias. Panels and legend share a colour_scale, so the
// colours mean the same in both, and the report and the chart take their noise levels from
// noise_bias() with the same number of tested cells.
std::string cell_name(int input)
{
    if (input < 64) {
        return formatted("p%d", input);
    }
    return formatted("k%d", input - 64);
}

// Takes the first round from which all later ones pass, or nothing if there is none. From round 5
// of 16 the margin is 11; from the last round it is 0, which prints as "0 rounds".
std::string diffusion_verdict(const std::optional<int> &from, int rounds)
{
    if (!from) {
        return formatted("No full diffusion within %d round%s.\n", rounds, rounds == 1 ? "" : "s");
    }
    const int margin = rounds - *from;
    return formatted("Full diffusion from round %d of %d: a margin of %d round%s.\n", *from, rounds, margin,
                     margin == 1 ? "" : "s");
}

} // namespace

// Reads the settings from the result itself, so the report describes the run that was made. Only
// the thread count and kernel name come from facts, as the caller may have corrected the former
// after the run.
std::string analysis_text(const avalanche_result &result, const run_facts &facts)
{
    const avalanche_config &config = result.config;
    std::string text;
    const std::string rounds =
        config.variant.rounds == 1 ? std::string("round 1") : formatted("rounds 1-%d", config.variant.rounds);
    const bool constants = config.variant.schedule_kind == key_schedule_kind::constants;
    text += formatted("Avalanche of multiplier 0x%04X, rotation %d%s, %s: %" PRIu64 " samples, seed 0x%016" PRIX64
                      ", %u thread%s (%s kernel)\n",
                      config.variant.multiplier, config.variant.rotation,
                      constants ? ", key schedule with round constants" : "", rounds.c_str(), config.samples,
                      config.seed, facts.threads, facts.threads == 1 ? "" : "s", facts.implementation);
    text += formatted("Repeat with: lanemix analyze --multiplier 0x%04X --rotation %d%s --rounds %d --samples %" PRIu64
                      " --seed 0x%016" PRIX64 "\n\n",
                      config.variant.multiplier, config.variant.rotation, constants ? " --key-schedule constants" : "",
                      config.variant.rounds, config.samples, config.seed);
    text += "Each sample is a random key and plaintext; each of the 192 input bits (p0-p63 of the\n"
            "plaintext, k0-k127 of the key) is flipped in turn and the state after every round is\n"
            "compared with the unflipped one. A cell is one (input bit, output bit) pair.\n";
    // The p-value correction covers all rounds at once, so the quoted thresholds need the total:
    // 16 rounds of 192 * 64 cells are 196608 tests.
    const int tested = config.variant.rounds * cells;
    text += formatted("Flip fraction: mean / stddev of the share of the 64 state bits that changed; ideal\n"
                      "0.500000 / 0.062500. Worst: the cell whose flip rate is furthest from 1/2, with its\n"
                      "p-value corrected for all %s cells of the %d round%s tested, so that noise alone\n"
                      "fails a round of the run with probability %g; noise gives a worst bias near %.4f,\n"
                      "and a round passes with no cell that never or always flips and p >= %g (a worst\n"
                      "bias below %.4f). Diffusion is full from the first round r such that r and every\n"
                      "later round pass.\n\n",
                      grouped(static_cast<std::uint64_t>(tested)).c_str(), config.variant.rounds,
                      config.variant.rounds == 1 ? "" : "s", pass_level, noise_bias(config.samples, 0.5, tested),
                      pass_level, noise_bias(config.samples, pass_level, tested));
    // The spacing of this heading is aligned by hand with the row format below, so a changed field
    // width has to be carried over here.
    text += "round  plaintext flip     key flip           never  always  worst cell    bias      p-value    verdict\n";
    for (const round_verdict &verdict : result.per_round) {
        // Joined first so that the row can pad it as one field, for example k127>s63.
        const std::string cell = cell_name(verdict.worst.input) + formatted(">s%d", verdict.worst.output);
        text += formatted("%5d  %.6f/%.6f  %.6f/%.6f  %5" PRIu64 "  %6" PRIu64 "  %-12s  %.6f  %-9.3g  %s\n",
                          verdict.round, verdict.plaintext_flip.mean, verdict.plaintext_flip.stddev,
                          verdict.key_flip.mean, verdict.key_flip.stddev, verdict.never_flipped, verdict.always_flipped,
                          cell.c_str(), verdict.worst.bias, verdict.worst.p, verdict.passes ? "passes" : "fails");
    }
    text += "\n" + diffusion_verdict(result.full_diffusion_round, config.variant.rounds);
    return text;
}

// The JSON: fixed keys, integers as integers, other numbers to 17 significant
// digits, no timings.

std::string analysis_json(const avalanche_result &result)
{
    return described_json(result);
}

// The picture of an analysis: the avalanche matrix of every round as a
// heatmap (small multiples), and the worst cell's bias by round against the
// level that noise gives, on a log scale.

namespace {

// The panel sizes follow from this: 64 * 1.5 = 96 wide and 192 * 1.5 = 288 high. A full row of
// eight panels with seven gaps is then 8 * 96 + 7 * 26 = 950 wide, inside the 1000 that
// analysis_svg() reserves as a minimum.
constexpr double cell = 1.5;                // a cell's side, in pixels
constexpr double panel_width = 64 * cell;   // output bits across
constexpr double panel_height = 192 * cell; // input bits down
constexpr int panels_per_row = 8;
constexpr double gap_x = 26;
// The gap holds the text between two rows of panels: the verdict and the bit numbers reach 26
// below a panel, and the title of the next one sits 8 above it.
constexpr double gap_y = 58;
constexpr double left = 70;
constexpr double top = 104;

// panel() compares colours by pointer, not by text, so colour() must keep returning these very
// constants and the entries of the two tables.
const char *const never_colour = "#000000";
const char *const always_colour = "#f2c200";
const char *const noise_colour = "#ffffff";
// Five steps from the noise level up to a bias of 1/2, for fewer flips than
// half (blue) and for more (red).
const char *const fewer_colours[5] = {"#d6e4f5", "#a8c6ea", "#6c9fd8", "#3a72bd", "#16437e"};
const char *const more_colours[5] = {"#f8d9cf", "#f0ab95", "#e2755a", "#c43f2a", "#861a10"};

// Maps how often a cell flipped to a fill colour. samples must be the count the tally was made
// with, and noise must be above zero because it is used as a divisor and inside a logarithm.
struct colour_scale {
    std::uint64_t samples;
    double noise; // three standard deviations of a cell's rate under noise

    [[nodiscard]] const char *colour(std::uint64_t count) const
    {
        // The two exact cases come before the noise test because a small run would hide them: with
        // 4 samples noise is 0.75, and even a cell that never flips, at bias -0.5, would be drawn
        // as noise.
        if (count == 0) {
            return never_colour;
        }
        if (count == samples) {
            return always_colour;
        }
        const double bias = static_cast<double>(count) / static_cast<double>(samples) - 0.5;
        if (std::fabs(bias) < noise) {
            return noise_colour;
        }
        // Places the bias on a log scale from noise (0) to 1/2 (1). With 10000 samples noise is
        // 0.015; a cell that flips 6000 times has bias 0.1, so level is 1.90 / 3.51 = 0.54 and
        // step is 2. The guard avoids dividing by zero when noise reaches 1/2.
        const double span = std::log(0.5 / noise);
        const double level = span > 0 ? std::log(std::fabs(bias) / noise) / span : 1.0;
        // A level of 1 would give index 5, one past the end of the tables, so the clamp brings it
        // back to 4.
        const int step = std::clamp(static_cast<int>(level * 5), 0, 4);
        return bias < 0 ? fewer_colours[step] : more_colours[step];
    }
};

// Draws one round's matrix with its upper left corner at (x, y). Everything inside the group uses
// coordinates relative to that corner, so the labels above and to the left have negative ones.
std::string panel(const avalanche_result &result, const round_verdict &verdict, double x, double y,
                  const colour_scale &scale, bool first_in_row)
{
    std::string svg;
    // Rounds count from 1 but the tally starts at 0, hence the minus one: round 3 begins at 2 *
    // 12288 = 24576. The pointer then covers the cells of this round only.
    const std::uint32_t *counts = &result.tally.flips[static_cast<std::size_t>(verdict.round - 1) * cells];
    // Whole pixels for the cells: no seams between rows.
    svg += svg_group(svg_translate(x, y) + " shape-rendering=\"crispEdges\"");
    // The whole panel is first painted in the noise colour, so cells within noise need no
    // rectangle of their own, which keeps the file small.
    svg += svg_rect(0, 0, panel_width, panel_height, formatted("fill=\"%s\"", noise_colour));
    // A row's cells of one colour merged into one rectangle.
    for (int input = 0; input < input_bits; ++input) {
        // The loop header has no increment: each pass jumps to the end of the run just found. As
        // end starts at output + 1, every pass advances by at least one cell.
        for (int output = 0; output < output_bits;) {
            // Equal colours share one pointer, so comparing pointers is enough to find the run.
            // Cells 4 to 9 of one colour become a single rectangle at x = 6, 9 wide.
            const char *colour = scale.colour(counts[input * output_bits + output]);
            int end = output + 1;
            while (end < output_bits && scale.colour(counts[input * output_bits + end]) == colour) {
                ++end;
            }
            if (colour != noise_colour) {
                svg += svg_rect(output * cell, input * cell, (end - output) * cell, cell,
                                formatted("fill=\"%s\"", colour));
            }
            output = end;
        }
    }
    // The plaintext and the two key halves.
    for (const int boundary : {64, 128}) {
        // The lines fall at 64 * 1.5 = 96 and 128 * 1.5 = 192, and are drawn after the cells so
        // that these do not cover them.
        svg += svg_line(0, boundary * cell, panel_width, boundary * cell, "stroke=\"#888\" stroke-width=\"1\"");
    }
    svg += svg_rect(0, 0, panel_width, panel_height, "fill=\"none\" stroke=\"#444\" stroke-width=\"1\"");
    svg += svg_text(panel_width / 2, -8, formatted("round %d", verdict.round),
                    "text-anchor=\"middle\" font-size=\"12\" font-weight=\"bold\"");
    svg += svg_text(panel_width / 2, panel_height + 14, verdict.passes ? "passes" : "fails",
                    verdict.passes ? "text-anchor=\"middle\" font-size=\"11\" fill=\"#1b7a2e\""
                                   : "text-anchor=\"middle\" font-size=\"11\" fill=\"#b3261e\"");
    svg += svg_text(0, panel_height + 26, "0", "font-size=\"9\" fill=\"#555\"");
    svg += svg_text(panel_width, panel_height + 26, "63", "text-anchor=\"end\" font-size=\"9\" fill=\"#555\"");
    // Each label is centred on its band of 64 rows, hence rows 32, 96 and 160. The text extends to
    // the left of the panel, where only the first column has the page margin to hold it.
    if (first_in_row) {
        svg += svg_text(-4, 32 * cell + 3, "p0-63", "text-anchor=\"end\" font-size=\"9\" fill=\"#555\"");
        svg += svg_text(-4, 96 * cell + 3, "k0-63", "text-anchor=\"end\" font-size=\"9\" fill=\"#555\"");
        svg += svg_text(-4, 160 * cell + 3, "k64-127", "text-anchor=\"end\" font-size=\"9\" fill=\"#555\"");
    }
    svg += svg_group_end();
    return svg;
}

// The offsets are fixed numbers chosen to fit the label lengths, so a longer label needs the
// entries after it moved by hand.
std::string legend(double x, double y, const colour_scale &scale)
{
    std::string svg = svg_group(svg_translate(x, y) + " font-size=\"11\"");
    const auto swatch = [&](double at, const char *colour, const std::string &label) {
        return svg_rect(at, 0, 12, 12, formatted("fill=\"%s\" stroke=\"#444\" stroke-width=\"0.5\"", colour)) +
               svg_text(at + 16, 10, label);
    };
    svg += swatch(0, never_colour, "never flips");
    svg += swatch(90, always_colour, "always flips");
    svg += swatch(190, noise_colour, formatted("within noise (|bias| < %.4f, 3 sd)", scale.noise));
    // Five squares of 12 take the blue steps from 420 to 480; the 140 added afterwards leaves room
    // for their label, so the red steps start at 620.
    double at = 420;
    for (const char *colour : fewer_colours) {
        svg += svg_rect(at, 0, 12, 12, formatted("fill=\"%s\"", colour));
        at += 12;
    }
    svg += svg_text(at + 4, 10, "fewer flips than half");
    at += 140;
    for (const char *colour : more_colours) {
        svg += svg_rect(at, 0, 12, 12, formatted("fill=\"%s\"", colour));
        at += 12;
    }
    svg += svg_text(at + 4, 10, "more flips than half");
    svg += svg_text(420, 26, "darker: a larger bias, on a log scale from the noise level to 1/2", "fill=\"#555\"");
    svg += svg_group_end();
    return svg;
}

// Draws the worst bias of each round on a log axis within a width by height box, with labels
// outside it on the left, on the right and below. The caller has to leave margins for them.
std::string bias_chart(const avalanche_result &result, double x, double y, double width, double height)
{
    const std::uint64_t samples = result.config.samples;
    const int tested = result.config.variant.rounds * cells;
    const double typical = noise_bias(samples, 0.5, tested);
    const double pass = noise_bias(samples, pass_level, tested);
    // The axis must reach below the noise level and below every plotted bias. Zero biases are left
    // out of the search, since their logarithm would push the lower end to minus infinity.
    double low = typical / 4;
    for (const round_verdict &verdict : result.per_round) {
        if (verdict.worst.bias > 0) {
            low = std::min(low, verdict.worst.bias / 2);
        }
    }
    const double high = 0.5;
    // Rounded down to a whole decade so that the axis starts on a grid line: a low of 0.0048 has
    // logarithm -2.3, giving -3 and an axis from 0.001.
    const double decades_low = std::floor(std::log10(low));
    // SVG's y grows downwards, hence the 1 minus. On an axis from 0.001 with height 220, a bias of
    // 0.5 lands at 0, 0.001 at 220 and 0.01 at about 138. A bias of zero is clamped to the bottom
    // edge.
    const auto y_of = [&](double bias) {
        const double clamped = std::max(bias, std::pow(10.0, decades_low));
        return height * (1 - (std::log10(clamped) - decades_low) / (std::log10(high) - decades_low));
    };
    const int rounds = result.config.variant.rounds;
    // A single round is centred, because the general formula would divide by rounds - 1 = 0.
    // Multiplying by width first keeps the rest in floating point.
    const auto x_of = [&](int round) { return rounds == 1 ? width / 2 : width * (round - 1) / (rounds - 1); };

    std::string svg = svg_group(svg_translate(x, y) + " font-size=\"11\"");
    svg += svg_text(width / 2, -16,
                    "The worst cell's bias |flip rate - 1/2| by round, against what noise gives for " +
                        std::to_string(samples) + " samples",
                    "text-anchor=\"middle\" font-size=\"13\" font-weight=\"bold\"");
    svg += svg_rect(0, 0, width, height, "fill=\"#fafafa\" stroke=\"#444\" stroke-width=\"0.8\"");
    // Grid lines stand at whole decades up to 1/2; from 0.001 these are 0.001, 0.01 and 0.1. The
    // small tolerance absorbs rounding in the logarithm.
    for (int step = 0; decades_low + step <= std::log10(high) + 1e-9; ++step) {
        const double value = std::pow(10.0, decades_low + step);
        svg += svg_line(0, y_of(value), width, y_of(value), "stroke=\"#ddd\"");
        svg += svg_text(-6, y_of(value) + 4, formatted("%g", value), "text-anchor=\"end\"");
    }
    // The top of the axis is not a power of ten, so the loop above never labels it.
    svg += svg_text(-6, y_of(high) + 4, "0.5", "text-anchor=\"end\"");
    for (int round = 1; round <= rounds; ++round) {
        svg += svg_text(x_of(round), height + 16, std::to_string(round), "text-anchor=\"middle\"");
    }
    svg += svg_text(width / 2, height + 34, "round", "text-anchor=\"middle\"");
    svg += svg_text(-52, height / 2, "worst bias (log scale)",
                    ("text-anchor=\"middle\" " + svg_turn(-52, height / 2)).c_str());
    // The two levels lie close together: one label above its line, one below.
    const auto level = [&](double value, const char *colour, const std::string &label, double shift) {
        return svg_line(0, y_of(value), width, y_of(value),
                        formatted("stroke=\"%s\" stroke-dasharray=\"6 4\"", colour)) +
               svg_text(width + 8, y_of(value) + shift, label, formatted("fill=\"%s\"", colour).c_str());
    };
    svg += level(typical, "#666", formatted("noise: typical worst %.4f", typical), 12);
    svg += level(pass, "#b3261e", formatted("pass level %.4f (p = %g)", pass, pass_level), -3);

    std::string points;
    for (const round_verdict &verdict : result.per_round) {
        points += svg_point(x_of(verdict.round), y_of(verdict.worst.bias));
    }
    svg += svg_polyline(points, "fill=\"none\" stroke=\"#333\" stroke-width=\"1.5\"");
    // The markers come after the connecting line so that they lie on top of it.
    for (const round_verdict &verdict : result.per_round) {
        svg += svg_circle(x_of(verdict.round), y_of(verdict.worst.bias), 4,
                          verdict.passes ? "fill=\"#1b7a2e\"" : "fill=\"#b3261e\"");
    }
    // This key sits to the right of the box, in the strip that analysis_svg() keeps free by
    // subtracting 190 from the chart width.
    svg +=
        svg_circle(width + 14, height - 34, 4, "fill=\"#1b7a2e\"") + svg_text(width + 22, height - 30, "round passes");
    svg +=
        svg_circle(width + 14, height - 16, 4, "fill=\"#b3261e\"") + svg_text(width + 22, height - 12, "round fails");
    svg += svg_group_end();
    return svg;
}

} // namespace

// Computes all positions before drawing, because svg_begin() needs the final width and height. The
// vertical order is title, legend, panels, chart, and the chart's position depends on the number
// of panel rows.
std::string analysis_svg(const avalanche_result &result)
{
    const avalanche_config &config = result.config;
    const int rounds = config.variant.rounds;
    const int columns = std::min(rounds, panels_per_row);
    // Integer division rounded up: 8 rounds give one row, 9 to 16 give two.
    const int rows = (rounds + panels_per_row - 1) / panels_per_row;
    const double grid_width = columns * panel_width + (columns - 1) * gap_x;
    // For 16 rounds this is 104 + 2 * (288 + 58) + 60 = 856. The 220 added for the height below is
    // the chart's height and must match the one passed to bias_chart().
    const double chart_top = top + rows * (panel_height + gap_y) + 60;
    // The minimum of 1000 keeps the title, legend and chart from shrinking with the grid when
    // there are few rounds.
    const double chart_width = std::max(grid_width, 1000.0) - 190;
    const double width = left + std::max(grid_width, 1000.0) + 60;
    const double height = chart_top + 220 + 60;
    // The flip rate of an unbiased cell has standard deviation 0.5 / sqrt(samples). For 10000
    // samples that is 0.005, so cells within 0.015 of 1/2 are drawn as noise.
    const colour_scale scale{config.samples, 3 * 0.5 / std::sqrt(static_cast<double>(config.samples))};

    std::string svg;
    svg += svg_begin(width, height);
    const std::string verdict = result.full_diffusion_round ? formatted("full diffusion from round %d of %d",
                                                                        *result.full_diffusion_round, rounds)
                                                            : formatted("no full diffusion within %d rounds", rounds);
    const char *schedule =
        config.variant.schedule_kind == key_schedule_kind::constants ? ", round-constant key schedule" : "";
    svg += svg_text(left, 26,
                    formatted("Avalanche of multiplier 0x%04X, rotation %d%s, by round: %s", config.variant.multiplier,
                              config.variant.rotation, schedule, verdict.c_str()),
                    "font-size=\"17\" font-weight=\"bold\"");
    svg += svg_text(left, 44,
                    formatted("%" PRIu64 " samples, seed 0x%016" PRIX64 ". Each panel: a row per flipped input bit "
                              "(plaintext p, key k), a column per output bit of the state after that round.",
                              config.samples, config.seed),
                    "font-size=\"12\" fill=\"#333\"");
    svg += legend(left, 56, scale);
    // Panels run left to right, then down: index 9, the tenth round, goes to row 1, column 1.
    // per_round must hold an entry for each of the configured rounds.
    for (int index = 0; index < rounds; ++index) {
        const int row = index / panels_per_row;
        const int column = index % panels_per_row;
        svg += panel(result, result.per_round[static_cast<std::size_t>(index)], left + column * (panel_width + gap_x),
                     top + 14 + row * (panel_height + gap_y), scale, column == 0);
    }
    svg += svg_text(left + grid_width / 2, chart_top - 54, "output bit", "text-anchor=\"middle\" font-size=\"12\"");
    svg += svg_text(18, top + 14 + panel_height / 2, "input bit",
                    ("text-anchor=\"middle\" font-size=\"12\" " + svg_turn(18, top + 14 + panel_height / 2)).c_str());
    svg += bias_chart(result, left + 10, chart_top, chart_width, 220);
    svg += "</svg>\n";
    return svg;
}

} // namespace lanemix::cli
