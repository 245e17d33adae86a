// The variant options written back as arguments, for the option targets'
// property: what a parser accepted, written out and parsed again, gives the
// same values.
#ifndef LANEMIX_TESTS_FUZZ_VARIANT_ARGUMENTS_H
#define LANEMIX_TESTS_FUZZ_VARIANT_ARGUMENTS_H

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "cipher/blocks_variant.h"
#include "cli/variant_options.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"
#include "tests/fuzz/fuzz_support.h"

namespace lanemix_fuzz {

// The options that give back `v`, as a user would write them.
inline std::vector<std::string> variant_arguments(const lanemix::cli::variant_options &v, bool with_key)
{
    std::vector<std::string> out;
    if (with_key) {
        std::string key;
        for (const unsigned char byte : v.key) {
            key += "0123456789abcdef"[byte >> 4];
            key += "0123456789abcdef"[byte & 15];
        }
        out.insert(out.end(), {"--key", key});
    }
    out.insert(out.end(),
               {"--rounds", std::to_string(v.rounds), "--multiplier", std::to_string(v.multiplier), "--rotation",
                std::to_string(v.rotation), "--key-schedule", lanemix::key_schedule_name(v.schedule_kind)});
    return out;
}

// A parser's run over `args` with standard error captured, and the rule of
// its messages checked: exactly one clean line for a usage error, nothing
// otherwise.
template <class Parse> lanemix::support::parse_outcome checked_parse(const Parse &parse)
{
    lanemix::support::parse_outcome outcome{};
    std::string message;
    {
        captured_stderr errors;
        outcome = parse();
        message = errors.text();
    }
    if (outcome == lanemix::support::parse_outcome::usage) {
        FUZZ_CHECK(one_clean_line(message));
        FUZZ_CHECK(message.find("; see 'lanemix ") != std::string::npos);
    } else {
        FUZZ_CHECK(message.empty());
    }
    return outcome;
}

// The values of an accepted variant are in their ranges.
inline void check_variant(const lanemix::cli::variant_options &v)
{
    FUZZ_CHECK(v.rounds >= 1 && v.rounds <= 16);
    FUZZ_CHECK(v.multiplier % 2 == 1 && v.multiplier <= 0xFFFF);
    FUZZ_CHECK(v.rotation >= 1 && v.rotation <= 63);
}

// --json, --svg and --progress or --quiet as given, written back.
inline void add_output_arguments(std::vector<std::string> &out, const std::string &json, const std::string &svg,
                                 lanemix::support::progress_mode progress)
{
    for (const auto &[option, path] : {std::pair{"--json", json}, {"--svg", svg}}) {
        if (!path.empty()) {
            out.insert(out.end(), {option, path});
        }
    }
    if (progress != lanemix::support::progress_mode::automatic) {
        out.emplace_back(progress == lanemix::support::progress_mode::always ? "--progress" : "--quiet");
    }
}

inline void add_output_arguments(std::vector<std::string> &out, const lanemix::support::output_paths &paths,
                                 lanemix::support::progress_mode progress)
{
    add_output_arguments(out, paths.json, paths.svg, progress);
}

// Arguments as one NUL-separated text, as `arguments` reads them.
inline std::string joined(const std::vector<std::string> &args)
{
    std::string text;
    for (const std::string &arg : args) {
        text += arg;
        text += '\0';
    }
    return text;
}

inline bool same_variant(const lanemix::cli::variant_options &a, const lanemix::cli::variant_options &b)
{
    return std::equal(std::begin(a.key), std::end(a.key), std::begin(b.key)) && a.have_key == b.have_key &&
           a.rounds == b.rounds && a.multiplier == b.multiplier && a.rotation == b.rotation &&
           a.schedule_kind == b.schedule_kind;
}

// `text` as the argv of `command` through `parse(argc, argv, parsed)`:
// whether it was accepted (what it printed checked by checked_parse).
template <class Parse, class Arguments>
bool accepted(const char *command, const std::string &text, const Parse &parse, Arguments &parsed)
{
    arguments args(command, text);
    return checked_parse([&] { return parse(args.argc(), args.argv(), parsed); }) ==
           lanemix::support::parse_outcome::run;
}

// `words`, written back from what `parse` accepted, parsed again into
// `again`: they must be accepted.
template <class Parse, class Arguments>
void reparse(const char *command, const std::vector<std::string> &words, const Parse &parse, Arguments &again)
{
    arguments rebuilt(command, joined(words));
    FUZZ_CHECK(parse(rebuilt.argc(), rebuilt.argv(), again) == lanemix::support::parse_outcome::run);
}

// The --kind that gives back `kinds` (trails, differentials).
inline const char *kind_argument(const std::vector<lanemix::analysis::trail_kind> &kinds)
{
    if (kinds.size() == 2) {
        return "both";
    }
    return kinds.front() == lanemix::analysis::trail_kind::linear ? "linear" : "differential";
}

} // namespace lanemix_fuzz

#endif
