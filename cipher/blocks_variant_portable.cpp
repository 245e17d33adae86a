// blocks_variant_portable: the variants on plain 64-bit integers, four
// blocks interleaved, as blocks_portable runs the cipher.
//
// Requires: nothing beyond C++20; correct on either byte order.
// Speed: the rounds of blocks_portable with the multiplier and the rotation
//   as run-time operands (a rotate by a register count costs what one by a
//   constant costs) and a loop over the variant's rounds.
// Constant time: yes. The loops depend on `count` and the round count only,
//   and the rotation is a public parameter of the variant; no branch, lookup
//   or address depends on the key or the blocks.
#include <cstddef>
#include <cstdint>

#include "cipher/blocks_interleave.h"
#include "cipher/blocks_internal.h"
#include "cipher/blocks_variant.h"
#include "cipher/cipher_portable.h"

namespace lanemix {

void encrypt_blocks_variant_portable(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                                     std::size_t count)
{
    const std::uint64_t *k = schedule.subkey;
    const auto four = [&](interleaved &x) {
        for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
            x[lane] ^= k[0];
        }
        for (int round = 1; round <= variant.rounds; ++round) {
            for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
                x[lane] = portable_encrypt_round_with(x[lane], variant.multiplier, k[round], variant.rotation);
            }
        }
    };
    transform_interleaved(blocks, count, four);
}

void decrypt_blocks_variant_portable(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                                     std::size_t count)
{
    const std::uint64_t *k = schedule.subkey;
    const auto four = [&](interleaved &x) {
        for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
            x[lane] ^= k[variant.rounds];
        }
        for (int round = variant.rounds - 1; round >= 0; --round) {
            for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
                x[lane] = portable_decrypt_round_with(x[lane], variant.inverse, k[round], variant.rotation);
            }
        }
    };
    transform_interleaved(blocks, count, four);
}

void round_sums_tail(const key_schedule &schedule, const cipher_variant &variant, const unsigned char *blocks,
                     std::size_t from, std::size_t count, std::uint64_t (&sums)[16])
{
    const std::uint64_t *k = schedule.subkey;
    for (std::size_t index = from; index < count; ++index) {
        std::uint64_t x = load_le64(blocks + 8 * index) ^ k[0];
        for (int round = 1; round <= variant.rounds; ++round) {
            x = portable_encrypt_round_with(x, variant.multiplier, k[round], variant.rotation);
            sums[round - 1] ^= x;
        }
    }
}

// Four blocks a step, as the encryption runs them; each round's four
// states XORed into the round's sum.
void round_sums_variant_portable(const key_schedule &schedule, const cipher_variant &variant,
                                 const unsigned char *blocks, std::size_t count, std::uint64_t (&sums)[16])
{
    const std::uint64_t *k = schedule.subkey;
    std::uint64_t acc[16] = {};
    std::size_t index = 0;
    for (; index + interleaved_words <= count; index += interleaved_words) {
        interleaved x;
        for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
            x[lane] = load_le64(blocks + 8 * (index + lane)) ^ k[0];
        }
        for (int round = 1; round <= variant.rounds; ++round) {
            for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
                x[lane] = portable_encrypt_round_with(x[lane], variant.multiplier, k[round], variant.rotation);
            }
            acc[round - 1] ^= (x[0] ^ x[1]) ^ (x[2] ^ x[3]);
        }
    }
    round_sums_tail(schedule, variant, blocks, index, count, acc);
    for (int round = 0; round < variant.rounds; ++round) {
        sums[round] ^= acc[round];
    }
}

} // namespace lanemix
