// The avalanche kernel in AVX2 registers, on the rounds of the many-block
// AVX2 implementation. Compiled with function target attributes; run only
// where the processor has AVX2.
#include "blocks_avx2.h"

#if LANEMIX_HAVE_AVX2
#include <immintrin.h>

#include <cstdint>

// __m256i carries attributes (alignment, aliasing) that a template argument
// drops; the workspace's members are __m256i all the same.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wignored-attributes"
#endif

#define LANEMIX_KERNEL_TARGET LANEMIX_AVX2
#include "avalanche_kernel.inc"

namespace lanemix::analysis {

namespace {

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

} // namespace

LANEMIX_AVX2 void run_kernel_avx2(const kernel_job &job, avalanche_tally &out)
{
    run_chunks<avx2_ops>(job, out);
}

} // namespace lanemix::analysis
#endif
