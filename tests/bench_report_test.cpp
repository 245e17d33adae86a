// The report's sections in-process, with the seed under the test's control.
// The throughput section is left out: it takes seconds and its figures are
// timings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text_lines.h"

#include "bench/bench.h"
#include "bench/clock_source.h"
#include "bench/random_source.h"

namespace {

std::string report_without_throughput(std::uint16_t seed)
{
    lcg_srand(seed);
    testing::internal::CaptureStdout();
    encryption_test();
    diffusion_test();
    encrypt_change();
    return testing::internal::GetCapturedStdout();
}

TEST(Report, AFixedSeedGivesTheSameReport)
{
    const std::string first = report_without_throughput(4242);
    EXPECT_EQ(report_without_throughput(4242), first);
    EXPECT_NE(report_without_throughput(4243), first);
}

TEST(Report, SectionsHaveTheirLinesInOrder)
{
    const std::vector<std::string> lines = lines_of(report_without_throughput(1));
    ASSERT_EQ(lines.size(), 5U + 4U + 3U);
    EXPECT_EQ(lines[0], "Encryption test:");
    EXPECT_EQ(lines[1].substr(0, 14), " Plaintext  : ");
    EXPECT_EQ(lines[2].substr(0, 14), " Ciphertext : ");
    EXPECT_EQ(lines[3], " Decrypted  : " + lines[1].substr(14));
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Diffusion test:");
    EXPECT_EQ(lines[6].rfind(" Bit change per key bit change: ", 0), 0U);
    EXPECT_EQ(lines[7].rfind(" Bit change per plaintext bit change: ", 0), 0U);
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9], "Plaintext-Ciphertext correlation test:");
    EXPECT_EQ(lines[10].rfind(" Encryption induced bit change: ", 0), 0U);
    EXPECT_EQ(lines[11], "");
}

// A sound cipher changes each output bit with probability 1/2: mean 0.5
// and standard deviation sqrt(64 / 4) / 64 = 0.0625 over 100,000 samples
// lie within a few thousandths. A weak multiplier or a lost round does not.
TEST(Report, DiffusionAndCorrelationAreNearTheIdealFigures)
{
    const std::vector<std::string> lines = lines_of(report_without_throughput(2024));
    for (const std::size_t index : {6U, 7U, 10U}) {
        SCOPED_TRACE(lines[index]);
        const std::size_t colon = lines[index].find(": ");
        ASSERT_NE(colon, std::string::npos);
        std::istringstream figures(lines[index].substr(colon + 2));
        double mean = 0;
        double stddev = 0;
        char slash = 0;
        figures >> mean >> slash >> stddev;
        ASSERT_TRUE(figures && slash == '/');
        EXPECT_NEAR(mean, 0.5, 0.005);
        EXPECT_NEAR(stddev, 0.0625, 0.002);
    }
}

// The first values of seed 1 are known, so the round trip's plaintext is
// too: each byte is a draw divided by 128, after the key's 16 draws.
TEST(Report, RoundTripUsesTheDrawsAfterTheKey)
{
    lcg_srand(1);
    std::string expected = " Plaintext  :";
    for (int index = 0; index < 16; ++index) {
        lcg_rand();
    }
    for (int index = 0; index < 8; ++index) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02x", static_cast<unsigned>(lcg_rand() / 128));
        expected += byte;
    }
    EXPECT_EQ(lines_of(report_without_throughput(1))[1], expected);
}

// The throughput lines from a scripted clock: 100,000,000 blocks of 8 bytes
// in one second of ticks, then in four, and a clock that does not advance.
std::vector<std::clock_t> clock_readings;
std::size_t clock_read = 0;

std::clock_t scripted_clock()
{
    return clock_readings.at(clock_read++);
}

TEST(Report, ThroughputLinesFollowTheClock)
{
    const std::clock_t second = CLOCKS_PER_SEC;
    clock_readings = {1000, 1000 + second, 7, 7 + 4 * second};
    clock_read = 0;
    clock_source = scripted_clock;
    lcg_srand(1);
    testing::internal::CaptureStdout();
    throughput_test(1000); // 8000 bytes each way
    std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[0], "Throughput test:");
    EXPECT_EQ(lines[1], " Encryption throughput = 8000 bytes/s");
    EXPECT_EQ(lines[2], " Decryption throughput = 2000 bytes/s");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(clock_read, 4U);

    clock_readings = {5, 5, 9, 8};
    clock_read = 0;
    testing::internal::CaptureStdout();
    throughput_test(1000);
    lines = lines_of(testing::internal::GetCapturedStdout());
    clock_source = processor_clock;
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[1], " Encryption throughput = unmeasured (the clock did not advance)");
    EXPECT_EQ(lines[2], " Decryption throughput = unmeasured (the clock did not advance)");
}

} // namespace
