// Bits of a word under a mask, packed from the lowest up, and back (what
// BMI2's pext and pdep do, in portable code: nothing here is on a hot path).
#ifndef LANEMIX_ANALYSIS_COMMON_BITS_H
#define LANEMIX_ANALYSIS_COMMON_BITS_H

#include <bit>
#include <cstdint>

namespace lanemix::analysis {

inline std::uint64_t extract_bits(std::uint64_t x, std::uint64_t mask)
{
    std::uint64_t out = 0;
    int at = 0;
    for (std::uint64_t m = mask; m != 0; m &= m - 1, ++at) {
        out |= ((x >> std::countr_zero(m)) & 1U) << at;
    }
    return out;
}

// The low bits of `x` placed, from the lowest up, on the set bits of `mask`.
inline std::uint64_t deposit_bits(std::uint64_t x, std::uint64_t mask)
{
    std::uint64_t out = 0;
    int at = 0;
    for (std::uint64_t m = mask; m != 0; m &= m - 1, ++at) {
        out |= ((x >> at) & 1U) << std::countr_zero(m);
    }
    return out;
}

} // namespace lanemix::analysis

#endif
