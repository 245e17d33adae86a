// The renderings of an analysis of lanemix analyze: the text report, JSON
// and SVG (a scan's are in scan_render.h).
#ifndef LANEMIX_CLI_ANALYZE_RENDER_H
#define LANEMIX_CLI_ANALYZE_RENDER_H

#include <string>

#include "analysis/diffusion/avalanche.h"

namespace lanemix::cli {

struct run_facts {
    unsigned threads;
    const char *implementation;
};

std::string analysis_text(const analysis::avalanche_result &result, const run_facts &facts);
std::string analysis_json(const analysis::avalanche_result &result);
std::string analysis_svg(const analysis::avalanche_result &result);

} // namespace lanemix::cli

#endif
