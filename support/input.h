// Reading input files whole, with one line for what went wrong.
#ifndef LANEMIX_SUPPORT_INPUT_H
#define LANEMIX_SUPPORT_INPUT_H

#include <cstddef>
#include <string>

namespace lanemix::support {

// The whole content of the file at `path` ('-': standard input), at most
// `limit` bytes; false with `error` set to "<path>: <reason>" otherwise.
bool read_input(const std::string &path, std::string &content, std::string &error,
                std::size_t limit = std::size_t{1} << 30);

} // namespace lanemix::support

#endif
