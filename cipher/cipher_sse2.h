// cipher_sse2: the block transform in the low 64 bits of an SSE2 register.
//
// Requires: x86-64 (SSE2 is part of the base instruction set).
// Speed: about 6 cycles a round on a current x86-64 core: pmullw, then
//   psrlq/psllq in parallel and por for the rotation, then pxor. The block
//   stays in one register for all sixteen rounds and the subkeys are plain
//   loads off the dependency chain. This is the chain's latency bound.
// Constant time: yes. Straight-line code; no branch, lookup or address
//   depends on the key or the block.
// Leaves no MMX/x87 state behind, so emms() has nothing to do for it.
#ifndef LANEMIX_CIPHER_SSE2_H
#define LANEMIX_CIPHER_SSE2_H

#if defined(__x86_64__) && defined(__SSE2__)
#define LANEMIX_HAVE_SSE2 1

#include <emmintrin.h>

#include <cstdint>

#include "cipher/multiplier.h"

inline __m128i sse2_load_subkey(const std::uint64_t *subkey_entry)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(subkey_entry));
}

// One round on every 64-bit half of a register: `m` holds the multiplier in
// each lane, `k` the round key in each half. The many-block implementation
// runs the same instructions.
inline __m128i sse2_encrypt_round_keyed(__m128i x, __m128i m, __m128i k)
{
    x = _mm_mullo_epi16(x, m);
    x = _mm_or_si128(_mm_srli_epi64(x, 9), _mm_slli_epi64(x, 55));
    return _mm_xor_si128(x, k);
}

inline __m128i sse2_decrypt_round_keyed(__m128i x, __m128i m, __m128i k)
{
    x = _mm_or_si128(_mm_slli_epi64(x, 9), _mm_srli_epi64(x, 55));
    x = _mm_mullo_epi16(x, m);
    return _mm_xor_si128(x, k);
}

inline __m128i sse2_encrypt_round(__m128i x, __m128i m, const std::uint64_t *round_key)
{
    return sse2_encrypt_round_keyed(x, m, sse2_load_subkey(round_key));
}

inline __m128i sse2_decrypt_round(__m128i x, __m128i m, const std::uint64_t *round_key)
{
    return sse2_decrypt_round_keyed(x, m, sse2_load_subkey(round_key));
}

// The sixteen rounds on a register, written out; `m` holds the multiplier in
// all lanes of its low 64 bits.
inline __m128i sse2_encrypt_register(__m128i x, __m128i m, const std::uint64_t *subkeys)
{
    x = _mm_xor_si128(x, sse2_load_subkey(&subkeys[0]));
    x = sse2_encrypt_round(x, m, &subkeys[1]);
    x = sse2_encrypt_round(x, m, &subkeys[2]);
    x = sse2_encrypt_round(x, m, &subkeys[3]);
    x = sse2_encrypt_round(x, m, &subkeys[4]);
    x = sse2_encrypt_round(x, m, &subkeys[5]);
    x = sse2_encrypt_round(x, m, &subkeys[6]);
    x = sse2_encrypt_round(x, m, &subkeys[7]);
    x = sse2_encrypt_round(x, m, &subkeys[8]);
    x = sse2_encrypt_round(x, m, &subkeys[9]);
    x = sse2_encrypt_round(x, m, &subkeys[10]);
    x = sse2_encrypt_round(x, m, &subkeys[11]);
    x = sse2_encrypt_round(x, m, &subkeys[12]);
    x = sse2_encrypt_round(x, m, &subkeys[13]);
    x = sse2_encrypt_round(x, m, &subkeys[14]);
    x = sse2_encrypt_round(x, m, &subkeys[15]);
    x = sse2_encrypt_round(x, m, &subkeys[16]);
    return x;
}

inline __m128i sse2_decrypt_register(__m128i x, __m128i m, const std::uint64_t *subkeys)
{
    x = _mm_xor_si128(x, sse2_load_subkey(&subkeys[16]));
    x = sse2_decrypt_round(x, m, &subkeys[15]);
    x = sse2_decrypt_round(x, m, &subkeys[14]);
    x = sse2_decrypt_round(x, m, &subkeys[13]);
    x = sse2_decrypt_round(x, m, &subkeys[12]);
    x = sse2_decrypt_round(x, m, &subkeys[11]);
    x = sse2_decrypt_round(x, m, &subkeys[10]);
    x = sse2_decrypt_round(x, m, &subkeys[9]);
    x = sse2_decrypt_round(x, m, &subkeys[8]);
    x = sse2_decrypt_round(x, m, &subkeys[7]);
    x = sse2_decrypt_round(x, m, &subkeys[6]);
    x = sse2_decrypt_round(x, m, &subkeys[5]);
    x = sse2_decrypt_round(x, m, &subkeys[4]);
    x = sse2_decrypt_round(x, m, &subkeys[3]);
    x = sse2_decrypt_round(x, m, &subkeys[2]);
    x = sse2_decrypt_round(x, m, &subkeys[1]);
    x = sse2_decrypt_round(x, m, &subkeys[0]);
    return x;
}

#else
#define LANEMIX_HAVE_SSE2 0
#endif
#endif
