// Each command's option parsing as a function of its own, run before any
// work: the command calls it, and so do the fuzz targets, which feed it
// whatever argv they make up. A parser prints at most one usage error and
// has no other effect.
#ifndef LANEMIX_CLI_PARSERS_H
#define LANEMIX_CLI_PARSERS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/options.h"
#include "support/output.h"
#include "analysis/symmetry.h"
#include "analysis/trails.h"
#include "cli/variant_options.h"

namespace lanemix::cli {

// What a command does after its parser: -1 to run the work; else the exit
// status, after the help is printed (and standard output ended) when it was
// asked for.
inline int after_parsing(parse_outcome outcome, const char *program, void (*print_usage)())
{
    switch (outcome) {
    case parse_outcome::usage:
        return exit_usage;
    case parse_outcome::help:
        print_usage();
        return finish_standard_output(program, "the help");
    case parse_outcome::run:
        break;
    }
    return -1;
}

struct cipher_arguments {
    variant_options variant;
    std::vector<std::array<unsigned char, 8>> blocks; // the operands; none: standard input
};
parse_outcome parse_cipher_arguments(int argc, char **argv, bool decrypt, cipher_arguments &arguments);

struct stream_arguments {
    variant_options variant;
    bool endless = true;
    std::uint64_t bytes = 0;
    std::uint64_t offset = 0;
};
parse_outcome parse_stream_arguments(int argc, char **argv, stream_arguments &arguments);

struct symmetry_arguments {
    analysis::symmetry_config config; // the seed as given (drawn from the clock after parsing)
    sampling_options sampling;
    std::string json_path;
    std::string svg_path;
};
parse_outcome parse_symmetry_arguments(int argc, char **argv, symmetry_arguments &arguments);

struct analyze_arguments {
    variant_options variant;
    sampling_options sampling; // samples set to the mode's default when not given
    std::string json_path;
    std::string svg_path;
    bool scan = false;
    std::vector<std::uint64_t> rotations;   // --rotations, ascending, each once
    std::vector<std::uint64_t> multipliers; // --multipliers, odd, ascending, each once
    shard part;                             // --shard K/N
    bool shard_given = false;
};
parse_outcome parse_analyze_arguments(int argc, char **argv, analyze_arguments &arguments);

struct merge_arguments {
    std::string json_path;
    std::string svg_path;
    progress_mode progress = progress_mode::automatic;
    std::vector<std::string> shards; // the files, in the order given
};
parse_outcome parse_merge_arguments(int argc, char **argv, merge_arguments &arguments);

struct component_arguments {
    variant_options variant; // the multiplier
    std::uint64_t threads = 1;
    std::string json_path;
    progress_mode progress = progress_mode::automatic;
};
parse_outcome parse_component_arguments(int argc, char **argv, component_arguments &arguments);

struct trails_arguments {
    variant_options variant;
    std::uint64_t threads = 1;
    std::uint64_t time_limit = 0; // seconds; 0: none
    std::uint64_t seed = 1;
    bool verify = false;
    std::vector<analysis::trail_kind> kinds{analysis::trail_kind::differential, analysis::trail_kind::linear};
    std::string json_path;
    std::string svg_path;
    progress_mode progress = progress_mode::automatic;
};
parse_outcome parse_trails_arguments(int argc, char **argv, trails_arguments &arguments);

struct integral_arguments {
    variant_options variant;
    std::uint64_t cube = 0xFFFF000000000000ULL; // --cube, as a mask; default the top lane
    bool search = false;
    std::uint64_t max_dimension = 32;
    std::uint64_t trials = 16;
    std::uint64_t seed = 1;
    bool independent_subkeys = false;
    std::uint64_t threads = 1;
    std::uint64_t trails_seconds = 0; // --trails; 0: not asked for
    std::string json_path;
    std::string svg_path;
    progress_mode progress = progress_mode::automatic;
};
parse_outcome parse_integral_arguments(int argc, char **argv, integral_arguments &arguments);

} // namespace lanemix::cli

#endif
