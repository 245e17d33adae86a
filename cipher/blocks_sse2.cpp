// blocks_sse2: see blocks_sse2.h for speed, requirements and constant time.
#include "cipher/blocks_sse2.h"

#include <cstddef>

#include "cipher/blocks_internal.h"
#include "cipher/multiplier.h"

#if LANEMIX_HAVE_SSE2
namespace lanemix {

namespace {

// Runs the fixed cipher over many blocks in SSE2 registers, both directions sharing one template.
// Subkeys and multiplier are broadcast once per call, then the block loop applies the rounds: 19
// blocks take one step of sixteen, one pair and one odd block.
template <bool Encrypt> void transform(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    __m128i k[17];
    sse2_broadcast_subkeys(schedule.subkey, k);
    const __m128i m = _mm_set1_epi16(static_cast<short>(Encrypt ? multiplier_lane : inv_multiplier_lane));
    // Taking x as auto & keeps its array type, so the register count, 8 or 1, is deduced; a
    // pointer would lose it.
    sse2_transform_blocks(blocks, count, [&](auto &x) {
        if constexpr (Encrypt) {
            sse2_encrypt_registers(x, m, k);
        } else {
            sse2_decrypt_registers(x, m, k);
        }
    });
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
