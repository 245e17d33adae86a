// lanemix integral: the output bits that sum to zero over a cube of
// plaintexts, round by round, measured and proven, and the margin.
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "analysis/characteristics/trails.h"
#include "analysis/component/lane_sbox.h"
#include "analysis/integral/integral.h"
#include "cli/commands.h"
#include "cli/integral_render.h"
#include "cli/lane_tables.h"
#include "cli/parsers.h"
#include "cli/variant_options.h"
#include "support/format.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"
#include "support/ranges.h"
#include "support/shard_file.h"

namespace lanemix::cli {

using namespace support;

namespace {

// Measures which output bits sum to zero over a cube of plaintexts, and runs in one of two ways
// after parsing. A whole run fills a config, lets the analysis measure and prove, and commits a
// report as text, JSON and SVG. A shard measures one part of the texts and writes its raw sums to
// a file for a later merge. The parity file's name decides between the two, and the check after
// parsing sees to it that it comes with a shard and without the options a shard cannot serve. Both
// ways open their output files before they measure.
const char *const program = "lanemix integral";

const char *const intro = R"(Usage: lanemix integral [--cube LIST | --search [--max-dimension D]] [--rounds R]
                        [--trials T] [--seed S] [--independent-subkeys]
                        [--multiplier M] [--rotation N] [--key-schedule standard|constants]
                        [--threads T] [--trails SECONDS] [--json FILE] [--svg FILE]
                        [--shard K/N --parities FILE] [--progress | --quiet]

Integral distinguishers: the plaintext bits of the cube run through all
2^d values while the others stay fixed, and an output bit is balanced after
round r when its XOR over the 2^d states after that round is zero. Measured:
zero in every one of T trials, each with a random key (or seventeen random
subkeys) and random fixed bits; a bit whose sum is a fair coin passes by
chance with probability 2^-T a round. Proven: zero for every key and fixed
part, by a bound on the algebraic degree of each bit in the cube's bits
through the exact ANF of the lane multiply; it can show fewer bits than
measured, never more. The margin is R minus the last round with a balanced
bit.

)";

const char *const outro = R"(
LIST: bits and ranges, comma-separated: 48-63 or 0-7,32-39.
Numbers are decimal, or hex after 0x.
Exit status: 0 done; 1 an output file could not be written (nothing is left
under its name); 2 a usage error (nothing is done).

Examples:
  lanemix integral --cube 48-63 --rounds 12
  for k in 1 2 3 4; do lanemix integral --cube 24-63 --rounds 13 --trials 8 \
      --shard $k/4 --parities part$k.bin; done; lanemix merge --json i.json part*.bin
  lanemix integral --cube 32-63 --rounds 12 --trials 8 --threads 8
  lanemix integral --search --max-dimension 24 --json integral.json --svg integral.svg
)";

// Bit numbers must be below 64, which the list parser ensures, since a wider shift is undefined.
// The list 48-63 gives 0xffff000000000000, and a repeated bit changes nothing.
std::uint64_t mask_of(const std::vector<std::uint64_t> &bits)
{
    std::uint64_t mask = 0;
    for (const std::uint64_t b : bits) {
        // The 64-bit one matters: shifting a plain int would fail for bits 32 and up.
        mask |= std::uint64_t{1} << b;
    }
    return mask;
}

} // namespace

support::option_list integral_options(integral_arguments &arguments)
{
    // The --cube handler captures this reference, so the caller's object has to outlive the
    // returned list.
    integral_arguments &a = arguments;
    option_list rows = variant_rows(a.variant, variant_shape);
    rows["key-schedule"].help = "the key schedule of the trials' keys, standard or constants (default standard)";
    rows += {
        .long_name = "cube",
        .short_name = 'c',
        .argument = "LIST",
        .help = "the bits that run through all values, 0 to 63, 1 to 48 of them (default 48-63, the top lane)",
        .man = "The plaintext bits that run through all values, 0 to 63, 1 to 48\nof them, as a list of bits and "
               "ranges such as 48\\-63 or 0\\-7,32\\-39 (default\n48\\-63, the top lane).",
        .take =
            [&a](const option_call &call) {
                // Parsed into a local list first, so a rejected list leaves the cube as it was.
                std::vector<std::uint64_t> bits;
                if (!take_list(bits, 0, 63, false)(call)) {
                    return false;
                }
                // Each bit doubles the work: at the limit of 48 bits one trial already takes 2^48
                // texts. The cast avoids comparing a signed constant with an unsigned size.
                if (bits.size() > static_cast<std::size_t>(analysis::max_cube_dimension)) {
                    usage_error(call.program, "--cube: %zu bits; at most %d (2^%d texts a trial)", bits.size(),
                                analysis::max_cube_dimension, analysis::max_cube_dimension);
                    return false;
                }
                a.cube = mask_of(bits);
                return true;
            },
    };
    // The limit of --max-dimension holds for the measured cubes only. The proof encrypts no texts
    // and so goes on up to 63 bits.
    rows += {
        .long_name = "search",
        .short_name = 'S',
        .help = "structured cubes of 1 to D bits instead (the top bits of the word, of two lanes and of four; the "
                "window of consecutive bits the proof reaches furthest with): the longest-reaching cube of each "
                "size and the last round with a balanced bit by data size; the proof alone for cubes up to 63 bits",
        .man = "Structured cubes instead of one: the top bits of the word (whole\nlanes among them), the top bits "
               "of two lanes and of all four, and the window\nof consecutive bits that the proof reaches furthest "
               "with; for each size the\nlongest-reaching cube, and the last round with a balanced bit by data "
               "size,\nmeasured up to\n.I D\nbits and proven up to 63.",
        .take = take_flag(a.search),
    };
    // With the defaults, one cube of 32 bits costs 16 x 2^32 = 2^36 texts, and a search measures
    // several cubes.
    rows += {
        .long_name = "max-dimension",
        .short_name = 'D',
        .argument = "D",
        .help = "the largest cube measured by --search, 1 to 40 (default 32); each cube costs T x 2^d texts",
        .man = "The largest cube that\n.B \\-\\-search\nmeasures, 1 to 40 (default 32).",
        .take = take_number(a.max_dimension, 1, static_cast<std::uint64_t>(analysis::max_search_dimension)),
    };
    // Sets how many bits pass by luck. If all 64 output bits were fair coins, 16 trials would
    // leave 64 x 2^-16, about 0.001 false bits a round, but 8 trials would leave 0.25.
    rows += {
        .long_name = "trials",
        .short_name = 'T',
        .argument = "T",
        .help = "trials a cube, 1 to 64 (default 16)",
        .man = "Trials a cube, 1 to 64 (default 16).",
        .take = take_number(a.trials, trials_range.min, trials_range.max),
    };
    rows += seed_option(a.seed, "64-bit seed of the keys and fixed bits (default 1)",
                        "The seed of the trials' keys and fixed bits (default 1).");
    rows += {
        .long_name = "independent-subkeys",
        .short_name = 'I',
        .help = "seventeen random subkeys a trial instead of a key through the key schedule",
        .man = "Seventeen random subkeys a trial instead of a key through the key\nschedule.",
        .take = take_flag(a.independent_subkeys),
    };
    rows += threads_option(a.threads);
    rows += {
        .long_name = "trails",
        .argument = "SECONDS",
        .help = "also search the differential and linear characteristics (as lanemix trails), 1 to 1000000 "
                "seconds a kind, and print their margins beside",
        .man = "Also search the differential and linear characteristics as trails\ndoes, 1 to 1000000 seconds a "
               "kind, and print their margins beside.",
        .take = take_number(a.trails_seconds, seconds_range.min, seconds_range.max),
    };
    // The parts can be measured apart because XOR does not depend on order or grouping: the XOR of
    // the N partial sums is the sum over the whole cube. The upper limit on N is tested in
    // check_integral.
    rows += {
        .long_name = "shard",
        .argument = "K/N",
        .help = "measure only part K of N of the cube's texts (1 <= K <= N <= 1048576) and write its sums with "
                "--parities, for lanemix merge; one cube, no --search, --trails, --json or --svg",
        .man = "Measure only part\n.I K\nof\n.I N\nof the cube's texts (trial by trial, in near-equal runs) and "
               "write its\nsums with\n.BR \\-\\-parities ;\n.B lanemix merge\nXORs the N parts into the "
               "whole run's report.",
        .take = take_shard(a.part),
    };
    rows += {
        .long_name = "parities",
        .argument = "FILE",
        .help = "with --shard: the file of the shard's sums (binary, checked on merge)",
        .man = "With\n.BR \\-\\-shard :\nthe file of the shard's sums (binary, with its parameters and a\n"
               "checksum, checked by the merge).",
        .take = take_path(a.parities),
    };
    rows += output_options(a.outputs, "also draw the balanced bits by round as SVG",
                           "Also draw the balanced bits by round as SVG, proven and measured\nmarked apart; with\n"
                           ".BR \\-\\-search ,\nthe last round with a balanced bit by data size.");
    rows += progress_options(a.progress);
    return rows;
}

// Draws the help from the same rows as the parser, without needing parsed arguments.
void print_integral_usage()
{
    print_help(intro, described_options(integral_options), outro);
}

namespace {

// Returns the first problem found as a message, or an empty string when the options fit together.
// The shared parameter rules come first, then those of the shards.
std::string check_integral(const option_table &table, const integral_arguments &arguments)
{
    if (std::string problem = support::check_integral_parameters(options_given(table)); !problem.empty()) {
        return problem;
    }
    // The two flags differ exactly when one option was given without the other. run_integral
    // depends on this, since it looks at the parity file alone.
    if (table.given("shard") != table.given("parities")) {
        return "--shard and --parities go together: a shard writes its sums to the file";
    }
    // A part of the sums is no result by itself, so nothing could be drawn or searched from it;
    // the report comes from the merge.
    if (table.given("shard") && (arguments.search || table.given("trails") || !arguments.outputs.json.empty() ||
                                 !arguments.outputs.svg.empty())) {
        return "--shard measures one cube and writes --parities only (no --search, --trails, --json or --svg)";
    }
    // The message and the help of --shard spell the limit out as a number, so both have to change
    // together with max_shard_count.
    if (arguments.part.count > support::max_shard_count) {
        return "--shard: at most 1048576 shards";
    }
    return {};
}

} // namespace

// Ties the option table and the check together; the check sees the arguments after the handlers
// have filled them.
parse_outcome parse_integral_arguments(int argc, char **argv, integral_arguments &arguments)
{
    return parse_checked(argc, argv, program, arguments, integral_options, check_integral);
}

namespace {

// A shard: its part of the cube's sums, into the parity file.
int run_integral_shard(const integral_arguments &arguments)
{
    // This set holds only the parity file. The name given to add is the key that commit uses
    // below, so the two strings must stay the same.
    output_set files(program);
    files.add("--parities", arguments.parities);
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();
    // The shards of one run need the same variant, cube, trials, seed and kind of subkeys, or
    // their sums would belong to different texts and keys and their XOR would mean nothing.
    analysis::integral_config config;
    config.variant = arguments.variant.variant();
    config.cube = arguments.cube;
    config.trials = static_cast<int>(arguments.trials);
    config.seed = arguments.seed;
    config.independent_subkeys = arguments.independent_subkeys;
    config.threads = static_cast<unsigned>(arguments.threads);
    // The index counts from 1, as in K/N. Both casts fit, because the count was limited to 1048576
    // and K is at most N.
    const analysis::integral_share share{static_cast<unsigned>(arguments.part.index),
                                         static_cast<unsigned>(arguments.part.count)};
    progress_line progress(program, "texts", arguments.progress);
    // A steady clock is not moved by changes of the system time, so the difference cannot come out
    // negative.
    const auto start = std::chrono::steady_clock::now();
    const analysis::integral_measurement part = analysis::measure_integral(config, progress.callback(), share);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report_threads_started(program, config.threads, part.threads_used);
    progress.clear();
    // The file is written once, after the whole part is measured. It carries the config and the
    // share beside the sums, which lets the merge check that the parts belong together. A failed
    // write returns before the success line below.
    if (const int status = files.commit("--parities", integral_shard_bytes(config, share, part, seconds))) {
        return status;
    }
    // The number of set bits is the dimension: the cube 48-63 has 16 of them and is reported as
    // 2^16 texts a trial.
    return files.report(formatted("Shard %u/%u of the cube's sums (%d trials of 2^%d texts): %.1f s; merge the "
                                  "shards with lanemix merge.\n",
                                  share.index, share.count, config.trials, std::popcount(config.cube), seconds));
}

// Carries out a parsed command and returns its exit status, either through the shard path or as a
// whole run with a report.
int run_integral(integral_arguments &arguments)
{
    // The name of the parity file stands for the whole choice, since check_integral refuses it
    // without --shard.
    if (!arguments.parities.empty()) {
        return run_integral_shard(arguments);
    }
    output_set files(program, arguments.outputs);
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();

    // The inner config holds what describes a measurement, the same fields that a shard sets. The
    // outer one adds what only a whole run uses: the search, the characteristics and the cache of
    // lane tables.
    analysis::integral_run_config config;
    config.config.variant = arguments.variant.variant();
    config.config.cube = arguments.cube;
    config.config.trials = static_cast<int>(arguments.trials);
    config.config.seed = arguments.seed;
    config.config.independent_subkeys = arguments.independent_subkeys;
    config.config.threads = static_cast<unsigned>(arguments.threads);
    config.search = arguments.search;
    config.max_dimension = static_cast<int>(arguments.max_dimension);
    config.trails_seconds = arguments.trails_seconds;
    config.lane_tables = lane_tables_cache(program);

    progress_line progress(program, "texts", arguments.progress);
    // Texts and table rows are counted by the same callback on one progress line. The lambdas hold
    // `progress` by reference and must not be kept beyond this call.
    const integral_report report = analysis::run_integral(
        config, {.texts = progress.callback(),
                 .search =
                     [&progress](int dimension, int last) {
                         progress.note(formatted("measuring the cubes of %d bits (up to %d)", dimension, last));
                     },
                 .tables = progress.callback(),
                 .trails =
                     [&progress](analysis::trail_kind k, int round, double limit) {
                         progress.note(formatted("%s characteristics, round %d, weights up to %.3f",
                                                 k == analysis::trail_kind::differential ? "differential" : "linear",
                                                 round, limit));
                     }});
    const unsigned threads = config.config.threads;
    // The thread count is read from the result of the mode that ran: the search's cubes or the
    // single measured cube.
    report_threads_started(program, threads, report.search ? report.found.threads_used : report.measured.threads_used);
    // The search for characteristics is optional and keeps its own thread counts, so it is
    // reported apart from the measurement.
    if (report.trails) {
        report_threads_started(program, report.trails->threads_wanted, report.trails->threads_used);
    }
    // Clears the last note before the report is written, so the two do not mix on a terminal.
    progress.clear();
    return commit_report(files, integral_json, integral_svg, integral_text, report);
}

} // namespace

// Hands parsing, usage and the run to the driver that the differentials command uses as well; the
// returned value is the exit status.
int integral_command(int argc, char **argv)
{
    return parsed_command(argc, argv, program, parse_integral_arguments, print_integral_usage, run_integral);
}

} // namespace lanemix::cli
