// The JSON writer: what it writes reads back, with every string and number
// as given; the layouts; and a misuse never yields a document.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_reader.h"
#include "support/json_writer.h"

namespace {

using lanemix::support::json_hex;
using lanemix::support::json_lines;
using lanemix::support::json_misuse;
using lanemix::support::json_reader;
using lanemix::support::json_tight;
using lanemix::support::json_value;
using lanemix::support::json_writer;

// A row of a table: what is written and the document it gives.
struct written_case {
    const char *what;
    std::function<void(json_writer &)> write;
    const char *expected;
};

std::string one_value(const std::function<void(json_writer &)> &write)
{
    json_writer json;
    write(json);
    return json.finish();
}

TEST(JsonWriter, HostileStringsReadBackAsThemselves)
{
    const std::string strings[] = {"",
                                   "plain",
                                   "\"quoted\"",
                                   "back\\slash\\",
                                   "\\\"",
                                   "new\nline\r\ttab",
                                   std::string("nul\0byte", 8),
                                   "\x01\x1f\x7f",
                                   "caf\xc3\xa9 \xe2\x82\xac",
                                   "</script><!--",
                                   "{\"key\": [1, 2]}"};
    for (const std::string &text : strings) {
        json_writer json;
        json.object().member(text, text).key("list").values(std::vector<std::string>{text, text}).end();
        const std::string written = json.finish();
        const std::optional<json_value> read = json_reader(written).read();
        ASSERT_TRUE(read.has_value()) << written;
        ASSERT_EQ(read->members.size(), text == "list" ? 1U : 2U) << written;
        EXPECT_EQ(read->members.at(text).text, text) << written;
        EXPECT_EQ(read->members.at("list").items.at(1).text, text) << written;
        for (const char c : written.substr(0, written.size() - 1)) {
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "a raw control byte in " << written;
        }
    }
}

TEST(JsonWriter, NumbersAreSpelledOneWay)
{
    const written_case cases[] = {
        {"zero", [](json_writer &j) { j.value(0); }, "0"},
        {"a negative int", [](json_writer &j) { j.value(-17); }, "-17"},
        {"a 16-bit multiplier", [](json_writer &j) { j.value(std::uint16_t{0x9E37}); }, "40503"},
        {"the largest 64-bit count", [](json_writer &j) { j.value(~std::uint64_t{0}); }, "18446744073709551615"},
        {"the smallest int64", [](json_writer &j) { j.value(std::numeric_limits<std::int64_t>::min()); },
         "-9223372036854775808"},
        {"a 64-bit value as hex", [](json_writer &j) { j.value(json_hex{0x9E3779B97F4A7C15}); },
         "\"0x9e3779b97f4a7c15\""},
        {"a small hex value keeps 16 digits", [](json_writer &j) { j.value(json_hex{1}); }, "\"0x0000000000000001\""},
        {"a whole double", [](json_writer &j) { j.value(2.0); }, "2"},
        {"a half", [](json_writer &j) { j.value(0.5); }, "0.5"},
        {"a tenth, to 17 digits", [](json_writer &j) { j.value(0.1); }, "0.10000000000000001"},
        {"a tiny p-value", [](json_writer &j) { j.value(1.8892305775486777e-08); }, "1.8892305775486777e-08"},
        {"an infinity", [](json_writer &j) { j.value(std::numeric_limits<double>::infinity()); }, "null"},
        {"a NaN", [](json_writer &j) { j.value(std::nan("")); }, "null"},
        {"true", [](json_writer &j) { j.value(true); }, "true"},
        {"null", [](json_writer &j) { j.value(nullptr); }, "null"},
        {"an empty optional", [](json_writer &j) { j.value(std::optional<int>()); }, "null"},
        {"a full optional", [](json_writer &j) { j.value(std::optional<int>(13)); }, "13"},
        {"a C string is a string, not a bool", [](json_writer &j) { j.value("standard"); }, "\"standard\""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(one_value(c.write), std::string(c.expected) + "\n") << c.what;
    }
    // Doubles read back to the same value.
    for (const double x : {0.1, 1.0 / 3, 2.0113153132278967, 5e-324, 1.7976931348623157e308}) {
        const std::optional<json_value> read = json_reader(one_value([x](json_writer &j) { j.value(x); })).read();
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(std::strtod(read->text.c_str(), nullptr), x);
    }
}

TEST(JsonWriter, LayoutsPlaceTheBreaksAndCommas)
{
    const written_case cases[] = {
        {"on one line",
         [](json_writer &j) {
             j.object().member("a", 1).key("b").values(std::vector{1, 2}).end();
         },
         R"({"a": 1, "b": [1, 2]})"},
        {"tight",
         [](json_writer &j) {
             j.values(std::vector{1, 2, 3}, json_tight);
         },
         "[1,2,3]"},
        {"items on lines, the close after the last",
         [](json_writer &j) {
             j.values(std::vector{1, 2}, json_lines(2));
         },
         "[\n  1,\n  2]"},
        {"items and close on lines",
         [](json_writer &j) {
             j.values(std::vector{1, 2}, json_lines(2, 1));
         },
         "[\n  1,\n  2\n ]"},
        {"an empty array with its close on a line",
         [](json_writer &j) { j.values(std::vector<int>{}, json_lines(2, 1)); }, "[\n ]"},
        {"one member on a new line",
         [](json_writer &j) { j.object().member("a", 1).line(1).member("b", 2).member("c", 3).end(); },
         "{\"a\": 1,\n \"b\": 2, \"c\": 3}"},
        {"nested",
         [](json_writer &j) {
             j.array(json_lines(1));
             j.object().key("x").values(std::vector<int>{}).end();
             j.object().end();
             j.end();
         },
         "[\n {\"x\": []},\n {}]"},
    };
    for (const auto &c : cases) {
        const std::string written = one_value(c.write);
        EXPECT_EQ(written, std::string(c.expected) + "\n") << c.what;
        EXPECT_TRUE(json_reader(written).read().has_value()) << c.what;
    }
}

TEST(JsonWriter, AMisuseNeverYieldsADocument)
{
    const struct {
        const char *what;
        std::function<void(json_writer &)> write;
    } cases[] = {
        {"a key outside an object", [](json_writer &j) { j.array().key("a"); }},
        {"a key at the top level", [](json_writer &j) { j.key("a"); }},
        {"a value without its key", [](json_writer &j) { j.object().value(1); }},
        {"a key after a key", [](json_writer &j) { j.object().key("a").key("b"); }},
        {"an object closed after a dangling key", [](json_writer &j) { j.object().key("a").end(); }},
        {"end with nothing open", [](json_writer &j) { j.value(1).end(); }},
        {"a second top-level value", [](json_writer &j) { j.value(1).value(2); }},
        {"finish with an array open", [](json_writer &j) { j.array().value(1); }},
        {"finish with nothing written", [](json_writer &) {}},
    };
    for (const auto &c : cases) {
        json_writer json;
        EXPECT_THROW(
            {
                c.write(json);
                (void)json.finish();
            },
            json_misuse)
            << c.what;
        // Caught or not, the writer gives nothing after it, even once balanced.
        json_writer caught;
        try {
            c.write(caught);
        } catch (const json_misuse &) {
            try {
                caught.end();
            } catch (const json_misuse &) {
            }
            EXPECT_THROW((void)caught.finish(), json_misuse) << c.what;
        }
    }
}

} // namespace
