#include "cli/commands.h"

#include "cli/parsers.h"

namespace lanemix::cli {

namespace {

const command commands[] = {
    {"encrypt", "encrypt blocks given in hex", encrypt_command, print_encrypt_usage, nullptr},
    {"decrypt", "decrypt blocks given in hex", decrypt_command, print_decrypt_usage, nullptr},
    {"stream", "write the counter keystream, for statistical test suites", stream_command, print_stream_usage, nullptr},
    {"analyze", "diffusion round by round: the avalanche matrix, p-values, a scan of multiplier and rotation",
     analyze_command, print_analyze_usage, nullptr},
    {"merge", "the shards of a scan (analyze --scan --shard K/N) into the whole scan", merge_command, print_merge_usage,
     nullptr},
    {"symmetry", "rotational related keys, weak keys, slides and other round-key relations", symmetry_command,
     print_symmetry_usage, nullptr},
    {"component", "the lane multiply as an S-box: exact difference and linear tables, degree", component_command,
     print_component_usage, [] { return described_options(component_options); }},
    {"trails", "the best differential and linear characteristics round by round, and the margin", trails_command,
     print_trails_usage, nullptr},
    {"differentials", "the best differentials and linear hulls round by round: sums over characteristics, margins",
     differentials_command, print_differentials_usage, [] { return described_options(differentials_options); }},
    {"attack", "key recovery on reduced rounds against an oracle of a secret key, measured and extrapolated",
     attack_command, print_attack_usage, attack_described_options},
    {"integral", "balanced bits over cubes of plaintexts, measured and proven, and the integral margin",
     integral_command, print_integral_usage, [] { return described_options(integral_options); }},
};

} // namespace

std::span<const command> all_commands()
{
    return commands;
}

} // namespace lanemix::cli
