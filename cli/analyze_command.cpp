// lanemix analyze: diffusion round by round, or a scan of every multiplier.
#include <getopt.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "analysis_render.h"
#include "avalanche.h"
#include "commands.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "report_files.h"
#include "sample_source.h"
#include "variant_options.h"

namespace lanemix::cli {

void print_analyze_usage()
{
    (void)std::fputs(R"(Usage: lanemix analyze [--multiplier M] [--rounds R] [--samples N] [--seed S] [--threads T]
                       [--json FILE] [--svg FILE]
       lanemix analyze --scan [--samples N] [--seed S] [--threads T] [--json FILE]

Measures the avalanche of the cipher round by round. For each of N samples, a
random key and plaintext, every one of the 192 input bits (64 of the
plaintext, 128 of the key) is flipped in turn, and after every round the state
is compared with the unflipped one. Prints, per round, the mean and spread of
the share of state bits that changed, the cells (input bit, output bit) that
never or always flip, the worst cell with its p-value corrected for all 12,288
cells, and whether the round passes; then the round from which diffusion is
complete.

  -m, --multiplier M   the odd lane multiplier, 1 to 0xFFFF (default 0x9E37)
  -r, --rounds R       analyse rounds 1 to R, R from 1 to 16 (default 16)
  -n, --samples N      samples, 1 to 4294967295 (default 100000; 2000 with --scan)
  -s, --seed S         64-bit seed of the samples (default from the clock; printed)
  -t, --threads T      threads, 1 to 1024 (default: the hardware threads);
                       the result is the same for any number
  -j, --json FILE      also write the result as JSON to FILE ('-': standard
                       output, instead of the text report)
  -g, --svg FILE       also draw the avalanche matrices and the worst bias by
                       round as SVG
  -S, --scan           every odd multiplier at 16 rounds: how many reach full
                       diffusion at each round, the ten best, and where the
                       default stands
  -h, --help           print this help and exit

Numbers are decimal, or hex after 0x.
Exit status: 0 done; 1 an output file could not be written (nothing is left
under its name); 2 a usage error (nothing is done).

Examples:
  lanemix analyze --rounds 10 --samples 20000 --seed 1 --svg diffusion.svg
  lanemix analyze --multiplier 3 --json multiplier3.json
  lanemix analyze --scan --threads 8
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

int analyze_command(int argc, char **argv)
{
    // No --key: the analysis draws its keys.
    const option long_options[] = {
        {"rounds", required_argument, nullptr, 'r'},  {"multiplier", required_argument, nullptr, 'm'},
        {"samples", required_argument, nullptr, 'n'}, {"seed", required_argument, nullptr, 's'},
        {"threads", required_argument, nullptr, 't'}, {"json", required_argument, nullptr, 'j'},
        {"svg", required_argument, nullptr, 'g'},     {"scan", no_argument, nullptr, 'S'},
        {"help", no_argument, nullptr, 'h'},          {nullptr, 0, nullptr, 0}};
    variant_options chosen;
    std::uint64_t samples = 0;
    std::uint64_t seed = 0;
    bool seed_given = false;
    const unsigned hardware = std::thread::hardware_concurrency();
    std::uint64_t threads = hardware > 0 ? hardware : 1;
    std::string json_path;
    std::string svg_path;
    bool scan = false;
    opterr = 0;
    optind = 0;
    for (int result; (result = next_option(program, argc, argv, ":r:m:n:s:t:j:g:Sh", long_options, chosen)) != -1;) {
        switch (result) {
        case bad_variant_option:
            return exit_usage;
        case 'n':
            if (!option_number(program, "--samples", optarg, 1, analysis::max_samples, samples)) {
                return exit_usage;
            }
            break;
        case 's':
            if (!option_number(program, "--seed", optarg, 0, ~std::uint64_t{0}, seed)) {
                return exit_usage;
            }
            seed_given = true;
            break;
        case 't':
            if (!option_number(program, "--threads", optarg, 1, 1024, threads)) {
                return exit_usage;
            }
            break;
        case 'j':
        case 'g':
            if (!take_report_path(program, result == 'j' ? "--json" : "--svg", optarg,
                                  result == 'j' ? json_path : svg_path)) {
                return exit_usage;
            }
            break;
        case 'S':
            scan = true;
            break;
        case 'h':
            print_analyze_usage();
            return finish_standard_output(program);
        default:
            return getopt_error(program, result, argv);
        }
    }
    if (optind < argc) {
        return usage_error(program, "unexpected operand '%.64s'", argv[optind]);
    }
    // A scan takes every multiplier at 16 rounds; other values would be
    // silently ignored.
    if (scan && (chosen.rounds != 16 || chosen.multiplier != 0x9E37)) {
        return usage_error(program, "--scan covers every multiplier at 16 rounds; drop --multiplier and --rounds");
    }
    if (scan && !svg_path.empty()) {
        return usage_error(program, "--svg draws one multiplier's analysis, not a --scan");
    }
    if (check_report_paths(program, json_path, svg_path) != exit_ok) {
        return exit_usage;
    }
    if (samples == 0) {
        samples = scan ? 2000 : 100000;
    }
    if (!seed_given) {
        seed = clock_seed();
    }

    report_files files;
    if (!open_report_files(program, json_path, svg_path, files)) {
        return exit_failure;
    }
    ignore_broken_pipes();

    const run_facts facts{static_cast<unsigned>(threads), analysis::avalanche_implementation()};
    std::string json;
    std::string svg;
    std::string text;
    if (scan) {
        progress_line progress(program, "multipliers");
        const auto entries = analysis::scan_multipliers(samples, seed, facts.threads, progress.callback());
        progress.clear();
        json = wanted(files.json) ? scan_json(entries, samples, seed) : "";
        text = scan_text(entries, samples, seed, facts);
    } else {
        analysis::avalanche_config config;
        config.multiplier = static_cast<std::uint16_t>(chosen.multiplier);
        config.rounds = static_cast<int>(chosen.rounds);
        config.samples = samples;
        config.seed = seed;
        config.threads = facts.threads;
        progress_line progress(program, "samples");
        const analysis::avalanche_result result = analysis::analyze_avalanche(config, progress.callback());
        progress.clear();
        json = wanted(files.json) ? analysis_json(result) : "";
        svg = wanted(files.svg) ? analysis_svg(result) : "";
        text = analysis_text(result, facts);
    }
    return write_report(program, files, json, svg, text);
}

} // namespace lanemix::cli
