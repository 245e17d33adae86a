// lanemix component: the lane multiply as a 16-bit S-box, its exact
// difference and linear tables summed up: parse and run (the renderings:
// component_render.cpp).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "analysis/component/lane_sbox.h"
#include "cli/commands.h"
#include "cli/component_render.h"
#include "cli/lane_tables.h"
#include "cli/parsers.h"
#include "cli/variant_options.h"
#include "support/format.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"

namespace lanemix::cli {

using namespace support;

namespace {

const char *const program = "lanemix component";

const char *const intro =
    R"(Usage: lanemix component [--multiplier M] [--threads T] [--json FILE] [--progress | --quiet]

Tabulates the lane multiply S(x) = x * M mod 2^16 exactly, over all 65,536
inputs, as an S-box: its difference distribution table D(a, b) (how many x
have S(x) ^ S(x ^ a) = b) and its linear approximation table L(a, b) (the sum
over x of (-1)^(a.x ^ b.S(x))), 2^32 entries each, computed and summed up
without being stored. Prints the differentials of probability one, the
differential uniformity over the rest, the best output difference of every
single-bit input difference; the approximations of correlation +-1, the
linearity over the rest, the best input mask of every single-bit output mask;
and the algebraic degree of each output bit.

)";

const char *const examples = R"(Examples:
  lanemix component
  lanemix component --multiplier 3 --json multiplier3-sbox.json
)";

} // namespace

// Of the variant's options only the multiplier is offered, since the S-box depends on nothing
// else. Parsing and the usage text both start from these rows, so a row added here reaches both.
support::option_list component_options(component_arguments &arguments)
{
    option_list rows = variant_rows(arguments.variant, variant_multiplier);
    rows += threads_option(arguments.threads);
    rows += output_options(arguments.outputs);
    rows += progress_options(arguments.progress);
    return rows;
}

void print_component_usage()
{
    print_help(intro, described_options(component_options), output_command_outro("", examples));
}

parse_outcome parse_component_arguments(int argc, char **argv, component_arguments &arguments)
{
    return option_table(program, component_options(arguments)).parse(argc, argv);
}

namespace {

// Opens the outputs, gets the tables' facts, then writes the JSON and the text report in that
// order. A nonzero status from opening or committing the files ends the run there.
int run_component(component_arguments &arguments)
{
    const variant_options &chosen = arguments.variant;
    const std::uint64_t threads = arguments.threads;
    output_set files(program, arguments.outputs);
    // Opening comes before the tables are computed, so a file that cannot be opened is reported
    // without waiting for 2^32 entries to be worked out.
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();

    progress_line progress(program, "table rows", arguments.progress);
    const auto start = std::chrono::steady_clock::now();
    // The cast keeps the low 16 bits of the multiplier, which is all that x * M mod 2^16 depends
    // on.
    const analysis::lane_sbox sbox{static_cast<std::uint16_t>(chosen.multiplier), analysis::lane_bits};
    // Filled in by lane_tables. While it stays empty the report gives threads and time; otherwise
    // it says where the facts were read from.
    std::string read_from;
    const analysis::lane_sbox_facts facts =
        lane_tables(program, sbox, static_cast<unsigned>(threads), progress.callback(), &read_from);
    // Taken before the progress line is cleared and anything is rendered, so the time covers
    // lane_tables and not the output.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.clear();
    // A thread count of 0 is passed as 1, so the number asked for is at least one when set against
    // the number used.
    report_threads_started(program, static_cast<unsigned>(std::max<std::uint64_t>(threads, 1)), facts.threads_used);
    // The JSON is rendered only if --json was given; otherwise an empty string is passed. It is
    // committed before the text report, so a failure here returns without printing the report.
    if (const int status = files.commit("--json", files.wanted("--json") ? component_json(facts) : "")) {
        return status;
    }
    // The text names the threads asked for, not facts.threads_used.
    return files.report(component_text(facts, static_cast<unsigned>(threads), seconds, read_from));
}

} // namespace

int component_command(int argc, char **argv)
{
    return parsed_command(argc, argv, program, parse_component_arguments, print_component_usage, run_component);
}

} // namespace lanemix::cli
