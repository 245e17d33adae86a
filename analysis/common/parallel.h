// Work on a number of threads, for the analyses that hand out their own
// chunks: work(index) runs once on each of `threads` threads (at least one)
// and the call returns when all have ended. Where the system refuses some
// threads, the work runs on those that started (with none, on the calling
// thread): the chunks are shared, so it still ends whole.
#ifndef LANEMIX_ANALYSIS_PARALLEL_H
#define LANEMIX_ANALYSIS_PARALLEL_H

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/common/workers.h"

namespace lanemix::analysis {

// Returns the threads that ran the work. While they run, the calling
// thread calls `tick` (if any) about five times a second, for a progress
// line, and wakes as soon as the last one ends. What a worker throws is
// thrown again here, once all have ended. A tick may throw to cancel the
// work (a caller's progress function that was interrupted): `stop` (if any)
// then tells the workers to take no more chunks, and the tick's exception
// is thrown once they have ended.
template <class Work> unsigned run_on_threads(unsigned threads, const Work &work,
                                              const std::function<void()> &tick = {},
                                              const std::function<void()> &stop = {})
{
    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = 0;
    worker_failure failure;
    std::vector<std::thread> workers;
    {
        // The workers wait here for `running` before they count down.
        const std::lock_guard<std::mutex> lock(mutex);
        workers = start_threads(std::max(1U, threads), [&](unsigned index) {
            // A worker that throws still counts down, or the wait would
            // never end.
            try {
                work(index);
            } catch (...) {
                failure.keep(std::current_exception());
            }
            const std::lock_guard<std::mutex> done_lock(mutex);
            if (--running == 0) {
                finished.notify_one();
            }
        });
        running = static_cast<unsigned>(workers.size());
    }
    if (workers.empty()) {
        work(0U);
        return 1;
    }
    if (tick) {
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return running == 0; })) {
            lock.unlock();
            try {
                tick();
            } catch (...) {
                failure.keep(std::current_exception());
                if (stop) {
                    stop();
                }
                break;
            }
            lock.lock();
        }
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    failure.rethrow();
    return static_cast<unsigned>(workers.size());
}

} // namespace lanemix::analysis

#endif
