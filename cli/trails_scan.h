// lanemix trails --scan: every variant of lists of multipliers and rotations
// by its proven characteristic weights; its run, and the JSON read back for
// lanemix merge (the renderings are in trails_render.h).
#ifndef LANEMIX_CLI_TRAILS_SCAN_H
#define LANEMIX_CLI_TRAILS_SCAN_H

#include <string>
#include <string_view>
#include <vector>

#include "analysis/characteristics/trail_scan.h"
#include "support/output.h"
#include "support/progress.h"

namespace lanemix::cli {

// Whether a JSON text is a trail scan's (it has "time_limit" and "kind");
// then read_trail_scan_json reads it back, with one line of `error` when
// it cannot.
bool is_trail_scan_json(std::string_view text);
bool read_trail_scan_json(std::string_view text, analysis::trail_scan_config &config,
                          std::vector<analysis::trail_scan_entry> &entries, bool &sharded, std::string &error);

// Runs the scan and writes its outputs; the exit status.
int run_trail_scan(const char *program, const analysis::trail_scan_config &config, bool sharded,
                   const support::output_paths &outputs, support::progress_mode progress);

// The whole scan from its shards, in any order (merge has checked that
// they are one run's, each once, none missing).
std::vector<analysis::trail_scan_entry>
merged_trail_scan(const analysis::trail_scan_config &whole,
                  const std::vector<std::pair<unsigned, std::vector<analysis::trail_scan_entry>>> &shards);

} // namespace lanemix::cli

#endif
