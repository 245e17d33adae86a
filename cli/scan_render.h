// The renderings of a scan of variants (lanemix analyze --scan and lanemix
// merge): the text report, JSON and SVG, and the JSON read back.
#ifndef LANEMIX_CLI_SCAN_RENDER_H
#define LANEMIX_CLI_SCAN_RENDER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/diffusion/avalanche.h"
#include "cipher/blocks_variant.h"
#include "cipher/multiplier.h"
#include "support/json_reader.h"

namespace lanemix::cli {

// The default pair, which both scans' reports and heat maps point out.
inline constexpr std::uint16_t default_multiplier = multiplier_lane;
inline constexpr int default_rotation = cipher_variant{}.rotation;

// The renderings of a scan depend only on its parameters and entries (not
// on the threads or the kernel), so that merged shards give the same bytes.
std::string scan_text(const analysis::scan_config &config, const std::vector<analysis::scan_entry> &entries);
// With a "shard" field when config.shards > 1 or `sharded`.
std::string scan_json(const analysis::scan_config &config, const std::vector<analysis::scan_entry> &entries,
                      bool sharded = false);
std::string scan_svg(const analysis::scan_config &config, const std::vector<analysis::scan_entry> &entries);

// The frame of a heat map of variants (a row a rotation, a column a bin of
// `per_bin` multipliers), drawn in the group translated to the grid: its
// outline and, where the map holds the default variant, that cell's outline
// `margin` pixels outside it.
struct heat_map_grid {
    double cell_width;
    double cell_height;
    double width;
    double height;
};
std::string heat_map_frame(const std::vector<int> &rotations, const std::vector<std::uint16_t> &multipliers,
                           std::size_t per_bin, const heat_map_grid &grid, double margin);

// The rotations and multipliers of a scan as LIST options spell them.
std::string rotation_list(const analysis::scan_config &config);
std::string multiplier_list(const analysis::scan_config &config);

// A scan's JSON read back: its parameters (shard and shards included; 1/1
// when there is no "shard" field) and entries, or false with `error` set
// to one line.
bool read_scan_json(std::string_view text, analysis::scan_config &config, std::vector<analysis::scan_entry> &entries,
                    bool &sharded, std::string &error);

// What every scan's JSON reader does first: the whole text as one object;
// and its "shard" field, read into `shard` and `shards` (left as they are,
// and `sharded` false, where there is none). Nothing or false with `error`
// set to one line.
std::optional<support::json_value> read_scan_object(std::string_view text, std::string &error);
bool read_shard_field(const support::json_value &root, unsigned &shard, unsigned &shards, bool &sharded,
                      std::string &error);

} // namespace lanemix::cli

#endif
