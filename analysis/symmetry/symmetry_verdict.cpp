// The sentences of a symmetry report: what each relation implies and the
// verdict, with the variant's numbers in them.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "analysis/common/printed.h"
#include "analysis/symmetry/symmetry.h"

namespace lanemix::analysis {

// Bit agreement at one round as a fraction from 0 to 1, where chance alone gives about 0.5.
// `round` is the zero-based index, so round 1 is index 0, and it must lie inside `agreeing`.
// `samples` must be nonzero and be the count behind the tallies: 10 samples compare 640 bits, so
// 320 agreeing bits give 0.5.
double rotational_agreement(const rotational_relation &relation, std::size_t round, std::uint64_t samples)
{
    return static_cast<double>(relation.agreeing[round]) / (64.0 * static_cast<double>(samples));
}

namespace {

// "rot16" for a right rotation, "" for none.
std::string rotation_name(int t)
{
    // Rotations that add up to whole turns vanish: 16 applied 4 times is 64, which yields the
    // empty string, and callers test for that to leave the factor out.
    return t % 64 == 0 ? std::string() : printed("rot%d", t % 64);
}

} // namespace

// The equation a relation implies, with the variant's numbers in it.
std::string relation_implication(const round_key_relation &relation, int rounds)
{
    // The wording follows `implies`, so that flag must already be set for the round count passed
    // in as `rounds`.
    const int s = relation.shift;
    const int t = relation.rotation;
    switch (relation.kind) {
    case relation_kind::equivalent:
        // A space of dimension 3, for example, has 2^3 - 1 = 7 nonzero differences and leaves 125
        // effective key bits.
        return printed("E_K = E_K' for K' = K xor D, D any of the 2^%d - 1 nonzero key differences that "
                       "leave every subkey unchanged: the key has %d effective bits",
                       relation.log2_equivalent, 128 - relation.log2_equivalent);
    case relation_kind::periodic: {
        if (!relation.implies) {
            // Two causes clear `implies` for a periodic relation. A rotation that is no multiple
            // of 16 is reported first, since no number of rounds would cure it.
            return t % 16 != 0 ? "none: rot_t does not commute with the lane multiply"
                               : printed("none at %d rounds: no round lies past the shift", rounds);
        }
        // Each block of s rounds repeats the first one conjugated by one more rot_t. The inner
        // rotations cancel in part, leaving a power of (rot_t^-1 . H_s) with the accumulated
        // rotation t * powers outside. The shift is at least 1 for periodic relations, which this
        // division needs. With 16 rounds, s = 5 and t = 16, powers is 3 and rest is 1, giving
        // "rot48 . H_1 . (rot48 . H_5)^3 . X_k0".
        const int powers = rounds / s;
        const int rest = rounds % s;
        std::string equation = "E_K = ";
        if (!rotation_name(t * powers).empty()) {
            equation += rotation_name(t * powers) + " . ";
        }
        // The factors are composed right to left, so the leftover rounds stand to the left of the
        // power because they run after it.
        if (rest > 0) {
            equation += printed("H_%d . ", rest);
        }
        // rot_t^-1 is the right rotation by 64 - t.
        equation += t == 0 ? printed("H_%d", s) : printed("(rot%d . H_%d)", 64 - t, s);
        equation += powers > 1 ? printed("^%d", powers) : std::string();
        return equation + " . X_k0 (H_j: rounds 1..j of K; X_k0: the XOR with subkey 0)";
    }
    case relation_kind::slide: {
        if (!relation.implies) {
            return printed("none at %d rounds: no round lies past the shift", rounds);
        }
        const std::string rot = t == 0 ? std::string() : printed("rot%d", t);
        const auto rotated = [&rot](const std::string &inner) { return rot.empty() ? inner : rot + "(" + inner + ")"; };
        // With no shift the two encryptions run in step, so the relation is a plain rotational one
        // and needs no extra rounds T.
        if (s == 0) {
            return "E_K'(" + rotated("P") + ") = " + rotated("E_K(P)");
        }
        // T is keyed by the last s subkeys of K', turned back by t because the rotation is written
        // outside T. With 16 rounds and s = 3 these are k'_14 to k'_16.
        std::string keys = t == 0 ? printed("k'_%d..k'_%d", rounds - s + 1, rounds)
                                  : printed("rot%d(k'_%d..k'_%d)", 64 - t, rounds - s + 1, rounds);
        return "E_K'(" + rotated(printed("E^%d_K(P) xor k_%d", s, s)) + ") = " + rotated("T(E_K(P)))") +
               printed(", T the %d round%s keyed ", s, s == 1 ? "" : "s") + keys + ": a slid pair for every plaintext";
    }
    }
    return "";
}

// "1, 15, 17" or "1-3, 5".
std::string number_list(const std::vector<int> &values)
{
    // Runs are found only between neighbours, so the values should come in ascending order without
    // duplicates. An empty list gives an empty string.
    std::string text;
    for (std::size_t at = 0; at < values.size();) {
        std::size_t end = at + 1;
        while (end < values.size() && values[end] == values[end - 1] + 1) {
            ++end;
        }
        text += text.empty() ? "" : ", ";
        // A dash is used from three consecutive values on: 1, 2, 3, 5 becomes "1-3, 5", while the
        // pair 1, 2 stays "1, 2".
        text += end - at > 2 ? printed("%d-%d", values[at], values[end - 1])
                             : printed("%d", values[at]) + (end - at == 2 ? printed(", %d", values[at + 1]) : "");
        at = end;
    }
    return text;
}

symmetry_findings gather_findings(const symmetry_result &result)
{
    // The findings keep pointers into `result.search.relations`, so `result` must outlive them and
    // that vector must not change meanwhile.
    symmetry_findings found;
    for (const rotational_relation &relation : result.rotational) {
        if (relation.verdict == rotational_verdict::certain) {
            found.certain.push_back(relation.t);
        } else if (relation.through_round > found.longest_bias) {
            // The strict comparison keeps the first rotation on a tie, which is the smallest t as
            // the relations are listed by ascending t.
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
        // Counted before the `implies` filter, so a failed check shows up whatever the relation
        // implies. A relation with no sampled keys has 0 of 0 and does not count as failed.
        found.failed += relation.held < relation.checked ? 1 : 0;
        if (!relation.implies) {
            continue;
        }
        if (relation.kind == relation_kind::periodic) {
            // 128 means the relation holds for the whole key space. Smaller classes compete for
            // one place, and the first of equal size keeps it.
            if (relation.log2_keys == 128) {
                found.all_key_periodic.push_back(&relation);
            } else if (found.largest_class == nullptr || relation.log2_keys > found.largest_class->log2_keys) {
                found.largest_class = &relation;
            }
        }
        found.slides += relation.kind == relation_kind::slide ? 1 : 0;
    }
    return found;
}

std::string symmetry_verdict(const symmetry_result &result)
{
    const symmetry_findings found = gather_findings(result);
    const int rounds = result.config.variant.rounds;
    std::string text;
    if (!found.certain.empty()) {
        text += printed("For every key and plaintext, through all %d rounds, E_K'(rot_t P) = rot_t(E_K(P)) for t = %s, "
                        "K' the key with both halves rotated right by t: one plaintext under K and its rotation under "
                        "K' tell the cipher from a random permutation (a false alarm once in 2^64). ",
                        rounds, number_list(found.certain).c_str());
    } else {
        text += "No rotational related key holds with certainty. ";
    }
    const char *others = found.certain.empty() ? "" : "other ";
    // Staying below `rounds` guarantees that the next round named in the sentence exists. A bias
    // reaching the last round takes the following branch.
    if (found.longest_bias > 0 && found.longest_bias < rounds) {
        text += printed("The %srotations are biased only up to round %d (the longest: t = %d); from round %d on "
                        "they look random. ",
                        others, found.longest_bias, found.strongest_other, found.longest_bias + 1);
    } else if (found.longest_bias > 0) {
        text += printed("Some %srotations stay biased through all %d rounds (t = %d among them). ", others, rounds,
                        found.strongest_other);
    } else {
        text += printed("No %srotation shows a bias at any round. ", others);
    }
    if (!found.commuting_weak.empty()) {
        int largest = 0;
        for (const int t : found.commuting_weak) {
            // Looks the class up by position, which relies on `weak_keys` holding t = 1..63 in
            // order, so that t sits at index t - 1.
            largest = std::max(largest, result.weak_keys[static_cast<std::size_t>(t - 1)].log2_keys);
        }
        text += printed("Weak keys: for t = %s, the keys with both halves fixed by rot_t (up to 2^%d of them) make "
                        "E_K itself commute with rot_t: a plaintext and its rotation distinguish such a key "
                        "without any related key. ",
                        number_list(found.commuting_weak).c_str(), largest);
    } else {
        text += "No weak-key class makes the cipher commute with its rotation. ";
    }
    // Only relations with `implies` set were collected, so the embedded text is an equation and
    // not one of the "none" phrases.
    for (const round_key_relation *relation : found.all_key_periodic) {
        text += printed("For every key, subkey[i+%d] = rot%d(subkey[i]), so %s. ", relation->shift, relation->rotation,
                        relation_implication(*relation, rounds).c_str());
    }
    if (found.largest_class != nullptr) {
        text += printed("For a class of 2^%d keys the round keys repeat with shift %d and rotation %d: %s. ",
                        found.largest_class->log2_keys, found.largest_class->shift, found.largest_class->rotation,
                        relation_implication(*found.largest_class, rounds).c_str());
    }
    if (found.slides > 0) {
        text += printed("%d slides hold for every key (K' the key halves turned by whole schedule steps, combined "
                        "with a rotation by whole lanes): with one related key, every plaintext has a slid partner, "
                        "and a slid pair reduces the cipher to equations in as few as one round; about 2^32 "
                        "plaintexts under each key contain one by the birthday bound. ",
                        found.slides);
    } else {
        text += "No slide of the round keys exists for any key pair. ";
    }
    if (result.search.log2_equivalent > 0) {
        text += printed("Every key has 2^%d - 1 equivalent keys with the same subkeys: the key has %d effective bits. ",
                        result.search.log2_equivalent, 128 - result.search.log2_equivalent);
    }
    if (found.failed > 0) {
        text += printed("%d relation%s failed on some sampled key: a fault in the analysis. ", found.failed,
                        found.failed == 1 ? "" : "s");
    }
    // Appended in every case and without the trailing space the earlier sentences carry, so the
    // verdict ends cleanly.
    text += "The relations and their key counts are exact (linear algebra and certain equations); the biases "
            "are measured on the samples.";
    return text;
}

} // namespace lanemix::analysis
