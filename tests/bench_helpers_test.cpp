// The bench's helpers: random source, byte and bit helpers, statistics and
// output lines.
#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/bench.h"
#include "bench/random_source.h"
#include "tests/scripted_random.h"

namespace {

// Reseeding with 1 makes the expected list independent of the order of tests. The list holds
// consecutive draws, so one wrong state update spoils every later value as well.
TEST(LcgRand, SeedOneGivesTheKnownSequence)
{
    lcg_srand(1);
    const int expected[] = {16838, 5758, 10113, 17515, 31051};
    for (int value : expected) {
        EXPECT_EQ(lcg_rand(), value);
    }
}

// Stores 100000 draws, seeds again with the same value and compares draw by draw, so seeding has
// to reset everything that the next values depend on. The range matters to the helpers below,
// whose scaling takes 32767 as the largest draw.
TEST(LcgRand, ASeedRepeatsItsSequenceAndValuesStayIn15Bits)
{
    lcg_srand(0xBEEF);
    std::vector<int> first;
    first.reserve(100000);
    for (int index = 0; index < 100000; ++index) {
        const int value = lcg_rand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
        first.push_back(value);
    }
    lcg_srand(0xBEEF);
    for (int value : first) {
        ASSERT_EQ(lcg_rand(), value);
    }
}

using RandBuffer = ScriptedRandom;

// Each byte is its draw divided by 128, rounded down: 127 gives 0, 128 gives 1, 32639 gives 254
// and 32640 gives 255. The draws sit on both sides of these steps, so keeping the low eight bits
// or rounding would fail.
TEST_F(RandBuffer, KeepsTheTopEightOfFifteenBits)
{
    const std::vector<int> draws = {0, 127, 128, 255, 256, 16384, 32639, 32640, 32767};
    const BYTE expected[] = {0, 0, 1, 1, 2, 128, 254, 255, 255};
    script(draws);
    BYTE buffer[9] = {};
    rand_buffer(buffer, 9);
    EXPECT_EQ(drawn(), 9U);
    for (std::size_t index = 0; index < 9; ++index) {
        EXPECT_EQ(buffer[index], expected[index]) << "draw " << draws[index];
    }
}

TEST_F(RandBuffer, LengthZeroDrawsNothing)
{
    // The one scripted draw would become 255, so a stray write would show against the 0x5a in the
    // buffer.
    script({32767});
    BYTE buffer[1] = {0x5a};
    rand_buffer(buffer, 0);
    EXPECT_EQ(drawn(), 0U);
    EXPECT_EQ(buffer[0], 0x5a);
}

// r1 and r2 are the scripted draws; byte and bit are the position they must select, with bit 0 the
// least significant.
struct invert_case {
    int length;
    int r1;
    int r2;
    int byte;
    int bit;
};

using RandInvertBit = ScriptedRandom;

// The byte is r1 * length / 32768 and the bit r2 * 8 / 32768, both rounded down. For 16 bytes a
// step is 2048 wide, so 2047 gives byte 0 and 2048 byte 1; for 8 bytes it is 4096. The draw 20000
// gives bit 4, and 32767 still stays inside the buffer.
TEST_F(RandInvertBit, PicksByteThenBitFromTheHighBits)
{
    const invert_case cases[] = {
        {16, 0, 0, 0, 0},        {16, 32767, 32767, 15, 7}, {16, 2047, 0, 0, 0}, {16, 2048, 0, 1, 0},
        {16, 0, 4095, 0, 0},     {16, 0, 4096, 0, 1},       {8, 4095, 0, 0, 0},  {8, 4096, 0, 1, 0},
        {8, 32767, 32767, 7, 7}, {1, 32767, 20000, 0, 4},
    };
    for (const invert_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", r1 " << c.r1 << ", r2 " << c.r2);
        // The third draw is a spare: the count of 2 below shows that it stays unused.
        script({c.r1, c.r2, 0});
        std::array<BYTE, 16> buffer{};
        // 0xa5 mixes ones and zeros, so the cases flip bits both ways: bit 0 turns it into 0xa4,
        // bit 1 into 0xa7. Comparing all 16 bytes also catches a write beyond a shorter length.
        buffer.fill(0xa5);
        std::array<BYTE, 16> expected = buffer;
        expected[static_cast<std::size_t>(c.byte)] ^= static_cast<BYTE>(1U << c.bit);
        rand_invert_bit(buffer.data(), c.length);
        EXPECT_EQ(drawn(), 2U);
        EXPECT_EQ(buffer, expected);
    }
}

TEST(RandInvertBitWithGenerator, FlipsExactlyOneBit)
{
    lcg_srand(99);
    for (int sample = 0; sample < 1000; ++sample) {
        BYTE buffer[16];
        rand_buffer(buffer, 16);
        BYTE before[16];
        std::memcpy(before, buffer, 16);
        rand_invert_bit(buffer, 16);
        ASSERT_EQ(calc_bit_diff(before, buffer, 16), 1);
    }
}

TEST(CalcBitDiff, CountsDifferingBitsInTheFirstLengthBytes)
{
    const BYTE block1[8] = {0x00, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xff};
    BYTE complement[8];
    for (int index = 0; index < 8; ++index) {
        // The complement is computed as an int, so the cast cuts it back to one byte: 0x12 becomes
        // 0xed.
        complement[index] = static_cast<BYTE>(~block1[index]);
    }
    BYTE one_bit[8];
    std::memcpy(one_bit, block1, 8);
    one_bit[7] ^= 0x80;

    EXPECT_EQ(calc_bit_diff(block1, block1, 8), 0);
    EXPECT_EQ(calc_bit_diff(block1, complement, 8), 64);
    EXPECT_EQ(calc_bit_diff(block1, complement, 0), 0);
    EXPECT_EQ(calc_bit_diff(block1, complement, 3), 24);
    EXPECT_EQ(calc_bit_diff(block1, one_bit, 8), 1);
    // The only differing bit is in byte 7, just outside a length of 7.
    EXPECT_EQ(calc_bit_diff(block1, one_bit, 7), 0);
}

using PrepareData = ScriptedRandom;

TEST_F(PrepareData, DrawsTheKeyThenTheBlockAndCopiesBoth)
{
    std::vector<int> draws;
    draws.reserve(25);
    for (int index = 0; index < 25; ++index) {
        // The 5 lies in the seven bits that are dropped, so it must not affect the byte. Of the 25
        // draws only 24 are needed: 16 for the key, then 8 for the block.
        draws.push_back(index * 128 + 5); // byte value index
    }
    script(draws);
    BYTE key1[16];
    BYTE key2[16];
    BYTE block1[8];
    BYTE block2[8];
    prepare_data(key1, key2, block1, block2);
    EXPECT_EQ(drawn(), 24U);
    for (int index = 0; index < 16; ++index) {
        EXPECT_EQ(key1[index], index);
    }
    for (int index = 0; index < 8; ++index) {
        EXPECT_EQ(block1[index], 16 + index);
    }
    EXPECT_EQ(0, std::memcmp(key1, key2, 16));
    EXPECT_EQ(0, std::memcmp(block1, block2, 8));
}

TEST(EncryptWith, EqualsTheCallsByHandAndLeavesTheKeyAlone)
{
    lcg_srand(7);
    for (int sample = 0; sample < 100; ++sample) {
        BYTE ikey[16];
        BYTE iblock[8];
        rand_buffer(ikey, 16);
        rand_buffer(iblock, 8);
        BYTE ikey_before[16];
        std::memcpy(ikey_before, ikey, 16);

        // The manual path goes through the globals: key must be filled before initkey, and encrypt
        // replaces block in place.
        std::memcpy(key, ikey, 16);
        std::memcpy(block, iblock, 8);
        initkey();
        encrypt();
        BYTE by_hand[8];
        std::memcpy(by_hand, block, 8);

        // Wipes the globals and schedules the zero key, so encrypt_with cannot pass by reusing
        // what the manual path left behind; it has to load ikey itself. Its result comes back in
        // iblock.
        std::memset(key, 0, 16);
        std::memset(block, 0, 8);
        initkey();
        encrypt_with(ikey, iblock);
        ASSERT_EQ(0, std::memcmp(iblock, by_hand, 8));
        ASSERT_EQ(0, std::memcmp(ikey, ikey_before, 16));
    }
}

// diffs holds changed bits per 64-bit block; mean and stddev are fractions of those 64 bits.
struct statistics_case {
    const char *name;
    std::vector<std::int32_t> diffs;
    double mean;
    double stddev;
};

// The deviation divides by the count, not by the count less one: 16 and 48 are 0.25 and 0.75, each
// 0.25 from the mean, which gives exactly 0.25. A single sample therefore gives 0.
TEST(BitChangeStatistics, MeanAndStandardDeviation)
{
    const statistics_case cases[] = {
        {"all zero", std::vector<std::int32_t>(1000, 0), 0.0, 0.0},
        {"all 13", std::vector<std::int32_t>(100000, 13), 13.0 / 64.0, 0.0},
        {"all 64", std::vector<std::int32_t>(1000, 64), 1.0, 0.0},
        {"one sample", {40}, 40.0 / 64.0, 0.0},
        {"half 0, half 64",
         [] {
             std::vector<std::int32_t> diffs(50000, 0);
             diffs.resize(100000, 64);
             return diffs;
         }(),
         0.5, 0.5},
        {"16 and 48", {16, 48, 16, 48}, 0.5, 0.25},
    };
    for (const statistics_case &c : cases) {
        SCOPED_TRACE(c.name);
        double sum = 0;
        double sqrsum = 0;
        std::int32_t count = 0;
        for (std::int32_t diff : c.diffs) {
            add_bit_change(diff, sum, sqrsum, count);
        }
        EXPECT_EQ(count, static_cast<std::int32_t>(c.diffs.size()));
        // No valid result is negative, so an output left unwritten fails the comparison.
        double mean = -1;
        double stddev = -1;
        bit_change_result(sum, sqrsum, count, mean, stddev);
        // Exact equality works because the expected values are multiples of 1/64, which a double
        // holds exactly.
        EXPECT_EQ(mean, c.mean);
        EXPECT_EQ(stddev, c.stddev);
    }
}

std::string print_buffer_line(const char *message, const BYTE *buffer, int length)
{
    testing::internal::CaptureStdout();
    print_buffer(message, buffer, length);
    return testing::internal::GetCapturedStdout();
}

// The label is padded on the right to twelve characters and never cut: " Plaintext" has ten and
// gets two spaces, while a label of fourteen pushes the colon along. With no bytes the line ends
// right at the colon.
TEST(PrintBuffer, LabelFieldOfTwelveThenLowercaseHexBytes)
{
    const BYTE bytes[8] = {0x00, 0x0f, 0x10, 0xa0, 0xab, 0xcd, 0xef, 0xff};
    EXPECT_EQ(print_buffer_line(" Plaintext", bytes, 8), " Plaintext  : 00 0f 10 a0 ab cd ef ff\n");
    EXPECT_EQ(print_buffer_line(" Ciphertext", bytes, 2), " Ciphertext : 00 0f\n");
    EXPECT_EQ(print_buffer_line("twelve chars", bytes, 1), "twelve chars: 00\n");
    EXPECT_EQ(print_buffer_line("a longer label", bytes, 1), "a longer label: 00\n");
    EXPECT_EQ(print_buffer_line("", bytes, 1), "            : 00\n");
    EXPECT_EQ(print_buffer_line(" Decrypted", bytes, 0), " Decrypted  :\n");
}

// numerator is bytes already multiplied by the tick rate, so only the division by elapsed remains
// to be done.
std::string throughput_line(double numerator, std::clock_t elapsed)
{
    testing::internal::CaptureStdout();
    print_throughput("Encryption", numerator, elapsed);
    return testing::internal::GetCapturedStdout();
}

TEST(PrintThroughput, BytesTimesTickRateOverElapsedTicks)
{
    const double bytes = 100000000.0 * 8;
    const auto ticks_per_second = static_cast<std::clock_t>(CLOCKS_PER_SEC);
    EXPECT_EQ(throughput_line(bytes * static_cast<double>(ticks_per_second), 10 * ticks_per_second),
              " Encryption throughput = 80000000 bytes/s\n");
    EXPECT_EQ(throughput_line(bytes * 18.2, 182), " Encryption throughput = 80000000 bytes/s\n");
    // 8e11 / 3 is 266666666666.67, so this case needs rounding to the nearest integer and a value
    // beyond 32 bits.
    EXPECT_EQ(throughput_line(bytes * 1000.0, 3), " Encryption throughput = 266666666667 bytes/s\n");
}

TEST(PrintThroughput, AClockThatDidNotAdvanceIsReportedNotDividedBy)
{
    for (std::clock_t elapsed : {std::clock_t{0}, std::clock_t{-1}, std::clock_t{-1000000}}) {
        SCOPED_TRACE(elapsed);
        EXPECT_EQ(throughput_line(8e8, elapsed), " Encryption throughput = unmeasured (the clock did not advance)\n");
    }
}

} // namespace
