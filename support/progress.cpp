/*
 * Keeps one line on standard error up to date while work runs. update() shows a count and note() a
 * named phase; both pass through due(), which limits how often the line is redrawn, and show(),
 * which overwrites it in place. clear() erases the line, at the latest in the destructor. The
 * clock is passed in, so time comes from the caller's function.
 */
#include "support/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>

#include "support/format.h"

namespace lanemix::support {

// start_ is read through clock_, so the class must declare clock_ first: members are initialized
// in declaration order.
progress_line::progress_line(const char *program, const char *unit, progress_mode mode, progress_clock clock)
    : program_(program), unit_(unit),
      enabled_(mode == progress_mode::always || (mode == progress_mode::automatic && ::isatty(STDERR_FILENO) != 0)),
      clock_(std::move(clock)), start_(clock_())
{
}

progress_line::~progress_line()
{
    clear();
}

// True at most once per 100 ms, and not in the first second. Asking has an effect: a true answer
// restarts the interval.
bool progress_line::due()
{
    if (!enabled_) {
        return false;
    }
    const auto now = clock_();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) {
        return false;
    }
    last_ = now;
    return true;
}

void progress_line::show(const std::string &line)
{
    shown_ = true;
    // \033[K erases what a longer line left.
    (void)std::fprintf(stderr, "\r%s\033[K", line.c_str());
    (void)std::fflush(stderr);
}

void progress_line::update(std::uint64_t done, std::uint64_t total)
{
    if (!due()) {
        return;
    }
    const double elapsed = std::chrono::duration<double>(clock_() - start_).count();
    show(progress_text(program_, unit_, done, total, elapsed));
    counting_ = true;
}

std::string progress_text(const char *program, const char *unit, std::uint64_t done, std::uint64_t total,
                          double elapsed)
{
    std::string line =
        formatted("%s: %3.0f%% (%" PRIu64 " of %" PRIu64 " %s)", program,
                  total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 0.0, done, total, unit);
    if (done > 0 && elapsed > 0) {
        const double rate = static_cast<double>(done) / elapsed;
        // The min() stops the unsigned subtraction from wrapping when `done` exceeds `total`. With
        // 50 of 200 after 10 s, the rate is 5/s and 150 / 5 = 30 s are left.
        line += formatted(", %s %s/s, %s left", short_count(rate).c_str(), unit,
                          short_duration(static_cast<double>(total - std::min(done, total)) / rate).c_str());
    }
    return line;
}

void progress_line::note(const std::string &what)
{
    // The first note after a count is a new phase of the work: shown at once
    // (past the first second), so that a count never stays on the line
    // through a phase that is quicker than the throttle.
    const auto now = clock_();
    if (enabled_ && counting_ && now - start_ >= std::chrono::seconds(1)) {
        last_ = now;
    } else if (!due()) {
        return;
    }
    // Further notes in the same phase are throttled again.
    counting_ = false;
    const double elapsed = std::chrono::duration<double>(clock_() - start_).count();
    show(formatted("%s: %s, %s", program_, what.c_str(), short_duration(elapsed).c_str()));
}

void progress_line::clear()
{
    if (shown_) {
        (void)std::fputs("\r\033[K", stderr);
        (void)std::fflush(stderr);
        shown_ = false;
    }
}

// The function holds `this`, so it must not be called after the progress_line is gone.
std::function<void(std::uint64_t, std::uint64_t)> progress_line::callback()
{
    return [this](std::uint64_t done, std::uint64_t total) { update(done, total); };
}

// 9999 stays "9999", while 12345 becomes "12 k".
std::string short_count(double value)
{
    if (value >= 1e9) {
        return formatted("%.1f G", value / 1e9);
    }
    if (value >= 1e6) {
        return formatted("%.1f M", value / 1e6);
    }
    if (value >= 1e4) {
        return formatted("%.0f k", value / 1e3);
    }
    return formatted("%.0f", value);
}

std::string short_duration(double seconds)
{
    // Written as a negation so that NaN is caught too; it also keeps llround() within range.
    if (!(seconds < 1e9)) {
        return "?";
    }
    const auto whole = static_cast<std::uint64_t>(std::llround(seconds));
    if (whole < 60) {
        return formatted("%" PRIu64 " s", whole);
    }
    if (whole < 3600) {
        return formatted("%" PRIu64 " min %02" PRIu64 " s", whole / 60, whole % 60);
    }
    // 3725 s leaves 125 s after the hour, giving "1 h 02 min".
    return formatted("%" PRIu64 " h %02" PRIu64 " min", whole / 3600, whole % 3600 / 60);
}

} // namespace lanemix::support
