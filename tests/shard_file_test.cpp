// The shards' parity files: written and read back, and every damage a file
// can come with refused with one line (the reader takes untrusted bytes).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/shard_file.h"

namespace {

using namespace lanemix::support;

shard_file sample()
{
    shard_file file;
    file.kind = "integral";
    file.shard = 2;
    file.shards = 3;
    file.parameters = {0x9E37, 9, 12, 0, 0xFFFF000000000000ULL};
    file.information = {7};
    file.words = {1, 0xFFFFFFFFFFFFFFFFULL, 0x0123456789ABCDEFULL};
    return file;
}

std::uint64_t fnv1a(const std::string &bytes)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    }
    return hash;
}

// The bytes with word `index` (of 8 bytes, counted after the magic and
// the kind) set to `value` and the checksum made right again: a file
// whose damage the checksum does not show, only the fields' checks.
std::string with_word(std::string bytes, std::size_t index, std::uint64_t value)
{
    const std::size_t at = 8 + 16 + 8 * index;
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
    bytes.resize(bytes.size() - 8);
    const std::uint64_t sum = fnv1a(bytes);
    for (std::size_t i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<char>((sum >> (8 * i)) & 0xFFU));
    }
    return bytes;
}

TEST(ShardFile, ReadsBackWhatItWrote)
{
    const shard_file file = sample();
    const std::string bytes = write_shard_file(file);
    EXPECT_TRUE(is_shard_file(bytes));
    // magic, kind, shard, count, 3 counts, 5 + 1 + 3 words, checksum
    EXPECT_EQ(bytes.size(), 8U + 16U + 8U * (2 + 3 + 9 + 1));
    shard_file back;
    std::string error;
    ASSERT_TRUE(read_shard_file(bytes, back, error)) << error;
    EXPECT_EQ(back.kind, file.kind);
    EXPECT_EQ(back.shard, file.shard);
    EXPECT_EQ(back.shards, file.shards);
    EXPECT_EQ(back.parameters, file.parameters);
    EXPECT_EQ(back.information, file.information);
    EXPECT_EQ(back.words, file.words);
}

TEST(ShardFile, RefusesEveryDamageWithOneLine)
{
    const std::string good = write_shard_file(sample());
    std::string flipped = good;
    flipped[40] = static_cast<char>(flipped[40] ^ 0x10);
    std::string kind = good;
    kind[8] = 'I'; // not a name's letter (and the checksum made right)
    kind = with_word(kind, 0, 2);
    struct damage {
        const char *name;
        std::string bytes;
        const char *says;
    };
    const std::vector<damage> cases = {
        {"empty", "", "not a shard"},
        {"another format", "{\"shard\": 1}", "not a shard"},
        {"the magic alone", "LMXSHRD1", "truncated"},
        {"cut in the words", good.substr(0, good.size() - 20), "checksum"},
        {"cut by the checksum", good.substr(0, good.size() - 8), "checksum"},
        {"a byte more", good + "x", "checksum"},
        {"a bit flipped", flipped, "checksum"},
        {"a kind that is no name", kind, "kind"},
        {"shard 0", with_word(good, 0, 0), "shard 0 of 3"},
        {"shard above the count", with_word(good, 0, 4), "shard 4 of 3"},
        {"too many shards", with_word(good, 1, max_shard_count + 1), "at most"},
        {"too many parameters", with_word(good, 2, max_shard_parameters + 1), "more than"},
        {"more parameters than words", with_word(good, 2, 60), "truncated"},
        {"a count past the end", with_word(good, 2 + 6 + 2, 0xFFFFFFFFFFFFFFFFULL), "more than"},
        {"more sums than words", with_word(good, 2 + 6 + 2, 4), "truncated"},
        {"fewer sums than words", with_word(good, 2 + 6 + 2, 2), "more than its fields"},
    };
    for (const damage &d : cases) {
        SCOPED_TRACE(d.name);
        shard_file file;
        std::string error;
        EXPECT_FALSE(read_shard_file(d.bytes, file, error));
        EXPECT_NE(error.find(d.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

} // namespace
