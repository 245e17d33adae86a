// Runs lanemix report on a small variant with a tiny budget: its usage
// errors, each summary row against the command the row names (run alone
// with the same seed and settings), and the HTML page in a real browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/json_reader.h"
#include "tests/cli_run.h"
#include "tests/scratch_directory.h"
#include "tests/usage_cases.h"

namespace {

using lanemix::support::json_reader;
using lanemix::support::json_value;

TEST(CliReport, UsageErrorsExitTwoWithOneLineAndNoOutput)
{
    const std::vector<usage_case> cases = {
        {{"report", "--budget", "0"}, "--budget"},
        {{"report", "--budget", "0.001"}, "--budget"},
        {{"report", "--budget", "100001"}, "--budget"},
        {{"report", "--budget", "-1"}, "--budget"},
        {{"report", "--budget", "1e"}, "--budget"},
        {{"report", "--budget", "nan"}, "--budget"},
        {{"report", "--budget", ""}, "--budget"},
        {{"report", "--margin", "17"}, "--margin"},
        {{"report", "--margin", "x"}, "--margin"},
        {{"report", "--rounds", "0"}, "--rounds"},
        {{"report", "--multiplier", "2"}, "--multiplier"},
        {{"report", "--rotation", "64"}, "--rotation"},
        {{"report", "--key-schedule", "none"}, "--key-schedule"},
        {{"report", "--seed", "-1"}, "--seed"},
        {{"report", "--threads", "0"}, "--threads"},
        {{"report", "--html", ""}, "--html"},
        {{"report", "--json", "-", "--html", "-"}, "--html"},
        {{"report", "--key", "000102030405060708090a0b0c0d0e0f"}, "--key"},
        {{"report", "operand"}, "operand"},
    };
    expect_usage_errors(lanemix_program, cases);
}

TEST(CliReport, AnUnwritableOutputFailsBeforeTheWork)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string missing = scratch.path + "/no/such/dir/page.html";
    const child_result run = lanemix_run({"report", "--budget", "100000", "--html", missing, "-q"});
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("page.html"), std::string::npos) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(scratch.entries().empty());
}

// Equal but for the effort of the runs (the "seconds" and the search's "nodes",
// which the threads change); `difference` names the
// first place they differ.
bool same_json(const json_value &a, const json_value &b, const std::string &where, std::string &difference)
{
    if (a.type != b.type || a.boolean != b.boolean || a.number != b.number || a.text != b.text ||
        a.items.size() != b.items.size() || a.members.size() != b.members.size()) {
        difference = where;
        return false;
    }
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!same_json(a.items[i], b.items[i], where + "[" + std::to_string(i) + "]", difference)) {
            return false;
        }
    }
    for (const auto &[key, value] : a.members) {
        if (key == "seconds" || key == "nodes") {
            continue;
        }
        const json_value *other = b.member(key);
        if (other == nullptr) {
            difference = where + "." + key;
            return false;
        }
        if (!same_json(value, *other, where + "." + key, difference)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> words(const std::string &command)
{
    std::istringstream in(command);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Each row against the command it names, run alone: the same figure, and
// for the sections that are one command's whole JSON, the same JSON.
void expect_rows_of_their_commands(const json_value &report)
{
    const json_value &summary = report["summary"];
    ASSERT_EQ(summary.items.size(), 12U); // diffusion, 2 + 2 characteristics and hulls, 2 integral, symmetry, 4 attacks
    int largest = 0;
    for (const json_value &row : summary.items) {
        const std::string technique = row["technique"].text;
        SCOPED_TRACE(technique + ": " + row["command"].text);
        EXPECT_EQ(row["margin"].number, 4 - row["reach"].number);
        // The rotational relations of the standard schedule hold at any number
        // of rounds: left out of the rounds needed, and only they.
        EXPECT_EQ(row["every_round"].boolean, technique == "symmetries");
        if (!row["every_round"].boolean) {
            largest = std::max(largest, static_cast<int>(row["reach"].number));
        }
        const std::string section = row["section"].text;
        if (section == "attacks") {
            continue; // each attack command searches its own trails for a minute: attack_cli_test runs them
        }
        std::vector<std::string> args = words(row["command"].text);
        ASSERT_GE(args.size(), 2U);
        ASSERT_EQ(args[0], "lanemix");
        args.erase(args.begin());
        args.insert(args.end(), {"--json", "-", "-q"});
        const child_result alone = lanemix_run(args);
        ASSERT_EQ(alone.status, 0) << alone.errors;
        const std::optional<json_value> own = json_reader(alone.output).read();
        ASSERT_TRUE(own.has_value());
        std::string difference;
        if (section == "diffusion" || section == "integral" || section == "symmetry") {
            // The command's whole JSON is the report's section.
            EXPECT_TRUE(same_json(*own, report[section], section, difference)) << "differs at " << difference;
        }
        if (section == "diffusion") {
            const json_value &full = (*own)["full_diffusion_round"];
            EXPECT_EQ(row["reach"].number, full.type == json_value::kind::null ? 4 : full.number - 1);
        } else if (section == "characteristics") {
            const std::string kind = technique.substr(0, technique.find(' '));
            EXPECT_EQ(row["reach"].number, (*own)[kind + "_last_usable_round"].number);
            // A round whose search the time limit cut short in either run
            // may end at another bound (the machine's load decides); every
            // round both runs proved must be the same.
            const json_value &mine = (*own)[kind];
            const json_value &theirs = report["characteristics"][kind];
            ASSERT_EQ(mine.items.size(), theirs.items.size());
            int proven = 0;
            for (std::size_t i = 0; i < mine.items.size(); ++i) {
                if (mine.items[i]["proven"].boolean && theirs.items[i]["proven"].boolean) {
                    ++proven;
                    EXPECT_TRUE(same_json(mine.items[i], theirs.items[i], kind, difference))
                        << "differs at round " << i + 1 << ": " << difference;
                }
            }
            EXPECT_GE(proven, 2); // rounds 1 and 2 take milliseconds
        } else if (section == "differentials") {
            const std::string kind = technique == "differentials" ? "differential" : "linear";
            EXPECT_EQ(row["reach"].number, (*own)[kind + "_last_round"].number);
            EXPECT_TRUE(same_json((*own)[kind], report["differentials"][kind], kind, difference))
                << "differs at " << difference;
            // Converged in the states when no round reached more than the command kept.
            EXPECT_EQ(row["converged"].boolean, (*own)[kind + "_most_outputs"].number <= (*own)["states"].number);
        } else if (technique == "integral, measured") {
            EXPECT_EQ(row["reach"].number, (*own)["reach"].number);
        } else if (technique == "integral, proven") {
            EXPECT_EQ(row["reach"].number, (*own)["proven_reach"].number);
            EXPECT_EQ(row["status"].text, "proven");
        }
    }
    EXPECT_EQ(report["largest_reach"].number, largest);
    EXPECT_EQ(report["rounds_needed"].number, largest + 4);
    ASSERT_EQ(report["attacks"].items.size(), 4U);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The page has nothing to fetch and, where Chromium is installed, loads in
// it from the file with networking off, every section present and no
// console error or failed request; and a screenshot is taken.
void expect_page_opens_offline(const std::string &html_path, const std::string &scratch)
{
    const std::string page = read_file(html_path);
    ASSERT_FALSE(page.empty());
    // Nothing to fetch: no URL, no script, no external style or image.
    EXPECT_EQ(page.find("http:"), std::string::npos);
    EXPECT_EQ(page.find("https:"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<link"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos);

    const char *const chromium = "/usr/bin/chromium";
    if (!std::filesystem::exists(chromium)) {
        GTEST_SKIP() << "chromium is not installed at " << chromium << ": the page is not loaded in a browser";
    }
    const std::string profile = scratch + "/profile";
    const std::string shot = scratch + "/page.png";
    // One launch gives both the DOM as loaded and the screenshot.
    const child_result dom =
        run_child({chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                   "--proxy-server=127.0.0.1:9", "--enable-logging=stderr", "--v=0", "--window-size=1200,3000",
                   "--screenshot=" + shot, "--dump-dom", "file://" + html_path});
    ASSERT_EQ(dom.status, 0) << dom.errors;
    for (const char *id :
         {"summary", "diffusion", "characteristics", "differentials", "integral", "symmetry", "attacks", "run"}) {
        EXPECT_NE(dom.output.find(std::string("<section id=\"") + id + "\">"), std::string::npos) << id;
    }
    EXPECT_NE(dom.output.find("<table class=\"summary\">"), std::string::npos);
    EXPECT_NE(dom.output.find("<th scope=\"col\">technique</th>"), std::string::npos);
    EXPECT_NE(dom.output.find("<svg"), std::string::npos);
    // The console's messages and failed loads, as the browser logs them.
    EXPECT_EQ(dom.errors.find("CONSOLE"), std::string::npos) << dom.errors;
    EXPECT_EQ(dom.errors.find("net::ERR"), std::string::npos) << dom.errors;
    ASSERT_TRUE(std::filesystem::exists(shot));
    EXPECT_GT(std::filesystem::file_size(shot), 10000U);
    EXPECT_EQ(read_file(shot).substr(1, 3), "PNG");
}

// One report of a 4-round variant, on 2 threads with a budget of 3 s, for
// both checks: the report is the slow part.
TEST(CliReport, ASmallReportIsWhatItsCommandsSayAndItsPageOpensInABrowser)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string html = scratch.path + "/report.html";
    const child_result run = lanemix_run({"report", "--rounds", "4", "--budget", "0.05", "--threads", "2", "--seed",
                                          "3", "--html", html, "--json", "-", "-q"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value()) << run.output.substr(0, 300);
    {
        SCOPED_TRACE("the rows against their commands");
        expect_rows_of_their_commands(*json);
    }
    SCOPED_TRACE("the page in a browser");
    expect_page_opens_offline(html, scratch.path);
}

} // namespace
