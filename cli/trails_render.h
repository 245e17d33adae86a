// The result of lanemix trails (the search of each kind and the checks
// against the cipher) and its renderings, and those of lanemix trails --scan.
#ifndef LANEMIX_CLI_TRAILS_RENDER_H
#define LANEMIX_CLI_TRAILS_RENDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/characteristics/trail_scan.h"
#include "analysis/characteristics/trails.h"
#include "analysis/characteristics/trails_report.h"
#include "analysis/common/measurements.h"
#include "cipher/blocks_variant.h"
#include "support/svg.h"

namespace lanemix::cli {

using analysis::trail_kind_name;

// The charts of a weight by round (trails, differentials): a kind's colour,
// and its threshold across `chart`, dashed with `dash` and labelled with the
// 2^64 pairs or texts it stands for.
const char *trail_kind_colour(analysis::trail_kind kind);
std::string trail_threshold_level(const support::svg_round_chart &chart, analysis::trail_kind kind, const char *dash);

using analysis::round_search_run;
using analysis::trail_kind_report;
using analysis::trail_round_check;
using trails_run = analysis::trails_report;

std::string trails_text(const trails_run &chosen);
std::string trails_json(const trails_run &chosen);
std::string trails_svg(const trails_run &chosen);

// The report of lanemix trails --scan, its JSON (with "shard" when
// `sharded`) and SVG; they depend only on the parameters and the entries,
// so that merged shards give the same bytes.
std::string trail_scan_text(const analysis::trail_scan_config &config,
                            const std::vector<analysis::trail_scan_entry> &entries);
std::string trail_scan_json(const analysis::trail_scan_config &config,
                            const std::vector<analysis::trail_scan_entry> &entries, bool sharded = false);
std::string trail_scan_svg(const analysis::trail_scan_config &config,
                           const std::vector<analysis::trail_scan_entry> &entries);

} // namespace lanemix::cli

#endif
