// blocks_avx2: many blocks in AVX2 registers, four blocks a register, eight
// registers in flight (thirty-two blocks a step).
//
// Requires: x86-64. The functions carry the target attribute "avx2", so the
//   library builds for, and runs on, any x86-64; they are called only where
//   the processor reports AVX2 (and the system saves its registers).
// Speed: bound by the vector ports (vpmullw, two shifts, vpor, vpxor a
//   round): about 4.5 cycles a block on a current core, twice SSE2.
// Constant time: yes. The loops depend on `count` only; the rounds are
//   straight-line, with no branch, lookup or address that depends on the key
//   or the blocks.
#ifndef LANEMIX_BLOCKS_AVX2_H
#define LANEMIX_BLOCKS_AVX2_H

#include "cipher/blocks_internal.h"

#if LANEMIX_HAVE_AVX2
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#define LANEMIX_AVX2 __attribute__((target("avx2")))

namespace lanemix {

// One round on every 64-bit quarter of a register: `m` holds the multiplier
// in each 16-bit lane, `k` the round key in each quarter.
LANEMIX_AVX2 inline __m256i avx2_encrypt_round(__m256i x, __m256i m, __m256i k)
{
    x = _mm256_mullo_epi16(x, m);
    x = _mm256_or_si256(_mm256_srli_epi64(x, 9), _mm256_slli_epi64(x, 55));
    return _mm256_xor_si256(x, k);
}

LANEMIX_AVX2 inline __m256i avx2_decrypt_round(__m256i x, __m256i m, __m256i k)
{
    x = _mm256_or_si256(_mm256_slli_epi64(x, 9), _mm256_srli_epi64(x, 55));
    x = _mm256_mullo_epi16(x, m);
    return _mm256_xor_si256(x, k);
}

LANEMIX_AVX2 inline void avx2_broadcast_subkeys(const std::uint64_t *subkeys, __m256i (&k)[17])
{
    for (int index = 0; index < 17; ++index) {
        k[index] = _mm256_set1_epi64x(static_cast<long long>(subkeys[index]));
    }
}

template <std::size_t N>
LANEMIX_AVX2 inline void avx2_encrypt_registers(__m256i (&x)[N], __m256i m, const __m256i (&k)[17])
{
#pragma GCC unroll 8
    for (std::size_t index = 0; index < N; ++index) {
        x[index] = _mm256_xor_si256(x[index], k[0]);
    }
#pragma GCC unroll 16
    for (int round = 1; round <= 16; ++round) {
#pragma GCC unroll 8
        for (std::size_t index = 0; index < N; ++index) {
            x[index] = avx2_encrypt_round(x[index], m, k[round]);
        }
    }
}

template <std::size_t N>
LANEMIX_AVX2 inline void avx2_decrypt_registers(__m256i (&x)[N], __m256i m, const __m256i (&k)[17])
{
#pragma GCC unroll 8
    for (std::size_t index = 0; index < N; ++index) {
        x[index] = _mm256_xor_si256(x[index], k[16]);
    }
#pragma GCC unroll 16
    for (int round = 15; round >= 0; --round) {
#pragma GCC unroll 8
        for (std::size_t index = 0; index < N; ++index) {
            x[index] = avx2_decrypt_round(x[index], m, k[round]);
        }
    }
}

// The loop of the AVX2 paths. `run(x)` transforms an array of registers in
// place, four blocks a register: eight registers a step, then one for each
// four blocks left, then the last one to three through a buffer of four.
// `run` is a function object whose call operator carries LANEMIX_AVX2.
template <class Run> LANEMIX_AVX2 inline void avx2_transform_blocks(unsigned char *blocks, std::size_t count, Run run)
{
    constexpr std::size_t registers = 8;
    std::size_t index = 0;
    for (; index + 4 * registers <= count; index += 4 * registers) {
        unsigned char *at = blocks + 8 * index;
        __m256i x[registers];
        for (std::size_t reg = 0; reg < registers; ++reg) {
            x[reg] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 32 * reg));
        }
        run(x);
        for (std::size_t reg = 0; reg < registers; ++reg) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(at + 32 * reg), x[reg]);
        }
    }
    for (; index + 4 <= count; index += 4) {
        __m256i x[1] = {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(blocks + 8 * index))};
        run(x);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(blocks + 8 * index), x[0]);
    }
    if (index < count) {
        const std::size_t bytes = 8 * (count - index);
        unsigned char buffer[32] = {};
        std::memcpy(buffer, blocks + 8 * index, bytes);
        __m256i x[1] = {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(buffer))};
        run(x);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(buffer), x[0]);
        std::memcpy(blocks + 8 * index, buffer, bytes);
    }
}

} // namespace lanemix

#endif
#endif
