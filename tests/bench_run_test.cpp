// Runs the built lanemix-bench: the whole report's shape, a chosen seed,
// its options, and what happens when the report cannot be written.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bench/bench.h"
#include "bench/random_source.h"
#include "tests/child_process.h"
#include "tests/text_lines.h"

namespace {

using run_result = child_result;

// `args` is taken by value, so putting the program's path in front changes just this call's copy.
// The default read limit is -1 converted to std::size_t, the largest value of that type, so a
// caller who gives none sets no practical limit.
run_result run_bench(std::vector<std::string> args = {}, output_to output = output_to::pipe,
                     std::size_t read_limit = static_cast<std::size_t>(-1))
{
    static const std::string bench_path = LANEMIX_BENCH_PATH;
    args.insert(args.begin(), bench_path);
    child_options options;
    options.output = output;
    options.read_limit = read_limit;
    return run_child(args, options);
}

// Matches `text` against `pattern`, in which %x stands for one lowercase hex
// digit, %d for one decimal digit and %D for one or more; all else is literal.
bool matches(std::string_view text, std::string_view pattern)
{
    // The recursion ends here. An empty pattern accepts nothing but empty text, so a match has to
    // cover the whole line and a trailing extra character fails it.
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern.size() >= 2 && pattern[0] == '%') {
        const char kind = pattern[1];
        const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
        const auto is_hex = [&](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); };
        if (text.empty() || !(kind == 'x' ? is_hex(text[0]) : is_digit(text[0]))) {
            return false;
        }
        // %D takes the longest run of digits and does not give any back, so a pattern must not put
        // a digit or %d straight after it. On "8000 bytes/s" `digits` reaches 4 and the rest, "
        // bytes/s", is matched literally.
        if (kind == 'D') {
            std::size_t digits = 1;
            while (digits < text.size() && is_digit(text[digits])) {
                ++digits;
            }
            return matches(text.substr(digits), pattern.substr(2));
        }
        return matches(text.substr(1), pattern.substr(2));
    }
    return !text.empty() && text[0] == pattern[0] && matches(text.substr(1), pattern.substr(1));
}

TEST(BenchRun, PrintsTheWholeReportAndExitsZero)
{
    const run_result run = run_bench();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back(), '\n');

    const std::string dump = " %x%x %x%x %x%x %x%x %x%x %x%x %x%x %x%x";
    const std::string figures = "%d.%d%d%d%d%d%d / %d.%d%d%d%d%d%d";
    // The throughput patterns demand digits, so a run that prints "unmeasured" in their place
    // fails this test.
    const std::vector<std::string> patterns = {
        "Encryption test:",
        " Plaintext  :" + dump,
        " Ciphertext :" + dump,
        " Decrypted  :" + dump,
        "",
        "Throughput test:",
        " Encryption throughput = %D bytes/s",
        " Decryption throughput = %D bytes/s",
        "",
        "Diffusion test:",
        " Bit change per key bit change: " + figures,
        " Bit change per plaintext bit change: " + figures,
        "",
        "Plaintext-Ciphertext correlation test:",
        " Encryption induced bit change: " + figures,
        "",
        "That's all folks!",
    };
    const std::vector<std::string> lines = lines_of(run.output);
    // Fatal on purpose: the loop below indexes `patterns` by the line number, and a longer report
    // would run past its end.
    ASSERT_EQ(lines.size(), patterns.size()) << run.output;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        EXPECT_TRUE(matches(lines[index], patterns[index])) << "line " << index + 1 << ": '" << lines[index] << "'";
    }
    // The label with its colon takes 13 characters and the eight bytes take three each, a space
    // and two digits: 13 + 8 * 3 = 37. The comparisons after this loop cut at 13 for the same
    // reason, leaving just the dump.
    for (std::size_t index = 1; index <= 3; ++index) {
        EXPECT_EQ(lines[index].find(':'), 12U) << "line " << index + 1;
        EXPECT_EQ(lines[index].size(), 37U) << "line " << index + 1;
    }
    EXPECT_EQ(lines[3].substr(13), lines[1].substr(13)) << "Decrypted must repeat Plaintext";
    EXPECT_NE(lines[2].substr(13), lines[1].substr(13));
}

// The contract for a report that could not be written: status 1, and on standard error one line
// that starts with the program's name and has some text after it.
void expect_one_error_line(const run_result &run)
{
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = lines_of(run.errors);
    ASSERT_EQ(lines.size(), 1U) << run.errors;
    EXPECT_EQ(lines[0].rfind("lanemix-bench: ", 0), 0U) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("lanemix-bench: ").size());
}

TEST(BenchRun, AFullDiskFailsWithOneLine)
{
    // Writes to this device fail with ENOSPC, and the text looked for is the C library's message
    // for that error.
    const run_result run = run_bench({}, output_to::dev_full);
    expect_one_error_line(run);
    EXPECT_NE(run.errors.find("No space left on device"), std::string::npos) << run.errors;
}

TEST(BenchRun, AClosedStandardOutputFailsWithOneLine)
{
    expect_one_error_line(run_bench({}, output_to::closed));
}

TEST(BenchRun, AReaderThatStopsEarlyEndsItQuietly)
{
    // 17 bytes are exactly the first heading: the 16 characters of "Encryption test:" and its
    // newline.
    const run_result run = run_bench({}, output_to::pipe, 17);
    EXPECT_EQ(run.output, "Encryption test:\n");
    // The report is written at once, so it may all have been in the pipe
    // before the reader left (exit 0), or it ends by the broken pipe.
    EXPECT_TRUE(run.status == 0 || run.status == 128 + SIGPIPE) << run.status;
    EXPECT_EQ(run.errors, "");
}

// The in-process report of a seed, its throughput figures aside, equals
// what `--seed` prints.
TEST(BenchRun, ASeedGivesTheReportOfThatSeed)
{
    for (const std::uint16_t seed : {std::uint16_t{54321}}) {
        SCOPED_TRACE(seed);
        const run_result run = run_bench({"--seed", std::to_string(seed)});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");

        // The seed has to be set before print_report, which draws its keys and blocks from the
        // generator. A draw in between would shift the report away from the child's.
        lcg_srand(seed);
        testing::internal::CaptureStdout();
        print_report(1000); // the throughput lines are compared only up to their figures
        std::fflush(stdout);
        const std::vector<std::string> expected = lines_of(testing::internal::GetCapturedStdout());
        const std::vector<std::string> lines = lines_of(run.output);
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t index = 0; index < lines.size(); ++index) {
            if (index == 6 || index == 7) {
                EXPECT_EQ(lines[index].substr(0, 25), expected[index].substr(0, 25));
                continue;
            }
            EXPECT_EQ(lines[index], expected[index]) << "line " << index + 1;
        }
    }
}

TEST(BenchRun, HelpAndVersionMeasureNothing)
{
    const run_result help = run_bench({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("Usage: lanemix-bench", 0), 0U) << help.output;
    // A missing first heading is the sign that no section ran. For --version the exact comparison
    // of the output shows the same.
    EXPECT_EQ(help.output.find("Encryption test:"), std::string::npos);
    EXPECT_EQ(help.errors, "");
    const run_result version = run_bench({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "lanemix-bench " LANEMIX_VERSION "\n");
}

TEST(BenchRun, UsageErrorsExitTwoAndMeasureNothing)
{
    // Pairs of arguments and the text the error line must contain. 65536 is one more than a 16-bit
    // seed can hold, and in the last row the seed is valid, so the complaint has to be about the
    // stray "2".
    const std::vector<std::pair<std::vector<std::string>, const char *>> cases = {
        {{"--seed", "65536"}, "--seed"},
        {{"--seed", "abc"}, "--seed"},
        {{"--seed"}, "--seed"},
        {{"--seed=-1"}, "--seed"},
        {{"--seed", ""}, "--seed"},
        {{"--frob"}, "--frob"},
        {{"-x"}, "-x"},
        {{"report"}, "report"},
        {{"--seed", "1", "2"}, "2"},
    };
    for (const auto &[args, named] : cases) {
        SCOPED_TRACE(args[0]);
        const run_result run = run_bench(args);
        // Status 2 keeps a wrong command line apart from a failed write, which exits with 1.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "");
        const std::vector<std::string> lines = lines_of(run.errors);
        ASSERT_EQ(lines.size(), 1U) << run.errors;
        EXPECT_NE(lines[0].find(named), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("--help"), std::string::npos) << lines[0];
    }
}

} // namespace
