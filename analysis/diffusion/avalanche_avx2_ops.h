// The operations of the avalanche kernel in AVX2 registers, for
// avalanche_avx2.cpp and for avalanche_avx512.cpp, which replaces some of
// them. Include after <immintrin.h> and blocks_avx2.h, where
// LANEMIX_HAVE_AVX2.
#ifndef LANEMIX_ANALYSIS_AVALANCHE_AVX2_OPS_H
#define LANEMIX_ANALYSIS_AVALANCHE_AVX2_OPS_H

#include <immintrin.h>

#include <cstdint>

#include "cipher/blocks_avx2.h"

namespace lanemix::analysis {

struct avx2_ops {
    using vec = __m256i;

    LANEMIX_AVX2 static vec splat(std::uint64_t word) { return _mm256_set1_epi64x(static_cast<long long>(word)); }
    LANEMIX_AVX2 static vec make(const std::uint64_t (&words)[4])
    {
        return _mm256_setr_epi64x(static_cast<long long>(words[0]), static_cast<long long>(words[1]),
                                  static_cast<long long>(words[2]), static_cast<long long>(words[3]));
    }
    LANEMIX_AVX2 static std::uint64_t lane(vec v, int index) { return static_cast<std::uint64_t>(v[index]); }
    LANEMIX_AVX2 static vec multiplier(std::uint16_t m) { return _mm256_set1_epi16(static_cast<short>(m)); }

    // The rotation's two shift counts, as the shift-by-register forms take
    // them: as fast as shifts by an immediate.
    struct shift {
        __m128i right;
        __m128i left;
    };
    LANEMIX_AVX2 static shift rotation(int r) { return {_mm_cvtsi32_si128(r), _mm_cvtsi32_si128(64 - r)}; }
    LANEMIX_AVX2 static vec round(vec x, vec m, vec k, shift r)
    {
        x = _mm256_mullo_epi16(x, m);
        x = _mm256_or_si256(_mm256_srl_epi64(x, r.right), _mm256_sll_epi64(x, r.left));
        return _mm256_xor_si256(x, k);
    }

    // The adders' three-input XOR and majority.
    LANEMIX_AVX2 static vec xor3(vec a, vec b, vec c) { return _mm256_xor_si256(_mm256_xor_si256(a, b), c); }
    LANEMIX_AVX2 static vec majority(vec a, vec b, vec c)
    {
        return _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), c));
    }

    // Popcounts by nibble lookup, summed per word, squared and added.
    LANEMIX_AVX2 static vec add_square_popcount(vec squares, vec d)
    {
        const vec table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2,
                                           2, 3, 2, 3, 3, 4);
        const vec nibble = _mm256_set1_epi8(0x0F);
        const vec low = _mm256_shuffle_epi8(table, _mm256_and_si256(d, nibble));
        const vec high = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(d, 4), nibble));
        const vec counts = _mm256_sad_epu8(_mm256_add_epi8(low, high), _mm256_setzero_si256());
        return _mm256_add_epi64(squares, _mm256_mul_epu32(counts, counts));
    }
};

} // namespace lanemix::analysis

#endif
