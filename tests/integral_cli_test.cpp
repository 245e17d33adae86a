// Runs lanemix integral: usage errors, the JSON read back and checked
// against the analysis, the SVG, a small search, and the threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/integral/integral.h"
#include "support/json.h"
#include "support/json_reader.h"
#include "tests/cli_run.h"
#include "tests/scratch_directory.h"
#include "tests/usage_cases.h"
#include "tests/xml_check.h"

namespace {

using namespace lanemix;
using namespace lanemix::analysis;
using namespace lanemix::support;

// Runs the integral command as a child process and judges it by its output. The JSON is read back
// and compared with the masks that the analysis library computes for the same settings, or with
// the JSON of another run. Other tests look at refused options, the search, the text report, and
// shards that merge must join to the bytes of a single run.
TEST(CliIntegral, UsageErrorsExitTwoWithOneLineAndNoOutput)
{
    // Each case pairs an argument list with the option or operand it is about. Many values lie
    // just past a limit: cube bit 64 of a 64-bit block, 0 and 65 trials, shards 0 and 3 of 2.
    // Others are valid alone but not together, such as --search with --cube.
    const std::vector<usage_case> cases = {
        {{"integral", "--cube", "64"}, "--cube"},
        {{"integral", "--cube", "3-1"}, "--cube"},
        {{"integral", "--cube", "1,1"}, "--cube"},
        {{"integral", "--cube", ""}, "--cube"},
        {{"integral", "--cube", "0-48"}, "--cube"},
        {{"integral", "--shard", "1/2"}, "--parities"},
        {{"integral", "--parities", "p.bin"}, "--parities"},
        {{"integral", "--shard", "0/2", "--parities", "p.bin"}, "--shard"},
        {{"integral", "--shard", "3/2", "--parities", "p.bin"}, "--shard"},
        {{"integral", "--shard", "1/2", "--parities", "p.bin", "--search"}, "--shard"},
        {{"integral", "--shard", "1/2", "--parities", "p.bin", "--json", "-"}, "--shard"},
        {{"integral", "--shard", "1/2", "--parities", "p.bin", "--trails", "1"}, "--shard"},
        {{"integral", "--shard", "1/2000000", "--parities", "p.bin"}, "--shard"},
        {{"integral", "--cube", "x"}, "--cube"},
        {{"integral", "--trials", "0"}, "--trials"},
        {{"integral", "--trials", "65"}, "--trials"},
        {{"integral", "--rounds", "17"}, "--rounds"},
        {{"integral", "--multiplier", "2"}, "--multiplier"},
        {{"integral", "--rotation", "64"}, "--rotation"},
        {{"integral", "--key-schedule", "none"}, "--key-schedule"},
        {{"integral", "--seed", "-1"}, "--seed"},
        {{"integral", "--threads", "0"}, "--threads"},
        {{"integral", "--trails", "0"}, "--trails"},
        {{"integral", "--search", "--max-dimension", "41"}, "--max-dimension"},
        {{"integral", "--max-dimension", "8"}, "--max-dimension"},
        {{"integral", "--search", "--cube", "0-3"}, "--cube"},
        {{"integral", "--key", "000102030405060708090a0b0c0d0e0f"}, "--key"},
        {{"integral", "--json", "-", "--svg", "-"}, "--svg"},
        {{"integral", "--json", ""}, "--json"},
        {{"integral", "--search=1"}, "--search"},
        {{"integral", "operand"}, "operand"},
    };
    expect_usage_errors(lanemix_program, cases);
}

TEST(CliIntegral, TheJsonHoldsTheMeasuredAndProvenMasks)
{
    // Neither multiplier nor rotation is given, so the values expected below are the program's
    // defaults. The JSON goes to standard output in place of the text, so the whole output can be
    // parsed.
    const child_result run = lanemix_run(
        {"integral", "--cube", "56-63", "--rounds", "9", "--trials", "12", "--seed", "7", "--json", "-", "-q"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value()) << run.output.substr(0, 300);
    EXPECT_EQ((*json)["multiplier"].number, 0x9E37);
    EXPECT_EQ((*json)["rotation"].number, 9);
    EXPECT_EQ((*json)["rounds"].number, 9);
    EXPECT_EQ((*json)["trials"].number, 12);
    const json_value &cube = (*json)["cube"];
    // Checked with ASSERT because the elements are indexed next.
    ASSERT_EQ(cube.items.size(), 8U);
    EXPECT_EQ(cube[0].number, 56);
    EXPECT_EQ(cube[7].number, 63);

    integral_config config;
    config.variant = *make_variant(0x9E37, 9, 9);
    // Bits 56 to 63, as on the command line: eight ones shifted left by 56. Cube, trials and seed
    // must all match the command for the measured masks to agree.
    config.cube = 0xFF00000000000000ULL;
    config.trials = 12;
    config.seed = 7;
    const integral_measurement measured = measure_integral(config);
    const std::vector<std::uint64_t> proven = prove_balanced(compute_lane_anf(0x9E37), 9, config.cube, 9);
    const json_value &by_round = (*json)["by_round"];
    ASSERT_EQ(by_round.items.size(), 9U);
    // The arrays count from 0 and the rounds from 1, so entry r belongs to round r + 1.
    for (std::size_t r = 0; r < 9; ++r) {
        const json_value &row = by_round[r];
        EXPECT_EQ(row["round"].number, static_cast<double>(r + 1));
        // The masks travel as hex text: a number held as a double is exact only up to 2^53, too
        // few bits for a 64-bit mask.
        EXPECT_EQ(support::parse_json_hex64(row["balanced"].text), measured.balanced[r]) << "round " << r + 1;
        EXPECT_EQ(row["balanced_count"].number, static_cast<double>(std::popcount(measured.balanced[r])));
        EXPECT_EQ(support::parse_json_hex64(row["proven"].text), proven[r]) << "round " << r + 1;
    }
    EXPECT_EQ((*json)["reach"].number, integral_reach(measured.balanced));
    EXPECT_EQ((*json)["proven_reach"].number, integral_reach(proven));
    // The margin is the rounds that remain beyond the measured reach, out of the 9 asked for.
    EXPECT_EQ((*json)["margin"].number, 9 - integral_reach(measured.balanced));
}

TEST(CliIntegral, ThreadsChangeNoByte)
{
    // Bits 44 to 63 make 2^20 texts, which 7 threads cannot share equally, so the second run also
    // covers uneven parts. No seed is given, so both runs must use the same one by themselves.
    const std::vector<std::string> base = {"integral", "--cube", "44-63",  "--rounds", "11",
                                           "--trials", "6",      "--json", "-",        "-q"};
    std::vector<std::string> one = base;
    one.insert(one.end(), {"--threads", "1"});
    std::vector<std::string> seven = base;
    seven.insert(seven.end(), {"--threads", "7"});
    const child_result a = lanemix_run(one);
    const child_result b = lanemix_run(seven);
    ASSERT_EQ(a.status, 0) << a.errors;
    ASSERT_EQ(b.status, 0) << b.errors;
    // Equality of the bytes also means that the JSON may not mention the number of threads.
    EXPECT_EQ(a.output, b.output);
}

TEST(CliIntegral, ASearchReportsEveryDimensionAndDrawsIt)
{
    const child_result run = lanemix_run({"integral", "--search", "--max-dimension", "10", "--rounds", "10", "--trials",
                                          "8", "--threads", "4", "--json", "-", "-q"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value()) << run.output.substr(0, 300);
    const json_value &search = (*json)["search"];
    // The measured search stops at the dimension asked for, 10, while the proven results go on to
    // 63 whatever that limit is.
    ASSERT_EQ(search["best_measured"].items.size(), 10U);
    ASSERT_EQ(search["best_proven"].items.size(), 63U);
    ASSERT_EQ(search["by_data"].items.size(), 63U);
    double last = 0;
    for (std::size_t i = 0; i < 63; ++i) {
        const json_value &row = search["by_data"][i];
        EXPECT_EQ(row["log2_texts"].number, static_cast<double>(i + 1));
        // More texts hold every smaller cube: the reach never falls.
        EXPECT_GE(row["proven_reach"].number, last);
        last = row["proven_reach"].number;
        // Only the first 10 sizes have a measured search behind them. There, a proven balance must
        // also show in the measurement, so the proven reach cannot be the larger one.
        if (i < 10) {
            EXPECT_LE(row["proven_reach"].number, row["reach"].number) << "2^" << i + 1 << " texts";
        }
    }
    for (std::size_t i = 0; i < 10; ++i) {
        const json_value &row = search["best_measured"][i];
        EXPECT_EQ(row["dimension"].number, static_cast<double>(i + 1));
        // A cube of dimension d is listed as its d bit positions.
        EXPECT_EQ(row["cube"].items.size(), i + 1);
    }

    const child_result svg = lanemix_run(
        {"integral", "--search", "--max-dimension", "6", "--rounds", "8", "--trials", "4", "--svg", "-", "-q"});
    ASSERT_EQ(svg.status, 0) << svg.errors;
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix: nothing may come before the SVG.
    EXPECT_EQ(svg.output.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0U);
    EXPECT_EQ(xml_problem(svg.output), "");
}

TEST(CliIntegral, TheTextNamesTheChanceAndTheMargin)
{
    // With 10 trials, a bit that behaves at random sums to zero in all of them with probability
    // 2^-10, the figure the text must state. A cube of one bit also checks the singular "1 bit".
    const child_result run = lanemix_run({"integral", "--cube", "63", "--rounds", "8", "--trials", "10", "-q"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("probability 2^-10"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Integral margin, measured"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Cube 63 (1 bit,"), std::string::npos) << run.output;
}

// Shards of a cube's texts, merged in any order, give the JSON and SVG of
// the run without shards, byte for byte; the merge refuses a missing shard,
// one given twice, one of another run and a damaged file, writing nothing.
TEST(CliIntegral, ShardsMergeToTheBytesOfOneRun)
{
    const scratch_directory dir;
    const std::vector<std::string> run = {"integral", "--cube", "45-63", "--rounds",  "11", "--trials",
                                          "3",        "--seed", "5",     "--threads", "2",  "-q"};
    // Copies the common options for each call, so every shard and the whole run describe the same
    // measurement.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = run;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const child_result whole =
        lanemix_run(with({"--json", dir.path + "/whole.json", "--svg", dir.path + "/whole.svg"}));
    ASSERT_EQ(whole.status, 0) << whole.errors;
    std::vector<std::string> parts;
    for (const char *k : {"1", "2", "3"}) {
        parts.push_back(dir.path + "/part" + k + ".bin");
        const child_result part = lanemix_run(with({"--shard", std::string(k) + "/3", "--parities", parts.back()}));
        ASSERT_EQ(part.status, 0) << part.errors;
        EXPECT_NE(part.output.find("Shard " + std::string(k) + "/3"), std::string::npos) << part.output;
    }
    const std::string merged_json = dir.path + "/merged.json";
    // The shards are passed as 3, 1, 2 to show that their order does not matter. No cube, rounds
    // or seed is given here, so merge has to take them from the shard files.
    const child_result merged =
        lanemix_run({"merge", "--json", merged_json, "--svg", dir.path + "/merged.svg", parts[2], parts[0], parts[1]});
    ASSERT_EQ(merged.status, 0) << merged.errors;
    EXPECT_EQ(read_file(merged_json), read_file(dir.path + "/whole.json"));
    EXPECT_EQ(read_file(dir.path + "/merged.svg"), read_file(dir.path + "/whole.svg"));

    // Another run's shard: the same cube, one round fewer.
    const std::string other = dir.path + "/other.bin";
    // Shard 3 of 3 is chosen so that, beside the first two parts, the set looks complete and only
    // the differing run is left to refuse.
    std::vector<std::string> fewer = with({"--shard", "3/3", "--parities", other});
    // Index 4 is the value after --rounds in the list above; a change to the order of those
    // options must be followed here.
    fewer[4] = "10";
    ASSERT_EQ(lanemix_run(fewer).status, 0);
    std::string damaged = read_file(parts[1]);
    // Flips the lowest bit of the middle byte. The length stays the same, so the file does not
    // look truncated and the checksum has to catch it.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 1);
    write_file(dir.path + "/damaged.bin", damaged);
    write_file(dir.path + "/short.bin", read_file(parts[1]).substr(0, 50));
    // The last case hands over a well-formed file of the wrong kind, the JSON of the whole run.
    const struct {
        std::vector<std::string> files;
        const char *says;
    } refused[] = {
        {{parts[0], parts[1]}, "shard 3/3 is missing"},
        {{parts[0], parts[1], parts[1], parts[2]}, "given twice"},
        {{parts[0], parts[1], other}, "different run"},
        {{parts[0], dir.path + "/damaged.bin", parts[2]}, "checksum"},
        {{parts[0], dir.path + "/short.bin", parts[2]}, "truncated"},
        {{parts[0], dir.path + "/whole.json", parts[2]}, "not a shard"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.says);
        // All cases share this name, so the check at the end also fails if an earlier refusal left
        // the file behind.
        const std::string out = dir.path + "/refused.json";
        std::vector<std::string> args = {"merge", "--json", out};
        args.insert(args.end(), r.files.begin(), r.files.end());
        const child_result refusal = lanemix_run(args);
        // Bad shard files exit with 1, unlike the usage errors of the first test, which exit with
        // 2.
        EXPECT_EQ(refusal.status, 1);
        EXPECT_NE(refusal.errors.find(r.says), std::string::npos) << refusal.errors;
        EXPECT_EQ(std::count(refusal.errors.begin(), refusal.errors.end(), '\n'), 1) << refusal.errors;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
