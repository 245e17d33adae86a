// The option table: what it parses into its targets and records as given,
// the usage errors it prints, and the help and manual text it writes.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/option_table.h"
#include "tests/text_lines.h"

namespace {

using namespace lanemix::support;

// A small command: a number with a default, a flag, a path, a list and
// the progress pair.
struct toy {
    // The help text of toy_options states this 7 by hand, so the two have to be changed together.
    std::uint64_t count = 7;
    bool colour = false;
    output_paths outputs;
    std::vector<std::uint64_t> odd;
    progress_mode progress = progress_mode::automatic;
};

// The rows write into the members of `t`, so `t` has to stay in place for as long as a table made
// from them may parse. The row order is the order of the help text, and the names matter too:
// "count" and "colour" share the prefix "co", which the test of ambiguous options needs.
option_list toy_options(toy &t)
{
    option_list rows = {
        {.long_name = "count",
         .short_name = 'c',
         .argument = "N",
         .help = "how many, 1 to 9 (default 7)",
         .man = "How many.",
         .take = take_number(t.count, 1, 9)},
        {.long_name = "colour", .help = "in colour", .man = "In colour.", .take = take_flag(t.colour)},
        {.long_name = "odd-values",
         .argument = "LIST",
         .help = "odd values",
         .man = "Odd values.",
         .take = take_list(t.odd, 1, 99, true)},
    };
    rows += output_options(t.outputs, "also draw it", "Also draw it.");
    // Adds --progress and --quiet, which both write the one target, so the later of them on the
    // command line wins.
    rows += progress_options(t.progress);
    return rows;
}

// What is left of one parse once its table is gone: the outcome, the text on standard error, the
// values and the options recorded as given.
struct parsed {
    parse_outcome outcome;
    std::string errors;
    toy values;
    std::vector<std::string> given;
};

// Runs one command line through a fresh toy and a fresh table, so no case sees the values or the
// record of another. The arguments come without the program name, which is put in front here.
parsed parse(std::vector<std::string> args)
{
    // Has to come before the pointers are collected, since an insertion moves the strings they
    // point into.
    args.insert(args.begin(), "toy");
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (std::string &arg : args) {
        argv.push_back(arg.data());
    }
    // A null pointer ends argv, as it does for main. It is not part of the count, which is taken
    // from `args`.
    argv.push_back(nullptr);
    parsed result{};
    // The rows are bound to the values inside `result`, so what the parse stores is already in
    // place when `result` is returned.
    option_table table("toy", toy_options(result.values));
    // Captures the parse alone, so `errors` holds nothing but its messages.
    testing::internal::CaptureStderr();
    result.outcome = table.parse(static_cast<int>(args.size()), argv.data());
    result.errors = testing::internal::GetCapturedStderr();
    // Asked in this fixed order, so `given` follows this list and not the order on the command
    // line.
    for (const char *name : {"count", "colour", "odd-values", "json", "svg", "progress", "quiet"}) {
        if (table.given(name)) {
            result.given.emplace_back(name);
        }
    }
    return result;
}

TEST(OptionTable, ValuesReachTheirTargetsAndWhatWasGivenIsRecorded)
{
    // Covers the ways to pass a value: after a short name, after '=' and as the next argument. In
    // the odd list 5-9 stands for 5, 7 and 9, and the lone "-" after --svg is a value, not an
    // option.
    const parsed run = parse({"-c", "7", "--colour", "--odd-values=3,5-9", "-j", "out.json", "--svg", "-"});
    ASSERT_EQ(run.outcome, parse_outcome::run) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.values.count, 7U);
    EXPECT_TRUE(run.values.colour);
    EXPECT_EQ(run.values.odd, (std::vector<std::uint64_t>{3, 5, 7, 9}));
    EXPECT_EQ(run.values.outputs.json, "out.json");
    EXPECT_EQ(run.values.outputs.svg, "-");
    // The count equals its default and was given all the same.
    EXPECT_EQ(run.given, (std::vector<std::string>{"count", "colour", "odd-values", "json", "svg"}));

    const parsed none = parse({});
    ASSERT_EQ(none.outcome, parse_outcome::run);
    EXPECT_EQ(none.values.count, 7U);
    EXPECT_TRUE(none.given.empty());
}

TEST(OptionTable, OfProgressAndQuietTheLastCounts)
{
    EXPECT_EQ(parse({"--progress"}).values.progress, progress_mode::always);
    EXPECT_EQ(parse({"-q"}).values.progress, progress_mode::never);
    EXPECT_EQ(parse({"--quiet", "--progress"}).values.progress, progress_mode::always);
    EXPECT_EQ(parse({"--progress", "-q"}).values.progress, progress_mode::never);
}

// A command line that has to be refused, and the part of the message that must appear.
struct refusal {
    std::vector<std::string> args;
    const char *named;
};

TEST(OptionTable, EachRefusalIsOneLineNamingWhatWasWrong)
{
    // A bad value is reported under the long name even when the short one was typed, as "-c 10"
    // is, while a missing value is reported under the name as typed. An empty file name counts as
    // missing although an argument is there.
    const std::vector<refusal> cases = {
        {{"-c", "10"}, "--count: '10' is out of range 1..9"},
        {{"--count", "x"}, "--count: 'x' is not a number"},
        {{"-c"}, "-c needs a value"},
        {{"--count"}, "--count needs a value"},
        {{"--colour=1"}, "--colour takes no value"},
        {{"--odd-values", "4"}, "--odd-values: '4' is even"},
        {{"--json", ""}, "--json needs a file name"},
        {{"--frob"}, "unknown option '--frob'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--co"}, "option '--co' is ambiguous: it could be --count, --colour"},
        {{"operand"}, "unexpected operand 'operand'"},
    };
    for (const refusal &entry : cases) {
        std::string shown;
        for (const std::string &arg : entry.args) {
            shown += " " + arg;
        }
        SCOPED_TRACE(shown);
        const parsed run = parse(entry.args);
        EXPECT_EQ(run.outcome, parse_outcome::usage);
        const std::vector<std::string> lines = lines_of(run.errors);
        // The checks below read the first line, so there has to be one.
        ASSERT_EQ(lines.size(), 1U) << run.errors;
        EXPECT_NE(lines[0].find(entry.named), std::string::npos) << lines[0];
        // The message starts with the program's name, which parse passed to the table.
        EXPECT_EQ(lines[0].rfind("toy: ", 0), 0U) << lines[0];
    }
}

// Arguments are taken from left to right and the first that ends the parse decides. After -h the
// unknown --frob is not looked at, while a --frob in front of it is a usage error.
TEST(OptionTable, HelpComesFirstAndEndsTheParse)
{
    EXPECT_EQ(parse({"-h", "--frob"}).outcome, parse_outcome::help);
    EXPECT_EQ(parse({"--colour", "--help"}).outcome, parse_outcome::help);
    // A prefix of one option is that option.
    EXPECT_EQ(parse({"--prog"}).values.progress, progress_mode::always);
    EXPECT_EQ(parse({"--frob", "-h"}).outcome, parse_outcome::usage);
}

TEST(OptionTable, TheHelpListsEveryRowInOneColumnWrapped)
{
    toy unused;
    option_list rows = toy_options(unused).described();
    // Replaces one text with one too long for a line, so that the wrapping shows.
    rows["colour"].help = "in colour: every step of the work as it happens, with the time it took and the figures "
                          "it found, so that a long run can be followed";
    const std::string help = options_help(rows);
    // The texts start at column 19: the longest name that fits, "  -j, --json FILE", takes 17
    // characters and two spaces follow. "--odd-values LIST" would reach 23, so its text moves to
    // the next line. A row without a short name is indented as if it had one.
    EXPECT_EQ(help, "  -c, --count N    how many, 1 to 9 (default 7)\n"
                    "      --colour     in colour: every step of the work as it happens, with the\n"
                    "                   time it took and the figures it found, so that a long run\n"
                    "                   can be followed\n"
                    "      --odd-values LIST\n"
                    "                   odd values\n"
                    "  -j, --json FILE  also write the result as JSON to FILE ('-': standard output,\n"
                    "                   instead of the text report)\n"
                    "  -g, --svg FILE   also draw it\n"
                    "      --progress   show the progress line even when standard error is not a\n"
                    "                   terminal\n"
                    "  -q, --quiet      never show the progress line\n"
                    "  -h, --help       print this help and exit\n");
    for (const std::string &line : lines_of(help)) {
        EXPECT_LE(line.size(), 79U) << line;
    }
}

// Four commands are merged into one page. A text shared by several commands is written once behind
// their names, and a command without the option, as "fourth" is here, is not listed with it.
TEST(OptionTable, ThePageNamesTheCommandsOfATextWhereNotAllShareIt)
{
    toy one;
    toy two;
    toy three;
    option_list second = toy_options(two).described();
    second["count"].man = "How many, of the second.";
    // Starts with a roff request, which counts as one only at the start of a line. The page
    // therefore has to break the line after "(second)" instead of adding a space.
    second["colour"].man = ".B Colour\nit.";
    const std::string page = manual_options({{"first", toy_options(one).described()},
                                             {"second", second},
                                             {"third", toy_options(three).described()},
                                             {"fourth", {}}},
                                            {{.long_name = "version", .short_name = 'V', .man = "Print the version."}});
    // --count has two texts, so both groups are named. --odd-values has one text in three of the
    // four commands, and there the exception is named instead. Hyphens are escaped as \- for roff.
    const std::string expected_start = ".TP\n"
                                       ".BR \\-c \", \" \\-\\-count \" \" \\fIN\\fR\n"
                                       "(first, third) How many. (second) How many, of the second.\n"
                                       ".TP\n"
                                       ".B \\-\\-colour\n"
                                       "(first, third) In colour. (second)\n" // a request starts a line
                                       ".B Colour\n"
                                       "it.\n"
                                       ".TP\n"
                                       ".BR \\-\\-odd\\-values \" \" \\fILIST\\fR\n"
                                       "(every command but fourth) Odd values.\n";
    EXPECT_EQ(page.substr(0, expected_start.size()), expected_start) << page;
    // The help option comes after the commands' options and before the program's own, and its text
    // carries no list of commands.
    const std::string expected_end = ".TP\n"
                                     ".BR \\-h \", \" \\-\\-help\n"
                                     "Print the usage of the program or of a command and exit.\n"
                                     ".TP\n"
                                     ".BR \\-V \", \" \\-\\-version\n"
                                     "Print the version.\n";
    // A shorter page would make the subtraction below wrap around and substr throw.
    ASSERT_GE(page.size(), expected_end.size());
    EXPECT_EQ(page.substr(page.size() - expected_end.size()), expected_end) << page;
}

TEST(OptionTable, TheThreadsStartAtTheHardwareThreadsAndStopAt1024)
{
    // Starts at 0 so that the next check shows the default being stored while the rows are built,
    // with nothing parsed.
    std::uint64_t threads = 0;
    const option_list rows = threads_option(threads);
    EXPECT_EQ(threads, hardware_threads());
    // The limit has to be stated in both texts, the help and the manual.
    EXPECT_NE(rows.find("threads")->help.find("1 to 1024"), std::string::npos);
    EXPECT_NE(rows.find("threads")->man.find("Threads, 1 to 1024"), std::string::npos);
}

} // namespace
