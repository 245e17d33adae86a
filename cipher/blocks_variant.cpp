// Variants on plain 64-bit integers, four blocks interleaved. Constant time
// as the fixed cipher: the loops depend on `count` and the round count only.
#include "blocks_variant.h"

#include "blocks_interleave.h"
#include "cipher_portable.h"
#include "multiplier.h"

namespace lanemix {

std::optional<cipher_variant> make_variant(std::uint32_t multiplier, int rounds)
{
    if (multiplier % 2 == 0 || multiplier > 0xFFFFU || rounds < 1 || rounds > 16) {
        return std::nullopt;
    }
    const auto lane = static_cast<std::uint16_t>(multiplier);
    return cipher_variant{lane, inverse_mod_65536(lane), rounds};
}

void encrypt_blocks_variant(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                            std::size_t count)
{
    const std::uint64_t *k = schedule.subkey;
    const auto four = [&](interleaved &x) {
        for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
            x[lane] ^= k[0];
        }
        for (int round = 1; round <= variant.rounds; ++round) {
            for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
                x[lane] = portable_encrypt_round_with(x[lane], variant.multiplier, k[round]);
            }
        }
    };
    transform_interleaved(blocks, count, four);
}

void decrypt_blocks_variant(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                            std::size_t count)
{
    const std::uint64_t *k = schedule.subkey;
    const auto four = [&](interleaved &x) {
        for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
            x[lane] ^= k[variant.rounds];
        }
        for (int round = variant.rounds - 1; round >= 0; --round) {
            for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
                x[lane] = portable_decrypt_round_with(x[lane], variant.inverse, k[round]);
            }
        }
    };
    transform_interleaved(blocks, count, four);
}

} // namespace lanemix
