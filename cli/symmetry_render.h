// The renderings of lanemix symmetry's result.
#ifndef LANEMIX_CLI_SYMMETRY_RENDER_H
#define LANEMIX_CLI_SYMMETRY_RENDER_H

#include <string>

#include "analysis/symmetry/symmetry.h"

namespace lanemix::cli {

// The report, with the threads that ran named in its header.
std::string symmetry_text(const analysis::symmetry_result &result, unsigned threads);
std::string symmetry_json(const analysis::symmetry_result &result);
std::string symmetry_svg(const analysis::symmetry_result &result);

} // namespace lanemix::cli

#endif
