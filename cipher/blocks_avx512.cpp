// blocks_avx512: see blocks_avx512.h for speed, requirements and constant time.
#include "cipher/blocks_avx512.h"

#include <cstddef>
#include <cstdint>

#include "cipher/blocks_variant.h"
#include "cipher/cipher_portable.h"
#include "cipher/multiplier.h"

#if LANEMIX_HAVE_AVX512
namespace lanemix {

namespace {

constexpr std::size_t registers = 8;

template <bool Encrypt, std::size_t N> LANEMIX_AVX512 void apply(const avx512_kernel &run, __m512i (&x)[N])
{
    if constexpr (Encrypt) {
        run.encrypt(x);
    } else {
        run.decrypt(x);
    }
}

template <bool Encrypt>
LANEMIX_AVX512 void transform(const avx512_kernel &run, unsigned char *blocks, std::size_t count)
{
    std::size_t index = 0;
    for (; index + 8 * registers <= count; index += 8 * registers) {
        unsigned char *at = blocks + 8 * index;
        __m512i x[registers];
#pragma GCC unroll 8
        for (std::size_t reg = 0; reg < registers; ++reg) {
            x[reg] = _mm512_loadu_si512(at + 64 * reg);
        }
        apply<Encrypt>(run, x);
#pragma GCC unroll 8
        for (std::size_t reg = 0; reg < registers; ++reg) {
            _mm512_storeu_si512(at + 64 * reg, x[reg]);
        }
    }
    // Eight blocks at a time, then the last one to seven by a masked load
    // and store, which touch no byte past the blocks.
    for (; index < count; index += 8) {
        const std::size_t left = count - index < 8 ? count - index : 8;
        const auto mask = static_cast<__mmask8>((1U << left) - 1);
        __m512i x[1] = {_mm512_maskz_loadu_epi64(mask, blocks + 8 * index)};
        apply<Encrypt>(run, x);
        _mm512_mask_storeu_epi64(blocks + 8 * index, mask, x[0]);
    }
}

} // namespace

LANEMIX_AVX512 void encrypt_blocks_avx512(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    transform<true>(avx512_kernel(schedule, multiplier_lane, rotation_bits, 16), blocks, count);
}

LANEMIX_AVX512 void decrypt_blocks_avx512(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    transform<false>(avx512_kernel(schedule, inv_multiplier_lane, rotation_bits, 16), blocks, count);
}

LANEMIX_AVX512 void encrypt_blocks_variant_avx512(const key_schedule &schedule, const cipher_variant &variant,
                                                  unsigned char *blocks, std::size_t count)
{
    transform<true>(avx512_kernel(schedule, variant.multiplier, variant.rotation, variant.rounds), blocks, count);
}

LANEMIX_AVX512 void decrypt_blocks_variant_avx512(const key_schedule &schedule, const cipher_variant &variant,
                                                  unsigned char *blocks, std::size_t count)
{
    transform<false>(avx512_kernel(schedule, variant.inverse, variant.rotation, variant.rounds), blocks, count);
}

// Sixty-four blocks a step in eight registers, as the encryption runs them;
// after each round the eight are XORed together into the round's
// accumulator, and nothing is stored. The last 0 to 63 blocks go through
// round_sums_tail: a masked-out block would still be encrypted and summed.
LANEMIX_AVX512 void round_sums_variant_avx512(const key_schedule &schedule, const cipher_variant &variant,
                                              const unsigned char *blocks, std::size_t count, std::uint64_t (&sums)[16])
{
    const avx512_kernel run(schedule, variant.multiplier, variant.rotation, variant.rounds);
    __m512i acc[16];
    for (__m512i &a : acc) {
        a = _mm512_setzero_si512();
    }
    std::size_t index = 0;
    for (; index + 8 * registers <= count; index += 8 * registers) {
        const unsigned char *at = blocks + 8 * index;
        __m512i x[registers];
#pragma GCC unroll 8
        for (std::size_t reg = 0; reg < registers; ++reg) {
            x[reg] = _mm512_xor_si512(_mm512_loadu_si512(at + 64 * reg), run.k[0]);
        }
        for (int r = 1; r <= run.rounds; ++r) {
            run.encrypt_round(x, r);
            // 0x96: the XOR of three operands in one instruction.
            const __m512i a = _mm512_ternarylogic_epi64(x[0], x[1], x[2], 0x96);
            const __m512i b = _mm512_ternarylogic_epi64(x[3], x[4], x[5], 0x96);
            const __m512i c = _mm512_ternarylogic_epi64(x[6], x[7], a, 0x96);
            acc[r - 1] = _mm512_ternarylogic_epi64(acc[r - 1], b, c, 0x96);
        }
    }
    for (int r = 0; r < variant.rounds; ++r) {
        alignas(64) std::uint64_t eighths[8];
        _mm512_store_si512(eighths, acc[r]);
        std::uint64_t sum = 0;
        for (const std::uint64_t e : eighths) {
            sum ^= e;
        }
        sums[r] ^= sum;
    }
    round_sums_tail(schedule, variant, blocks, index, count, sums);
}

bool cpu_has_avx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
}

} // namespace lanemix
#endif
