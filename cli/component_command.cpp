// lanemix component: the lane multiply as a 16-bit S-box, its exact
// difference and linear tables summed up: parse and run (the renderings:
// component_render.cpp).
#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "analysis/lane_sbox.h"
#include "cli/commands.h"
#include "cli/component_render.h"
#include "cli/parsers.h"
#include "cli/variant_options.h"
#include "support/format.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"

namespace lanemix::cli {

using namespace support;

void print_component_usage()
{
    (void)std::fputs(R"(Usage: lanemix component [--multiplier M] [--threads T] [--json FILE] [--progress | --quiet]

Tabulates the lane multiply S(x) = x * M mod 2^16 exactly, over all 65,536
inputs, as an S-box: its difference distribution table D(a, b) (how many x
have S(x) ^ S(x ^ a) = b) and its linear approximation table L(a, b) (the sum
over x of (-1)^(a.x ^ b.S(x))), 2^32 entries each, computed and summed up
without being stored. Prints the differentials of probability one, the
differential uniformity over the rest, the best output difference of every
single-bit input difference; the approximations of correlation +-1, the
linearity over the rest, the best input mask of every single-bit output mask;
and the algebraic degree of each output bit.

  -m, --multiplier M   the odd lane multiplier, 1 to 0xFFFF (default 0x9E37)
  -t, --threads T      threads, 1 to 1024 (default: the hardware threads);
                       the result is the same for any number
  -j, --json FILE      also write the result as JSON to FILE ('-': standard
                       output, instead of the text report)
      --progress       show the progress line even when standard error is not
                       a terminal
  -q, --quiet          never show the progress line
  -h, --help           print this help and exit

Numbers are decimal, or hex after 0x.
Exit status: 0 done; 1 an output file could not be written (nothing is left
under its name); 2 a usage error (nothing is done).

Examples:
  lanemix component
  lanemix component --multiplier 3 --json multiplier3-sbox.json
)",
                     stdout);
}

namespace {

const char *const program = "lanemix component";

} // namespace

parse_outcome parse_component_arguments(int argc, char **argv, component_arguments &arguments)
{
    const option long_options[] = {{"multiplier", required_argument, nullptr, 'm'},
                                   {"threads", required_argument, nullptr, 't'},
                                   {"json", required_argument, nullptr, 'j'},
                                   LANEMIX_PROGRESS_OPTIONS,
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    arguments.threads = hardware_threads();
    opterr = 0;
    optind = 0;
    for (int result; (result = next_option(program, argc, argv, ":m:t:j:qh", long_options, arguments.variant)) != -1;) {
        switch (result) {
        case bad_variant_option:
            return parse_outcome::usage;
        case 't':
            if (!option_number(program, "--threads", optarg, 1, 1024, arguments.threads)) {
                return parse_outcome::usage;
            }
            break;
        case 'j':
            if (!option_path(program, "--json", optarg, arguments.json_path)) {
                return parse_outcome::usage;
            }
            break;
        case 'h':
            return parse_outcome::help;
        default:
            if (take_progress_option(program, result, arguments.progress) == option_taken::yes) {
                break;
            }
            getopt_error(program, result, argv, long_options);
            return parse_outcome::usage;
        }
    }
    if (!no_operands(program, argc, argv)) {
        return parse_outcome::usage;
    }
    return parse_outcome::run;
}

int component_command(int argc, char **argv)
{
    component_arguments arguments;
    if (const int status =
            after_parsing(parse_component_arguments(argc, argv, arguments), program, print_component_usage);
        status >= 0) {
        return status;
    }
    const variant_options &chosen = arguments.variant;
    const std::uint64_t threads = arguments.threads;
    output_set files(program);
    files.add("--json", arguments.json_path);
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

} // namespace lanemix::cli
