// The manual pages' OPTIONS against the tables that declare the options,
// from which the programs' --help comes too: the page's sources hold the
// sections those tables write, and each --help lists its table's options.
// And the built pages render with `man -l` without a warning.
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/options.h"
#include "cli/commands.h"
#include "tests/child_process.h"

namespace {

std::string read_text(const std::string &path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The page's source holds `section` as its OPTIONS. Where it does not, the
// source as it should be is written beside the built pages, to be copied.
void expect_options_section(const char *page, const std::string &section)
{
    const std::string source_path = std::string(LANEMIX_SOURCE_DIR) + "/man/" + page;
    const std::string source = read_text(source_path);
    const std::string heading = ".SH OPTIONS\n";
    const std::size_t start = source.find(heading);
    ASSERT_NE(start, std::string::npos) << source_path;
    const std::size_t begin = start + heading.size();
    const std::size_t end = source.find("\n.SH ", begin);
    ASSERT_NE(end, std::string::npos) << source_path;
    const std::string written = source.substr(begin, end + 1 - begin);
    if (written != section) {
        const std::string expected_path = std::string(LANEMIX_MAN_DIR) + "/" + page + ".expected";
        std::ofstream(expected_path) << source.substr(0, begin) + section + source.substr(end + 1);
        ADD_FAILURE() << source_path
                      << ": the OPTIONS are not those of the tables; the page as the tables give it: " << expected_path;
    }
}

TEST(Manual, TheProgramsPageHoldsTheOptionsOfTheCommandsTables)
{
    for (const lanemix::cli::command &entry : lanemix::cli::all_commands()) {
        EXPECT_NE(entry.options, nullptr) << entry.name << " has no table";
    }
    expect_options_section("lanemix.1.in", lanemix::cli::manual_options());
}

TEST(Manual, TheBenchsPageHoldsTheOptionsOfItsTable)
{
    lanemix::bench_arguments unused;
    expect_options_section("lanemix-bench.1.in", lanemix::support::manual_options(
                                                     {{"lanemix-bench", lanemix::bench_options(unused).described()}},
                                                     lanemix::bench_program_options()));
}

// Each command prints the help of its own table, whose names are its own.
TEST(Manual, EachHelpListsTheOptionsOfItsTable)
{
    for (const lanemix::cli::command &entry : lanemix::cli::all_commands()) {
        SCOPED_TRACE(entry.name);
        ASSERT_NE(entry.options, nullptr);
        const lanemix::support::option_list rows = entry.options();
        std::set<std::string> long_names = {"help"};
        std::set<char> short_names = {'h'};
        for (const lanemix::support::option_row &row : rows.rows()) {
            EXPECT_TRUE(long_names.insert(row.long_name).second) << "--" << row.long_name << " twice";
            EXPECT_TRUE(row.short_name == 0 || short_names.insert(row.short_name).second)
                << "-" << row.short_name << " twice";
            EXPECT_FALSE(row.help.empty() || row.man.empty()) << "--" << row.long_name << " undescribed";
        }
        const child_result help = run_child({LANEMIX_PATH, entry.name, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.output.find(lanemix::support::options_help(rows)), std::string::npos) << help.output;
    }
    lanemix::bench_arguments unused;
    const child_result bench = run_child({LANEMIX_BENCH_PATH, "--help"});
    EXPECT_EQ(bench.status, 0);
    EXPECT_NE(bench.output.find(lanemix::support::options_help(lanemix::bench_options(unused).described())),
              std::string::npos)
        << bench.output;
}

TEST(Manual, TheBuiltPagesRenderWithManWithoutAWarning)
{
    const child_result which = run_child({"/bin/sh", "-c", "command -v man"});
    if (which.status != 0) {
        GTEST_SKIP() << "man is not installed";
    }
    for (const char *page : {"lanemix.1", "lanemix-bench.1"}) {
        const std::string path = std::string(LANEMIX_MAN_DIR) + "/" + page;
        child_options options;
        options.environment = {"MANWIDTH=80", "MAN_KEEP_FORMATTING=0"};
        const child_result run = run_child({"/bin/sh", "-c", "man --warnings -l \"$0\" | col -b", path}, options);
        EXPECT_EQ(run.status, 0) << page;
        EXPECT_EQ(run.errors, "") << page;
        EXPECT_NE(run.output.find("OPTIONS"), std::string::npos) << page;
    }
}

} // namespace
