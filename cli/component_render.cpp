// The renderings of lanemix component: the text report and JSON.
#include "cli/component_render.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/format.h"
#include "support/json_writer.h"
#include "support/options.h"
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

// "  <label>: <how many>", then ": " and the first of them where there are any.
std::string pairs_line(const char *label, const std::vector<analysis::lane_pair> &pairs)
{
    std::string text = formatted("  %s: %zu", label, pairs.size());
    for (std::size_t i = 0; i < pairs.size() && i < listed_pairs; ++i) {
        text += formatted("%s0x%04x -> 0x%04x", i == 0 ? ": " : ", ", pairs[i].input, pairs[i].output);
    }
    if (pairs.size() > listed_pairs) {
        text += formatted(", ... (the first %zu)", listed_pairs);
    }
    return text + "\n";
}

// The first of the pairs as "<name>", and how many there are as "<name>_count".
void pairs_json(json_writer &json, const std::string &name, const std::vector<analysis::lane_pair> &pairs)
{
    json.key(name).array();
    for (std::size_t i = 0; i < pairs.size() && i < listed_pairs; ++i) {
        json.object().member("input", pairs[i].input).member("output", pairs[i].output).end();
    }
    json.end();
    json.line(2).member(name + "_count", pairs.size());
}

// The names of a table's extreme entry in the JSON: the object, its value
// and its figure.
struct extreme_names {
    const char *object;
    const char *value;
    const char *figure;
};

// The largest entry of a table beside the trivial ones: its value, where it
// stands, how many pairs reach it and its weight or correlation.
void extreme_json(json_writer &json, const extreme_names &names, std::uint32_t value, const analysis::lane_pair &at,
                  std::uint64_t pairs, const std::optional<double> &figure)
{
    json.key(names.object)
        .object()
        .member(names.value, value)
        .member("input", at.input)
        .member("output", at.output)
        .member("pairs", pairs)
        .member(names.figure, figure)
        .end();
}

} // namespace

std::string component_text(const analysis::lane_sbox_facts &facts, unsigned threads, double seconds,
                           const std::string &read_from)
{
    const std::uint16_t m = facts.sbox.multiplier;
    const std::string how = read_from.empty() ? formatted("%u threads, %.1f s", threads, seconds)
                                              : "read from " + support::shown(read_from);
    std::string text = formatted("lanemix component: S(x) = x * 0x%04x mod 2^16, exact over all 65536 inputs (%s)\n\n",
                                 m, how.c_str());
    text += "Differences: D(a, b) = #{x : S(x) ^ S(x ^ a) = b}, weight -log2(D / 65536)\n";
    text += pairs_line("probability one (a != 0)", facts.probability_one);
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
    text += pairs_line("correlation +-1 ((a, b) != 0)", facts.correlation_one);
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
    json_writer json;
    json.object().member("multiplier", facts.sbox.multiplier).member("lane_bits", 16);
    json.line(1).key("differential").object();
    pairs_json(json, "probability_one", facts.probability_one);
    json.line(2);
    extreme_json(json, {"uniformity", "count", "weight"}, facts.uniformity, facts.uniformity_at, facts.uniformity_pairs,
                 facts.uniformity_pairs == 0 ? std::nullopt : std::optional(weight_of(facts.uniformity)));
    json.line(2).key("single_bit").array(json_lines(3));
    for (const auto &row : facts.differential_single_bit) {
        json.object()
            .member("input", row.input)
            .member("output", row.output)
            .member("count", row.count)
            .member("weight", weight_of(row.count))
            .end();
    }
    json.end().end();
    json.line(1).key("linear").object();
    pairs_json(json, "correlation_one", facts.correlation_one);
    json.line(2);
    extreme_json(json, {"linearity", "value", "correlation"}, facts.linearity, facts.linearity_at,
                 facts.linearity_pairs, std::optional(facts.linearity / 65536.0));
    json.line(2).key("single_bit").array(json_lines(3));
    for (const auto &row : facts.linear_single_bit) {
        json.object()
            .member("output", row.output)
            .member("input", row.input)
            .member("value", row.value)
            .member("correlation", row.value / 65536.0)
            .end();
    }
    json.end().end();
    json.line(1).key("degree").values(facts.degree);
    return json.end().finish();
}

} // namespace lanemix::cli
