// Variants on plain 64-bit integers, four blocks interleaved. Constant time
// as the fixed cipher: the loops depend on `count` and the round count only.
#include "blocks_variant.h"

#include <bit>

#include "byte_order.h"
#include "cipher_portable.h"
#include "multiplier.h"

namespace lanemix {

namespace {

constexpr std::size_t interleaved = 4;

inline std::uint64_t encrypt_word(std::uint64_t x, const std::uint64_t *k, const cipher_variant &variant)
{
    x ^= k[0];
    for (int round = 1; round <= variant.rounds; ++round) {
        x = std::rotr(portable_lane_multiply(x, variant.multiplier), 9) ^ k[round];
    }
    return x;
}

inline std::uint64_t decrypt_word(std::uint64_t x, const std::uint64_t *k, const cipher_variant &variant)
{
    x ^= k[variant.rounds];
    for (int round = variant.rounds - 1; round >= 0; --round) {
        x = portable_lane_multiply(std::rotl(x, 9), variant.inverse) ^ k[round];
    }
    return x;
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
    std::size_t index = 0;
    for (; index + interleaved <= count; index += interleaved) {
        unsigned char *at = blocks + 8 * index;
        std::uint64_t x[interleaved];
        for (std::size_t lane = 0; lane < interleaved; ++lane) {
            x[lane] = load_le64(at + 8 * lane) ^ k[0];
        }
        for (int round = 1; round <= variant.rounds; ++round) {
            for (std::size_t lane = 0; lane < interleaved; ++lane) {
                x[lane] = std::rotr(portable_lane_multiply(x[lane], variant.multiplier), 9) ^ k[round];
            }
        }
        for (std::size_t lane = 0; lane < interleaved; ++lane) {
            store_le64(at + 8 * lane, x[lane]);
        }
    }
    // The last count % 4 blocks, one at a time.
    unsigned char *tail = blocks + 8 * index;
    for (std::size_t left = count - index; left > 0; --left, tail += 8) {
        store_le64(tail, encrypt_word(load_le64(tail), k, variant));
    }
}

void decrypt_blocks_variant(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                            std::size_t count)
{
    const std::uint64_t *k = schedule.subkey;
    std::size_t index = 0;
    for (; index + interleaved <= count; index += interleaved) {
        unsigned char *at = blocks + 8 * index;
        std::uint64_t x[interleaved];
        for (std::size_t lane = 0; lane < interleaved; ++lane) {
            x[lane] = load_le64(at + 8 * lane) ^ k[variant.rounds];
        }
        for (int round = variant.rounds - 1; round >= 0; --round) {
            for (std::size_t lane = 0; lane < interleaved; ++lane) {
                x[lane] = portable_lane_multiply(std::rotl(x[lane], 9), variant.inverse) ^ k[round];
            }
        }
        for (std::size_t lane = 0; lane < interleaved; ++lane) {
            store_le64(at + 8 * lane, x[lane]);
        }
    }
    // The last count % 4 blocks, one at a time.
    unsigned char *tail = blocks + 8 * index;
    for (std::size_t left = count - index; left > 0; --left, tail += 8) {
        store_le64(tail, decrypt_word(load_le64(tail), k, variant));
    }
}

} // namespace lanemix
