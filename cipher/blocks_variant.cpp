// Variants on plain 64-bit integers, four blocks interleaved. Constant time
// as the fixed cipher: the loops depend on `count` and the round count only.
#include "blocks_variant.h"

#include <bit>

#include "blocks_interleave.h"
#include "cipher_portable.h"
#include "multiplier.h"

namespace lanemix {

namespace {

inline std::uint64_t encrypt_round(std::uint64_t x, std::uint64_t round_key, const cipher_variant &variant)
{
    return std::rotr(portable_lane_multiply(x, variant.multiplier), 9) ^ round_key;
}

inline std::uint64_t decrypt_round(std::uint64_t x, std::uint64_t round_key, const cipher_variant &variant)
{
    return portable_lane_multiply(std::rotl(x, 9), variant.inverse) ^ round_key;
}

} // namespace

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
                x[lane] = encrypt_round(x[lane], k[round], variant);
            }
        }
    };
    const auto one = [&](std::uint64_t x) {
        interleaved single = {x};
        four(single);
        return single[0];
    };
    transform_interleaved(blocks, count, four, one);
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
                x[lane] = decrypt_round(x[lane], k[round], variant);
            }
        }
    };
    const auto one = [&](std::uint64_t x) {
        interleaved single = {x};
        four(single);
        return single[0];
    };
    transform_interleaved(blocks, count, four, one);
}

} // namespace lanemix
