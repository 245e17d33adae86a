// What every command that writes files owes, tried on each of them from one
// table: an output file that cannot be written fails before the work with
// nothing left behind; and, for the commands with a small run, the same
// JSON for any number of threads and a written file that replaces the old
// one whole. A new command adds its row.
#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_reader.h"
#include "tests/child_process.h"
#include "tests/scratch_directory.h"
#include "tests/text_lines.h"

namespace {

using lanemix::support::json_reader;

const std::string lanemix = LANEMIX_PATH;

struct command_row {
    const char *name; // the test's name
    // A run whose work would take minutes or more: a check after the work
    // would time the test out.
    std::vector<std::string> endless;
    std::vector<std::string> outputs = {"--json", "--svg"};
    // A small run, a second or less, and the same with one option changed,
    // for another JSON. None for component and trails: every run of theirs
    // tabulates the lane multiply's 2^32 entries, minutes under the
    // sanitizers (trails_cli_test runs them).
    std::vector<std::string> run = {};
    std::vector<std::string> other = {};
};

const std::vector<command_row> &commands()
{
    static const std::vector<command_row> table = {
        {.name = "analyze",
         .endless = {"analyze", "--samples", "4294967295"},
         .run = {"analyze", "--multiplier", "0x0101", "--rounds", "6", "--samples", "9000", "--seed", "99"},
         .other = {"analyze", "--multiplier", "0x0101", "--rounds", "6", "--samples", "9000", "--seed", "98"}},
        {.name = "analyze_scan",
         .endless = {"analyze", "--scan", "--rotations", "1-63", "--samples", "4294967295"},
         .run = {"analyze", "--scan", "--rotations", "7,9", "--multipliers", "1-63", "--samples", "16", "--seed", "3"},
         .other = {"analyze", "--scan", "--rotations", "7,9", "--multipliers", "1-63", "--samples", "16", "--seed",
                   "4"}},
        {.name = "symmetry",
         .endless = {"symmetry", "--samples", "4294967295"},
         .run = {"symmetry", "--multiplier", "0x0101", "--rotation", "7", "--key-schedule", "constants", "--samples",
                 "1500", "--seed", "5"},
         .other = {"symmetry", "--multiplier", "0x0101", "--rotation", "7", "--key-schedule", "constants", "--samples",
                   "1500", "--seed", "6"}},
        // Seconds on one thread, minutes under the sanitizers.
        {.name = "component", .endless = {"component", "--threads", "1"}, .outputs = {"--json"}},
        {.name = "trails", .endless = {"trails", "--kind", "linear"}},
        // Its smallest budget runs for seconds: report_cli_test runs it.
        {.name = "report", .endless = {"report", "--budget", "100000"}, .outputs = {"--json", "--html"}},
    };
    return table;
}

std::vector<command_row> with_a_small_run()
{
    std::vector<command_row> rows;
    std::copy_if(commands().begin(), commands().end(), std::back_inserter(rows),
                 [](const command_row &row) { return !row.run.empty(); });
    return rows;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
{
    args.insert(args.begin(), lanemix);
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void PrintTo(const command_row &row, std::ostream *out)
{
    *out << row.name;
}

class EveryCommand : public testing::TestWithParam<command_row> {};
class EveryRun : public testing::TestWithParam<command_row> {};

TEST_P(EveryRun, AnyNumberOfThreadsGivesTheSameJson)
{
    const command_row &row = GetParam();
    const child_result one = run_child(with(row.run, {"--threads", "1", "--json", "-"}));
    ASSERT_EQ(one.status, 0) << one.errors;
    EXPECT_TRUE(json_reader(one.output).read().has_value()) << one.output.substr(0, 300);
    const child_result five = run_child(with(row.run, {"--threads=5", "--json", "-"}));
    ASSERT_EQ(five.status, 0) << five.errors;
    EXPECT_EQ(five.output, one.output);
    // The comparison can fail: another option gives another JSON.
    const child_result other = run_child(with(row.other, {"--threads", "5", "--json", "-"}));
    ASSERT_EQ(other.status, 0) << other.errors;
    EXPECT_NE(other.output, one.output);
}

TEST_P(EveryRun, AWrittenFileReplacesWhatWasThereAndNothingIsLeftBesideIt)
{
    const command_row &row = GetParam();
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string json_path = scratch / "out.json";
    write_file(json_path, "old");
    const child_result written = run_child(with(row.run, {"--json", json_path}));
    EXPECT_EQ(written.status, 0) << written.errors;
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"out.json"});
    EXPECT_TRUE(json_reader(read_file(json_path)).read().has_value());
}

TEST_P(EveryCommand, AnUnwritableFileFailsAtOnceAndLeavesNothing)
{
    const command_row &row = GetParam();
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    // Every output but the last into the directory, the last into a
    // directory that does not exist.
    std::vector<std::string> outputs;
    for (const std::string &option : row.outputs) {
        outputs.insert(outputs.end(), {option, scratch / ("out." + option.substr(2))});
    }
    const std::string missing = scratch / "no/such/directory/out";
    outputs.back() = missing;
    const child_result run = run_child(with(row.endless, outputs));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    const std::vector<std::string> lines = lines_of(run.errors);
    ASSERT_EQ(lines.size(), 1U) << run.errors;
    EXPECT_NE(lines[0].find(missing), std::string::npos) << lines[0];
    // The outputs opened before it are not left behind.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{});
}

std::string name_of(const testing::TestParamInfo<command_row> &row)
{
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryCommand, testing::ValuesIn(commands()), name_of);
INSTANTIATE_TEST_SUITE_P(Commands, EveryRun, testing::ValuesIn(with_a_small_run()), name_of);

} // namespace
