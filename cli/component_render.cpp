// The renderings of lanemix component: the text report and JSON.
#include "cli/component_render.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/format.h"
#include "support/json_describe.h"
#include "support/options.h"
#include "support/output.h"

namespace lanemix::cli {

using namespace support;

namespace {

using analysis::listed_pairs;

// "  <label>: <how many>", then ": " and the first of them where there are any.
std::string pairs_line(const char *label, const std::vector<analysis::lane_pair> &pairs)
{
    // The count covers all the pairs, even when fewer are listed. With the single pair 0x8000 ->
    // 0x8000 the line reads "  <label>: 1: 0x8000 -> 0x8000"; with none it stops after "0".
    std::string text = formatted("  %s: %zu", label, pairs.size());
    for (std::size_t i = 0; i < pairs.size() && i < listed_pairs; ++i) {
        text += formatted("%s0x%04x -> 0x%04x", i == 0 ? ": " : ", ", pairs[i].input, pairs[i].output);
    }
    // Added only when pairs were left out; a list of exactly listed_pairs entries is complete and
    // gets no ellipsis.
    if (pairs.size() > listed_pairs) {
        text += formatted(", ... (the first %zu)", listed_pairs);
    }
    return text + "\n";
}

} // namespace

std::string component_text(const analysis::lane_sbox_facts &facts, unsigned threads, double seconds,
                           const std::string &read_from)
{
    const std::uint16_t m = facts.sbox.multiplier;
    // A negative `seconds`: the time is not known (the Python module's facts).
    const std::string how = !read_from.empty() ? "read from " + support::shown(read_from)
                            : seconds < 0      ? formatted("%u threads", threads)
                                               : formatted("%u threads, %.1f s", threads, seconds);
    std::string text = formatted("lanemix component: S(x) = x * 0x%04x mod 2^16, exact over all 65536 inputs (%s)\n\n",
                                 m, how.c_str());
    text += "Differences: D(a, b) = #{x : S(x) ^ S(x ^ a) = b}, weight -log2(D / 65536)\n";
    text += pairs_line("probability one (a != 0)", facts.probability_one);
    // Zero pairs means that there is no rest to describe, so uniformity and uniformity_at are not
    // read. Multiplier 1 is such a case: S(x) = x, so every input difference a comes out as a for
    // all x.
    if (facts.uniformity_pairs == 0) {
        text += "  uniformity over the rest: none (every nonzero difference has an output of probability one)\n";
    } else {
        // The weight follows the formula in the heading: D = 16384 is a quarter of 65536, so its
        // weight is 2.
        text += formatted("  uniformity over the rest: D = %u (weight %.3f) at 0x%04x -> 0x%04x; %llu pairs reach it "
                          "(a random 16-bit permutation: about 20)\n",
                          facts.uniformity, analysis::lane_weight(facts.uniformity), facts.uniformity_at.input,
                          facts.uniformity_at.output, static_cast<unsigned long long>(facts.uniformity_pairs));
    }
    text += "  single-bit input differences, best output:\n";
    // One row for each single-bit difference held in the facts, printed in the order they are
    // stored. A row that holds for all inputs has D = 65536 and weight 0.
    for (const auto &row : facts.differential_single_bit) {
        text += formatted("    0x%04x -> 0x%04x  D = %5u  weight %6.3f\n", row.input, row.output, row.count,
                          analysis::lane_weight(row.count));
    }
    text += "\nMasks: L(a, b) = sum over x of (-1)^(a.x ^ b.S(x)), correlation L / 65536, weight -log2|L / 65536|\n";
    text += pairs_line("correlation +-1 ((a, b) != 0)", facts.correlation_one);
    // Tested by the number of pairs, as for the differences above, so linearity_at is printed only
    // when some pair reaches the maximum.
    if (facts.linearity_pairs == 0) {
        text += "  linearity over the rest: none\n";
    } else {
        // linearity is an absolute value, so the correlation shown here has no sign: |L| = 32768
        // gives 0.5 and weight 1.
        text += formatted("  linearity over the rest: |L| = %u (correlation %.4f, weight %.3f) at 0x%04x -> 0x%04x; "
                          "%llu pairs reach it (a random 16-bit permutation: |L| about 1600)\n",
                          facts.linearity, facts.linearity / 65536.0, analysis::lane_weight(facts.linearity),
                          facts.linearity_at.input, facts.linearity_at.output,
                          static_cast<unsigned long long>(facts.linearity_pairs));
    }
    text += "  single-bit output masks, best input mask:\n";
    for (const auto &row : facts.linear_single_bit) {
        // The output mask is printed first, with the arrow reversed, because these rows look for
        // the best input mask of a given output mask. The value keeps its sign in the correlation
        // but loses it for the weight, so -32768 shows as -0.500000 with weight 1.000.
        text += formatted("    0x%04x <- 0x%04x  correlation %+.6f  weight %6.3f\n", row.output, row.input,
                          row.value / 65536.0, analysis::lane_weight(static_cast<std::uint32_t>(std::abs(row.value))));
    }
    text += "\nAlgebraic degree of output bits 0 to 15:";
    for (const int degree : facts.degree) {
        text += formatted(" %d", degree);
    }
    // This text is fixed and takes nothing from the facts. Flipping bit 15 is the same as adding
    // 0x8000 mod 2^16, and an odd multiplier times 0x8000 is again 0x8000 (3 * 0x8000 = 0x18000),
    // so the output difference is 0x8000 whatever x is.
    text += "\n\nS is a T-function: output bit i depends on input bits 0 to i only. Hence a difference in bit 15\n"
            "alone passes with probability one, bit 0 of the output is bit 0 of the input, and no output bit\n"
            "reaches a degree above its index + 1. The cipher's rotation by 9 moves bit 15 of a lane to bit 6\n"
            "of the same lane, where the next multiply spreads it upwards again.\n";
    return text;
}

std::string component_json(const analysis::lane_sbox_facts &facts)
{
    // Built from the facts alone: the measured time and the place they were read from are not
    // passed in, so they appear only in the text report.
    return described_json(facts);
}

} // namespace lanemix::cli
