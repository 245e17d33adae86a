// The cipher's state, its key schedule and the dispatch of encrypt() and
// decrypt() to the implementation chosen at configure time.
#include "cipher.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "byte_order.h"
#include "cipher_internal.h"
#include "cipher_portable.h"
#include "cipher_sse2.h"
#include "multiplier.h"

alignas(16) BYTE key[16];
alignas(16) BYTE block[8];

namespace {

[[maybe_unused]] alignas(8) const std::uint64_t multiplier = in_all_lanes(multiplier_lane);
[[maybe_unused]] alignas(8) const std::uint64_t inv_multiplier = in_all_lanes(inv_multiplier_lane);

// Zero at start: the subkeys of the all-zero key, which is what `key` holds.
alignas(8) std::uint64_t subkey[17];

// One step of the schedule: the halves turn a nibble each, in opposite
// directions, so they meet a byte further on every step.
inline std::uint64_t schedule_step(std::uint64_t &first, std::uint64_t &second)
{
    first = std::rotr(first, 4);
    second = std::rotl(second, 4);
    return first ^ second;
}

} // namespace

void initkey()
{
    std::uint64_t first = load_le64(key);
    std::uint64_t second = load_le64(key + 8);
    subkey[0] = first ^ second;
    subkey[1] = schedule_step(first, second);
    subkey[2] = schedule_step(first, second);
    subkey[3] = schedule_step(first, second);
    subkey[4] = schedule_step(first, second);
    subkey[5] = schedule_step(first, second);
    subkey[6] = schedule_step(first, second);
    subkey[7] = schedule_step(first, second);
    subkey[8] = schedule_step(first, second);
    subkey[9] = schedule_step(first, second);
    subkey[10] = schedule_step(first, second);
    subkey[11] = schedule_step(first, second);
    subkey[12] = schedule_step(first, second);
    subkey[13] = schedule_step(first, second);
    subkey[14] = schedule_step(first, second);
    subkey[15] = schedule_step(first, second);
    subkey[16] = schedule_step(first, second);
}

void read_subkeys(std::uint64_t out[17])
{
    std::memcpy(out, subkey, sizeof subkey);
}

void encrypt_portable()
{
    store_le64(block, portable_encrypt_word(load_le64(block), subkey));
}

void decrypt_portable()
{
    store_le64(block, portable_decrypt_word(load_le64(block), subkey));
}

#if LANEMIX_HAVE_SSE2
void encrypt_sse2()
{
    const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&multiplier));
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(block));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(block), sse2_encrypt_register(x, m, subkey));
}

void decrypt_sse2()
{
    const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&inv_multiplier));
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(block));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(block), sse2_decrypt_register(x, m, subkey));
}
#endif

// The implementation chosen when the library was configured.
#if defined(LANEMIX_CIPHER_SSE2)
#if !LANEMIX_HAVE_SSE2
#error "CIPHER_IMPL=sse2 needs an x86-64 target"
#endif
#define LANEMIX_CHOSEN(operation) operation##_sse2
#define LANEMIX_CHOSEN_NAME "sse2"
#else
#define LANEMIX_CHOSEN(operation) operation##_portable
#define LANEMIX_CHOSEN_NAME "portable"
#endif

void encrypt()
{
    LANEMIX_CHOSEN(encrypt)();
}

void decrypt()
{
    LANEMIX_CHOSEN(decrypt)();
}

const char *cipher_implementation()
{
    return LANEMIX_CHOSEN_NAME;
}

// Neither implementation touches the MMX/x87 register file.
void emms() {}
