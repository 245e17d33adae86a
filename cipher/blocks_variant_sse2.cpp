// blocks_variant_sse2: the variants in SSE2 registers, two blocks a
// register, eight registers in flight, as blocks_sse2 runs the cipher.
//
// Requires: x86-64 (SSE2 is part of the base instruction set).
// Speed: the instructions of the fixed kernel, with the multiplier a register
//   operand of pmullw and the rotation the shift-by-register forms of psrlq
//   and psllq (counts in an xmm), which cost what the immediate forms cost;
//   the rounds unrolled for each count 1..16. As fast as encrypt_blocks/sse2
//   and decrypt_blocks/sse2 (the benchmarks' *_blocks_variant/sse2/*).
// Constant time: yes. The loops depend on `count` and the round count only,
//   and the shift counts are the rotation: all public parameters of the
//   variant. No branch, lookup or address depends on the key or the blocks.
#include <cstddef>
#include <cstdint>

#include "cipher/blocks_internal.h"
#include "cipher/blocks_sse2.h"
#include "cipher/blocks_variant.h"

#if LANEMIX_HAVE_SSE2
namespace lanemix {

namespace {

// The variant's round in registers: the multiplier (or its inverse) in each
// lane, and the two shift counts of its rotation.
struct sse2_variant_round {
    __m128i m;
    __m128i right;
    __m128i left;
};

template <int Rounds, std::size_t N>
inline void encrypt_registers(__m128i (&x)[N], const sse2_variant_round &round, const __m128i *k)
{
#pragma GCC unroll 8
    for (std::size_t index = 0; index < N; ++index) {
        x[index] = _mm_xor_si128(x[index], k[0]);
    }
#pragma GCC unroll 16
    for (int r = 1; r <= Rounds; ++r) {
#pragma GCC unroll 8
        for (std::size_t index = 0; index < N; ++index) {
            __m128i y = _mm_mullo_epi16(x[index], round.m);
            y = _mm_or_si128(_mm_srl_epi64(y, round.right), _mm_sll_epi64(y, round.left));
            y = _mm_xor_si128(y, k[r]);
            sse2_keep_in_register(y);
            x[index] = y;
        }
    }
}

template <int Rounds, std::size_t N>
inline void decrypt_registers(__m128i (&x)[N], const sse2_variant_round &round, const __m128i *k)
{
#pragma GCC unroll 8
    for (std::size_t index = 0; index < N; ++index) {
        x[index] = _mm_xor_si128(x[index], k[Rounds]);
    }
#pragma GCC unroll 16
    for (int r = Rounds - 1; r >= 0; --r) {
#pragma GCC unroll 8
        for (std::size_t index = 0; index < N; ++index) {
            __m128i y = _mm_or_si128(_mm_sll_epi64(x[index], round.left), _mm_srl_epi64(x[index], round.right));
            y = _mm_mullo_epi16(y, round.m);
            y = _mm_xor_si128(y, k[r]);
            sse2_keep_in_register(y);
            x[index] = y;
        }
    }
}

template <bool Encrypt>
void transform(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks, std::size_t count)
{
    __m128i subkeys[17];
    sse2_broadcast_subkeys(schedule.subkey, subkeys);
    // Encryption rotates right by the rotation, decryption left.
    const int right = Encrypt ? variant.rotation : 64 - variant.rotation;
    const sse2_variant_round round = {
        _mm_set1_epi16(static_cast<short>(Encrypt ? variant.multiplier : variant.inverse)), _mm_cvtsi32_si128(right),
        _mm_cvtsi32_si128(64 - right)};
    with_round_count(variant.rounds, [&](auto rounds) {
        sse2_transform_blocks(blocks, count, [&](auto &x) {
            const __m128i *k = sse2_subkeys_from_memory(subkeys);
            if constexpr (Encrypt) {
                encrypt_registers<decltype(rounds)::value>(x, round, k);
            } else {
                decrypt_registers<decltype(rounds)::value>(x, round, k);
            }
        });
    });
}

} // namespace

void encrypt_blocks_variant_sse2(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                                 std::size_t count)
{
    transform<true>(schedule, variant, blocks, count);
}

void decrypt_blocks_variant_sse2(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                                 std::size_t count)
{
    transform<false>(schedule, variant, blocks, count);
}

// Sixteen blocks a step in eight registers, the rounds unrolled for the
// count as the encryption has them; after each round the eight are XORed
// together into the round's accumulator, and nothing is stored.
void round_sums_variant_sse2(const key_schedule &schedule, const cipher_variant &variant, const unsigned char *blocks,
                             std::size_t count, std::uint64_t (&sums)[16])
{
    constexpr std::size_t registers = 8;
    __m128i subkeys[17];
    sse2_broadcast_subkeys(schedule.subkey, subkeys);
    const sse2_variant_round round = {_mm_set1_epi16(static_cast<short>(variant.multiplier)),
                                      _mm_cvtsi32_si128(variant.rotation), _mm_cvtsi32_si128(64 - variant.rotation)};
    __m128i acc[16];
    for (__m128i &a : acc) {
        a = _mm_setzero_si128();
    }
    std::size_t index = 0;
    with_round_count(variant.rounds, [&](auto rounds) {
        constexpr int count_of_rounds = decltype(rounds)::value;
        for (; index + 2 * registers <= count; index += 2 * registers) {
            const unsigned char *at = blocks + 8 * index;
            const __m128i *k = sse2_subkeys_from_memory(subkeys);
            __m128i x[registers];
#pragma GCC unroll 8
            for (std::size_t reg = 0; reg < registers; ++reg) {
                x[reg] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * reg)), k[0]);
            }
#pragma GCC unroll 16
            for (int r = 1; r <= count_of_rounds; ++r) {
#pragma GCC unroll 8
                for (std::size_t reg = 0; reg < registers; ++reg) {
                    __m128i y = _mm_mullo_epi16(x[reg], round.m);
                    y = _mm_or_si128(_mm_srl_epi64(y, round.right), _mm_sll_epi64(y, round.left));
                    y = _mm_xor_si128(y, k[r]);
                    sse2_keep_in_register(y);
                    x[reg] = y;
                }
                const __m128i a = _mm_xor_si128(_mm_xor_si128(x[0], x[1]), _mm_xor_si128(x[2], x[3]));
                const __m128i b = _mm_xor_si128(_mm_xor_si128(x[4], x[5]), _mm_xor_si128(x[6], x[7]));
                acc[r - 1] = _mm_xor_si128(acc[r - 1], _mm_xor_si128(a, b));
            }
        }
    });
    for (int r = 0; r < variant.rounds; ++r) {
        alignas(16) std::uint64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(halves), acc[r]);
        sums[r] ^= halves[0] ^ halves[1];
    }
    round_sums_tail(schedule, variant, blocks, index, count, sums);
}

} // namespace lanemix
#endif
