// blocks_portable: many blocks on plain 64-bit integers, four at a time.
//
// Requires: nothing beyond C++20; correct on either byte order (explicit
//   little-endian loads and stores).
// Speed: four independent chains interleaved, so that the two 64-bit
//   multiplies of each round of one block overlap those of the others; bound
//   by the integer multiplier (eight multiplies a round for four blocks).
// Constant time: yes. The loops depend on `count` only; the rounds are
//   straight-line, with no branch, lookup or address that depends on the key
//   or the blocks.
#include <cstddef>
#include <cstdint>

#include "blocks_internal.h"
#include "byte_order.h"
#include "cipher_portable.h"

namespace lanemix {

namespace {

constexpr std::size_t interleaved = 4;

} // namespace

void encrypt_blocks_portable(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    const std::uint64_t *k = schedule.subkey;
    std::size_t index = 0;
    for (; index + interleaved <= count; index += interleaved) {
        unsigned char *at = blocks + 8 * index;
        std::uint64_t x[interleaved];
        for (std::size_t lane = 0; lane < interleaved; ++lane) {
            x[lane] = load_le64(at + 8 * lane) ^ k[0];
        }
#pragma GCC unroll 16
        for (int round = 1; round <= 16; ++round) {
            for (std::size_t lane = 0; lane < interleaved; ++lane) {
                x[lane] = portable_encrypt_round(x[lane], k[round]);
            }
        }
        for (std::size_t lane = 0; lane < interleaved; ++lane) {
            store_le64(at + 8 * lane, x[lane]);
        }
    }
    for (; index < count; ++index) {
        store_le64(blocks + 8 * index, portable_encrypt_word(load_le64(blocks + 8 * index), k));
    }
}

void decrypt_blocks_portable(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    const std::uint64_t *k = schedule.subkey;
    std::size_t index = 0;
    for (; index + interleaved <= count; index += interleaved) {
        unsigned char *at = blocks + 8 * index;
        std::uint64_t x[interleaved];
        for (std::size_t lane = 0; lane < interleaved; ++lane) {
            x[lane] = load_le64(at + 8 * lane) ^ k[16];
        }
#pragma GCC unroll 16
        for (int round = 15; round >= 0; --round) {
            for (std::size_t lane = 0; lane < interleaved; ++lane) {
                x[lane] = portable_decrypt_round(x[lane], k[round]);
            }
        }
        for (std::size_t lane = 0; lane < interleaved; ++lane) {
            store_le64(at + 8 * lane, x[lane]);
        }
    }
    for (; index < count; ++index) {
        store_le64(blocks + 8 * index, portable_decrypt_word(load_le64(blocks + 8 * index), k));
    }
}

} // namespace lanemix
