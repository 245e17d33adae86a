// lanemix symmetry: rotational related keys, weak keys and round-key
// relations of a variant: parse and run (the renderings: symmetry_render.cpp).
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

#include "analysis/common/sample_source.h"
#include "analysis/diffusion/avalanche.h"
#include "analysis/symmetry/symmetry.h"
#include "cli/commands.h"
#include "cli/parsers.h"
#include "cli/symmetry_render.h"
#include "cli/variant_options.h"
#include "support/format.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"

namespace lanemix::cli {

using namespace support;

namespace {

// Turns the command line into a symmetry_config, runs the analysis and sends its result to the
// chosen outputs. Parsing fills symmetry_arguments and settle_symmetry then copies the checked
// options into the config, apart from a seed that was not given, which run_symmetry draws. The run
// opens its outputs first, analyses, and then commits JSON, SVG and the text report in that order,
// stopping at the first nonzero status.
const char *const intro = R"(Usage: lanemix symmetry [--multiplier M] [--rounds R] [--rotation N] [--key-schedule S]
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

)";

const char *const examples = R"(Examples:
  lanemix symmetry --seed 1
  lanemix symmetry --key-schedule constants --seed 1 --svg constants.svg
  lanemix symmetry --rounds 8 --json symmetry.json
)";

} // namespace

// The rows write into `arguments`, which must outlive them. print_symmetry_usage describes the
// same rows, so the help follows any change made here.
support::option_list symmetry_options(symmetry_arguments &arguments)
{
    option_list rows = variant_rows(arguments.variant, variant_shape);
    // The default in the help is read from a fresh symmetry_config, the same source
    // settle_symmetry falls back on, so the two cannot drift apart.
    rows += samples_option(
        arguments.sampling.samples, analysis::max_symmetry_samples,
        formatted("(default %llu)", static_cast<unsigned long long>(analysis::symmetry_config{}.samples)).c_str());
    rows +=
        seed_option(arguments.sampling.seed, "64-bit seed of the keys and plaintexts (default from the clock; printed)",
                    sampled_seed_manual);
    rows += threads_option(arguments.sampling.threads);
    rows += output_options(arguments.outputs, "also draw the agreement of every rotation by round",
                           "Also draw the result as SVG: the agreement of every rotation by round, with the\n"
                           "certain relations marked.");
    rows += progress_options(arguments.sampling.progress);
    return rows;
}

void print_symmetry_usage()
{
    print_help(intro, described_options(symmetry_options), output_command_outro("", examples));
}

namespace {

using namespace analysis;

const char *const program = "lanemix symmetry";

// The config from the options (the seed drawn later when not given).
std::string settle_symmetry(const option_table &table, symmetry_arguments &arguments)
{
    const sampling_options &run = arguments.sampling;
    // A flag is needed because any 64-bit value, 0 included, is a valid seed: the value alone
    // cannot show whether the user gave one.
    arguments.sampling.seed_given = table.given("seed");
    symmetry_config &config = arguments.config;
    config.variant = arguments.variant.variant();
    // Without --samples the config keeps its own default; copying the option's field regardless
    // would overwrite it.
    config.samples = table.given("samples") ? run.samples : config.samples;
    config.seed = run.seed;
    config.threads = static_cast<unsigned>(run.threads);
    return {};
}

} // namespace

parse_outcome parse_symmetry_arguments(int argc, char **argv, symmetry_arguments &arguments)
{
    return parse_checked(argc, argv, program, arguments, symmetry_options, settle_symmetry);
}

namespace {

// Returns the exit status. The config was settled during parsing, except for a seed that was not
// given.
int run_symmetry(symmetry_arguments &arguments)
{
    symmetry_config &config = arguments.config;
    // The clock's tick count goes through splitmix64, so runs started close together get
    // unrelated-looking seeds. The seed is stored in the config, from which the renderings print
    // it, so that a run can be repeated.
    if (!arguments.sampling.seed_given) {
        config.seed = analysis::splitmix64_at(
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()), 0);
    }

    // Every file is opened before the work, so that a bad path costs nothing.
    output_set outputs(program, arguments.outputs);
    if (const int status = outputs.open()) {
        return status;
    }
    ignore_broken_pipes();

    progress_line progress(program, "samples", arguments.sampling.progress);
    const symmetry_result result = analyze_symmetry(config, progress.callback());
    // The progress line is cleared before anything else is printed, so that messages and the
    // report do not land on top of it.
    progress.clear();
    report_threads_started(program, result.threads_wanted, result.threads_used);
    // The JSON is rendered just when it was asked for; otherwise an empty string is passed. The
    // SVG below is handled the same way.
    if (const int status = outputs.commit("--json", outputs.wanted("--json") ? symmetry_json(result) : "")) {
        return status;
    }
    if (const int status = outputs.commit("--svg", outputs.wanted("--svg") ? symmetry_svg(result) : "")) {
        return status;
    }
    // When a file output goes to standard output the text report is replaced by an empty string,
    // which keeps it from mixing with the JSON or SVG there.
    return outputs.report(outputs.has_standard_output() ? "" : symmetry_text(result, result.threads_used));
}

} // namespace

int symmetry_command(int argc, char **argv)
{
    return parsed_command(argc, argv, program, parse_symmetry_arguments, print_symmetry_usage, run_symmetry);
}

} // namespace lanemix::cli
