// The facts of the lane S-box's whole tables kept in a file, so that runs
// after the first skip the 2^32-entry computation (seconds at full speed,
// minutes under the sanitizers).
//
// The directory is named by the environment variable LANEMIX_LANE_TABLES;
// without it every run computes the tables. A file there is trusted only
// after its checks (docs/development.md, "The lane tables' cache"): its
// header names the S-box, its sizes are exact, a checksum covers it, and a
// few of its rows and columns are computed afresh and compared. A file that
// fails them is computed again and replaced; a directory that cannot be
// written leaves the tables computed and says so in one line.
#ifndef LANEMIX_CLI_LANE_TABLES_H
#define LANEMIX_CLI_LANE_TABLES_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/component/lane_sbox.h"

namespace lanemix::cli {

// The facts of `sbox`, from the cache when it holds them, else computed on
// `threads` threads (with `progress`, as compute_lane_sbox_facts() calls
// it) and kept. `program` names the warning's writer; `read_from`, if
// given, is set to the file the facts were read from (empty: computed).
analysis::lane_sbox_facts lane_tables(const char *program, const analysis::lane_sbox &sbox, unsigned threads,
                                      const analysis::progress_function &progress = {},
                                      std::string *read_from = nullptr);

// The file's bytes, and back: nothing unless every check passes.
std::string encode_lane_tables(const analysis::lane_sbox_facts &facts);
std::optional<analysis::lane_sbox_facts> decode_lane_tables(std::string_view bytes, const analysis::lane_sbox &sbox);

// The file of `sbox` in `directory`.
std::string lane_tables_path(const std::string &directory, const analysis::lane_sbox &sbox);

} // namespace lanemix::cli

#endif
