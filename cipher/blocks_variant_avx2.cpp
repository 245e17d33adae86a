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
#include <cstdint>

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

// Thirty-two blocks a step in eight registers, as the encryption runs
// them; after each round the eight are XORed together into the round's
// accumulator (one XOR a register a round), and nothing is stored.
LANEMIX_AVX2 void round_sums_variant_avx2(const key_schedule &schedule, const cipher_variant &variant,
                                          const unsigned char *blocks, std::size_t count, std::uint64_t (&sums)[16])
{
    constexpr std::size_t registers = 8;
    __m256i k[17];
    avx2_broadcast_subkeys(schedule.subkey, k);
    const __m256i m = _mm256_set1_epi16(static_cast<short>(variant.multiplier));
    const __m256i right = _mm256_set1_epi64x(variant.rotation);
    const __m256i left = _mm256_set1_epi64x(64 - variant.rotation);
    __m256i acc[16];
    for (__m256i &a : acc) {
        a = _mm256_setzero_si256();
    }
    std::size_t index = 0;
    for (; index + 4 * registers <= count; index += 4 * registers) {
        const unsigned char *at = blocks + 8 * index;
        __m256i x[registers];
#pragma GCC unroll 8
        for (std::size_t reg = 0; reg < registers; ++reg) {
            x[reg] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 32 * reg)), k[0]);
        }
        for (int r = 1; r <= variant.rounds; ++r) {
#pragma GCC unroll 8
            for (std::size_t reg = 0; reg < registers; ++reg) {
                __m256i y = _mm256_mullo_epi16(x[reg], m);
                y = _mm256_or_si256(_mm256_srlv_epi64(y, right), _mm256_sllv_epi64(y, left));
                x[reg] = _mm256_xor_si256(y, k[r]);
            }
            const __m256i a = _mm256_xor_si256(_mm256_xor_si256(x[0], x[1]), _mm256_xor_si256(x[2], x[3]));
            const __m256i b = _mm256_xor_si256(_mm256_xor_si256(x[4], x[5]), _mm256_xor_si256(x[6], x[7]));
            acc[r - 1] = _mm256_xor_si256(acc[r - 1], _mm256_xor_si256(a, b));
        }
    }
    for (int r = 0; r < variant.rounds; ++r) {
        alignas(32) std::uint64_t quarters[4];
        _mm256_store_si256(reinterpret_cast<__m256i *>(quarters), acc[r]);
        sums[r] ^= (quarters[0] ^ quarters[1]) ^ (quarters[2] ^ quarters[3]);
    }
    round_sums_tail(schedule, variant, blocks, index, count, sums);
}

} // namespace lanemix
#endif
