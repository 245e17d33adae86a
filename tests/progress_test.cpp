// The progress line: its timing on a clock the test sets (a second before
// it shows, then at most ten times a second, a new phase at once), and as a
// person sees it, the program run on a pseudo-terminal (standard output and
// standard error both on it) and the bytes it wrote played on a small
// screen model. The runs on the program are endless work stopped by SIGINT
// once the line has shown, so that no test depends on the machine's speed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/options.h"
#include "support/progress.h"
#include "tests/child_process.h"

namespace {

const std::string lanemix = LANEMIX_PATH;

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

// The line's timing on a clock the test sets: what stderr got between two
// points of the script.
class scripted_clock {
  public:
    std::chrono::steady_clock::time_point now{};
    void at(int milliseconds)
    {
        now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(milliseconds);
    }
    lanemix::support::progress_clock clock()
    {
        return [this] { return now; };
    }
};

// What `step` wrote on standard error.
template <typename Step> std::string written_by(Step step)
{
    testing::internal::CaptureStderr();
    step();
    return testing::internal::GetCapturedStderr();
}

TEST(Progress, TheLineWaitsASecondThenShowsAtMostTenTimesASecond)
{
    using lanemix::support::progress_line;
    using lanemix::support::progress_mode;
    scripted_clock time;
    progress_line line("lanemix test", "items", progress_mode::always, time.clock());
    time.at(999);
    EXPECT_EQ(written_by([&] { line.update(10, 100); }), "");
    time.at(1000);
    EXPECT_EQ(written_by([&] { line.update(20, 100); }),
              "\rlanemix test:  20% (20 of 100 items), 20 items/s, 4 s left\033[K");
    time.at(1099);
    EXPECT_EQ(written_by([&] { line.update(21, 100); }), "");
    time.at(1100);
    EXPECT_EQ(written_by([&] { line.update(99, 100); }),
              "\rlanemix test:  99% (99 of 100 items), 90 items/s, 0 s left\033[K");
    EXPECT_EQ(written_by([&] { line.clear(); }), "\r\033[K");
    EXPECT_EQ(written_by([&] { line.clear(); }), "");
}

TEST(Progress, ANewPhaseAfterACountShowsAtOnceThenIsThrottled)
{
    using lanemix::support::progress_line;
    using lanemix::support::progress_mode;
    scripted_clock time;
    progress_line line("lanemix test", "rows", progress_mode::always, time.clock());
    time.at(500);
    EXPECT_EQ(written_by([&] { line.note("searching"); }), ""); // within the first second
    time.at(2000);
    EXPECT_NE(written_by([&] { line.update(5, 10); }), "");
    time.at(2010);
    EXPECT_EQ(written_by([&] { line.note("round 1"); }), "\rlanemix test: round 1, 2 s\033[K");
    time.at(2020);
    EXPECT_EQ(written_by([&] { line.note("round 2"); }), "");
    time.at(2110);
    EXPECT_EQ(written_by([&] { line.note("round 3"); }), "\rlanemix test: round 3, 2 s\033[K");
}

TEST(Progress, NeverMeansNeverAndAutomaticIsOffOutsideATerminal)
{
    using lanemix::support::progress_line;
    using lanemix::support::progress_mode;
    for (const progress_mode mode : {progress_mode::never, progress_mode::automatic}) {
        scripted_clock time;
        progress_line line("lanemix test", "items", mode, time.clock());
        time.at(5000);
        // (The test's standard error is a pipe or a file under CTest.)
        if (mode == progress_mode::automatic && ::isatty(STDERR_FILENO) != 0) {
            continue;
        }
        EXPECT_EQ(written_by([&] {
                      line.update(1, 2);
                      line.note("done");
                      line.clear();
                  }),
                  "");
    }
}

// The program with its standard error on a pseudo-terminal (standard
// output too) or on a pipe (standard output to /dev/null), sent SIGINT once
// standard error has shown `wanted`, or with `wanted` empty after three
// seconds (and after twelve minutes in any case, for a line that never
// comes: the lane tables before a search take minutes in a sanitizer build).
// What standard error got, and the exit status.
std::string run_until(const std::vector<std::string> &args, bool on_terminal, const std::string &wanted, int &status)
{
    int reader = -1;
    int writer = -1;
    if (on_terminal) {
        if (::openpty(&reader, &writer, nullptr, nullptr, nullptr) != 0) {
            return "";
        }
    } else {
        int pair[2];
        if (::pipe(pair) != 0) {
            return "";
        }
        reader = pair[0];
        writer = pair[1];
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::dup2(on_terminal ? writer : ::open("/dev/null", O_WRONLY), STDOUT_FILENO);
        ::dup2(writer, STDERR_FILENO);
        ::close(reader);
        ::close(writer);
        std::vector<char *> argv(args.size() + 1, nullptr);
        std::transform(args.begin(), args.end(), argv.begin(),
                       [](const std::string &arg) { return const_cast<char *>(arg.c_str()); });
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(writer);
    const auto start = std::chrono::steady_clock::now();
    std::string bytes;
    bool signalled = false;
    char buffer[4096];
    for (;;) {
        const auto waited = std::chrono::steady_clock::now() - start;
        const bool seen = !wanted.empty() && bytes.find(wanted) != std::string::npos;
        if (!signalled && (seen || waited >= (wanted.empty() ? std::chrono::seconds(3) : std::chrono::minutes(12)))) {
            ::kill(pid, SIGINT);
            signalled = true;
        }
        pollfd ready{reader, POLLIN, 0};
        if (::poll(&ready, 1, 100) == 0) {
            continue;
        }
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // end of file, or EIO once the child has closed the terminal
        }
    }
    ::close(reader);
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return bytes;
}

// Work as long as the test wants, on any machine: it ends when the line has
// been seen.
TEST(Progress, OnATerminalTheLineAppearsAndIsGoneBeforeTheLastLine)
{
    int status = -1;
    const std::string bytes = run_until(
        {lanemix, "analyze", "--samples", "4294967295", "--seed", "5", "--threads", "2"}, true, " left", status);
    EXPECT_EQ(status, 130) << bytes.substr(0, 500);
    // The line was there, with what it counts, its rate and the time left.
    EXPECT_NE(bytes.find("\rlanemix analyze: "), std::string::npos) << bytes.substr(0, 300);
    EXPECT_NE(bytes.find(" of 4294967295 samples), "), std::string::npos) << bytes.substr(0, 300);
    EXPECT_NE(bytes.find(" samples/s, "), std::string::npos) << bytes.substr(0, 300);
    // And the screen ends with the interruption's line alone.
    EXPECT_EQ(screen(bytes),
              std::vector<std::string>{"lanemix analyze: interrupted (SIGINT); no unfinished output file is left"});
}

// Work of unknown size: the trail search says what it has in hand and the
// time so far.
TEST(Progress, ASearchOfUnknownSizeShowsWhereItIs)
{
    int status = -1;
    const std::string bytes =
        // The first line of either kind: on a quiet machine the differential
        // rounds may all end before the first line is due.
        run_until({lanemix, "trails", "--threads", "4"}, true, "\rlanemix trails: ", status);
    EXPECT_EQ(status, 130) << bytes.substr(0, 500);
    EXPECT_NE(bytes.find(", weights up to "), std::string::npos) << bytes.substr(0, 300);
    EXPECT_EQ(screen(bytes),
              std::vector<std::string>{"lanemix trails: interrupted (SIGINT); no unfinished output file is left"});
}

// Into a pipe: only with --progress, and -q after it wins. Each run is
// endless: stopped once the line is there, or, where none may show, after
// three seconds, by when one would have.
TEST(Progress, IntoAPipeOnlyWhenAskedAndTheLastOptionCounts)
{
    // Hours of variants, each done in a moment, so that the line has a rate.
    const std::vector<std::string> endless = {lanemix,  "analyze",   "--scan", "--rotations", "1-63", "--samples",
                                              "100000", "--threads", "2"};
    const auto with = [&](const std::vector<std::string> &more) {
        std::vector<std::string> args = endless;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::string interrupted = "lanemix analyze: interrupted (SIGINT); no unfinished output file is left\n";
    int status = -1;
    const std::string shown = run_until(with({"--progress"}), false, " left", status);
    EXPECT_EQ(status, 130);
    EXPECT_EQ(shown.rfind("\rlanemix analyze: ", 0), 0U) << shown.substr(0, 300);
    EXPECT_NE(shown.find(" variants/s, "), std::string::npos) << shown.substr(0, 300);
    EXPECT_EQ(shown.substr(shown.size() - interrupted.size()), interrupted);
    EXPECT_EQ(run_until(with({"--progress", "-q"}), false, "", status), interrupted);
    EXPECT_EQ(status, 130);
    EXPECT_EQ(run_until(with({}), false, "", status), interrupted);
    EXPECT_EQ(status, 130);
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
