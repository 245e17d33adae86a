// The lane tables kept in a file: what is read back is what was computed,
// every damaged file is refused (and then computed again and replaced), and
// a directory that cannot be written costs one line, not the result.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/component/lane_sbox.h"
#include "cli/lane_tables.h"
#include "tests/scratch_directory.h"

namespace {

using lanemix::analysis::compute_lane_sbox_facts;
using lanemix::analysis::lane_sbox;
using lanemix::analysis::lane_sbox_facts;
using lanemix::cli::decode_lane_tables;
using lanemix::cli::encode_lane_tables;
using lanemix::cli::lane_tables;
using lanemix::cli::lane_tables_path;

// Small S-boxes: tables of a moment, and every part of the file.
const lane_sbox small{0x37, 8};

// The round trip is compared through the encoder: facts to bytes, bytes to facts, and those facts
// to bytes again. Widths 4, 8 and 10 are tried so that nothing rests on a width of 8.
TEST(LaneTables, WhatIsReadBackIsWhatWasComputed)
{
    for (const lane_sbox &s : {small, lane_sbox{3, 8}, lane_sbox{0x101, 10}, lane_sbox{1, 4}}) {
        const lane_sbox_facts facts = compute_lane_sbox_facts(s, 2);
        const std::string bytes = encode_lane_tables(facts);
        const auto read = decode_lane_tables(bytes, s);
        // The result is dereferenced below, so a refusal has to end the test here.
        ASSERT_TRUE(read.has_value()) << s.multiplier;
        // The encoding holds every field, so equal bytes are equal facts.
        EXPECT_EQ(encode_lane_tables(*read), bytes);
        // These two fields are compared directly, since a field the encoder left out would still
        // give equal bytes.
        EXPECT_EQ(read->uniformity, facts.uniformity);
        EXPECT_EQ(read->probability_one.size(), facts.probability_one.size());
    }
}

// Each case is an intact encoding spoiled in one way, or an intact one asked for as another S-box.
// The last line decodes the unspoiled bytes, which shows that the refusals come from the damage
// and not from a decoder that refuses everything.
TEST(LaneTables, EveryDamagedFileIsRefused)
{
    const lane_sbox_facts facts = compute_lane_sbox_facts(small, 1);
    const std::string good = encode_lane_tables(facts);
    // A file whose checksum holds but whose rows do not: the best of row 1,
    // which the check computes afresh, moved to another partner.
    lane_sbox_facts wrong_row = facts;
    // Flipping the lowest bit gives a different partner whatever the stored one is.
    wrong_row.ddt_row_best[1].partner ^= 1;
    lane_sbox_facts wrong_column = facts;
    // The column tables need a damaged copy of their own, because the change to row 1 leaves them
    // as computed.
    wrong_column.lat_column_best[small.mask()].count += 2;
    lane_sbox_facts short_list = facts;
    // One entry fewer than the S-box calls for, again encoded afresh, so the length itself has to
    // be noticed.
    short_list.lat_row_best.pop_back();
    struct damage {
        const char *what;
        std::string bytes;
        // The S-box the caller wants. It differs from `small` in the two cases where the bytes are
        // intact but belong to another multiplier or width.
        lane_sbox asked;
    };
    std::string flipped = good;
    // An exclusive or changes the byte whatever it holds, where storing a fixed character might
    // happen to store the same one.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
    // The 22 bytes of the second case are the length of "lanemix lane tables 1\n", the line that
    // also starts the damaged file written further down.
    const std::vector<damage> cases = {
        {"empty", "", small},
        {"the header only", good.substr(0, 22), small},
        {"cut short by a byte", good.substr(0, good.size() - 1), small},
        {"a byte too many", good + "x", small},
        {"one bit flipped", flipped, small},
        {"another multiplier's", good, lane_sbox{0x39, 8}},
        {"another width's", good, lane_sbox{0x37, 9}},
        {"a row that is not the S-box's", encode_lane_tables(wrong_row), small},
        {"a column that is not the S-box's", encode_lane_tables(wrong_column), small},
        {"a table too short", encode_lane_tables(short_list), small},
    };
    for (const damage &d : cases) {
        EXPECT_FALSE(decode_lane_tables(d.bytes, d.asked).has_value()) << d.what;
    }
    EXPECT_TRUE(decode_lane_tables(good, small).has_value());
}

// The tests on this fixture steer lane_tables through an environment variable, which belongs to
// the whole process.
class LaneTablesDirectory : public testing::Test {
  protected:
    // Runs even when an ASSERT leaves the test early, so the directory of one test does not carry
    // over into the next.
    void TearDown() override { unsetenv("LANEMIX_LANE_TABLES"); }
};

TEST_F(LaneTablesDirectory, TheFirstRunKeepsTheTablesAndTheNextReadsThem)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    setenv("LANEMIX_LANE_TABLES", scratch.path.c_str(), 1);
    // Computed with 1 where the runs below pass 2, so the bytes must not depend on that argument.
    const std::string computed_bytes = encode_lane_tables(compute_lane_sbox_facts(small, 1));
    // A marker that shows whether lane_tables wrote here: it stays when the tables are computed
    // and becomes the path when they are read.
    std::string read_from = "unset";
    std::uint64_t calls = 0;
    const auto first = lane_tables(
        "test", small, 2, [&](std::uint64_t, std::uint64_t) { ++calls; }, &read_from);
    EXPECT_EQ(read_from, "unset"); // computed
    EXPECT_EQ(encode_lane_tables(first), computed_bytes);
    // The multiplier 0x37 is written as four hex digits and the width 8 follows. Being the only
    // entry, it also shows that no temporary file stays behind.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"lane-0037-8.tables"});
    EXPECT_EQ(read_file(lane_tables_path(scratch.path, small)), computed_bytes);

    // Starts again from zero, so that the count below belongs to the second run alone.
    calls = 0;
    const auto second = lane_tables(
        "test", small, 2, [&](std::uint64_t, std::uint64_t) { ++calls; }, &read_from);
    EXPECT_EQ(read_from, lane_tables_path(scratch.path, small));
    EXPECT_EQ(calls, 0U); // nothing was computed
    EXPECT_EQ(encode_lane_tables(second), computed_bytes);
}

TEST_F(LaneTablesDirectory, ADamagedFileIsComputedAgainAndReplaced)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    setenv("LANEMIX_LANE_TABLES", scratch.path.c_str(), 1);
    const std::string path = lane_tables_path(scratch.path, small);
    // The first line is a proper header, so the refusal has to come from what follows it.
    write_file(path, "lanemix lane tables 1\nnot the tables");
    std::string read_from;
    const auto facts = lane_tables("test", small, 1, {}, &read_from);
    // Still empty: a file that was found but refused does not count as the source of the tables.
    EXPECT_TRUE(read_from.empty());
    const std::string computed_bytes = encode_lane_tables(compute_lane_sbox_facts(small, 1));
    EXPECT_EQ(encode_lane_tables(facts), computed_bytes);
    EXPECT_EQ(read_file(path), computed_bytes);
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"lane-0037-8.tables"});
}

TEST_F(LaneTablesDirectory, ADirectoryThatCannotBeWrittenCostsOneLine)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    // The name is only composed here and the directory is not created, so nothing can be written
    // in it.
    const std::string missing = scratch / "missing";
    setenv("LANEMIX_LANE_TABLES", missing.c_str(), 1);
    testing::internal::CaptureStderr();
    const auto facts = lane_tables("lanemix test", small, 1);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(encode_lane_tables(facts), encode_lane_tables(compute_lane_sbox_facts(small, 1)));
    // Finding the text at position 0, with the search starting there, means that the message
    // begins with it.
    EXPECT_EQ(errors.rfind("lanemix test: LANEMIX_LANE_TABLES: cannot keep the lane tables in " + missing, 0), 0U)
        << errors;
    // The first newline is the last character, so there is one line. With no output both sides
    // would be npos and agree; the check above is what demands a message.
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    // The missing directory was not created on the way either.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{});
}

TEST_F(LaneTablesDirectory, WithoutTheVariableNothingIsWritten)
{
    // The variable may be set in the environment the tests were started from.
    unsetenv("LANEMIX_LANE_TABLES");
    std::string read_from;
    const auto facts = lane_tables("test", small, 1, {}, &read_from);
    EXPECT_TRUE(read_from.empty());
    EXPECT_EQ(encode_lane_tables(facts), encode_lane_tables(compute_lane_sbox_facts(small, 1)));
}

} // namespace
