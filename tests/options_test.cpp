// Strict numbers and hex strings, as every command reads them.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"

namespace {

using lanemix::cli::number_status;
using lanemix::cli::parse_number;

struct number_case {
    const char *text;
    std::uint64_t min;
    std::uint64_t max;
    number_status status;
    std::uint64_t value;
};

TEST(Options, NumbersAreTheWholeStringInRange)
{
    constexpr std::uint64_t top = ~std::uint64_t{0};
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
        std::uint64_t value = 12345;
        EXPECT_EQ(parse_number(entry.text, entry.min, entry.max, value), entry.status) << "'" << entry.text << "'";
        EXPECT_EQ(value, entry.status == number_status::ok ? entry.value : 12345U) << "'" << entry.text << "'";
    }
}

TEST(Options, HexStringsAreExactlyTwoDigitsAByte)
{
    unsigned char bytes[4] = {};
    EXPECT_TRUE(lanemix::cli::parse_hex("00aBcDfF", bytes, 4));
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0xAB);
    EXPECT_EQ(bytes[2], 0xCD);
    EXPECT_EQ(bytes[3], 0xFF);
    for (const char *bad : {"", "00abcdf", "00abcdff0", "00abcdfg", "0x00abcd", "00 abcdf", "-0abcdff"}) {
        EXPECT_FALSE(lanemix::cli::parse_hex(bad, bytes, 4)) << "'" << bad << "'";
    }
}

} // namespace
