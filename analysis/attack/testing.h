// The counting of the attacks one lane at a time, for the tests that check
// it against a brute force (and the benchmarks): not part of attack.h.
#ifndef LANEMIX_ANALYSIS_ATTACK_TESTING_H
#define LANEMIX_ANALYSIS_ATTACK_TESTING_H

#include <cstdint>
#include <utility>
#include <vector>

namespace lanemix::analysis {

// For the test of the truncated counting: counts[g] for every g of one
// lane, the pairs (u, u') of lane k of rotl(c, n) for which
// M^-1(u ^ g) ^ M^-1(u' ^ g) has no bit of `guess`.
std::vector<std::uint32_t> count_truncated_lane(std::uint16_t multiplier, std::uint16_t guess,
                                                const std::vector<std::pair<std::uint16_t, std::uint16_t>> &pairs);

// For the test of the counting: the differential count of one lane, for
// the difference `delta` before the multiply, over ciphertext lane pairs
// (lane k of rotl(c, n) and of rotl(c', n)): counts[g] for every g.
std::vector<std::uint32_t> count_lane_candidates(std::uint16_t multiplier, std::uint16_t delta,
                                                 const std::vector<std::pair<std::uint16_t, std::uint16_t>> &pairs);

// For the test of the linear counting: the bias of every value g of one
// lane, sum over texts of (-1)^(parity ^ mask . M^-1(u ^ g)), from texts
// (u: lane k of rotl(c, n); parity: in . plaintext), as the attack counts
// it (a table over u, then a convolution).
std::vector<std::int64_t> linear_lane_biases(std::uint16_t multiplier, std::uint16_t mask,
                                             const std::vector<std::pair<std::uint16_t, bool>> &texts);

// For the test of the multi-hull statistic: for every class g of one lane
// (below 2^t, t the highest top bit of the output masks, at most 15), the
// sum over the hulls (input mask on the plaintext, output mask on the
// lane) of bias_i(g)^2 / texts, bias_i(g) = sum over texts of
// (-1)^(in_i . plaintext ^ out_i . M^-1(u ^ g)), from texts (plaintext, u:
// lane k of rotl(c, n)), as the attack computes it.
std::vector<double> linear_lane_statistic(std::uint16_t multiplier,
                                          const std::vector<std::pair<std::uint64_t, std::uint16_t>> &hulls,
                                          const std::vector<std::pair<std::uint64_t, std::uint16_t>> &texts);

} // namespace lanemix::analysis

#endif
