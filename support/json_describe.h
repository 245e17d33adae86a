// The JSON of a described report (analysis/describe.h): one visitor of its
// description, so the document's keys, order and layout are the report's own.
//
//   std::string text = described_json(report);   // {"multiplier": 40503, ...}\n
#ifndef LANEMIX_SUPPORT_JSON_DESCRIBE_H
#define LANEMIX_SUPPORT_JSON_DESCRIBE_H

#include <cstddef>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "analysis/common/describe.h"
#include "support/json_writer.h"
#include "support/options.h"

namespace lanemix::support {

class json_visitor;

// Holds for a type when a describe(value, visitor) can be called on it. The visitor is needed here
// by reference, so the forward declaration above is enough, and the concept can then be used
// inside the class itself.
template <class T>
concept json_described = requires(const T &value, json_visitor &visitor)
{
    describe(value, visitor);
};

template <class T> struct is_optional : std::false_type {
};
template <class T> struct is_optional<std::optional<T>> : std::true_type {
};
template <class T> struct is_variant : std::false_type {
};
template <class... T> struct is_variant<std::variant<T...>> : std::true_type {
};

class json_visitor {
  public:
    explicit json_visitor(json_writer &json) : json_(json) {}

    // A describe() calls this between two fields to have the next key start a line of its own.
    void line(int indent) { json_.line(indent); }
    // A field for other readers (Python), not in the JSON document.
    template <class T> void extra(std::string_view /*name*/, const T & /*value*/) {}

    // `shape` lays out nested arrays: its first entry is for the value itself, the next for the
    // values inside it.
    template <class T> void field(std::string_view name, const T &value, const analysis::shape &shape = {})
    {
        json_.key(name);
        write(value, shape, 0);
    }

    // A value outside an object (an array's item, the document).
    template <class T> void write(const T &value, const analysis::shape &shape, std::size_t level)
    {
        // A nesting deeper than the shape has entries gets the default layout, so an empty shape
        // is valid for any value.
        const analysis::layout l = level < shape.size() ? shape[level] : analysis::layout{};
        const json_layout layout{l.items, l.close, l.tight};
        // The order of the branches matters: the first that fits wins. A described type is an
        // object whatever else it is, and text has to be caught before ranges, since a std::string
        // is also a range of characters.
        if constexpr (json_described<T>) {
            json_.object(layout);
            describe(value, *this);
            json_.end();
        } else if constexpr (is_optional<T>::value) {
            if (value) {
                // An optional adds no brackets, so its content keeps the same level of the shape.
                // The same goes for a variant below.
                write(*value, shape, level);
            } else {
                json_.value(nullptr);
            }
        } else if constexpr (is_variant<T>::value) {
            std::visit([&](const auto &each) { write(each, shape, level); }, value);
        } else if constexpr (std::is_same_v<T, std::monostate>) {
            json_.value(nullptr);
        } else if constexpr (std::is_same_v<T, analysis::spelled_list>) {
            json_.value(format_list(value.values, value.odd, value.hex));
        } else if constexpr (std::is_same_v<T, analysis::key_in_bytes>) {
            std::string text;
            for (const unsigned char byte : value.bytes) {
                // The high half comes first: the byte 0x4A gives "4a".
                text += "0123456789abcdef"[byte >> 4];
                text += "0123456789abcdef"[byte & 15];
            }
            json_.value(text);
        } else if constexpr (std::is_same_v<T, analysis::hex_word>) {
            json_.value(json_hex{value.value});
        } else if constexpr (std::is_convertible_v<const T &, std::string_view>) {
            json_.value(std::string_view(value));
        } else if constexpr (std::ranges::range<T>) {
            json_.array(layout);
            for (const auto &each : value) {
                // With a shape of two entries, the outer array takes the first, its inner arrays
                // the second, and anything deeper the default.
                write(each, shape, level + 1);
            }
            json_.end();
        } else {
            // What is left, such as integers, doubles and truth values, is spelled by the overload
            // of value() that fits.
            json_.value(value);
        }
    }

  private:
    json_writer &json_;
};

// The report's JSON document, with a closing "\n".
template <class Report> std::string described_json(const Report &report)
{
    json_writer json;
    json_visitor visitor(json);
    // The document itself has no key, hence write() and not field().
    visitor.write(report, {}, 0);
    return json.finish();
}

} // namespace lanemix::support

#endif
