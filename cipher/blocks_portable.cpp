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

#include "cipher/blocks_interleave.h"
#include "cipher/blocks_internal.h"
#include "cipher/cipher_portable.h"

namespace lanemix {

void encrypt_blocks_portable(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    const std::uint64_t *k = schedule.subkey;
    transform_interleaved(
        blocks, count, [k](interleaved &x) { portable_encrypt_interleaved(x, k); },
        [k](std::uint64_t x) { return portable_encrypt_word(x, k); });
}

void decrypt_blocks_portable(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    const std::uint64_t *k = schedule.subkey;
    transform_interleaved(
        blocks, count, [k](interleaved &x) { portable_decrypt_interleaved(x, k); },
        [k](std::uint64_t x) { return portable_decrypt_word(x, k); });
}

} // namespace lanemix
