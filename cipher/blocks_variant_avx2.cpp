// blocks_variant_avx2: the variants in AVX2 registers, four blocks a
// register, eight registers in flight, as blocks_avx2 runs the cipher.
//
// Requires: x86-64. The functions carry the target attribute "avx2" and are
//   called only where the processor reports AVX2, as those of blocks_avx2.
// Speed: the instructions of the fixed kernel, with the multiplier a register
//   operand of vpmullw and the rotation the variable shifts vpsrlvq and
//   vpsllvq (the count in each quarter of a ymm): one micro-op each on
//   Skylake-family cores by their published tables, where the count-in-xmm
//   forms vpsrlq/vpsllq ymm, xmm take two; on the AMD core of the benchmarks
//   both cost what the immediate shifts cost. The round loop runs the
//   variant's round count (unrolling it gained nothing here). Within a few
//   per cent of encrypt_blocks/avx2 and decrypt_blocks/avx2 (the benchmarks'
//   *_blocks_variant/avx2/*).
// Constant time: yes. The loops depend on `count` and the round count only,
//   and the shift counts are the rotation: all public parameters of the
//   variant. No branch, lookup or address depends on the key or the blocks.
#include <cstddef>

#include "cipher/blocks_avx2.h"
#include "cipher/blocks_internal.h"
#include "cipher/blocks_variant.h"

#if LANEMIX_HAVE_AVX2
namespace lanemix {

namespace {

template <bool Encrypt> struct variant_rounds {
    __m256i m;     // the multiplier, or its inverse, in each lane
    __m256i right; // the shift counts of the rotation, in each quarter
    __m256i left;
    int rounds;
    __m256i k[17];

    template <std::size_t N> LANEMIX_AVX2 void operator()(__m256i (&x)[N]) const
    {
        if constexpr (Encrypt) {
#pragma GCC unroll 8
            for (std::size_t index = 0; index < N; ++index) {
                x[index] = _mm256_xor_si256(x[index], k[0]);
            }
            for (int r = 1; r <= rounds; ++r) {
#pragma GCC unroll 8
                for (std::size_t index = 0; index < N; ++index) {
                    __m256i y = _mm256_mullo_epi16(x[index], m);
                    y = _mm256_or_si256(_mm256_srlv_epi64(y, right), _mm256_sllv_epi64(y, left));
                    x[index] = _mm256_xor_si256(y, k[r]);
                }
            }
        } else {
#pragma GCC unroll 8
            for (std::size_t index = 0; index < N; ++index) {
                x[index] = _mm256_xor_si256(x[index], k[rounds]);
            }
            for (int r = rounds - 1; r >= 0; --r) {
#pragma GCC unroll 8
                for (std::size_t index = 0; index < N; ++index) {
                    __m256i y = _mm256_or_si256(_mm256_sllv_epi64(x[index], left), _mm256_srlv_epi64(x[index], right));
                    y = _mm256_mullo_epi16(y, m);
                    x[index] = _mm256_xor_si256(y, k[r]);
                }
            }
        }
    }
};

template <bool Encrypt> LANEMIX_AVX2 void transform(const key_schedule &schedule, const cipher_variant &variant,
                                                    unsigned char *blocks, std::size_t count)
{
    variant_rounds<Encrypt> rounds;
    avx2_broadcast_subkeys(schedule.subkey, rounds.k);
    rounds.m = _mm256_set1_epi16(static_cast<short>(Encrypt ? variant.multiplier : variant.inverse));
    // Encryption rotates right by the rotation, decryption left.
    const int right = Encrypt ? variant.rotation : 64 - variant.rotation;
    rounds.right = _mm256_set1_epi64x(right);
    rounds.left = _mm256_set1_epi64x(64 - right);
    rounds.rounds = variant.rounds;
    avx2_transform_blocks(blocks, count, rounds);
}

} // namespace

LANEMIX_AVX2 void encrypt_blocks_variant_avx2(const key_schedule &schedule, const cipher_variant &variant,
                                              unsigned char *blocks, std::size_t count)
{
    transform<true>(schedule, variant, blocks, count);
}

LANEMIX_AVX2 void decrypt_blocks_variant_avx2(const key_schedule &schedule, const cipher_variant &variant,
                                              unsigned char *blocks, std::size_t count)
{
    transform<false>(schedule, variant, blocks, count);
}

} // namespace lanemix
#endif
