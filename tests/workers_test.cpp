// Starting threads where the system refuses some: start_threads returns
// those that started, each of which ran, and never throws. The refusal is
// real: a child process with its address space limited so that only some
// thread stacks fit.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/common/workers.h"

namespace {

TEST(Workers, AllStartWhereTheSystemAllows)
{
    std::atomic<unsigned> ran{0};
    std::vector<std::thread> threads = lanemix::start_threads(8, [&](unsigned) { ran.fetch_add(1); });
    EXPECT_EQ(threads.size(), 8U);
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(ran.load(), 8U);
    EXPECT_TRUE(lanemix::start_threads(0, [](unsigned) {}).empty());
}

#if defined(__SANITIZE_ADDRESS__)
#define LANEMIX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LANEMIX_ADDRESS_SANITIZER 1
#endif
#endif

TEST(Workers, FewerStartWhenTheSystemRefusesAndEachOfThemRuns)
{
#ifdef LANEMIX_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no limit fits it";
#endif
#ifdef LANEMIX_UNDER_EMULATOR
    GTEST_SKIP() << "under an emulator the address-space limit would bind the emulator";
#endif
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // 256 MB of address space beyond what the process holds now: room
        // for some 8 MB stacks, not for 1000 of them.
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        long pages = 0;
        if (FILE *status = std::fopen("/proc/self/statm", "r")) {
            char text[32] = {};
            if (std::fgets(text, sizeof text, status) != nullptr) {
                pages = std::strtol(text, nullptr, 10);
            }
            (void)std::fclose(status);
        }
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (256UL << 20);
        ::setrlimit(RLIMIT_AS, &limit);
        std::atomic<unsigned> ran{0};
        std::vector<std::thread> threads = lanemix::start_threads(1000, [&](unsigned index) {
            ran.fetch_add(1);
            (void)index;
        });
        const unsigned started = static_cast<unsigned>(threads.size());
        for (std::thread &thread : threads) {
            thread.join();
        }
        const unsigned figures[2] = {started, ran.load()};
        (void)!::write(report[1], figures, sizeof figures);
        ::_exit(0);
    }
    ::close(report[1]);
    unsigned figures[2] = {0, 0};
    ASSERT_EQ(::read(report[0], figures, sizeof figures), static_cast<ssize_t>(sizeof figures));
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(figures[0], 0U);
    EXPECT_LT(figures[0], 1000U);
    EXPECT_EQ(figures[1], figures[0]);
}

} // namespace
