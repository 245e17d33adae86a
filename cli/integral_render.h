// What lanemix integral found, and its text, JSON and SVG.
#ifndef LANEMIX_CLI_INTEGRAL_RENDER_H
#define LANEMIX_CLI_INTEGRAL_RENDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/integral/integral.h"
#include "analysis/integral/integral_report.h"
#include "support/shard_file.h"

namespace lanemix::cli {

using analysis::integral_report;
using analysis::measured_reach;
using analysis::proven_reach;
using analysis::trail_margins;

std::string integral_text(const integral_report &report);
std::string integral_json(const integral_report &report);
std::string integral_svg(const integral_report &report);

// A shard of one cube's measurement (integral --shard K/N) as its parity
// file (support/shard_file.h, kind "integral"): the run's parameters, the
// shard's seconds and threads, and its sums [trial][round - 1].
std::string integral_shard_bytes(const analysis::integral_config &config, analysis::integral_share share,
                                 const analysis::integral_measurement &part, double seconds);
// The parameters and sums of a parity file of kind "integral"; false with
// `error` set to one line where they are not a run's.
bool integral_shard_parts(const support::shard_file &file, analysis::integral_config &config,
                          std::vector<std::vector<std::uint64_t>> &sums, std::string &error);

} // namespace lanemix::cli

#endif
