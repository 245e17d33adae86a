/*
 * Spells strings, doubles and 64-bit values as JSON tokens, with quotes where the token is a
 * string, and parses the hex form back from text without its quotes.
 */
#include "support/json.h"

#include <cinttypes>
#include <cmath>

#include "support/format.h"

namespace lanemix::support {

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and be escaped as a
        // control byte.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += formatted("\\u%04x", byte);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_number(double value)
{
    return std::isfinite(value) ? formatted("%.17g", value) : "null";
}

std::string json_hex64(std::uint64_t value)
{
    return formatted("\"0x%016" PRIx64 "\"", value);
}

std::optional<std::uint64_t> parse_json_hex64(std::string_view text)
{
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || text[1] != 'x') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text.substr(2)) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // At most 16 digits get here, so no bits are shifted out: "0x1f" gives 1, then 1 * 16 + 15
        // = 31.
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

} // namespace lanemix::support
