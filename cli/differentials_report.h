// What `lanemix differentials` found, for its renderings (text, JSON, SVG).
#ifndef LANEMIX_CLI_DIFFERENTIALS_REPORT_H
#define LANEMIX_CLI_DIFFERENTIALS_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "analysis/common/measurements.h"
#include "analysis/differentials/differentials.h"
#include "analysis/differentials/differentials_report.h"
#include "cli/trails_render.h"

namespace lanemix::cli {

using analysis::differentials_kind_report;
using analysis::differentials_report;
using analysis::figure_row;

std::string differentials_text(const differentials_report &report);
std::string differentials_json(const differentials_report &report);
std::string differentials_svg(const differentials_report &report);

} // namespace lanemix::cli

#endif
