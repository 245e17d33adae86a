// Variants of the cipher for the toolbox: any odd multiplier, 1 to 16
// rounds, any rotation 1..63, and the standard key schedule or one with
// round constants, on many blocks. Internal; not installed.
#ifndef LANEMIX_BLOCKS_VARIANT_H
#define LANEMIX_BLOCKS_VARIANT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cipher/blocks.h"

namespace lanemix {

// `standard`: the subkeys as schedule_key() derives them. `constants`: the same,
// each subkey i then XORed with round_constants[i], which breaks the
// rotational and sliding symmetries of the plain schedule.
enum class key_schedule_kind { standard, constants };

struct cipher_variant {
    std::uint16_t multiplier; // odd
    std::uint16_t inverse;    // multiplier * inverse = 1 modulo 65536
    int rounds;               // 1 to 16
    int rotation = 9;         // 1 to 63: the right rotation of the round
    key_schedule_kind schedule_kind = key_schedule_kind::standard;
};

// The variant, or nothing when the multiplier is even or above 0xFFFF, the
// rounds lie outside 1..16 or the rotation outside 1..63.
std::optional<cipher_variant> make_variant(std::uint32_t multiplier, int rounds, int rotation = 9,
                                           key_schedule_kind schedule_kind = key_schedule_kind::standard);

// True for the default variant: sixteen rounds of 0x9E37, rotation 9, the
// standard schedule (it runs on the fixed many-block path).
bool is_default_variant(const cipher_variant &variant);

// The constants of the `constants` schedule: the finaliser of SplitMix64
// applied to i + 1 times the 64-bit golden ratio, i = 0..16.
extern const std::uint64_t round_constants[17];

// The subkeys of the variant's schedule.
key_schedule schedule_key_variant(const unsigned char key[16], const cipher_variant &variant);

// "standard" or "constants", and back (nothing for another name).
const char *key_schedule_name(key_schedule_kind kind);
std::optional<key_schedule_kind> key_schedule_from_name(std::string_view name);

// The XOR with subkey 0, then rounds 1..rounds with subkeys 1..rounds;
// decryption undoes exactly those. In place, any alignment; on the
// implementation that encrypt_blocks() runs on (LANEMIX_IMPL applies), at
// the speed of the fixed cipher there.
void encrypt_blocks_variant(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                            std::size_t count);
void decrypt_blocks_variant(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                            std::size_t count);

// The cube sums of the integral analysis: for r = 1..variant.rounds, the
// XOR over the `count` blocks of the state after round r (as block words,
// subkey 0 XORed in first) is XORed into sums[r - 1]; the others and the
// blocks are left as they are. On the implementation that encrypt_blocks()
// runs on: each block stays in registers through its rounds, one XOR more a
// round than encrypt_blocks_variant() and no store.
void round_sums_variant(const key_schedule &schedule, const cipher_variant &variant, const unsigned char *blocks,
                        std::size_t count, std::uint64_t (&sums)[16]);

// Calls f(std::integral_constant<int, rounds>{}) for rounds 1..16, so that
// a kernel's round loop is unrolled for the variant's count (a run-time loop
// costs the SSE2 kernel about 5%; AVX2 nothing measurable). The round count
// is public; the one branch on it reveals nothing secret.
template <class F> inline void with_round_count(int rounds, F f)
{
    [&]<int... R>(std::integer_sequence<int, R...>)
    {
        (void)((rounds == R + 1 && (f(std::integral_constant<int, R + 1>{}), true)) || ...);
    }
    (std::make_integer_sequence<int, 16>{});
}

} // namespace lanemix

#endif
