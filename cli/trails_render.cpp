// The renderings of lanemix trails: the text report, JSON and the SVG of the
// weight by round; and those of lanemix trails --scan, with its heat map.
#include "cli/trails_render.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/scan_render.h"
#include "support/format.h"
#include "support/json_describe.h"
#include "support/json_writer.h"
#include "support/options.h"
#include "support/output.h"
#include "support/svg.h"

namespace lanemix::cli {

using namespace support;

using analysis::trail_kind;
using analysis::trail_result;

// Turns finished results into text, JSON and SVG, for one variant and for a scan of many; no
// searching is done here. The single-variant text and chart walk the kinds and then their rounds,
// using the weight where a round was searched and the lower bound where it was not. The scan
// renderings rest on analysis::trail_score: the text ranks variants by it and the heat map colours
// cells by it, finding each variant by its position in the entries. Colours are fixed by kind, so
// a curve and its threshold line match.
const char *trail_kind_colour(trail_kind kind)
{
    return kind == trail_kind::differential ? "#1f5fa8" : "#d0661a";
}

// The label reads "64: 2^64 pairs" or "32: 2^64 texts". Both thresholds stand for the same amount
// of data, because a linear characteristic of weight w needs about 2^(2w) texts, and 2 x 32 = 64.
// The 2^64 is fixed text, so it would not follow a changed threshold.
std::string trail_threshold_level(const svg_round_chart &chart, trail_kind kind, const char *dash)
{
    const double threshold = analysis::trail_threshold(kind);
    return chart.level(threshold, trail_kind_colour(kind), dash,
                       formatted("%.0f: 2^64 %s", threshold, kind == trail_kind::differential ? "pairs" : "texts"));
}

namespace {

// Each word is padded to 16 hex digits, so 5 becomes 0x0000000000000005 and rows of equal length
// line up. An empty list gives an empty string.
std::string words_text(const std::vector<std::uint64_t> &words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += formatted("%s0x%016llx", i == 0 ? "" : " ", static_cast<unsigned long long>(words[i]));
    }
    return text;
}

// Gives an empty string when the round has no check, so the caller can append the result without
// asking. Each line produced ends in a newline. A differential check returns early; the linear
// part is for rows without one.
std::string check_text(const analysis::round_trail &row, const trail_round_check &check)
{
    if (check.differential) {
        const auto &d = *check.differential;
        const double n = static_cast<double>(d.pairs);
        std::string text = formatted("    check, round %d: %llu pairs; expected to follow the characteristic %.1f, "
                                     "followed %llu",
                                     row.round, static_cast<unsigned long long>(d.pairs), d.expected,
                                     static_cast<unsigned long long>(d.followed));
        // Pairs that follow the characteristic also reach its output difference, so reached is at
        // least followed; the excess took other paths. For 2^16 pairs with 80 arrivals the figure
        // is log2(80 / 65536), printed as 2^-9.68. With no arrivals the logarithm would be minus
        // infinity, so -log2(n) is shown, the figure a single arrival would give.
        text += formatted("; reached its output difference %llu (the differential: 2^%.2f; the characteristic "
                          "2^-%.3f)\n",
                          static_cast<unsigned long long>(d.reached),
                          d.reached == 0 ? -std::log2(n) : std::log2(static_cast<double>(d.reached) / n), row.weight);
        return text;
    }
    std::string text;
    // Slot 0 holds the check with the key schedule and slot 1 the one with independent subkeys.
    // Either may be absent, and then has no line.
    for (int s = 0; s < 2; ++s) {
        if (const auto &l = check.linear[s]) {
            // The weight is -log2 of |c|, so the squared correlation compares with 2^(-2 weight):
            // weight 5 is shown as 2^-10.000. The noise figure is printed beside it because a mean
            // close to it says nothing about the characteristic.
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
    // The comparison is with the rounds of this run: with --rounds 6 and a sixth round that may
    // still be below the threshold, there is no margin to state, whatever later rounds would show.
    if (result.last_usable_round == result.config.rounds) {
        return formatted("%s characteristics of weight < %.0f may remain at round %d: no margin",
                         trail_kind_name(result.kind), threshold, result.config.rounds);
    }
    // Prints the stored margin instead of subtracting here, so the sentence agrees with the
    // chart's legend, which uses the same field.
    return formatted("no %s characteristic of weight < %.0f beyond round %d: a margin of %d - %d = %d rounds",
                     trail_kind_name(result.kind), threshold, result.last_usable_round, result.config.rounds,
                     result.last_usable_round, result.margin);
}

// A round's point: a filled dot proven, an open one best found, an open
// triangle a bound only.
std::string round_mark(bool searched, bool proven, double x, double y, const char *colour)
{
    // The value of proven matters just for searched rounds; an unsearched one falls through to the
    // triangle.
    if (searched && proven) {
        return svg_circle(x, y, 4.5, formatted("fill=\"%s\"", colour));
    }
    if (searched) {
        return svg_circle(x, y, 4.5, formatted("fill=\"#fff\" stroke=\"%s\" stroke-width=\"2\"", colour));
    }
    // The path starts at the apex, 5 above the point, goes to 5 right and 4 below it, then 10
    // left, and closes. The white fill hides the curve behind the mark, which works because marks
    // are drawn after the curves.
    return svg_path(formatted("M%.1f %.1f l5 9 h-10 z", x, y - 5),
                    formatted("fill=\"#fff\" stroke=\"%s\" stroke-width=\"1.5\"", colour));
}

} // namespace

// Builds the header, a table for each kind, and a closing sentence with the margins of all kinds.
std::string trails_text(const trails_run &chosen)
{
    std::string text = formatted("lanemix trails: multiplier 0x%04x, rotation %d, rounds 1 to %d, %u threads, ",
                                 chosen.multiplier, chosen.rotation, chosen.rounds, chosen.threads);
    text += chosen.time_limit == 0
                ? std::string("no time limit")
                : formatted("time limit %llu s a kind", static_cast<unsigned long long>(chosen.time_limit));
    // The seed and key schedule affect the checks alone, so they are named just when checks were
    // asked for.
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
            // An unsearched round has a bound but no characteristic to print, and skipping the
            // rest also leaves out its check.
            if (!row.searched) {
                text += formatted("%5d  >= %6.3f  bound (not searched)\n", row.round, row.bound);
                continue;
            }
            text += formatted("%5d  %7.3f  %-18s %8.2f  %s\n", row.round, row.weight,
                              row.proven ? "proven" : "best found, not proven", row.seconds,
                              words_text(row.characteristic).c_str());
            // The true least weight then lies between this bound and the weight printed on the
            // line above.
            if (!row.proven) {
                text +=
                    formatted("       every characteristic of %d rounds weighs at least %.3f\n", row.round, row.bound);
            }
            // checks runs parallel to the rounds, with round 1 at index 0, and needs an entry for
            // each searched round even when nothing was verified; such an entry gives no text.
            text += check_text(row, kind.checks[static_cast<std::size_t>(row.round - 1)]);
        }
        if (result.time_limit_reached) {
            text += "  The time limit ended the search; the rounds after it have bounds only.\n";
        }
    }
    // For example, if 3 rounds weigh at least 10 and 4 rounds at least 15, then 7 rounds weigh at
    // least 25.
    text += "\nBounds of rounds not searched: an (a + b)-round characteristic is an a-round one followed by a\n"
            "b-round one, so its weight is at least B(a) + B(b).\n";
    std::string closing;
    for (const trail_kind_report &kind : chosen.kinds) {
        closing += (closing.empty() ? "" : "; ") + margin_text(kind.result);
    }
    // margin_text starts in lower case so that its clauses can be joined by semicolons; just the
    // first letter of the sentence is raised. The cast to unsigned char is needed because toupper
    // is undefined for negative char values.
    closing[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(closing[0])));
    return text + closing + ".\n";
}

std::string trails_json(const trails_run &chosen)
{
    return described_json(chosen);
}

// The weight by round of both kinds: filled dots proven, open dots best
// found, open triangles bounds only; the thresholds dashed.
std::string trails_svg(const trails_run &chosen)
{
    // The margins leave a plot of 580 by 350: 760 - 70 - 110 wide and 460 - 50 - 60 high.
    const double width = 760;
    const double height = 460;
    const double left = 70;
    const double right = 110;
    const double top = 50;
    const double bottom = 60;
    // Starting at 70 keeps both threshold lines, 64 and 32, inside the plot when all the weights
    // are small.
    double highest = 70;
    for (const trail_kind_report &kind : chosen.kinds) {
        for (const auto &row : kind.result.rounds) {
            highest = std::max(highest, row.searched ? row.weight : row.bound);
        }
    }
    // Adds headroom and rounds up to a multiple of ten: 70 gives 80, and 93.2 gives 110.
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
        const char *colour = trail_kind_colour(result.kind);
        svg += trail_threshold_level(chart, result.kind, "6 4");
        // Solid through the searched rounds, dashed on to the bounds.
        std::string points;
        std::string bound_points;
        std::string marks;
        for (const auto &row : result.rounds) {
            const double x = chart.x_of(row.round);
            const double y = chart.y_of(row.searched ? row.weight : row.bound);
            const std::string point = svg_point(x, y);
            // Each searched round restarts the dashed line at its own point, so the dashes begin
            // where the solid curve ends and leave no gap. With rounds 1 to 5 searched and 6 to 8
            // bounded, the solid line has five points and the dashed one four, from round 5 to 8.
            // This relies on the searched rounds coming first.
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
        // SVG paints in document order, so the marks come after both lines to lie on top of them.
        svg += marks;
        svg += chart.legend(legend_y, colour, "stroke-width=\"2\"",
                            formatted("%s (margin %d)", trail_kind_name(result.kind), result.margin));
        legend_y += 18;
    }
    // The key to the shapes is grey because they mean the same for both kinds, and it calls
    // round_mark so that it matches the marks in the plot.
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

// lanemix trails --scan

using analysis::trail_scan_config;
using analysis::trail_scan_entry;

namespace {

// The length of the best list and the most the worst list can hold.
constexpr std::size_t shown_variants = 10;

// The text also goes into the "Repeat with" command, so it must stay in a form that --multipliers
// accepts.
std::string multiplier_list(const trail_scan_config &config)
{
    return format_list(std::vector<std::uint64_t>(config.multipliers.begin(), config.multipliers.end()), true, true);
}

std::string rotation_list(const trail_scan_config &config)
{
    return format_list(std::vector<std::uint64_t>(config.rotations.begin(), config.rotations.end()), false);
}

// Best first; ties keep the scan's order.
std::vector<const trail_scan_entry *> ranked(const std::vector<trail_scan_entry> &entries,
                                             double (*score)(const trail_scan_entry &))
{
    // The result points into entries, so it is valid just as long as that vector lives and is not
    // resized.
    std::vector<const trail_scan_entry *> order;
    order.reserve(entries.size());
    for (const trail_scan_entry &entry : entries) {
        order.push_back(&entry);
    }
    // The comparison must stay strict: with >= equal scores would each come before the other,
    // which the sort does not allow.
    std::stable_sort(order.begin(), order.end(),
                     [score](const trail_scan_entry *a, const trail_scan_entry *b) { return score(*a) > score(*b); });
    return order;
}

// Scores one kind alone, in the form of analysis::trail_score, so that rank_by can take any of the
// three.
double differential_score(const trail_scan_entry &e)
{
    return analysis::trail_kind_score(e.differential, e.differential_reach, trail_kind::differential);
}
double linear_score(const trail_scan_entry &e)
{
    return analysis::trail_kind_score(e.linear, e.linear_reach, trail_kind::linear);
}

// No weights at all means the kind was not scanned, and the column stays blank. Otherwise the last
// element is the weight at round R, or a dash if the search stopped before it. Both parts have a
// fixed width, 8 and 6 characters with or without a value, to match the 14 of the header.
std::string weight_cell(const std::vector<std::optional<double>> &weights, const std::optional<int> &reach)
{
    if (weights.empty()) {
        return "";
    }
    std::string cell = weights.back() ? formatted("%8.3f", *weights.back()) : std::string("       -");
    cell += reach ? formatted("  r%-3d", *reach) : std::string("  -   ");
    return cell;
}

// The rank is the position in the sorted list, so tied variants get different numbers here, unlike
// in the sentence about the default.
std::string variant_line(std::size_t rank, const trail_scan_entry &e)
{
    return formatted("%6zu  0x%04X  %8d  %s  %s  %6.3f\n", rank, e.multiplier, e.rotation,
                     weight_cell(e.differential, e.differential_reach).c_str(),
                     weight_cell(e.linear, e.linear_reach).c_str(), analysis::trail_score(e));
}

} // namespace

// Ranks the entries once by the smaller margin and takes both the best and the worst table from
// that order, then places the default variant among them.
std::string trail_scan_text(const trail_scan_config &config, const std::vector<trail_scan_entry> &entries)
{
    const int r = config.rounds;
    // The c_str pointers belong to temporaries that live until this whole statement ends; stored
    // in a pointer variable beforehand, they would dangle.
    std::string text =
        formatted("Trail scan of %s variants (multipliers %s; rotations %s), rounds 1-%d, kind %s, %s\n",
                  grouped(entries.size()).c_str(), multiplier_list(config).c_str(), rotation_list(config).c_str(), r,
                  analysis::trail_scan_kind_name(config),
                  config.time_limit > 0 ? formatted("time limit %.0f s a variant and kind", config.time_limit).c_str()
                                        : "no time limit");
    // Values are written out even where they equal the defaults, so the command does not depend on
    // those defaults.
    text += formatted("Repeat with: lanemix trails --scan --multipliers %s --rotations %s --rounds %d --kind %s%s\n",
                      multiplier_list(config).c_str(), rotation_list(config).c_str(), r,
                      analysis::trail_scan_kind_name(config),
                      config.time_limit > 0 ? formatted(" --time-limit %.0f", config.time_limit).c_str() : "");
    // With R = 8, reaching the threshold at round 6 scores 2 + 8 - 6 = 4, and reaching it at round
    // 8 scores 2. A linear weight of 24 at round 8 scores 24 / 32 = 0.75. A kind that reaches its
    // threshold thus ranks above one that does not.
    text += "Model: independent subkeys (a Markov cipher). Each weight is the proven least weight of one\n"
            "characteristic (not of a differential or a linear hull); '-' where the search stopped (past the\n"
            "threshold, or out of time). Reach: the first round whose weight is at least the threshold\n"
            "(differential 64, linear 32). Score: a kind reaching its threshold at round t scores 2 + R - t, one\n"
            "that does not its weight at round R over the threshold; a variant scores the smaller of its kinds.\n";
    const auto order = ranked(entries, analysis::trail_score);
    const std::string header = formatted("\n  rank  multiplier rotation  %s  %s   score\n",
                                         config.differential ? formatted("diff@%-3d reach", r).c_str() : "",
                                         config.linear ? formatted(" lin@%-3d reach", r).c_str() : "");
    text += formatted("\nThe %zu best variants by the smaller margin:", std::min(shown_variants, order.size()));
    text += header;
    for (std::size_t i = 0; i < std::min(shown_variants, order.size()); ++i) {
        text += variant_line(i + 1, *order[i]);
    }
    if (order.size() > shown_variants) {
        // Keeps the two tables from overlapping. With 14 variants it is max(10, 4) = 10, so ranks
        // 11 to 14 are listed; with 30 it is 20, for ranks 21 to 30. The subtraction cannot wrap,
        // as there are more than ten entries here.
        const std::size_t first = std::max(shown_variants, order.size() - shown_variants);
        text += formatted("\nThe %zu worst:", order.size() - first);
        text += header;
        for (std::size_t i = first; i < order.size(); ++i) {
            text += variant_line(i + 1, *order[i]);
        }
    }
    // The default may be absent, since the scan covers just the lists the user gave.
    const auto found = std::find_if(order.begin(), order.end(), [](const trail_scan_entry *e) {
        return e->multiplier == default_multiplier && e->rotation == default_rotation;
    });
    if (found != order.end()) {
        const trail_scan_entry &d = **found;
        // Ranks count the variants that score strictly better, plus one.
        const auto rank_by = [&](double (*score)(const trail_scan_entry &)) {
            // With scores 5, 5 and 4, either of the first two gets rank 1 and the last gets rank
            // 3. It counts over entries, so it does not depend on the sorted order.
            return 1 + std::count_if(entries.begin(), entries.end(),
                                     [&](const trail_scan_entry &e) { return score(e) > score(d); });
        };
        text += formatted("\nThe default (0x%04X, %d): rank %td of %zu by the smaller margin", default_multiplier,
                          default_rotation, rank_by(analysis::trail_score), entries.size());
        // A kind that was not scanned has no weights to rank by.
        if (config.differential) {
            text += formatted("; differential %td", rank_by(differential_score));
        }
        if (config.linear) {
            text += formatted("; linear %td", rank_by(linear_score));
        }
        text += " (ties share the better rank).\n";
    } else {
        text += formatted("\nThe default (0x%04X, %d) is not in the scan.\n", default_multiplier, default_rotation);
    }
    return text;
}

std::string trail_scan_json(const trail_scan_config &config, const std::vector<trail_scan_entry> &entries, bool sharded)
{
    return described_json(analysis::trail_scan_report{config, entries, sharded});
}

namespace {

// Scores below 1 (no reach within the rounds) from light to orange by the
// weight's share of the threshold; reached ones green, darker with more
// rounds to spare.
std::string colour_of(double score)
{
    static const char *const below[] = {"#fff5eb", "#fee6ce", "#fdd0a2", "#fdae6b", "#fd8d3c",
                                        "#f16913", "#d94801", "#a63603", "#7f2704", "#5a1a02"};
    static const char *const reached[] = {"#c7e9c0", "#a1d99b", "#74c476", "#41ab5d", "#238b45", "#006d2c", "#00441b"};
    if (score < 1) {
        // Each tenth has its own shade: 0.75 takes index 7. The clamp keeps values outside the
        // range within the table.
        return below[std::clamp(static_cast<int>(score * 10), 0, 9)];
    }
    // Undoes the 2 in the score, which leaves R - t, the rounds to spare: a score of 2 takes the
    // lightest green, and 8 or more the darkest.
    return reached[std::clamp(static_cast<int>(score) - 2, 0, 6)];
}

// The swatches sit at a fixed height, from 56 to 70, above their labels at 84. Callers move 16
// along for each, which leaves a gap of 2.
std::string legend_swatch(double x, const std::string &colour)
{
    return svg_rect(x, 56, 14, 14, "fill=\"" + colour + "\" stroke=\"#444\" stroke-width=\"0.5\"");
}

} // namespace

// Draws one row for each rotation and one column for each multiplier, or for each group of
// neighbouring multipliers when there are too many to show singly.
std::string trail_scan_svg(const trail_scan_config &config, const std::vector<trail_scan_entry> &entries)
{
    const std::size_t multipliers = config.multipliers.size();
    const std::size_t rotations = config.rotations.size();
    // At most 128 columns, with both divisions rounded up so that no multiplier is dropped. 200
    // multipliers give 2 to a bin and 100 bins; 32768 give 256 to a bin and 128 bins. The list
    // must not be empty, because columns is a divisor.
    const std::size_t columns = std::min<std::size_t>(multipliers, 128);
    const std::size_t per_bin = (multipliers + columns - 1) / columns;
    const std::size_t bins = (multipliers + per_bin - 1) / per_bin;
    // Cells share a width of 768: 100 bins are 7.68 wide each, and 128 bins are 6.
    const double cell_width = std::max(6.0, 768.0 / static_cast<double>(bins));
    const double cell_height = rotations > 32 ? 10.0 : 16.0;
    const double left = 80;
    const double top = 96;
    const double grid_width = cell_width * static_cast<double>(bins);
    const double grid_height = cell_height * static_cast<double>(rotations);
    // The 820 leaves room for the titles and the two legends beside each other, which need more
    // than the grid's width.
    const double width = left + std::max(grid_width, 820.0) + 40;
    const double height = top + grid_height + 64;

    std::string svg = svg_begin(width, height);
    svg += svg_text(left, 26,
                    formatted("Proven margins by rotation and multiplier: %s variants, rounds 1-%d",
                              grouped(entries.size()).c_str(), config.rounds),
                    "font-size=\"17\" font-weight=\"bold\"");
    svg += svg_text(left, 44,
                    formatted("Kind %s, independent subkeys. A cell: %s; blue: (0x%04X, %d).",
                              analysis::trail_scan_kind_name(config),
                              per_bin == 1 ? "a variant's score (the smaller margin of its kinds)"
                                           : formatted("the median score of %zu multipliers", per_bin).c_str(),
                              default_multiplier, default_rotation),
                    "font-size=\"12\" fill=\"#333\"");
    double at = left;
    for (int step = 0; step < 10; ++step) {
        // The 0.05 samples the middle of each tenth, so floating-point rounding cannot pick the
        // neighbouring shade.
        svg += legend_swatch(at, colour_of(step / 10.0 + 0.05));
        at += 16;
    }
    svg += svg_text(left, 84, "weight at the last round / threshold, 0 to 1", "font-size=\"11\"");
    at = left + 330; // past the first legend's label
    const double reached_at = at;
    for (int step = 0; step < 7; ++step) {
        // A score of 2 + step stands for step rounds to spare, so the seven swatches run through
        // the greens in order.
        svg += legend_swatch(at, colour_of(2 + step));
        at += 16;
    }
    svg += svg_text(reached_at, 84, "threshold reached: 0 to 6+ rounds to spare", "font-size=\"11\"");

    // Inside this group coordinates count from the grid's corner; the axis labels come after its
    // end and add left and top themselves.
    svg += svg_group(svg_translate(left, top) + " shape-rendering=\"crispEdges\"");
    std::vector<double> scores;
    for (std::size_t row = 0; row < rotations; ++row) {
        for (std::size_t bin = 0; bin < bins; ++bin) {
            scores.clear();
            // The last bin may hold fewer multipliers: 129 of them in pairs make 65 bins, the last
            // with one.
            for (std::size_t column = bin * per_bin; column < std::min(multipliers, (bin + 1) * per_bin); ++column) {
                // With 3 rotations, column 2 and row 1 give 2 x 3 + 1 = 7. Entries in another
                // order would be drawn in the wrong cells.
                const std::size_t index = column * rotations + row; // multiplier, then rotation
                // Positions beyond the end are skipped, and a bin left with no scores is not
                // drawn.
                if (index < entries.size()) {
                    scores.push_back(analysis::trail_score(entries[index]));
                }
            }
            if (scores.empty()) {
                continue;
            }
            // Puts the median in place without a full sort. For an even count it is the upper of
            // the middle two: of four scores, the third smallest.
            std::nth_element(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(scores.size() / 2),
                             scores.end());
            svg += svg_rect(static_cast<double>(bin) * cell_width, static_cast<double>(row) * cell_height, cell_width,
                            cell_height, "fill=\"" + colour_of(scores[scores.size() / 2]) + "\"");
        }
    }
    // Comes after the cells so that they do not cover it, and before the group ends because its
    // sizes are in the grid's coordinates.
    svg += heat_map_frame(config.rotations, config.multipliers, per_bin,
                          {cell_width, cell_height, grid_width, grid_height}, 1);
    svg += svg_group_end();
    // Axes: a label every few rows and bins.
    const std::size_t row_step = std::max<std::size_t>(1, rotations / 16);
    // Up to 31 rotations each row is labelled; with 63 the step is 3, for 21 labels. The 0.8 sets
    // the text's baseline near the bottom of its row.
    for (std::size_t row = 0; row < rotations; row += row_step) {
        svg += svg_text(left - 6, top + (static_cast<double>(row) + 0.8) * cell_height,
                        std::to_string(config.rotations[row]), "font-size=\"10\" text-anchor=\"end\"");
    }
    const std::size_t bin_step = std::max<std::size_t>(1, bins / 8);
    // Each label is the first multiplier of its bin. 128 bins give a step of 16 and 8 labels; with
    // fewer than 16 bins each one is labelled.
    for (std::size_t bin = 0; bin < bins; bin += bin_step) {
        svg += svg_text(left + static_cast<double>(bin) * cell_width, top + grid_height + 14,
                        formatted("0x%04X", config.multipliers[bin * per_bin]), "font-size=\"10\"");
    }
    svg += svg_text(left + grid_width / 2, top + grid_height + 32, "multiplier",
                    "font-size=\"12\" text-anchor=\"middle\"");
    svg += svg_text(svg_number(20), top + grid_height / 2, "rotation",
                    "font-size=\"12\" text-anchor=\"middle\" " + svg_turn(20, top + grid_height / 2));
    return svg + "</svg>\n";
}

} // namespace lanemix::cli
