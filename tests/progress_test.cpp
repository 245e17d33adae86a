// The progress line as a person sees it: the program run on a pseudo-
// terminal (standard output and standard error both on it), the bytes it
// wrote played on a small screen model. The line must appear, with its rate
// and time left, and be gone when the report is there; in a pipe there is
// none at all.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/child_process.h"
#include "support/options.h"
#include "support/progress.h"

namespace {

const std::string lanemix = LANEMIX_PATH;

// Everything the program wrote to its terminal, as the terminal got it.
std::string run_on_terminal(const std::vector<std::string> &args, int &status)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return "";
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(master);
        ::close(slave);
        std::vector<char *> argv(args.size() + 1, nullptr);
        std::transform(args.begin(), args.end(), argv.begin(),
                       [](const std::string &arg) { return const_cast<char *>(arg.c_str()); });
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(slave);
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // EIO once the child has closed the terminal
        }
    }
    ::close(master);
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return bytes;
}

// The lines a terminal shows after `bytes`: CR returns to the start of the
// line, ESC [ K erases to its end, LF (as CR LF from the terminal) starts a
// new line.
std::vector<std::string> screen(const std::string &bytes)
{
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        std::string &line = lines.back();
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (c == '\033' && bytes.compare(at, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            at += 2;
        } else {
            if (column < line.size()) {
                line[column] = c;
            } else {
                line.push_back(c);
            }
            ++column;
        }
    }
    if (lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

std::vector<std::string> lines_of_text(const std::string &text)
{
    return screen(text);
}

// About three seconds of work on one thread of the fastest kernel (AVX-512,
// some 2 M samples a second): long enough for the line, which waits a
// second before it shows.
const std::vector<std::string> long_run = {lanemix, "analyze", "--samples", "6000000", "--seed", "5", "--threads", "1"};

TEST(Progress, OnATerminalTheLineAppearsAndLeavesTheReportClean)
{
    int status = -1;
    const std::string bytes = run_on_terminal(long_run, status);
    ASSERT_EQ(status, 0) << bytes.substr(0, 500);
    // The line was there, with what it counts, its rate and the time left.
    EXPECT_NE(bytes.find("\rlanemix analyze: "), std::string::npos) << bytes.substr(0, 300);
    EXPECT_NE(bytes.find(" of 6000000 samples), "), std::string::npos) << bytes.substr(0, 300);
    EXPECT_NE(bytes.find(" samples/s, "), std::string::npos) << bytes.substr(0, 300);
    EXPECT_NE(bytes.find(" left"), std::string::npos) << bytes.substr(0, 300);
    // And the screen ends as the report alone, as a pipe gets it.
    std::vector<std::string> args(long_run.begin() + 1, long_run.end());
    args.insert(args.begin(), lanemix);
    const child_result piped = run_child(args);
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.errors, ""); // no progress into a pipe
    std::vector<std::string> shown = screen(bytes);
    std::vector<std::string> report = lines_of_text(piped.output);
    // The thread count and the timing-free report are the same; only the
    // report's lines are on the screen.
    EXPECT_EQ(shown, report);
}

// Work of unknown size: the trail search says what it has in hand and the
// time so far, and the line is gone from the screen at the end.
TEST(Progress, ASearchOfUnknownSizeShowsWhereItIs)
{
    int status = -1;
    const std::string bytes = run_on_terminal({lanemix, "trails", "--rounds", "2", "--threads", "2"}, status);
    ASSERT_EQ(status, 0) << bytes.substr(0, 500);
    EXPECT_NE(bytes.find("\rlanemix trails: differential, round "), std::string::npos) << bytes.substr(0, 300);
    const std::vector<std::string> shown = screen(bytes);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().rfind("lanemix trails: multiplier 0x9e37", 0), 0U) << shown.front();
    for (const std::string &line : shown) {
        EXPECT_EQ(line.find(", round 1, weights up to"), std::string::npos) << line;
    }
}

TEST(Progress, ShortFiguresForTheLine)
{
    EXPECT_EQ(lanemix::support::short_count(1234567), "1.2 M");
    EXPECT_EQ(lanemix::support::short_count(950000), "950 k");
    EXPECT_EQ(lanemix::support::short_count(12), "12");
    EXPECT_EQ(lanemix::support::short_duration(14.2), "14 s");
    EXPECT_EQ(lanemix::support::short_duration(185), "3 min 05 s");
    EXPECT_EQ(lanemix::support::short_duration(7800), "2 h 10 min");
    EXPECT_EQ(lanemix::support::short_duration(1e300), "?");
}

} // namespace
