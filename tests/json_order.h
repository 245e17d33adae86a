// What the tests want of a JSON text beyond its values: the order in which
// each object's keys were written (json_reader keeps members in a map), and
// the value written back in one canonical form, `{"key": value, ...}` and
// `[a, b]` on one line, strings through json_string, numbers as written.
//
//   const json_keys keys = key_order(text);            // text read by json_reader
//   EXPECT_EQ(keys.order, (std::vector<std::string>{"multiplier", "rounds"}));
//   EXPECT_EQ(keys["per_round"][0].order, ...);
//   json_write(*json_reader(text).read(), keys)         // reads back to the same bytes
#ifndef LANEMIX_TESTS_JSON_ORDER_H
#define LANEMIX_TESTS_JSON_ORDER_H

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/json_reader.h"

namespace lanemix::tests {

// The keys of an object in the order written, and those of what it holds.
struct json_keys {
    std::vector<std::string> order;
    std::map<std::string, json_keys> members;
    std::vector<json_keys> items;

    [[nodiscard]] const json_keys &operator[](const std::string &key) const { return members.at(key); }
    [[nodiscard]] const json_keys &operator[](std::size_t index) const { return items.at(index); }
};

namespace json_order_detail {

inline void skip_space(std::string_view text, std::size_t &at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || text[at] == '\r')) {
        ++at;
    }
}

// A string at `at`, decoded as the reader decodes it.
inline std::string string_at(std::string_view text, std::size_t &at)
{
    const std::size_t start = at++;
    while (at < text.size() && text[at] != '"') {
        at += text[at] == '\\' ? std::size_t{2} : std::size_t{1};
    }
    ++at;
    const std::optional<support::json_value> read = support::json_reader(text.substr(start, at - start)).read();
    return read ? read->text : std::string();
}

inline json_keys value_at(std::string_view text, std::size_t &at)
{
    json_keys keys;
    skip_space(text, at);
    if (at >= text.size()) {
        return keys;
    }
    const char open = text[at];
    if (open == '"') {
        string_at(text, at);
        return keys;
    }
    if (open != '{' && open != '[') {
        while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' && text[at] != ' ' &&
               text[at] != '\n' && text[at] != '\t' && text[at] != '\r') {
            ++at;
        }
        return keys;
    }
    ++at;
    const char close = open == '{' ? '}' : ']';
    skip_space(text, at);
    while (at < text.size() && text[at] != close) {
        if (open == '{') {
            std::string key = string_at(text, at);
            skip_space(text, at);
            ++at; // ':'
            keys.members[key] = value_at(text, at);
            keys.order.push_back(std::move(key));
        } else {
            keys.items.push_back(value_at(text, at));
        }
        skip_space(text, at);
        if (at < text.size() && text[at] == ',') {
            ++at;
            skip_space(text, at);
        }
    }
    ++at;
    return keys;
}

inline void write_value(const support::json_value &value, const json_keys &keys, std::string &out)
{
    using kind = support::json_value::kind;
    switch (value.type) {
    case kind::null:
        out += "null";
        return;
    case kind::boolean:
        out += value.boolean ? "true" : "false";
        return;
    case kind::number:
        out += value.text;
        return;
    case kind::string:
        out += support::json_string(value.text);
        return;
    case kind::array:
        out += '[';
        for (std::size_t index = 0; index < value.items.size(); ++index) {
            out += index > 0 ? ", " : "";
            write_value(value.items[index], keys[index], out);
        }
        out += ']';
        return;
    case kind::object:
        out += '{';
        for (std::size_t index = 0; index < keys.order.size(); ++index) {
            const std::string &key = keys.order[index];
            out += index > 0 ? ", " : "";
            out += support::json_string(key) + ": ";
            write_value(value[key], keys[key], out);
        }
        out += '}';
        return;
    }
}

} // namespace json_order_detail

// The key order of a text that json_reader has read.
inline json_keys key_order(std::string_view text)
{
    std::size_t at = 0;
    return json_order_detail::value_at(text, at);
}

// `value` (read from a text whose key order is `keys`) in the canonical form.
inline std::string json_write(const support::json_value &value, const json_keys &keys)
{
    std::string out;
    json_order_detail::write_value(value, keys, out);
    return out;
}

} // namespace lanemix::tests

#endif
