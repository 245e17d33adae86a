// The lane multiplier and its inverse modulo 65536.
#ifndef LANEMIX_MULTIPLIER_H
#define LANEMIX_MULTIPLIER_H

#include <cstdint>

// 0x9E37 is the odd 16-bit value nearest 65536 / golden ratio. Its bits are
// spread over the whole lane, so one multiply carries every low bit of a lane
// into many high bits; values with few set bits (3, 0x8001) shift rather than
// mix, and the avalanche figures of the bench fall far short of 0.5.
inline constexpr std::uint16_t multiplier_lane = 0x9E37;

// Inverse of an odd value modulo 65536 by Newton's iteration: each step
// doubles the number of correct low bits, and x = a is right to 3 bits.
constexpr std::uint16_t inverse_mod_65536(std::uint16_t a)
{
    std::uint32_t x = a;
    for (int step = 0; step < 4; ++step) {
        x = (x * (2U - a * x)) & 0xFFFFU;
    }
    return static_cast<std::uint16_t>(x);
}

inline constexpr std::uint16_t inv_multiplier_lane = inverse_mod_65536(multiplier_lane);

static_assert(multiplier_lane % 2 == 1, "the multiplier must be odd to be invertible");
static_assert((static_cast<std::uint32_t>(multiplier_lane) * inv_multiplier_lane) % 65536U == 1U,
              "inv_multiplier_lane must invert multiplier_lane modulo 65536");
static_assert(inv_multiplier_lane == 0x7787);

// The same 16-bit value in all four lanes of a word.
constexpr std::uint64_t in_all_lanes(std::uint16_t lane)
{
    return 0x0001000100010001ULL * lane;
}

#endif
