// A report's fields, described once: beside each report, a function
//
//   template <class Visitor> void describe(const X_report &report, Visitor &v)
//
// calls, in the order a reader gets them,
//
//   v.field("name", value);          // a member
//   v.field("name", value, shape);   // a container laid out by `shape`
//   v.line(indent);                  // the next member starts a line of its own
//
// where a value is a number, a bool, a string, a hex_word, std::optional (none
// when empty), std::variant, a range of values or a struct with a describe()
// of its own. The JSON writer (support/json_describe.h) and the Python binding
// (python/) are visitors: so a field is named in one place, and the derived
// figures a reader gets are computed here, not in a renderer. Layout (line
// breaks, indents) concerns only the JSON; other visitors ignore it.
#ifndef LANEMIX_ANALYSIS_DESCRIBE_H
#define LANEMIX_ANALYSIS_DESCRIBE_H

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace lanemix::analysis {

// A 64-bit word a reader wants in hex (JSON: "0x0123456789abcdef", since
// readers that hold numbers as doubles lose integers above 2^53).
struct hex_word {
    std::uint64_t value = 0;
};

// A 128-bit key a reader gets as its 16 bytes (JSON: 32 hex digits).
struct key_in_bytes {
    std::array<unsigned char, 16> bytes{};
};

// A list of numbers a reader gets as the LIST options spell it (JSON:
// "1-4,9", or "0x0001-0x0005" with `hex`; runs of step 2 with `odd`).
struct spelled_list {
    std::vector<std::uint64_t> values;
    bool odd = false;
    bool hex = false;
};

template <class Range> spelled_list spelled_list_of(const Range &range, bool odd, bool hex = false)
{
    return {std::vector<std::uint64_t>(std::begin(range), std::end(range)), odd, hex};
}

// How a container is laid out: its items on the line (after ", ", or ","
// when tight) or each on a line of its own indented `items` spaces; the
// closing bracket after the last item or on a line of its own indented
// `close` spaces.
struct layout {
    int items = -1;
    int close = -1;
    bool tight = false;
};

constexpr layout lines(int items, int close = -1)
{
    return {items, close, false};
}

inline constexpr layout tight{-1, -1, true};

// The layout of a field's container, of the containers it holds, and of
// theirs.
using shape = std::array<layout, 3>;

// "K/N": a shard of a scan.
inline std::string shard_name(unsigned shard, unsigned shards)
{
    return std::to_string(shard) + "/" + std::to_string(shards);
}

} // namespace lanemix::analysis

#endif
