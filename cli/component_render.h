// The renderings of lanemix component's tables.
#ifndef LANEMIX_CLI_COMPONENT_RENDER_H
#define LANEMIX_CLI_COMPONENT_RENDER_H

#include <string>

#include "analysis/component/lane_sbox.h"

namespace lanemix::cli {

// The report, with the threads and seconds of the tabulation in its header.
// `read_from`: the file of the lane tables' cache the facts came from
// (empty: computed on `threads` threads in `seconds`; a negative `seconds`:
// a time not known).
std::string component_text(const analysis::lane_sbox_facts &facts, unsigned threads, double seconds,
                           const std::string &read_from = "");
std::string component_json(const analysis::lane_sbox_facts &facts);

} // namespace lanemix::cli

#endif
