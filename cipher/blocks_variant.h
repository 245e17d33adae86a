// Variants of the cipher for the toolbox: any odd multiplier and 1 to 16
// rounds, on many blocks. Internal; not installed.
#ifndef LANEMIX_BLOCKS_VARIANT_H
#define LANEMIX_BLOCKS_VARIANT_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "blocks.h"

namespace lanemix {

struct cipher_variant {
    std::uint16_t multiplier; // odd
    std::uint16_t inverse;    // multiplier * inverse = 1 modulo 65536
    int rounds;               // 1 to 16
};

// The variant, or nothing when the multiplier is even or above 0xFFFF, or
// the rounds lie outside 1..16.
std::optional<cipher_variant> make_variant(std::uint32_t multiplier, int rounds);

// The XOR with subkey 0, then rounds 1..rounds with subkeys 1..rounds;
// decryption undoes exactly those. In place, any alignment.
void encrypt_blocks_variant(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                            std::size_t count);
void decrypt_blocks_variant(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                            std::size_t count);

} // namespace lanemix

#endif
