// The keystream's line about the birthday bound: once, as a stream passes
// 2^32 blocks under one key, with the stream itself unchanged. The count of
// blocks already written is injected, so that no test streams 32 GiB.
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/parsers.h"
#include "tests/text_lines.h"

namespace {

using lanemix::cli::birthday_blocks;
using lanemix::cli::stream_arguments;

struct streamed {
    int status;
    std::string bytes;
    std::vector<std::string> errors;
};

streamed stream(std::uint64_t blocks_before, std::uint64_t bytes, int stop_after_writes = -1)
{
    stream_arguments arguments;
    arguments.endless = false;
    arguments.bytes = bytes;
    arguments.offset = 0xFFFFFFFFFFFFFF00ULL; // the counter wraps on the way
    streamed out{};
    int writes = 0;
    testing::internal::CaptureStderr();
    out.status =
        lanemix::cli::write_keystream(arguments, blocks_before, [&](const unsigned char *data, std::size_t size) {
            if (writes++ == stop_after_writes) {
                return EPIPE;
            }
            out.bytes.append(reinterpret_cast<const char *>(data), size);
            return 0;
        });
    out.errors = lines_of(testing::internal::GetCapturedStderr());
    return out;
}

struct bound_case {
    std::uint64_t blocks_before;
    std::uint64_t bytes;
    bool warns;
};

TEST(Stream, OneLineAsTheStreamPasses2To32BlocksAndTheStreamGoesOn)
{
    const std::uint64_t chunk = std::uint64_t{8192} * 8; // the bytes of one write
    const std::vector<bound_case> cases = {
        {0, 3 * chunk, false},
        {birthday_blocks - 8, 64, false},               // reaches 2^32 exactly
        {birthday_blocks - 8, 65, true},                // the 2^32 + 1st block, cut short
        {birthday_blocks - 20000, 3 * chunk + 5, true}, // in the third of four writes
        {birthday_blocks - 1, 16, true},
        {birthday_blocks, 8, true},              // its first block is past
        {birthday_blocks + 1, 2 * chunk, false}, // passed before: said then
    };
    const std::string whole = stream(0, 4 * chunk).bytes;
    for (const bound_case &entry : cases) {
        SCOPED_TRACE(std::to_string(entry.blocks_before) + " blocks before, " + std::to_string(entry.bytes) + " bytes");
        const streamed run = stream(entry.blocks_before, entry.bytes);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.bytes, whole.substr(0, entry.bytes));
        if (entry.warns) {
            ASSERT_EQ(run.errors.size(), 1U);
            EXPECT_EQ(run.errors[0].rfind("lanemix stream: the stream passes 2^32 blocks under one key", 0), 0U)
                << run.errors[0];
            EXPECT_NE(run.errors[0].find("birthday bound"), std::string::npos) << run.errors[0];
        } else {
            EXPECT_TRUE(run.errors.empty()) << run.errors.front();
        }
    }
}

TEST(Stream, AReaderThatGoesEndsTheStreamQuietly)
{
    const streamed run = stream(birthday_blocks - 8192, std::uint64_t{10} * 8192 * 8, 2);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.bytes.size(), 2U * 8192 * 8);
    EXPECT_EQ(run.errors.size(), 1U); // the second write passed the bound
}

} // namespace
