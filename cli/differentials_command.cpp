// lanemix differentials: the best differentials and linear hulls found
// round by round (sums over the characteristics that join their two ends),
// or the figures of one given pair, beside the characteristics of `trails`,
// and their measurement through the cipher.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "analysis/common/measurements.h"
#include "analysis/component/lane_sbox.h"
#include "analysis/differentials/differentials.h"
#include "cli/commands.h"
#include "cli/differentials_report.h"
#include "cli/lane_tables.h"
#include "cli/parsers.h"
#include "cli/variant_options.h"
#include "support/format.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"

namespace lanemix::cli {

using namespace support;
using analysis::trail_kind;

namespace {

const char *const program = "lanemix differentials";

const char *const intro =
    R"(Usage: lanemix differentials [--multiplier M] [--rotation N] [--rounds R] [--kind KIND]
                             [--input WORD --output WORD] [--cut W] [--states N]
                             [--paths N] [--trail-time-limit SECONDS] [--verify]
                             [--seed S] [--key-schedule standard|constants]
                             [--threads T] [--json FILE] [--svg FILE]
                             [--progress | --quiet]

For r = 1 to R rounds, the best differential found (input difference ->
output difference, with the probability summed over every characteristic
that joins them) and the best linear hull found (input mask -> output mask,
with the expected linear potential ELP, the sum of the squared correlations
of its trails, and its weight -log2(ELP) / 2), beside the weight of the best
characteristic of `lanemix trails`. Model: a Markov cipher with independent
subkeys; the initial whitening is ignored. The distribution of differences
(masks) is propagated round by round from each input through the exact lane
tables, keeping the N most probable states and the paths within W bits of
the round's most probable one; every kept path is a real characteristic, so
each figure is a proven lower bound on the Markov probability (ELP), not the
exact value. The inputs are those of the characteristics that `trails` finds
(in its time limit), and each is propagated with them as guides, so that no
figure falls below its characteristic. The margin is the number of rounds
after the last one whose figure is above 2^-64.

)";

const char *const outro = R"(
Numbers are decimal, or hex after 0x.
Exit status: 0 done; 1 an output file could not be written (nothing is left
under its name); 2 a usage error (nothing is done).

Examples:
  lanemix differentials --threads 8 --json differentials.json --svg differentials.svg
  lanemix differentials --rounds 8 --verify
  lanemix differentials --kind differential --rounds 5 --input 0x8900 --output 0x8000000 --verify
)";

} // namespace

option_list differentials_options(differentials_arguments &a)
{
    option_list rows = variant_rows(a.variant, variant_shape);
    rows["key-schedule"].help =
        "the key schedule of --verify's keys, standard or constants (default standard); the figures "
        "assume independent subkeys, and --verify measures under both";
    rows += kind_option(a.kinds, "differential, linear or both (default both).");
    rows += {.long_name = "input",
             .argument = "WORD",
             .help = "with --output: the figures of this one input difference (mask), a nonzero 64-bit word, "
                     "for each round, in place of the best ones",
             .man = "With\n.BR \\-\\-output :\nthe figures of this one input difference (mask), a nonzero 64-bit "
                    "word, for each round, in place of the best ones.",
             .take = take_number(a.input, 1, ~std::uint64_t{0})};
    rows += {.long_name = "output",
             .argument = "WORD",
             .help = "the output difference (mask) of --input, a nonzero 64-bit word",
             .man = "The output difference (mask) of\n.BR \\-\\-input ,\na nonzero 64-bit word.",
             .take = take_number(a.output, 1, ~std::uint64_t{0})};
    rows += {.long_name = "cut",
             .argument = "W",
             .help = "extend a path in a round only while it stays within W bits of the round's most probable "
                     "one, 1 to 32 (default 10)",
             .man = "Extend a path in a round only while its probability (squared correlation) stays within\n.I W\n"
                    "bits of the round's most probable one, 1 to 32 (default 10).",
             .take = take_number(a.cut, 1, 32)};
    rows += {.long_name = "states",
             .argument = "N",
             .help = "keep the N most probable states after each round, 1 to 67108864 (default 65536)",
             .man = "Keep the\n.I N\nmost probable states after each round, 1 to 67108864 (default 65536).",
             .take = take_number(a.states, 1, std::uint64_t{1} << 26)};
    rows += {.long_name = "paths",
             .argument = "N",
             .help = "at most N path extensions a round, 1000 to 1073741824 (default 16777216; about 64 bytes "
                     "each); a round that would take more runs with the cut lowered by whole bits",
             .man = "At most\n.I N\npath extensions a round, 1000 to 1073741824 (default 16777216; about 64 bytes "
                    "each); a round that would take more runs with the cut lowered by whole bits.",
             .take = take_number(a.paths, 1000, std::uint64_t{1} << 30)};
    rows += {.long_name = "trail-time-limit",
             .argument = "SECONDS",
             .help = "the time of each kind's search for characteristics, 1 to 1000000 (default 20); not with "
                     "--input",
             .man = "The time of each kind's search for characteristics, 1 to 1000000 (default 20); not with\n"
                    ".BR \\-\\-input .",
             .take = take_number(a.trail_time_limit, 1, 1000000)};
    rows += {.long_name = "verify",
             .short_name = 'V',
             .help = "measure through the cipher, with the key schedule and with independent random subkeys: "
                     "each differential of probability >= 2^-30 with 2^(6 - log2 p) pairs over 4096 keys, each "
                     "hull of ELP >= 2^-24 over 2^(6 - log2 ELP) texts for each of 64 keys",
             .man = "Measure through the cipher, with the key schedule and with independent random subkeys: "
                    "each differential of probability at least 2^-30 with 2^(6 \\- log2 p) pairs over 4096 "
                    "keys, each hull of ELP at least 2^-24 over 2^(6 \\- log2 ELP) texts for each of 64 keys.",
             .take = take_flag(a.verify)};
    rows += seed_option(a.seed, "64-bit seed of the keys and texts of --verify (default 1)",
                        "The 64-bit seed of the keys and texts of\n.B \\-\\-verify\n(default 1).");
    rows += threads_option(a.threads);
    rows += output_options(a.outputs, "also draw the weight by round as SVG", "Also draw the weight by round as SVG.");
    rows += progress_options(a.progress);
    return rows;
}

void print_differentials_usage()
{
    print_help(intro, described_options(differentials_options), outro);
}

namespace {

std::string check_differentials(const option_table &table, const differentials_arguments & /*arguments*/)
{
    if (table.given("input") != table.given("output")) {
        return "--input and --output go together";
    }
    if (table.given("input") && table.given("trail-time-limit")) {
        return "--trail-time-limit: no characteristics are searched with --input";
    }
    return {};
}

} // namespace

parse_outcome parse_differentials_arguments(int argc, char **argv, differentials_arguments &arguments)
{
    return parse_checked(argc, argv, program, arguments, differentials_options, check_differentials);
}

namespace {

// Measures every figure light enough, both ways.
void verify_rows(differentials_kind_report &kind, const differentials_arguments &a, progress_line &progress)
{
    for (figure_row &row : kind.rows) {
        if (!std::isfinite(row.log2_value)) {
            continue;
        }
        const auto variant = make_variant(static_cast<std::uint32_t>(a.variant.multiplier), row.round,
                                          static_cast<int>(a.variant.rotation), a.variant.schedule_kind);
        const std::uint64_t seed = a.seed + 1000 * static_cast<std::uint64_t>(row.round);
        for (int s = 0; s < 2; ++s) {
            const auto source = s == 0 ? analysis::subkey_source::schedule : analysis::subkey_source::independent;
            const auto tick = [&](std::uint64_t done, std::uint64_t keys) {
                progress.note(formatted("round %d, %s: key %llu of %llu", row.round,
                                        analysis::subkey_source_name(source), static_cast<unsigned long long>(done),
                                        static_cast<unsigned long long>(keys)));
            };
            if (kind.kind == trail_kind::differential && row.log2_value >= -30) {
                const std::uint64_t keys = analysis::differential_measurement_keys;
                row.differential[s] =
                    analysis::measure_differential(*variant, source, row.input, row.output, keys,
                                                   analysis::differential_pairs_per_key(row.log2_value, keys), seed,
                                                   static_cast<unsigned>(a.threads), tick);
            } else if (kind.kind == trail_kind::linear && row.log2_value >= -24) {
                row.hull[s] = analysis::measure_hull(
                    *variant, source, row.input, row.output, analysis::hull_measurement_keys,
                    analysis::hull_texts_per_key(row.log2_value), seed, static_cast<unsigned>(a.threads), tick);
            }
        }
    }
}

const char *kind_name(trail_kind kind)
{
    return kind == trail_kind::differential ? "differential" : "linear";
}

} // namespace

namespace {

int run_differentials(differentials_arguments &a)
{
    const bool query = a.output != 0;
    output_set files(program, a.outputs);
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();

    differentials_report report;
    report.multiplier = static_cast<std::uint16_t>(a.variant.multiplier);
    report.rotation = static_cast<int>(a.variant.rotation);
    report.rounds = static_cast<int>(a.variant.rounds);
    report.threads = static_cast<unsigned>(a.threads);
    report.cut = static_cast<double>(a.cut);
    report.states = a.states;
    report.paths = a.paths;
    report.trail_time_limit = query ? 0 : a.trail_time_limit;
    report.query = query;
    report.query_input = a.input;
    report.query_output = a.output;
    report.verify = a.verify;
    report.seed = a.seed;
    report.key_schedule = key_schedule_name(a.variant.schedule_kind);

    progress_line progress(program, "table rows of the lane multiply", a.progress);
    const analysis::lane_sbox sbox{report.multiplier, analysis::lane_bits};
    std::optional<analysis::lane_sbox_facts> facts;
    if (!query) {
        facts = lane_tables(program, sbox, report.threads, progress.callback());
    }
    analysis::differentials_config config;
    config.propagation.rotation = report.rotation;
    config.propagation.rounds = report.rounds;
    config.propagation.states = a.states;
    config.propagation.paths = a.paths;
    config.propagation.threads = report.threads;
    config.cut = report.cut;
    config.trail_time_limit = static_cast<double>(a.trail_time_limit);
    if (query) {
        config.pair = {a.input, a.output};
    }
    for (const trail_kind kind : a.kinds) {
        const auto start = std::chrono::steady_clock::now();
        const analysis::differentials_progress notes{
            .trails =
                [&](trail_kind k, int round, double limit) {
                    progress.note(
                        formatted("%s characteristics, round %d, weights up to %.3f", kind_name(k), round, limit));
                },
            .propagation =
                [&](std::size_t i, std::size_t starts, int round) {
                    progress.note(
                        query ? formatted("%s, round %d", kind_name(kind), round)
                              : formatted("%s, input %zu of %zu, round %d", kind_name(kind), i + 1, starts, round));
                },
        };
        analysis::differentials_found found =
            analysis::find_differentials(sbox, facts ? &*facts : nullptr, kind, config, notes);
        differentials_kind_report one;
        static_cast<analysis::differentials_summary &>(one) = found;
        for (const analysis::differential_figure &figure : found.rows) {
            figure_row row;
            static_cast<analysis::differential_figure &>(row) = figure;
            one.rows.push_back(row);
        }
        if (a.verify) {
            verify_rows(one, a, progress);
        }
        one.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        report.kinds.push_back(std::move(one));
    }
    progress.clear();
    return commit_report(files, differentials_json, differentials_svg, differentials_text, report);
}

} // namespace

int differentials_command(int argc, char **argv)
{
    return parsed_command(argc, argv, program, parse_differentials_arguments, print_differentials_usage,
                          run_differentials);
}

} // namespace lanemix::cli
