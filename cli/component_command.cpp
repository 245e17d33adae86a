// lanemix component: the lane multiply as a 16-bit S-box, its exact
// difference and linear tables summed up.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "support/format.h"
#include "support/json.h"
#include "analysis/lane_sbox.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"
#include "cli/parsers.h"
#include "support/progress.h"
#include "cli/variant_options.h"

namespace lanemix::cli {

using namespace support;

namespace {

const char *const program = "lanemix component";

const char *const intro =
    R"(Usage: lanemix component [--multiplier M] [--threads T] [--json FILE] [--progress | --quiet]

Tabulates the lane multiply S(x) = x * M mod 2^16 exactly, over all 65,536
inputs, as an S-box: its difference distribution table D(a, b) (how many x
have S(x) ^ S(x ^ a) = b) and its linear approximation table L(a, b) (the sum
over x of (-1)^(a.x ^ b.S(x))), 2^32 entries each, computed and summed up
without being stored. Prints the differentials of probability one, the
differential uniformity over the rest, the best output difference of every
single-bit input difference; the approximations of correlation +-1, the
linearity over the rest, the best input mask of every single-bit output mask;
and the algebraic degree of each output bit.

)";

const char *const examples = R"(Examples:
  lanemix component
  lanemix component --multiplier 3 --json multiplier3-sbox.json
)";

} // namespace

support::option_list component_options(component_arguments &arguments)
{
    option_list rows = variant_rows(arguments.variant, variant_multiplier);
    rows += threads_option(arguments.threads);
    rows += output_options(arguments.outputs);
    rows += progress_options(arguments.progress);
    return rows;
}

void print_component_usage()
{
    print_help(intro, described_options(component_options), output_command_outro("", examples));
}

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

std::string pairs_json(const std::vector<analysis::lane_pair> &pairs)
{
    std::string json = "[";
    for (std::size_t i = 0; i < pairs.size() && i < listed_pairs; ++i) {
        json += formatted("%s{\"input\": %u, \"output\": %u}", i == 0 ? "" : ", ", pairs[i].input, pairs[i].output);
    }
    return json + "]";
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

} // namespace

parse_outcome parse_component_arguments(int argc, char **argv, component_arguments &arguments)
{
    return option_table(program, component_options(arguments)).parse(argc, argv);
}

namespace {

int run_component(component_arguments &arguments)
{
    const variant_options &chosen = arguments.variant;
    const std::uint64_t threads = arguments.threads;
    output_set files(program, arguments.outputs);
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();

    progress_line progress(program, "table rows", arguments.progress);
    const auto start = std::chrono::steady_clock::now();
    const analysis::lane_sbox sbox{static_cast<std::uint16_t>(chosen.multiplier), analysis::lane_bits};
    const analysis::lane_sbox_facts facts =
        analysis::compute_lane_sbox_facts(sbox, static_cast<unsigned>(threads), progress.callback());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.clear();
    report_threads_started(program, static_cast<unsigned>(std::max<std::uint64_t>(threads, 1)), facts.threads_used);
    if (const int status = files.commit("--json", files.wanted("--json") ? component_json(facts) : "")) {
        return status;
    }
    return files.report(component_text(facts, static_cast<unsigned>(threads), seconds));
}

} // namespace

int component_command(int argc, char **argv)
{
    return parsed_command(argc, argv, program, parse_component_arguments, print_component_usage, run_component);
}

} // namespace lanemix::cli
