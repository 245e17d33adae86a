// Strict numbers and hex strings, as every command reads them.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/options.h"

namespace {

using lanemix::support::number_status;
using lanemix::support::parse_number;

// One call of parse_number and its result. `value` counts only where the status is ok; the zeros
// in the refused cases are not compared.
struct number_case {
    const char *text;
    std::uint64_t min;
    std::uint64_t max;
    number_status status;
    std::uint64_t value;
};

// The whole string has to be a number, so signs, spaces and trailing characters are malformed,
// while a proper number outside the limits is out of range. Both limits are inclusive, as 16 in 1
// to 16 shows.
TEST(Options, NumbersAreTheWholeStringInRange)
{
    constexpr std::uint64_t top = ~std::uint64_t{0};
    // "010" is ten and not octal eight. 18446744073709551616 and 0x10000000000000000 are both
    // 2^64, one past `top`: arithmetic that wrapped would make them 0, which lies within the
    // limits given, so the overflow itself has to be noticed.
    const std::vector<number_case> cases = {
        {"0", 0, 10, number_status::ok, 0},
        {"16", 1, 16, number_status::ok, 16},
        {"0x9E37", 1, 0xFFFF, number_status::ok, 0x9E37},
        {"0X9e37", 1, 0xFFFF, number_status::ok, 0x9E37},
        {"010", 0, 100, number_status::ok, 10},
        {"18446744073709551615", 0, top, number_status::ok, top},
        {"0xffffffffffffffff", 0, top, number_status::ok, top},
        {"18446744073709551616", 0, top, number_status::out_of_range, 0},
        {"0x10000000000000000", 0, top, number_status::out_of_range, 0},
        {"17", 1, 16, number_status::out_of_range, 0},
        {"0", 1, 16, number_status::out_of_range, 0},
        {"", 0, 10, number_status::malformed, 0},
        {"0x", 0, 10, number_status::malformed, 0},
        {"-1", 0, 10, number_status::malformed, 0},
        {"+1", 0, 10, number_status::malformed, 0},
        {" 1", 0, 10, number_status::malformed, 0},
        {"1 ", 0, 10, number_status::malformed, 0},
        {"1e3", 0, 10000, number_status::malformed, 0},
        {"12a", 0, 1000, number_status::malformed, 0},
        {"0x1g", 0, 1000, number_status::malformed, 0},
        {"1.0", 0, 10, number_status::malformed, 0},
    };
    for (const number_case &entry : cases) {
        // A value that no case expects, so the check below can tell that a refused number leaves
        // the variable alone.
        std::uint64_t value = 12345;
        EXPECT_EQ(parse_number(entry.text, entry.min, entry.max, value), entry.status) << "'" << entry.text << "'";
        EXPECT_EQ(value, entry.status == number_status::ok ? entry.value : 12345U) << "'" << entry.text << "'";
    }
}

TEST(Options, HexStringsAreExactlyTwoDigitsAByte)
{
    unsigned char bytes[4] = {};
    EXPECT_TRUE(lanemix::support::parse_hex("00aBcDfF", bytes, 4));
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0xAB);
    EXPECT_EQ(bytes[2], 0xCD);
    EXPECT_EQ(bytes[3], 0xFF);
    // The second and third strings are a digit short and a digit long. The last four have the
    // right eight characters, so only a check of each character refuses them: a stray letter, a
    // prefix, a space and a sign.
    for (const char *bad : {"", "00abcdf", "00abcdff0", "00abcdfg", "0x00abcd", "00 abcdf", "-0abcdff"}) {
        EXPECT_FALSE(lanemix::support::parse_hex(bad, bytes, 4)) << "'" << bad << "'";
    }
}

// Parts are counted from 1, so 8/8 is the last part and 0/8 and 9/8 are refused. Both numbers may
// be hex, and 1024 is the largest count these calls accept, which is why 1/2048 fails.
TEST(Options, ShardsArePartKOfN)
{
    lanemix::support::shard value;
    for (const auto &[text, index, count] :
         {std::tuple{"1/1", 1U, 1U}, {"3/8", 3U, 8U}, {"8/8", 8U, 8U}, {"0x2/0x10", 2U, 16U}}) {
        ASSERT_TRUE(lanemix::support::parse_shard(text, 1024, value)) << text;
        EXPECT_EQ(value.index, index);
        EXPECT_EQ(value.count, count);
    }
    for (const char *bad : {"0/8", "9/8", "1/0", "/", "1/", "/2", "1/2/3", "1-2", "1/2048", " 1/2", "-1/2"}) {
        EXPECT_FALSE(lanemix::support::parse_shard(bad, 1024, value)) << bad;
    }
}

TEST(Options, ShownTextIsEscapedAndShortened)
{
    using lanemix::support::shown;
    EXPECT_EQ(shown("plain text"), "plain text");
    // Control bytes would act on a terminal. Once escaped, the "[2J" behind the escape byte is
    // plain text.
    EXPECT_EQ(shown("\x1b[2J\a\x7f"), "\\x1b[2J\\x07\\x7f");
    EXPECT_EQ(shown("caf\xc3\xa9 \xf0\x9d\x84\x9e"), "caf\xc3\xa9 \xf0\x9d\x84\x9e"); // UTF-8 stays
    // The literal is split because a hex escape takes in as many hex digits as follow: unsplit,
    // the '1' would become part of \x9b.
    EXPECT_EQ(shown("\xc2\x9b"
                    "1m"),
              "\\xc2\\x9b1m");                                                      // a C1 control (CSI) does not
    EXPECT_EQ(shown("\xff\xc0\xaf\xed\xa0\x80"), "\\xff\\xc0\\xaf\\xed\\xa0\\x80"); // not UTF-8, overlong, surrogate
    // Far above any length shown in full: the start and the end stay around "...", and the size of
    // the original is added.
    const std::string longer = shown(std::string(131000, 'p'));
    EXPECT_LT(longer.size(), 250U);
    EXPECT_NE(longer.find("ppp...ppp"), std::string::npos);
    EXPECT_NE(longer.find("(131000 bytes)"), std::string::npos);
    // Found by fuzzing: a long run of continuation bytes walked the cut back
    // over all of them, and the shortened text was not short.
    const std::string run = std::string("ab\xe2\x31") + std::string(300, '\x84');
    // An escaped byte such as \x84 takes four characters, hence four times the 80 asked for, with
    // 64 more for the dots and the note of the size.
    EXPECT_LE(shown(run, 80).size(), 4U * 80 + 64);
}

} // namespace

namespace {

// One list for parse_list. The lowest value allowed is 1 in the loop below, so only the highest is
// given here, and `odd` asks for odd values alone.
struct list_case {
    const char *text;
    std::uint64_t max;
    bool odd;
    std::vector<std::uint64_t> values; // empty: refused
    const char *error;                 // a part of the error line
};

// One parser for --rotations and --multipliers: values, ranges, their
// mixture, hex; odd multipliers; every duplicate and malformed item refused.
TEST(Options, ListsOfValuesAndRanges)
{
    using lanemix::support::format_list;
    using lanemix::support::parse_list;
    // The items may come in any order and the result is ascending. With `odd` set a range steps by
    // two, so 1-9 gives 1, 3, 5, 7 and 9, but a range that starts at an even number is refused.
    // Duplicates are found by value, so 3 and 0x3 clash, and overlapping ranges name the first
    // value they share, 4 for "1-5,4-8".
    const std::vector<list_case> cases = {
        {"9", 63, false, {9}, ""},
        {"1-5", 63, false, {1, 2, 3, 4, 5}, ""},
        {"3,9,0x10", 63, false, {3, 9, 16}, ""},
        {"40-42,1,7-8", 63, false, {1, 7, 8, 40, 41, 42}, ""},
        {"63-63", 63, false, {63}, ""},
        {"1-9", 0xFFFF, true, {1, 3, 5, 7, 9}, ""},
        {"0x9E37,3,0xFFFD-0xFFFF", 0xFFFF, true, {3, 0x9E37, 0xFFFD, 0xFFFF}, ""},
        {"", 63, false, {}, "empty"},
        {"1,,2", 63, false, {}, "empty"},
        {"1,", 63, false, {}, "empty"},
        {"0", 63, false, {}, "out of range"},
        {"64", 63, false, {}, "out of range"},
        {"1-64", 63, false, {}, "out of range"},
        {"9-3", 63, false, {}, "backwards"},
        {"1-", 63, false, {}, "not a number"},
        {"-3", 63, false, {}, "not a number"},
        {"1-3-5", 63, false, {}, "not a number"},
        {"x", 63, false, {}, "not a number"},
        {"9,9", 63, false, {}, "9 is given twice"},
        {"1-10,5", 63, false, {}, "5 is given twice"},
        {"1-5,4-8", 63, false, {}, "4 is given twice"},
        {"0x9E36", 0xFFFF, true, {}, "even"},
        {"2-9", 0xFFFF, true, {}, "even"},
        {"3,0x3", 0xFFFF, true, {}, "3 is given twice"},
    };
    for (const list_case &entry : cases) {
        // The 77 shows two things: a list that is accepted replaces what was there, and one that
        // is refused leaves it alone.
        std::vector<std::uint64_t> values{77};
        std::string error;
        const bool parsed = parse_list(entry.text, 1, entry.max, entry.odd, values, error);
        EXPECT_EQ(parsed, !entry.values.empty()) << entry.text;
        if (parsed) {
            EXPECT_EQ(values, entry.values) << entry.text;
            // The short form reads back to the same values.
            std::vector<std::uint64_t> again;
            // Both notations have to survive the trip. `again` still holds the first result in the
            // second round, so this too relies on parse_list replacing and not appending.
            for (const bool hex : {false, true}) {
                EXPECT_TRUE(parse_list(format_list(values, entry.odd, hex), 1, entry.max, entry.odd, again, error));
                EXPECT_EQ(again, values) << format_list(values, entry.odd, hex);
            }
        } else {
            EXPECT_EQ(values, std::vector<std::uint64_t>{77}) << entry.text;
            EXPECT_NE(error.find(entry.error), std::string::npos) << entry.text << ": " << error;
        }
    }
    // Four values in a row become a range, while the pair 11 and 12 stays two items.
    EXPECT_EQ(format_list({1, 2, 3, 4, 9, 11, 12}, false), "1-4,9,11,12");
    // For odd lists neighbours are two apart, so 1, 3 and 5 are one run. Such text has to be read
    // back with `odd` set too, or 1-5 would bring in 2 and 4.
    EXPECT_EQ(format_list({1, 3, 5, 9}, true), "1-5,9");
    EXPECT_EQ(format_list({1, 3, 5, 0x9E37, 0xFFFF}, true, true), "0x0001-0x0005,0x9E37,0xFFFF");
    // Ranges repeated past what the range can hold end at once.
    std::string repeated = "1-0xFFFF";
    // Each copy stands for 32768 odd values, so the 1001 ranges would come to almost 33 million if
    // they were all expanded before the duplicates were looked for.
    for (int copy = 0; copy < 1000; ++copy) {
        repeated += ",1-0xFFFF";
    }
    std::vector<std::uint64_t> values;
    std::string error;
    EXPECT_FALSE(parse_list(repeated, 1, 0xFFFF, true, values, error));
    EXPECT_NE(error.find("given twice"), std::string::npos);
}

} // namespace
