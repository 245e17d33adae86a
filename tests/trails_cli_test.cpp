// Runs lanemix component and lanemix trails: usage errors, the JSON read
// back and re-validated from the tables, the SVG, and a search cut short.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "analysis/component/lane_sbox.h"
#include "support/json.h"
#include "support/json_reader.h"
#include "tests/cli_run.h"
#include "tests/json_order.h"
#include "tests/scratch_directory.h"
#include "tests/usage_cases.h"
#include "tests/xml_check.h"

namespace {

using lanemix::support::json_reader;
using lanemix::support::json_value;
using lanemix::tests::key_order;

using namespace lanemix::analysis;

// A row passes when the program exits 2 and its single error line contains both the row's text and
// --help. A run with more or fewer error lines ends the shared loop at that row, so the rows after
// it go untried.
TEST(CliTrails, UsageErrorsExitTwoWithOneLineAndNoOutput)
{
    // The second member is text to find in the error, and it need not be an argument given:
    // --rotations without --scan must name --scan, the option that is lacking. Several rows sit
    // just outside a range: rotations 0 and 64, rounds 0 and 17, shards 0/2 and 3/2. Two outputs
    // sent to "-" would share standard output, and there the error names --svg.
    const std::vector<usage_case> cases = {
        {{"component", "--multiplier", "2"}, "--multiplier"},
        {{"component", "--multiplier", "0x10001"}, "--multiplier"},
        {{"component", "--threads", "0"}, "--threads"},
        {{"component", "--json", ""}, "--json"},
        {{"component", "--rounds", "3"}, "--rounds"},
        {{"component", "extra"}, "extra"},
        {{"trails", "--multiplier", "0x9E36"}, "--multiplier"},
        {{"trails", "--rotation", "0"}, "--rotation"},
        {{"trails", "--rotation", "64"}, "--rotation"},
        {{"trails", "--rounds", "0"}, "--rounds"},
        {{"trails", "--rounds", "17"}, "--rounds"},
        {{"trails", "--kind", "boomerang"}, "--kind"},
        {{"trails", "--time-limit", "0"}, "--time-limit"},
        {{"trails", "--time-limit", "1.5"}, "--time-limit"},
        {{"trails", "--threads", "1025"}, "--threads"},
        {{"trails", "--seed", "-1"}, "--seed"},
        {{"trails", "--key-schedule", "none"}, "--key-schedule"},
        {{"trails", "--key", "000102030405060708090a0b0c0d0e0f"}, "--key"},
        {{"trails", "--json", "-", "--svg", "-"}, "--svg"},
        {{"trails", "--svg="}, "--svg"},
        {{"trails", "--verify=yes"}, "--verify"},
        {{"trails", "operand"}, "operand"},
        {{"trails", "--scan", "--multipliers", "2"}, "--multipliers"},
        {{"trails", "--scan", "--multipliers", "3,3"}, "--multipliers"},
        {{"trails", "--scan", "--rotations", "0-9"}, "--rotations"},
        {{"trails", "--scan", "--rotations", "64"}, "--rotations"},
        {{"trails", "--scan", "--multiplier", "0x9E37"}, "--multiplier"},
        {{"trails", "--scan", "--rotation", "9"}, "--rotation"},
        {{"trails", "--scan", "--verify"}, "--verify"},
        {{"trails", "--rotations", "9"}, "--scan"},
        {{"trails", "--scan", "--shard", "0/2", "--json", "x"}, "--shard"},
        {{"trails", "--scan", "--shard", "3/2", "--json", "x"}, "--shard"},
        {{"trails", "--scan", "--shard", "1/2"}, "--shard"},
        {{"trails", "--scan", "--shard", "1/2", "--json", "x", "--svg", "y"}, "--shard"},
    };
    expect_usage_errors(lanemix_program, cases);
}

TEST(CliTrails, TheComponentJsonHoldsTheFactsOfTheTables)
{
    // With "-" the JSON goes to standard output, so the whole of run.output has to parse as one
    // document.
    const child_result run = lanemix_run({"component", "--threads", "4", "--json", "-"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value()) << run.output.substr(0, 300);
    // Order is read from the raw text because the lookups by name below would succeed whatever the
    // order of the keys.
    EXPECT_EQ(key_order(run.output).order,
              (std::vector<std::string>{"multiplier", "lane_bits", "differential", "linear", "degree"}));
    // No multiplier was passed, so this is the default: 0x9E37 is 40503 in decimal. The sbox built
    // below must use the same value, or the recomputed tables would be those of another variant.
    EXPECT_EQ((*json)["multiplier"].text, "40503");
    const json_value &differential = (*json)["differential"];
    EXPECT_EQ(differential["probability_one_count"].number,
              static_cast<double>(differential["probability_one"].items.size()));
    // Bit 15 alone: certain, in any multiplier.
    EXPECT_EQ(differential["probability_one"][0]["input"].number, 32768);
    // 32768 is 1 << 15. The test reads index 0, so this entry must also come first in the list.
    EXPECT_EQ(differential["probability_one"][0]["output"].number, 32768);
    ASSERT_EQ(differential["single_bit"].items.size(), 16U);
    const lane_sbox sbox{0x9E37, 16};
    std::vector<std::uint32_t> row;
    // The single bit is the input difference here: i = 3 asks for input 8. The row is computed
    // afresh for it, and the output named in the JSON serves as the index at which the count must
    // be found.
    for (std::size_t i = 0; i < 16; ++i) {
        const json_value &entry = differential["single_bit"][i];
        EXPECT_EQ(entry["input"].number, static_cast<double>(1U << i));
        ddt_row(sbox, 1U << i, row);
        EXPECT_EQ(entry["count"].number, row[static_cast<std::size_t>(entry["output"].number)]);
    }
    const json_value &uniformity = differential["uniformity"];
    // The vector is reused: it now holds the row of the input that the JSON reports as the
    // uniformity's, in place of the last single-bit row.
    ddt_row(sbox, static_cast<std::uint32_t>(uniformity["input"].number), row);
    EXPECT_EQ(row[static_cast<std::size_t>(uniformity["output"].number)], uniformity["count"].number);
    const json_value &linear = (*json)["linear"];
    EXPECT_EQ(linear["correlation_one_count"].number, static_cast<double>(linear["correlation_one"].items.size()));
    // Linear table values carry a sign, unlike the counts of the differential rows, hence the
    // signed element type.
    std::vector<std::int32_t> column;
    for (std::size_t i = 0; i < 16; ++i) {
        const json_value &entry = linear["single_bit"][i];
        // The roles are swapped against the differential loop: the single bit selects the column,
        // and the input named by the JSON is the index into it.
        lat_column(sbox, 1U << i, column);
        EXPECT_EQ(entry["value"].number, column[static_cast<std::size_t>(entry["input"].number)]);
    }
    ASSERT_EQ((*json)["degree"].items.size(), 16U);
    for (std::size_t bit = 0; bit < 16; ++bit) {
        EXPECT_EQ((*json)["degree"][bit].number, output_bit_degree(sbox, static_cast<int>(bit)));
    }
}

TEST(CliTrails, TheTrailsJsonReadsBackAndEveryCharacteristicHolds)
{
    // Rotation 7 is not the default, which is 9. If the option were dropped on its way to the
    // search, the weights recomputed with 7 below would expose it.
    const child_result run =
        lanemix_run({"trails", "--rounds", "5", "--rotation", "7", "--threads", "4", "--json", "-"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value()) << run.output.substr(0, 300);
    EXPECT_EQ((*json)["multiplier"].text, "40503");
    EXPECT_EQ((*json)["rotation"].text, "7");
    EXPECT_EQ((*json)["rounds"].text, "5");
    const lane_sbox sbox{0x9E37, 16};
    // The name selects the JSON keys, also as the prefix of the _margin and _last_usable_round
    // keys, while the kind tells the recomputation which table to use. The two must stay paired.
    for (const auto &[name, kind] :
         {std::pair{"differential", trail_kind::differential}, std::pair{"linear", trail_kind::linear}}) {
        const json_value &rounds = (*json)[name];
        ASSERT_EQ(rounds.items.size(), 5U);
        for (std::size_t i = 0; i < 5; ++i) {
            const json_value &row = rounds[i];
            EXPECT_EQ(row["round"].number, static_cast<double>(i + 1));
            EXPECT_TRUE(row["proven"].boolean);
            std::vector<std::uint64_t> words;
            for (const json_value &word : row["characteristic"].items) {
                // Words travel as hexadecimal strings, since a double holds only 53 bits exactly
                // and would lose the low bits of a full 64-bit word.
                const auto value = lanemix::support::parse_json_hex64(word.text);
                ASSERT_TRUE(value.has_value()) << word.text;
                // Eighteen characters are a two-character prefix and 16 digits, so small words
                // must keep their leading zeros.
                EXPECT_EQ(word.text.size(), 18U);
                words.push_back(*value);
            }
            // Entry i covers i + 1 rounds and lists the starting word plus one after each round:
            // the fifth entry, i = 4, has 6 words.
            ASSERT_EQ(words.size(), i + 2);
            const auto weight = characteristic_weight(sbox, kind, 7, words);
            // No value comes back when some transition of the characteristic is impossible, so
            // this check has to precede the comparison of weights.
            ASSERT_TRUE(weight.has_value()) << name << " " << i;
            EXPECT_NEAR(*weight, row["weight"].number, 1e-9);
        }
        // The margin is the rounds run less the last usable round. Five rounds stay below the
        // threshold in both kinds, so the last usable one is 5 and the margin 5 - 5 = 0.
        EXPECT_EQ((*json)[std::string(name) + "_margin"].number, 0);
        EXPECT_EQ((*json)[std::string(name) + "_last_usable_round"].number, 5);
    }
}

TEST(CliTrails, TheSvgMarksEveryRoundOfBothKinds)
{
    const child_result run = lanemix_run({"trails", "--rounds", "4", "--threads", "4", "--svg", "-"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(xml_problem(run.output), "");
    // Searching backwards from position 0 can match only at the start, so nothing may precede the
    // svg element, not even an XML declaration.
    EXPECT_EQ(run.output.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0U);
    std::size_t dots = 0;
    // The step of one moves past the match just counted; without it find would return the same
    // circle for ever.
    for (std::size_t at = 0; (at = run.output.find("<circle", at)) != std::string::npos; ++at) {
        ++dots;
    }
    EXPECT_EQ(dots, 2U * 4 + 2); // a dot a round and kind, and the key's two
    // Both labels stand for the same amount of data. A differential of weight 64 takes about 2^64
    // pairs, while texts grow with the inverse square of the correlation, so linear weight 32
    // already takes 2^(2 * 32).
    EXPECT_NE(run.output.find("64: 2^64 pairs"), std::string::npos);
    EXPECT_NE(run.output.find("32: 2^64 texts"), std::string::npos);
}

// The linear search of 16 rounds needs minutes: a second's limit leaves a
// round best found and the later ones bounds only.
TEST(CliTrails, ASearchCutShortSaysSo)
{
    // Without --rounds the search is for 16 rounds. Running out of time is still a success with
    // exit status 0; the shortfall shows only in the report.
    const child_result run =
        lanemix_run({"trails", "--kind", "linear", "--time-limit", "1", "--threads", "4", "--json", "-"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ((*json).members.count("differential"), 0U);
    EXPECT_TRUE((*json)["linear_time_limit_reached"].boolean);
    const json_value &rounds = (*json)["linear"];
    // Rounds that were not reached keep their place in the list, which is what lets index 15 stand
    // for round 16.
    ASSERT_EQ(rounds.items.size(), 16U);
    const json_value &last = rounds[15];
    // A round without a characteristic has a null weight, not a zero, which would read as a
    // certain one. Its bound is still given and is above zero.
    EXPECT_EQ(last["weight"].type, json_value::kind::null);
    EXPECT_FALSE(last["proven"].boolean);
    EXPECT_GT(last["bound"].number, 0);

    const child_result text = lanemix_run({"trails", "--kind", "linear", "--time-limit", "1", "--threads", "4"});
    ASSERT_EQ(text.status, 0) << text.errors;
    EXPECT_NE(text.output.find("time limit 1 s a kind"), std::string::npos) << text.output;
    // This line and the next need the limit to fall in a middle state: one round has found a
    // characteristic but not proven it, and later rounds have not begun. Changing the limit or the
    // thread count can move the cut.
    EXPECT_NE(text.output.find("best found, not proven"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("bound (not searched)"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("The time limit ended the search"), std::string::npos) << text.output;
}

// A scan's weights are those of single runs of the same variants; its
// shards, merged in any order, give the unsharded run's bytes.
TEST(CliTrails, AScanEqualsSingleRunsAndItsShardsMergeToTheSameBytes)
{
    const scratch_directory dir;
    // Two multipliers by two rotations make the 4 variants counted below. The pair 0x9E37 and 9
    // must stay among them for the report to rank the default.
    const std::vector<std::string> scan = {
        "trails", "--scan", "--multipliers", "0x9E37,0x0101", "--rotations", "9,29", "--rounds", "3", "--threads", "8"};
    // Arguments are appended to a copy, so the whole run and both shards share the same scan
    // settings and differ only in what is added here.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = scan;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const child_result whole =
        lanemix_run(with({"--json", dir.path + "/whole.json", "--svg", dir.path + "/whole.svg"}));
    ASSERT_EQ(whole.status, 0) << whole.errors;
    EXPECT_NE(whole.output.find("The default (0x9E37, 9): rank"), std::string::npos) << whole.output;
    for (const char *k : {"1", "2"}) {
        // Shards are numbered from 1, and k names both the shard and its file. A shard accepts no
        // --svg, so the picture can come only from the merge.
        const child_result part =
            lanemix_run(with({"--shard", std::string(k) + "/2", "--json", dir.path + "/part" + k + ".json"}));
        ASSERT_EQ(part.status, 0) << part.errors;
    }
    // The parts are handed over in reverse, so the merge has to restore the scan's order itself.
    const child_result merged =
        lanemix_run({"merge", "--json", dir.path + "/merged.json", "--svg", dir.path + "/merged.svg",
                     dir.path + "/part2.json", dir.path + "/part1.json"});
    ASSERT_EQ(merged.status, 0) << merged.errors;
    // Equality of the full text means that the report may hold nothing that varies between runs,
    // such as an elapsed time or the name of an output file.
    EXPECT_EQ(merged.output, whole.output);
    EXPECT_EQ(read_file(dir.path + "/merged.json"), read_file(dir.path + "/whole.json"));
    EXPECT_EQ(read_file(dir.path + "/merged.svg"), read_file(dir.path + "/whole.svg"));
    // One part of two is an incomplete set: the merge fails with status 1, apart from the 2 of a
    // usage error.
    const child_result missing = lanemix_run({"merge", dir.path + "/part2.json"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("missing"), std::string::npos) << missing.errors;

    const auto parsed = json_reader(read_file(dir.path + "/whole.json")).read();
    ASSERT_TRUE(parsed.has_value());
    const json_value &variants = (*parsed)["variants"];
    ASSERT_EQ(variants.items.size(), 4U);
    // The first and last variant: one of each multiplier (each run tabulates).
    for (const json_value *one_variant : {&variants.items.front(), &variants.items.back()}) {
        const json_value &variant = *one_variant;
        // The number is turned into an integer so that to_string gives plain decimal digits for
        // the command line, such as 40503, and no fraction.
        const auto multiplier = static_cast<int>(variant["multiplier"].number);
        const auto rotation = static_cast<int>(variant["rotation"].number);
        const child_result single =
            lanemix_run({"trails", "--multiplier", std::to_string(multiplier), "--rotation", std::to_string(rotation),
                         "--rounds", "3", "--threads", "8", "--json", "-"});
        ASSERT_EQ(single.status, 0) << single.errors;
        const auto one = json_reader(single.output).read();
        ASSERT_TRUE(one.has_value());
        for (const char *kind : {"differential", "linear"}) {
            for (std::size_t r = 0; r < 3; ++r) {
                // A scan stores a bare weight per round, a single run an object with a weight
                // member. They are compared without a tolerance, as both must come from the same
                // search and print alike.
                EXPECT_EQ(variant[kind][r].number, (*one)[kind][r]["weight"].number)
                    << multiplier << " " << rotation << " " << kind << " " << r + 1;
            }
        }
    }
}

} // namespace
