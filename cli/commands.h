// The subcommands of the lanemix program. Each takes its own argv (argv[0]
// is the command's name) and returns the exit status.
#ifndef LANEMIX_CLI_COMMANDS_H
#define LANEMIX_CLI_COMMANDS_H

#include <span>
#include <string>

#include "support/option_table.h"

namespace lanemix::cli {

int encrypt_command(int argc, char **argv);
int decrypt_command(int argc, char **argv);
int stream_command(int argc, char **argv);
int analyze_command(int argc, char **argv);
int symmetry_command(int argc, char **argv);
int merge_command(int argc, char **argv);
int component_command(int argc, char **argv);
int trails_command(int argc, char **argv);
int differentials_command(int argc, char **argv);
int attack_command(int argc, char **argv);
int integral_command(int argc, char **argv);
int report_command(int argc, char **argv);

// Print each command's usage on standard output, for --help and
// `lanemix help COMMAND`.
void print_encrypt_usage();
void print_decrypt_usage();
void print_stream_usage();
void print_analyze_usage();
void print_symmetry_usage();
void print_merge_usage();
void print_component_usage();
void print_trails_usage();
void print_differentials_usage();
void print_attack_usage();
void print_integral_usage();
void print_report_usage();
// lanemix attack's options without their parsers, for the manual page.
support::option_list attack_described_options();
// lanemix report's, the same.
support::option_list report_described_options();

struct command {
    const char *name;
    const char *summary; // a line of `lanemix --help`
    int (*run)(int argc, char **argv);
    void (*print_usage)();
    // The command's options without their parsers (described_options(),
    // parsers.h), for the manual page.
    support::option_list (*options)();
};

// Every command, in the order of `lanemix --help` and of the manual page.
std::span<const command> all_commands();

// The OPTIONS of the manual page (man/lanemix.1.in), from the commands'
// tables; a test keeps the page equal to it.
std::string manual_options();

} // namespace lanemix::cli

#endif
