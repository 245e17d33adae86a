// The many-block interface: known answers and agreement with the
// single-block path through every implementation, every tail, alignment,
// threads sharing a schedule, the dispatch, and the variant path through
// every implementation.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cipher/blocks.h"
#include "cipher/blocks_internal.h"
#include "cipher/blocks_variant.h"
#include "cipher/byte_order.h"
#include "cipher/cipher.h"
#include "cipher/cipher_internal.h"
#include "tests/known_answers.h"
#include "tests/variant_known_answers.h"

namespace {

using lanemix::blocks_impl;
using lanemix::key_schedule;

} // namespace

namespace lanemix {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// blocks_impl and not in the unnamed one. It makes a parameterised test's messages show the
// implementation's name in place of the raw contents of the struct.
inline void PrintTo(const blocks_impl &impl, std::ostream *out)
{
    *out << impl.name;
}
} // namespace lanemix

namespace {

// Each byte is the low eight bits of one 64-bit draw. The tests seed the generator with constants
// and the standard fixes the output of std::mt19937_64, so a failing sample comes back on the next
// run. Adding or moving a call changes the data of the samples after it.
std::vector<unsigned char> random_bytes(std::mt19937_64 &generator, std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<unsigned char>(generator()); });
    return bytes;
}

// The single-block path, one block at a time.
std::vector<unsigned char> encrypt_one_by_one(const unsigned char key_bytes[16], std::vector<unsigned char> data)
{
    // The single-block path takes no arguments: it works through `key` and `block`, which outlive
    // this call. The key must be in place before initkey(), and initkey() must run before the
    // first encrypt(). The size of `data` must be a multiple of 8, or the last copy would pass its
    // end.
    std::memcpy(key, key_bytes, 16);
    initkey();
    for (std::size_t at = 0; at < data.size(); at += 8) {
        std::memcpy(block, data.data() + at, 8);
        encrypt();
        std::memcpy(data.data() + at, block, 8);
    }
    // On x86, emms gives the registers that MMX shares with the x87 unit back to floating-point
    // code. One call after the last block is enough, as nothing in the loop uses floating point.
    emms();
    return data;
}

// Ties the stateless schedule to the table that initkey() leaves behind. All 17 subkeys are
// compared: the one XORed in before the first round and one for each of 16 rounds. read_subkeys
// has to follow initkey() of the same key, or it would read an earlier sample's table.
TEST(ScheduleKey, EqualsTheTableOfInitkey)
{
    std::mt19937_64 generator(7);
    for (int sample = 0; sample < 200; ++sample) {
        const std::vector<unsigned char> bytes = random_bytes(generator, 16);
        std::memcpy(key, bytes.data(), 16);
        initkey();
        std::uint64_t table[17];
        read_subkeys(table);
        const key_schedule schedule = lanemix::schedule_key(bytes.data());
        EXPECT_TRUE(std::equal(table, table + 17, schedule.subkey)) << "sample " << sample;
    }
}

// A model of one variant round written lane by lane, apart from the library.
std::uint64_t model_round(std::uint64_t x, std::uint16_t m, std::uint64_t round_key, int rotation = 9)
{
    // Each 16-bit lane is multiplied modulo 65536 and no carry reaches the next lane: 0xFFFF times
    // 0x9E37 leaves 0x61C9. `value` is 32 bits wide and unsigned because 0xFFFF * 0xFFFF does not
    // fit in a signed int.
    std::uint64_t product = 0;
    for (int lane = 0; lane < 4; ++lane) {
        const auto value = static_cast<std::uint32_t>((x >> (16 * lane)) & 0xFFFFU);
        product |= static_cast<std::uint64_t>((value * m) & 0xFFFFU) << (16 * lane);
    }
    // The rotation right, bit by bit.
    std::uint64_t rotated = 0;
    // Bit `bit` moves down by `rotation` places. Adding 64 keeps the left side of % from going
    // negative: with rotation 9, bit 9 goes to 0 and bit 0 goes to (0 - 9 + 64) % 64 = 55.
    for (int bit = 0; bit < 64; ++bit) {
        rotated |= ((product >> bit) & 1U) << ((bit - rotation + 64) % 64);
    }
    return rotated ^ round_key;
}

// The model's encryption of one block word under a variant's subkeys.
std::uint64_t model_encrypt(std::uint64_t x, const variant_shape &shape, const key_schedule &schedule)
{
    // Subkey 0 goes in before the first round and round r uses subkey r. Sixteen rounds therefore
    // need 17 subkeys, and a shorter variant leaves the higher ones unused.
    x ^= schedule.subkey[0];
    for (int round = 1; round <= shape.rounds; ++round) {
        x = model_round(x, static_cast<std::uint16_t>(shape.multiplier), schedule.subkey[round], shape.rotation);
    }
    return x;
}

// GoogleTest's ASSERT macros need a function that returns void, so a refused shape is recorded
// with EXPECT and a default variant is returned in its place. The test then goes on but is already
// marked as failed.
lanemix::cipher_variant make(const variant_shape &shape)
{
    const auto variant = lanemix::make_variant(shape.multiplier, shape.rounds, shape.rotation, shape.schedule_kind);
    EXPECT_TRUE(variant.has_value());
    return variant.value_or(lanemix::cipher_variant{});
}

// The multiplier comes out in decimal, so 0x9E37 appears in a failure trace as 40503.
std::string describe(const variant_shape &shape)
{
    return "multiplier " + std::to_string(shape.multiplier) + ", rounds " + std::to_string(shape.rounds) +
           ", rotation " + std::to_string(shape.rotation) + ", " + lanemix::key_schedule_name(shape.schedule_kind);
}

// The answer at every position of a run long enough for the widest step,
// so that the main loop and each tail see it: `encrypt(data, count)` must
// give the ciphertext in every block and `decrypt` the plaintext back.
template <class Encrypt, class Decrypt>
void expect_answer_at_every_position(const std::array<unsigned char, 8> &plaintext,
                                     const std::array<unsigned char, 8> &ciphertext, Encrypt encrypt, Decrypt decrypt)
{
    // The counts reach different paths in the implementations: 33 is a step of 32 and one block
    // over, 16 and 4 are whole steps, and 3 and 1 are left to the shortest paths.
    for (const std::size_t count : {1U, 3U, 4U, 16U, 33U}) {
        std::vector<unsigned char> data;
        for (std::size_t index = 0; index < count; ++index) {
            data.insert(data.end(), plaintext.begin(), plaintext.end());
        }
        // Both calls work in place, so the ciphertext must be checked before decrypt overwrites
        // it. Decryption then starts from this implementation's own output, which has just been
        // compared with the table.
        encrypt(data.data(), count);
        for (std::size_t index = 0; index < count; ++index) {
            EXPECT_TRUE(
                std::equal(ciphertext.begin(), ciphertext.end(), data.begin() + static_cast<std::ptrdiff_t>(8 * index)))
                << "block " << index << " of " << count;
        }
        decrypt(data.data(), count);
        for (std::size_t index = 0; index < count; ++index) {
            EXPECT_TRUE(
                std::equal(plaintext.begin(), plaintext.end(), data.begin() + static_cast<std::ptrdiff_t>(8 * index)))
                << "block " << index << " of " << count;
        }
    }
}

class Blocks : public testing::TestWithParam<blocks_impl> {
  protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so an implementation's instructions
        // are not executed on a processor that lacks them. The test is reported as skipped and not
        // as passed.
        if (!GetParam().runs_here()) {
            GTEST_SKIP() << GetParam().name << " does not run on this processor";
        }
    }
};

// The lambdas bind the implementation and the schedule, which leaves the helper with just a
// pointer and a block count. That is how the fixed cipher here and the variants further down can
// share it.
TEST_P(Blocks, KnownAnswers)
{
    const blocks_impl &impl = GetParam();
    for (const known_answer &answer : known_answers) {
        SCOPED_TRACE(answer.name);
        const key_schedule schedule = lanemix::schedule_key(answer.key.data());
        expect_answer_at_every_position(
            answer.plaintext, answer.ciphertext,
            [&](unsigned char *data, std::size_t count) { impl.encrypt(schedule, data, count); },
            [&](unsigned char *data, std::size_t count) { impl.decrypt(schedule, data, count); });
    }
}

TEST_P(Blocks, AgreeWithTheSingleBlockPath)
{
    std::mt19937_64 generator(11);
    for (int sample = 0; sample < 100; ++sample) {
        const std::vector<unsigned char> key_bytes = random_bytes(generator, 16);
        // 77 blocks are two steps of 32, three of 4 and one block over, so a single call passes
        // through wide steps and a tail. Random data makes the blocks differ, so a block written
        // to the wrong position shows up.
        const std::vector<unsigned char> plaintext = random_bytes(generator, std::size_t{8} * 77);
        const std::vector<unsigned char> expected = encrypt_one_by_one(key_bytes.data(), plaintext);
        const key_schedule schedule = lanemix::schedule_key(key_bytes.data());
        std::vector<unsigned char> data = plaintext;
        // ASSERT and not EXPECT: one mismatch prints two vectors of 616 bytes, and the samples
        // after it would add little.
        GetParam().encrypt(schedule, data.data(), 77);
        ASSERT_EQ(data, expected) << "sample " << sample;
        GetParam().decrypt(schedule, data.data(), 77);
        ASSERT_EQ(data, plaintext) << "sample " << sample;
    }
}

// Every count up to 80 covers each tail of every implementation (steps of
// 32, 16, 4 and 2 blocks); the blocks start at an odd address and the bytes
// around them must not change.
TEST_P(Blocks, EveryCountAtAnOddAddressTouchesOnlyItsBlocks)
{
    std::mt19937_64 generator(13);
    const std::vector<unsigned char> key_bytes = random_bytes(generator, 16);
    const key_schedule schedule = lanemix::schedule_key(key_bytes.data());
    // The guard's length is odd, and the vector's storage is aligned at least for ordinary
    // objects, so the blocks start at an odd address. It is also one byte longer than a 32-byte
    // register, so a stray store of that width right beside the blocks lands inside the guard and
    // not outside the buffer.
    constexpr std::size_t guard = 33;
    // Count 0 belongs to the range: the buffer is then just the two guards, and both calls must
    // leave it as it is.
    for (std::size_t count = 0; count <= 80; ++count) {
        SCOPED_TRACE("count " + std::to_string(count));
        const std::vector<unsigned char> plaintext = random_bytes(generator, 8 * count);
        const std::vector<unsigned char> expected = encrypt_one_by_one(key_bytes.data(), plaintext);
        std::vector<unsigned char> buffer(guard + 8 * count + guard, 0xA5);
        std::copy(plaintext.begin(), plaintext.end(), buffer.begin() + guard);
        unsigned char *blocks = buffer.data() + guard;

        GetParam().encrypt(schedule, blocks, count);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), blocks));
        GetParam().decrypt(schedule, blocks, count);
        EXPECT_TRUE(std::equal(plaintext.begin(), plaintext.end(), blocks));
        // The guards are checked once, after both calls, so a stray byte from either encryption or
        // decryption shows here.
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + guard, [](unsigned char c) { return c == 0xA5; }));
        EXPECT_TRUE(std::all_of(buffer.end() - guard, buffer.end(), [](unsigned char c) { return c == 0xA5; }));
    }
}

TEST_P(Blocks, VariantKnownAnswers)
{
    const blocks_impl &impl = GetParam();
    for (const variant_known_answer &answer : variant_known_answers) {
        SCOPED_TRACE(describe(answer.shape));
        // The variant is needed twice, once to derive the schedule and once by the kernel. Both
        // must get the same one: a schedule of the other kind would not fit the ciphertext of the
        // table.
        const lanemix::cipher_variant variant = make(answer.shape);
        const key_schedule schedule = lanemix::schedule_key_variant(answer.key.data(), variant);
        expect_answer_at_every_position(
            answer.plaintext, answer.ciphertext,
            [&](unsigned char *data, std::size_t count) { impl.encrypt_variant(schedule, variant, data, count); },
            [&](unsigned char *data, std::size_t count) { impl.decrypt_variant(schedule, variant, data, count); });
    }
}

// As for the fixed cipher: every count up to 80 at an odd address, the
// bytes around untouched, each block the model's, for shapes that reach
// each kernel's corners (one round, rotations 1, 16, 32 and 63, the
// constants schedule, multipliers 1 and 0xFFFF). Since each implementation
// equals the model, they agree with one another.
TEST_P(Blocks, VariantEveryCountAtAnOddAddressFollowsTheModel)
{
    std::mt19937_64 generator(31);
    // 0x0001, 0x8001 and 0xFFFF are their own inverses modulo 65536, so with them a kernel that
    // mixed up the multiplier and its inverse would still pass. 0x9E35 and 0x1235 are not, and
    // they catch that. Likewise a rotation by 32 is the same in both directions, while 13 and 63
    // tell right from left.
    for (const variant_shape &shape :
         {variant_shape{0x9E35, 16, 13, schedule_standard}, variant_shape{0x0001, 1, 1, schedule_constants},
          variant_shape{0xFFFF, 9, 63, schedule_standard}, variant_shape{0x8001, 16, 32, schedule_constants},
          variant_shape{0x1235, 4, 16, schedule_standard}}) {
        SCOPED_TRACE(describe(shape));
        const lanemix::cipher_variant variant = make(shape);
        const std::vector<unsigned char> key_bytes = random_bytes(generator, 16);
        const key_schedule schedule = lanemix::schedule_key_variant(key_bytes.data(), variant);
        constexpr std::size_t guard = 33;
        for (std::size_t count = 0; count <= 80; ++count) {
            SCOPED_TRACE("count " + std::to_string(count));
            const std::vector<unsigned char> plaintext = random_bytes(generator, 8 * count);
            std::vector<unsigned char> buffer(guard + 8 * count + guard, 0xA5);
            std::copy(plaintext.begin(), plaintext.end(), buffer.begin() + guard);
            unsigned char *blocks = buffer.data() + guard;

            GetParam().encrypt_variant(schedule, variant, blocks, count);
            for (std::size_t index = 0; index < count; ++index) {
                // The model works on 64-bit words, so bytes are loaded in little-endian order on
                // both sides, which puts lane 0 in the first two bytes of a block.
                EXPECT_EQ(load_le64(blocks + 8 * index),
                          model_encrypt(load_le64(plaintext.data() + 8 * index), shape, schedule))
                    << "block " << index;
            }
            GetParam().decrypt_variant(schedule, variant, blocks, count);
            EXPECT_TRUE(std::equal(plaintext.begin(), plaintext.end(), blocks));
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + guard, [](unsigned char c) { return c == 0xA5; }));
            EXPECT_TRUE(std::all_of(buffer.end() - guard, buffer.end(), [](unsigned char c) { return c == 0xA5; }));
        }
    }
}

// Each round count has its own unrolled kernel: every count 1..16, with a
// multiplier and a rotation that change with it, over 37 blocks (the widest
// step and each tail).
TEST_P(Blocks, VariantEveryRoundCountFollowsTheModel)
{
    std::mt19937_64 generator(37);
    // 37 is 32 + 4 + 1, so each round count meets a wide step, a short step and a single block.
    constexpr std::size_t count = 37;
    for (int rounds = 1; rounds <= 16; ++rounds) {
        // The formulas stay within what make_variant accepts. Taking an even number from 0x9E37
        // leaves the multiplier odd, and 4 * rounds - 1 runs from 3 to 63. One round gives 0x9E35,
        // rotation 3 and the constants schedule; sixteen give 0x9E17, rotation 63 and the standard
        // one.
        const variant_shape shape{0x9E37U - 2U * static_cast<std::uint32_t>(rounds), rounds, 4 * rounds - 1,
                                  rounds % 2 == 0 ? schedule_standard : schedule_constants};
        SCOPED_TRACE(describe(shape));
        const lanemix::cipher_variant variant = make(shape);
        const std::vector<unsigned char> key_bytes = random_bytes(generator, 16);
        const key_schedule schedule = lanemix::schedule_key_variant(key_bytes.data(), variant);
        const std::vector<unsigned char> plaintext = random_bytes(generator, 8 * count);
        std::vector<unsigned char> data = plaintext;
        GetParam().encrypt_variant(schedule, variant, data.data(), count);
        for (std::size_t index = 0; index < count; ++index) {
            EXPECT_EQ(load_le64(data.data() + 8 * index),
                      model_encrypt(load_le64(plaintext.data() + 8 * index), shape, schedule))
                << "block " << index;
        }
        GetParam().decrypt_variant(schedule, variant, data.data(), count);
        EXPECT_EQ(data, plaintext);
    }
}

// The round sums: for every count up to 80 (each step and tail) and 200,
// and shapes reaching the kernels' corners, each round's XOR of the model's
// states XORed into a prefilled table, the entries past the rounds and the
// blocks left alone.
TEST_P(Blocks, RoundSumsAreTheModelsXorOfEachRoundsStates)
{
    std::mt19937_64 generator(41);
    for (const variant_shape &shape :
         {variant_shape{0x9E37, 12, 9, schedule_standard}, variant_shape{0x0001, 1, 1, schedule_constants},
          variant_shape{0xFFFF, 16, 63, schedule_standard}, variant_shape{0x1235, 5, 32, schedule_constants}}) {
        SCOPED_TRACE(describe(shape));
        const lanemix::cipher_variant variant = make(shape);
        const std::vector<unsigned char> key_bytes = random_bytes(generator, 16);
        const key_schedule schedule = lanemix::schedule_key_variant(key_bytes.data(), variant);
        std::vector<std::size_t> counts(81);
        std::iota(counts.begin(), counts.end(), std::size_t{0});
        counts.push_back(200);
        for (const std::size_t count : counts) {
            SCOPED_TRACE("count " + std::to_string(count));
            // The one extra byte in front puts the blocks at an odd offset. It also keeps data() +
            // 1 a valid pointer when `count` is 0.
            const std::vector<unsigned char> plaintext = random_bytes(generator, 8 * count + 1);
            // Random starting values show two things that zeros would hide: that the sums are
            // XORed into the table and do not replace its contents, and that entries past the last
            // round keep theirs.
            std::uint64_t prefill[16];
            for (std::uint64_t &p : prefill) {
                p = generator();
            }
            std::uint64_t expected[16];
            std::copy(std::begin(prefill), std::end(prefill), std::begin(expected));
            for (std::size_t index = 0; index < count; ++index) {
                // The state after the XOR with subkey 0 is not summed; the first entry belongs to
                // the state after round 1.
                std::uint64_t x = load_le64(plaintext.data() + 1 + 8 * index) ^ schedule.subkey[0];
                for (int round = 1; round <= shape.rounds; ++round) {
                    x = model_round(x, static_cast<std::uint16_t>(shape.multiplier), schedule.subkey[round],
                                    shape.rotation);
                    // Round r goes to entry r - 1, taken after its subkey has been XORed in. With
                    // 5 rounds, entries 0 to 4 change and 5 to 15 stay at their prefill.
                    expected[round - 1] ^= x;
                }
            }
            std::uint64_t sums[16];
            std::copy(std::begin(prefill), std::end(prefill), std::begin(sums));
            std::vector<unsigned char> data = plaintext;
            GetParam().round_sums(schedule, variant, data.data() + 1, count, sums);
            // All 16 entries are compared, not just those of the rounds in use. For count 0 this
            // means the table must come back unchanged.
            EXPECT_TRUE(std::equal(std::begin(sums), std::end(sums), std::begin(expected)));
            EXPECT_EQ(data, plaintext);
        }
    }
}

// Keeps the order of the library's list, on which fastest_here relies when it takes the first
// entry that runs.
std::vector<blocks_impl> impls()
{
    const auto all = lanemix::blocks_impls();
    return {all.begin(), all.end()};
}

// GoogleTest puts this name into the test's full name, as in
// Implementations/Blocks.KnownAnswers/portable. The names must therefore be unique and made of
// letters, digits and underscores; one with a hyphen or a space would be refused when the tests
// are registered.
struct blocks_impl_name {
    template <class Info> std::string operator()(const Info &info) const { return info.param.name; }
};

INSTANTIATE_TEST_SUITE_P(Implementations, Blocks, testing::ValuesIn(impls()), blocks_impl_name{});

// Takes the first entry that runs, so the library's list has to be ordered from fastest to
// slowest. The result of the search is used without a check for the end, which needs at least one
// entry that runs on the present processor. The reference points to an element of the list, so the
// elements must outlive the local `all`.
const blocks_impl &fastest_here()
{
    const auto all = lanemix::blocks_impls();
    return *std::find_if(all.begin(), all.end(), [](const blocks_impl &impl) { return impl.runs_here(); });
}

TEST(BlocksDispatch, ForcesWhatRunsAndIgnoresTheRest)
{
    // No request, an empty one, an unknown name and a name in the wrong case are all treated
    // alike: the choice falls to the fastest implementation that runs. Names are compared exactly,
    // so "PORTABLE" is not "portable".
    EXPECT_STREQ(lanemix::choose_blocks_impl(nullptr).name, fastest_here().name);
    EXPECT_STREQ(lanemix::choose_blocks_impl("").name, fastest_here().name);
    EXPECT_STREQ(lanemix::choose_blocks_impl("neon").name, fastest_here().name);
    EXPECT_STREQ(lanemix::choose_blocks_impl("PORTABLE").name, fastest_here().name);
    EXPECT_STREQ(lanemix::choose_blocks_impl("portable").name, "portable");
    for (const blocks_impl &impl : lanemix::blocks_impls()) {
        // A known name is honoured just where its implementation runs. Otherwise the choice falls
        // back to the fastest, as for an unknown name, and does not fail.
        EXPECT_STREQ(lanemix::choose_blocks_impl(impl.name).name, impl.runs_here() ? impl.name : fastest_here().name);
    }
}

// Run by CTest once for each value of LANEMIX_IMPL, with LANEMIX_EXPECT
// naming the implementation that should then run where it can.
TEST(BlocksDispatch, TheEnvironmentChoosesTheImplementation)
{
    const char *expected = std::getenv("LANEMIX_EXPECT");
    if (expected == nullptr) {
        GTEST_SKIP() << "run by CTest with LANEMIX_IMPL and LANEMIX_EXPECT set";
    }
    // The expected name goes through the same choice, so on a processor that cannot run it
    // `wanted` is already the fallback and the test still holds there.
    const blocks_impl &wanted = lanemix::choose_blocks_impl(expected);
    EXPECT_STREQ(lanemix::blocks_implementation(), wanted.name);
    const known_answer &answer = known_answers[1];
    const key_schedule schedule = lanemix::schedule_key(answer.key.data());
    std::array<unsigned char, 8> data = answer.plaintext;
    lanemix::encrypt_blocks(schedule, data.data(), 1);
    EXPECT_EQ(data, answer.ciphertext);
    lanemix::decrypt_blocks(schedule, data.data(), 1);
    EXPECT_EQ(data, answer.plaintext);
    // The variants run where the fixed cipher runs.
    EXPECT_EQ(&lanemix::chosen_blocks_impl(), &wanted);
    // The name alone would not show that the calls go through. A block is therefore encrypted
    // through the public functions too, here with a shape from the variant table.
    const variant_known_answer &varied = variant_known_answers[2];
    const lanemix::cipher_variant variant = make(varied.shape);
    const key_schedule varied_schedule = lanemix::schedule_key_variant(varied.key.data(), variant);
    data = varied.plaintext;
    lanemix::encrypt_blocks_variant(varied_schedule, variant, data.data(), 1);
    EXPECT_EQ(data, varied.ciphertext);
}

TEST(BlocksThreads, ThreadsSharingOneScheduleGetTheResultOfOne)
{
    std::mt19937_64 generator(17);
    const std::vector<unsigned char> key_bytes = random_bytes(generator, 16);
    const key_schedule schedule = lanemix::schedule_key(key_bytes.data());
    // 4099 is 128 * 32 + 3, so each call runs long enough for the threads to overlap and still
    // ends in a tail.
    const std::vector<unsigned char> plaintext = random_bytes(generator, std::size_t{8} * 4099);
    std::vector<unsigned char> expected = plaintext;
    lanemix::encrypt_blocks(schedule, expected.data(), 4099);

    constexpr std::size_t threads = 8;
    // One buffer per thread, created before the first thread starts, so the vector does not grow
    // and move while workers use it. The schedule is what the workers share, and they just read
    // it.
    std::vector<std::vector<unsigned char>> results(threads, plaintext);
    std::vector<std::thread> workers;
    for (std::size_t index = 0; index < threads; ++index) {
        // `index` is captured by value because the loop changes it while the threads run; a
        // reference could lead two workers to the same buffer.
        workers.emplace_back([&, index] {
            for (int repeat = 0; repeat < 20; ++repeat) {
                lanemix::encrypt_blocks(schedule, results[index].data(), 4099);
                lanemix::decrypt_blocks(schedule, results[index].data(), 4099);
            }
            // The pairs of calls bring the buffer back to the plaintext, so this last encryption
            // must give the single-threaded result. An error in an earlier pass carries on to here
            // and shows in the comparison.
            lanemix::encrypt_blocks(schedule, results[index].data(), 4099);
        });
    }
    // The results may be read once their workers have been joined. Destroying a std::thread that
    // is still joinable would end the whole program.
    for (std::thread &worker : workers) {
        worker.join();
    }
    for (std::size_t index = 0; index < threads; ++index) {
        EXPECT_EQ(results[index], expected) << "thread " << index;
    }
}

// The table's rows follow from the model and the library's schedule (itself
// checked against initkey()), and its first row is the cipher's known answer.
TEST(BlocksVariant, TheKnownAnswersAreTheModels)
{
    // Ties the first row of the variant table to the second row of the fixed cipher's. The loop
    // below then holds the whole table against the model.
    EXPECT_EQ(variant_known_answers[0].key, known_answers[1].key);
    EXPECT_EQ(variant_known_answers[0].plaintext, known_answers[1].plaintext);
    EXPECT_EQ(variant_known_answers[0].ciphertext, known_answers[1].ciphertext);
    for (const variant_known_answer &answer : variant_known_answers) {
        SCOPED_TRACE(describe(answer.shape));
        const key_schedule schedule = lanemix::schedule_key_variant(answer.key.data(), make(answer.shape));
        EXPECT_EQ(model_encrypt(load_le64(answer.plaintext.data()), answer.shape, schedule),
                  load_le64(answer.ciphertext.data()));
    }
}

TEST(BlocksVariant, SixteenRoundsOfTheDefaultMultiplierAreTheCipher)
{
    const auto variant = lanemix::make_variant(0x9E37, 16);
    ASSERT_TRUE(variant.has_value());
    // 0x9E37 * 0x7787 is 40503 * 30599 = 1239351297 = 18911 * 65536 + 1, so the product is 1
    // modulo 65536. Decryption undoes the lane multiplication with this inverse.
    EXPECT_EQ(variant->inverse, 0x7787);
    std::mt19937_64 generator(19);
    for (int sample = 0; sample < 50; ++sample) {
        const std::vector<unsigned char> key_bytes = random_bytes(generator, 16);
        const key_schedule schedule = lanemix::schedule_key(key_bytes.data());
        // 23 blocks are 16 + 4 + 2 + 1, which takes in the shorter steps as well as a single
        // block.
        const std::vector<unsigned char> plaintext = random_bytes(generator, std::size_t{8} * 23);
        std::vector<unsigned char> fixed = plaintext;
        std::vector<unsigned char> varied = plaintext;
        // The fixed side names the portable implementation and the variant side goes through the
        // dispatch, so where a faster kernel is chosen the two results come from different code.
        // One schedule serves both, since the default variant uses the standard key schedule.
        lanemix::encrypt_blocks_portable(schedule, fixed.data(), 23);
        lanemix::encrypt_blocks_variant(schedule, *variant, varied.data(), 23);
        ASSERT_EQ(varied, fixed);
        lanemix::decrypt_blocks_variant(schedule, *variant, varied.data(), 23);
        ASSERT_EQ(varied, plaintext);
    }
}

TEST(BlocksVariant, ReducedRoundsFollowTheModelAndRoundTrip)
{
    std::mt19937_64 generator(23);
    // The multipliers are all odd, because an even one has no inverse modulo 65536 and its rounds
    // could not be undone.
    for (const std::uint32_t multiplier : {1U, 3U, 0x0101U, 0x8001U, 0x9E37U, 0xFFFFU}) {
        for (int rounds = 1; rounds <= 16; ++rounds) {
            SCOPED_TRACE("multiplier " + std::to_string(multiplier) + ", rounds " + std::to_string(rounds));
            const auto variant = lanemix::make_variant(multiplier, rounds);
            ASSERT_TRUE(variant.has_value());
            EXPECT_EQ(static_cast<std::uint16_t>(variant->multiplier * variant->inverse), 1U);
            const std::vector<unsigned char> key_bytes = random_bytes(generator, 16);
            const key_schedule schedule = lanemix::schedule_key(key_bytes.data());
            const std::vector<unsigned char> plaintext = random_bytes(generator, std::size_t{8} * 9);
            std::vector<unsigned char> data = plaintext;
            lanemix::encrypt_blocks_variant(schedule, *variant, data.data(), 9);
            for (std::size_t index = 0; index < 9; ++index) {
                std::uint64_t x = 0;
                std::uint64_t y = 0;
                // Builds the little-endian words by hand, from byte 7 down to byte 0, so this
                // check does not depend on load_le64. Byte 0 is shifted in last and ends up
                // lowest: 01 followed by seven zero bytes gives 1.
                for (int byte = 7; byte >= 0; --byte) {
                    x = (x << 8) | plaintext[8 * index + static_cast<std::size_t>(byte)];
                    y = (y << 8) | data[8 * index + static_cast<std::size_t>(byte)];
                }
                x ^= schedule.subkey[0];
                for (int round = 1; round <= rounds; ++round) {
                    // No rotation is given here or to make_variant above, so the model's default
                    // of 9 has to stay equal to the library's.
                    x = model_round(x, static_cast<std::uint16_t>(multiplier), schedule.subkey[round]);
                }
                EXPECT_EQ(y, x) << "block " << index;
            }
            lanemix::decrypt_blocks_variant(schedule, *variant, data.data(), 9);
            EXPECT_EQ(data, plaintext);
        }
    }
}

TEST(BlocksVariant, RotationsAndTheConstantsScheduleFollowTheModel)
{
    std::mt19937_64 generator(29);
    const auto constants = lanemix::key_schedule_kind::constants;
    const auto standard = lanemix::key_schedule_kind::standard;
    // 16, 32 and 48 move whole lanes, while the others split lanes across their borders. 1 and 63
    // are the ends of the accepted range.
    for (const int rotation : {1, 9, 16, 31, 32, 48, 63}) {
        for (const auto kind : {standard, constants}) {
            SCOPED_TRACE("rotation " + std::to_string(rotation) + ", " + lanemix::key_schedule_name(kind));
            const auto variant = lanemix::make_variant(0x9E37, 7, rotation, kind);
            ASSERT_TRUE(variant.has_value());
            const std::vector<unsigned char> key_bytes = random_bytes(generator, 16);
            const key_schedule plain = lanemix::schedule_key(key_bytes.data());
            const key_schedule schedule = lanemix::schedule_key_variant(key_bytes.data(), *variant);
            // The constants schedule is the standard one with a constant XORed into each subkey,
            // so XORing the two schedules must leave exactly the constant, or 0 for the standard
            // kind. All 17 entries are filled, though 7 rounds use just the first eight.
            for (int index = 0; index < 17; ++index) {
                EXPECT_EQ(schedule.subkey[index] ^ plain.subkey[index],
                          kind == constants ? lanemix::round_constants[index] : 0U);
            }
            const std::vector<unsigned char> plaintext = random_bytes(generator, std::size_t{8} * 5);
            std::vector<unsigned char> data = plaintext;
            lanemix::encrypt_blocks_variant(schedule, *variant, data.data(), 5);
            for (std::size_t index = 0; index < 5; ++index) {
                std::uint64_t x = load_le64(plaintext.data() + 8 * index) ^ schedule.subkey[0];
                for (int round = 1; round <= 7; ++round) {
                    x = model_round(x, 0x9E37, schedule.subkey[round], rotation);
                }
                EXPECT_EQ(load_le64(data.data() + 8 * index), x) << "block " << index;
            }
            lanemix::decrypt_blocks_variant(schedule, *variant, data.data(), 5);
            EXPECT_EQ(data, plaintext);
        }
    }
}

TEST(BlocksVariant, RoundConstantsAreDistinctUnderEveryRotation)
{
    // No constant is a rotation of another or of itself: otherwise a
    // rotational or sliding relation of the plain schedule would survive.
    for (int i = 0; i < 17; ++i) {
        // Goes through 17 * 17 * 64 combinations and leaves out the 17 where a constant would be
        // compared with itself unrotated. The cases with i == j and t != 0 also rule out values
        // such as 0 and all ones, which are rotations of themselves.
        for (int j = 0; j < 17; ++j) {
            for (int t = 0; t < 64; ++t) {
                if (i != j || t != 0) {
                    EXPECT_NE(std::rotr(lanemix::round_constants[i], t), lanemix::round_constants[j])
                        << i << ", " << j << ", " << t;
                }
            }
        }
    }
}

TEST(BlocksVariant, RefusesEvenMultipliersAndRoundsOutOfRange)
{
    struct refused {
        std::uint32_t multiplier;
        int rounds;
    };
    // The first three multipliers are even. 0x10001 is odd but wider than 16 bits; cut to a lane
    // it would quietly become 1, so it must be refused. The round counts lie just outside 1 to 16,
    // with -1 for a negative value.
    for (const refused &bad : {refused{0, 16}, refused{2, 16}, refused{0x9E36, 16}, refused{0x10001, 16},
                               refused{0x9E37, 0}, refused{0x9E37, 17}, refused{0x9E37, -1}}) {
        EXPECT_FALSE(lanemix::make_variant(bad.multiplier, bad.rounds).has_value())
            << bad.multiplier << ", " << bad.rounds;
    }
    // The accepted rotations are 1 to 63. By 0 or 64 places the word would come back unchanged,
    // and the lanes would not mix at all.
    for (const int rotation : {-1, 0, 64, 65}) {
        EXPECT_FALSE(lanemix::make_variant(0x9E37, 16, rotation).has_value()) << rotation;
    }
    // The optionals are dereferenced without a check, which needs shapes that make_variant
    // accepts. The two shapes after this one differ from the default in a single parameter each,
    // first the rotation and then the schedule, so is_default_variant has to look at both.
    EXPECT_TRUE(lanemix::is_default_variant(*lanemix::make_variant(0x9E37, 16)));
    EXPECT_FALSE(lanemix::is_default_variant(*lanemix::make_variant(0x9E37, 16, 10)));
    EXPECT_FALSE(
        lanemix::is_default_variant(*lanemix::make_variant(0x9E37, 16, 9, lanemix::key_schedule_kind::constants)));
}

} // namespace
