// Text into strings: printf into a std::string, and counts grouped by
// thousands. No I/O, so that the JSON and SVG writers and the option parser
// can use it without the file writer.
#ifndef LANEMIX_SUPPORT_FORMAT_H
#define LANEMIX_SUPPORT_FORMAT_H

#include <cstdarg>
#include <cstdint>
#include <string>

namespace lanemix::support {

// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string formatted(const char *format, ...);
// vprintf into a string.
[[gnu::format(printf, 1, 0)]] std::string vformatted(const char *format, va_list arguments);

// A count with its thousands grouped by commas: "196,608".
std::string grouped(std::uint64_t value);

} // namespace lanemix::support

#endif
