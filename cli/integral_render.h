// What lanemix integral found, and its text, JSON and SVG.
#ifndef LANEMIX_CLI_INTEGRAL_RENDER_H
#define LANEMIX_CLI_INTEGRAL_RENDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/integral/integral.h"
#include "analysis/integral/integral_report.h"

namespace lanemix::cli {

using analysis::integral_report;
using analysis::measured_reach;
using analysis::proven_reach;
using analysis::trail_margins;

std::string integral_text(const integral_report &report);
std::string integral_json(const integral_report &report);
std::string integral_svg(const integral_report &report);

} // namespace lanemix::cli

#endif
