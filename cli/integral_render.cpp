// lanemix integral's report: text, JSON and SVG.
#include "cli/integral_render.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "support/format.h"
#include "support/json_describe.h"
#include "support/options.h"
#include "support/output.h"
#include "support/svg.h"

namespace lanemix::cli {

using namespace support;

namespace {

using analysis::cube_row;

// The bits of the cube as a printed list, used in the text tables, the cube's heading and the SVG
// caption alike.
std::string cube_list(std::uint64_t cube)
{
    return format_list(analysis::cube_bits(cube), false);
}

using analysis::reach_by_data;
using analysis::shown_balanced;
using analysis::shown_cube;
using analysis::shown_proven;

// min..max over the trials of the bits whose sum was zero, by round - 1
// (one cube only: a search keeps no sums).
std::pair<int, int> zero_sums(const integral_report &report, std::size_t round)
{
    // The two ends start crossed, so the first trial sets both. With no trials at all the result
    // stays {64, 0}.
    int low = 64;
    int high = 0;
    for (const auto &sums : report.measured.sums) {
        // A clear bit in a trial's sum means that bit was balanced in that trial. A sum of 0xff
        // has 8 bits set, so it counts 64 - 8 = 56 zeros.
        const int zeros = 64 - std::popcount(sums[round]);
        low = std::min(low, zeros);
        high = std::max(high, zeros);
    }
    return {low, high};
}

// `found`: "found balanced" or "proven balanced".
std::string margin_line(const char *what, const char *found, int reach, int rounds)
{
    // A reach is a round counted from 1, so 0 is free to mean that no round had such a bit. It
    // gets its own wording because no margin can be stated from it.
    if (reach == 0) {
        return formatted("%s: no bit %s after round 1 either", what, found);
    }
    // The last round run still shows a balanced bit, so there is nothing left to subtract.
    if (reach >= rounds) {
        return formatted("%s: bits %s at round %d: no margin", what, found, rounds);
    }
    // With a reach of 5 in 8 rounds this reads "no bit found balanced beyond round 5: a margin of
    // 8 - 5 = 3 rounds".
    return formatted("%s: no bit %s beyond round %d: a margin of %d - %d = %d rounds", what, found, reach, rounds,
                     reach, rounds - reach);
}

std::string trails_line(const trail_margins &t)
{
    // Both kinds of characteristic share one sentence, and each carries its own cut flag, since
    // one search may hit the time limit while the other finishes.
    const auto one = [&](const char *kind, int last, int margin, bool cut) {
        return formatted("%s characteristics usable to round %d, margin %d%s", kind, last, margin,
                         cut ? " (time limit reached: later rounds by bounds, so the margin may be larger)" : "");
    };
    return formatted("Beside them (lanemix trails, %llu s a kind; independent subkeys):\n  ",
                     static_cast<unsigned long long>(t.time_limit)) +
           one("differential", t.differential_last, t.differential_margin, t.differential_cut) + ";\n  " +
           one("linear", t.linear_last, t.linear_margin, t.linear_cut) + ".\n";
}

// The padding to 16 digits makes every mask 18 characters wide, which the round table relies on to
// line up its columns.
std::string hex(std::uint64_t value)
{
    return formatted("0x%016llx", static_cast<unsigned long long>(value));
}

} // namespace

// Builds the report top to bottom in one string: the run's settings, what measured and proven
// mean, the search tables if there was a search, then the round table of the shown cube and the
// margins. A search and a single cube share all but the middle tables, the headings and the zero
// sums column.
std::string integral_text(const integral_report &report)
{
    const analysis::integral_config &c = report.config;
    const int rounds = c.variant.rounds;
    std::string text = formatted("lanemix integral: multiplier 0x%04x, rotation %d, rounds 1 to %d, ",
                                 c.variant.multiplier, c.variant.rotation, rounds);
    text += c.independent_subkeys ? std::string("independent subkeys")
                                  : formatted("%s key schedule", key_schedule_name(c.variant.schedule_kind));
    // The thread count comes from whichever half of the report was filled: the search's findings
    // or the single cube's measurement.
    text += formatted("; %d trials a cube (random %s and fixed bits, seed %llu); %u threads, %.1f s\n", c.trials,
                      c.independent_subkeys ? "subkeys" : "keys", static_cast<unsigned long long>(c.seed),
                      report.search ? report.found.threads_used : report.measured.threads_used, report.seconds);
    // Each of the 64 x rounds table cells passes by luck with probability 2^-trials, and the
    // expected number is their product. For 8 rounds and 10 trials that is 512 / 1024 = 0.5 bits.
    const double chance = 64.0 * rounds * std::exp2(-c.trials);
    text += formatted("Measured: the bits whose sum over the cube was zero in every trial. A bit whose sum is a fair\n"
                      "coin passes by chance with probability 2^-%d (a round and a bit); expected by chance over a\n"
                      "table: 64 x %d x 2^-%d = %.2g bits.\n",
                      c.trials, rounds, c.trials, chance);
    text += "Proven: balanced for every key and fixed part, by a bound on each bit's algebraic degree in the\n"
            "cube's bits through the ANF of the lane multiply (exact after one round); it shows fewer bits than\n"
            "measured, never more.\n";
    if (report.search) {
        text += formatted("\nSearch: structured cubes of 1 to %d bits (the top bits of the word, which include whole "
                          "lanes;\nthe top bits of lanes 2-3 and of all four lanes; the window of consecutive bits "
                          "that the proof\nreaches furthest with). Every one is measured up to 20 bits, above that "
                          "the family that reached\nfurthest one dimension lower (%llu cubes measured).\n",
                          report.max_dimension, static_cast<unsigned long long>(report.found.cubes_measured));
        text += "\n dim  cube                     family                   reach  bits  proven reach  bits\n";
        for (const cube_row &row : report.found.best_measured) {
            // Masks are stored by round - 1, so a reach of 0 would turn into a huge index once
            // cast to an unsigned size. The test for 0 must stay ahead of the lookup. The count
            // shown is that of the last balanced round, not of the first.
            const int bits = row.reach == 0 ? 0 : std::popcount(row.balanced[static_cast<std::size_t>(row.reach - 1)]);
            const int proven_bits =
                row.proven_reach == 0 ? 0 : std::popcount(row.proven[static_cast<std::size_t>(row.proven_reach - 1)]);
            text += formatted("%4d  %-24s %-24s %5d  %4d  %12d  %4d\n", row.dimension, cube_list(row.cube.cube).c_str(),
                              row.cube.family.c_str(), row.reach, bits, row.proven_reach, proven_bits);
        }
        // Entry i of both vectors stands for 2^(i + 1) texts. The measured one may be shorter than
        // the proven one, because measuring stops at the search's largest dimension.
        const std::vector<int> measured = reach_by_data(report.found.best_measured, false);
        const std::vector<int> proven = reach_by_data(report.found.best_proven, true);
        text += "\nThe last round with a balanced bit by data (2^d texts hold every cube of d bits or fewer):\n"
                "   d  measured  proven  (proven with)\n";
        for (std::size_t i = 0; i < proven.size(); ++i) {
            // A row is kept if it is the first, if the proven reach moved, or if there is a
            // measured value to show; the test below also keeps the last. With proven 3, 3, 4, 4,
            // 4 and two measured values, d = 1, 2, 3 and 5 are printed and d = 4 is left out.
            const bool changes = i == 0 || proven[i] != proven[i - 1] || i < measured.size();
            if (!changes && i + 1 != proven.size()) {
                continue;
            }
            // best_proven is indexed in step with the reach vector, so it needs a row for each
            // entry of it.
            const cube_row &row = report.found.best_proven[i];
            // The row found at this dimension may reach less far than the figure beside it, which
            // then comes from a smaller cube, and the line says so rather than name the wrong one.
            // The temporary strings behind c_str() live until the whole statement ends, so they
            // outlast the call.
            text += formatted("%4zu  %8s  %6d  %s\n", i + 1,
                              i < measured.size() ? std::to_string(measured[i]).c_str() : "-", proven[i],
                              row.proven_reach == proven[i]
                                  ? (cube_list(row.cube.cube) + " (" + row.cube.family + ")").c_str()
                                  : "a smaller cube");
        }
        text += formatted("(d above %d: proven only, not measured; rows left out repeat the one above)\n",
                          report.max_dimension);
    }
    // From here on the text is about one cube, the one asked for or the one picked from the
    // search, and the three shown_ helpers have to be used together so that the masks belong to
    // that cube.
    const std::uint64_t cube = shown_cube(report);
    const std::vector<std::uint64_t> &balanced = shown_balanced(report);
    const std::vector<std::uint64_t> &proven = shown_proven(report);
    text += formatted("\n%s %s (%d bit%s, 2^%d texts a trial)\n", report.search ? "The longest-reaching cube:" : "Cube",
                      cube_list(cube).c_str(), std::popcount(cube), std::popcount(cube) == 1 ? "" : "s",
                      std::popcount(cube));
    // The heading's 32 +- 4 is the mean and standard deviation of 64 fair coins: 64 / 2 and the
    // square root of 64 / 4.
    text += report.search ? "round  balanced            count  proven              count\n"
                          : "round  balanced            count  proven              count  zero sums a trial "
                            "(random: 32 +- 4)\n";
    // Rounds are counted from 1 in the text, so 0 can stand for no difference found.
    int first_short = 0;
    // Both masks are read with the same index, so proven must hold at least as many rounds as
    // balanced.
    for (std::size_t r = 0; r < balanced.size(); ++r) {
        text += formatted("%5zu  %s  %5d  %s  %5d", r + 1, hex(balanced[r]).c_str(), std::popcount(balanced[r]),
                          hex(proven[r]).c_str(), std::popcount(proven[r]));
        if (!report.search) {
            const auto [low, high] = zero_sums(report, r);
            text += formatted("  %d-%d", low, high);
        }
        text += "\n";
        // Only the first round where the masks differ is remembered; later ones leave it alone.
        if (first_short == 0 && proven[r] != balanced[r]) {
            first_short = static_cast<int>(r + 1);
        }
    }
    if (first_short != 0) {
        text += formatted("The proof shows fewer bits than measured from round %d on.\n", first_short);
    } else {
        text += "The proof shows every bit measured.\n";
    }
    // The two margins form one sentence across two lines, the measured one ending in a semicolon
    // and the proven one in a full stop.
    text += "\n" + margin_line("Integral margin, measured", "found balanced", measured_reach(report), rounds) + ";\n";
    text += margin_line(report.search ? "proven (cubes up to 63 bits, under 2^64 texts)" : "proven", "proven balanced",
                        proven_reach(report), rounds) +
            ".\n";
    // The trail margins are optional, and without them the text ends at the integral margins.
    if (report.trails) {
        text += trails_line(*report.trails);
    }
    return text;
}

std::string integral_json(const integral_report &report)
{
    return described_json(report);
}

// The balanced bits by round as a grid (bit 63 on the left, as the masks
// are written): dark proven and measured, light measured only. With a
// search, beside it the last round with a balanced bit by data size.
std::string integral_svg(const integral_report &report)
{
    const analysis::integral_config &c = report.config;
    const int rounds = c.variant.rounds;
    // The sizes are in SVG units, and everything below is placed from them. The grid is 64 x 11 =
    // 704 wide, which with the margins of 70 and 40 makes the picture 814 wide.
    const double cell_w = 11;
    const double cell_h = 18;
    const double left = 70;
    const double top = 70;
    const double grid_w = 64 * cell_w;
    const double grid_h = rounds * cell_h;
    // Zero without a search, so the picture ends below the key. For 8 rounds the height is 70 +
    // 144 + 70 = 284, and a search adds 300 to it.
    const double chart_h = report.search ? 300 : 0;
    const double width = left + grid_w + 40;
    const double height = top + grid_h + 70 + chart_h;
    const std::uint64_t cube = shown_cube(report);
    const std::vector<std::uint64_t> &balanced = shown_balanced(report);
    const std::vector<std::uint64_t> &proven = shown_proven(report);

    std::string svg = svg_begin(width, height);
    svg += svg_text(left, 26,
                    formatted("lanemix integral: multiplier 0x%04x, rotation %d: balanced bits by round",
                              c.variant.multiplier, c.variant.rotation),
                    "font-size=\"16\" font-weight=\"bold\"");
    svg +=
        svg_text(left, 46,
                 formatted("cube %s (%d bits), %d trials, %s", cube_list(cube).c_str(), std::popcount(cube), c.trials,
                           c.independent_subkeys
                               ? "independent subkeys"
                               : (std::string(key_schedule_name(c.variant.schedule_kind)) + " key schedule").c_str()),
                 "font-size=\"12\"");
    // Labels go on every eighth column, from 63 down to 7. The half cell centres each one: bit 55
    // lies at 70 + 8.5 x 11 = 163.5.
    for (int b = 63; b >= 0; b -= 8) {
        svg += svg_text(left + (63 - b + 0.5) * cell_w, top - 6, std::to_string(b),
                        "font-size=\"10\" text-anchor=\"middle\"");
    }
    for (int r = 1; r <= rounds; ++r) {
        const double y = top + (r - 1) * cell_h;
        svg += svg_text(left - 8, y + cell_h * 0.7, std::to_string(r), "font-size=\"11\" text-anchor=\"end\"");
        const auto index = static_cast<std::size_t>(r - 1);
        for (int b = 63; b >= 0; --b) {
            // The column loop runs from bit 63 down while x grows, which is what puts the high bit
            // on the left as in the printed masks.
            const bool is_measured = ((balanced[index] >> b) & 1U) != 0;
            const bool is_proven = ((proven[index] >> b) & 1U) != 0;
            // A bit proven but not measured would be a fault: red.
            const char *fill =
                is_proven ? (is_measured ? "#1f4f8f" : "#d02020") : (is_measured ? "#9cc3ee" : "#ffffff");
            svg += svg_rect(left + (63 - b) * cell_w, y, cell_w, cell_h,
                            formatted("fill=\"%s\" stroke=\"#d8d8d8\" stroke-width=\"0.5\"", fill));
        }
    }
    // The three inner borders fall 16 cells apart, the first at 70 + 176 = 246. They are drawn
    // after the cells, since SVG paints in document order and the cells would cover them.
    for (int lane = 1; lane < 4; ++lane) {
        const double x = left + lane * 16 * cell_w;
        svg += svg_line(x, top, x, top + grid_h, "stroke=\"#555\"");
    }
    svg += svg_plot{left, top, grid_w, grid_h}.frame();
    svg += svg_text(svg_number(24), top + grid_h / 2, "round",
                    "font-size=\"12\" text-anchor=\"middle\" " + svg_turn(24, top + grid_h / 2));
    const double key_y = top + grid_h + 24;
    svg += svg_rect(left, key_y - 10, 12, 12, "fill=\"#1f4f8f\"");
    svg += svg_text(left + 18, key_y, "proven balanced (every key) and measured", "font-size=\"12\"");
    svg += svg_rect(left + 290, key_y - 10, 12, 12, "fill=\"#9cc3ee\"");
    svg +=
        svg_text(left + 308, key_y, formatted("measured only (zero in all %d trials)", c.trials), "font-size=\"12\"");
    // Here the margin is the plain difference, so a reach of 0 shows as the full number of rounds,
    // where the text report words that case on its own.
    svg += svg_text(left, key_y + 20,
                    formatted("bit 63 on the left; lanes 3 to 0 between the lines. Integral margin: %d rounds "
                              "measured, %d proven.",
                              rounds - measured_reach(report), rounds - proven_reach(report)),
                    "font-size=\"11\" fill=\"#555\"");
    // Without a search there is no data by size to chart. Both ways out have to close the svg
    // element themselves.
    if (!report.search) {
        return svg + "</svg>\n";
    }

    // The chart: the last round with a balanced bit by log2 of the texts.
    const double c_top = top + grid_h + 80;
    // The chart's 300 units lose 80 to the gap and title above it, leaving 220 for the plot
    // itself.
    const double c_h = chart_h - 80;
    const double c_w = grid_w;
    // Dimensions 1 to 63 span the full width in 62 steps, so d = 1 sits on the left edge, d = 32
    // in the middle and d = 63 on the right edge.
    const auto x_of = [&](double d) { return left + c_w * (d - 1) / 62.0; };
    // SVG's y grows downwards, so the fraction is turned round to put round 0 at the bottom and
    // the last round at the top. Because r is a double the division keeps its fraction: round 6 of
    // 8 lies a quarter of the way down.
    const auto y_of = [&](double r) { return c_top + c_h * (1 - r / rounds); };
    svg += svg_text(left, c_top - 14, "last round with a balanced bit, by data (log2 of the texts)",
                    "font-size=\"13\" font-weight=\"bold\"");
    // Starting at 0 gives the baseline a line and a label, which is where a data size with no
    // balanced bit is plotted.
    for (int r = 0; r <= rounds; r += 2) {
        svg += svg_line(left, y_of(r), left + c_w, y_of(r), "stroke=\"#e4e4e4\"");
        svg += svg_text(left - 8, y_of(r) + 4, std::to_string(r), "font-size=\"11\" text-anchor=\"end\"");
    }
    for (int d = 8; d <= 63; d += 8) {
        svg += svg_text(x_of(d), c_top + c_h + 16, std::to_string(d), "font-size=\"11\" text-anchor=\"middle\"");
    }
    svg += svg_plot{left, c_top, c_w, c_h}.frame();
    // Turns a reach vector into a line with a dot on each point, entry i being plotted at d = i +
    // 1. The dots are gathered apart and appended after the line so that they are painted over it.
    const auto line = [&](const std::vector<int> &reach, const char *colour) {
        std::string points;
        std::string marks;
        for (std::size_t i = 0; i < reach.size(); ++i) {
            const double x = x_of(static_cast<double>(i + 1));
            const double y = y_of(reach[i]);
            points += svg_point(x, y);
            marks += svg_circle(x, y, 2.5, formatted("fill=\"%s\"", colour));
        }
        return svg_series(points, colour, "stroke-width=\"1.5\"") + marks;
    };
    // The proven series goes first, so where the two coincide the measured one is painted on top
    // and stays visible.
    svg += line(reach_by_data(report.found.best_proven, true), "#d0661a");
    svg += line(reach_by_data(report.found.best_measured, false), "#1f5fa8");
    svg += svg_line(left + c_w - 200, c_top + c_h - 40, left + c_w - 180, c_top + c_h - 40,
                    "stroke=\"#1f5fa8\" stroke-width=\"2\"");
    svg += svg_text(left + c_w - 174, c_top + c_h - 36, "measured (structured cubes)", "font-size=\"12\"");
    svg += svg_line(left + c_w - 200, c_top + c_h - 20, left + c_w - 180, c_top + c_h - 20,
                    "stroke=\"#d0661a\" stroke-width=\"2\"");
    svg += svg_text(left + c_w - 174, c_top + c_h - 16, "proven (degree bound)", "font-size=\"12\"");
    return svg + "</svg>\n";
}

namespace {

// The parameters' order in the file; the merge compares them all.
constexpr std::size_t integral_parameter_count = 8;

} // namespace

// Packs one shard so that integral_shard_parts can take it apart again. The file has no field
// names, so the two functions agree only by position.
std::string integral_shard_bytes(const analysis::integral_config &config, analysis::integral_share share,
                                 const analysis::integral_measurement &part, double seconds)
{
    support::shard_file file;
    file.kind = "integral";
    file.shard = share.index;
    file.shards = share.count;
    const cipher_variant &v = config.variant;
    // The order here is the p[0] to p[7] that integral_shard_parts reads. A parameter added or
    // moved has to change there too, along with integral_parameter_count.
    file.parameters = {v.multiplier,
                       static_cast<std::uint64_t>(v.rotation),
                       static_cast<std::uint64_t>(v.rounds),
                       v.schedule_kind == key_schedule_kind::constants ? 1U : 0U,
                       config.cube,
                       static_cast<std::uint64_t>(config.trials),
                       config.seed,
                       config.independent_subkeys ? 1U : 0U};
    // The seconds are stored as the double's own bit pattern, so no precision is lost. They and
    // the threads may differ from shard to shard, so they stay out of the parameters that the
    // merge compares.
    file.information = {std::bit_cast<std::uint64_t>(seconds), part.threads_used};
    // The sums are laid end to end, trial by trial, so round r + 1 of trial t is word t x rounds +
    // r when every trial holds one sum a round.
    for (const auto &trial : part.sums) {
        file.words.insert(file.words.end(), trial.begin(), trial.end());
    }
    return support::write_shard_file(file);
}

// Checks a file's shape and ranges before filling the outputs. The configuration is written before
// the number of sums is checked, so after a false return the caller should use neither output.
bool integral_shard_parts(const support::shard_file &file, analysis::integral_config &config,
                          std::vector<std::vector<std::uint64_t>> &sums, std::string &error)
{
    const std::vector<std::uint64_t> &p = file.parameters;
    // The sizes are tested before anything else because the code below indexes the parameters
    // directly.
    if (file.kind != "integral" || p.size() != integral_parameter_count || file.information.size() != 2) {
        error = "not a shard of lanemix integral (kind " + file.kind + ")";
        return false;
    }
    // Rotation and rounds are bounded while still 64 bits wide, so the casts to int can't change
    // them. The multiplier is clamped to 0x10000 for the same reason: 0x100000003 would otherwise
    // be cut to 3 and pass for a multiplier nobody ran.
    const auto variant = p[3] <= 1 && p[1] <= 63 && p[2] <= 16
                             ? make_variant(static_cast<std::uint32_t>(std::min<std::uint64_t>(p[0], 0x10000U)),
                                            static_cast<int>(p[2]), static_cast<int>(p[1]),
                                            p[3] == 1 ? key_schedule_kind::constants : key_schedule_kind::standard)
                             : std::nullopt;
    // The dimension is the number of bits set in the cube's mask, so an empty cube gives 0 and is
    // refused below.
    const int dimension = std::popcount(p[4]);
    if (!variant || dimension < 1 || dimension > analysis::max_cube_dimension || p[5] < 1 || p[5] > 64 || p[7] > 1) {
        error = "its parameters are not those of a run (multiplier, rotation, rounds, key schedule, cube, trials or "
                "model out of range)";
        return false;
    }
    config.variant = *variant;
    config.cube = p[4];
    config.trials = static_cast<int>(p[5]);
    config.seed = p[6];
    config.independent_subkeys = p[7] == 1;
    const auto rounds = static_cast<std::size_t>(variant->rounds);
    // The trials are at most 64 by now, so the product can't overflow, and an exact match
    // guarantees that the slices below stay inside the words.
    if (file.words.size() != static_cast<std::size_t>(p[5]) * rounds) {
        error =
            formatted("%zu sums where %llu trials of %zu rounds need %llu", file.words.size(),
                      static_cast<unsigned long long>(p[5]), rounds, static_cast<unsigned long long>(p[5]) * rounds);
        return false;
    }
    // Undoes the flattening of integral_shard_bytes, dropping whatever sums held before. With 8
    // rounds, trial 2 takes words 16 to 23.
    sums.assign(static_cast<std::size_t>(p[5]), {});
    for (std::size_t t = 0; t < sums.size(); ++t) {
        const auto from = file.words.begin() + static_cast<std::ptrdiff_t>(t * rounds);
        sums[t].assign(from, from + static_cast<std::ptrdiff_t>(rounds));
    }
    return true;
}

} // namespace lanemix::cli
