// Self-consistency of the cipher: round trips, agreement between the
// implementations, the key schedule's structure and the lane multiply.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "cipher/cipher_portable.h"
#include "cipher/multiplier.h"
#include "tests/cipher_impls.h"

namespace {

using key_bytes = std::array<BYTE, 16>;
using block_bytes = std::array<BYTE, 8>;
using subkey_table = std::array<std::uint64_t, 17>;

constexpr int samples = 2000;

// Draws one generator output per byte and keeps its low 8 bits. The tests seed their generators
// with constants, so a failing sample comes back on the next run; adding or reordering draws
// changes every later sample.
template <std::size_t N> std::array<BYTE, N> random_bytes(std::mt19937_64 &generator)
{
    std::array<BYTE, N> bytes{};
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<BYTE>(generator()); });
    return bytes;
}

void set_key(const key_bytes &value)
{
    std::memcpy(key, value.data(), 16);
    // The cipher and read_subkeys use the stored table, not key itself, so a new key has no effect
    // until this runs.
    initkey();
}

void set_block(const block_bytes &value)
{
    std::memcpy(block, value.data(), 8);
}

block_bytes get_block()
{
    block_bytes value{};
    std::memcpy(value.data(), block, 8);
    return value;
}

// Returns a copy of all 17 subkeys, which stays valid for comparison after a later initkey()
// rebuilds the table.
subkey_table subkeys()
{
    subkey_table table{};
    read_subkeys(table.data());
    return table;
}

class RoundTrip : public testing::TestWithParam<cipher_impl> {};

TEST_P(RoundTrip, DecryptUndoesEncryptAndEncryptUndoesDecrypt)
{
    std::mt19937_64 generator(1);
    for (int sample = 0; sample < samples; ++sample) {
        set_key(random_bytes<16>(generator));
        const block_bytes start = random_bytes<8>(generator);

        set_block(start);
        GetParam().encrypt();
        EXPECT_NE(get_block(), start);
        GetParam().decrypt();
        // Stops at the first bad sample. The next half relies on this too: it decrypts without
        // loading the block again, since the block is known to hold start here.
        ASSERT_EQ(get_block(), start);

        GetParam().decrypt();
        GetParam().encrypt();
        ASSERT_EQ(get_block(), start);
    }
}

// Chains 1000 encryptions under a single initkey(), then unwinds them. Comparing the table
// afterwards matters because a pair that altered the subkeys and restored them, or altered them
// consistently, might still round-trip.
TEST_P(RoundTrip, ManyEncryptionsAreUndoneBySoManyDecryptions)
{
    std::mt19937_64 generator(2);
    set_key(random_bytes<16>(generator));
    const subkey_table table = subkeys();
    const block_bytes start = random_bytes<8>(generator);
    set_block(start);
    for (int index = 0; index < 1000; ++index) {
        GetParam().encrypt();
    }
    EXPECT_NE(get_block(), start);
    for (int index = 0; index < 1000; ++index) {
        GetParam().decrypt();
    }
    EXPECT_EQ(get_block(), start);
    EXPECT_EQ(subkeys(), table) << "encrypt or decrypt changed the subkeys";
}

INSTANTIATE_TEST_SUITE_P(Implementations, RoundTrip, testing::ValuesIn(all_cipher_impls), cipher_impl_name{});

// Round trips alone would accept an encrypt and decrypt that are wrong in matching ways; comparing
// each direction with the portable code catches that.
class AgreesWithPortable : public testing::TestWithParam<cipher_impl> {};

TEST_P(AgreesWithPortable, OnRandomKeysAndBlocks)
{
    std::mt19937_64 generator(3);
    for (int sample = 0; sample < samples; ++sample) {
        set_key(random_bytes<16>(generator));
        const block_bytes start = random_bytes<8>(generator);

        set_block(start);
        encrypt_portable();
        const block_bytes expected_ciphertext = get_block();
        // The block is both input and output, so it must be loaded again before the second
        // implementation runs.
        set_block(start);
        GetParam().encrypt();
        ASSERT_EQ(get_block(), expected_ciphertext);

        // Decrypts the random block itself, not a ciphertext, so this half does not depend on
        // encrypt being right.
        set_block(start);
        decrypt_portable();
        const block_bytes expected_plaintext = get_block();
        set_block(start);
        GetParam().decrypt();
        ASSERT_EQ(get_block(), expected_plaintext);
    }
}

INSTANTIATE_TEST_SUITE_P(Implementations, AgreesWithPortable, testing::ValuesIn(all_cipher_impls), cipher_impl_name{});

// The schedule turns the first half right and the second left by a nibble
// a step, so a single set bit shows exactly where each half stands.
struct schedule_case {
    const char *name;
    // Index into the 16 key bytes: 0 to 7 are the first half, 8 to 15 the second, least
    // significant byte first within each half.
    int byte;
    BYTE value;
    // Index into the subkey table, 0 to 16; each step turns a half by 4 bits.
    int step;
    std::uint64_t expected;
};

TEST(KeySchedule, HalvesTurnInOppositeDirections)
{
    // For example, byte 0 = 0x01 is bit 0 of the first half; one step right wraps it to bit 60,
    // giving 0x1000000000000000. Byte 15 = 0x80 is bit 63 of the second half; one step left wraps
    // it to bit 3, giving 0x8.
    const schedule_case cases[] = {
        {"first half, start", 0, 0x01, 0, 0x0000000000000001ULL},
        {"first half, one step right", 0, 0x01, 1, 0x1000000000000000ULL},
        {"first half, two steps", 0, 0x01, 2, 0x0100000000000000ULL},
        {"first half, top byte", 7, 0x80, 1, 0x0800000000000000ULL},
        {"second half, start", 8, 0x01, 0, 0x0000000000000001ULL},
        {"second half, one step left", 8, 0x01, 1, 0x0000000000000010ULL},
        {"second half, top bit wraps", 15, 0x80, 1, 0x0000000000000008ULL},
        {"second half, half turn", 8, 0x01, 8, 0x0000000100000000ULL},
        {"first half, full turn", 0, 0x01, 16, 0x0000000000000001ULL},
    };
    for (const schedule_case &c : cases) {
        SCOPED_TRACE(c.name);
        // All other key bytes stay zero, so the half without the set bit adds nothing to the
        // subkey.
        key_bytes value{};
        value[static_cast<std::size_t>(c.byte)] = c.value;
        set_key(value);
        EXPECT_EQ(subkeys()[static_cast<std::size_t>(c.step)], c.expected);
    }
}

// Eight steps of 4 bits turn each half by 32, and a 32-bit turn is the same in either direction,
// so entry i + 8 is entry i with its 32-bit halves swapped. Sixteen steps are a full turn, which
// brings back entry 0.
TEST(KeySchedule, SecondNineSubkeysAreTheFirstWithHalvesExchanged)
{
    std::mt19937_64 generator(4);
    for (int sample = 0; sample < 200; ++sample) {
        set_key(random_bytes<16>(generator));
        const subkey_table table = subkeys();
        for (std::size_t i = 0; i <= 8; ++i) {
            ASSERT_EQ(table[i + 8], std::rotl(table[i], 32)) << "i = " << i;
        }
        ASSERT_EQ(table[16], table[0]);
    }
}

// Turning right by 4i bits equals turning left by 64 - 4i, so swapping the key halves makes step i
// look like step 16 - i. Entry 8 is its own mirror and stays the same.
TEST(KeySchedule, ExchangedKeyHalvesReverseTheTable)
{
    std::mt19937_64 generator(5);
    for (int sample = 0; sample < 200; ++sample) {
        const key_bytes value = random_bytes<16>(generator);
        key_bytes exchanged{};
        std::memcpy(exchanged.data(), value.data() + 8, 8);
        std::memcpy(exchanged.data() + 8, value.data(), 8);
        set_key(value);
        const subkey_table table = subkeys();
        set_key(exchanged);
        const subkey_table reversed = subkeys();
        for (std::size_t i = 0; i <= 16; ++i) {
            ASSERT_EQ(reversed[i], table[16 - i]) << "i = " << i;
        }
    }
}

// Equal halves cancel wherever both turns land on the same position: at 0, 32 and 64 bits. At step
// 1 they stand 8 bits apart, so they would cancel only if all eight bytes of the half were equal;
// the bytes chosen here differ.
TEST(KeySchedule, EqualHalvesGiveZeroAtTheEndsAndTheMiddle)
{
    key_bytes value{0x3c, 0x91, 0x07, 0xe5, 0x5a, 0xa5, 0x12, 0xfe};
    std::memcpy(value.data() + 8, value.data(), 8);
    set_key(value);
    const subkey_table table = subkeys();
    EXPECT_EQ(table[0], 0U);
    EXPECT_EQ(table[8], 0U);
    EXPECT_EQ(table[16], 0U);
    EXPECT_NE(table[1], 0U);
}

TEST(KeySchedule, ReadsKeyWritesNothingButTheTable)
{
    std::mt19937_64 generator(6);
    const key_bytes value = random_bytes<16>(generator);
    const block_bytes start = random_bytes<8>(generator);
    set_key(value);
    const subkey_table once = subkeys();
    set_block(start);
    // Runs the schedule a second time with a known block loaded, to show that it repeats its
    // result and leaves both key and block alone.
    initkey();
    EXPECT_EQ(subkeys(), once);
    EXPECT_EQ(get_block(), start);
    EXPECT_EQ(0, std::memcmp(key, value.data(), 16));
}

// Pins down that the subkeys are a snapshot taken by initkey(): callers may overwrite key, and
// encryption carries on with the old table until the next call.
TEST(KeySchedule, ChangingKeyWithoutInitkeyKeepsTheOldSubkeys)
{
    std::mt19937_64 generator(7);
    set_key(random_bytes<16>(generator));
    const subkey_table table = subkeys();
    const block_bytes start = random_bytes<8>(generator);
    set_block(start);
    encrypt();
    const block_bytes ciphertext = get_block();

    const key_bytes other = random_bytes<16>(generator);
    std::memcpy(key, other.data(), 16);
    EXPECT_EQ(subkeys(), table);
    set_block(start);
    encrypt();
    EXPECT_EQ(get_block(), ciphertext) << "a stale table must still be the one in use";

    initkey();
    EXPECT_NE(subkeys(), table);
}

// Each lane of x times m modulo 65536, one lane at a time.
std::uint64_t lane_by_lane(std::uint64_t x, std::uint16_t m)
{
    std::uint64_t result = 0;
    for (int lane = 0; lane < 4; ++lane) {
        // Held in 32 unsigned bits because the largest product, 0xFFFF * 0xFFFF = 0xFFFE0001,
        // still fits; the mask below then drops the part that would spill into the next lane.
        const auto value = static_cast<std::uint32_t>((x >> (16 * lane)) & 0xFFFFU);
        result |= static_cast<std::uint64_t>((value * m) & 0xFFFFU) << (16 * lane);
    }
    return result;
}

TEST(LaneMultiply, AnOverflowingProductKeepsItsLowBitsAndStaysInItsLane)
{
    constexpr std::uint64_t overflowing = 0xFFFFU; // 0xFFFF * 0x9E37 needs 32 bits
    // With the multiplier 0x9E37 the full product is 0x9E3661C9, so the lane must keep 0x61C9 and
    // lose 0x9E36.
    constexpr std::uint64_t low_bits = (0xFFFFULL * multiplier_lane) & 0xFFFFU;
    for (int lane = 0; lane < 4; ++lane) {
        SCOPED_TRACE(lane);
        // The other lanes are zero, so a carry out of lanes 0 to 2 would show up in the neighbour
        // above.
        EXPECT_EQ(portable_lane_multiply(overflowing << (16 * lane), multiplier_lane), low_bits << (16 * lane));
    }
    // Now every lane overflows at once, so a carry from any of the lower three would disturb a
    // lane that has its own product.
    EXPECT_EQ(portable_lane_multiply(~0ULL, multiplier_lane), in_all_lanes(static_cast<std::uint16_t>(low_bits)));
}

TEST(LaneMultiply, MatchesLaneByLaneOnRandomWords)
{
    std::mt19937_64 generator(8);
    for (int sample = 0; sample < 10000; ++sample) {
        const std::uint64_t x = generator();
        ASSERT_EQ(portable_lane_multiply(x, multiplier_lane), lane_by_lane(x, multiplier_lane));
        ASSERT_EQ(portable_lane_multiply(x, inv_multiplier_lane), lane_by_lane(x, inv_multiplier_lane));
        // The two multipliers are inverses modulo 65536, so multiplying by one and then the other
        // must restore every lane.
        ASSERT_EQ(portable_lane_multiply(portable_lane_multiply(x, multiplier_lane), inv_multiplier_lane), x);
    }
}

} // namespace
