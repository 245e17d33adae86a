// The renderings of lanemix component: the text report and JSON.
#include "cli/component_render.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/format.h"
#include "support/json.h"
#include "support/output.h"

namespace lanemix::cli {

using namespace support;

namespace {

// The lists of probability-one and correlation-one pairs in the report:
// all, or this many and a count.
constexpr std::size_t listed_pairs = 64;

double weight_of(std::uint32_t count)
{
    return 16.0 - std::log2(static_cast<double>(count));
}

std::string pairs_text(const std::vector<analysis::lane_pair> &pairs)
{
    std::string text;
    for (std::size_t i = 0; i < pairs.size() && i < listed_pairs; ++i) {
        text += formatted("%s0x%04x -> 0x%04x", i == 0 ? "" : ", ", pairs[i].input, pairs[i].output);
    }
    if (pairs.size() > listed_pairs) {
        text += formatted(", ... (the first %zu)", listed_pairs);
    }
    return text;
}

std::string pairs_json(const std::vector<analysis::lane_pair> &pairs)
{
    std::string json = "[";
    for (std::size_t i = 0; i < pairs.size() && i < listed_pairs; ++i) {
        json += formatted("%s{\"input\": %u, \"output\": %u}", i == 0 ? "" : ", ", pairs[i].input, pairs[i].output);
    }
    return json + "]";
}

} // namespace

std::string component_text(const analysis::lane_sbox_facts &facts, unsigned threads, double seconds)
{
    const std::uint16_t m = facts.sbox.multiplier;
    std::string text = formatted("lanemix component: S(x) = x * 0x%04x mod 2^16, exact over all 65536 inputs "
                                 "(%u threads, %.1f s)\n\n",
                                 m, threads, seconds);
    text += "Differences: D(a, b) = #{x : S(x) ^ S(x ^ a) = b}, weight -log2(D / 65536)\n";
    text += formatted("  probability one (a != 0): %zu%s%s\n", facts.probability_one.size(),
                      facts.probability_one.empty() ? "" : ": ", pairs_text(facts.probability_one).c_str());
    if (facts.uniformity_pairs == 0) {
        text += "  uniformity over the rest: none (every nonzero difference has an output of probability one)\n";
    } else {
        text += formatted("  uniformity over the rest: D = %u (weight %.3f) at 0x%04x -> 0x%04x; %llu pairs reach it "
                          "(a random 16-bit permutation: about 20)\n",
                          facts.uniformity, weight_of(facts.uniformity), facts.uniformity_at.input,
                          facts.uniformity_at.output, static_cast<unsigned long long>(facts.uniformity_pairs));
    }
    text += "  single-bit input differences, best output:\n";
    for (const auto &row : facts.differential_single_bit) {
        text += formatted("    0x%04x -> 0x%04x  D = %5u  weight %6.3f\n", row.input, row.output, row.count,
                          weight_of(row.count));
    }
    text += "\nMasks: L(a, b) = sum over x of (-1)^(a.x ^ b.S(x)), correlation L / 65536, weight -log2|L / 65536|\n";
    text += formatted("  correlation +-1 ((a, b) != 0): %zu%s%s\n", facts.correlation_one.size(),
                      facts.correlation_one.empty() ? "" : ": ", pairs_text(facts.correlation_one).c_str());
    if (facts.linearity_pairs == 0) {
        text += "  linearity over the rest: none\n";
    } else {
        text +=
            formatted("  linearity over the rest: |L| = %u (correlation %.4f, weight %.3f) at 0x%04x -> 0x%04x; "
                      "%llu pairs reach it (a random 16-bit permutation: |L| about 1600)\n",
                      facts.linearity, facts.linearity / 65536.0, weight_of(facts.linearity), facts.linearity_at.input,
                      facts.linearity_at.output, static_cast<unsigned long long>(facts.linearity_pairs));
    }
    text += "  single-bit output masks, best input mask:\n";
    for (const auto &row : facts.linear_single_bit) {
        text += formatted("    0x%04x <- 0x%04x  correlation %+.6f  weight %6.3f\n", row.output, row.input,
                          row.value / 65536.0, weight_of(static_cast<std::uint32_t>(std::abs(row.value))));
    }
    text += "\nAlgebraic degree of output bits 0 to 15:";
    for (const int degree : facts.degree) {
        text += formatted(" %d", degree);
    }
    text += "\n\nS is a T-function: output bit i depends on input bits 0 to i only. Hence a difference in bit 15\n"
            "alone passes with probability one, bit 0 of the output is bit 0 of the input, and no output bit\n"
            "reaches a degree above its index + 1. The cipher's rotation by 9 moves bit 15 of a lane to bit 6\n"
            "of the same lane, where the next multiply spreads it upwards again.\n";
    return text;
}

std::string component_json(const analysis::lane_sbox_facts &facts)
{
    std::string json = formatted("{\"multiplier\": %u, \"lane_bits\": 16,\n \"differential\": {\"probability_one\": ",
                                 facts.sbox.multiplier);
    json += pairs_json(facts.probability_one);
    json += formatted(",\n  \"probability_one_count\": %zu,\n  \"uniformity\": {\"count\": %u, \"input\": %u, "
                      "\"output\": %u, \"pairs\": %llu, \"weight\": %s},\n  \"single_bit\": [",
                      facts.probability_one.size(), facts.uniformity, facts.uniformity_at.input,
                      facts.uniformity_at.output, static_cast<unsigned long long>(facts.uniformity_pairs),
                      facts.uniformity_pairs == 0 ? "null" : json_number(weight_of(facts.uniformity)).c_str());
    for (std::size_t i = 0; i < facts.differential_single_bit.size(); ++i) {
        const auto &row = facts.differential_single_bit[i];
        json += formatted("%s\n   {\"input\": %u, \"output\": %u, \"count\": %u, \"weight\": %s}", i == 0 ? "" : ",",
                          row.input, row.output, row.count, json_number(weight_of(row.count)).c_str());
    }
    json += "]},\n \"linear\": {\"correlation_one\": " + pairs_json(facts.correlation_one);
    json += formatted(",\n  \"correlation_one_count\": %zu,\n  \"linearity\": {\"value\": %u, \"input\": %u, "
                      "\"output\": %u, \"pairs\": %llu, \"correlation\": %s},\n  \"single_bit\": [",
                      facts.correlation_one.size(), facts.linearity, facts.linearity_at.input,
                      facts.linearity_at.output, static_cast<unsigned long long>(facts.linearity_pairs),
                      json_number(facts.linearity / 65536.0).c_str());
    for (std::size_t i = 0; i < facts.linear_single_bit.size(); ++i) {
        const auto &row = facts.linear_single_bit[i];
        json +=
            formatted("%s\n   {\"output\": %u, \"input\": %u, \"value\": %d, \"correlation\": %s}", i == 0 ? "" : ",",
                      row.output, row.input, row.value, json_number(row.value / 65536.0).c_str());
    }
    json += "]},\n \"degree\": [";
    for (std::size_t i = 0; i < facts.degree.size(); ++i) {
        json += formatted("%s%d", i == 0 ? "" : ", ", facts.degree[i]);
    }
    return json + "]}\n";
}

} // namespace lanemix::cli
