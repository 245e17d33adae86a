#include "cli/trails_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/scan_render.h"
#include "support/format.h"
#include "support/json.h"
#include "support/json_reader.h"
#include "support/options.h"
#include "support/svg.h"

namespace lanemix::cli {

using namespace support;
using analysis::trail_kind;
using analysis::trail_scan_config;
using analysis::trail_scan_entry;

namespace {

constexpr std::uint16_t default_multiplier = 0x9E37;
constexpr int default_rotation = 9;
constexpr std::size_t shown_variants = 10;

std::string multiplier_list(const trail_scan_config &config)
{
    return format_list(std::vector<std::uint64_t>(config.multipliers.begin(), config.multipliers.end()), true, true);
}

std::string rotation_list(const trail_scan_config &config)
{
    return format_list(std::vector<std::uint64_t>(config.rotations.begin(), config.rotations.end()), false);
}

const char *kind_name(const trail_scan_config &config)
{
    return config.differential && config.linear ? "both" : config.differential ? "differential" : "linear";
}

// Best first; ties keep the scan's order.
std::vector<const trail_scan_entry *> ranked(const std::vector<trail_scan_entry> &entries,
                                             double (*score)(const trail_scan_entry &))
{
    std::vector<const trail_scan_entry *> order;
    order.reserve(entries.size());
    for (const trail_scan_entry &entry : entries) {
        order.push_back(&entry);
    }
    std::stable_sort(order.begin(), order.end(),
                     [score](const trail_scan_entry *a, const trail_scan_entry *b) { return score(*a) > score(*b); });
    return order;
}

double differential_score(const trail_scan_entry &e)
{
    return analysis::trail_kind_score(e.differential, e.differential_reach, trail_kind::differential);
}
double linear_score(const trail_scan_entry &e)
{
    return analysis::trail_kind_score(e.linear, e.linear_reach, trail_kind::linear);
}

std::string weight_cell(const std::vector<std::optional<double>> &weights, const std::optional<int> &reach)
{
    if (weights.empty()) {
        return "";
    }
    std::string cell = weights.back() ? formatted("%8.3f", *weights.back()) : std::string("       -");
    cell += reach ? formatted("  r%-3d", *reach) : std::string("  -   ");
    return cell;
}

std::string variant_line(std::size_t rank, const trail_scan_entry &e)
{
    return formatted("%6zu  0x%04X  %8d  %s  %s  %6.3f\n", rank, e.multiplier, e.rotation,
                     weight_cell(e.differential, e.differential_reach).c_str(),
                     weight_cell(e.linear, e.linear_reach).c_str(), analysis::trail_score(e));
}

std::string json_weights(const std::vector<std::optional<double>> &weights)
{
    std::string json = "[";
    for (std::size_t i = 0; i < weights.size(); ++i) {
        json += (i == 0 ? "" : ", ") + (weights[i] ? json_number(*weights[i]) : std::string("null"));
    }
    return json + "]";
}

std::string json_reach(const std::optional<int> &reach)
{
    return reach ? std::to_string(*reach) : std::string("null");
}

} // namespace

std::string trail_scan_text(const trail_scan_config &config, const std::vector<trail_scan_entry> &entries)
{
    const int r = config.rounds;
    std::string text =
        formatted("Trail scan of %s variants (multipliers %s; rotations %s), rounds 1-%d, kind %s, %s\n",
                  grouped(entries.size()).c_str(), multiplier_list(config).c_str(), rotation_list(config).c_str(), r,
                  kind_name(config),
                  config.time_limit > 0 ? formatted("time limit %.0f s a variant and kind", config.time_limit).c_str()
                                        : "no time limit");
    text += formatted("Repeat with: lanemix trails --scan --multipliers %s --rotations %s --rounds %d --kind %s%s\n",
                      multiplier_list(config).c_str(), rotation_list(config).c_str(), r, kind_name(config),
                      config.time_limit > 0 ? formatted(" --time-limit %.0f", config.time_limit).c_str() : "");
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
        const std::size_t first = std::max(shown_variants, order.size() - shown_variants);
        text += formatted("\nThe %zu worst:", order.size() - first);
        text += header;
        for (std::size_t i = first; i < order.size(); ++i) {
            text += variant_line(i + 1, *order[i]);
        }
    }
    const auto found = std::find_if(order.begin(), order.end(), [](const trail_scan_entry *e) {
        return e->multiplier == default_multiplier && e->rotation == default_rotation;
    });
    if (found != order.end()) {
        const trail_scan_entry &d = **found;
        // Ranks count the variants that score strictly better, plus one.
        const auto rank_by = [&](double (*score)(const trail_scan_entry &)) {
            return 1 + std::count_if(entries.begin(), entries.end(),
                                     [&](const trail_scan_entry &e) { return score(e) > score(d); });
        };
        text += formatted("\nThe default (0x%04X, %d): rank %td of %zu by the smaller margin", default_multiplier,
                          default_rotation, rank_by(analysis::trail_score), entries.size());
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
    std::string json =
        formatted("{\"multipliers\": %s, \"rotations\": %s, \"rounds\": %d, \"kind\": %s, "
                  "\"time_limit\": %s, \"model\": \"independent subkeys\",\n",
                  json_string(multiplier_list(config)).c_str(), json_string(rotation_list(config)).c_str(),
                  config.rounds, json_string(kind_name(config)).c_str(),
                  config.time_limit > 0 ? json_number(config.time_limit).c_str() : "null");
    if (sharded || config.shards > 1) {
        json += formatted(" \"shard\": \"%u/%u\",\n", config.shard, config.shards);
    }
    json += " \"variants\": [\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const trail_scan_entry &e = entries[i];
        json += formatted("  {\"multiplier\": %u, \"rotation\": %d, \"differential\": %s, \"linear\": %s, "
                          "\"differential_reach\": %s, \"linear_reach\": %s}%s\n",
                          e.multiplier, e.rotation, json_weights(e.differential).c_str(),
                          json_weights(e.linear).c_str(), json_reach(e.differential_reach).c_str(),
                          json_reach(e.linear_reach).c_str(), i + 1 < entries.size() ? "," : "");
    }
    return json + " ]}\n";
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
        return below[std::clamp(static_cast<int>(score * 10), 0, 9)];
    }
    return reached[std::clamp(static_cast<int>(score) - 2, 0, 6)];
}

std::string legend_swatch(double x, const std::string &colour)
{
    return svg_rect(x, 56, 14, 14, "fill=\"" + colour + "\" stroke=\"#444\" stroke-width=\"0.5\"");
}

} // namespace

std::string trail_scan_svg(const trail_scan_config &config, const std::vector<trail_scan_entry> &entries)
{
    const std::size_t multipliers = config.multipliers.size();
    const std::size_t rotations = config.rotations.size();
    const std::size_t columns = std::min<std::size_t>(multipliers, 128);
    const std::size_t per_bin = (multipliers + columns - 1) / columns;
    const std::size_t bins = (multipliers + per_bin - 1) / per_bin;
    const double cell_width = std::max(6.0, 768.0 / static_cast<double>(bins));
    const double cell_height = rotations > 32 ? 10.0 : 16.0;
    const double left = 80;
    const double top = 96;
    const double grid_width = cell_width * static_cast<double>(bins);
    const double grid_height = cell_height * static_cast<double>(rotations);
    const double width = left + std::max(grid_width, 820.0) + 40;
    const double height = top + grid_height + 64;

    std::string svg = svg_begin(width, height);
    svg += svg_text(left, 26,
                    formatted("Proven margins by rotation and multiplier: %s variants, rounds 1-%d",
                              grouped(entries.size()).c_str(), config.rounds),
                    "font-size=\"17\" font-weight=\"bold\"");
    svg += svg_text(left, 44,
                    formatted("Kind %s, independent subkeys. A cell: %s; blue: (0x9E37, 9).", kind_name(config),
                              per_bin == 1 ? "a variant's score (the smaller margin of its kinds)"
                                           : formatted("the median score of %zu multipliers", per_bin).c_str()),
                    "font-size=\"12\" fill=\"#333\"");
    double at = left;
    for (int step = 0; step < 10; ++step) {
        svg += legend_swatch(at, colour_of(step / 10.0 + 0.05));
        at += 16;
    }
    svg += svg_text(left, 84, "weight at the last round / threshold, 0 to 1", "font-size=\"11\"");
    at = left + 330; // past the first legend's label
    const double reached_at = at;
    for (int step = 0; step < 7; ++step) {
        svg += legend_swatch(at, colour_of(2 + step));
        at += 16;
    }
    svg += svg_text(reached_at, 84, "threshold reached: 0 to 6+ rounds to spare", "font-size=\"11\"");

    svg += svg_group(svg_translate(left, top) + " shape-rendering=\"crispEdges\"");
    std::vector<double> scores;
    for (std::size_t row = 0; row < rotations; ++row) {
        for (std::size_t bin = 0; bin < bins; ++bin) {
            scores.clear();
            for (std::size_t column = bin * per_bin; column < std::min(multipliers, (bin + 1) * per_bin); ++column) {
                const std::size_t index = column * rotations + row; // multiplier, then rotation
                if (index < entries.size()) {
                    scores.push_back(analysis::trail_score(entries[index]));
                }
            }
            if (scores.empty()) {
                continue;
            }
            std::nth_element(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(scores.size() / 2),
                             scores.end());
            svg += svg_rect(static_cast<double>(bin) * cell_width, static_cast<double>(row) * cell_height, cell_width,
                            cell_height, "fill=\"" + colour_of(scores[scores.size() / 2]) + "\"");
        }
    }
    svg += heat_map_frame(config.rotations, config.multipliers, per_bin,
                          {cell_width, cell_height, grid_width, grid_height}, 1);
    svg += svg_group_end();
    // Axes: a label every few rows and bins.
    const std::size_t row_step = std::max<std::size_t>(1, rotations / 16);
    for (std::size_t row = 0; row < rotations; row += row_step) {
        svg += svg_text(left - 6, top + (static_cast<double>(row) + 0.8) * cell_height,
                        std::to_string(config.rotations[row]), "font-size=\"10\" text-anchor=\"end\"");
    }
    const std::size_t bin_step = std::max<std::size_t>(1, bins / 8);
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

bool is_trail_scan_json(std::string_view text)
{
    const std::optional<json_value> parsed = json_reader(text).read();
    return parsed && parsed->type == json_value::kind::object && parsed->members.count("time_limit") != 0 &&
           parsed->members.count("kind") != 0;
}

namespace {

bool read_weights(const json_value &value, std::size_t rounds, std::vector<std::optional<double>> &weights)
{
    if (value.type != json_value::kind::array || (!value.items.empty() && value.items.size() != rounds)) {
        return false;
    }
    weights.clear();
    for (const json_value &item : value.items) {
        if (item.type == json_value::kind::null) {
            weights.emplace_back();
        } else if (item.type == json_value::kind::number && item.number >= 0 && item.number < 1e6) {
            weights.emplace_back(item.number);
        } else {
            return false;
        }
    }
    return true;
}

bool read_reach(const json_value &value, int rounds, std::optional<int> &reach)
{
    if (value.type == json_value::kind::null) {
        reach.reset();
        return true;
    }
    std::uint64_t r = 0;
    if (value.type != json_value::kind::number ||
        parse_number(value.text, 1, static_cast<std::uint64_t>(rounds), r) != number_status::ok) {
        return false;
    }
    reach = static_cast<int>(r);
    return true;
}

} // namespace

bool read_trail_scan_json(std::string_view text, trail_scan_config &config, std::vector<trail_scan_entry> &entries,
                          bool &sharded, std::string &error)
{
    const std::optional<json_value> parsed = json_reader(text).read();
    if (!parsed || parsed->type != json_value::kind::object) {
        error = "not a whole JSON object (truncated or malformed)";
        return false;
    }
    const json_value &root = *parsed;
    trail_scan_config read;
    std::vector<std::uint64_t> list;
    std::string why;
    const json_value *multipliers = root.member("multipliers");
    if (multipliers == nullptr || multipliers->type != json_value::kind::string ||
        !parse_list(multipliers->text, 1, 0xFFFF, true, list, why)) {
        error = "no valid \"multipliers\" list";
        return false;
    }
    for (const std::uint64_t m : list) {
        read.multipliers.push_back(static_cast<std::uint16_t>(m));
    }
    const json_value *rotations = root.member("rotations");
    if (rotations == nullptr || rotations->type != json_value::kind::string ||
        !parse_list(rotations->text, 1, 63, false, list, why)) {
        error = "no valid \"rotations\" list";
        return false;
    }
    read.rotations.assign(list.begin(), list.end());
    std::uint64_t rounds = 0;
    const json_value *rounds_value = root.member("rounds");
    if (rounds_value == nullptr || rounds_value->type != json_value::kind::number ||
        parse_number(rounds_value->text, 1, analysis::max_trail_rounds, rounds) != number_status::ok) {
        error = "no valid \"rounds\"";
        return false;
    }
    read.rounds = static_cast<int>(rounds);
    const json_value *kind = root.member("kind");
    if (kind == nullptr || kind->type != json_value::kind::string ||
        (kind->text != "both" && kind->text != "differential" && kind->text != "linear")) {
        error = "no valid \"kind\"";
        return false;
    }
    read.differential = kind->text != "linear";
    read.linear = kind->text != "differential";
    const json_value *limit = root.member("time_limit");
    if (limit == nullptr ||
        (limit->type != json_value::kind::null && (limit->type != json_value::kind::number || !(limit->number >= 1)))) {
        error = "no valid \"time_limit\"";
        return false;
    }
    read.time_limit = limit->type == json_value::kind::null ? 0 : limit->number;
    sharded = false;
    if (const json_value *shard = root.member("shard")) {
        support::shard part;
        if (shard->type != json_value::kind::string || !parse_shard(shard->text, 0xFFFFFFFFU, part)) {
            error = "\"shard\" is not K/N with 1 <= K <= N";
            return false;
        }
        read.shard = static_cast<unsigned>(part.index);
        read.shards = static_cast<unsigned>(part.count);
        sharded = true;
    }
    const json_value *variants = root.member("variants");
    if (variants == nullptr || variants->type != json_value::kind::array ||
        variants->items.size() != analysis::trail_scan_shard_size(read)) {
        error = "no \"variants\" of the size its lists and shard give";
        return false;
    }
    std::vector<trail_scan_entry> got;
    for (std::size_t i = 0; i < variants->items.size(); ++i) {
        const json_value &v = variants->items[i];
        const std::size_t m = read.shard - 1 + (i / read.rotations.size()) * read.shards;
        trail_scan_entry e;
        e.multiplier = read.multipliers[m];
        e.rotation = read.rotations[i % read.rotations.size()];
        const json_value *multiplier = v.member("multiplier");
        const json_value *rotation = v.member("rotation");
        const json_value *differential = v.member("differential");
        const json_value *linear = v.member("linear");
        const json_value *differential_reach = v.member("differential_reach");
        const json_value *linear_reach = v.member("linear_reach");
        if (v.type != json_value::kind::object || multiplier == nullptr || rotation == nullptr ||
            differential == nullptr || linear == nullptr || differential_reach == nullptr || linear_reach == nullptr ||
            multiplier->number != e.multiplier || rotation->number != e.rotation ||
            !read_weights(*differential, rounds, e.differential) || !read_weights(*linear, rounds, e.linear) ||
            e.differential.empty() == read.differential || e.linear.empty() == read.linear ||
            !read_reach(*differential_reach, read.rounds, e.differential_reach) ||
            !read_reach(*linear_reach, read.rounds, e.linear_reach)) {
            error = formatted("variant %zu is not the scan's next one, or is malformed", i + 1);
            return false;
        }
        got.push_back(std::move(e));
    }
    config = std::move(read);
    entries = std::move(got);
    return true;
}

std::vector<trail_scan_entry>
merged_trail_scan(const trail_scan_config &whole,
                  const std::vector<std::pair<unsigned, std::vector<trail_scan_entry>>> &shards)
{
    std::vector<trail_scan_entry> entries;
    const std::size_t count = shards.size();
    std::vector<std::size_t> next(count, 0);
    for (std::size_t m = 0; m < whole.multipliers.size(); ++m) {
        const std::size_t k = m % count;
        const auto &from =
            std::find_if(shards.begin(), shards.end(), [&](const auto &s) { return s.first == k + 1; })->second;
        for (std::size_t r = 0; r < whole.rotations.size(); ++r) {
            entries.push_back(from[next[k]++]);
        }
    }
    return entries;
}

int run_trail_scan(const char *program, const trail_scan_config &config, bool sharded, const output_paths &outputs,
                   progress_mode mode)
{
    output_set files(program);
    files.add(outputs);
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();
    progress_line progress(program, "variants", mode);
    const std::vector<trail_scan_entry> entries = analysis::scan_trails(config, progress.callback());
    progress.clear();
    if (const int status =
            files.commit("--json", files.wanted("--json") ? trail_scan_json(config, entries, sharded) : "")) {
        return status;
    }
    if (sharded) {
        return files.report(formatted("Shard %u/%u of the trail scan: %zu of %zu variants; merge the shards with "
                                      "lanemix merge.\n",
                                      config.shard, config.shards, entries.size(), analysis::trail_scan_size(config)));
    }
    if (const int status = files.commit("--svg", files.wanted("--svg") ? trail_scan_svg(config, entries) : "")) {
        return status;
    }
    return files.report(trail_scan_text(config, entries));
}

} // namespace lanemix::cli
