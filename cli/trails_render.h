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
#include "analysis/common/measurements.h"
#include "cipher/blocks_variant.h"
#include "support/svg.h"

namespace lanemix::cli {

// "differential" or "linear".
const char *trail_kind_name(analysis::trail_kind kind);

// The charts of a weight by round (trails, differentials): a kind's colour,
// and its threshold across `chart`, dashed with `dash` and labelled with the
// 2^64 pairs or texts it stands for.
const char *trail_kind_colour(analysis::trail_kind kind);
std::string trail_threshold_level(const support::svg_round_chart &chart, analysis::trail_kind kind, const char *dash);

struct trail_round_check {
    std::optional<analysis::differential_check> differential;
    // With the chosen key schedule, then with independent subkeys.
    std::optional<analysis::hull_measurement> linear[2];
};

struct trail_kind_report {
    analysis::trail_result result;
    std::vector<trail_round_check> checks; // by round - 1
};

// The variant and the run of a search by round (trails, differentials), as
// their reports print them.
struct round_search_run {
    std::uint16_t multiplier = 0;
    int rotation = 0;
    int rounds = 0;
    unsigned threads = 0;
    bool verify = false; // checked through the cipher, with keys and texts from `seed`
    std::uint64_t seed = 0;
};

struct trails_run : round_search_run {
    std::uint64_t time_limit = 0;
    key_schedule_kind schedule = key_schedule_kind::standard;
    std::vector<trail_kind_report> kinds;
};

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
