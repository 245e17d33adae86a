// Each command's option parsing as a function of its own, run before any
// work: the command calls it, and so do the fuzz targets, which feed it
// whatever argv they make up. A parser prints at most one usage error and
// has no other effect.
#ifndef LANEMIX_CLI_PARSERS_H
#define LANEMIX_CLI_PARSERS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "analysis/symmetry/symmetry.h"
#include "cli/variant_options.h"
#include "support/defaults.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"
#include "support/parameter_checks.h"

namespace lanemix::cli {

// What a command does after its parser: -1 to run the work; else the exit
// status, after the help is printed (and standard output ended) when it was
// asked for.
inline int after_parsing(support::parse_outcome outcome, const char *program, void (*print_usage)())
{
    switch (outcome) {
    case support::parse_outcome::usage:
        return support::exit_usage;
    case support::parse_outcome::help:
        print_usage();
        return support::finish_standard_output(program, "the help");
    case support::parse_outcome::run:
        break;
    }
    return -1;
}

// The page's text of --seed for analyze and symmetry, whose seed draws the
// samples.
inline constexpr const char *sampled_seed_manual =
    "The 64-bit seed of the samples (default from the clock). It is\n"
    "printed in the report, and the same seed and options give the same result\n"
    "for any number of threads.";

// A command's options without their parsers, for its help and the manual
// page: declared on arguments of its own that are gone afterwards.
template <class Arguments> support::option_list described_options(support::option_list (*options)(Arguments &))
{
    Arguments unused;
    return options(unused).described();
}

// The parse of a command by its table, then `check(table, arguments)` on
// what was given (it may also settle a default that depends on another
// option): the line of a usage error, or empty when the arguments go
// together.
template <class Arguments, class Check>
support::parse_outcome parse_checked(int argc, char **argv, const char *program, Arguments &arguments,
                                     support::option_list (*options)(Arguments &), const Check &check)
{
    support::option_table table(program, options(arguments));
    if (const support::parse_outcome outcome = table.parse(argc, argv); outcome != support::parse_outcome::run) {
        return outcome;
    }
    if (const std::string problem = check(table, arguments); !problem.empty()) {
        support::usage_error(program, "%s", problem.c_str());
        return support::parse_outcome::usage;
    }
    return support::parse_outcome::run;
}

// The options given, for the checks across parameters, spelled as options.
inline support::parameters_given options_given(const support::option_table &table)
{
    return {.given = [&table](std::string_view name) { return table.given(name); },
            .spelled = support::option_spelling};
}

// The refusals of the commands with a --scan, after their own: the scan's
// lists and --shard without it, and a shard written other than as --json
// alone. Empty when none applies.
inline std::string scan_options_problem(const support::option_table &table, bool scan,
                                        const support::output_paths &outputs)
{
    if (!scan && (table.given("rotations") || table.given("multipliers") || table.given("shard"))) {
        return "--rotations, --multipliers and --shard belong to --scan";
    }
    if (table.given("shard") && (outputs.json.empty() || !outputs.svg.empty())) {
        return "--shard writes its part as JSON only: give --json FILE and no --svg";
    }
    return {};
}

// The --multipliers of a scan, with the command's text for the manual;
// scan_multipliers reads what it took.
inline support::option_list scan_multipliers_option(std::vector<std::uint64_t> &multipliers, std::string man)
{
    return {{
        .long_name = "multipliers",
        .argument = "LIST",
        .help = "the scan's multipliers (default 1-0xFFFF: every odd one)",
        .man = std::move(man),
        .take = support::take_list(multipliers, 1, 0xFFFF, true),
    }};
}

// The multipliers of a scan: those of --multipliers, or every odd one.
inline std::vector<std::uint16_t> scan_multipliers(const std::vector<std::uint64_t> &given)
{
    std::vector<std::uint16_t> multipliers;
    if (given.empty()) {
        for (std::uint32_t m = 1; m <= 0xFFFF; m += 2) {
            multipliers.push_back(static_cast<std::uint16_t>(m));
        }
    } else {
        multipliers.assign(given.begin(), given.end());
    }
    return multipliers;
}

// The end of a run (support/output.h): the JSON, the SVG, then the text
// report, each only after the one before was written.
inline int commit_outputs(support::output_set &files, const std::string &json, const std::string &svg,
                          const std::string &text)
{
    if (const int status = files.commit("--json", json)) {
        return status;
    }
    if (const int status = files.commit("--svg", svg)) {
        return status;
    }
    return files.report(text);
}

// The same from the renderers of a report (`parts`), each rendered only
// when its output is asked for; `svg` null: the command draws nothing.
template <class... Parts> int commit_report(support::output_set &files, std::string (*json)(const Parts &...),
                                            std::type_identity_t<std::string (*)(const Parts &...)> svg,
                                            std::type_identity_t<std::string (*)(const Parts &...)> text,
                                            const Parts &...parts)
{
    return commit_outputs(files, files.wanted("--json") ? json(parts...) : std::string(),
                          svg != nullptr && files.wanted("--svg") ? svg(parts...) : std::string(), text(parts...));
}

// A command's whole run: its arguments parsed (the help printed, or the
// usage error's status returned), then `run` on them.
template <class Arguments> int parsed_command(int argc, char **argv, const char *program,
                                              support::parse_outcome (*parse)(int, char **, Arguments &),
                                              void (*print_usage)(), int (*run)(Arguments &))
{
    Arguments arguments;
    if (const int status = after_parsing(parse(argc, argv, arguments), program, print_usage); status >= 0) {
        return status;
    }
    return run(arguments);
}

struct cipher_arguments {
    variant_options variant;
    std::vector<std::array<unsigned char, 8>> blocks; // the operands; none: standard input
};
support::option_list cipher_options(cipher_arguments &arguments);
support::parse_outcome parse_cipher_arguments(int argc, char **argv, bool decrypt, cipher_arguments &arguments);

struct stream_arguments {
    variant_options variant;
    bool endless = true;
    std::uint64_t bytes = 0;
    std::uint64_t offset = 0;
};
support::option_list stream_options(stream_arguments &arguments);
support::parse_outcome parse_stream_arguments(int argc, char **argv, stream_arguments &arguments);

// After this many blocks under one key the stream is told from random: its
// blocks never repeat, and random 64-bit blocks would (the birthday bound).
inline constexpr std::uint64_t birthday_blocks = std::uint64_t{1} << 32;

// The keystream of `arguments` through `write` (0, or the errno of a failed
// write; EPIPE ends the stream quietly), counting `blocks_before` blocks as
// written already under the key: the line on standard error comes once, as
// the stream passes birthday_blocks. Returns the exit status.
int write_keystream(const stream_arguments &arguments, std::uint64_t blocks_before,
                    const std::function<int(const unsigned char *, std::size_t)> &write);

struct symmetry_arguments {
    variant_options variant;
    analysis::symmetry_config config; // the seed as given (drawn from the clock after parsing)
    support::sampling_options sampling;
    support::output_paths outputs;
};
support::option_list symmetry_options(symmetry_arguments &arguments);
support::parse_outcome parse_symmetry_arguments(int argc, char **argv, symmetry_arguments &arguments);

struct analyze_arguments {
    variant_options variant;
    support::sampling_options sampling; // samples set to the mode's default when not given
    support::output_paths outputs;
    bool scan = false;
    std::vector<std::uint64_t> rotations;   // --rotations, ascending, each once
    std::vector<std::uint64_t> multipliers; // --multipliers, odd, ascending, each once
    support::shard part;                    // --shard K/N
    bool shard_given = false;
};
support::option_list analyze_options(analyze_arguments &arguments);
support::parse_outcome parse_analyze_arguments(int argc, char **argv, analyze_arguments &arguments);

struct merge_arguments {
    support::output_paths outputs;
    support::progress_mode progress = support::progress_mode::automatic;
    std::vector<std::string> shards; // the files, in the order given
    std::string next;                // the attack's state for the next step
};
support::option_list merge_options(merge_arguments &arguments);
support::parse_outcome parse_merge_arguments(int argc, char **argv, merge_arguments &arguments);

struct component_arguments {
    variant_options variant; // the multiplier
    std::uint64_t threads = 1;
    support::output_paths outputs; // --json only
    support::progress_mode progress = support::progress_mode::automatic;
};
support::option_list component_options(component_arguments &arguments);
support::parse_outcome parse_component_arguments(int argc, char **argv, component_arguments &arguments);

struct trails_arguments {
    variant_options variant;
    std::uint64_t threads = 1;
    std::uint64_t time_limit = 0; // seconds; 0: none
    std::uint64_t seed = support::defaults::trails::seed;
    bool verify = false;
    std::vector<analysis::trail_kind> kinds{analysis::trail_kind::differential, analysis::trail_kind::linear};
    support::output_paths outputs;
    support::progress_mode progress = support::progress_mode::automatic;
    // --scan and its lists and shard.
    bool scan = false;
    std::vector<std::uint64_t> multipliers;
    std::vector<std::uint64_t> rotations;
    support::shard part;
    bool shard_given = false;
};
support::option_list trails_options(trails_arguments &arguments);
support::parse_outcome parse_trails_arguments(int argc, char **argv, trails_arguments &arguments);

// -K/--kind KIND of trails and differentials: differential, linear or both;
// `man` its page's text.
support::option_list kind_option(std::vector<analysis::trail_kind> &kinds, const char *man);

struct differentials_arguments {
    variant_options variant;
    std::uint64_t threads = 1;
    std::vector<analysis::trail_kind> kinds{analysis::trail_kind::differential, analysis::trail_kind::linear};
    std::uint64_t input = 0; // with output: the one pair asked about
    std::uint64_t output = 0;
    std::uint64_t cut = support::defaults::differentials::cut;
    std::uint64_t states = support::defaults::differentials::states;
    std::uint64_t paths = support::defaults::differentials::paths;
    std::uint64_t trail_time_limit = support::defaults::differentials::trail_time_limit; // seconds a kind
    bool verify = false;
    std::uint64_t seed = support::defaults::differentials::seed;
    support::output_paths outputs;
    support::progress_mode progress = support::progress_mode::automatic;
};
support::option_list differentials_options(differentials_arguments &arguments);
support::parse_outcome parse_differentials_arguments(int argc, char **argv, differentials_arguments &arguments);

struct integral_arguments {
    variant_options variant;
    std::uint64_t cube = support::defaults::integral::cube; // --cube, as a mask
    bool search = false;
    std::uint64_t max_dimension = support::defaults::integral::max_dimension;
    std::uint64_t trials = support::defaults::integral::trials;
    std::uint64_t seed = support::defaults::integral::seed;
    bool independent_subkeys = false;
    std::uint64_t threads = 1;
    std::uint64_t trails_seconds = 0; // --trails; 0: not asked for
    support::shard part;              // --shard K/N
    std::string parities;             // --parities FILE: the shard's sums
    support::output_paths outputs;
    support::progress_mode progress = support::progress_mode::automatic;
};
support::option_list integral_options(integral_arguments &arguments);
support::parse_outcome parse_integral_arguments(int argc, char **argv, integral_arguments &arguments);

} // namespace lanemix::cli

#endif
