// Work on a number of threads, for the analyses that hand out their own
// chunks: work(index) runs once on each of `threads` threads (at least one)
// and the call returns when all have ended. Where the system refuses some
// threads, the work runs on those that started (with none, on the calling
// thread): the chunks are shared, so it still ends whole.
#ifndef LANEMIX_ANALYSIS_PARALLEL_H
#define LANEMIX_ANALYSIS_PARALLEL_H

#include <algorithm>
#include <thread>
#include <vector>

#include "workers.h"

namespace lanemix::analysis {

// Returns the threads that ran the work.
template <class Work> unsigned run_on_threads(unsigned threads, const Work &work)
{
    worker_failure failure;
    std::vector<std::thread> workers = start_threads(std::max(1U, threads), work, &failure);
    if (workers.empty()) {
        work(0U);
        return 1;
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    failure.rethrow();
    return static_cast<unsigned>(workers.size());
}

} // namespace lanemix::analysis

#endif
