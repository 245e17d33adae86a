// The manual pages against the programs' own --help, which is the source
// of truth: every option of every command (the commands as `lanemix --help`
// lists them) has its entry in the page, with the same range where the help
// gives one, and the page names no option that no command has. And the
// built pages render with `man -l` without a warning.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/child_process.h"
#include "tests/text_lines.h"

namespace {

// The run of option-name characters at `at`.
std::string name_at(const std::string &text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '-')) {
        ++end;
    }
    return text.substr(at, end - at);
}

// The long options of a --help text with their descriptions (their lines
// of the help, joined): "  -k, --key ..." or "      --rotation ...", and
// the deeper-indented lines after.
std::map<std::string, std::string> options_of_help(const std::string &help)
{
    std::map<std::string, std::string> options;
    std::string current;
    for (const std::string &line : lines_of(help)) {
        const bool with_short = line.size() > 8 && line.compare(0, 3, "  -") == 0 && line.compare(4, 4, ", --") == 0;
        const bool long_only = line.size() > 8 && line.compare(0, 8, "      --") == 0;
        if (with_short || long_only) {
            current = name_at(line, 8);
            options[current] = line.substr(8 + current.size());
        } else if (!current.empty() && line.size() > 20 && line.compare(0, 20, std::string(20, ' ')) == 0) {
            options[current] += " " + line.substr(line.find_first_not_of(' '));
        } else {
            current.clear();
        }
    }
    return options;
}

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

// A line of troff as text: the font macro, font changes, escapes and quotes
// removed.
std::string plain(std::string line)
{
    if (!line.empty() && line[0] == '.') {
        const std::size_t space = line.find(' ');
        line = space == std::string::npos ? "" : line.substr(space + 1);
    }
    for (std::size_t at; (at = line.find("\\f")) != std::string::npos;) {
        line.erase(at, 3);
    }
    replace_all(line, "\\-", "-");
    replace_all(line, "\\e", "\\");
    replace_all(line, "\"", "");
    return line;
}

// The page's OPTIONS section as (tag, text) entries, troff removed.
std::vector<std::pair<std::string, std::string>> options_of_page(const std::string &page)
{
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

// The long option names in a tag.
std::vector<std::string> names_in(const std::string &tag)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; (at = tag.find("--", at)) != std::string::npos;) {
        names.push_back(name_at(tag, at + 2));
        at += 2 + names.back().size();
    }
    return names;
}

std::string read_text(const std::string &path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The first "A to B" of a description with A and B numbers, B without
// trailing punctuation.
std::string range_of(const std::string &text)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t at = 0; (at = text.find(" to ", at)) != std::string::npos; at += 4) {
        const std::size_t first = text.rfind(' ', at - 1) == std::string::npos ? 0 : text.rfind(' ', at - 1) + 1;
        const std::size_t last_end = std::min(text.find(' ', at + 4), text.size());
        std::string last = text.substr(at + 4, last_end - at - 4);
        if (first >= at || !digit(text[first]) || last.empty() || !digit(last[0])) {
            continue;
        }
        while (!last.empty() &&
               (last.back() == ',' || last.back() == ')' || last.back() == ';' || last.back() == '.')) {
            last.pop_back();
        }
        if (last == "2^64") {
            last = "2^64 - 1";
        }
        return text.substr(first, at - first) + " to " + last;
    }
    return "";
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
                const std::vector<std::string> names = names_in(tag);
                if (std::find(names.begin(), names.end(), name) != names.end()) {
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
        for (const std::string &name : names_in(tag)) {
            EXPECT_EQ(in_helps.count(name), 1U) << "the page's --" << name << " is in no --help";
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
