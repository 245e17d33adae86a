// Work on a number of threads, for the analyses that hand out their own
// chunks: work(index) runs once on each of `threads` threads (at least one)
// and the call returns when all have ended.
#ifndef LANEMIX_ANALYSIS_PARALLEL_H
#define LANEMIX_ANALYSIS_PARALLEL_H

#include <algorithm>
#include <thread>
#include <vector>

namespace lanemix::analysis {

template <class Work> void run_on_threads(unsigned threads, const Work &work)
{
    threads = std::max(1U, threads);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned index = 0; index < threads; ++index) {
        workers.emplace_back([&work, index] { work(index); });
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
}

} // namespace lanemix::analysis

#endif
