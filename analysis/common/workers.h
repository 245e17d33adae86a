// Starting worker threads when the system may refuse some: the analyses
// run on the threads that started (they share their work through atomic
// counters, so any number finishes it) and the command says how many.
// Header only, without I/O.
#ifndef LANEMIX_ANALYSIS_WORKERS_H
#define LANEMIX_ANALYSIS_WORKERS_H

#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace lanemix {

// The first exception a worker threw (std::bad_alloc where memory is
// limited), kept for the caller to throw again once the workers are joined:
// an exception leaving a thread would end the process without a word.
class worker_failure {
  public:
    void keep(std::exception_ptr failure)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!first_) {
            first_ = std::move(failure);
        }
    }
    // After the join.
    void rethrow()
    {
        if (first_) {
            std::rethrow_exception(first_);
        }
    }

  private:
    std::mutex mutex_;
    std::exception_ptr first_;
};

// Starts `work(index)` on a thread of its own for index 0, 1, ... up to
// `wanted`, stopping at the first thread that cannot be created (a limit
// on processes or on memory). Returns the threads that run; the caller
// joins them, and when none started runs the work itself. Each thread holds
// its own copy of `work`, which may be a temporary. With `failure`,
// what a worker throws is kept there instead of ending the process.
template <class Work>
std::vector<std::thread> start_threads(unsigned wanted, const Work &work, worker_failure *failure = nullptr)
{
    std::vector<std::thread> threads;
    try {
        threads.reserve(wanted);
    } catch (const std::bad_alloc &) {
        return threads;
    }
    for (unsigned index = 0; index < wanted; ++index) {
        try {
            threads.emplace_back([work, failure, index] {
                try {
                    work(index);
                } catch (...) {
                    if (failure == nullptr) {
                        throw;
                    }
                    failure->keep(std::current_exception());
                }
            });
        } catch (const std::system_error &) {
            break;
        }
    }
    return threads;
}

} // namespace lanemix

#endif
