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
#include "support/ranges.h"

namespace lanemix::cli {

using namespace support;
using analysis::trail_kind;

namespace {

// Runs the differentials command from argument list to exit status. One option table, built on an
// arguments object, serves both the parser and the help text, so a row added to it shows up in
// both. After parsing, the arguments are copied into an analysis config, the analysis runs with
// callbacks that write to a single progress line, and its report goes to the text, JSON and SVG
// renderers. The output files are opened before the analysis starts, so a path that cannot be
// opened ends the run before the long computation.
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
after the last one whose figure is above 2^-64. The figures have converged
in the states when no round reached more than N: a run with more keeps the
same states and finds the same figures; the report says which.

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

// Builds the rows of the option table. The take handlers store into the fields of `a`, so that
// object has to outlive the returned list.
option_list differentials_options(differentials_arguments &a)
{
    option_list rows = variant_rows(a.variant, variant_shape);
    // Replaces only the help text of the row that variant_rows made: here the key schedule matters
    // to the measurements of --verify and not to the figures.
    rows["key-schedule"].help =
        "the key schedule of --verify's keys, standard or constants (default standard); the figures "
        "assume independent subkeys, and --verify measures under both";
    rows += kind_option(a.kinds, "differential, linear or both (default both).");
    // Zero is not a usable difference or mask, and run_differentials relies on that: it reads a
    // zero output word as "no pair given".
    rows += {.long_name = "input",
             .argument = "WORD",
             .help = "with --output: the figures of this one input difference (mask), a nonzero 64-bit word, "
                     "for each round, in place of the best ones",
             .man = "With\n.BR \\-\\-output :\nthe figures of this one input difference (mask), a nonzero 64-bit "
                    "word, for each round, in place of the best ones.",
             .take = take_number(a.input, difference_range.min, difference_range.max)};
    rows += {.long_name = "output",
             .argument = "WORD",
             .help = "the output difference (mask) of --input, a nonzero 64-bit word",
             .man = "The output difference (mask) of\n.BR \\-\\-input ,\na nonzero 64-bit word.",
             .take = take_number(a.output, difference_range.min, difference_range.max)};
    rows += {.long_name = "cut",
             .argument = "W",
             .help = "extend a path in a round only while it stays within W bits of the round's most probable "
                     "one, 1 to 32 (default 10)",
             .man = "Extend a path in a round only while its probability (squared correlation) stays within\n.I W\n"
                    "bits of the round's most probable one, 1 to 32 (default 10).",
             .take = take_number(a.cut, cut_range.min, cut_range.max)};
    rows += {.long_name = "states",
             .argument = "N",
             .help = "keep the N most probable states after each round, 1 to 67108864 (default 65536)",
             .man = "Keep the\n.I N\nmost probable states after each round, 1 to 67108864 (default 65536).",
             .take = take_number(a.states, states_range.min, states_range.max)};
    // At about 64 bytes an extension, the default of 16777216 takes about 1 GiB and the largest
    // value, 1073741824, about 64 GiB.
    rows += {.long_name = "paths",
             .argument = "N",
             .help = "at most N path extensions a round, 1000 to 1073741824 (default 16777216; about 64 bytes "
                     "each); a round that would take more runs with the cut lowered by whole bits",
             .man = "At most\n.I N\npath extensions a round, 1000 to 1073741824 (default 16777216; about 64 bytes "
                    "each); a round that would take more runs with the cut lowered by whole bits.",
             .take = take_number(a.paths, paths_range.min, paths_range.max)};
    rows += {.long_name = "trail-time-limit",
             .argument = "SECONDS",
             .help = "the time of each kind's search for characteristics, 1 to 1000000 (default 20); not with "
                     "--input",
             .man = "The time of each kind's search for characteristics, 1 to 1000000 (default 20); not with\n"
                    ".BR \\-\\-input .",
             .take = take_number(a.trail_time_limit, seconds_range.min, seconds_range.max)};
    // The sample size is chosen so that about 2^6 = 64 hits are expected whatever the probability.
    // At the limit p = 2^-30 that is 2^36 pairs, or 2^24 for each of the 4096 keys. A hull at ELP
    // = 2^-24 takes 2^30 texts for each of 64 keys, 2^36 in all.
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

// Hands over the function that builds the table, not a parsed table, so the help needs no
// arguments object from the caller.
void print_differentials_usage()
{
    print_help(intro, described_options(differentials_options), outro);
}

namespace {

// Looks only at which options were given, not at their values; the ranges are the business of the
// take handlers. The second parameter is there because parse_checked expects this signature, and
// the returned string is the text of the problem.
std::string check_differentials(const option_table &table, const differentials_arguments & /*arguments*/)
{
    return support::check_differentials_parameters(options_given(table));
}

} // namespace

parse_outcome parse_differentials_arguments(int argc, char **argv, differentials_arguments &arguments)
{
    return parse_checked(argc, argv, program, arguments, differentials_options, check_differentials);
}

namespace {

// Any kind other than differential is named linear, so a third kind would need its own case here.
const char *kind_name(trail_kind kind)
{
    return kind == trail_kind::differential ? "differential" : "linear";
}

} // namespace

namespace {

// Carries out a parsed command and returns the exit status. The steps depend on their order: open
// the files, fill the config, analyse, clear the progress line, commit the report.
int run_differentials(differentials_arguments &a)
{
    // Testing one word is enough only because --input and --output are meant to be given together
    // and neither may be zero.
    const bool query = a.output != 0;
    output_set files(program, a.outputs);
    // A nonzero status ends the run here, before any table or search has cost time.
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();

    analysis::differentials_run_config config;
    config.lane_tables = lane_tables_cache(program);
    // The narrowing casts rely on the option ranges: a multiplier above 0xffff would be cut to its
    // low 16 bits without a message, and the run would then study another variant.
    config.multiplier = static_cast<std::uint16_t>(a.variant.multiplier);
    config.rotation = static_cast<int>(a.variant.rotation);
    config.rounds = static_cast<int>(a.variant.rounds);
    config.threads = static_cast<unsigned>(a.threads);
    config.verify = a.verify;
    config.seed = a.seed;
    config.cut = static_cast<double>(a.cut);
    config.states = a.states;
    config.paths = a.paths;
    config.trail_time_limit = a.trail_time_limit;
    // Without a query the pair keeps its default, and the inputs come from the characteristics
    // that the search finds within trail_time_limit.
    if (query) {
        config.pair = {a.input, a.output};
    }
    config.schedule = a.variant.schedule_kind;
    config.kinds = a.kinds;

    // The label belongs to the counting callback, which reports table rows. The later phases have
    // no such count and replace the line with notes of their own.
    progress_line progress(program, "table rows of the lane multiply", a.progress);
    // The lambdas capture `progress` and `query` by reference, so these callbacks must not be used
    // after this function returns. Designated initializers have to follow the order in which the
    // struct declares its members.
    const analysis::differentials_run_progress notes{
        .tables = progress.callback(),
        .trails =
            [&](trail_kind k, int round, double limit) {
                progress.note(
                    formatted("%s characteristics, round %d, weights up to %.3f", kind_name(k), round, limit));
            },
        .propagation =
            [&](trail_kind kind, std::size_t i, std::size_t starts, int round) {
                // `i` counts from 0 and is shown from 1: the first of 12 inputs reads "input 1 of
                // 12". A query has just its one input, so the count is left out.
                progress.note(query
                                  ? formatted("%s, round %d", kind_name(kind), round)
                                  : formatted("%s, input %zu of %zu, round %d", kind_name(kind), i + 1, starts, round));
            },
        .measurement =
            [&](int round, analysis::subkey_source source, std::uint64_t done, std::uint64_t keys) {
                // The casts match %llu, since std::uint64_t is unsigned long on some platforms and
                // unsigned long long on others.
                progress.note(formatted("round %d, %s: key %llu of %llu", round, analysis::subkey_source_name(source),
                                        static_cast<unsigned long long>(done), static_cast<unsigned long long>(keys)));
            },
    };
    const differentials_report report = analysis::run_differentials(config, notes);
    // Comes before the commit, so that the last note does not stay on the terminal in the middle
    // of the report.
    progress.clear();
    // The renderers are passed as functions and the result is the exit status, so a failed write
    // reaches the shell as the help text describes.
    return commit_report(files, differentials_json, differentials_svg, differentials_text, report);
}

} // namespace

// Leaves the choice between printing the usage, reporting a usage error and running to
// parsed_command, which gets one function for each step.
int differentials_command(int argc, char **argv)
{
    return parsed_command(argc, argv, program, parse_differentials_arguments, print_differentials_usage,
                          run_differentials);
}

} // namespace lanemix::cli
