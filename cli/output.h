// Writing results: whole writes to a descriptor, files that appear whole or
// not at all, and the usual ending for a reader that stopped early.
#ifndef LANEMIX_CLI_OUTPUT_H
#define LANEMIX_CLI_OUTPUT_H

#include <cstddef>
#include <string>

namespace lanemix::cli {

// Writes all `size` bytes, retrying short writes and interruptions. Returns
// 0, or the errno of the failed write (EPIPE when the reader has gone).
int write_all(int fd, const void *data, std::size_t size);

// Writes `content` to standard output when `path` is "-"; otherwise to a
// temporary file beside `path`, renamed over it once complete, so that no
// half-written file is ever left under its name. Returns false and sets
// `error` to a one-line description on failure.
bool write_output_file(const std::string &path, const std::string &content, std::string &error);

// Makes a closed pipe a write error (EPIPE) instead of a signal, so that a
// command can end quietly when its reader has gone.
void ignore_broken_pipes();

} // namespace lanemix::cli

#endif
