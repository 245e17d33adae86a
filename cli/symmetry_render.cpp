// The renderings of lanemix symmetry: the text report, JSON and the SVG heat
// strip of the rotational agreement.
#include "cli/symmetry_render.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "analysis/diffusion/avalanche.h"
#include "support/format.h"
#include "support/json_writer.h"
#include "support/output.h"
#include "support/svg.h"

namespace lanemix::cli {

using namespace support;

namespace {

using namespace analysis;

// Renders one symmetry_result as a text report, a JSON document and an SVG heat strip. The three
// share their derivations: agreement turns counts of agreeing bits into shares of the 64 bits of
// every sample, implication spells the equation behind a round-key relation, and gather condenses
// the result into the findings that the verdict and the SVG summary are written from. Nothing is
// measured here and the result is not changed. Per-round vectors are indexed from 0 for round 1,
// and the lists of rotations are looked up by t - 1, so they must hold t = 1, 2, ... in order.
double agreement(const rotational_relation &relation, std::size_t round, std::uint64_t samples)
{
    return static_cast<double>(relation.agreeing[round]) / (64.0 * static_cast<double>(samples));
}

// "rot16" for a right rotation, "" for none.
std::string rotation_name(int t)
{
    // Whole turns cancel: four powers of a rotation by 16 make 64, which gives the empty name, and
    // the caller then leaves the factor out.
    return t % 64 == 0 ? std::string() : formatted("rot%d", t % 64);
}

// The equation a relation implies, with the variant's numbers in it.
std::string implication(const round_key_relation &relation, int rounds)
{
    // The shift s counts rounds and the rotation t counts bits. The reports and the JSON all take
    // their equations from here, so a change of wording shows in each of them.
    const int s = relation.shift;
    const int t = relation.rotation;
    switch (relation.kind) {
    case relation_kind::equivalent:
        // With log2_equivalent = 3, for example, this names 2^3 - 1 = 7 nonzero differences and
        // 128 - 3 = 125 effective bits.
        return formatted("E_K = E_K' for K' = K xor D, D any of the 2^%d - 1 nonzero key differences that "
                         "leave every subkey unchanged: the key has %d effective bits",
                         relation.log2_equivalent, 128 - relation.log2_equivalent);
    case relation_kind::periodic: {
        // Two reasons can leave a periodic relation without a consequence. A rotation that is not
        // a multiple of 16 moves bits across the 16-bit lanes, so it does not commute with the
        // lane multiply; for a whole-lane rotation the reason left is that the cipher has too few
        // rounds for the shift.
        if (!relation.implies) {
            return t % 16 != 0 ? "none: rot_t does not commute with the lane multiply"
                               : formatted("none at %d rounds: no round lies past the shift", rounds);
        }
        // The rounds split into `powers` blocks of s rounds and `rest` left over. For 16 rounds, s
        // = 5 and t = 16 that is 3 blocks and 1 round, which reads E_K = rot48 . H_1 . (rot48 .
        // H_5)^3 . X_k0: the first rot48 is 3 x 16, the second is 64 - 16. The shift must not be 0
        // here.
        const int powers = rounds / s;
        const int rest = rounds % s;
        std::string equation = "E_K = ";
        if (!rotation_name(t * powers).empty()) {
            equation += rotation_name(t * powers) + " . ";
        }
        if (rest > 0) {
            equation += formatted("H_%d . ", rest);
        }
        // rot_t^-1 is the right rotation by 64 - t.
        equation += t == 0 ? formatted("H_%d", s) : formatted("(rot%d . H_%d)", 64 - t, s);
        equation += powers > 1 ? formatted("^%d", powers) : std::string();
        return equation + " . X_k0 (H_j: rounds 1..j of K; X_k0: the XOR with subkey 0)";
    }
    case relation_kind::slide: {
        if (!relation.implies) {
            return formatted("none at %d rounds: no round lies past the shift", rounds);
        }
        const std::string rot = t == 0 ? std::string() : formatted("rot%d", t);
        // Wraps an expression in the rotation, or leaves it bare when t is 0, so that one set of
        // formulas serves both cases.
        const auto rotated = [&rot](const std::string &inner) { return rot.empty() ? inner : rot + "(" + inner + ")"; };
        // With no shift the related key's subkeys are just the rotated ones, so the relation
        // covers the whole cipher and needs no extra rounds T.
        if (s == 0) {
            return "E_K'(" + rotated("P") + ") = " + rotated("E_K(P)");
        }
        // Names the last s subkeys of K', turned back by the inverse rotation. For 16 rounds, s =
        // 2 and t = 16 this is rot48(k'_15..k'_16).
        std::string keys = t == 0 ? formatted("k'_%d..k'_%d", rounds - s + 1, rounds)
                                  : formatted("rot%d(k'_%d..k'_%d)", 64 - t, rounds - s + 1, rounds);
        return "E_K'(" + rotated(formatted("E^%d_K(P) xor k_%d", s, s)) + ") = " + rotated("T(E_K(P)))") +
               formatted(", T the %d round%s keyed ", s, s == 1 ? "" : "s") + keys +
               ": a slid pair for every plaintext";
    }
    }
    // Reached just for a kind that no case above handles.
    return "";
}

// "1, 15, 17" or "1-3, 5".
std::string list_of(const std::vector<int> &values)
{
    // Expects ascending values, since a run is found by comparing each value with the one before
    // it. An empty list gives an empty string.
    std::string text;
    for (std::size_t at = 0; at < values.size();) {
        std::size_t end = at + 1;
        while (end < values.size() && values[end] == values[end - 1] + 1) {
            ++end;
        }
        text += text.empty() ? "" : ", ";
        // A range is written from three values on; a run of two stays a plain pair, so 1, 2 gives
        // "1, 2" and 1, 2, 3 gives "1-3".
        text += end - at > 2 ? formatted("%d-%d", values[at], values[end - 1])
                             : formatted("%d", values[at]) + (end - at == 2 ? formatted(", %d", values[at + 1]) : "");
        at = end;
    }
    return text;
}

// The option is spelled out just when it differs from the standard schedule. The leading space
// lets the result be spliced into the command line, where an empty string leaves no gap.
std::string schedule_words(const symmetry_config &config)
{
    return config.variant.schedule_kind == key_schedule_kind::standard ? "" : " --key-schedule constants";
}

// Gives the parameters once in words and once as a command that repeats the run. The thread count
// is in the first line and not in the command.
std::string header(const symmetry_result &result, unsigned threads)
{
    const symmetry_config &config = result.config;
    const cipher_variant &variant = config.variant;
    std::string text = formatted("Symmetries of multiplier 0x%04X, rotation %d, %d round%s, key schedule %s: %" PRIu64
                                 " samples (%" PRIu64 " keys), seed 0x%016" PRIX64 ", %u thread%s\n",
                                 variant.multiplier, variant.rotation, variant.rounds, variant.rounds == 1 ? "" : "s",
                                 key_schedule_name(variant.schedule_kind), config.samples, result.groups, config.seed,
                                 threads, threads == 1 ? "" : "s");
    text += formatted("Repeat with: lanemix symmetry --multiplier 0x%04X --rounds %d --rotation %d%s --samples %" PRIu64
                      " --seed 0x%016" PRIX64 "\n\n",
                      variant.multiplier, variant.rounds, variant.rotation, schedule_words(config).c_str(),
                      config.samples, config.seed);
    return text;
}

// Puts rotations with the same verdict and the same last round on one line, so that 63 relations
// shrink to a few groups, each with the spread of its round 1 figures.
std::string rotational_text(const symmetry_result &result)
{
    const symmetry_config &config = result.config;
    const int rounds = config.variant.rounds;
    std::string text = formatted(
        "Rotational related keys: K' = both key halves rotated right by t, P' = P rotated right by t.\n"
        "Per round, the samples with E_K'(P') = rot_t(E_K(P)) exactly (ideal: none) and the share of agreeing\n"
        "bits (ideal: 0.5; p corrected for 63 x %d tests, biased below %g). The rotations grouped by verdict:\n",
        rounds, pass_level);
    // Keyed by (verdict, through round), strongest first.
    std::map<std::pair<int, int>, std::vector<int>, std::greater<>> groups;
    // std::greater on the pair sorts by the numeric value of the verdict first and then by round,
    // so the order of the groups rests on the order of the rotational_verdict enumerators.
    for (const rotational_relation &relation : result.rotational) {
        groups[{static_cast<int>(relation.verdict), relation.through_round}].push_back(relation.t);
    }
    for (const auto &[key, members] : groups) {
        const auto verdict = static_cast<rotational_verdict>(key.first);
        // Each bound starts at the far end of its range, so that the first member of the group
        // replaces it. The exact counts cannot exceed the number of samples.
        double low = 1;
        double high = 0;
        std::uint64_t exact_low = config.samples;
        std::uint64_t exact_high = 0;
        for (const int t : members) {
            // Looks the relation up by position, which relies on the entry for t standing at index
            // t - 1.
            const rotational_relation &relation = result.rotational[static_cast<std::size_t>(t - 1)];
            low = std::min(low, agreement(relation, 0, config.samples));
            high = std::max(high, agreement(relation, 0, config.samples));
            exact_low = std::min(exact_low, relation.exact[0]);
            exact_high = std::max(exact_high, relation.exact[0]);
        }
        std::string what = verdict == rotational_verdict::certain
                               ? formatted("holds with certainty through round %d", key.second)
                           : verdict == rotational_verdict::biased ? formatted("biased up to round %d", key.second)
                                                                   : std::string("none");
        text += formatted("  %-38s t = %s\n", what.c_str(), list_of(members).c_str());
        // Compares the formatted strings and not the numbers, so that shares equal to four
        // decimals print once: 0.50001 and 0.50004 give "0.5000" and not "0.5000-0.5000".
        const auto range = [](const std::string &from, const std::string &to) {
            return from == to ? from : formatted("%s-%s", from.c_str(), to.c_str());
        };
        text += formatted("  %-38s round 1: exact %s of %" PRIu64 ", agreement %s\n", "",
                          range(std::to_string(exact_low), std::to_string(exact_high)).c_str(), config.samples,
                          range(formatted("%.4f", low), formatted("%.4f", high)).c_str());
    }
    return text + "\n";
}

// Groups the classes by size and by the number of sampled keys that commuted, largest classes
// first. A class size follows from gcd(t, 64): for t = 48 the gcd is 16, each half is a repeated
// 16-bit pattern, and the two halves together leave 2^32 keys.
std::string weak_key_text(const symmetry_result &result)
{
    std::string text = formatted("Weak keys: the keys whose two halves are both fixed by rot_t (halves of period\n"
                                 "gcd(t, 64): 2^(2 gcd(t, 64)) keys), each class sampled with %" PRIu64
                                 " keys of %" PRIu64 " plaintexts;\n"
                                 "does E_K(rot_t P) = rot_t(E_K(P)) for every plaintext?\n",
                                 result.groups, plaintexts_per_check);
    std::map<std::pair<int, std::uint64_t>, std::vector<int>, std::greater<>> groups;
    for (const weak_key_class &weak : result.weak_keys) {
        groups[{weak.log2_keys, weak.held}].push_back(weak.t);
    }
    for (const auto &[key, members] : groups) {
        text += formatted("  2^%-2d keys each, commutes for %3" PRIu64 " of %" PRIu64 " keys: t = %s\n", key.first,
                          key.second, result.groups, list_of(members).c_str());
    }
    return text + "\n";
}

// Words wrapped at 100 columns.
std::string wrapped(const std::string &words, const char *indent)
{
    std::string text;
    std::string line = indent;
    std::size_t at = 0;
    while (at < words.size()) {
        // After the last space find returns npos, which min cuts to the end of the text, so the
        // last word is taken like the others.
        const std::size_t end = std::min(words.find(' ', at), words.size());
        const std::string word = words.substr(at, end - at);
        // The 1 allows for the joining space. A line holding nothing but the indent is not broken,
        // so a word too long for the width gets a line of its own instead of an endless run of
        // empty ones.
        if (line.size() + word.size() + 1 > 100 && line.size() > std::strlen(indent)) {
            text += line + "\n";
            line = indent;
        }
        line += (line.size() > std::strlen(indent) ? " " : "") + word;
        at = end + 1;
    }
    return text + line + "\n";
}

// One cell of the tables below: "-" where no relation was found, "all 16/16" or "2^32 16/16" for
// the keys it covers and the checks that held, and "2^32 unused" where the relation implies
// nothing and so there is no equation whose checks could be counted.
std::string held_cell(const round_key_relation *relation)
{
    if (relation == nullptr) {
        return "-";
    }
    const std::string size = relation->log2_keys == 128 ? std::string("all") : formatted("2^%d", relation->log2_keys);
    if (!relation->implies) {
        return size + " unused";
    }
    return size + formatted(" %" PRIu64 "/%" PRIu64, relation->held, relation->checked);
}

std::string relation_text(const symmetry_result &result)
{
    const relation_search &search = result.search;
    const int rounds = result.config.variant.rounds;
    std::string text = "Round-key relations, found exactly by linear algebra over the 128 key bits (every pair\n"
                       "s, t of each kind), then each implication evaluated on both sides for sampled keys\n"
                       "(held/checked keys, 8 plaintexts each):\n";
    // Without an affine schedule the linear algebra does not apply, so the section ends here
    // instead of reporting empty tables, which would read as a search that found nothing.
    if (!search.affine) {
        return text + "  not searched: the schedule is not affine over GF(2)\n\n";
    }
    for (const round_key_relation &relation : search.relations) {
        if (relation.kind == relation_kind::equivalent) {
            text += wrapped(formatted("Equivalent keys: %s; held %" PRIu64 "/%" PRIu64,
                                      implication(relation, rounds).c_str(), relation.held, relation.checked),
                            "  ");
        }
    }
    if (search.log2_equivalent == 0) {
        text += "  Equivalent keys: none (every key bit reaches a subkey)\n";
    }
    // Whole-lane rotations, the ones that commute with the lane multiply. Periodic relations by
    // other rotations appear just as a count below the table.
    constexpr int rotations[] = {0, 16, 32, 48};
    // Builds the rows of one kind, a row per shift and a column per rotation. Shifts without any
    // relation are skipped, so an empty string means that the table has nothing to show, and the
    // callers test for that.
    const auto table = [&](relation_kind kind, int first_shift, int last_shift) {
        std::string rows;
        for (int s = first_shift; s <= last_shift; ++s) {
            std::string row = formatted("  %5d", s);
            bool any = false;
            for (const int t : rotations) {
                const auto found = std::find_if(
                    search.relations.begin(), search.relations.end(), [&](const round_key_relation &relation) {
                        return relation.kind == kind && relation.shift == s && relation.rotation == t;
                    });
                // The pointer leads into search.relations, which outlives its use in this loop;
                // null stands for a pair that was not found.
                const round_key_relation *relation = found == search.relations.end() ? nullptr : &*found;
                any = any || relation != nullptr;
                row += formatted("  %-18s", held_cell(relation).c_str());
            }
            if (any) {
                // Cuts the padding that the fixed-width columns leave at the end of the row. The
                // row starts with the shift number, so there is a character that is not a space to
                // find.
                rows += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
            }
        }
        return rows;
    };
    const std::string columns =
        formatted("  %5s  %-18s  %-18s  %-18s  %s\n", "s", "t = 0", "t = 16", "t = 32", "t = 48");
    // The shifts start at 1, because at shift 0 without rotation each subkey trivially equals
    // itself. Slides start at 0, since there a second key is involved and a pure rotation of the
    // subkeys already says something.
    std::string periodic = table(relation_kind::periodic, 1, 16);
    text +=
        std::string("  Periodic subkeys, one key: subkey[i+s] = rot_t(subkey[i]) for i = 0..16-s. Keys for which it\n"
                    "  holds (all, or a class of 2^k; the keys whose subkeys are all zero, if any, left out), then\n"
                    "  E_K = rot_(t m) . H_q . (rot_(64-t) . H_s)^m . X_k0 with m = R div s, q = R mod s checked:\n");
    if (periodic.empty()) {
        text += "    none, for any key and any rotation by whole lanes\n";
    } else {
        text += columns + periodic;
    }
    // Spells out the equations of the relations that hold for all 2^128 keys. Relations of smaller
    // classes stay in the table, and the verdict names the largest of them.
    for (const round_key_relation &relation : search.relations) {
        if (relation.kind == relation_kind::periodic && relation.log2_keys == 128 && relation.implies) {
            text += wrapped(formatted("every key, s = %d, t = %d: %s", relation.shift, relation.rotation,
                                      implication(relation, rounds).c_str()),
                            "    ");
        }
    }
    text += formatted("    subkey relations by other rotations, which imply nothing through the lane multiply: %d\n",
                      search.periodic_without_consequence);
    std::string slides = table(relation_kind::slide, 0, 15);
    text += "  Slides, related key: subkey'[i] = rot_t(subkey[i+s]) for i = 0..16-s, for every key K and a\n"
            "  K' linear in K; then E_K'(rot_t(E^s_K(P) xor k_s)) = rot_t(T(E_K(P))) checked (T: s more rounds):\n";
    // An empty table means that no slide covers every key, which still leaves room for slides
    // between particular key pairs, so their number is given. The 63 are the 16 shifts times 4
    // rotations, less the trivial pair (0, 0).
    if (slides.empty()) {
        text += formatted("    none for every key; key pairs (K, K') with such subkeys at all: %s\n",
                          search.slides_for_some_keys == 0
                              ? "none (no solution)"
                              : formatted("%d of the 63 (s, t)", search.slides_for_some_keys).c_str());
    } else {
        text += columns + slides;
    }
    return text + "\n";
}

// What the verdict and the SVG summary need from a result. The pointers lead into the result's
// list of relations, so a findings object must not outlive the result it was gathered from.
struct findings {
    // The rotations whose verdict is certain; they are kept out of the two bias fields below.
    std::vector<int> certain;
    int strongest_other = 0; // the rotation biased longest, 0 when none is
    int longest_bias = 0;
    std::vector<int> commuting_weak;
    // Periodic relations that hold for all keys and imply an equation. Those of a smaller key
    // class compete for largest_class instead.
    std::vector<const round_key_relation *> all_key_periodic;
    const round_key_relation *largest_class = nullptr;
    int slides = 0;
    int failed = 0; // relations whose implication failed on some key
};

// Makes one pass over each of the three lists in a result. It keeps the order of the lists, which
// is why the lists of rotations come out ascending for list_of.
findings gather(const symmetry_result &result)
{
    findings found;
    for (const rotational_relation &relation : result.rotational) {
        if (relation.verdict == rotational_verdict::certain) {
            // The comparison is strict, so of several rotations biased for equally long the first
            // one is named. A relation whose through_round is 0 does not count as biased, because
            // longest_bias starts at 0.
            found.certain.push_back(relation.t);
        } else if (relation.through_round > found.longest_bias) {
            found.longest_bias = relation.through_round;
            found.strongest_other = relation.t;
        }
    }
    for (const weak_key_class &weak : result.weak_keys) {
        if (weak.commutes()) {
            found.commuting_weak.push_back(weak.t);
        }
    }
    for (const round_key_relation &relation : result.search.relations) {
        // This comes before the test of `implies`, so each relation is counted, whatever its kind.
        // One with nothing checked has 0 held of 0 and is not a failure.
        found.failed += relation.held < relation.checked ? 1 : 0;
        if (!relation.implies) {
            continue;
        }
        if (relation.kind == relation_kind::periodic) {
            if (relation.log2_keys == 128) {
                // A larger class replaces the one kept so far, and among classes of equal size the
                // first stays.
                found.all_key_periodic.push_back(&relation);
            } else if (found.largest_class == nullptr || relation.log2_keys > found.largest_class->log2_keys) {
                found.largest_class = &relation;
            }
        }
        found.slides += relation.kind == relation_kind::slide ? 1 : 0;
    }
    return found;
}

// Builds the verdict as one unwrapped line, sentence by sentence from the findings. The text
// report wraps it and the JSON stores it as it is, so it must not depend on a line width. Most
// sentences end in a space, ready for the next one.
std::string verdict_text(const symmetry_result &result)
{
    const findings found = gather(result);
    const int rounds = result.config.variant.rounds;
    std::string text;
    if (!found.certain.empty()) {
        text +=
            formatted("For every key and plaintext, through all %d rounds, E_K'(rot_t P) = rot_t(E_K(P)) for t = %s, "
                      "K' the key with both halves rotated right by t: one plaintext under K and its rotation under "
                      "K' tell the cipher from a random permutation (a false alarm once in 2^64). ",
                      rounds, list_of(found.certain).c_str());
    } else {
        text += "No rotational related key holds with certainty. ";
    }
    // "Other" makes sense just when the sentence before has named certain rotations.
    const char *others = found.certain.empty() ? "" : "other ";
    // The first case needs a round left over after the bias ends: a longest bias of 10 in 16
    // rounds reads "up to round 10" and "from round 11 on". A bias that lasts to the final round
    // takes the second case, which names no such round.
    if (found.longest_bias > 0 && found.longest_bias < rounds) {
        text += formatted("The %srotations are biased only up to round %d (the longest: t = %d); from round %d on "
                          "they look random. ",
                          others, found.longest_bias, found.strongest_other, found.longest_bias + 1);
    } else if (found.longest_bias > 0) {
        text += formatted("Some %srotations stay biased through all %d rounds (t = %d among them). ", others, rounds,
                          found.strongest_other);
    } else {
        text += formatted("No %srotation shows a bias at any round. ", others);
    }
    if (!found.commuting_weak.empty()) {
        int largest = 0;
        // The classes differ in size with gcd(t, 64), so the largest is looked up for the "up to"
        // figure. The lookup relies on the class for t standing at index t - 1.
        for (const int t : found.commuting_weak) {
            largest = std::max(largest, result.weak_keys[static_cast<std::size_t>(t - 1)].log2_keys);
        }
        text += formatted("Weak keys: for t = %s, the keys with both halves fixed by rot_t (up to 2^%d of them) make "
                          "E_K itself commute with rot_t: a plaintext and its rotation distinguish such a key "
                          "without any related key. ",
                          list_of(found.commuting_weak).c_str(), largest);
    } else {
        text += "No weak-key class makes the cipher commute with its rotation. ";
    }
    for (const round_key_relation *relation : found.all_key_periodic) {
        text += formatted("For every key, subkey[i+%d] = rot%d(subkey[i]), so %s. ", relation->shift,
                          relation->rotation, implication(*relation, rounds).c_str());
    }
    if (found.largest_class != nullptr) {
        text += formatted("For a class of 2^%d keys the round keys repeat with shift %d and rotation %d: %s. ",
                          found.largest_class->log2_keys, found.largest_class->shift, found.largest_class->rotation,
                          implication(*found.largest_class, rounds).c_str());
    }
    if (found.slides > 0) {
        text += formatted("%d slides hold for every key (K' the key halves turned by whole schedule steps, combined "
                          "with a rotation by whole lanes): with one related key, every plaintext has a slid partner, "
                          "and a slid pair reduces the cipher to equations in as few as one round; about 2^32 "
                          "plaintexts under each key contain one by the birthday bound. ",
                          found.slides);
    } else {
        text += "No slide of the round keys exists for any key pair. ";
    }
    if (result.search.log2_equivalent > 0) {
        text +=
            formatted("Every key has 2^%d - 1 equivalent keys with the same subkeys: the key has %d effective bits. ",
                      result.search.log2_equivalent, 128 - result.search.log2_equivalent);
    }
    // The relations come from exact algebra, so a check that fails is not chance and is reported
    // as a fault of the analysis instead of a property of the cipher.
    if (found.failed > 0) {
        text += formatted("%d relation%s failed on some sampled key: a fault in the analysis. ", found.failed,
                          found.failed == 1 ? "" : "s");
    }
    text += "The relations and their key counts are exact (linear algebra and certain equations); the biases "
            "are measured on the samples.";
    return text;
}

// Red above an agreement of 1/2, blue below, on a square-root scale, so that
// small biases show.
std::string share_colour(double share)
{
    // A share of 0.52 lies 0.04 of the way to certainty; the square root lifts that to 0.2, so the
    // fade is 235 x 0.8 = 188 and the colour #ffbcbc, while 0.48 gives #bcbcff. The fade stops at
    // 235 instead of 255, which keeps a faint tint even on the smallest bias and so sets a
    // significant cell apart from a white one.
    const double level = std::sqrt(std::min(1.0, std::fabs(share - 0.5) * 2));
    const int fade = std::clamp(static_cast<int>(std::lround(235 * (1 - level))), 0, 235);
    return share >= 0.5 ? formatted("#ff%02x%02x", fade, fade) : formatted("#%02x%02xff", fade, fade);
}

} // namespace

// Joins the sections in reading order, from the parameters to the conclusion. The thread count is
// passed in and used by the header alone.
std::string symmetry_text(const symmetry_result &result, unsigned threads)
{
    return header(result, threads) + rotational_text(result) + weak_key_text(result) + relation_text(result) +
           "Verdict:\n" + wrapped(verdict_text(result), "  ");
}

// Writes the same facts as the text report but one entry for each rotation, class and relation,
// where the report groups them. The thread count is left out, so the document does not name how
// the run was divided.
std::string symmetry_json(const symmetry_result &result)
{
    const symmetry_config &config = result.config;
    const cipher_variant &variant = config.variant;
    json_writer json;
    // This root object stays open through all the sections below and is closed in the return
    // statement. Every array and object opened in between needs its own end() first, or the later
    // members would land inside it.
    json.object()
        .member("multiplier", variant.multiplier)
        .member("rotation", variant.rotation)
        .member("rounds", variant.rounds)
        .member("key_schedule", key_schedule_name(variant.schedule_kind))
        .member("samples", config.samples)
        .member("seed", json_hex{config.seed});
    json.line(1)
        .member("keys", result.groups)
        .member("plaintexts_per_key", symmetry_group)
        .member("relation_keys", result.relation_keys)
        .member("plaintexts_per_check", plaintexts_per_check);
    json.line(1).key("rotational").array(json_lines(2, 1));
    for (const rotational_relation &relation : result.rotational) {
        // The shares are worked out from the agreeing counts, round by round, and written next to
        // them, so that a reader has the raw counts as well as the ratio.
        std::vector<double> agreements;
        for (std::size_t round = 0; round < relation.agreeing.size(); ++round) {
            agreements.push_back(agreement(relation, round, config.samples));
        }
        json.object().member("t", relation.t).key("exact").values(relation.exact);
        json.line(3).key("agreeing_bits").values(relation.agreeing);
        json.line(3).key("agreement").values(agreements);
        json.line(3).key("p").values(relation.p);
        json.line(3)
            .member("verdict", rotational_verdict_name(relation.verdict))
            .member("through_round", relation.through_round)
            .end();
    }
    json.end();
    json.line(1).key("weak_keys").array(json_lines(2, 1));
    for (const weak_key_class &weak : result.weak_keys) {
        json.object()
            .member("t", weak.t)
            .member("log2_keys", weak.log2_keys)
            .member("commutes", weak.commutes())
            .member("checked", weak.checked)
            .member("held", weak.held)
            .end();
    }
    json.end();
    const relation_search &search = result.search;
    json.line(1).key("round_key_relations").array(json_lines(2, 1));
    for (const round_key_relation &relation : search.relations) {
        // Relations that imply nothing are listed too: "implies" is false and the implication text
        // then gives the reason.
        json.object()
            .member("kind", relation_kind_name(relation.kind))
            .member("shift", relation.shift)
            .member("rotation", relation.rotation)
            .member("keys", relation.log2_keys == 128 ? "all" : "class")
            .member("log2_keys", relation.log2_keys)
            .member("log2_equivalent", relation.log2_equivalent)
            .member("implies", relation.implies);
        json.line(3)
            .member("implication", implication(relation, variant.rounds))
            .member("checked", relation.checked)
            .member("held", relation.held)
            .end();
    }
    json.end();
    json.line(1)
        .key("search")
        .object()
        .member("affine", search.affine)
        .member("log2_equivalent", search.log2_equivalent)
        .member("periodic_pairs_all_keys", search.periodic_pairs_all_keys)
        .member("periodic_without_consequence", search.periodic_without_consequence)
        .member("slides_for_some_keys", search.slides_for_some_keys)
        .end();
    // The same sentences as in the text report, without line breaks.
    json.line(1).member("verdict", verdict_text(result));
    return json.end().finish();
}

// The heat strip: a row per t, a column per round; white where the agreement
// is not significant, certain cells black.
std::string symmetry_svg(const symmetry_result &result)
{
    const symmetry_config &config = result.config;
    const int rounds = config.variant.rounds;
    constexpr double cell_width = 22;
    constexpr double cell_height = 9;
    constexpr double left = 60;
    constexpr double top = 78;
    // The layout follows the number of rounds. For 16 rounds the strip is 352 by 567 pixels, the
    // legend starts at 60 + 352 + 150 = 562 and the picture is 812 by 695. The 150 pixels between
    // strip and legend hold the labels of certain rows.
    const double strip_width = cell_width * rounds;
    const double strip_height = cell_height * 63;
    const double legend_x = left + strip_width + 150;
    // With few rounds the strip is narrower than the heading: one round would give 482 pixels, so
    // the minimum of 680 applies.
    const double width = std::max(legend_x + 250, 680.0); // room for the title
    const double height = top + strip_height + 50;
    std::string svg = svg_begin(width, height);
    const cipher_variant &variant = config.variant;
    svg += svg_text(left, 22,
                    formatted("Rotational related keys: multiplier 0x%04X, rotation %d, key schedule %s",
                              variant.multiplier, variant.rotation, key_schedule_name(variant.schedule_kind)),
                    "font-size=\"14\" font-weight=\"bold\"");
    svg += svg_text(left, 40,
                    formatted("share of bits where E_K'(rot_t P) agrees with rot_t(E_K(P)), %" PRIu64
                              " samples, seed 0x%016" PRIX64,
                              config.samples, config.seed),
                    "font-size=\"11\" fill=\"#333\"");
    svg += svg_text(left + strip_width / 2, top - 20, "round", "text-anchor=\"middle\" font-size=\"11\"");
    svg += svg_text(left - 34, top - 6, "t", "font-size=\"11\"");
    // Crisp edges stop the renderer from smoothing the borders of neighbouring cells, which would
    // show as thin lines between them. The group also takes in the labels and is closed before the
    // legend.
    svg += svg_group("shape-rendering=\"crispEdges\"");
    for (int round = 1; round <= rounds; ++round) {
        // Half a cell back from the right edge of column `round` is its centre, which suits the
        // middle anchor.
        svg += svg_text(left + cell_width * (round - 0.5), top - 6, formatted("%d", round),
                        "text-anchor=\"middle\" font-size=\"9\" fill=\"#555\"");
    }
    for (const rotational_relation &relation : result.rotational) {
        const double y = top + cell_height * (relation.t - 1);
        // Rows are 9 pixels high, so just every fourth one is labelled to keep the axis readable.
        // Certain rows get a bold label whatever their number.
        if (relation.t % 4 == 0 || relation.verdict == rotational_verdict::certain) {
            svg += svg_text(left - 6, y + cell_height - 1, formatted("%d", relation.t),
                            relation.verdict == rotational_verdict::certain
                                ? "text-anchor=\"end\" font-size=\"9\" font-weight=\"bold\""
                                : "text-anchor=\"end\" font-size=\"8\" fill=\"#555\"");
        }
        for (int round = 1; round <= rounds; ++round) {
            const auto at = static_cast<std::size_t>(round - 1);
            const double share = agreement(relation, at, config.samples);
            // The order of the tests matters: a cell exact in every sample also has a tiny p and
            // would otherwise come out red. Black is decided cell by cell and not by the row's
            // verdict, so a row can begin black and change colour in later rounds.
            const std::string fill = relation.exact[at] == config.samples ? std::string("#000000")
                                     : relation.p[at] < pass_level        ? share_colour(share)
                                                                          : std::string("#ffffff");
            svg += svg_rect(left + cell_width * (round - 1), y, cell_width, cell_height, "fill=\"" + fill + "\"");
        }
        if (relation.verdict == rotational_verdict::certain) {
            svg += svg_text(left + strip_width + 4, y + cell_height - 1,
                            formatted("certain through round %d", relation.through_round),
                            "font-size=\"9\" font-weight=\"bold\"");
        }
    }
    // The outline is drawn after the cells, which would otherwise cover the inner half of its
    // stroke.
    svg += svg_rect(left, top, strip_width, strip_height, "fill=\"none\" stroke=\"#888\"");
    svg += svg_group_end();
    // The legend: the colour of a few shares.
    double y = top + 130;
    svg += svg_text(legend_x, y - 14, "agreement", "font-size=\"11\"");
    // These are the literals of the list itself, so the comparisons with 1.0 and 0.5 below are
    // exact. 1.0 is set to black by hand, as in the strip, because share_colour would return plain
    // red.
    for (const double share : {1.0, 0.75, 0.6, 0.52, 0.505, 0.5, 0.48}) {
        const std::string fill = share == 1.0 ? std::string("#000000") : share_colour(share);
        svg += svg_rect(legend_x, y, 18, 10, "fill=\"" + fill + "\" stroke=\"#888\"");
        svg += svg_text(legend_x + 24, y + 9,
                        share == 1.0   ? std::string("1: exact in every sample")
                        : share == 0.5 ? std::string("0.5, or p >= 0.001")
                                       : formatted("%.3f", share),
                        "font-size=\"10\"");
        y += 16;
    }
    // The summary uses the same findings as the verdict, so the picture and the text agree on
    // which rotations are certain and how long the others stay biased.
    const findings found = gather(result);
    y += 14;
    svg +=
        svg_text(legend_x, y,
                 found.certain.empty() ? std::string("no certain relation") : "certain: t = " + list_of(found.certain),
                 "font-size=\"11\" font-weight=\"bold\"");
    svg += svg_text(legend_x, y + 16,
                    found.longest_bias > 0 ? formatted("others biased up to round %d", found.longest_bias)
                                           : std::string("others unbiased"),
                    "font-size=\"11\"");
    svg += svg_text(legend_x, y + 32,
                    found.commuting_weak.empty() ? std::string("no weak keys commute")
                                                 : "weak keys commute: t = " + list_of(found.commuting_weak),
                    "font-size=\"11\"");
    return svg + "</svg>\n";
}

} // namespace lanemix::cli
