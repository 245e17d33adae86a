// Runs lanemix differentials: usage errors, the JSON read back (every
// figure at least its characteristic, the margins from the rows) and the
// SVG, the same result on any number of threads, and a query measured
// through the cipher.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/json_reader.h"
#include "tests/cli_run.h"
#include "tests/scratch_directory.h"
#include "tests/usage_cases.h"
#include "tests/xml_check.h"

namespace {

using lanemix::support::json_reader;
using lanemix::support::json_value;

// Judges the command from outside, by exit status, text and files. Each successful run goes
// through lanemix_run(), whose status is asserted before its output is read; JSON is parsed into
// an optional that must hold a value before a figure is taken from it. Two shapes of run appear: a
// search over both kinds, and a query with a fixed input and output, whose rows carry no
// characteristic weight. The tests share no state, so they can run in any order.
TEST(CliDifferentials, UsageErrorsExitTwoWithOneLineAndNoOutput)
{
    // Each row pairs a command line with the option its error has to name. An input without an
    // output is answered with the missing partner, and the reverse. The long --output value needs
    // more than 64 bits.
    const std::vector<usage_case> cases = {
        {{"differentials", "--multiplier", "2"}, "--multiplier"},
        {{"differentials", "--rotation", "64"}, "--rotation"},
        {{"differentials", "--rounds", "17"}, "--rounds"},
        {{"differentials", "--kind", "boomerang"}, "--kind"},
        {{"differentials", "--input", "0x8900"}, "--output"},
        {{"differentials", "--output", "0x8900"}, "--input"},
        {{"differentials", "--input", "0", "--output", "1"}, "--input"},
        {{"differentials", "--input", "1", "--output", "0x1ffffffffffffffff"}, "--output"},
        {{"differentials", "--input", "1", "--output", "2", "--trail-time-limit", "5"}, "--trail-time-limit"},
        {{"differentials", "--cut", "0"}, "--cut"},
        {{"differentials", "--cut", "33"}, "--cut"},
        {{"differentials", "--states", "0"}, "--states"},
        {{"differentials", "--paths", "999"}, "--paths"},
        {{"differentials", "--trail-time-limit", "0"}, "--trail-time-limit"},
        {{"differentials", "--threads", "0"}, "--threads"},
        {{"differentials", "--seed", "x"}, "--seed"},
        {{"differentials", "--key-schedule", "none"}, "--key-schedule"},
        {{"differentials", "--key", "000102030405060708090a0b0c0d0e0f"}, "--key"},
        {{"differentials", "--json", "-", "--svg", "-"}, "--svg"},
        {{"differentials", "operand"}, "operand"},
    };
    expect_usage_errors(lanemix_program, cases);
}

// One run of both kinds (the search of characteristics takes the time):
// the JSON, and the SVG drawn beside it.
TEST(CliDifferentials, EveryFigureIsAtLeastItsCharacteristicAndTheMarginsFollowTheRows)
{
    const scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string svg_path = scratch.path + "/weights.svg";
    // The JSON takes standard output and the SVG a file, since a run that sends both to "-" is a
    // usage error.
    const child_result run = lanemix_run({"differentials", "--rounds", "5", "--trail-time-limit", "60", "--threads",
                                          "8", "--json", "-", "--svg", svg_path});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value()) << run.output.substr(0, 300);
    // Neither multiplier nor rotation was given, so these are the command's defaults; 40503 is
    // 0x9E37.
    EXPECT_EQ((*json)["multiplier"].text, "40503");
    EXPECT_EQ((*json)["rotation"].text, "9");
    EXPECT_EQ((*json)["rounds"].text, "5");
    for (const std::string kind : {"differential", "linear"}) {
        const bool d = kind == "differential";
        const json_value &rows = (*json)[kind];
        ASSERT_EQ(rows.items.size(), 5U);
        int last = 0;
        for (std::size_t i = 0; i < 5; ++i) {
            const json_value &row = rows[i];
            EXPECT_EQ(row["round"].number, static_cast<double>(i + 1));
            EXPECT_TRUE(lanemix::support::parse_json_hex64(row["input"].text).has_value());
            EXPECT_TRUE(lanemix::support::parse_json_hex64(row["output"].text).has_value());
            const double log2 = row[d ? "log2_probability" : "log2_elp"].number;
            // log2_elp is the logarithm of a squared correlation while the trail's weight counts
            // the correlation itself, so the comparison below doubles the linear weight: a trail
            // of weight 3 demands a figure of at least -6.
            const double trail = row[d ? "characteristic_weight" : "trail_weight"].number;
            EXPECT_TRUE(row["trail_proven"].boolean);
            // The characteristic guides its input's propagation.
            EXPECT_GE(log2, -(d ? 1 : 2) * trail - 1e-9) << kind << " " << i;
            EXPECT_LE(log2, 0);
            if (!d) {
                // The weight of a linear row is in the trail's unit, half the negated logarithm:
                // -12 gives 6.
                EXPECT_NEAR(row["weight"].number, -log2 / 2, 1e-9);
            }
            // Without --verify nothing is measured, and the fields say so with null, not with a
            // zero that could pass for a result.
            EXPECT_EQ(row["measured"].type, json_value::kind::null);
            EXPECT_EQ(row["measured_independent"].type, json_value::kind::null);
            // A later round overwrites an earlier one, so this ends as the last round above 2^-64,
            // or 0 if there is none.
            if (log2 > -64) {
                last = static_cast<int>(i + 1);
            }
        }
        // The margin counts the rounds after that last one: if round 4 is above 2^-64 and round 5
        // is not, it is 5 - 4 = 1.
        EXPECT_EQ((*json)[kind + "_margin"].number, 5 - last);
    }
    // From the third round on, other characteristics add to the best one.
    EXPECT_LT((*json)["differential"][4]["log2_probability"].number,
              0.0 - (*json)["differential"][4]["characteristic_weight"].number + 5);
    // Together with the check before it this brackets round 5: for a characteristic of weight w
    // the figure lies strictly between 1 - w and 5 - w, so the other characteristics add more than
    // 1 bit and less than 5.
    EXPECT_GT((*json)["differential"][4]["log2_probability"].number,
              -(*json)["differential"][4]["characteristic_weight"].number + 1);

    std::ifstream file(svg_path);
    const std::string svg((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(xml_problem(svg), "");
    // rfind() from position 0 can match only at the very start, so this tests the prefix.
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0U);
    std::size_t dots = 0;
    // The search resumes one character past each match, so a circle is counted once. A circle
    // drawn for any other purpose would be counted too and break the total of 20.
    for (std::size_t at = 0; (at = svg.find("<circle", at)) != std::string::npos; ++at) {
        ++dots;
    }
    EXPECT_EQ(dots, 2U * 2 * 5); // a dot a round, kind and series
    EXPECT_NE(svg.find("64: 2^64 pairs"), std::string::npos);
    EXPECT_NE(svg.find("32: 2^64 texts"), std::string::npos);
}

// A query runs no search of characteristics: quick enough for one thread.
TEST(CliDifferentials, AnyNumberOfThreadsGivesTheSameReport)
{
    const std::vector<std::string> query = {
        "differentials",      "--kind",   "differential", "--rounds", "7", "--input", "0x8900", "--output",
        "0x0000000000202200", "--states", "8192",         "--json",   "-"};
    std::string first;
    for (const char *threads : {"1", "6"}) {
        std::vector<std::string> args = query;
        args.insert(args.end(), {"--threads", threads});
        const child_result run = lanemix_run(args);
        ASSERT_EQ(run.status, 0) << run.errors;
        // The first run becomes the reference, so the equality below says something only from the
        // second thread count on. The figure is looked for here because two reports without one
        // would also be equal.
        if (first.empty()) {
            first = run.output;
            EXPECT_NE(first.find("\"log2_probability\": -2"), std::string::npos) << first;
        }
        EXPECT_EQ(run.output, first);
    }
}

// Every figure depends on the states kept: the text and the JSON say how
// many, the most that a round reached (524 outputs at round 2 of this
// pair), and that the figures have converged in the states only when no
// round reached more than were kept.
TEST(CliDifferentials, TheReportSaysTheStatesKeptAndWhetherTheFiguresConvergedInThem)
{
    struct budget_case {
        const char *states;
        bool converged;
        const char *closing;
    };
    // The budgets surround the peak of 524 states: 4096 leaves ample room, 523 drops a single
    // state, and 524 is the edge, where the peak just fits and still counts as converged. The run
    // proposed for 523 keeps 4 * 523 = 2092.
    const budget_case cases[] = {
        {"4096", true,
         "\nFigures are lower bounds found with 4,096 states kept a round, converged in them: no round\nreached "
         "more than 524 states, so a run with more keeps the same and finds the same figures\n(they still depend "
         "on the cut of 10 bits and the 16,777,216 paths a round).\n"},
        {"523", false,
         "\nFigures are lower bounds found with 523 states kept a round (a round reached 524); not shown\n"
         "converged: a run with --states 2092 that moves no figure by 0.1 bit or more would show it.\n"},
        {"524", true, "\nFigures are lower bounds found with 524 states kept a round, converged in them: "},
    };
    for (const budget_case &c : cases) {
        SCOPED_TRACE(c.states);
        const std::vector<std::string> query = {
            "differentials",      "--kind",   "differential", "--rounds",  "3", "--input", "0x8900", "--output",
            "0x0049200000000000", "--states", c.states,       "--threads", "2"};
        const child_result text = lanemix_run(query);
        ASSERT_EQ(text.status, 0) << text.errors;
        EXPECT_NE(text.output.find(c.closing), std::string::npos) << text.output;

        // The same query again as JSON, so that both reports are held to the same budget.
        std::vector<std::string> args = query;
        args.insert(args.end(), {"--json", "-"});
        const child_result run = lanemix_run(args);
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::optional<json_value> json = json_reader(run.output).read();
        ASSERT_TRUE(json.has_value()) << run.output.substr(0, 300);
        EXPECT_EQ((*json)["states"].number, std::stod(c.states));
        ASSERT_EQ((*json)["converged"].type, json_value::kind::boolean);
        EXPECT_EQ((*json)["converged"].boolean, c.converged);
        // Given for converged runs too: 4096 kept states give 16384.
        EXPECT_EQ((*json)["convergence_states"].number, 4 * std::stod(c.states));
        // This counts the outputs reached before any are dropped, so it is 524 even when 523 are
        // kept.
        EXPECT_EQ((*json)["differential_most_outputs"].number, 524);
    }
}

// A pair of 3 rounds (0x8900 -> 0x0049200000000000, the best characteristic
// of 3 rounds, 2^-5.256) measured under both kinds of keys.
TEST(CliDifferentials, AQueryIsMeasuredWithBothKindsOfKeys)
{
    const child_result run =
        lanemix_run({"differentials", "--kind", "differential", "--rounds", "3", "--input", "0x8900", "--output",
                     "0x0049200000000000", "--verify", "--threads", "4", "--json", "-"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value()) << run.output.substr(0, 300);
    EXPECT_TRUE((*json)["query"].boolean);
    // A kind that was not asked for is absent from the JSON, not present and empty.
    EXPECT_EQ((*json).members.count("linear"), 0U);
    const json_value &rows = (*json)["differential"];
    ASSERT_EQ(rows.items.size(), 3U);
    const json_value &row = rows[2];
    EXPECT_EQ(row["input"].text, "0x0000000000008900");
    EXPECT_EQ(row["characteristic_weight"].type, json_value::kind::null);
    const double log2 = row["log2_probability"].number;
    // The row has no characteristic to compare with, so its known weight is written out; 1e-3
    // covers the rounding to three decimals.
    EXPECT_GE(log2, -5.256 - 1e-3);
    for (const char *name : {"measured", "measured_independent"}) {
        const json_value &m = row[name];
        ASSERT_EQ(m.type, json_value::kind::object) << name;
        EXPECT_EQ(m["keys"].number, 4096);
        // Enough pairs for 64 expected hits: at 2^-5.256 that is 2^11.256, about 2,446 pairs. The
        // 1 allows for a count rounded to a whole number.
        EXPECT_GE(m["pairs"].number, std::exp2(6 - log2) - 1);
        const double expected = m["pairs"].number * std::exp2(log2);
        // The hits scatter by about the square root of their expected number, and five of those
        // are allowed: with 64 expected, 40 either way.
        EXPECT_NEAR(m["hits"].number, expected, 5 * std::sqrt(expected)) << name;
        EXPECT_LE(m["most_hits_one_key"].number, m["hits"].number);
        EXPECT_LE(m["keys_with_hits"].number, m["keys"].number);
    }
    // Rounds 1 and 2 cannot reach this output: no kept path, no figure.
    EXPECT_EQ(rows[0]["log2_probability"].type, json_value::kind::null);
}

} // namespace
