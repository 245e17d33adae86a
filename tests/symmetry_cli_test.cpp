// Runs `lanemix symmetry`: usage errors, the JSON read back against the text,
// and the picture (the rules of every command: commands_test).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json.h"
#include "support/json_reader.h"
#include "tests/child_process.h"
#include "tests/json_order.h"
#include "tests/text_lines.h"
#include "tests/xml_check.h"

namespace {

using lanemix::support::json_reader;
using lanemix::support::json_value;
using lanemix::tests::key_order;

const std::string lanemix = LANEMIX_PATH;

// The command line is built in front of the caller's options, and `args` is taken by value, so a
// test can run one list of options twice.
child_result symmetry_run(std::vector<std::string> args)
{
    args.insert(args.begin(), {lanemix, "symmetry"});
    return run_child(args);
}

std::string read_file(const std::string &path)
{
    // A file that cannot be opened reads as an empty string, not as an error; the check of the
    // opening tag in the picture test then fails on it.
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A path of this process's own in the test directory, removed at the end.
struct scratch_file {
    std::string path;
    // The process id in the name keeps test processes that run side by side from writing over each
    // other's files.
    explicit scratch_file(const std::string &name)
        : path(::testing::TempDir() + "lanemix-symmetry-" + std::to_string(::getpid()) + "-" + name)
    {
    }
    // The result is dropped because the file may not exist, as when the command failed before
    // writing it.
    ~scratch_file() { (void)std::remove(path.c_str()); }
    // Not copyable: a copy would remove the same path when it went out of scope, while the first
    // object still counted on the file.
    scratch_file(const scratch_file &) = delete;
    scratch_file &operator=(const scratch_file &) = delete;
};

TEST(CliSymmetry, UsageErrorsExitTwoWithOneLineAndNoOutput)
{
    struct usage_case {
        std::vector<std::string> args;
        const char *named;
    };
    // Besides values that are refused, the rows hold two ways to leave a value out, "--json" with
    // nothing after it and "--svg=" with nothing after the sign. With both outputs sent to "-",
    // the line has to name --svg.
    const std::vector<usage_case> cases = {
        {{"--samples", "0"}, "--samples"},
        {{"--samples", "4294967296"}, "--samples"},
        {{"--samples", "1e5"}, "--samples"},
        {{"--seed", "-1"}, "--seed"},
        {{"--threads", "0"}, "--threads"},
        {{"--threads", "1025"}, "--threads"},
        {{"--rounds", "17"}, "--rounds"},
        {{"--multiplier", "0x9E36"}, "--multiplier"},
        {{"--rotation", "64"}, "--rotation"},
        {{"--key-schedule", "both"}, "--key-schedule"},
        {{"--key", "000102030405060708090a0b0c0d0e0f"}, "--key"},
        {{"--json"}, "--json"},
        {{"--svg="}, "--svg"},
        {{"--json", "-", "--svg", "-"}, "--svg"},
        {{"extra"}, "extra"},
        {{"--frob"}, "--frob"},
    };
    for (const usage_case &entry : cases) {
        // The arguments are quoted one by one in the trace, so that an empty or joined value can
        // still be told apart in a failure.
        std::string shown;
        for (const std::string &arg : entry.args) {
            shown += " '" + arg + "'";
        }
        SCOPED_TRACE("lanemix symmetry" + shown);
        const child_result run = symmetry_run(entry.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "");
        const std::vector<std::string> lines = lines_of(run.errors);
        // Has to be an ASSERT: with no line at all, `lines[0]` below would read past the end.
        ASSERT_EQ(lines.size(), 1U) << run.errors;
        EXPECT_NE(lines[0].find(entry.named), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("--help"), std::string::npos) << lines[0];
    }
}

TEST(CliSymmetry, TheJsonReadsBackWithItsKeysAndAgreesWithTheText)
{
    // Kept apart from the --json pair so that the text run at the end uses the same rounds,
    // samples and seed, and can be held against the JSON.
    const std::vector<std::string> args = {"--rounds", "10", "--samples", "700", "--seed", "0xfedcba9876543210", "-q"};
    std::vector<std::string> with_json = args;
    with_json.insert(with_json.end(), {"--json", "-"});
    const child_result run = symmetry_run(with_json);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value()) << run.output.substr(0, 400);
    // The keys are compared as an ordered list, so a key added, dropped or moved fails here, and
    // this list has to change with the writer.
    EXPECT_EQ(key_order(run.output).order,
              (std::vector<std::string>{"multiplier", "rotation", "rounds", "key_schedule", "samples", "seed", "keys",
                                        "plaintexts_per_key", "relation_keys", "plaintexts_per_check", "rotational",
                                        "weak_keys", "round_key_relations", "search", "verdict"}));
    // 40503 is 0x9E37 in decimal. Neither the multiplier, the rotation nor the key schedule is
    // passed above, so these three lines pin the command's defaults.
    EXPECT_EQ((*json)["multiplier"].text, "40503");
    EXPECT_EQ((*json)["rotation"].text, "9");
    EXPECT_EQ((*json)["key_schedule"].text, "standard");
    // The seed is read as hex text because a JSON number held as a double is exact only up to
    // 2^53, and this seed has its top bit set.
    EXPECT_EQ(lanemix::support::parse_json_hex64((*json)["seed"].text), 0xfedcba9876543210ULL);
    EXPECT_EQ((*json)["keys"].number, 3); // 700 samples in groups of 256
    EXPECT_EQ((*json)["relation_keys"].number, 3);
    const json_value &rotational = (*json)["rotational"];
    ASSERT_EQ(rotational.items.size(), 63U);
    for (std::size_t index = 0; index < 63; ++index) {
        const json_value &relation = rotational[index];
        // The array starts at t = 1, since a turn by 0 says nothing; index 15 is t = 16.
        const int t = static_cast<int>(index) + 1;
        EXPECT_EQ(relation["t"].number, t);
        ASSERT_EQ(relation["exact"].items.size(), 10U);
        ASSERT_EQ(relation["p"].items.size(), 10U);
        for (std::size_t round = 0; round < 10; ++round) {
            // 44800 is 700 samples of 64 bits each, so the agreement is the share of all compared
            // bits.
            EXPECT_DOUBLE_EQ(relation["agreement"][round].number, relation["agreeing_bits"][round].number / 44800);
        }
        const bool certain = t % 16 == 0;
        // Comparing the two booleans tests both directions: t = 16, 32 and 48 must be called
        // certain, and the other 60 must not.
        EXPECT_EQ(relation["verdict"].text == "certain", certain) << t;
        if (certain) {
            EXPECT_EQ(relation["through_round"].number, 10);
            EXPECT_EQ(relation["exact"][9].number, 700);
        }
        EXPECT_EQ((*json)["weak_keys"][index]["commutes"].boolean, certain) << t;
        EXPECT_EQ((*json)["weak_keys"][index]["checked"].number, 3);
    }
    int slides = 0;
    for (const json_value &relation : (*json)["round_key_relations"].items) {
        // Equality is asked for, not a fixed count, so a relation with nothing checked passes as
        // well.
        EXPECT_EQ(relation["held"].number, relation["checked"].number) << relation["implication"].text;
        slides += relation["kind"].text == "slide" ? 1 : 0;
    }
    EXPECT_EQ(slides, 63);
    // The text of the same run says the same.
    const child_result text = symmetry_run(args);
    ASSERT_EQ(text.status, 0) << text.errors;
    EXPECT_NE(text.output.find("holds with certainty through round 10  t = 16, 32, 48"), std::string::npos)
        << text.output;
    // The text shows the seed in upper case though it was given in lower case, and names the
    // rotation though it was left at its default.
    EXPECT_NE(text.output.find("--rounds 10 --rotation 9 --samples 700 --seed 0xFEDCBA9876543210"), std::string::npos);
    EXPECT_NE(text.output.find("Verdict:"), std::string::npos);
    EXPECT_NE(text.output.find((*json)["verdict"].text.substr(0, 60)), std::string::npos);
}

TEST(CliSymmetry, TheSvgIsWellFormedWithTheCertainRowsMarked)
{
    // Declared before the run, so the file is removed even when an ASSERT below leaves the test
    // early.
    const scratch_file svg_file("picture.svg");
    const child_result run = symmetry_run({"--rounds", "6", "--samples", "300", "--seed", "2", "--svg", svg_file.path});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string svg = read_file(svg_file.path);
    EXPECT_EQ(xml_problem(svg), "");
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0U);
    std::size_t marked = 0;
    // The step of one moves the search past the start of the last match; without it the same label
    // would be found for ever.
    for (std::size_t at = 0; (at = svg.find(">certain through round 6<", at)) != std::string::npos; ++at) {
        ++marked;
    }
    // One label for each of t = 16, 32 and 48.
    EXPECT_EQ(marked, 3U);
    EXPECT_NE(svg.find("certain: t = 16, 32, 48"), std::string::npos);
}

} // namespace
