// The cipher's global state, initkey() on the shared key schedule, and the
// dispatch of encrypt() and decrypt() to the implementation chosen at
// configure time.
#include "cipher/cipher.h"

#include <cstdint>
#include <cstring>

#include "cipher/blocks.h"
#include "cipher/byte_order.h"
#include "cipher/cipher_internal.h"
#include "cipher/cipher_portable.h"
#include "cipher/cipher_sse2.h"
#include "cipher/multiplier.h"

alignas(16) BYTE key[16];
alignas(16) BYTE block[8];

namespace {

[[maybe_unused]] alignas(8) const std::uint64_t multiplier = in_all_lanes(multiplier_lane);
[[maybe_unused]] alignas(8) const std::uint64_t inv_multiplier = in_all_lanes(inv_multiplier_lane);

// Zero at start: the subkeys of the all-zero key, which is what `key` holds.
alignas(8) std::uint64_t subkey[17];

} // namespace

void initkey()
{
    const lanemix::key_schedule schedule = lanemix::schedule_key(key);
    std::memcpy(subkey, schedule.subkey, sizeof subkey);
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
