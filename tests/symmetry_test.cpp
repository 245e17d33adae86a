// The symmetry analysis against independent evaluations: the weak-key count
// by brute force on small words, the relation search against a direct test of
// every (s, t) on sampled keys, the certain relations by encrypting both sides
// here, a toy schedule with a planted relation, and determinism across
// threads.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/common/sample_source.h"
#include "analysis/symmetry/symmetry.h"
#include "cipher/blocks_variant.h"
#include "cipher/byte_order.h"

namespace {

using namespace lanemix;
using namespace lanemix::analysis;

// The result of `make_variant` is dereferenced unchecked, so callers must pass a round count it
// accepts. Multiplier 0x9E37 and rotation 9 are fixed here; a test that needs others calls
// `make_variant` itself.
cipher_variant variant(key_schedule_kind kind, int rounds = 16)
{
    return *make_variant(0x9E37, rounds, 9, kind);
}

// Key i takes words 2i and 2i + 1 of one fixed stream: key 0 has words 0 and 1, key 1 has words 2
// and 3. No two indices share a word, and each run sees the same keys.
key_words random_key(std::uint64_t index)
{
    return {splitmix64_at(77, 2 * index), splitmix64_at(77, 2 * index + 1)};
}

// A schedule function takes the 16 key bytes, not the two words, so the key goes through
// `key_bytes` first. The built-in schedules and the test's own ones can then be called alike.
key_schedule subkeys_of(const schedule_function &schedule, const key_words &key)
{
    unsigned char bytes[16];
    key_bytes(key, bytes);
    return schedule(bytes);
}

// The schedule and the variant are separate arguments, so a test can encrypt under subkeys it put
// together by hand. The block is encrypted in place, and the word is stored and loaded
// little-endian.
std::uint64_t encrypt_one(const key_schedule &schedule, const cipher_variant &cipher, std::uint64_t word)
{
    unsigned char block[8];
    store_le64(block, word);
    encrypt_blocks_variant(schedule, cipher, block, 1);
    return load_le64(block);
}

// A deliberately symmetric schedule of the test's own: subkey[i] = rotr(F,
// 16 i) ^ S, so that subkey[i + 4] = subkey[i] for every key.
key_schedule toy_schedule(const unsigned char key[16])
{
    const std::uint64_t first = load_le64(key);
    const std::uint64_t second = load_le64(key + 8);
    key_schedule schedule{};
    for (int index = 0; index < 17; ++index) {
        // `std::rotr` takes its count modulo 64, so 16 * index may run up to 256: index 5 turns by
        // 80, which is the same as the 16 of index 1.
        schedule.subkey[index] = std::rotr(first, 16 * index) ^ second;
    }
    return schedule;
}

// Not affine: the subkeys square the key.
key_schedule squaring_schedule(const unsigned char key[16])
{
    key_schedule schedule{};
    const std::uint64_t first = load_le64(key);
    for (int index = 0; index < 17; ++index) {
        // Squaring breaks the XOR rule of an affine map. At index 0 the keys 0, 1 and 2 give 0, 1
        // and 4, whose XOR is 5, while the key 1 ^ 2 = 3 gives 9.
        schedule.subkey[index] = first * first + static_cast<std::uint64_t>(index);
    }
    return schedule;
}

TEST(Symmetry, WeakKeyCountsMatchBruteForceOnSmallWords)
{
    // Widths 6 and 12 are no powers of two, so t and the width share divisors that a 64-bit word
    // does not offer. For width 6 and t = 4 the fixed words are those of period 2, which makes 4
    // of them.
    for (const int width : {6, 8, 12, 16}) {
        const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
        for (int t = 0; t < width; ++t) {
            std::uint64_t fixed = 0;
            for (std::uint64_t word = 0; word <= mask; ++word) {
                // The mask drops what the left shift pushes above the small word. At t = 0 the
                // left shift is reduced to 0 too, so the word is ORed with itself and all 2^width
                // words count as fixed.
                const std::uint64_t rotated = ((word >> t) | (word << ((width - t) % width))) & mask;
                fixed += rotated == word ? 1U : 0U;
            }
            EXPECT_EQ(fixed, std::uint64_t{1} << log2_rotation_fixed_words(t, width)) << width << ", " << t;
        }
    }
}

// The pairs (s, t) with subkey[i + s] = rot_t(subkey[i]) for every i, tested
// directly on a few random keys.
std::set<std::pair<int, int>> periodic_pairs_by_sampling(const schedule_function &schedule)
{
    std::set<std::pair<int, int>> pairs;
    for (int s = 1; s <= 16; ++s) {
        for (int t = 0; t < 64; ++t) {
            bool all = true;
            // Six keys are enough: a pair that does not hold in general would have to match 64-bit
            // subkeys by chance on each of them. The loop stops at the first key that fails.
            for (std::uint64_t trial = 0; trial < 6 && all; ++trial) {
                const key_schedule keys = subkeys_of(schedule, random_key(trial));
                // Both subkeys must lie within 0..16, so a larger s leaves fewer comparisons: s =
                // 16 compares only subkey[16] with subkey[0].
                for (int index = 0; index + s <= 16; ++index) {
                    all = all && keys.subkey[index + s] == std::rotr(keys.subkey[index], t);
                }
            }
            if (all) {
                pairs.insert({s, t});
            }
        }
    }
    return pairs;
}

// Keeps only the relations that hold for all 2^128 keys, so that the result can be compared with
// the pairs found by sampling. Relations limited to a smaller class of keys are left out.
std::set<std::pair<int, int>> all_key_pairs(const relation_search &search, relation_kind kind)
{
    std::set<std::pair<int, int>> pairs;
    for (const round_key_relation &relation : search.relations) {
        if (relation.kind == kind && relation.log2_keys == 128) {
            pairs.insert({relation.shift, relation.rotation});
        }
    }
    return pairs;
}

struct schedule_case {
    const char *name;
    schedule_function schedule;
    std::set<std::pair<int, int>> periodic; // what the structure of the schedule gives
    // Base-two logarithm of the number of keys that share one set of subkeys. In the toy schedule,
    // XORing one word of period 16 into both halves cancels out; there are 2^16 such words, hence
    // 16.
    int log2_equivalent;
};

TEST(Symmetry, TheSearchFindsExactlyThePeriodicPairsThatSampledKeysShow)
{
    const std::vector<schedule_case> cases = {
        // subkey[i] = rotr(F, 4i) ^ rotl(S, 4i): eight steps turn both halves
        // by 32, sixteen by a full turn; F = S with period 8 cancels.
        {"standard", variant_schedule(variant(key_schedule_kind::standard)), {{8, 32}, {16, 0}}, 8},
        {"constants", variant_schedule(variant(key_schedule_kind::constants)), {}, 8},
        // rotr(F, 16 i) repeats every 4 steps; F = S with period 16 cancels.
        {"toy", toy_schedule, {{4, 0}, {8, 0}, {12, 0}, {16, 0}}, 16},
    };
    for (const schedule_case &entry : cases) {
        const relation_search search = search_round_key_relations(entry.schedule, 4);
        ASSERT_TRUE(search.affine) << entry.name;
        // The pairs written down by hand are tested against sampled keys first and against the
        // search next, so a failure shows whether the expectation or the search is off.
        EXPECT_EQ(periodic_pairs_by_sampling(entry.schedule), entry.periodic) << entry.name;
        EXPECT_EQ(all_key_pairs(search, relation_kind::periodic), entry.periodic) << entry.name;
        EXPECT_EQ(search.periodic_pairs_all_keys, static_cast<int>(entry.periodic.size())) << entry.name;
        EXPECT_EQ(search.log2_equivalent, entry.log2_equivalent) << entry.name;
    }
    // The round constants leave nothing but the equivalent keys, which
    // they cannot touch: no periodic subkeys for any key (rotations by whole
    // lanes), no slide for any key pair.
    const relation_search constants =
        search_round_key_relations(variant_schedule(variant(key_schedule_kind::constants)), 4);
    // An ASSERT, because the next line reads `relations[0]`.
    ASSERT_EQ(constants.relations.size(), 1U);
    EXPECT_EQ(constants.relations[0].kind, relation_kind::equivalent);
    EXPECT_EQ(constants.slides_for_some_keys, 0);
}

TEST(Symmetry, EveryClassKeyMeetsItsRelationAndARandomKeyDoesNot)
{
    const schedule_function schedule = variant_schedule(variant(key_schedule_kind::standard));
    const relation_search search = search_round_key_relations(schedule, 4);
    int classes = 0;
    for (const round_key_relation &relation : search.relations) {
        // Relations that hold for all keys are passed over: a random key meets those too, and the
        // check below that it does not would fail.
        if (relation.kind != relation_kind::periodic || relation.log2_keys == 128) {
            continue;
        }
        ++classes;
        const auto meets = [&](const key_words &key) {
            const key_schedule keys = subkeys_of(schedule, key);
            bool all = true;
            for (int index = 0; index + relation.shift <= 16; ++index) {
                all = all && keys.subkey[index + relation.shift] == std::rotr(keys.subkey[index], relation.rotation);
            }
            return all;
        };
        // Keys drawn from the relation's own class must meet it at each position, not just at the
        // first.
        for (std::uint64_t index = 0; index < 8; ++index) {
            EXPECT_TRUE(meets(relation_key(relation, 5, index))) << relation.shift << ", " << relation.rotation;
        }
        // The largest class tested here has 2^96 of the 2^128 keys, so a random key lands in it
        // with a chance of 2^-32. The key is fixed, so the outcome does not change between runs.
        EXPECT_FALSE(meets(random_key(99))) << relation.shift << ", " << relation.rotation;
    }
    // Among them the largest: s = 4, t = 16 with F anything and S of period
    // 32 (2^96 keys).
    EXPECT_GT(classes, 0);
    int largest = 0;
    for (const round_key_relation &relation : search.relations) {
        if (relation.kind == relation_kind::periodic && relation.log2_keys < 128) {
            largest = std::max(largest, relation.log2_keys);
        }
    }
    // 64 free bits of F and 32 free bits of S add up to 96.
    EXPECT_EQ(largest, 96);
}

TEST(Symmetry, SlidePartnersAreTheHalvesTurnedByWholeSteps)
{
    // Derived from the schedule: K' = (rotr(F, 4s + t), rotl(S, 4s - t)) gives
    // subkey'[i] = rot_t(subkey[i + s]); the search's partner must have the
    // same subkeys (it may differ by an equivalent key).
    const schedule_function schedule = variant_schedule(variant(key_schedule_kind::standard));
    const relation_search search = search_round_key_relations(schedule, 4);
    int slides = 0;
    for (const round_key_relation &relation : search.relations) {
        if (relation.kind != relation_kind::slide) {
            continue;
        }
        ++slides;
        const int s = relation.shift;
        const int t = relation.rotation;
        for (std::uint64_t index = 0; index < 4; ++index) {
            const key_words key = random_key(index);
            // The left count can be negative, which `std::rotl` takes as a turn to the right: s =
            // 0 and t = 48 turn S right by 48.
            const key_words derived{std::rotr(key.first, 4 * s + t), std::rotl(key.second, 4 * s - t)};
            // The partner and the derived key are compared by their subkeys, not as keys, since
            // 2^8 keys share each set of subkeys.
            const key_schedule found = subkeys_of(schedule, relation_partner(relation, key, 1, index));
            const key_schedule expected = subkeys_of(schedule, derived);
            const key_schedule own = subkeys_of(schedule, key);
            for (int at = 0; at < 17; ++at) {
                EXPECT_EQ(found.subkey[at], expected.subkey[at]) << s << ", " << t << ", " << at;
                // The direct relation reaches only as far as subkey[16]: for s = 15 it covers
                // positions 0 and 1. The rest are checked against the derived key alone.
                if (at + s <= 16) {
                    EXPECT_EQ(found.subkey[at], std::rotr(own.subkey[at + s], t)) << s << ", " << t << ", " << at;
                }
            }
        }
    }
    EXPECT_EQ(slides, 63); // s = 0..15, t = 0, 16, 32, 48, less the equivalent keys (0, 0)
    EXPECT_EQ(search.slides_for_some_keys, 63);
}

TEST(Symmetry, ImplicationsHoldThroughTheCipherAndFailUnderTheConstants)
{
    const cipher_variant standard = variant(key_schedule_kind::standard);
    const cipher_variant constants = variant(key_schedule_kind::constants);
    const schedule_function standard_schedule = variant_schedule(standard);
    std::vector<round_key_relation> relations = search_round_key_relations(standard_schedule, 4).relations;
    // Writes `checked` and `held` into the relations in place, six checks for each one that
    // implies something about the cipher, so it has to come before the loop that reads them.
    check_round_key_relations(relations, standard, standard_schedule, 6, 11, 3);
    for (const round_key_relation &relation : relations) {
        if (relation.implies) {
            EXPECT_EQ(relation.checked, 6U) << relation.shift << ", " << relation.rotation;
            EXPECT_EQ(relation.held, 6U) << relation.shift << ", " << relation.rotation;
        }
        // The same relation and keys under the round constants: only the
        // equivalent keys survive, which the constants do not touch.
        if (relation.implies && relation.kind != relation_kind::equivalent) {
            // The relation was found for the schedule without constants, and its key is drawn from
            // that class. Only the cipher and schedule handed over are changed, so a failure to
            // hold is due to the constants.
            EXPECT_FALSE(
                relation_holds(relation, constants, variant_schedule(constants), relation_key(relation, 11, 0), 11, 0))
                << relation.shift << ", " << relation.rotation;
        }
    }
    const auto equivalent = std::find_if(relations.begin(), relations.end(), [](const round_key_relation &r) {
        return r.kind == relation_kind::equivalent;
    });
    // The iterator is dereferenced next, so a missing relation has to end the test here.
    ASSERT_NE(equivalent, relations.end());
    EXPECT_TRUE(relation_holds(*equivalent, constants, variant_schedule(constants), random_key(3), 11, 3));
}

TEST(Symmetry, TheSquareOfEightRoundsIsTheCipherForEveryKey)
{
    // Known-answer style, evaluated here: with subkey[i + 8] = rot32(subkey[i]),
    // E_K(P) = Q(Q(P ^ k0)) with Q = rot32 . (rounds 1..8).
    const cipher_variant cipher = variant(key_schedule_kind::standard);
    // Must agree with `cipher` in multiplier and rotation, or the eight rounds would not be those
    // of the full cipher. The rotation is left to the default, so this test depends on that
    // default being 9.
    const cipher_variant eight = *make_variant(0x9E37, 8);
    for (std::uint64_t index = 0; index < 4; ++index) {
        unsigned char key[16];
        key_bytes(random_key(index), key);
        const key_schedule keys = schedule_key_variant(key, cipher);
        key_schedule head{};
        // Only subkeys 1 to 8 are copied. `head.subkey[0]` stays zero, so the first XOR in
        // `encrypt_one` changes nothing, and k0 is applied once, outside `q`.
        std::copy(keys.subkey + 1, keys.subkey + 9, head.subkey + 1);
        const std::uint64_t plaintext = splitmix64_at(3, index);
        const auto q = [&](std::uint64_t x) { return std::rotr(encrypt_one(head, eight, x), 32); };
        // Under subkeys turned by 32, rounds 9 to 16 equal rot32 . (rounds 1..8) . rot32. The
        // inner turn closes the first Q and the outer one closes the second, which leaves the same
        // eight rounds applied twice.
        EXPECT_EQ(encrypt_one(keys, cipher, plaintext), q(q(plaintext ^ keys.subkey[0]))) << index;
    }
}

TEST(Symmetry, RotationsByWholeLanesAreCertainOnlyWithoutConstants)
{
    for (const key_schedule_kind kind : {key_schedule_kind::standard, key_schedule_kind::constants}) {
        symmetry_config config;
        config.variant = variant(kind, 12);
        // 600 samples make groups of 256, 256 and 88, each with its own key, which is where the 3
        // checked keys below come from.
        config.samples = 600;
        config.seed = 21;
        config.threads = 3;
        const symmetry_result result = analyze_symmetry(config);
        ASSERT_EQ(result.rotational.size(), 63U);
        for (const rotational_relation &relation : result.rotational) {
            const int t = relation.t;
            // Evaluated here on one key: E_K'(rot_t P) against rot_t(E_K(P)).
            const key_words key = random_key(static_cast<std::uint64_t>(t));
            unsigned char bytes[16];
            unsigned char rotated[16];
            key_bytes(key, bytes);
            // Both halves of the key turn by the same t as the plaintext; turning the plaintext
            // alone would not give the relation under test.
            key_bytes({std::rotr(key.first, t), std::rotr(key.second, t)}, rotated);
            const std::uint64_t plaintext = splitmix64_at(9, static_cast<std::uint64_t>(t));
            const bool holds =
                encrypt_one(schedule_key_variant(rotated, config.variant), config.variant, std::rotr(plaintext, t)) ==
                std::rotr(encrypt_one(schedule_key_variant(bytes, config.variant), config.variant, plaintext), t);
            const bool certain = kind == key_schedule_kind::standard && t % 16 == 0;
            EXPECT_EQ(holds, certain) << t;
            EXPECT_EQ(relation.verdict == rotational_verdict::certain, certain) << t;
            // For a rotation that is not certain this compares the value with itself and so
            // passes; the bound for those follows in the next block.
            EXPECT_EQ(relation.through_round, certain ? 12 : relation.through_round) << t;
            if (!certain) {
                // Random from round 4 on: no exact match, agreement near 1/2.
                EXPECT_LE(relation.through_round, 3) << t;
                EXPECT_EQ(relation.exact.back(), 0U) << t;
            }
            const weak_key_class &weak = result.weak_keys[static_cast<std::size_t>(t - 1)];
            // A key left unchanged by the turn needs both halves of period gcd(t, 64). For t = 48
            // the gcd is 16, so each half has 16 free bits and the class holds 2^32 keys.
            EXPECT_EQ(weak.log2_keys, 2 * std::gcd(t, 64)) << t;
            EXPECT_EQ(weak.checked, 3U) << t;
            EXPECT_EQ(weak.commutes(), certain) << t;
        }
    }
}

TEST(Symmetry, TheTalliesMatchAnIndependentCount)
{
    // Every sample encrypted here whole, round count by round count, and its
    // agreement counted with std::popcount: the groups of 256 under the key of
    // their first sample, the last group cut short.
    symmetry_config config;
    config.variant = *make_variant(0x9E37, 5, 9);
    config.samples = 300;
    config.seed = 8;
    config.threads = 2;
    const symmetry_result result = analyze_symmetry(config);
    // The step of 5 keeps the slow recount short and still visits t = 16, one of the rotations
    // that is certain.
    for (int t = 1; t < 64; t += 5) {
        std::vector<std::uint64_t> exact(5, 0);
        std::vector<std::uint64_t> agreeing(5, 0);
        for (std::uint64_t index = 0; index < config.samples; ++index) {
            // The integer division rounds down to the first sample of the group: index 299 gives
            // 256. The key comes from that sample, while the plaintext is each sample's own.
            const sample keyed = draw_sample(config.seed, index / symmetry_group * symmetry_group);
            const std::uint64_t plaintext = draw_sample(config.seed, index).plaintext;
            unsigned char key[16];
            unsigned char rotated[16];
            key_bytes({keyed.key_first, keyed.key_second}, key);
            key_bytes({std::rotr(keyed.key_first, t), std::rotr(keyed.key_second, t)}, rotated);
            for (int rounds = 1; rounds <= 5; ++rounds) {
                // Each round count is encrypted from the start under its own variant, so the
                // recount shares no running state with the analysis, which reports all the rounds
                // from one call.
                const cipher_variant shortened = *make_variant(0x9E37, rounds, 9);
                const std::uint64_t expected =
                    std::rotr(encrypt_one(schedule_key_variant(key, shortened), shortened, plaintext), t);
                const std::uint64_t got =
                    encrypt_one(schedule_key_variant(rotated, shortened), shortened, std::rotr(plaintext, t));
                exact[static_cast<std::size_t>(rounds - 1)] += got == expected ? 1U : 0U;
                // Counts equal bits: outputs that differ in 3 bits add 61, and an exact match adds
                // 64.
                agreeing[static_cast<std::size_t>(rounds - 1)] +=
                    64U - static_cast<std::uint64_t>(std::popcount(got ^ expected));
            }
        }
        const rotational_relation &relation = result.rotational[static_cast<std::size_t>(t - 1)];
        EXPECT_EQ(relation.exact, exact) << t;
        EXPECT_EQ(relation.agreeing, agreeing) << t;
    }
}

TEST(Symmetry, ToyScheduleRelationsAreCheckedThroughTheCipher)
{
    const cipher_variant cipher = variant(key_schedule_kind::standard);
    // Not const, because the check on the next line writes its counts into `search.relations`.
    relation_search search = search_round_key_relations(toy_schedule, 2);
    check_round_key_relations(search.relations, cipher, toy_schedule, 5, 2, 2);
    const auto planted =
        std::find_if(search.relations.begin(), search.relations.end(), [](const round_key_relation &r) {
            return r.kind == relation_kind::periodic && r.shift == 4 && r.rotation == 0;
        });
    // Guards the reads through `planted` below. Shift 4 with rotation 0 is the relation built into
    // `toy_schedule`, whose turns of 16 bits come round after four steps.
    ASSERT_NE(planted, search.relations.end());
    EXPECT_EQ(planted->log2_keys, 128);
    EXPECT_TRUE(planted->implies);
    EXPECT_EQ(planted->held, 5U);
    // Relations that were found but not checked have both counts equal and pass too; the line
    // above is what proves that checks did run for the planted one.
    for (const round_key_relation &relation : search.relations) {
        EXPECT_EQ(relation.held, relation.checked) << relation.shift << ", " << relation.rotation;
    }
}

TEST(Symmetry, ANonAffineScheduleIsNotSearched)
{
    const relation_search search = search_round_key_relations(squaring_schedule);
    // `affine` has to be read before the list: for this schedule the empty list means that nothing
    // was searched, not that no relation exists.
    EXPECT_FALSE(search.affine);
    EXPECT_TRUE(search.relations.empty());
}

TEST(Symmetry, AnyNumberOfThreadsGivesTheSameCounts)
{
    symmetry_config config;
    config.variant = *make_variant(0x0101, 7, 5);
    config.samples = 1000; // a last group of 232
    config.seed = 0xABCDEF;
    std::vector<symmetry_result> results;
    // One thread gives the reference. The 1000 samples make only four groups, so seven threads
    // also cover the case of more threads than groups.
    for (const unsigned threads : {1U, 2U, 7U}) {
        config.threads = threads;
        results.push_back(analyze_symmetry(config));
    }
    for (std::size_t run = 1; run < results.size(); ++run) {
        for (std::size_t t = 0; t < 63; ++t) {
            EXPECT_EQ(results[run].rotational[t].exact, results[0].rotational[t].exact) << t;
            EXPECT_EQ(results[run].rotational[t].agreeing, results[0].rotational[t].agreeing) << t;
            EXPECT_EQ(results[run].weak_keys[t].held, results[0].weak_keys[t].held) << t;
        }
        // The sizes must match before the loop below indexes both lists by the same position; it
        // also means that the order of the relations may not depend on the threads.
        ASSERT_EQ(results[run].search.relations.size(), results[0].search.relations.size());
        for (std::size_t index = 0; index < results[0].search.relations.size(); ++index) {
            EXPECT_EQ(results[run].search.relations[index].held, results[0].search.relations[index].held);
            EXPECT_EQ(results[run].search.relations[index].checked, results[0].search.relations[index].checked);
        }
    }
    // Every sample counted once: agreeing bits never exceed 64 per sample.
    for (const rotational_relation &relation : results[0].rotational) {
        for (const std::uint64_t agreeing : relation.agreeing) {
            EXPECT_LE(agreeing, 64U * 1000U);
        }
    }
}

} // namespace
