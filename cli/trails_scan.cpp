/*
 * Runs a trail scan, writes its outputs, and reads its JSON back so that shards can be joined. A
 * run opens its outputs first, scans behind a progress line, then writes JSON, SVG and text; a
 * sharded run ends after its JSON with a short notice. Reading back rebuilds the configuration
 * first, then requires the variants in exactly the order it implies: shards take multipliers in
 * turn, each with its full run of rotations. The merge depends on that same order to put the
 * entries back into one sequence.
 */
#include "cli/trails_scan.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/lane_tables.h"
#include "cli/scan_render.h"
#include "cli/trails_render.h"
#include "support/format.h"
#include "support/json_reader.h"
#include "support/options.h"

namespace lanemix::cli {

using namespace support;
using analysis::trail_scan_config;
using analysis::trail_scan_entry;

// Parses the whole text, so malformed JSON gives false, as does a value that is not an object. The
// two keys are tested for presence only; their types and ranges are left to read_trail_scan_json.
bool is_trail_scan_json(std::string_view text)
{
    const std::optional<json_value> parsed = json_reader(text).read();
    return parsed && parsed->type == json_value::kind::object && parsed->members.count("time_limit") != 0 &&
           parsed->members.count("kind") != 0;
}

namespace {

// An empty array passes and leaves weights empty, which the caller accepts only for a kind the
// scan did not search. Otherwise there must be one item per round; a null becomes an empty
// optional, so the weights after it keep their index.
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

// Null clears reach. A number is parsed from its text as an integer from 1 to rounds, so with 8
// rounds both 0 and 9 are refused.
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

// Works on local copies and moves them out after the last check, so config and entries keep their
// old values on failure. The flag sharded goes straight to read_shard_field, so it has a meaning
// only when the result is true.
bool read_trail_scan_json(std::string_view text, trail_scan_config &config, std::vector<trail_scan_entry> &entries,
                          bool &sharded, std::string &error)
{
    const std::optional<json_value> parsed = read_scan_object(text, error);
    if (!parsed) {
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
    // "both" differs from either single name and so sets both flags, while "linear" clears this
    // one and sets the next.
    read.differential = kind->text != "linear";
    read.linear = kind->text != "differential";
    const json_value *limit = root.member("time_limit");
    if (limit == nullptr ||
        (limit->type != json_value::kind::null && (limit->type != json_value::kind::number || !(limit->number >= 1)))) {
        error = "no valid \"time_limit\"";
        return false;
    }
    // Null is stored as 0, which cannot be confused with a written limit because those start at 1.
    read.time_limit = limit->type == json_value::kind::null ? 0 : limit->number;
    if (!read_shard_field(root, read.shard, read.shards, sharded, error)) {
        return false;
    }
    // The expected size follows from the lists and the shard, which is why they are read first.
    // This check also bounds the loop below, which indexes read.multipliers directly.
    const json_value *variants = root.member("variants");
    if (variants == nullptr || variants->type != json_value::kind::array ||
        variants->items.size() != analysis::trail_scan_shard_size(read)) {
        error = "no \"variants\" of the size its lists and shard give";
        return false;
    }
    std::vector<trail_scan_entry> got;
    for (std::size_t i = 0; i < variants->items.size(); ++i) {
        const json_value &v = variants->items[i];
        // Shard s holds multipliers s - 1, s - 1 + shards and so on, each with all rotations. With
        // 2 rotations and shard 2 of 3, entries 0 and 1 belong to multiplier index 1, entries 2
        // and 3 to index 1 + 1 * 3 = 4.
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
        // The null tests must stay ahead of the dereferences. The comparisons of empty() with the
        // flags come after read_weights has filled the lists, and refuse both a searched kind
        // without weights and an unsearched kind with some.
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

// Undoes the dealing by multiplier: index m comes from shard m % count + 1. With 5 multipliers and
// 3 shards, shard 1 supplies indexes 0 and 3, shard 2 supplies 1 and 4, shard 3 supplies 2. The
// shard numbers must be exactly 1 to count, since the search result is used directly.
std::vector<trail_scan_entry>
merged_trail_scan(const trail_scan_config &whole,
                  const std::vector<std::pair<unsigned, std::vector<trail_scan_entry>>> &shards)
{
    std::vector<trail_scan_entry> entries;
    const std::size_t count = shards.size();
    // The read position in each shard, indexed by shard number - 1 whatever the order of the
    // shards vector.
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
    // Opening comes before the scan, so an output that cannot be opened ends the run before any
    // search time is spent.
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();
    progress_line progress(program, "variants", mode);
    // The table source is set on a copy, and the renderings below use the caller's config.
    analysis::trail_scan_config kept = config;
    kept.lane_tables = [program](const analysis::lane_sbox &sbox, unsigned threads) {
        return lane_tables(program, sbox, threads);
    };
    const std::vector<trail_scan_entry> entries = analysis::scan_trails(kept, progress.callback());
    progress.clear();
    if (const int status =
            files.commit("--json", files.wanted("--json") ? trail_scan_json(config, entries, sharded) : "")) {
        return status;
    }
    // A shard has only part of the variants, so it returns here, before the SVG and the full
    // report.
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
