/*
 * Holds one table of the program's subcommands and serves it in two ways: as a read-only span, and
 * as the options text of the manual page. Each row ties a name and summary to the function that
 * runs the command, the one that prints its usage and the one that lists its options. The option
 * lists are built when asked for, from the same option functions that the rows name, so the manual
 * text follows a change to a command's options without an edit here.
 */
#include "cli/commands.h"

#include <string>
#include <vector>

#include "cli/parsers.h"

namespace lanemix::cli {

namespace {

// A lambda without captures converts to the plain function pointer that the `options` field holds;
// attack and report name a ready function instead. Row order is also the order in which
// manual_options passes the commands on.
const command commands[] = {
    {"encrypt", "encrypt blocks given in hex", encrypt_command, print_encrypt_usage,
     [] { return described_options(cipher_options); }},
    {"decrypt", "decrypt blocks given in hex", decrypt_command, print_decrypt_usage,
     [] { return described_options(cipher_options); }},
    {"stream", "write the counter keystream, for statistical test suites", stream_command, print_stream_usage,
     [] { return described_options(stream_options); }},
    {"analyze", "diffusion round by round: the avalanche matrix, p-values, a scan of multiplier and rotation",
     analyze_command, print_analyze_usage, [] { return described_options(analyze_options); }},
    {"merge",
     "the shards of a scan (analyze --scan --shard K/N) or of a cube (integral --shard K/N) into the whole run",
     merge_command, print_merge_usage, [] { return described_options(merge_options); }},
    {"symmetry", "rotational related keys, weak keys, slides and other round-key relations", symmetry_command,
     print_symmetry_usage, [] { return described_options(symmetry_options); }},
    {"component", "the lane multiply as an S-box: exact difference and linear tables, degree", component_command,
     print_component_usage, [] { return described_options(component_options); }},
    {"trails", "the best differential and linear characteristics round by round, and the margin", trails_command,
     print_trails_usage, [] { return described_options(trails_options); }},
    {"differentials", "the best differentials and linear hulls round by round: sums over characteristics, margins",
     differentials_command, print_differentials_usage, [] { return described_options(differentials_options); }},
    {"attack", "key recovery on reduced rounds against an oracle of a secret key, measured and extrapolated",
     attack_command, print_attack_usage, attack_described_options},
    {"integral", "balanced bits over cubes of plaintexts, measured and proven, and the integral margin",
     integral_command, print_integral_usage, [] { return described_options(integral_options); }},
    {"report", "every analysis of a variant within a time budget: the summary table, margins, rounds needed",
     report_command, print_report_usage, report_described_options},
};

} // namespace

std::span<const command> all_commands()
{
    // The span points into the static array and copies nothing, so it stays valid for as long as
    // the program runs.
    return commands;
}

std::string manual_options()
{
    std::vector<support::manual_command> described;
    for (const command &entry : commands) {
        // A row may leave `options` null and then counts as a command with an empty list.
        described.push_back({entry.name, entry.options != nullptr ? entry.options() : support::option_list()});
    }
    // main.cpp answers --version before any command.
    return support::manual_options(described, {{.long_name = "version", .man = "Print the version and exit."}});
}

} // namespace lanemix::cli
