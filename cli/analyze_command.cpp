// lanemix analyze: diffusion round by round, or a scan of every multiplier.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/common/sample_source.h"
#include "analysis/diffusion/avalanche.h"
#include "cli/analyze_render.h"
#include "cli/commands.h"
#include "cli/parsers.h"
#include "cli/scan_render.h"
#include "cli/variant_options.h"
#include "support/defaults.h"
#include "support/format.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"

namespace lanemix::cli {

using namespace support;

namespace {

// Implements the analyze command, from its options to its finished outputs. analyze_command()
// hands the shared command driver a parser, a usage printer and run_analyze(). analyze_options()
// ties each option to a field of analyze_arguments, and check_analyze() fills in defaults that
// depend on the mode and refuses contradictory options. run_analyze() then opens the output files,
// performs either a scan or a single analysis, and commits JSON, SVG and text together, so both
// modes differ only in how they fill those three strings.
const char *const program = "lanemix analyze";

const char *const intro = R"(Usage: lanemix analyze [--multiplier M] [--rotation N] [--key-schedule S]
                       [--rounds R] [--samples N] [--seed S] [--threads T]
                       [--json FILE] [--svg FILE]
       lanemix analyze --scan [--rotations LIST] [--multipliers LIST]
                       [--key-schedule S] [--samples N] [--seed S] [--threads T]
                       [--shard K/N] [--json FILE] [--svg FILE]

Measures the avalanche of the cipher round by round. For each of N samples, a
random key and plaintext, every one of the 192 input bits (64 of the
plaintext, 128 of the key) is flipped in turn, and after every round the state
is compared with the unflipped one. Prints, per round, the mean and spread of
the share of state bits that changed, the cells (input bit, output bit) that
never or always flip, the worst cell with its p-value corrected for all the
cells of every round tested, and whether the round passes; then the round from
which diffusion is full: the first round r such that r and every later round
pass.

)";

const char *const note = R"(LIST: values and ranges, comma-separated: 3,9,0x9E37 or 1-63 or 5-15,40-47. A
range of multipliers (odd ends) takes the odd values in it; a value given
twice is refused.
)";

const char *const examples = R"(Examples:
  lanemix analyze --rounds 10 --samples 20000 --seed 1 --svg diffusion.svg
  lanemix analyze --multiplier 3 --rotation 23 --json multiplier3.json
  lanemix analyze --scan --rotations 1-63 --seed 1 --svg scan.svg
  lanemix analyze --scan --rotations 1-63 --seed 1 --shard 3/8 --json part3.json
)";

// Passes the clock reading through splitmix64, so that runs started close together get seeds that
// look unrelated. Two calls that read the same clock tick still get the same seed.
std::uint64_t clock_seed()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return analysis::splitmix64_at(static_cast<std::uint64_t>(now.count()), 0);
}

} // namespace

// Both the parser and the help printer are given this function, so an option added here reaches
// the command line and the usage text together. Later rows extend the shared variant rows instead
// of repeating them.
support::option_list analyze_options(analyze_arguments &arguments)
{
    analyze_arguments &a = arguments;
    // No --key: the analysis draws its keys.
    option_list rows = variant_rows(a.variant, variant_shape);
    // Replaces the help text of a row that variant_rows() supplied, so it has to come after that
    // call and relies on the row's long name.
    rows["rounds"].help = "analyse rounds 1 to R, R from 1 to 16 (default 16)";
    // The defaults named here are only words. The values are set in check_analyze() from
    // support::defaults::analyze, so the two places have to change together.
    rows += samples_option(a.sampling.samples, analysis::max_samples, "(default 100000; 2000 with --scan)",
                           "(default 100000; 2000 with\n.BR \\-\\-scan )");
    rows += seed_option(a.sampling.seed, "64-bit seed of the samples (default from the clock; printed)",
                        sampled_seed_manual);
    rows += threads_option(a.sampling.threads);
    rows += output_options(a.outputs,
                           "also draw the avalanche matrices and the worst bias by round as SVG; with --scan, a heat "
                           "map of the full-diffusion round by rotation and multiplier",
                           "Also draw the result as SVG: the avalanche matrix of every round and the worst bias\n"
                           "by round, and for a scan a heat map of the full-diffusion round by rotation (rows)\n"
                           "and multiplier (columns, binned).");
    // The manual text takes the default pair from multiplier_lane and a default cipher_variant, so
    // it follows when either changes.
    rows += {
        .long_name = "scan",
        .short_name = 'S',
        .help = "every variant of the lists at 16 rounds: per rotation, how many multipliers reach full diffusion at "
                "each round, the ten best pairs, and where the default pair stands",
        .man = formatted("Every pair of the rotations and multipliers at 16 rounds, on the\n"
                         "same samples: per rotation, how many multipliers reach full diffusion at each\n"
                         "round and how many never do; the ten best pairs; and where the default pair\n"
                         "(0x%04X, %d) stands.",
                         multiplier_lane, cipher_variant{}.rotation),
        .take = take_flag(a.scan),
    };
    // The bounds 1 and 63 leave out rotations that do nothing: turning a 64-bit word by 0 or 64
    // gives the same word back.
    rows += {
        .long_name = "rotations",
        .argument = "LIST",
        .help = "the scan's rotations (default: --rotation's, 9)",
        .man = "With\n.BR \\-\\-scan ,\nthe rotations (default: that of\n.BR \\-\\-rotation ,\n9).\n.I LIST\n"
               "is values and ranges, comma-separated:\n.BR 3,9,0x10 \" or \" 1\\-63 .\n"
               "A value given twice, also through overlapping ranges, is refused.",
        .take = take_list(a.rotations, 1, 63, false),
    };
    rows += scan_multipliers_option(a.multipliers,
                                    "With\n.BR \\-\\-scan ,\nthe multipliers (default 1\\-0xFFFF: every odd one). A\n"
                                    "single value must be odd; a range with odd ends takes the odd values in it.");
    // Taking every N-th variant spreads neighbouring rotations and multipliers over the shards.
    // Part 3/8 covers the indexes 2, 10, 18 and so on, since K counts from 1 and indexes from 0.
    rows += {
        .long_name = "shard",
        .argument = "K/N",
        .help = "do only part K of N of the scan's variants (every N-th, from the K-th) and write it as JSON "
                "(--json needed) for lanemix merge",
        .man = "With\n.BR \\-\\-scan ,\ndo only part\n.I K\nof\n.I N\nof the variants: those whose index, in rotation "
               "then multiplier order, is\n.IR K \"\\-1 modulo \" N .\nThe part goes to the file of\n.B \\-\\-json\n"
               "(required) with a\n.B shard\nfield, for\n.BR \"lanemix merge\" .",
        .take = take_shard(a.part),
    };
    rows += progress_options(a.sampling.progress);
    return rows;
}

void print_analyze_usage()
{
    print_help(intro, described_options(analyze_options), output_command_outro(note, examples));
}

namespace {

// Returns the message for the first conflict it finds, and otherwise whatever
// scan_options_problem() reports. It also completes the arguments, recording which options were
// given, because a value alone cannot show whether the user typed it or it was the default.
std::string check_analyze(const option_table &table, analyze_arguments &a)
{
    a.sampling.seed_given = table.given("seed");
    a.shard_given = table.given("shard");
    // The default sample count depends on --scan, which may stand anywhere on the command line, so
    // it can be chosen only once all options are read. A count the user gave is kept in either
    // mode.
    if (!table.given("samples")) {
        a.sampling.samples = a.scan ? support::defaults::analyze::scan_samples : support::defaults::analyze::samples;
    }
    // Values that one mode would silently ignore are refused.
    if (a.scan && (table.given("rounds") || table.given("multiplier"))) {
        return "--scan covers its variants at 16 rounds; drop --rounds, and give --multipliers rather than "
               "--multiplier";
    }
    // Only the pair is a conflict. --rotation alone is accepted with --scan, and run_analyze()
    // then scans that single rotation.
    if (a.scan && table.given("rotation") && table.given("rotations")) {
        return "--rotation and --rotations both given; --scan takes --rotations";
    }
    return scan_options_problem(table, a.scan, a.outputs);
}

} // namespace

parse_outcome parse_analyze_arguments(int argc, char **argv, analyze_arguments &arguments)
{
    return parse_checked(argc, argv, program, arguments, analyze_options, check_analyze);
}

namespace {

// Runs one command from checked arguments: open the outputs, compute, render to strings, commit.
// It expects check_analyze() to have set the sample count and the given flags, and its return
// value is the status of opening or committing the files.
int run_analyze(analyze_arguments &arguments)
{
    const variant_options &chosen = arguments.variant;
    const std::uint64_t samples = arguments.sampling.samples;
    // The flag decides, not the value, so an explicit --seed 0 is honoured and not mistaken for a
    // missing seed.
    const std::uint64_t seed = arguments.sampling.seed_given ? arguments.sampling.seed : clock_seed();
    const progress_mode mode = arguments.sampling.progress;
    const unsigned shard = static_cast<unsigned>(arguments.part.index);
    const unsigned shards = static_cast<unsigned>(arguments.part.count);
    const bool shard_given = arguments.shard_given;

    // The files are opened before the computation, so a path that cannot be opened ends the
    // command at once and not after a long run.
    output_set files(program, arguments.outputs);
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();

    run_facts facts{static_cast<unsigned>(arguments.sampling.threads), analysis::avalanche_implementation()};
    std::string json;
    std::string svg;
    std::string text;
    if (arguments.scan) {
        analysis::scan_config config;
        config.samples = samples;
        config.seed = seed;
        config.threads = facts.threads;
        config.schedule = chosen.schedule_kind;
        config.shard = shard;
        config.shards = shards;
        // The single rotation is the fallback; a --rotations list replaces it as a whole and is
        // not added to it.
        config.rotations = {static_cast<int>(chosen.rotation)};
        if (!arguments.rotations.empty()) {
            config.rotations.assign(arguments.rotations.begin(), arguments.rotations.end());
        }
        config.multipliers = scan_multipliers(arguments.multipliers);
        progress_line progress(program, "variants", mode);
        unsigned used = 1;
        const auto entries = analysis::scan_variants(config, progress.callback(), &used);
        // The progress line is cleared before the thread report, so the two do not run into each
        // other on the terminal.
        progress.clear();
        // The scan is not expected to start more threads than it has variants: 8 threads for 3
        // entries count as 3 wanted. The inner maximum keeps an empty shard from asking for 0.
        report_threads_started(
            program,
            static_cast<unsigned>(std::min<std::size_t>(facts.threads, std::max<std::size_t>(entries.size(), 1))),
            used);
        json = files.wanted("--json") ? scan_json(config, entries, shard_given) : "";
        // A shard holds only some of the variants, so it gets no chart and no report, just a line
        // with its share of the total; svg stays empty.
        if (shard_given) {
            text = formatted("Shard %u/%u of the scan: %zu of %zu variants; merge the shards with lanemix merge.\n",
                             shard, shards, entries.size(), analysis::scan_size(config));
        } else {
            svg = files.wanted("--svg") ? scan_svg(config, entries) : "";
            text = scan_text(config, entries);
        }
    } else {
        analysis::avalanche_config config;
        config.variant = chosen.variant();
        config.samples = samples;
        config.seed = seed;
        config.threads = facts.threads;
        progress_line progress(program, "samples", mode);
        const analysis::avalanche_result result = analysis::analyze_avalanche(config, progress.callback());
        progress.clear();
        report_threads_started(program, result.threads_wanted, result.threads_used);
        // The report should name the threads that actually ran, so the requested number is
        // overwritten before analysis_text() reads it.
        facts.threads = result.threads_used;
        json = files.wanted("--json") ? analysis_json(result) : "";
        svg = files.wanted("--svg") ? analysis_svg(result) : "";
        text = analysis_text(result, facts);
    }
    // Both modes arrive here with complete strings; json and svg are empty if they were not asked
    // for.
    return commit_outputs(files, json, svg, text);
}

} // namespace

int analyze_command(int argc, char **argv)
{
    return parsed_command(argc, argv, program, parse_analyze_arguments, print_analyze_usage, run_analyze);
}

} // namespace lanemix::cli
