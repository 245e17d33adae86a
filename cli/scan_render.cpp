// The renderings of a scan of variants (text, JSON, SVG heat map) and its
// JSON read back, for lanemix analyze --scan and lanemix merge.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/scan_render.h"
#include "support/format.h"
#include "support/json.h"
#include "support/json_describe.h"
#include "support/json_reader.h"
#include "support/options.h"
#include "support/output.h"
#include "support/svg.h"

namespace lanemix::cli {

using namespace support;

using namespace analysis;

namespace {

// Earliest full diffusion first, then the smallest worst bias; ties keep
// rotation, then multiplier order.
int diffusion_key(const scan_entry &entry)
{
    // A variant without full diffusion gets max_rounds + 1, one past the last real round. It
    // therefore sorts after every variant that has a round, and the value still fits as an index
    // into the tables of max_rounds + 2 slots in scan_text.
    return entry.full_diffusion_round.value_or(max_rounds + 1);
}

// Sorts pointers instead of copying the entries. They point into `entries`, so that vector must
// outlive the result and must not be resized while it is in use.
std::vector<const scan_entry *> ranked(const std::vector<scan_entry> &entries)
{
    std::vector<const scan_entry *> order(entries.size());
    std::transform(entries.begin(), entries.end(), order.begin(), [](const scan_entry &entry) { return &entry; });
    // The sort has to be stable: variants equal in both round and bias stay in the order of
    // `entries`, which makes the printed ranks repeatable.
    std::stable_sort(order.begin(), order.end(), [](const scan_entry *a, const scan_entry *b) {
        // The bias decides only between equal rounds. Full diffusion at round 7 with bias 0.02
        // ranks before round 8 with bias 0.001.
        return diffusion_key(*a) != diffusion_key(*b) ? diffusion_key(*a) < diffusion_key(*b)
                                                      : a->worst_bias < b->worst_bias;
    });
    return order;
}

std::string round_name(const std::optional<int> &round)
{
    return round ? formatted("round %d", *round) : std::string("never");
}

} // namespace

std::string rotation_list(const scan_config &config)
{
    return format_list(std::vector<std::uint64_t>(config.rotations.begin(), config.rotations.end()), false);
}

std::string multiplier_list(const scan_config &config)
{
    return format_list(std::vector<std::uint64_t>(config.multipliers.begin(), config.multipliers.end()), true, true);
}

// Builds the text from top to bottom: the settings and how to read them, the table by rotation,
// the ten best pairs, and the place of the default pair when the scan contains it. The table and
// the ranking both rest on diffusion_key, so they agree on what counts as never.
std::string scan_text(const scan_config &config, const std::vector<scan_entry> &entries)
{
    const bool constants = config.schedule == key_schedule_kind::constants;
    // Number of cells tested over all rounds. The text quotes it as the size of the correction and
    // noise_bias receives it too, so both figures speak of the same set of tests.
    const int tested = max_rounds * cells;
    std::string text;
    text += formatted("Scan of %s variants (rotations %s; multipliers %s), rounds 1-16%s: %" PRIu64
                      " samples each, seed 0x%016" PRIX64 "\n",
                      grouped(entries.size()).c_str(), rotation_list(config).c_str(), multiplier_list(config).c_str(),
                      constants ? ", key schedule with round constants" : "", config.samples, config.seed);
    text += formatted("Repeat with: lanemix analyze --scan --rotations %s --multipliers %s%s --samples %" PRIu64
                      " --seed 0x%016" PRIX64 "\n",
                      rotation_list(config).c_str(), multiplier_list(config).c_str(),
                      constants ? " --key-schedule constants" : "", config.samples, config.seed);
    text += formatted("Every variant sees the same samples. A round passes with no cell that never or always\n"
                      "flips and its worst cell's p >= %g, corrected for the %s cells of the 16 rounds;\n"
                      "diffusion is full from the first round r such that r and every later round pass. Worst\n"
                      "bias: the largest |flip rate - 1/2| of a cell at round 16; noise alone gives about %.4f.\n"
                      "Bound: the first round that can pass at that rotation; before it, some output bit cannot\n"
                      "depend on some input bit, or must flip with it, for every multiplier (proven by the\n"
                      "dependency bound; those rounds are not counted).\n\n",
                      pass_level, grouped(tested).c_str(), noise_bias(config.samples, 0.5, tested));

    // Per rotation: how many multipliers reach full diffusion at each round.
    std::vector<std::array<int, max_rounds + 2>> by_rotation(64);
    for (auto &row : by_rotation) {
        row.fill(0);
    }
    // Marks the rounds that at least one variant reached. Only these get a column, which keeps the
    // table narrow. Slot 0 stays unused because keys start at 1.
    bool seen[max_rounds + 2] = {};
    for (const scan_entry &entry : entries) {
        const int key = diffusion_key(entry);
        // The row is the rotation itself, not its position in config.rotations, hence 64 rows for
        // rotations up to 63. The key max_rounds + 1 counts the variants that never get there.
        ++by_rotation[static_cast<std::size_t>(entry.rotation)][static_cast<std::size_t>(key)];
        seen[key] = true;
    }
    text += "Multipliers with full diffusion from round, by rotation:\n";
    std::string header = "rotation  bound";
    for (int round = 1; round <= max_rounds; ++round) {
        // The rows below repeat this test. If the two differed, the counts would stand under the
        // wrong headings.
        if (seen[round]) {
            header += formatted("  %6d", round);
        }
    }
    text += header + "   never\n";
    for (const int rotation : config.rotations) {
        // The bound shown is the round after the last one that must fail: a last failure at round
        // 5 prints 6. When even the last round must fail, no round can pass and a dash is printed.
        const int bound = last_structural_failure(rotation);
        std::string line =
            formatted("%8d  %5s", rotation, bound == max_rounds ? "-" : std::to_string(bound + 1).c_str());
        // Runs one step further than the header loop, since the last pass prints the "never"
        // count. That column is there even when all its counts are 0.
        for (int round = 1; round <= max_rounds + 1; ++round) {
            if (seen[round] || round == max_rounds + 1) {
                line += formatted("  %6d",
                                  by_rotation[static_cast<std::size_t>(rotation)][static_cast<std::size_t>(round)]);
            }
        }
        text += line + "\n";
    }

    const std::vector<const scan_entry *> order = ranked(entries);
    text += "\nThe ten best pairs (earliest full diffusion, then the smallest worst bias):\n"
            "rank  multiplier  rotation  full diffusion  worst bias\n";
    // A scan of fewer than ten variants lists just those it has.
    for (std::size_t rank = 0; rank < std::min<std::size_t>(10, order.size()); ++rank) {
        const scan_entry &entry = *order[rank];
        text += formatted("%4zu      0x%04X  %8d  %14s  %.6f\n", rank + 1, entry.multiplier, entry.rotation,
                          round_name(entry.full_diffusion_round).c_str(), entry.worst_bias);
    }
    // Searches the ranked order, not `entries`, so the distance from its start gives the rank. A
    // scan without the default pair finds nothing and the closing paragraph is left out.
    const auto standing = std::find_if(order.begin(), order.end(), [](const scan_entry *entry) {
        return entry->multiplier == default_multiplier && entry->rotation == default_rotation;
    });
    if (standing != order.end()) {
        const scan_entry &entry = **standing;
        // Compares rounds alone, while the rank also weighs the bias. With 4 variants earlier and
        // 3 at the same round, the rank lies between 5 and 7; the count of that round includes the
        // default pair itself.
        const auto earlier = std::count_if(order.begin(), order.end(), [&](const scan_entry *other) {
            return diffusion_key(*other) < diffusion_key(entry);
        });
        const auto level = std::count_if(order.begin(), order.end(), [&](const scan_entry *other) {
            return diffusion_key(*other) == diffusion_key(entry);
        });
        const auto count = [](std::ptrdiff_t value) { return grouped(static_cast<std::uint64_t>(value)); };
        // The c_str() pointers come from temporary strings, which live until the end of this whole
        // statement. Moving one into a separate pointer variable beforehand would leave it
        // dangling.
        text += formatted("\nThe default pair (0x%04X, rotation %d): %s, worst bias %.6f at round 16; rank %s of %s\n"
                          "(%s variants reach full diffusion earlier, %s as early).\n",
                          default_multiplier, default_rotation,
                          entry.full_diffusion_round
                              ? formatted("full diffusion from round %d", *entry.full_diffusion_round).c_str()
                              : "no full diffusion",
                          entry.worst_bias, count(standing - order.begin() + 1).c_str(), grouped(order.size()).c_str(),
                          count(earlier).c_str(), count(level).c_str());
    }
    return text;
}

// The layout comes from the description of scan_report, and read_scan_json has to accept what is
// written here. Renaming or retyping a field means changing both sides.
std::string scan_json(const scan_config &config, const std::vector<scan_entry> &entries, bool sharded)
{
    return described_json(analysis::scan_report{config, entries, sharded});
}

namespace {

// Earliest rounds dark, late ones light; never black.
const char *const round_colours[] = {"#00441b", "#006d2c", "#238b45", "#41ab5d", "#74c476", "#a1d99b",
                                     "#c7e9c0", "#fee391", "#fec44f", "#fe9929", "#ec7014", "#cc4c02"};
constexpr int first_coloured_round = 6; // the earliest that any rotation allows
const char *const never_colour = "#1a1a1a";

// Maps a diffusion_key to its colour, for the cells and the legend alike. Step 0 is shared by all
// keys below first_coloured_round: key 4 gives -1 and is clamped to 0, key 6 gives 1, key 16 gives
// 11, the last colour. A longer round range would need more colours, or the late rounds would
// share one.
const char *colour_of(int key)
{
    if (key > max_rounds) {
        return never_colour;
    }
    const int step = std::clamp(key - first_coloured_round + 1, 0, 11);
    return round_colours[step];
}

} // namespace

// Draws the border of the grid and a box around the default pair, in coordinates that start at the
// grid's own corner, so the caller must place it inside a translated group. `per_bin` must be the
// same nonzero value the cells were binned with, or the box lands on the wrong column.
std::string heat_map_frame(const std::vector<int> &rotations, const std::vector<std::uint16_t> &multipliers,
                           std::size_t per_bin, const heat_map_grid &grid, double margin)
{
    std::string svg = svg_rect(0, 0, grid.width, grid.height, "fill=\"none\" stroke=\"#444\"");
    const auto rotation_at = std::find(rotations.begin(), rotations.end(), default_rotation);
    const auto multiplier_at = std::find(multipliers.begin(), multipliers.end(), default_multiplier);
    // Both values must be on the axes; if either is missing, only the border is drawn.
    if (rotation_at != rotations.end() && multiplier_at != multipliers.end()) {
        const auto row = static_cast<double>(rotation_at - rotations.begin());
        // The default's bin: a whole number of bins, then as a coordinate.
        const std::size_t bin_index = static_cast<std::size_t>(multiplier_at - multipliers.begin()) / per_bin;
        // The division above is between integers and drops the remainder: position 300 with 256
        // multipliers to a bin is bin 1, not 1.17, so the box sits on a whole cell.
        const auto bin = static_cast<double>(bin_index);
        // `margin` is added on all four sides, so the box surrounds the cell instead of covering
        // it: a cell 6 wide with margin 2 gets a box 10 wide.
        svg += svg_rect(bin * grid.cell_width - margin, row * grid.cell_height - margin, grid.cell_width + 2 * margin,
                        grid.cell_height + 2 * margin, "fill=\"none\" stroke=\"#1f5fd1\" stroke-width=\"2\"");
    }
    return svg;
}

// Draws one row for each rotation and one column for each bin of neighbouring multipliers. Cells
// are found by position alone, so `entries` must be the whole scan in its own order, each rotation
// with all its multipliers. The multiplier list must not be empty, because its size leads to the
// divisors below.
std::string scan_svg(const scan_config &config, const std::vector<scan_entry> &entries)
{
    const std::size_t multipliers = config.multipliers.size();
    const std::size_t columns = std::min<std::size_t>(multipliers, 128);
    // Both divisions round up, so no multiplier is dropped and there are at most 128 bins. With
    // 200 multipliers, columns is 128, per_bin is 327 / 128 = 2 and bins is 201 / 2 = 100, each
    // 7.68 wide.
    const std::size_t per_bin = (multipliers + columns - 1) / columns;
    const std::size_t bins = (multipliers + per_bin - 1) / per_bin;
    const double cell_width = std::max(6.0, 768.0 / static_cast<double>(bins));
    const double cell_height = config.rotations.size() > 32 ? 10.0 : 16.0;
    const double left = 80;
    const double top = 90;
    const double grid_width = cell_width * static_cast<double>(bins);
    const double grid_height = cell_height * static_cast<double>(config.rotations.size());
    // The 820 leaves room for the heading and legend, which are wider than the grid's 768.
    const double width = left + std::max(grid_width, 820.0) + 40;
    const double height = top + grid_height + 60;

    std::string svg = svg_begin(width, height);
    svg += svg_text(
        left, 26, formatted("Full diffusion by rotation and multiplier: %s variants", grouped(entries.size()).c_str()),
        "font-size=\"17\" font-weight=\"bold\"");
    svg += svg_text(
        left, 44,
        formatted("%" PRIu64 " samples each, seed 0x%016" PRIX64 "%s. A cell: %s; blue: (0x%04X, %d).", config.samples,
                  config.seed, config.schedule == key_schedule_kind::constants ? ", round-constant key schedule" : "",
                  per_bin == 1 ? "the full-diffusion round of a multiplier"
                               : formatted("the median full-diffusion round of %zu multipliers", per_bin).c_str(),
                  default_multiplier, default_rotation),
        "font-size=\"12\" fill=\"#333\"");
    // The legend.
    double at = left;
    // Starts one below the first coloured round, so that this swatch stands for all earlier rounds
    // as "<=5", and ends one past the last round, which is "never". The wider step after the first
    // swatch makes room for its longer label.
    for (int key = first_coloured_round - 1; key <= max_rounds + 1; ++key) {
        svg += svg_rect(at, 56, 14, 14, formatted("fill=\"%s\" stroke=\"#444\" stroke-width=\"0.5\"", colour_of(key)));
        const std::string label = key > max_rounds             ? "never"
                                  : key < first_coloured_round ? formatted("<=%d", key)
                                                               : std::to_string(key);
        svg += svg_text(at + 17, 67, label, "font-size=\"11\"");
        at += key < first_coloured_round ? 52 : 44;
    }
    svg += svg_text(at + 20, 67, "(full diffusion from round)", "font-size=\"11\" fill=\"#555\"");

    // Cells: the entries in (rotation, multiplier) order, a row each rotation.
    std::vector<int> keys;
    // Inside this group the grid's corner is (0, 0). Crisp edges keep faint seams from showing
    // between touching cells.
    svg += svg_group(svg_translate(left, top) + " shape-rendering=\"crispEdges\"");
    for (std::size_t row = 0; row < config.rotations.size(); ++row) {
        for (std::size_t bin = 0; bin < bins; ++bin) {
            keys.clear();
            // The last bin may be short: with 5 multipliers in bins of 2 it holds just one.
            // Without the limit, the index would run on into the next rotation's entries.
            for (std::size_t column = bin * per_bin; column < std::min(multipliers, (bin + 1) * per_bin); ++column) {
                // With 3 multipliers, row 1 and column 2 give entry 5. The test below guards
                // against a list shorter than the axes promise.
                const std::size_t index = row * multipliers + column;
                if (index < entries.size()) {
                    keys.push_back(diffusion_key(entries[index]));
                }
            }
            // A bin with no entries stays unpainted; there is no median to take.
            if (keys.empty()) {
                continue;
            }
            // Only the middle element has to be in place, so a full sort is not needed. For an
            // even count this is the upper of the two middle keys: 6, 7, 9, 17 gives 9. A bin
            // shows the "never" colour once at least half its variants have that key.
            std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(keys.size() / 2), keys.end());
            svg += svg_rect(static_cast<double>(bin) * cell_width, static_cast<double>(row) * cell_height, cell_width,
                            cell_height, formatted("fill=\"%s\"", colour_of(keys[keys.size() / 2])));
        }
    }
    // Drawn after the cells because later SVG shapes cover earlier ones, and before the group ends
    // because it uses the grid's coordinates.
    svg += heat_map_frame(config.rotations, config.multipliers, per_bin,
                          {cell_width, cell_height, grid_width, grid_height}, 2);
    svg += svg_group_end();
    // Rotations down the left, every row when few, else every fourth.
    const std::size_t every = config.rotations.size() > 16 ? 4 : 1;
    for (std::size_t row = 0; row < config.rotations.size(); ++row) {
        // The default rotation is labelled even when it falls between the regular labels, so the
        // boxed row can be read off.
        if (row % every == 0 || config.rotations[row] == default_rotation) {
            svg += svg_text(left - 6, top + (static_cast<double>(row) + 0.8) * cell_height,
                            std::to_string(config.rotations[row]), "text-anchor=\"end\" font-size=\"10\"");
        }
    }
    svg += svg_text(22, top + grid_height / 2, "rotation",
                    ("text-anchor=\"middle\" font-size=\"12\" " + svg_turn(22, top + grid_height / 2)).c_str());
    // Multipliers along the bottom: the first of a bin, at eight ticks.
    const std::size_t tick_every = std::max<std::size_t>(1, bins / 8);
    for (std::size_t bin = 0; bin < bins; bin += tick_every) {
        const double x = left + static_cast<double>(bin) * cell_width;
        svg += svg_line(x, top + grid_height, x, top + grid_height + 5, "stroke=\"#444\"");
        svg += svg_text(x, top + grid_height + 18, formatted("0x%04X", config.multipliers[bin * per_bin]),
                        "text-anchor=\"middle\" font-size=\"10\"");
    }
    svg += svg_text(left + grid_width / 2, top + grid_height + 38, "multiplier",
                    "text-anchor=\"middle\" font-size=\"12\"");
    svg += "</svg>\n";
    return svg;
}

namespace {

// Reads a list stored as one string in the notation of the command line, not as a JSON array.
// Values start at 1, so rotation 0 is refused. On failure `error` names the field and, for a bad
// list, the parser's reason.
bool read_list(const json_value &root, const char *key, std::uint64_t max, bool odd, std::vector<std::uint64_t> &values,
               std::string &error)
{
    const auto found = root.members.find(key);
    if (found == root.members.end() || found->second.type != json_value::kind::string) {
        error = formatted("no \"%s\" list", key);
        return false;
    }
    std::string why;
    if (!parse_list(found->second.text, 1, max, odd, values, why)) {
        error = formatted("\"%s\": %s", key, why.c_str());
        return false;
    }
    return true;
}

// A whole number of JSON, as written: digits only, within min..max.
bool whole_number(const json_value &value, std::uint64_t min, std::uint64_t max, std::uint64_t &out)
{
    // Parses the number's text instead of its floating-point value, which could not hold every
    // 64-bit seed or sample count exactly above 2^53.
    return value.type == json_value::kind::number && parse_number(value.text, min, max, out) == number_status::ok;
}

} // namespace

// Gives back an object or nothing, so callers can look up members at once. A valid JSON array or
// bare number is refused with the same message as broken text.
std::optional<json_value> read_scan_object(std::string_view text, std::string &error)
{
    std::optional<json_value> parsed = json_reader(text).read();
    if (!parsed || parsed->type != json_value::kind::object) {
        error = "not a whole JSON object (truncated or malformed)";
        return std::nullopt;
    }
    return parsed;
}

// A missing field is not an error: the result is true, `sharded` is false, and `shard` and
// `shards` keep the values the caller gave them. False means the field is there but unusable.
bool read_shard_field(const json_value &root, unsigned &shard, unsigned &shards, bool &sharded, std::string &error)
{
    sharded = false;
    const json_value *field = root.member("shard");
    if (field == nullptr) {
        return true;
    }
    support::shard part;
    // The limit on N, with K <= N, is what lets both numbers be narrowed to unsigned below without
    // loss.
    if (field->type != json_value::kind::string || !parse_shard(field->text, 0xFFFFFFFFU, part)) {
        error = "\"shard\" is not K/N with 1 <= K <= N";
        return false;
    }
    shard = static_cast<unsigned>(part.index);
    shards = static_cast<unsigned>(part.count);
    sharded = true;
    return true;
}

// Checks the settings first, then holds the variants against the list those settings imply.
// `config` and `entries` change only on success; `sharded` and `error` may be written on a failed
// read too.
bool read_scan_json(std::string_view text, scan_config &config, std::vector<scan_entry> &entries, bool &sharded,
                    std::string &error)
{
    const std::optional<json_value> parsed = read_scan_object(text, error);
    if (!parsed) {
        return false;
    }
    const json_value &root = *parsed;
    // Collects the settings apart from the caller's config. Without a "shard" field, its shard
    // values stay as scan_config sets them, and in_shard uses them below.
    scan_config read;
    const json_value *samples = root.member("samples");
    if (samples == nullptr || !whole_number(*samples, 1, max_samples, read.samples)) {
        error = "no valid \"samples\"";
        return false;
    }
    const json_value *seed = root.member("seed");
    std::optional<std::uint64_t> seed_value;
    // The seed may be a hexadecimal string or a plain whole number, across the full 64-bit range.
    // A missing seed, another type or an unreadable value leaves seed_value empty and is refused
    // once, below.
    if (seed != nullptr && seed->type == json_value::kind::string) {
        seed_value = parse_json_hex64(seed->text);
    } else if (std::uint64_t plain = 0; seed != nullptr && whole_number(*seed, 0, ~std::uint64_t{0}, plain)) {
        seed_value = plain;
    }
    if (!seed_value) {
        error = "no valid \"seed\"";
        return false;
    }
    read.seed = *seed_value;
    const json_value *schedule = root.member("key_schedule");
    // A missing field, a wrong type and an unknown name all end as an empty value, so one check
    // covers the three.
    const auto kind = schedule != nullptr && schedule->type == json_value::kind::string
                          ? key_schedule_from_name(schedule->text)
                          : std::nullopt;
    if (!kind) {
        error = "no valid \"key_schedule\"";
        return false;
    }
    read.schedule = *kind;
    std::vector<std::uint64_t> rotations;
    std::vector<std::uint64_t> multipliers;
    // The second list is read only if the first succeeded, so `error` keeps the first problem. The
    // upper limits also make the narrowing to int and to 16 bits below lossless.
    if (!read_list(root, "rotations", 63, false, rotations, error) ||
        !read_list(root, "multipliers", 0xFFFF, true, multipliers, error)) {
        return false;
    }
    read.rotations.assign(rotations.begin(), rotations.end());
    read.multipliers.clear();
    for (const std::uint64_t multiplier : multipliers) {
        read.multipliers.push_back(static_cast<std::uint16_t>(multiplier));
    }
    // Has to come before the variants: in_shard needs the shard, just as the walk over the scan
    // needs both lists.
    if (!read_shard_field(root, read.shard, read.shards, sharded, error)) {
        return false;
    }
    const json_value *variants = root.member("variants");
    if (variants == nullptr || variants->type != json_value::kind::array) {
        error = "no \"variants\" array";
        return false;
    }
    // The variants must be exactly those of the shard, in order.
    std::vector<scan_entry> list;
    std::size_t at = 0;
    // `index` runs over the whole scan, while `at` counts only the shard's own variants and so is
    // the position in the file's array. If a shard held indexes 1 and 4, they would be matched
    // with items 0 and 1.
    for (std::size_t index = 0; index < scan_size(read); ++index) {
        if (!in_shard(read, index)) {
            continue;
        }
        // Supplies the multiplier and rotation expected at this place; the file only adds the
        // measured results to it.
        scan_entry entry = scan_variant(read, index);
        if (at >= variants->items.size()) {
            error = formatted("%zu variants where the shard has more (multiplier 0x%04X, rotation %d missing)",
                              variants->items.size(), entry.multiplier, entry.rotation);
            return false;
        }
        const json_value &item = variants->items[at];
        std::uint64_t multiplier = 0;
        std::uint64_t rotation = 0;
        std::uint64_t round = 0;
        const json_value *multiplier_value = item.member("multiplier");
        const json_value *rotation_value = item.member("rotation");
        const json_value *round_value = item.member("full_diffusion_round");
        const json_value *bias_value = item.member("worst_bias");
        // The order matters: the pointers are tested for null before they are followed. A null
        // round is valid and means full diffusion was never reached. The bias is a distance from
        // 1/2, so it lies in 0 to 0.5; writing the range test as a negation also turns away a NaN.
        if (item.type != json_value::kind::object || multiplier_value == nullptr || rotation_value == nullptr ||
            round_value == nullptr || bias_value == nullptr ||
            !whole_number(*multiplier_value, 1, 0xFFFF, multiplier) ||
            !whole_number(*rotation_value, 1, 63, rotation) ||
            !(round_value->type == json_value::kind::null || whole_number(*round_value, 1, max_rounds, round)) ||
            bias_value->type != json_value::kind::number || !(bias_value->number >= 0 && bias_value->number <= 0.5)) {
            error = formatted("variant %zu is malformed", at + 1);
            return false;
        }
        // Well-formed items still have to be the right ones. This catches swapped, repeated or
        // foreign variants, which a count alone would let through.
        if (multiplier != entry.multiplier || static_cast<int>(rotation) != entry.rotation) {
            error = formatted("variant %zu is (0x%04X, %d) where the shard has (0x%04X, %d)", at + 1,
                              static_cast<unsigned>(multiplier), static_cast<int>(rotation), entry.multiplier,
                              entry.rotation);
            return false;
        }
        if (round_value->type != json_value::kind::null) {
            entry.full_diffusion_round = static_cast<int>(round);
        }
        entry.worst_bias = bias_value->number;
        list.push_back(entry);
        ++at;
    }
    // Too few items were caught inside the loop, so a difference here means extra ones. By now
    // `at` is the full size of the shard.
    if (at != variants->items.size()) {
        error = formatted("%zu variants where the shard has %zu", variants->items.size(), at);
        return false;
    }
    // Everything has passed, so the results are handed over together and the caller does not see a
    // half-read scan.
    config = std::move(read);
    entries = std::move(list);
    return true;
}

} // namespace lanemix::cli
