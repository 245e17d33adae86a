// Starting worker threads when the system may refuse some: the analyses
// run on the threads that started (they share their work through atomic
// counters, so any number finishes it) and the command says how many.
// Header only, without I/O, so that analysis/ can use it.
#ifndef LANEMIX_SUPPORT_WORKERS_H
#define LANEMIX_SUPPORT_WORKERS_H

#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace lanemix {

// Starts `work(index)` on a thread of its own for index 0, 1, ... up to
// `wanted`, stopping at the first thread that cannot be created (a limit
// on processes or on memory). Returns the threads that run; the caller
// joins them, and when none started runs the work itself.
template <class Work> std::vector<std::thread> start_threads(unsigned wanted, const Work &work)
{
    std::vector<std::thread> threads;
    try {
        threads.reserve(wanted);
    } catch (const std::bad_alloc &) {
        return threads;
    }
    for (unsigned index = 0; index < wanted; ++index) {
        try {
            threads.emplace_back(work, index);
        } catch (const std::system_error &) {
            break;
        }
    }
    return threads;
}

} // namespace lanemix

#endif
