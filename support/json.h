// Writing JSON: the one place that decides how strings, numbers and 64-bit
// values are spelled in every file the programs write.
#ifndef LANEMIX_SUPPORT_JSON_H
#define LANEMIX_SUPPORT_JSON_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanemix::support {

// `text` quoted, with '"', '\\' and control bytes escaped.
std::string json_string(std::string_view text);

// A double to 17 significant digits, which reads back to the same value;
// null for an infinity or a NaN, which JSON cannot spell.
std::string json_number(double value);

// A 64-bit value as a string of 16 hex digits, "0x0123456789abcdef": readers
// that hold numbers as doubles lose integers above 2^53.
std::string json_hex64(std::uint64_t value);

// Reads back what json_hex64 wrote (the quotes removed): "0x" and 1 to 16 hex
// digits.
std::optional<std::uint64_t> parse_json_hex64(std::string_view text);

} // namespace lanemix::support

#endif
