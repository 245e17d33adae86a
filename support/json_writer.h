// A JSON document written piece by piece: the writer keeps the nesting, the
// keys, the commas, the line breaks and the spelling of every value, so that
// a renderer says what it writes, not how.
//
//   json_writer json;
//   json.object();                                 // {"multiplier": 40503,
//   json.member("multiplier", variant.multiplier)  //  "seed": "0x0000000000000001",
//       .member("seed", json_hex{seed})            //  "p": 1.0000000000000001e-09,
//       .member("p", p);
//   json.line(1).key("rounds").array(json_lines(2, 1));   // "rounds": [
//   for (const auto &row : rows) {                        //   {"round": 1},
//       json.object().member("round", row.round).end();   //   {"round": 2}
//   }                                                     //  ]}
//   json.end().end();
//   std::string text = json.finish();                     // the document and "\n"
//
// Integers are written in decimal, doubles to 17 significant digits (they
// read back exactly; null for an infinity or a NaN), json_hex as a string of
// 16 hex digits (readers that hold numbers as doubles lose integers above
// 2^53), std::optional as null when empty. A misuse (a key outside an
// object, a value without its key, end() with nothing open, finish() with a
// container open or nothing written) throws json_misuse, so that no
// unbalanced document is ever returned (not even when the exception is
// caught: the writer refuses to finish after it).
#ifndef LANEMIX_SUPPORT_JSON_WRITER_H
#define LANEMIX_SUPPORT_JSON_WRITER_H

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lanemix::support {

// A 64-bit value to be written as "0x0123456789abcdef".
struct json_hex {
    std::uint64_t value;
};

// Where the items of a container go: on the line (after ", ", or "," when
// tight) or each on a line of its own indented `items` spaces; the closing
// bracket right after the last item or on a line of its own indented
// `close` spaces.
struct json_layout {
    int items = -1;
    int close = -1;
    bool tight = false;
};

// Each item on a line of its own.
constexpr json_layout json_lines(int items, int close = -1)
{
    return {items, close, false};
}

// The items on the line, separated by "," alone: long arrays of small numbers.
constexpr json_layout json_tight{-1, -1, true};

class json_misuse : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

class json_writer {
  public:
    json_writer &object(json_layout layout = {});
    json_writer &array(json_layout layout = {});
    // Closes the innermost object or array.
    json_writer &end();
    json_writer &key(std::string_view name);
    // The next member or item starts a line of its own, indented so many
    // spaces (whatever its container's layout).
    json_writer &line(int indent);

    json_writer &value(std::string_view text);
    json_writer &value(const char *text);
    json_writer &value(const std::string &text);
    json_writer &value(bool truth);
    json_writer &value(std::nullptr_t);
    json_writer &value(double number);
    json_writer &value(json_hex hex);
    template <std::integral T>
    requires(!std::same_as<T, bool>) json_writer &value(T number) { return scalar(std::to_string(number)); }
    template <class T> json_writer &value(const std::optional<T> &maybe)
    {
        return maybe ? value(*maybe) : value(nullptr);
    }

    template <class T> json_writer &member(std::string_view name, const T &v)
    {
        key(name);
        return value(v);
    }
    // An array of the values of `range`, on one line unless `layout` says.
    template <class Range> json_writer &values(const Range &range, json_layout layout = {})
    {
        array(layout);
        for (const auto &each : range) {
            value(each);
        }
        return end();
    }

    // The document, with a closing "\n".
    std::string finish();

  private:
    struct frame {
        bool is_object;
        json_layout layout;
        bool has_items = false;
        bool has_key = false; // an object's key waiting for its value
    };
    [[noreturn]] void misuse(const char *what);
    void begin_item();
    void begin_value();
    json_writer &scalar(const std::string &text);
    json_writer &open(bool is_object, json_layout layout);

    std::string out_;
    std::vector<frame> open_;
    bool written_ = false; // the top-level value
    int next_line_ = -1;
    bool failed_ = false; // after a misuse, finish() returns nothing
};

} // namespace lanemix::support

#endif
