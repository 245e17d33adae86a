// How an analysis tells its caller how far it is.
#ifndef LANEMIX_ANALYSIS_COMMON_PROGRESS_H
#define LANEMIX_ANALYSIS_COMMON_PROGRESS_H

#include <cstdint>
#include <functional>

namespace lanemix::analysis {

// `done` of `total` units of work, called from the calling thread now and
// then; empty: no progress wanted.
using progress_function = std::function<void(std::uint64_t done, std::uint64_t total)>;

} // namespace lanemix::analysis

#endif
