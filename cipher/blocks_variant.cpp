// The variants' parameters and key schedules, and their many-block calls,
// which run on the implementation that the fixed cipher's run on.
#include "cipher/blocks_variant.h"

#include "cipher/blocks_internal.h"
#include "cipher/cipher_portable.h"
#include "cipher/multiplier.h"

namespace lanemix {

namespace {

// Checks and builds a variant's parameters, derives its subkeys, and hands many-block work to the
// implementation that chosen_blocks_impl() returns. make_variant() comes first, since it rejects
// bad parameters and computes the inverse multiplier that decryption uses; the block calls here
// check nothing again. The subkeys from schedule_key_variant() then go into those calls together
// with the same variant.
constexpr std::uint64_t splitmix64_finaliser(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

constexpr std::uint64_t round_constant(unsigned index)
{
    // The finaliser maps 0 to 0, so index + 1 keeps the constant for index 0 from being zero. The
    // product wraps modulo 2^64.
    return splitmix64_finaliser((index + 1ULL) * 0x9E3779B97F4A7C15ULL);
}

} // namespace

const std::uint64_t round_constants[17] = {
    round_constant(0),  round_constant(1),  round_constant(2),  round_constant(3),  round_constant(4),
    round_constant(5),  round_constant(6),  round_constant(7),  round_constant(8),  round_constant(9),
    round_constant(10), round_constant(11), round_constant(12), round_constant(13), round_constant(14),
    round_constant(15), round_constant(16)};

std::optional<cipher_variant> make_variant(std::uint32_t multiplier, int rounds, int rotation,
                                           key_schedule_kind schedule_kind)
{
    // Tested on the 32-bit value, before the narrowing below: 0x10001 would otherwise pass as 1.
    // An even multiplier has no inverse modulo 65536, so its rounds could not be undone.
    if (multiplier % 2 == 0 || multiplier > 0xFFFFU || rounds < 1 || rounds > 16 || rotation < 1 || rotation > 63) {
        return std::nullopt;
    }
    const auto lane = static_cast<std::uint16_t>(multiplier);
    return cipher_variant{lane, inverse_mod_65536(lane), rounds, rotation, schedule_kind};
}

bool is_default_variant(const cipher_variant &variant)
{
    // The inverse is not compared, because make_variant() derives it from the multiplier.
    return variant.multiplier == multiplier_lane && variant.rounds == 16 && variant.rotation == rotation_bits &&
           variant.schedule_kind == key_schedule_kind::standard;
}

key_schedule schedule_key_variant(const unsigned char key[16], const cipher_variant &variant)
{
    key_schedule schedule = schedule_key(key);
    if (variant.schedule_kind == key_schedule_kind::constants) {
        // Changes all seventeen subkeys whatever the round count; a variant of 4 rounds uses just
        // subkeys 0 to 4.
        for (int index = 0; index < 17; ++index) {
            schedule.subkey[index] ^= round_constants[index];
        }
    }
    return schedule;
}

const char *key_schedule_name(key_schedule_kind kind)
{
    return kind == key_schedule_kind::constants ? "constants" : "standard";
}

std::optional<key_schedule_kind> key_schedule_from_name(std::string_view name)
{
    // The match is exact, so "Standard" or an empty name yields nothing.
    if (name == "standard") {
        return key_schedule_kind::standard;
    }
    if (name == "constants") {
        return key_schedule_kind::constants;
    }
    return std::nullopt;
}

void encrypt_blocks_variant(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                            std::size_t count)
{
    chosen_blocks_impl().encrypt_variant(schedule, variant, blocks, count);
}

void decrypt_blocks_variant(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                            std::size_t count)
{
    chosen_blocks_impl().decrypt_variant(schedule, variant, blocks, count);
}

void round_sums_variant(const key_schedule &schedule, const cipher_variant &variant, const unsigned char *blocks,
                        std::size_t count, std::uint64_t (&sums)[16])
{
    chosen_blocks_impl().round_sums(schedule, variant, blocks, count, sums);
}

} // namespace lanemix
