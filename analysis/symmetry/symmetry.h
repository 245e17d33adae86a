// Symmetries of a cipher variant and its key schedule: rotational related
// keys, weak keys that make the cipher commute with a rotation, and
// relations between round keys (periodic or rotated subkeys, slides,
// equivalent keys), each checked by encrypting through the variant path.
// Computations only; no I/O.
#ifndef LANEMIX_ANALYSIS_SYMMETRY_H
#define LANEMIX_ANALYSIS_SYMMETRY_H

#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/common/progress.h"
#include "cipher/blocks.h"
#include "cipher/blocks_variant.h"

namespace lanemix::analysis {

// Plaintexts come in groups of this many under one key, so that the
// many-block path encrypts a whole group at once.
inline constexpr std::uint64_t symmetry_group = 256;
// Plaintexts encrypted for each key that checks a weak key or a relation.
inline constexpr std::uint64_t plaintexts_per_check = 8;
inline constexpr std::uint64_t max_symmetry_samples = 0xFFFFFFFFU;
// An exact equation either holds for every key or fails at once; more keys
// than this would add time, not evidence.
inline constexpr std::uint64_t max_relation_keys = 1024;

struct symmetry_config {
    cipher_variant variant = *make_variant(0x9E37, 16);
    std::uint64_t samples = 100000; // 1 to max_symmetry_samples
    std::uint64_t seed = 0;
    unsigned threads = 1; // change only the speed, never the result
};

enum class rotational_verdict { none, biased, certain };

// K' = both key halves rotated right by t, P' = P rotated right by t: per
// round r (index r - 1), E^r_K'(P') against rot_t(E^r_K(P)).
struct rotational_relation {
    int t = 0;
    std::vector<std::uint64_t> exact;    // samples where the two are equal
    std::vector<std::uint64_t> agreeing; // agreeing bits, out of 64 * samples
    std::vector<double> p;               // of the agreement, corrected for 63 * rounds tests
    rotational_verdict verdict = rotational_verdict::none;
    int through_round = 0; // the last round at which the verdict holds (0 for none)
};

// Keys whose halves are both fixed by rot_t, and whether E_K then commutes
// with rot_t (every plaintext of every sampled key).
struct weak_key_class {
    int t = 0;
    int log2_keys = 0;
    std::uint64_t checked = 0; // sampled keys
    std::uint64_t held = 0;    // keys under which every plaintext commuted
    [[nodiscard]] bool commutes() const { return checked > 0 && held == checked; }
};

// The number of w-bit words fixed by a right rotation by t (0 <= t < w) is
// 2^gcd(t, w): the word is periodic with period gcd(t, w). Returns gcd(t, w),
// with gcd(0, w) = w.
int log2_rotation_fixed_words(int t, int width = 64);

enum class relation_kind {
    // subkey[i + shift] = rot_t(subkey[i]) for i = 0..16 - shift, one key
    periodic,
    // subkey'[i] = rot_t(subkey[i + shift]) for i = 0..16 - shift, K' = A K + b
    slide,
    // the same subkeys from K and from K' = K xor D, D in a space of
    // 2^log2_equivalent differences
    equivalent,
};

// A 128-bit key as its two halves, little-endian words of key bytes 0-7
// and 8-15.
struct key_words {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    friend bool operator==(const key_words &, const key_words &) = default;
};

struct round_key_relation {
    relation_kind kind = relation_kind::periodic;
    int shift = 0;
    int rotation = 0;
    int log2_keys = 0;       // keys for which it holds, out of 2^128 (128: all)
    int log2_equivalent = 0; // equivalent: log2 of the keys equivalent to each
    // Whether the cipher inherits it: the rotation commutes with the lane
    // multiply (0, 16, 32, 48) and the variant has enough rounds to use it.
    bool implies = false;
    std::uint64_t checked = 0; // sampled keys evaluated on both sides
    std::uint64_t held = 0;

    // How to draw keys of the relation and their partners: a key of the
    // class is `particular` xor any combination of `class_basis`; a slide's
    // partner is K' = xor of partner_columns[j] over the key bits j that
    // are set, xor partner_constant; an equivalent key is K xor any
    // combination of `class_basis`.
    key_words particular;
    std::vector<key_words> class_basis;
    std::vector<key_words> partner_columns;
    key_words partner_constant;
};

// The schedule the relations are searched in; any function of the key.
using schedule_function = std::function<key_schedule(const unsigned char key[16])>;

struct relation_search {
    bool affine = true;      // the schedule is affine over GF(2); otherwise nothing was searched
    int log2_equivalent = 0; // dimension of the key differences that leave every subkey unchanged
    // Relations that hold for every key or for a class of keys; periodic
    // ones with a rotation that does not commute with the lane multiply are
    // only counted (they imply nothing for the cipher).
    std::vector<round_key_relation> relations;
    int periodic_pairs_all_keys = 0; // pairs (s, t) that hold for every key
    int periodic_without_consequence = 0;
    // Slides of any shift 0..15 and rotation 0, 16, 32, 48 that exist for
    // some key pair (K, K') at least (the found ones hold for all keys).
    int slides_for_some_keys = 0;
};

// Every periodic relation (s = 1..16, t = 0..63), every slide (s = 0..15,
// t = 0, 16, 32, 48; s = 0 with t = 0 is the equivalent-key relation), by
// linear algebra over the schedule's 128 key bits: exact, not sampled.
relation_search search_round_key_relations(const schedule_function &schedule, unsigned threads = 1);

// Evaluates each relation's implication on `keys` sampled keys (and
// plaintexts_per_check plaintexts each) through the variant path, filling
// checked and held. Keys from `seed`.
void check_round_key_relations(std::vector<round_key_relation> &relations, const cipher_variant &variant,
                               const schedule_function &schedule, std::uint64_t keys, std::uint64_t seed,
                               unsigned threads);

// One sampled key of a relation (index picks the combination) and, for a
// slide, its partner.
key_words relation_key(const round_key_relation &relation, std::uint64_t seed, std::uint64_t index);
key_words relation_partner(const round_key_relation &relation, const key_words &key, std::uint64_t seed,
                           std::uint64_t index);

// Whether the relation's implication held for `key` (and its partner) on
// plaintexts_per_check plaintexts drawn from `seed` and `index`.
bool relation_holds(const round_key_relation &relation, const cipher_variant &variant,
                    const schedule_function &schedule, const key_words &key, std::uint64_t seed, std::uint64_t index);

struct symmetry_result {
    symmetry_config config;
    std::vector<rotational_relation> rotational; // t = 1..63
    std::vector<weak_key_class> weak_keys;       // t = 1..63
    relation_search search;
    std::uint64_t groups = 0;        // keys of the rotational samples, one a group; keys of each weak class
    std::uint64_t relation_keys = 0; // keys sampled for each relation: groups, at most max_relation_keys
    unsigned threads_wanted = 1;     // config.threads, at most one a group of keys
    unsigned threads_used = 1;       // fewer than wanted when the system refused some
};

// The whole analysis; config.threads threads. The progress function is
// called from the calling thread.
symmetry_result analyze_symmetry(const symmetry_config &config, const progress_function &progress = {});

// "none", "biased" or "certain"; "periodic", "slide" or "equivalent".
const char *rotational_verdict_name(rotational_verdict verdict);
const char *relation_kind_name(relation_kind kind);

// The schedule of the variant as a schedule_function.
schedule_function variant_schedule(const cipher_variant &variant);

// The key as 16 bytes.
void key_bytes(const key_words &key, unsigned char bytes[16]);

} // namespace lanemix::analysis

#endif
