// The manual pages against the programs' own --help, which is the source
// of truth: every option of every command (the commands as `lanemix --help`
// lists them) has its entry in the page, with the same range where the help
// gives one, and the page names no option that no command has. And the
// built pages render with `man -l` without a warning.
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "text_lines.h"

namespace {

// The long options of a --help text with their descriptions (their lines
// of the help, joined).
std::map<std::string, std::string> options_of_help(const std::string &help)
{
    std::map<std::string, std::string> options;
    std::string current;
    for (const std::string &line : lines_of(help)) {
        std::smatch match;
        if (std::regex_search(line, match, std::regex(R"(^  (?:-\w, |    )--([a-z][a-z-]*)(.*)$)"))) {
            current = match[1];
            options[current] = match[2];
        } else if (!current.empty() && line.size() > 20 && line.compare(0, 20, std::string(20, ' ')) == 0) {
            options[current] += " " + line.substr(line.find_first_not_of(' '));
        } else {
            current.clear();
        }
    }
    return options;
}

// The page's OPTIONS section as (tag, text) entries, troff removed.
std::vector<std::pair<std::string, std::string>> options_of_page(const std::string &page)
{
    const auto plain = [](std::string line) {
        line = std::regex_replace(line, std::regex(R"(^\.(BR|RB|IR|RI|B|I) )"), "");
        line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
        line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
        line = std::regex_replace(line, std::regex(R"(\\e)"), "\\");
        return std::regex_replace(line, std::regex("\""), "");
    };
    std::vector<std::pair<std::string, std::string>> entries;
    bool in_options = false;
    bool tag_next = false;
    for (const std::string &line : lines_of(page)) {
        if (line.rfind(".SH", 0) == 0) {
            in_options = line == ".SH OPTIONS";
            continue;
        }
        if (!in_options) {
            continue;
        }
        if (line == ".TP") {
            tag_next = true;
        } else if (tag_next) {
            entries.emplace_back(plain(line), "");
            tag_next = false;
        } else if (!entries.empty()) {
            entries.back().second += " " + plain(line);
        }
    }
    return entries;
}

std::string read_text(const std::string &path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The first "A to B" of a description, its ends without punctuation.
std::string range_of(const std::string &text)
{
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(R"(\b([0-9]\S*) to ([0-9]\S*))"))) {
        return "";
    }
    std::string last = match[2];
    while (!last.empty() && (last.back() == ',' || last.back() == ')' || last.back() == ';' || last.back() == '.')) {
        last.pop_back();
    }
    if (last == "2^64") {
        last = "2^64 - 1";
    }
    return std::string(match[1]) + " to " + last;
}

void check_page_against_helps(const std::string &page_path, const std::vector<std::string> &helps)
{
    const std::string page = read_text(page_path);
    ASSERT_FALSE(page.empty()) << page_path;
    const auto entries = options_of_page(page);
    std::set<std::string> in_helps = {"help", "version"};
    for (const std::string &help : helps) {
        for (const auto &[name, option] : options_of_help(help)) {
            in_helps.insert(name);
            if (name == "help") {
                continue;
            }
            SCOPED_TRACE("--" + name);
            std::string described;
            for (const auto &[tag, text] : entries) {
                if (std::regex_search(tag, std::regex("--" + name + "( |,|$)"))) {
                    described += text;
                }
            }
            EXPECT_FALSE(described.empty()) << "--" << name << " has no entry in " << page_path;
            const std::string range = range_of(option);
            if (!range.empty() && !described.empty()) {
                EXPECT_NE(described.find(range), std::string::npos)
                    << "the help says '" << range << "', the page: " << described;
            }
        }
    }
    for (const auto &[tag, text] : entries) {
        std::smatch match;
        std::string rest = tag;
        while (std::regex_search(rest, match, std::regex("--([a-z][a-z-]*)"))) {
            EXPECT_EQ(in_helps.count(match[1]), 1U) << "the page's --" << match[1] << " is in no --help";
            rest = match.suffix();
        }
    }
}

TEST(Manual, TheProgramsPageHasEveryOptionOfEveryCommand)
{
    const child_result top = run_child({LANEMIX_PATH, "--help"});
    ASSERT_EQ(top.status, 0);
    std::vector<std::string> helps = {top.output};
    bool in_commands = false;
    std::size_t commands = 0;
    for (const std::string &line : lines_of(top.output)) {
        if (line == "Commands:") {
            in_commands = true;
        } else if (in_commands && line.rfind("  ", 0) == 0) {
            const std::string name = line.substr(2, line.find(' ', 2) - 2);
            const child_result help = run_child({LANEMIX_PATH, name, "--help"});
            EXPECT_EQ(help.status, 0) << name;
            helps.push_back(help.output);
            ++commands;
        } else {
            in_commands = false;
        }
    }
    EXPECT_GE(commands, 4U);
    check_page_against_helps(LANEMIX_MAN_DIR "/lanemix.1", helps);
}

TEST(Manual, TheBenchsPageHasItsOptions)
{
    const child_result help = run_child({LANEMIX_BENCH_PATH, "--help"});
    ASSERT_EQ(help.status, 0);
    check_page_against_helps(LANEMIX_MAN_DIR "/lanemix-bench.1", {help.output});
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
