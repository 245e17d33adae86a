// What the progress line costs: one line made and written (to /dev/null),
// which the waiting thread does at most five times a second while the
// workers compute; and a throttled call, which returns at once.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include <benchmark/benchmark.h>

#include "support/progress.h"

namespace {

// Standard error into /dev/null while it lives.
struct quiet_stderr {
    int saved = ::dup(STDERR_FILENO);
    quiet_stderr()
    {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    quiet_stderr(const quiet_stderr &) = delete;
    quiet_stderr &operator=(const quiet_stderr &) = delete;
    ~quiet_stderr()
    {
        (void)std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
};

void progress_line_shown(benchmark::State &state)
{
    const quiet_stderr quiet;
    std::uint64_t done = 0;
    for (auto _ : state) {
        done += 4080;
        const std::string line = lanemix::support::progress_text("lanemix analyze", "samples", done, 20000000, 1.5);
        (void)std::fprintf(stderr, "\r%s\033[K", line.c_str());
        (void)std::fflush(stderr);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(progress_line_shown);

void progress_line_throttled(benchmark::State &state)
{
    const quiet_stderr quiet;
    lanemix::support::progress_line line("lanemix analyze", "samples", lanemix::support::progress_mode::always);
    std::uint64_t done = 0;
    for (auto _ : state) {
        line.update(done += 4080, 20000000);
    }
    line.clear();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(progress_line_throttled);

} // namespace
