// blocks_avx512: many blocks in AVX-512 registers, eight blocks a register,
// eight registers in flight (sixty-four blocks a step): the fixed cipher,
// the variants and the round sums, one kernel for all three.
//
// Requires: x86-64 with AVX-512 F and BW (vpmullw on zmm). The functions
//   carry the target attributes, so the library builds for, and runs on, any
//   x86-64; they are called only where the processor reports both (and the
//   system saves the zmm registers, which the report includes).
// Speed: three instructions a round (vpmullw, vprorvq, vpxorq) for eight
//   blocks, where AVX2 takes five for four: vprorvq rotates in one, and the
//   rotation is a register operand, so the fixed cipher and the variants
//   run the same code. Measured in the benchmarks' *_blocks/avx512/* and
//   *_blocks_variant/avx512/* beside avx2.
// Constant time: yes. The loops depend on `count` and the round count only;
//   the masked loads and stores of the last one to seven blocks depend on
//   `count` only. No branch, lookup or address depends on the key or the
//   blocks. Valgrind does not run AVX-512, so memcheck cannot confirm it
//   here (its test skips).
#ifndef LANEMIX_BLOCKS_AVX512_H
#define LANEMIX_BLOCKS_AVX512_H

#include "cipher/blocks_internal.h"

#if LANEMIX_HAVE_AVX512
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define LANEMIX_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace lanemix {

// The rotations by a count in each quarter. The zero-masking forms with
// every element kept compile to the plain vprorvq and vprolvq; GCC 12's
// unmasked intrinsics pass an undefined merge operand that
// -Wmaybe-uninitialized reports where they are inlined.
LANEMIX_AVX512 inline __m512i avx512_rotate_right(__m512i x, __m512i count)
{
    return _mm512_maskz_rorv_epi64(0xFF, x, count);
}

LANEMIX_AVX512 inline __m512i avx512_rotate_left(__m512i x, __m512i count)
{
    return _mm512_maskz_rolv_epi64(0xFF, x, count);
}

// The rounds of one schedule on arrays of registers, eight blocks a
// register: the fixed cipher (the cipher's multiplier, rotation 9 and 16
// rounds) and every variant.
struct avx512_kernel {
    __m512i m;        // the multiplier, or its inverse, in each lane
    __m512i rotation; // the right rotation of encryption in each quarter
    int rounds;
    __m512i k[17];

    LANEMIX_AVX512 avx512_kernel(const key_schedule &schedule, std::uint16_t lane_multiplier, int rotation_,
                                 int rounds_)
        : m(_mm512_set1_epi16(static_cast<short>(lane_multiplier))), rotation(_mm512_set1_epi64(rotation_)),
          rounds(rounds_)
    {
        for (int index = 0; index < 17; ++index) {
            k[index] = _mm512_set1_epi64(static_cast<long long>(schedule.subkey[index]));
        }
    }

    // Round r (1..rounds) of encryption.
    template <std::size_t N> LANEMIX_AVX512 void encrypt_round(__m512i (&x)[N], int r) const
    {
#pragma GCC unroll 8
        for (std::size_t index = 0; index < N; ++index) {
            x[index] = _mm512_xor_si512(avx512_rotate_right(_mm512_mullo_epi16(x[index], m), rotation), k[r]);
        }
    }

    template <std::size_t N> LANEMIX_AVX512 void encrypt(__m512i (&x)[N]) const
    {
#pragma GCC unroll 8
        for (std::size_t index = 0; index < N; ++index) {
            x[index] = _mm512_xor_si512(x[index], k[0]);
        }
        for (int r = 1; r <= rounds; ++r) {
            encrypt_round(x, r);
        }
    }

    // `m` holds the inverse here.
    template <std::size_t N> LANEMIX_AVX512 void decrypt(__m512i (&x)[N]) const
    {
#pragma GCC unroll 8
        for (std::size_t index = 0; index < N; ++index) {
            x[index] = _mm512_xor_si512(x[index], k[rounds]);
        }
        for (int r = rounds - 1; r >= 0; --r) {
#pragma GCC unroll 8
            for (std::size_t index = 0; index < N; ++index) {
                x[index] = _mm512_xor_si512(_mm512_mullo_epi16(avx512_rotate_left(x[index], rotation), m), k[r]);
            }
        }
    }
};

} // namespace lanemix

#endif
#endif
