// blocks_avx2: see blocks_avx2.h for speed, requirements and constant time.
#include "blocks_avx2.h"

#include <cstddef>
#include <cstring>

#include "multiplier.h"

#if LANEMIX_HAVE_AVX2
namespace lanemix {

namespace {

constexpr std::size_t registers = 8;

LANEMIX_AVX2 inline __m256i load4(const unsigned char *at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
}

LANEMIX_AVX2 inline void store4(unsigned char *at, __m256i x)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(at), x);
}

template <bool Encrypt, std::size_t N> LANEMIX_AVX2 inline void run(__m256i (&x)[N], __m256i m, const __m256i (&k)[17])
{
    if constexpr (Encrypt) {
        avx2_encrypt_registers(x, m, k);
    } else {
        avx2_decrypt_registers(x, m, k);
    }
}

template <bool Encrypt>
LANEMIX_AVX2 void transform(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    __m256i k[17];
    avx2_broadcast_subkeys(schedule.subkey, k);
    const __m256i m = _mm256_set1_epi16(static_cast<short>(Encrypt ? multiplier_lane : inv_multiplier_lane));

    std::size_t index = 0;
    for (; index + 4 * registers <= count; index += 4 * registers) {
        unsigned char *at = blocks + 8 * index;
        __m256i x[registers];
        for (std::size_t reg = 0; reg < registers; ++reg) {
            x[reg] = load4(at + 32 * reg);
        }
        run<Encrypt>(x, m, k);
        for (std::size_t reg = 0; reg < registers; ++reg) {
            store4(at + 32 * reg, x[reg]);
        }
    }
    for (; index + 4 <= count; index += 4) {
        __m256i x[1] = {load4(blocks + 8 * index)};
        run<Encrypt>(x, m, k);
        store4(blocks + 8 * index, x[0]);
    }
    if (index < count) {
        // The last one to three blocks, through a buffer of four.
        const std::size_t bytes = 8 * (count - index);
        unsigned char buffer[32] = {};
        std::memcpy(buffer, blocks + 8 * index, bytes);
        __m256i x[1] = {load4(buffer)};
        run<Encrypt>(x, m, k);
        store4(buffer, x[0]);
        std::memcpy(blocks + 8 * index, buffer, bytes);
    }
}

} // namespace

LANEMIX_AVX2 void encrypt_blocks_avx2(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    transform<true>(schedule, blocks, count);
}

LANEMIX_AVX2 void decrypt_blocks_avx2(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    transform<false>(schedule, blocks, count);
}

bool cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

} // namespace lanemix
#endif
