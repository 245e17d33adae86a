// lanemix trails: the best differential and linear characteristics round by
// round, proven or best found, and the rounds left beyond the last usable
// one: parse and run (the renderings: trails_render.cpp).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "analysis/component/lane_sbox.h"
#include "cli/commands.h"
#include "cli/lane_tables.h"
#include "cli/parsers.h"
#include "cli/trails_render.h"
#include "cli/trails_scan.h"
#include "cli/variant_options.h"
#include "support/defaults.h"
#include "support/format.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"
#include "support/ranges.h"

namespace lanemix::cli {

using namespace support;

namespace {

// Declares the command's options, checks how they combine and runs either one variant's search or
// a scan. Parsing fills a single trails_arguments: trails_options binds each option to a field,
// then check_trails settles what depends on which options were typed. run_trails reads the filled
// structure. For a scan it builds a scan configuration and hands the rest, outputs included, to
// run_trail_scan; otherwise it opens the outputs, runs the search with progress callbacks and
// commits the report. The usage text is built from the same option table as the parser.
const char *const intro = R"(Usage: lanemix trails [--multiplier M] [--rotation N] [--rounds R] [--kind KIND]
                      [--threads T] [--time-limit SECONDS] [--verify] [--seed S]
                      [--key-schedule standard|constants] [--json FILE] [--svg FILE]
                      [--progress | --quiet]
       lanemix trails --scan [--multipliers LIST] [--rotations LIST] [--rounds R]
                      [--kind KIND] [--threads T] [--time-limit SECONDS]
                      [--shard K/N] [--json FILE] [--svg FILE]

Finds, for r = 1 to R rounds, the differential and the linear characteristic
of least weight, by branch and bound over the exact tables of the lane
multiply (see lanemix component). Model: a Markov cipher with independent
subkeys; differences pass the subkey XOR unchanged, masks with a sign, and
the initial whitening is ignored. A differential characteristic's weight is
-log2 of its probability, a linear one's -log2 of its |correlation|. Each
round's figure is proven (the search was exhaustive) or, after the time
limit, only the best found. A kind stops once its proven weight reaches its
threshold (64 differential: no use with 2^64 pairs; 32 linear: about
2^(2 weight) texts needed); later rounds get the lower bound that blocks of
consecutive rounds add up to. The margin is the number of rounds, up to R,
after the last round that may still have a characteristic below the
threshold.

)";

// Printed after the option descriptions, by way of output_command_outro. The default of 8 rounds
// is plain text here, while the value applied is scan_rounds in check_trails, so a change to one
// needs a change to the other.
const char *const note = R"(With --scan, every variant of the lists (multiplier, then rotation order; the
tables of a multiplier computed once for all its rotations) by its proven
least weights of rounds 1 to R (default 8): the best and worst variants by
the smaller of their two margins, and the default's rank.
LIST: values and ranges, comma-separated: 3,9,0x9E37 or 1-63 or 5-15,40-47. A
range of multipliers (odd ends) takes the odd values in it; a value given
twice is refused.
)";

const char *const examples = R"(Examples:
  lanemix trails --threads 8 --json trails.json --svg trails.svg
  lanemix trails --rounds 6 --verify
  lanemix trails --multiplier 3 --kind linear --time-limit 60
  lanemix trails --scan --multipliers 1-0x3F --rotations 1-63 --svg margins.svg
)";

} // namespace

namespace {

using analysis::trail_kind;

const char *const program = "lanemix trails";

// Exact, case-sensitive match; name must be a non-null C string. An unknown name gives nullopt
// rather than an empty list, so kind_option can tell a bad value from a choice, and a successful
// result has at least one kind.
std::optional<std::vector<trail_kind>> kinds_from_name(const char *name)
{
    if (std::strcmp(name, "both") == 0) {
        return std::vector<trail_kind>{trail_kind::differential, trail_kind::linear};
    }
    if (std::strcmp(name, "differential") == 0) {
        return std::vector<trail_kind>{trail_kind::differential};
    }
    if (std::strcmp(name, "linear") == 0) {
        return std::vector<trail_kind>{trail_kind::linear};
    }
    return std::nullopt;
}

} // namespace

// The returned row keeps a reference to kinds, so the vector must outlive the list and the parsing
// done with it. The manual text is the caller's to supply, while the help line and the accepted
// names are fixed here.
support::option_list kind_option(std::vector<trail_kind> &kinds, const char *man)
{
    return {{
        .long_name = "kind",
        .short_name = 'K',
        .argument = "KIND",
        .help = "differential, linear or both (default both)",
        .man = man,
        .take =
            [&kinds](const option_call &call) {
                // The assignment replaces the default list instead of adding to it: --kind linear
                // leaves a single kind. A bad value leaves kinds as it was.
                if (const auto named = kinds_from_name(call.value)) {
                    kinds = *named;
                    return true;
                }
                usage_error(call.program, "--kind: '%s' is not differential, linear or both",
                            shown(call.value).c_str());
                return false;
            },
    }};
}

// Builds the table in the order the rows are added. The takers write straight into arguments
// through references, so it must outlive the returned list. Some shared rows are reworded by name
// after they are added, because their general help does not say what they mean for this command.
support::option_list trails_options(trails_arguments &arguments)
{
    trails_arguments &a = arguments;
    option_list rows = variant_rows(a.variant, variant_shape);
    rows["rounds"].help = "rounds 1 to R, R from 1 to 16 (default 16)";
    rows["key-schedule"].help =
        "standard or constants: the key schedule of --verify's keys (default standard); the search "
        "assumes independent subkeys";
    rows["key-schedule"].man = "The key schedule of the keys of\n.B \\-\\-verify\n(default standard): the search "
                               "assumes independent subkeys.";
    rows += kind_option(
        a.kinds, "The kinds of characteristic searched:\n.BR differential ,\n.B linear\nor\n.B both\n(default).");
    rows += threads_option(a.threads);
    // Built at run time so that the limit shown follows max_threads; it replaces the help that
    // threads_option supplied.
    rows["threads"].help = formatted("threads, 1 to %llu (default: the hardware threads); a proven result is the same "
                                     "for any number",
                                     static_cast<unsigned long long>(max_threads));
    // Leaving the option out is how to ask for no limit, which the renderings recognise as zero.
    // The range in the help and manual text is written by hand, but the check uses seconds_range,
    // so keep them in step.
    rows += {
        .long_name = "time-limit",
        .short_name = 'T',
        .argument = "SECONDS",
        .help = "stop each kind's search after SECONDS, 1 to 1000000 (default: none); the round it was on is "
                "reported as best found, not proven, and later rounds by bounds",
        .man = "Stop each kind's search after\n.I SECONDS\n(1 to 1000000; default none). The round it was on is "
               "reported as best found,\nnot proven, with a proven lower bound; later rounds get bounds only.",
        .take = take_number(a.time_limit, seconds_range.min, seconds_range.max),
    };
    // The sample sizes follow from the weight. With 2^(w+6) pairs a differential characteristic of
    // probability 2^-w is expected to be followed 2^6 = 64 times. With 2^(2w+6) texts the squared
    // correlation 2^-2w stands 64 times above the sampling noise of about 1/texts. The weight
    // limits cap the work: w = 24 takes 2^30 pairs, and w = 12 takes 2^30 texts for each of the 64
    // keys.
    rows += {
        .long_name = "verify",
        .short_name = 'V',
        .help = "check the characteristics against the cipher: each differential one of weight w <= 24 with "
                "2^(w+6) pairs, each linear one of weight w <= 12 with 2^(2w+6) texts under each of 64 keys, with "
                "the key schedule and with independent subkeys, all random",
        .man = "Check the characteristics against the cipher's variant path with\nrandom keys: each differential "
               "one of weight w \\(<= 24 with 2^(w+6) pairs\n(how many follow it, and how many reach its output "
               "difference), each linear\none of weight w \\(<= 12 with 2^(2w+6) texts under each of 64 keys, "
               "with the\nkey schedule and with independent subkeys (the mean, median and 10th and\n90th "
               "percentiles of the squared correlation over the keys). The seed is\n.B \\-\\-seed\n(default 1).",
        .take = take_flag(a.verify),
    };
    rows += seed_option(a.seed, "64-bit seed of the keys and texts of --verify (default 1)",
                        "The seed of the keys and texts of\n.B \\-\\-verify\n(default 1).");
    rows += output_options(a.outputs, "also draw the weight by round as SVG",
                           "Also draw the result as SVG: the least weight by round of both kinds, proven\n"
                           "and best-found figures marked apart, and the two thresholds.");
    rows += progress_options(a.progress);
    rows["progress"].help = "show the progress line (the kind, round and weight in hand, and the time so far) even "
                            "when standard error is not a terminal";
    rows += {
        .long_name = "scan",
        .help = "scan the variants of --multipliers and --rotations",
        .man = "Every variant of\n.B \\-\\-multipliers\nand\n.B \\-\\-rotations\n(multiplier, then rotation "
               "order; the tables of a multiplier computed once for all its rotations) by its proven least weights "
               "of rounds 1 to\n.I R\n(default 8): the best and worst variants by the smaller of their two margins, "
               "and the default's rank.",
        .take = take_flag(a.scan),
    };
    rows += scan_multipliers_option(
        a.multipliers,
        "With\n.BR \\-\\-scan ,\nthe multipliers (default 1\\-0xFFFF: every odd one), as analyze takes them.");
    // The list stays empty when the option is absent; run_trails then puts in the default
    // variant's rotation.
    rows += {
        .long_name = "rotations",
        .argument = "LIST",
        .help = "the scan's rotations (default 9)",
        .man = "With\n.BR \\-\\-scan ,\nthe rotations (default 9), as analyze takes them.",
        .take = take_list(a.rotations, 1, 63, false),
    };
    // Parts are cut by multiplier, not by variant, so a multiplier's tables serve all its
    // rotations within one part. For example, 2/3 takes the multipliers at indexes 1, 4, 7 and so
    // on.
    rows += {
        .long_name = "shard",
        .argument = "K/N",
        .help = "do only part K of N of the scan (the multipliers whose index is K-1 modulo N, with all their "
                "rotations) and write it as JSON (--json needed) for lanemix merge",
        .man = "With\n.BR \\-\\-scan ,\ndo only part\n.I K\nof\n.I N\nof the scan: the multipliers whose index is\n"
               ".IR K \"\\-1 modulo \" N ,\nwith all their rotations, to the file of\n.B \\-\\-json\n(required) for\n"
               ".BR \"lanemix merge\" .",
        .take = take_shard(a.part),
    };
    return rows;
}

void print_trails_usage()
{
    print_help(intro, described_options(trails_options), output_command_outro(note, examples));
}

namespace {

// Runs once the options are parsed, since these rules need to know which were typed, whatever
// their order. It also changes the arguments: it records shard_given and sets the scan's default
// rounds. The result is the message for a refused combination; the rules shared with other scans
// are left to scan_options_problem.
std::string check_trails(const option_table &table, trails_arguments &a)
{
    // Copied into the arguments because run_trails does not see the option table, and
    // run_trail_scan needs to be told.
    a.shard_given = table.given("shard");
    // A typed value wins: --scan --rounds 16 keeps 16, while a bare --scan replaces the
    // single-variant default with the shorter one for scans.
    if (a.scan && !table.given("rounds")) {
        a.variant.rounds = support::defaults::trails::scan_rounds;
    }
    // Values that one mode would silently ignore are refused.
    if (a.scan && (table.given("multiplier") || table.given("rotation"))) {
        return "--scan takes --multipliers and --rotations, not --multiplier or --rotation";
    }
    // run_trails hands the scan no verify setting or seed, so accepting the option would silently
    // do nothing.
    if (a.scan && a.verify) {
        return "--verify checks one variant's characteristics; drop it with --scan";
    }
    return scan_options_problem(table, a.scan, a.outputs);
}

} // namespace

parse_outcome parse_trails_arguments(int argc, char **argv, trails_arguments &arguments)
{
    return parse_checked(argc, argv, program, arguments, trails_options, check_trails);
}

namespace {

// Returns the command's exit status. The scan branch returns before any output is opened here,
// because run_trail_scan receives the output options itself.
int run_trails(trails_arguments &arguments)
{
    if (arguments.scan) {
        analysis::trail_scan_config config;
        config.multipliers = scan_multipliers(arguments.multipliers);
        // Taken from a default-constructed variant, so the scan follows the cipher's default
        // rotation; a list given by the user replaces it entirely.
        config.rotations = {cipher_variant{}.rotation};
        if (!arguments.rotations.empty()) {
            config.rotations.assign(arguments.rotations.begin(), arguments.rotations.end());
        }
        config.rounds = static_cast<int>(arguments.variant.rounds);
        // The scan configuration has one flag for each kind instead of a list, so each kind is
        // looked up in the parsed vector.
        config.differential = std::find(arguments.kinds.begin(), arguments.kinds.end(), trail_kind::differential) !=
                              arguments.kinds.end();
        config.linear =
            std::find(arguments.kinds.begin(), arguments.kinds.end(), trail_kind::linear) != arguments.kinds.end();
        config.threads = static_cast<unsigned>(arguments.threads);
        config.time_limit = static_cast<double>(arguments.time_limit);
        config.shard = static_cast<unsigned>(arguments.part.index);
        config.shards = static_cast<unsigned>(arguments.part.count);
        return run_trail_scan(program, config, arguments.shard_given, arguments.outputs, arguments.progress);
    }
    const variant_options &chosen = arguments.variant;
    const std::uint64_t threads = arguments.threads;
    const std::uint64_t time_limit = arguments.time_limit;
    const std::uint64_t seed = arguments.seed;
    const bool verify = arguments.verify;
    const std::vector<trail_kind> &kinds = arguments.kinds;
    output_set files(program, arguments.outputs);
    // Opened before the search, so a path that cannot be written ends the command at once and not
    // after a long computation.
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();

    analysis::trails_config config;
    // These casts narrow without checking and rely on the ranges enforced while parsing, such as 1
    // to 16 for the rounds.
    config.multiplier = static_cast<std::uint16_t>(chosen.multiplier);
    config.rotation = static_cast<int>(chosen.rotation);
    config.rounds = static_cast<int>(chosen.rounds);
    config.threads = static_cast<unsigned>(threads);
    config.time_limit = time_limit;
    config.verify = verify;
    config.seed = seed;
    config.schedule = chosen.schedule_kind;
    config.kinds = kinds;
    config.lane_tables = lane_tables_cache(program);

    // One line for both steps: the tabulation (of a known size), then the
    // search (of unknown size).
    progress_line progress(program, "table rows of the lane multiply", arguments.progress);
    // The callbacks use progress by reference, so it is declared first and outlives the call. The
    // tables step reports counts of rows; the search and checking steps can only replace the
    // line's text, as their size is not known beforehand.
    const trails_run report = analysis::run_trails(
        config, {.tables = progress.callback(),
                 .search =
                     [&progress](trail_kind k, int round, double limit) {
                         progress.note(formatted("%s, round %d, weights up to %.3f", trail_kind_name(k), round, limit));
                     },
                 .checking =
                     [&progress](trail_kind kind) {
                         progress.note(formatted("checking the %s characteristics", trail_kind_name(kind)));
                     }});
    // Each kind's search has its own wanted and used thread counts, so this is reported once for
    // each kind.
    for (const trail_kind_report &one : report.kinds) {
        report_threads_started(program, one.result.threads_wanted, one.result.threads_used);
    }
    // The progress line goes before the report is written, so the two do not mix on a terminal.
    progress.clear();
    return commit_report(files, trails_json, trails_svg, trails_text, report);
}

} // namespace

int trails_command(int argc, char **argv)
{
    return parsed_command(argc, argv, program, parse_trails_arguments, print_trails_usage, run_trails);
}

} // namespace lanemix::cli
