// blocks_avx2: see blocks_avx2.h for speed, requirements and constant time.
#include "cipher/blocks_avx2.h"

#include <cstddef>

#include "cipher/multiplier.h"

#if LANEMIX_HAVE_AVX2
namespace lanemix {

namespace {

// Runs the fixed cipher over many blocks in AVX2 registers, with the direction settled at compile
// time. transform fills a fixed_rounds with the broadcast subkeys and multiplier, then hands it to
// the shared block loop, which calls it on arrays of eight registers or one. For 40 blocks that is
// one call on eight registers and two on one.
template <bool Encrypt> struct fixed_rounds {
    __m256i m;
    __m256i k[17];

    template <std::size_t N> LANEMIX_AVX2 void operator()(__m256i (&x)[N]) const
    {
        if constexpr (Encrypt) {
            avx2_encrypt_registers(x, m, k);
        } else {
            avx2_decrypt_registers(x, m, k);
        }
    }
};

template <bool Encrypt>
LANEMIX_AVX2 void transform(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    fixed_rounds<Encrypt> rounds;
    avx2_broadcast_subkeys(schedule.subkey, rounds.k);
    // Decryption needs the inverse multiplier, because its round undoes the rotation and then the
    // multiply. The cast to short keeps the 16 bits.
    rounds.m = _mm256_set1_epi16(static_cast<short>(Encrypt ? multiplier_lane : inv_multiplier_lane));
    avx2_transform_blocks(blocks, count, rounds);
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
