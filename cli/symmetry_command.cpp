// lanemix symmetry: rotational related keys, weak keys and round-key
// relations of a variant: parse and run (the renderings: symmetry_render.cpp).
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "analysis/avalanche.h"
#include "analysis/sample_source.h"
#include "analysis/symmetry.h"
#include "cli/commands.h"
#include "cli/parsers.h"
#include "cli/symmetry_render.h"
#include "cli/variant_options.h"
#include "support/format.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"

namespace lanemix::cli {

using namespace support;

void print_symmetry_usage()
{
    (void)std::fputs(R"(Usage: lanemix symmetry [--multiplier M] [--rounds R] [--rotation N] [--key-schedule S]
                        [--samples N] [--seed S] [--threads T] [--json FILE] [--svg FILE]
                        [--progress | --quiet]

Looks for the symmetries that differences and masks cannot see:
  rotational related keys: for t = 1..63, the key whose two halves are rotated
    right by t and the plaintext rotated right by t; per round, how often the
    state is exactly the rotated state under the first key, and the share of
    agreeing bits, with a p-value corrected for 63 x R tests;
  weak keys: the keys whose halves are fixed by the rotation by t (2^(2 gcd(t,64))
    of them), and whether the cipher then commutes with that rotation;
  round-key relations: periodic subkeys (subkey[i+s] = rot_t subkey[i]),
    slides (a related key whose subkeys are those of the key shifted by s
    rounds and rotated) and equivalent keys, found exactly by linear algebra
    over the key bits and each checked by encrypting both sides;
then a verdict in plain words. Samples come in groups of 256 plaintexts under
one key.

  -m, --multiplier M    the odd lane multiplier, 1 to 0xFFFF (default 0x9E37)
  -r, --rounds R        rounds, 1 to 16 (default 16)
      --rotation N      the right rotation of the round, 1 to 63 (default 9)
      --key-schedule S  spec (default: the subkeys as specified) or constants
                        (each subkey XORed with a fixed round constant)
  -n, --samples N       samples, 1 to 4294967295 (default 100000)
  -s, --seed S          64-bit seed of the keys and plaintexts (default from
                        the clock; printed)
  -t, --threads T       threads, 1 to 1024 (default: the hardware threads);
                        the result is the same for any number
  -j, --json FILE       also write the result as JSON to FILE ('-': standard
                        output, instead of the text report)
  -g, --svg FILE        also draw the agreement of every rotation by round
      --progress        show the progress line even when standard error is not
                        a terminal
  -q, --quiet           never show the progress line
  -h, --help            print this help and exit

Numbers are decimal, or hex after 0x.
Exit status: 0 done; 1 an output file could not be written (nothing is left
under its name); 2 a usage error (nothing is done).

Examples:
  lanemix symmetry --seed 1
  lanemix symmetry --key-schedule constants --seed 1 --svg constants.svg
  lanemix symmetry --rounds 8 --json symmetry.json
)",
                     stdout);
}

namespace {

using namespace analysis;

const char *const program = "lanemix symmetry";

} // namespace

parse_outcome parse_symmetry_arguments(int argc, char **argv, symmetry_arguments &arguments)
{
    const option long_options[] = {LANEMIX_VARIANT_SHAPE_OPTIONS,
                                   {"samples", required_argument, nullptr, 'n'},
                                   {"seed", required_argument, nullptr, 's'},
                                   {"threads", required_argument, nullptr, 't'},
                                   {"json", required_argument, nullptr, 'j'},
                                   {"svg", required_argument, nullptr, 'g'},
                                   LANEMIX_PROGRESS_OPTIONS,
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    variant_options chosen;
    sampling_options &run = arguments.sampling;
    run.threads = hardware_threads();
    opterr = 0;
    optind = 0;
    for (int result; (result = next_option(program, argc, argv, ":r:m:n:s:t:j:g:qh", long_options, chosen)) != -1;) {
        switch (result) {
        case bad_variant_option:
            return parse_outcome::usage;
        case 'n':
        case 's':
        case 't':
        case 'q':
        case option_progress:
            if (take_sampling_option(program, result, optarg, max_symmetry_samples, run) == option_taken::bad) {
                return parse_outcome::usage;
            }
            break;
        case 'j':
        case 'g':
            if (!option_path(program, result == 'j' ? "--json" : "--svg", optarg,
                             result == 'j' ? arguments.json_path : arguments.svg_path)) {
                return parse_outcome::usage;
            }
            break;
        case 'h':
            return parse_outcome::help;
        default:
            getopt_error(program, result, argv, long_options);
            return parse_outcome::usage;
        }
    }
    if (!no_operands(program, argc, argv)) {
        return parse_outcome::usage;
    }
    symmetry_config &config = arguments.config;
    config.variant = chosen.variant();
    config.samples = run.samples > 0 ? run.samples : config.samples;
    config.seed = run.seed;
    config.threads = static_cast<unsigned>(run.threads);
    return parse_outcome::run;
}

int symmetry_command(int argc, char **argv)
{
    symmetry_arguments arguments;
    if (const int status =
            after_parsing(parse_symmetry_arguments(argc, argv, arguments), program, print_symmetry_usage);
        status >= 0) {
        return status;
    }
    symmetry_config &config = arguments.config;
    if (!arguments.sampling.seed_given) {
        config.seed = analysis::splitmix64_at(
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()), 0);
    }

    // Every file is opened before the work, so that a bad path costs nothing.
    output_set outputs(program);
    outputs.add("--json", arguments.json_path);
    outputs.add("--svg", arguments.svg_path);
    if (const int status = outputs.open()) {
        return status;
    }
    ignore_broken_pipes();

    progress_line progress(program, "samples", arguments.sampling.progress);
    const symmetry_result result = analyze_symmetry(config, progress.callback());
    progress.clear();
    report_threads_started(program, result.threads_wanted, result.threads_used);
    if (const int status = outputs.commit("--json", outputs.wanted("--json") ? symmetry_json(result) : "")) {
        return status;
    }
    if (const int status = outputs.commit("--svg", outputs.wanted("--svg") ? symmetry_svg(result) : "")) {
        return status;
    }
    return outputs.report(outputs.has_standard_output() ? "" : symmetry_text(result, result.threads_used));
}

} // namespace lanemix::cli
