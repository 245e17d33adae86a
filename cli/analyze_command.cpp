// lanemix analyze: diffusion round by round, or a scan of every multiplier.
#include <getopt.h>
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

#include "analysis/avalanche.h"
#include "analysis/sample_source.h"
#include "cli/analyze_render.h"
#include "cli/commands.h"
#include "cli/parsers.h"
#include "cli/scan_render.h"
#include "cli/variant_options.h"
#include "support/format.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"

namespace lanemix::cli {

using namespace support;

void print_analyze_usage()
{
    (void)std::fputs(R"(Usage: lanemix analyze [--multiplier M] [--rotation N] [--key-schedule S]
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

  -m, --multiplier M   the odd lane multiplier, 1 to 0xFFFF (default 0x9E37)
      --rotation N     the rotation of the round, 1 to 63 (default 9)
      --key-schedule S spec (default) or constants: each subkey XORed with a
                       round constant
  -r, --rounds R       analyse rounds 1 to R, R from 1 to 16 (default 16)
  -n, --samples N      samples, 1 to 4294967295 (default 100000; 2000 with --scan)
  -s, --seed S         64-bit seed of the samples (default from the clock; printed)
  -t, --threads T      threads, 1 to 1024 (default: the hardware threads);
                       the result is the same for any number
  -j, --json FILE      also write the result as JSON to FILE ('-': standard
                       output, instead of the text report)
  -g, --svg FILE       also draw the avalanche matrices and the worst bias by
                       round as SVG; with --scan, a heat map of the
                       full-diffusion round by rotation and multiplier
  -S, --scan           every variant of the lists at 16 rounds: per rotation,
                       how many multipliers reach full diffusion at each round,
                       the ten best pairs, and where the default pair stands
      --rotations LIST the scan's rotations (default: --rotation's, 9)
      --multipliers LIST
                       the scan's multipliers (default 1-0xFFFF: every odd one)
      --shard K/N      do only part K of N of the scan's variants (every N-th,
                       from the K-th) and write it as JSON (--json needed) for
                       lanemix merge
      --progress       show the progress line even when standard error is not
                       a terminal
  -q, --quiet          never show the progress line
  -h, --help           print this help and exit

LIST: values and ranges, comma-separated: 3,9,0x9E37 or 1-63 or 5-15,40-47. A
range of multipliers (odd ends) takes the odd values in it; a value given
twice is refused. Numbers are decimal, or hex after 0x.
Exit status: 0 done; 1 an output file could not be written (nothing is left
under its name); 2 a usage error (nothing is done).

Examples:
  lanemix analyze --rounds 10 --samples 20000 --seed 1 --svg diffusion.svg
  lanemix analyze --multiplier 3 --rotation 23 --json multiplier3.json
  lanemix analyze --scan --rotations 1-63 --seed 1 --svg scan.svg
  lanemix analyze --scan --rotations 1-63 --seed 1 --shard 3/8 --json part3.json
)",
                     stdout);
}

namespace {

const char *const program = "lanemix analyze";

std::uint64_t clock_seed()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return analysis::splitmix64_at(static_cast<std::uint64_t>(now.count()), 0);
}

} // namespace

namespace {

constexpr int option_rotations = 0x200;
constexpr int option_multipliers = 0x201;
constexpr int option_shard = 0x202;

} // namespace

parse_outcome parse_analyze_arguments(int argc, char **argv, analyze_arguments &arguments)
{
    // No --key: the analysis draws its keys.
    const option long_options[] = {LANEMIX_VARIANT_SHAPE_OPTIONS,
                                   {"samples", required_argument, nullptr, 'n'},
                                   {"seed", required_argument, nullptr, 's'},
                                   {"threads", required_argument, nullptr, 't'},
                                   {"json", required_argument, nullptr, 'j'},
                                   {"svg", required_argument, nullptr, 'g'},
                                   {"scan", no_argument, nullptr, 'S'},
                                   {"rotations", required_argument, nullptr, option_rotations},
                                   {"multipliers", required_argument, nullptr, option_multipliers},
                                   {"shard", required_argument, nullptr, option_shard},
                                   LANEMIX_PROGRESS_OPTIONS,
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    analyze_arguments &a = arguments;
    variant_options &chosen = a.variant;
    sampling_options &run = a.sampling;
    run.threads = hardware_threads();
    opterr = 0;
    optind = 0;
    for (int result; (result = next_option(program, argc, argv, ":r:m:n:s:t:j:g:Sqh", long_options, chosen)) != -1;) {
        switch (result) {
        case bad_variant_option:
            return parse_outcome::usage;
        case 'n':
        case 's':
        case 't':
        case 'q':
        case option_progress:
            if (take_sampling_option(program, result, optarg, analysis::max_samples, run) == option_taken::bad) {
                return parse_outcome::usage;
            }
            break;
        case 'j':
            if (!option_path(program, "--json", optarg, a.json_path)) {
                return parse_outcome::usage;
            }
            break;
        case 'g':
            if (!option_path(program, "--svg", optarg, a.svg_path)) {
                return parse_outcome::usage;
            }
            break;
        case 'S':
            a.scan = true;
            break;
        case option_rotations:
        case option_multipliers: {
            const bool of_rotations = result == option_rotations;
            std::string error;
            if (!parse_list(optarg, 1, of_rotations ? 63 : 0xFFFF, !of_rotations,
                            of_rotations ? a.rotations : a.multipliers, error)) {
                usage_error(program, "%s: %s", of_rotations ? "--rotations" : "--multipliers", error.c_str());
                return parse_outcome::usage;
            }
            break;
        }
        case option_shard:
            if (!parse_shard(optarg, 0xFFFFFFFFU, a.part)) {
                usage_error(program, "--shard: '%s' is not K/N with 1 <= K <= N", shown(optarg).c_str());
                return parse_outcome::usage;
            }
            a.shard_given = true;
            break;
        case 'h':
            return parse_outcome::help;
        default:
            getopt_error(program, result, argv, long_options);
            return parse_outcome::usage;
        }
    }
    // next_option() takes -m and --rotation itself; what it set tells.
    const bool multiplier_given = chosen.multiplier != 0x9E37;
    const bool rotation_given = chosen.rotation != 9;
    const char *problem = nullptr;
    if (!no_operands(program, argc, argv)) {
        return parse_outcome::usage;
    }
    // Values that one mode would silently ignore are refused.
    if (a.scan && (chosen.rounds != 16 || multiplier_given)) {
        problem = "--scan covers its variants at 16 rounds; drop --rounds, and give --multipliers rather than "
                  "--multiplier";
    } else if (a.scan && rotation_given && !a.rotations.empty()) {
        problem = "--rotation and --rotations both given; --scan takes --rotations";
    } else if (!a.scan && (!a.rotations.empty() || !a.multipliers.empty() || a.shard_given)) {
        problem = "--rotations, --multipliers and --shard belong to --scan";
    } else if (a.shard_given && (a.json_path.empty() || !a.svg_path.empty())) {
        problem = "--shard writes its part as JSON only: give --json FILE and no --svg";
    }
    if (problem != nullptr) {
        usage_error(program, "%s", problem);
        return parse_outcome::usage;
    }
    if (run.samples == 0) {
        run.samples = a.scan ? 2000 : 100000;
    }
    return parse_outcome::run;
}

int analyze_command(int argc, char **argv)
{
    analyze_arguments arguments;
    if (const int status = after_parsing(parse_analyze_arguments(argc, argv, arguments), program, print_analyze_usage);
        status >= 0) {
        return status;
    }
    const variant_options &chosen = arguments.variant;
    const std::uint64_t samples = arguments.sampling.samples;
    const std::uint64_t seed = arguments.sampling.seed_given ? arguments.sampling.seed : clock_seed();
    const progress_mode mode = arguments.sampling.progress;
    const unsigned shard = static_cast<unsigned>(arguments.part.index);
    const unsigned shards = static_cast<unsigned>(arguments.part.count);
    const bool shard_given = arguments.shard_given;

    output_set files(program);
    files.add("--json", arguments.json_path);
    files.add("--svg", arguments.svg_path);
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
        config.rotations = {static_cast<int>(chosen.rotation)};
        if (!arguments.rotations.empty()) {
            config.rotations.assign(arguments.rotations.begin(), arguments.rotations.end());
        }
        config.multipliers.clear();
        if (arguments.multipliers.empty()) {
            for (std::uint32_t multiplier = 1; multiplier <= 0xFFFF; multiplier += 2) {
                config.multipliers.push_back(static_cast<std::uint16_t>(multiplier));
            }
        } else {
            for (const std::uint64_t multiplier : arguments.multipliers) {
                config.multipliers.push_back(static_cast<std::uint16_t>(multiplier));
            }
        }
        progress_line progress(program, "variants", mode);
        unsigned used = 1;
        const auto entries = analysis::scan_variants(config, progress.callback(), &used);
        progress.clear();
        report_threads_started(
            program,
            static_cast<unsigned>(std::min<std::size_t>(facts.threads, std::max<std::size_t>(entries.size(), 1))),
            used);
        json = files.wanted("--json") ? scan_json(config, entries, shard_given) : "";
        if (shard_given) {
            text = formatted("Shard %u/%u of the scan: %zu of %zu variants; merge the shards with lanemix merge.\n",
                             shard, shards, entries.size(), analysis::scan_size(config));
        } else {
            svg = files.wanted("--svg") ? scan_svg(config, entries) : "";
            text = scan_text(config, entries);
        }
    } else {
        analysis::avalanche_config config;
        config.multiplier = static_cast<std::uint16_t>(chosen.multiplier);
        config.rotation = static_cast<int>(chosen.rotation);
        config.schedule = chosen.schedule_kind;
        config.rounds = static_cast<int>(chosen.rounds);
        config.samples = samples;
        config.seed = seed;
        config.threads = facts.threads;
        progress_line progress(program, "samples", mode);
        const analysis::avalanche_result result = analysis::analyze_avalanche(config, progress.callback());
        progress.clear();
        report_threads_started(program, result.threads_wanted, result.threads_used);
        facts.threads = result.threads_used;
        json = files.wanted("--json") ? analysis_json(result) : "";
        svg = files.wanted("--svg") ? analysis_svg(result) : "";
        text = analysis_text(result, facts);
    }
    if (const int status = files.commit("--json", json)) {
        return status;
    }
    if (const int status = files.commit("--svg", svg)) {
        return status;
    }
    return files.report(text);
}

} // namespace lanemix::cli
