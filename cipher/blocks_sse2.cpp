// blocks_sse2: see blocks_sse2.h for speed, requirements and constant time.
#include "blocks_sse2.h"

#include <cstddef>

#include "blocks_internal.h"
#include "multiplier.h"

#if LANEMIX_HAVE_SSE2
namespace lanemix {

namespace {

constexpr std::size_t registers = 8;

inline __m128i load2(const unsigned char *at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

inline void store2(unsigned char *at, __m128i x)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), x);
}

template <bool Encrypt> void transform(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    __m128i k[17];
    sse2_broadcast_subkeys(schedule.subkey, k);
    const __m128i m = _mm_set1_epi16(static_cast<short>(Encrypt ? multiplier_lane : inv_multiplier_lane));
    const auto run = [&](auto &x) {
        if constexpr (Encrypt) {
            sse2_encrypt_registers(x, m, k);
        } else {
            sse2_decrypt_registers(x, m, k);
        }
    };

    std::size_t index = 0;
    for (; index + 2 * registers <= count; index += 2 * registers) {
        unsigned char *at = blocks + 8 * index;
        __m128i x[registers];
        for (std::size_t reg = 0; reg < registers; ++reg) {
            x[reg] = load2(at + 16 * reg);
        }
        run(x);
        for (std::size_t reg = 0; reg < registers; ++reg) {
            store2(at + 16 * reg, x[reg]);
        }
    }
    for (; index + 2 <= count; index += 2) {
        __m128i x[1] = {load2(blocks + 8 * index)};
        run(x);
        store2(blocks + 8 * index, x[0]);
    }
    if (index < count) {
        __m128i x[1] = {_mm_loadl_epi64(reinterpret_cast<const __m128i *>(blocks + 8 * index))};
        run(x);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(blocks + 8 * index), x[0]);
    }
}

} // namespace

void encrypt_blocks_sse2(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    transform<true>(schedule, blocks, count);
}

void decrypt_blocks_sse2(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    transform<false>(schedule, blocks, count);
}

} // namespace lanemix
#endif
