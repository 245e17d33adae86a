// The renderings of an analysis: the text report, JSON and SVG.
#ifndef LANEMIX_CLI_ANALYSIS_RENDER_H
#define LANEMIX_CLI_ANALYSIS_RENDER_H

#include <string>
#include <vector>

#include "avalanche.h"

namespace lanemix::cli {

// Declares the functions that render an analysis or a scan as a string, and the facts about a run
// that only the text forms receive: thread count and kernel name travel beside the result, so the
// JSON and SVG signatures never see them.
struct run_facts {
    unsigned threads;
    const char *implementation;
};

std::string analysis_text(const analysis::avalanche_result &result, const run_facts &facts);
std::string analysis_json(const analysis::avalanche_result &result);
std::string analysis_svg(const analysis::avalanche_result &result);

std::string scan_text(const std::vector<analysis::scan_entry> &entries, std::uint64_t samples, std::uint64_t seed,
                      const run_facts &facts);
std::string scan_json(const std::vector<analysis::scan_entry> &entries, std::uint64_t samples, std::uint64_t seed);

} // namespace lanemix::cli

#endif
