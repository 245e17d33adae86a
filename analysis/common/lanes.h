// The block is four lanes, each multiplied on its own in a round.
#ifndef LANEMIX_ANALYSIS_COMMON_LANES_H
#define LANEMIX_ANALYSIS_COMMON_LANES_H

namespace lanemix::analysis {

inline constexpr int lanes = 4;

} // namespace lanemix::analysis

#endif
