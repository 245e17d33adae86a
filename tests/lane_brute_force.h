// The lane tables and the word rotation by their definitions, for the
// exhaustive checks of the trail and differential searches on small lanes.
#ifndef LANEMIX_TESTS_LANE_BRUTE_FORCE_H
#define LANEMIX_TESTS_LANE_BRUTE_FORCE_H

#include <bit>
#include <cstdint>

#include "analysis/characteristics/trails.h"
#include "analysis/component/lane_sbox.h"

// x of `width` bits rotated right by `by`.
inline std::uint64_t rotate_right(std::uint64_t x, int by, int width)
{
    const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    by %= width;
    return by == 0 ? x : ((x >> by) | (x << (width - by))) & mask;
}

// D(a, b) (differential) or L(a, b) (linear) of the lane S-box, by counting
// over every lane input.
inline int lane_count(const lanemix::analysis::lane_sbox &s, lanemix::analysis::trail_kind kind, std::uint32_t a,
                      std::uint32_t b)
{
    int count = 0;
    for (std::uint32_t x = 0; x < s.size(); ++x) {
        if (kind == lanemix::analysis::trail_kind::differential) {
            count += (s(x) ^ s(x ^ a)) == b ? 1 : 0;
        } else {
            count += (std::popcount((a & x) ^ (b & s(x))) & 1) == 0 ? 1 : -1;
        }
    }
    return count;
}

#endif
