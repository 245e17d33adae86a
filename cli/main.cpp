// lanemix: the cipher's toolbox. Dispatches to a subcommand.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "support/options.h"
#include "support/output.h"

#ifndef LANEMIX_VERSION
// The fallback for a build that does not define the macro; '--version' then prints "lanemix
// unknown".
#define LANEMIX_VERSION "unknown"
#endif

namespace {

using namespace lanemix::cli;
using namespace lanemix::support;

void print_usage(std::FILE *out)
{
    (void)std::fprintf(out, "Usage: lanemix COMMAND [OPTION...] [OPERAND...]\n"
                            "       lanemix help [COMMAND] | --help | --version\n\nCommands:\n");
    for (const command &entry : all_commands()) {
        (void)std::fprintf(out, "  %-9s %s\n", entry.name, entry.summary);
    }
    (void)std::fprintf(out, "\n'lanemix COMMAND --help' tells more of each. The bench is lanemix-bench.\n"
                            "Exit status: 0 done; 1 the work failed; 2 a usage error.\n");
}

// Compares the whole name, case included, so an abbreviation such as "mer" is not found. Null
// means no such command, and callers test for it before using the entry.
const command *find_command(const char *name)
{
    for (const command &entry : all_commands()) {
        if (std::strcmp(entry.name, name) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

int unknown_command(const char *name)
{
    (void)std::fprintf(stderr, "lanemix: unknown command '%s'; the commands are", shown(name).c_str());
    for (const command &entry : all_commands()) {
        (void)std::fprintf(stderr, " %s", entry.name);
    }
    (void)std::fprintf(stderr, " (see 'lanemix --help')\n");
    return exit_usage;
}

int dispatch(int argc, char **argv)
{
    // Help nobody asked for is an error: it goes to standard error with the usage status, while
    // the requested help below goes to standard output.
    if (argc < 2) {
        print_usage(stderr);
        return exit_usage;
    }
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
        print_usage(stdout);
        return finish_standard_output("lanemix", "the help");
    }
    if (first == "--version") {
        (void)std::printf("lanemix %s\n", LANEMIX_VERSION);
        return finish_standard_output("lanemix", "the version");
    }
    if (first == "help") {
        if (argc == 2) {
            print_usage(stdout);
            return finish_standard_output("lanemix", "the help");
        }
        // 'lanemix help merge' has argc 3, so anything above that carries a second operand.
        if (argc > 3) {
            return usage_error("lanemix help", "one command at most");
        }
        const command *entry = find_command(argv[2]);
        if (entry == nullptr) {
            return unknown_command(argv[2]);
        }
        entry->print_usage();
        return finish_standard_output("lanemix", "the help");
    }
    for (const char *flag : {"--help", "--version"}) {
        // Compares the flag and one character more: "--help=yes" is cut to "--help=" and matches,
        // while "--helpful" is cut to "--helpf" and falls through to the unknown option below.
        // substr() shortens the count itself when the argument is shorter.
        if (first.substr(0, std::strlen(flag) + 1) == std::string(flag) + "=") {
            return usage_error("lanemix", "%s takes no value", flag);
        }
    }
    if (first[0] == '-') {
        return usage_error("lanemix", "unknown option '%s'", shown(first).c_str());
    }
    const command *entry = find_command(argv[1]);
    if (entry == nullptr) {
        return unknown_command(argv[1]);
    }
    // The command gets its own name as argv[0]: 'lanemix merge a b' arrives as argc 3 with
    // "merge", "a", "b".
    return entry->run(argc - 1, argv + 1);
}

} // namespace

int main(int argc, char **argv)
{
    // What the system may refuse (memory under ulimit -v) ends the run
    // with one line; the outputs' destructors remove their temporaries.
    const command *entry = argc > 1 ? find_command(argv[1]) : nullptr;
    // Looked up ahead of dispatch() only to prefix the error lines; an unknown or absent command
    // leaves plain "lanemix".
    const std::string program = entry != nullptr ? std::string("lanemix ") + entry->name : "lanemix";
    try {
        return dispatch(argc, argv);
    } catch (const std::bad_alloc &) {
        // This handler has to stand before the next one: bad_alloc derives from std::exception,
        // and the first matching handler wins.
        error_line(program.c_str(), "out of memory");
    } catch (const std::exception &failure) {
        error_line(program.c_str(), "%s", failure.what());
    }
    // Reached only from the handlers, as dispatch() returns directly.
    return exit_failure;
}
