// The JSON reader and the canonical writer: escapes read as RFC 8259 says,
// malformed text refused, 64-bit values as hex strings, and what the reader
// accepts written back in one form that reads back to itself.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json.h"
#include "support/json_reader.h"
#include "tests/json_order.h"

namespace {

using lanemix::support::json_reader;
using lanemix::support::json_value;

TEST(Json, StringsReadTheirEscapes)
{
    // A raw literal, so the backslashes reach the reader undecoded. The pair d834 dd1e is one code
    // point: 0x10000 + (0x34 << 10) + 0x11e = 0x1d11e, four bytes in UTF-8.
    const std::optional<json_value> value =
        json_reader(R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\ud834\udd1e", "\u0000x"])").read();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)[0].text, "a\"b\\c/d\b\f\n\r\t");
    EXPECT_EQ((*value)[1].text, "\xc3\xa9\xf0\x9d\x84\x9e");
    // The length is given because construction from a plain C string would stop at the leading NUL
    // and yield an empty string.
    EXPECT_EQ((*value)[2].text, std::string("\0x", 2));
    // What json_string writes reads back to the same bytes.
    const char raw[] = "quote\" back\\ tab\t nul\0 esc\x1b";
    // Subtracting one drops the literal's terminator and keeps the NUL in the middle.
    const std::string odd(raw, sizeof raw - 1);
    const std::optional<json_value> back = json_reader(lanemix::support::json_string(odd)).read();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->text, odd);
}

TEST(Json, MalformedTextIsRefused)
{
    // Among the strings, a high surrogate alone, a low one alone and a high one followed by an
    // ordinary escape are each refused, as is a raw tab. "[1] 2" is a whole value with more text
    // after it.
    for (const char *bad : {"",
                            "[",
                            "[1,]",
                            "{\"a\": 1,}",
                            "{\"a\" 1}",
                            "{\"a\": 1, \"a\": 2}",
                            "01",
                            "[-]",
                            "1.",
                            "1e",
                            "\"\\x\"",
                            "\"\\u12\"",
                            "\"\\ud800\"",
                            "\"\\udc00\"",
                            "\"\\ud800\\u0041\"",
                            "\"tab\there\"",
                            "[1] 2",
                            "tru",
                            "nul",
                            "+1"}) {
        EXPECT_FALSE(json_reader(bad).read().has_value()) << bad;
    }
    // The brackets balance, so depth is the only ground for refusal.
    EXPECT_FALSE(json_reader(std::string(100, '[') + std::string(100, ']')).read().has_value()); // too deep
}

TEST(Json, WhatIsReadIsWrittenBackInOneForm)
{
    // The keys are out of alphabetical order on purpose of the check: a sorted map would give a,
    // n, o, s, seed. The long integer exceeds the signed 64-bit range, and like -0 it must come
    // back digit for digit.
    const std::string text = R"( { "seed" : "0x5c2a1b3c4d5e6f70",
        "n": [0, -0, 1.5e-7, 12345678901234567890, true, false, null],
        "s": "caf\u00e9\n", "o": {} , "a": [] } )";
    const std::optional<json_value> value = json_reader(text).read();
    ASSERT_TRUE(value.has_value());
    const std::string written = lanemix::tests::json_write(*value, lanemix::tests::key_order(text));
    EXPECT_EQ(written, "{\"seed\": \"0x5c2a1b3c4d5e6f70\", \"n\": [0, -0, 1.5e-7, 12345678901234567890, true, false, "
                       "null], \"s\": \"caf\xc3\xa9\\u000a\", \"o\": {}, \"a\": []}");
    // The canonical form is a fixed point: reading it and writing it again changes nothing.
    const std::optional<json_value> again = json_reader(written).read();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(lanemix::tests::json_write(*again, lanemix::tests::key_order(written)), written);
}

TEST(Json, SixtyFourBitValuesAreHexStrings)
{
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{6640693597475620583ULL}, ~std::uint64_t{0}}) {
        // The result carries its own quotes, so it is a complete JSON text; parse_json_hex64 takes
        // the string's content without them.
        const std::string written = lanemix::support::json_hex64(value);
        const std::optional<json_value> read = json_reader(written).read();
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->type, json_value::kind::string);
        EXPECT_EQ(lanemix::support::parse_json_hex64(read->text), value);
    }
    // A round trip alone would pass if writer and parser shared the same mistake, so one spelling
    // is pinned.
    EXPECT_EQ(lanemix::support::json_hex64(6640693597475620583ULL), "\"0x5c287ba49bbec6e7\"");
    // The value with 17 digits is 2^64, one past the largest that fits. The prefix is required, in
    // lower case, with at least one digit after it.
    for (const char *bad : {"", "0x", "5c2a", "0x10000000000000000", "0xg", "0X12"}) {
        EXPECT_FALSE(lanemix::support::parse_json_hex64(bad).has_value()) << bad;
    }
}

} // namespace
