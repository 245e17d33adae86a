// cipher_portable: the block transform on plain 64-bit integers.
//
// Requires: nothing beyond C++20; correct on either byte order.
// Speed: about 8 cycles a round on a current x86-64 core (two independent
//   64-bit multiplies on masked lane pairs, an and/or to merge them, a rotate
//   and a xor), about 75% of the SIMD implementation.
// Constant time: yes. Straight-line code; no branch, lookup or address
//   depends on the key or the block.
#ifndef LANEMIX_CIPHER_PORTABLE_H
#define LANEMIX_CIPHER_PORTABLE_H

#include <bit>
#include <cstdint>

#include "cipher/multiplier.h"

inline constexpr std::uint64_t even_lanes = 0x0000FFFF0000FFFFULL;
inline constexpr std::uint64_t odd_lanes = 0xFFFF0000FFFF0000ULL;

// Multiplies each 16-bit lane by m, keeping the low 16 bits of each product.
// Lanes 0 and 2 (and 1 and 3) are 32 bits apart, so one 64-bit multiply of a
// masked pair never lets lane 0's 32-bit product reach lane 2 (the same for
// lane 1 and 3); the bits it spills into the gap are masked off, and lane 2's
// (lane 3's) spill falls off the top of the word.
constexpr std::uint64_t portable_lane_multiply(std::uint64_t x, std::uint16_t m)
{
    return (((x & even_lanes) * m) & even_lanes) | (((x & odd_lanes) * m) & odd_lanes);
}

// The cipher's rotation of the whole word, right, after the lane multiply.
inline constexpr int rotation_bits = 9;

// A round with any lane multiplier `m` and rotation, and its inverse with the
// inverse of `m`; the fixed cipher, its variants and the analysis share them.
constexpr std::uint64_t portable_encrypt_round_with(std::uint64_t x, std::uint16_t m, std::uint64_t round_key,
                                                    int rotation = rotation_bits)
{
    return std::rotr(portable_lane_multiply(x, m), rotation) ^ round_key;
}

constexpr std::uint64_t portable_decrypt_round_with(std::uint64_t x, std::uint16_t inverse, std::uint64_t round_key,
                                                    int rotation = rotation_bits)
{
    return portable_lane_multiply(std::rotl(x, rotation), inverse) ^ round_key;
}

constexpr std::uint64_t portable_encrypt_round(std::uint64_t x, std::uint64_t round_key)
{
    return portable_encrypt_round_with(x, multiplier_lane, round_key);
}

constexpr std::uint64_t portable_decrypt_round(std::uint64_t x, std::uint64_t round_key)
{
    return portable_decrypt_round_with(x, inv_multiplier_lane, round_key);
}

// Sixteen rounds written out: no loop counter on the chain.
constexpr std::uint64_t portable_encrypt_word(std::uint64_t x, const std::uint64_t *subkeys)
{
    x ^= subkeys[0];
    x = portable_encrypt_round(x, subkeys[1]);
    x = portable_encrypt_round(x, subkeys[2]);
    x = portable_encrypt_round(x, subkeys[3]);
    x = portable_encrypt_round(x, subkeys[4]);
    x = portable_encrypt_round(x, subkeys[5]);
    x = portable_encrypt_round(x, subkeys[6]);
    x = portable_encrypt_round(x, subkeys[7]);
    x = portable_encrypt_round(x, subkeys[8]);
    x = portable_encrypt_round(x, subkeys[9]);
    x = portable_encrypt_round(x, subkeys[10]);
    x = portable_encrypt_round(x, subkeys[11]);
    x = portable_encrypt_round(x, subkeys[12]);
    x = portable_encrypt_round(x, subkeys[13]);
    x = portable_encrypt_round(x, subkeys[14]);
    x = portable_encrypt_round(x, subkeys[15]);
    x = portable_encrypt_round(x, subkeys[16]);
    return x;
}

constexpr std::uint64_t portable_decrypt_word(std::uint64_t x, const std::uint64_t *subkeys)
{
    x ^= subkeys[16];
    x = portable_decrypt_round(x, subkeys[15]);
    x = portable_decrypt_round(x, subkeys[14]);
    x = portable_decrypt_round(x, subkeys[13]);
    x = portable_decrypt_round(x, subkeys[12]);
    x = portable_decrypt_round(x, subkeys[11]);
    x = portable_decrypt_round(x, subkeys[10]);
    x = portable_decrypt_round(x, subkeys[9]);
    x = portable_decrypt_round(x, subkeys[8]);
    x = portable_decrypt_round(x, subkeys[7]);
    x = portable_decrypt_round(x, subkeys[6]);
    x = portable_decrypt_round(x, subkeys[5]);
    x = portable_decrypt_round(x, subkeys[4]);
    x = portable_decrypt_round(x, subkeys[3]);
    x = portable_decrypt_round(x, subkeys[2]);
    x = portable_decrypt_round(x, subkeys[1]);
    x = portable_decrypt_round(x, subkeys[0]);
    return x;
}

#endif
