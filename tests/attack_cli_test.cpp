// Runs lanemix attack: usage errors, and a run whose JSON reads back with
// keys that encrypt as the secret ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cipher/blocks_variant.h"
#include "support/json_reader.h"
#include "tests/cli_run.h"
#include "tests/scratch_directory.h"
#include "tests/usage_cases.h"

namespace {

using lanemix::support::json_reader;
using lanemix::support::json_value;

// Each case breaks a rule before an attack can start, either with one bad value or with a
// combination of options that cannot go together.
TEST(CliAttack, UsageErrorsExitTwoWithOneLineAndNoOutput)
{
    // Each entry pairs the arguments with the text that names the culprit, which for a bad
    // combination settles which option gets the blame. Numeric limits are probed from just
    // outside, as with 0 and 4097 for --factor. Some limits depend on the kind: integral is
    // refused at 3 rounds, a count the differential and linear tests below run with.
    const std::vector<usage_case> cases = {
        {{"attack", "--rounds", "1"}, "--rounds"},
        {{"attack", "--rounds", "17"}, "--rounds"},
        {{"attack", "--kind", "quadratic"}, "--kind"},
        {{"attack", "--kind", "truncated", "--rounds", "2"}, "--rounds"},
        {{"attack", "--kind", "integral", "--rounds", "3"}, "--rounds"},
        {{"attack", "--kind", "truncated", "--input", "0x8000", "--output", "0x40", "--weight", "1"}, "--kind"},
        {{"attack", "--trail-time-limit", "0"}, "--trail-time-limit"},
        {{"attack", "--keys", "0"}, "--keys"},
        {{"attack", "--factor", "0"}, "--factor"},
        {{"attack", "--factor", "4097"}, "--factor"},
        {{"attack", "--hulls", "0"}, "--hulls"},
        {{"attack", "--kind", "linear", "--hulls", "65"}, "--hulls"},
        {{"attack", "--input", "0x8000"}, "--input"},
        {{"attack", "--input", "0x8000", "--output", "0x40", "--weight", "63"}, "--weight"},
        {{"attack", "--input", "0x8000", "--output", "0x40", "--weight", "-1"}, "--weight"},
        {{"attack", "--input", "0x8000", "--output", "0x40", "--weight", "1e3"}, "--weight"},
        {{"attack", "--input", "0", "--output", "0x40", "--weight", "1"}, "--input"},
        {{"attack", "--multiplier", "2"}, "--multiplier"},
        {{"attack", "--key", "000102030405060708090a0b0c0d0e0f"}, "--key"},
        {{"attack", "--threads", "0"}, "--threads"},
        {{"attack", "--json", ""}, "--json"},
        {{"attack", "operand"}, "operand"},
        {{"attack", "--kind", "integral", "--shard", "1/2"}, "--parities"},
        {{"attack", "--kind", "integral", "--parities", "p.bin"}, "--parities"},
        {{"attack", "--kind", "integral", "--resume", "s.bin"}, "--resume"},
        {{"attack", "--shard", "1/2", "--parities", "p.bin"}, "--shard"},
        {{"attack", "--kind", "integral", "--shard", "3/2", "--parities", "p.bin"}, "--shard"},
        {{"attack", "--kind", "integral", "--shard", "1/2", "--parities", "p.bin", "--json", "a.json"}, "--shard"},
    };
    expect_usage_errors(lanemix_program, cases);
}

// Turns a key as the report prints it into its subkeys, so that two keys can be compared by what
// they encrypt with and not by their text. Only a wrong length gives nullopt; a pair that does not
// start like a hex number makes std::stoul throw, which fails the calling test.
std::optional<lanemix::key_schedule> schedule_of(const std::string &hex, const lanemix::cipher_variant &variant)
{
    if (hex.size() != 32) {
        return std::nullopt;
    }
    unsigned char key[16];
    for (std::size_t i = 0; i < 16; ++i) {
        // Byte i comes from digits 2i and 2i + 1, so the text's first pair is key[0]: for i = 3
        // the pair starts at digit 6, and "9f" there gives 159.
        key[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return lanemix::schedule_key_variant(key, variant);
}

TEST(CliAttack, TheJsonReadsBackWithKeysThatEncryptAsTheSecretOnes)
{
    // With "-" as the JSON path the report arrives on standard output, so the whole of run.output
    // has to parse as one JSON value.
    const child_result run = run_child({lanemix_program, "attack", "--rounds", "3", "--keys", "2", "--threads", "4",
                                        "--trail-time-limit", "1", "--json", "-"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value()) << run.output.substr(0, 300);
    EXPECT_EQ((*json)["kind"].text, "differential");
    EXPECT_EQ((*json)["rounds"].number, 3);
    EXPECT_EQ((*json)["key_schedule"].text, "standard");
    EXPECT_EQ((*json)["keys"].number, 2);
    // The command gets no --multiplier, so this variant has to match its defaults; with another
    // multiplier or round count the subkeys below would be those of a different cipher.
    const auto variant = *lanemix::make_variant(0x9E37, 3);
    const json_value &runs = (*json)["runs"];
    // Checked before the loop, because an empty list would skip every check inside it.
    ASSERT_EQ(runs.items.size(), 2U);
    int successes = 0;
    for (const json_value &one : runs.items) {
        const auto secret = schedule_of(one["secret_key"].text, variant);
        ASSERT_TRUE(secret.has_value());
        // A run that found no key has no string here; stopping now shows the run's own failure
        // text instead of a puzzling schedule error.
        ASSERT_EQ(one["recovered_key"].type, json_value::kind::string) << one["failure"].text;
        const auto found = schedule_of(one["recovered_key"].text, variant);
        ASSERT_TRUE(found.has_value());
        // Three rounds use four subkeys, 0 to 3, hence the inclusive bound.
        for (int i = 0; i <= 3; ++i) {
            EXPECT_EQ(found->subkey[i], secret->subkey[i]);
        }
        EXPECT_GT(one["queries"].number, 0);
        EXPECT_GE(one["right_rank"].number, 1);
        successes += one["success"].boolean ? 1 : 0;
    }
    // The summary has to agree with the count taken from the single runs. This alone does not
    // demand that both succeed; the subkey comparison above does that.
    EXPECT_EQ((*json)["successes"].number, successes);
    EXPECT_GT((*json)["predicted"]["queries"].number, 0);
    // Both kinds, R = 2..16 each; the differential costs grow with R.
    const json_value &rows = (*json)["extrapolation"];
    // R = 2..16 is 15 rows for each kind, 30 together. Differential rows fill indices 0 to 14 and
    // linear ones start at 15, so row 14 is the differential one for 16 rounds.
    ASSERT_EQ(rows.items.size(), 30U);
    EXPECT_EQ(rows.items[14]["rounds"].number, 16);
    EXPECT_EQ(rows.items[14]["distinguisher"].text, "differential");
    EXPECT_EQ(rows.items[15]["distinguisher"].text, "linear");
    // Stops at index 14: one step further would compare the first linear row with the last
    // differential one. Equal neighbours are accepted.
    for (std::size_t i = 1; i < 15; ++i) {
        EXPECT_GE(rows[i]["log2_queries"].number, rows[i - 1]["log2_queries"].number);
    }
}

TEST(CliAttack, LinearRecoversKeysFromKnownPlaintexts)
{
    const child_result run = run_child({lanemix_program, "attack", "--kind", "linear", "--rounds", "3", "--keys", "2",
                                        "--threads", "4", "--trail-time-limit", "1", "--json", "-"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value()) << run.output.substr(0, 300);
    EXPECT_EQ((*json)["kind"].text, "linear");
    const auto variant = *lanemix::make_variant(0x9E37, 3);
    for (const json_value &one : (*json)["runs"].items) {
        ASSERT_EQ(one["recovered_key"].type, json_value::kind::string) << one["failure"].text;
        const auto secret = schedule_of(one["secret_key"].text, variant);
        const auto found = schedule_of(one["recovered_key"].text, variant);
        ASSERT_TRUE(secret.has_value() && found.has_value());
        for (int i = 0; i <= 3; ++i) {
            EXPECT_EQ(found->subkey[i], secret->subkey[i]);
        }
        EXPECT_TRUE(one["success"].boolean);
    }
    // Also guards the loop above, which would pass without a single check if the list of runs were
    // empty.
    EXPECT_EQ((*json)["successes"].number, 2);
    EXPECT_GT((*json)["predicted"]["success"].number, 0.5);
}

// The report without what the clock and the machine set: times, the
// measured rate, and the extrapolation from the timed search for
// characteristics and trails (how far it gets depends on the load).
std::string without_times(const std::string &json)
{
    // The pattern contains a parenthesis followed by a quote, which would end a plain raw string,
    // hence the "re" delimiter. The captured name is kept, so "rate": 1.5e3 becomes "rate": _ and
    // a missing field still shows as a difference.
    static const std::regex timed(R"re("(seconds|median_seconds|setup_seconds|rate|log2_time)": [-+.eE0-9]+)re");
    // Here the name goes too. The array match ends at the first closing bracket, so it relies on
    // the extrapolation rows holding no arrays of their own.
    static const std::regex searched(R"re("extrapolation": \[[^\]]*\]|"largest_[a-z_0-9]*": -?[0-9]+)re");
    return std::regex_replace(std::regex_replace(json, timed, "\"$1\": _"), searched, "_");
}

// The integral attack in shards, step by step through the merge: the final
// report is the run's without shards but for the times, each step's merge
// writes only the state, and a merge refuses files that do not belong
// together, writing nothing.
TEST(CliAttack, IntegralShardsInStepsMergeToTheReportOfOneRun)
{
    const scratch_directory dir;
    // Shared by the unsharded run and every shard of every step: the same seed, rounds and key
    // count are what make their results comparable.
    const std::vector<std::string> run = {
        "attack",    "--kind", "integral", "--rounds",           "5", "--keys", "2", "--seed", "3",
        "--threads", "2",      "--quiet",  "--trail-time-limit", "1"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = run;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const child_result whole = lanemix_run(with({"--json", dir.path + "/whole.json"}));
    ASSERT_EQ(whole.status, 0) << whole.errors;

    // Runs both shards of one step and returns their files in shard order, so steps[1][0] later
    // means shard 1 of step 2. An empty state marks the first step, which has nothing to resume
    // from.
    const auto shards_of = [&](int step, const std::string &state) {
        std::vector<std::string> parts;
        for (const char *k : {"1", "2"}) {
            parts.push_back(dir.path + "/s" + std::to_string(step) + "-" + k + ".bin");
            std::vector<std::string> args = with({"--shard", std::string(k) + "/2", "--parities", parts.back()});
            if (!state.empty()) {
                args.insert(args.end(), {"--resume", state});
            }
            const child_result part = lanemix_run(args);
            // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot
            // be used in a function that returns one.
            EXPECT_EQ(part.status, 0) << part.errors;
            EXPECT_NE(part.output.find("of step " + std::to_string(step)), std::string::npos) << part.output;
        }
        return parts;
    };
    const std::string merged = dir.path + "/merged.json";
    std::string state;
    std::vector<std::vector<std::string>> steps;
    // Normally left by the break, once a merge writes no further state. If six steps were not
    // enough, the missing report would fail the test after the loop.
    for (int step = 1; step <= 6; ++step) {
        steps.push_back(shards_of(step, state));
        // A fresh name for each step, so that the existence check below sees only this merge's
        // output and state1.bin stays available for the refusals.
        const std::string next = dir.path + "/state" + std::to_string(step) + ".bin";
        std::vector<std::string> args = {"merge", "--json", merged, "--next", next};
        if (!state.empty()) {
            args.push_back(state);
        }
        // The shards in any order.
        args.insert(args.end(), steps.back().rbegin(), steps.back().rend());
        const child_result merge = lanemix_run(args);
        ASSERT_EQ(merge.status, 0) << merge.errors;
        if (!std::filesystem::exists(next)) {
            break;
        }
        // Every step names the same report path, so its absence here also shows that no earlier
        // step wrote it.
        EXPECT_FALSE(std::filesystem::exists(merged)) << "step " << step << " wrote the report";
        EXPECT_NE(merge.output.find("need another step"), std::string::npos) << merge.output;
        state = next;
    }
    // A subkey's structures, then the next one's under its survivors.
    ASSERT_GE(steps.size(), 2U);
    ASSERT_TRUE(std::filesystem::exists(merged));
    EXPECT_EQ(without_times(read_file(merged)), without_times(read_file(dir.path + "/whole.json")));

    // The state that the first merge wrote and the shards of step 2 resumed from, which makes it
    // the right partner for steps[1] and the wrong one for steps[0].
    const std::string state1 = dir.path + "/state1.bin";
    write_file(dir.path + "/short.bin", read_file(steps[1][0]).substr(0, 100));
    // The rows reuse the files of the run above and spoil one thing each: state1 with steps[0][0]
    // and steps[1][1], for instance, mixes shards of steps 1 and 2. The text is what the error has
    // to contain.
    const struct {
        std::vector<std::string> args;
        const char *says;
    } refused[] = {
        {{"merge", steps[0][0]}, "shard 2/2 is missing"},
        {{"merge", steps[0][0], steps[0][1]}, "give --next"},
        {{"merge", steps[1][0], steps[1][1]}, "give the state they resumed from"},
        {{"merge", state1, steps[0][0], steps[0][1]}, "not the state the shards resumed from"},
        {{"merge", state1, state1, steps[1][0], steps[1][1]}, "a second state"},
        {{"merge", state1, steps[0][0], steps[1][1]}, "different run or step"},
        {{"merge", state1, steps[1][0], dir.path + "/short.bin"}, "truncated"},
        {{"merge", state1}, "no shard's counts"},
        {with({"--shard", "1/2", "--parities", dir.path + "/refused.bin", "--resume", steps[0][0]}),
         "not a merge's state"},
    };
    // Options that do not apply: a usage error, nothing written.
    const child_result svg = lanemix_run({"merge", "--svg", dir.path + "/refused.svg", steps[0][0], steps[0][1]});
    // Misused options exit with 2, while the files refused in the loop below exit with 1.
    EXPECT_EQ(svg.status, 2);
    EXPECT_NE(svg.errors.find("--svg"), std::string::npos) << svg.errors;
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/refused.svg"));
    const child_result next = lanemix_run({"merge", "--next", dir.path + "/refused.bin", dir.path + "/whole.json"});
    EXPECT_EQ(next.status, 2);
    EXPECT_NE(next.errors.find("--next"), std::string::npos) << next.errors;
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/refused.bin"));
    for (const auto &r : refused) {
        SCOPED_TRACE(r.says);
        std::vector<std::string> args = r.args;
        // Merges get a report path right after the subcommand, so that a wrongly written report
        // would be noticed. The attack row must not get one: --json together with --shard is a
        // usage error and would hide the refusal being tested.
        if (args.front() == "merge") {
            args.insert(args.begin() + 1, {"--json", dir.path + "/refused.json"});
        }
        const child_result refusal = lanemix_run(args);
        EXPECT_EQ(refusal.status, 1);
        EXPECT_NE(refusal.errors.find(r.says), std::string::npos) << refusal.errors;
        // Counting newlines holds the refusal to a single line of error text.
        EXPECT_EQ(std::count(refusal.errors.begin(), refusal.errors.end(), '\n'), 1) << refusal.errors;
        EXPECT_FALSE(std::filesystem::exists(dir.path + "/refused.json"));
        EXPECT_FALSE(std::filesystem::exists(dir.path + "/refused.bin"));
    }
}

} // namespace
