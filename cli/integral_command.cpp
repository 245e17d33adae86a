// lanemix integral: the output bits that sum to zero over a cube of
// plaintexts, round by round, measured and proven, and the margin.
#include <getopt.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "analysis/integral.h"
#include "analysis/lane_sbox.h"
#include "analysis/trails.h"
#include "cli/commands.h"
#include "cli/integral_render.h"
#include "cli/parsers.h"
#include "cli/variant_options.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"

namespace lanemix::cli {

void print_integral_usage()
{
    (void)std::fputs(R"(Usage: lanemix integral [--cube LIST | --search [--max-dimension D]] [--rounds R]
                        [--trials T] [--seed S] [--independent-subkeys]
                        [--multiplier M] [--rotation N] [--key-schedule spec|constants]
                        [--threads T] [--trails SECONDS] [--json FILE] [--svg FILE]
                        [--progress | --quiet]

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

  -c, --cube LIST        the bits that run through all values, 0 to 63, 1 to
                         40 of them (default 48-63, the top lane)
  -S, --search           structured cubes of 1 to D bits instead (the top bits
                         of the word, of two lanes and of four; the window of
                         consecutive bits the proof reaches furthest with): the
                         longest-reaching cube of each size and the last round
                         with a balanced bit by data size; the proof alone for
                         cubes up to 63 bits
  -D, --max-dimension D  the largest cube measured by --search, 1 to 40
                         (default 32); each cube costs T x 2^d texts
  -r, --rounds R         rounds 1 to R, R from 1 to 16 (default 16)
  -T, --trials T         trials a cube, 1 to 64 (default 16)
  -s, --seed S           64-bit seed of the keys and fixed bits (default 1)
  -I, --independent-subkeys
                         seventeen random subkeys a trial instead of a key
                         through the key schedule
  -m, --multiplier M     the odd lane multiplier, 1 to 0xFFFF (default 0x9E37)
      --rotation N       the round's right rotation, 1 to 63 (default 9)
      --key-schedule spec|constants
                         the key schedule of the trials' keys (default spec)
  -t, --threads T        threads, 1 to 1024 (default: the hardware threads);
                         the result is the same for any number
      --trails SECONDS   also search the differential and linear
                         characteristics (as lanemix trails), 1 to 1000000
                         seconds a kind, and print their margins beside
  -j, --json FILE        also write the result as JSON to FILE ('-': standard
                         output, instead of the text report)
  -g, --svg FILE         also draw the balanced bits by round as SVG
      --progress         show the progress line even when standard error is not
                         a terminal
  -q, --quiet            never show the progress line
  -h, --help             print this help and exit

LIST: bits and ranges, comma-separated: 48-63 or 0-7,32-39.
Numbers are decimal, or hex after 0x.
Exit status: 0 done; 1 an output file could not be written (nothing is left
under its name); 2 a usage error (nothing is done).

Examples:
  lanemix integral --cube 48-63 --rounds 12
  lanemix integral --cube 32-63 --rounds 12 --trials 8 --threads 8
  lanemix integral --search --max-dimension 24 --json integral.json --svg integral.svg
)",
                     stdout);
}

namespace {

const char *const program = "lanemix integral";

constexpr int option_trails = 0x200;

std::uint64_t mask_of(const std::vector<std::uint64_t> &bits)
{
    std::uint64_t mask = 0;
    for (const std::uint64_t b : bits) {
        mask |= std::uint64_t{1} << b;
    }
    return mask;
}

trail_margins search_margins(const integral_report &report, std::uint64_t seconds, progress_line &progress)
{
    const analysis::lane_sbox_facts facts = analysis::compute_lane_sbox_facts(
        {report.config.variant.multiplier, analysis::lane_bits}, report.config.threads, progress.callback());
    analysis::trail_config config;
    config.rotation = report.config.variant.rotation;
    config.rounds = report.config.variant.rounds;
    config.threads = report.config.threads;
    config.time_limit = static_cast<double>(seconds);
    trail_margins out;
    out.time_limit = seconds;
    for (const analysis::trail_kind kind : {analysis::trail_kind::differential, analysis::trail_kind::linear}) {
        const analysis::trail_result result =
            analysis::search_trails(facts, kind, config, [&progress](analysis::trail_kind k, int round, double limit) {
                progress.note(formatted("%s characteristics, round %d, weights up to %.3f",
                                        k == analysis::trail_kind::differential ? "differential" : "linear", round,
                                        limit));
            });
        report_threads_started(program, result.threads_wanted, result.threads_used);
        if (kind == analysis::trail_kind::differential) {
            out.differential_last = result.last_usable_round;
            out.differential_margin = result.margin;
            out.differential_cut = result.time_limit_reached;
        } else {
            out.linear_last = result.last_usable_round;
            out.linear_margin = result.margin;
            out.linear_cut = result.time_limit_reached;
        }
    }
    return out;
}

} // namespace

parse_outcome parse_integral_arguments(int argc, char **argv, integral_arguments &arguments)
{
    const option long_options[] = {LANEMIX_VARIANT_SHAPE_OPTIONS,
                                   {"cube", required_argument, nullptr, 'c'},
                                   {"search", no_argument, nullptr, 'S'},
                                   {"max-dimension", required_argument, nullptr, 'D'},
                                   {"trials", required_argument, nullptr, 'T'},
                                   {"seed", required_argument, nullptr, 's'},
                                   {"independent-subkeys", no_argument, nullptr, 'I'},
                                   {"threads", required_argument, nullptr, 't'},
                                   {"trails", required_argument, nullptr, option_trails},
                                   {"json", required_argument, nullptr, 'j'},
                                   {"svg", required_argument, nullptr, 'g'},
                                   LANEMIX_PROGRESS_OPTIONS,
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    integral_arguments &a = arguments;
    a.threads = hardware_threads();
    bool cube_given = false;
    bool dimension_given = false;
    opterr = 0;
    optind = 0;
    for (int result;
         (result = next_option(program, argc, argv, ":r:m:c:SD:T:s:It:j:g:qh", long_options, a.variant)) != -1;) {
        switch (result) {
        case bad_variant_option:
            return parse_outcome::usage;
        case 'c': {
            std::string error;
            std::vector<std::uint64_t> bits;
            if (!parse_list(optarg, 0, 63, false, bits, error)) {
                usage_error(program, "--cube: %s", error.c_str());
                return parse_outcome::usage;
            }
            if (bits.size() > static_cast<std::size_t>(analysis::max_cube_dimension)) {
                usage_error(program, "--cube: %zu bits; at most %d (2^%d texts a trial)", bits.size(),
                            analysis::max_cube_dimension, analysis::max_cube_dimension);
                return parse_outcome::usage;
            }
            a.cube = mask_of(bits);
            cube_given = true;
            break;
        }
        case 'S':
            a.search = true;
            break;
        case 'D':
            if (!option_number(program, "--max-dimension", optarg, 1,
                               static_cast<std::uint64_t>(analysis::max_cube_dimension), a.max_dimension)) {
                return parse_outcome::usage;
            }
            dimension_given = true;
            break;
        case 'T':
            if (!option_number(program, "--trials", optarg, 1, 64, a.trials)) {
                return parse_outcome::usage;
            }
            break;
        case 's':
            if (!option_number(program, "--seed", optarg, 0, ~std::uint64_t{0}, a.seed)) {
                return parse_outcome::usage;
            }
            break;
        case 'I':
            a.independent_subkeys = true;
            break;
        case 't':
            if (!option_number(program, "--threads", optarg, 1, 1024, a.threads)) {
                return parse_outcome::usage;
            }
            break;
        case option_trails:
            if (!option_number(program, "--trails", optarg, 1, 1000000, a.trails_seconds)) {
                return parse_outcome::usage;
            }
            break;
        case 'j':
        case 'g':
            if (!option_path(program, result == 'j' ? "--json" : "--svg", optarg,
                             result == 'j' ? a.json_path : a.svg_path)) {
                return parse_outcome::usage;
            }
            break;
        case 'h':
            return parse_outcome::help;
        default:
            if (take_progress_option(program, result, a.progress) == option_taken::yes) {
                break;
            }
            getopt_error(program, result, argv, long_options);
            return parse_outcome::usage;
        }
    }
    if (!no_operands(program, argc, argv)) {
        return parse_outcome::usage;
    }
    if (a.search && cube_given) {
        usage_error(program, "--cube and --search exclude each other: the search chooses its cubes");
        return parse_outcome::usage;
    }
    if (dimension_given && !a.search) {
        usage_error(program, "--max-dimension needs --search");
        return parse_outcome::usage;
    }
    return parse_outcome::run;
}

int integral_command(int argc, char **argv)
{
    integral_arguments arguments;
    if (const int status =
            after_parsing(parse_integral_arguments(argc, argv, arguments), program, print_integral_usage);
        status >= 0) {
        return status;
    }
    output_set files(program);
    files.add("--json", arguments.json_path);
    files.add("--svg", arguments.svg_path);
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();

    integral_report report;
    analysis::integral_config &config = report.config;
    config.variant = arguments.variant.variant();
    config.cube = arguments.cube;
    config.trials = static_cast<int>(arguments.trials);
    config.seed = arguments.seed;
    config.independent_subkeys = arguments.independent_subkeys;
    config.threads = static_cast<unsigned>(arguments.threads);
    report.search = arguments.search;
    report.max_dimension = static_cast<int>(arguments.max_dimension);

    const auto start = std::chrono::steady_clock::now();
    progress_line progress(program, "texts", arguments.progress);
    if (report.search) {
        analysis::integral_search_config search;
        search.base = config;
        search.max_dimension = report.max_dimension;
        report.found = analysis::search_integral(search, [&progress](int dimension, int last) {
            progress.note(formatted("measuring the cubes of %d bits (up to %d)", dimension, last));
        });
        report_threads_started(program, config.threads, report.found.threads_used);
    } else {
        report.measured = analysis::measure_integral(config, progress.callback());
        report_threads_started(program, config.threads, report.measured.threads_used);
        report.proven = analysis::prove_balanced(analysis::compute_lane_anf(config.variant.multiplier),
                                                 config.variant.rotation, config.cube, config.variant.rounds);
    }
    if (arguments.trails_seconds != 0) {
        report.trails = search_margins(report, arguments.trails_seconds, progress);
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.clear();
    if (const int status = files.commit("--json", files.wanted("--json") ? integral_json(report) : "")) {
        return status;
    }
    if (const int status = files.commit("--svg", files.wanted("--svg") ? integral_svg(report) : "")) {
        return status;
    }
    return files.report(integral_text(report));
}

} // namespace lanemix::cli
