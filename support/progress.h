// The progress line of long work: one line on standard error, rewritten in
// place, cleared before the report, so that a terminal ends up showing the
// same report as a file would.
#ifndef LANEMIX_SUPPORT_PROGRESS_H
#define LANEMIX_SUPPORT_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace lanemix::support {

// automatic: only when standard error is a terminal; always: also into a
// pipe or a file (--progress); never: not even on a terminal (--quiet).
enum class progress_mode { automatic, always, never };

// The clock the line reads its times from: the steady clock, or a test's.
using progress_clock = std::function<std::chrono::steady_clock::time_point()>;

class progress_line {
  public:
    // `unit` names what is counted ("samples", "multipliers").
    progress_line(const char *program, const char *unit, progress_mode mode = progress_mode::automatic,
                  progress_clock clock = std::chrono::steady_clock::now);
    progress_line(const progress_line &) = delete;
    progress_line &operator=(const progress_line &) = delete;
    ~progress_line();

    // Work of a known size: "<program>:  27% (5414160 of 20000000 samples),
    // 1.2 M samples/s, 14 s left". Shown once the work has run for a second,
    // at most ten times a second. Call from one thread.
    void update(std::uint64_t done, std::uint64_t total);
    // Work of unknown size: "<program>: <what>, 12 s".
    void note(const std::string &what);
    // Erases the line if one was shown; safe to call more than once.
    void clear();

    // update() as a callback for the analyses.
    std::function<void(std::uint64_t, std::uint64_t)> callback();

  private:
    bool due();
    void show(const std::string &line);

    const char *program_;
    const char *unit_;
    bool enabled_;
    bool shown_ = false;
    bool counting_ = false; // the line shown is a count of update()
    progress_clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_{};
};

// The line of work of a known size after `elapsed` seconds.
std::string progress_text(const char *program, const char *unit, std::uint64_t done, std::uint64_t total,
                          double elapsed);

// "1.2 M", "950 k", "12": a rate or count, short.
std::string short_count(double value);
// "14 s", "3 min 05 s", "2 h 10 min".
std::string short_duration(double seconds);

} // namespace lanemix::support

#endif
