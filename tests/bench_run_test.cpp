// Runs the built lanemix-bench: the whole report's shape, and what happens
// when the report cannot be written.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "text_lines.h"

namespace {

struct run_result {
    int status;
    std::string output;
    std::string errors;
};

std::string read_file(const std::string &path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Runs the bench through /bin/sh with its standard error in a file and its
// standard output sent to `stdout_to`, in which {out} names a file whose
// content becomes the result's output.
run_result run_bench(std::string stdout_to)
{
    const std::string base =
        testing::TempDir() + "lanemix_bench_run_" + testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string out_path = base + ".out";
    const std::string err_path = base + ".err";
    std::remove(out_path.c_str());
    if (const std::size_t at = stdout_to.find("{out}"); at != std::string::npos) {
        stdout_to.replace(at, 5, "'" + out_path + "'");
    }
    const std::string command = "'" LANEMIX_BENCH_PATH "' 2>'" + err_path + "' " + stdout_to;
    const int status = std::system(command.c_str());
    run_result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_path), read_file(err_path)};
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return result;
}

// Matches `text` against `pattern`, in which %x stands for one lowercase hex
// digit, %d for one decimal digit and %D for one or more; all else is literal.
bool matches(std::string_view text, std::string_view pattern)
{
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
    const run_result run = run_bench(">{out}");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back(), '\n');

    const std::string dump = " %x%x %x%x %x%x %x%x %x%x %x%x %x%x %x%x";
    const std::string figures = "%d.%d%d%d%d%d%d / %d.%d%d%d%d%d%d";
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
    ASSERT_EQ(lines.size(), patterns.size()) << run.output;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        EXPECT_TRUE(matches(lines[index], patterns[index])) << "line " << index + 1 << ": '" << lines[index] << "'";
    }
    for (std::size_t index = 1; index <= 3; ++index) {
        EXPECT_EQ(lines[index].find(':'), 12U) << "line " << index + 1;
        EXPECT_EQ(lines[index].size(), 37U) << "line " << index + 1;
    }
    EXPECT_EQ(lines[3].substr(13), lines[1].substr(13)) << "Decrypted must repeat Plaintext";
    EXPECT_NE(lines[2].substr(13), lines[1].substr(13));
}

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
    const run_result run = run_bench(">/dev/full");
    expect_one_error_line(run);
    EXPECT_NE(run.errors.find("No space left on device"), std::string::npos) << run.errors;
}

TEST(BenchRun, AClosedStandardOutputFailsWithOneLine)
{
    expect_one_error_line(run_bench(">&-"));
}

TEST(BenchRun, AReaderThatStopsEarlyEndsItQuietly)
{
    const run_result run = run_bench("| head -n 1 >{out}");
    EXPECT_EQ(run.output, "Encryption test:\n");
    EXPECT_EQ(run.errors, "");
}

} // namespace
