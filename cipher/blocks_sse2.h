// blocks_sse2: many blocks in SSE2 registers, two blocks a register, eight
// registers in flight (sixteen blocks a step).
//
// Requires: x86-64 (SSE2 is part of the base instruction set).
// Speed: the rounds of eight registers overlap, so the loop is bound by the
//   vector ports (pmullw, two shifts, por, pxor a round), not by the latency
//   of one chain: encryption and decryption both run at the speed of the
//   benchmarks' bare eight-register kernel (bound_blocks/sse2), about
//   2.4 GB/s on a current core, half of AVX2.
// Constant time: yes. The loops depend on `count` only; the rounds are
//   straight-line, with no branch, lookup or address that depends on the key
//   or the blocks.
#ifndef LANEMIX_BLOCKS_SSE2_H
#define LANEMIX_BLOCKS_SSE2_H

#include "cipher/cipher_sse2.h"

#if LANEMIX_HAVE_SSE2
#include <cstddef>
#include <cstdint>

namespace lanemix {

// Each subkey in both halves of a register.
inline void sse2_broadcast_subkeys(const std::uint64_t *subkeys, __m128i (&k)[17])
{
    for (int index = 0; index < 17; ++index) {
        k[index] = _mm_set1_epi64x(static_cast<long long>(subkeys[index]));
    }
}

// Pins a round's result to a register where it is computed. Without it g++
// expands the single-use or and xor of the rotation at their one use, the
// next round's multiply, after the other registers' rounds: the two shifted
// halves of every register are then live across a whole round, and spill.
// (Decryption needs none: its round ends in a value that both shifts read.)
inline void sse2_keep_in_register(__m128i &x)
{
    asm("" : "+x"(x)); // NOLINT(hicpp-no-assembler): an empty statement, no instruction
}

// Hides from the compiler that the subkeys are the same on every step of a
// caller's loop, so that each is read by a memory operand where it is used
// rather than seventeen of them held in registers across the loop, the
// blocks spilled to make room.
inline const __m128i *sse2_subkeys_from_memory(const __m128i *k)
{
    asm("" : "+r"(k)); // NOLINT(hicpp-no-assembler): an empty statement, no instruction
    return k;
}

template <std::size_t N> inline void sse2_encrypt_registers(__m128i (&x)[N], __m128i m, const __m128i (&subkeys)[17])
{
    const __m128i *k = sse2_subkeys_from_memory(subkeys);
#pragma GCC unroll 8
    for (std::size_t index = 0; index < N; ++index) {
        x[index] = _mm_xor_si128(x[index], k[0]);
    }
#pragma GCC unroll 16
    for (int round = 1; round <= 16; ++round) {
#pragma GCC unroll 8
        for (std::size_t index = 0; index < N; ++index) {
            __m128i y = sse2_encrypt_round_keyed(x[index], m, k[round]);
            sse2_keep_in_register(y);
            x[index] = y;
        }
    }
}

template <std::size_t N> inline void sse2_decrypt_registers(__m128i (&x)[N], __m128i m, const __m128i (&k)[17])
{
#pragma GCC unroll 8
    for (std::size_t index = 0; index < N; ++index) {
        x[index] = _mm_xor_si128(x[index], k[16]);
    }
#pragma GCC unroll 16
    for (int round = 15; round >= 0; --round) {
#pragma GCC unroll 8
        for (std::size_t index = 0; index < N; ++index) {
            x[index] = sse2_decrypt_round_keyed(x[index], m, k[round]);
        }
    }
}

// The loop of the SSE2 paths. `run(x)` transforms an array of registers in
// place, two blocks a register: eight registers a step, then one for each
// pair left, then the last odd block in the low half of one.
template <class Run> inline void sse2_transform_blocks(unsigned char *blocks, std::size_t count, Run run)
{
    constexpr std::size_t registers = 8;
    const auto load2 = [](const unsigned char *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };
    const auto store2 = [](unsigned char *at, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i *>(at), x); };
    std::size_t index = 0;
    for (; index + 2 * registers <= count; index += 2 * registers) {
        unsigned char *at = blocks + 8 * index;
        __m128i x[registers];
        for (std::size_t reg = 0; reg < registers; ++reg) {
            x[reg] = load2(at + 16 * reg);
        }
        run(x);
        for (std::size_t reg = 0; reg < registers; ++reg) {
            store2(at + 16 * reg, x[reg]);
        }
    }
    for (; index + 2 <= count; index += 2) {
        __m128i x[1] = {load2(blocks + 8 * index)};
        run(x);
        store2(blocks + 8 * index, x[0]);
    }
    if (index < count) {
        __m128i x[1] = {_mm_loadl_epi64(reinterpret_cast<const __m128i *>(blocks + 8 * index))};
        run(x);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(blocks + 8 * index), x[0]);
    }
}

} // namespace lanemix

#endif
#endif
