// Options declared once: a command lists its options in one table, and the
// table parses argv (getopt_long underneath), writes the OPTIONS of the
// command's --help and the entries of the manual page's OPTIONS. The
// options that several commands take are declared here once, as groups
// that a table includes.
//
// A command declares its options once, as a function of its arguments
// (cli/component_command.cpp is the model):
//
//     option_list trails_options(trails_arguments &a)
//     {
//         option_list rows = variant_rows(a.variant, variant_shape); // cli/variant_options.h
//         rows += {.long_name = "time-limit",
//                  .short_name = 'T', // or none: long only
//                  .argument = "SECONDS",
//                  .help = "stop each kind's search after SECONDS, 1 to 1000000 (default: none)",
//                  .man = "Stop each kind's search after\n.I SECONDS\n(1 to 1000000; default none).",
//                  .take = take_number(a.time_limit, 1, 1000000)};
//         rows += threads_option(a.threads);  // -t/--threads 1..1024, the hardware threads by default
//         rows += output_options(a.outputs, "also draw the weight by round as SVG", "Also draw ...");
//         rows += progress_options(a.progress); // --progress, -q/--quiet: the last given counts
//         rows["rounds"].help = "rounds 1 to R, R from 1 to 16 (default 16)"; // reworded here
//         return rows;
//     }
//
// The same function gives the parser, the help and the page:
//
//     parse_outcome parse_trails_arguments(int argc, char **argv, trails_arguments &a)
//     {
//         option_table table(program, trails_options(a));
//         const parse_outcome outcome = table.parse(argc, argv);
//         ... checks across options, with table.given("seed") ...
//     }
//     void print_trails_usage() { print_help(intro, described_options(trails_options), outro); }
//
// -h/--help is in every table without being listed. A row's `help` is one
// paragraph, wrapped to the width of the help; its `man` is troff, one
// paragraph of the page's entry, shared by every command that takes the
// option unless a command rewords it (the page then says whose each text is).
#ifndef LANEMIX_SUPPORT_OPTION_TABLE_H
#define LANEMIX_SUPPORT_OPTION_TABLE_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"

namespace lanemix::support {

// What a row's parser is handed: the program for its usage error, the
// option as the user knows it ("--threads") and the value (null for an
// option without one).
struct option_call {
    const char *program;
    const char *option;
    const char *value;
};

struct option_row {
    const char *long_name = nullptr;
    char short_name = 0;            // 0: long only
    const char *argument = nullptr; // the value's name in the help ("T"); null: the option takes none
    std::string help{};             // the --help line, one paragraph
    std::string man{};              // the manual page's text, troff
    // Stores the value; false after printing the usage error of a bad one.
    std::function<bool(const option_call &)> take{};
    // Ends the parse as --help does (parse_outcome::help), for an option
    // such as --version that the program answers instead of running.
    bool ends_parse = false;
};

// A command's rows, in the order of its --help.
class option_list {
  public:
    option_list() = default;
    option_list(std::initializer_list<option_row> rows) : rows_(rows) {}

    option_list &operator+=(option_row row);
    option_list &operator+=(const option_list &more);
    // The row of `long_name`, to reword it for one command.
    option_row &operator[](std::string_view long_name);
    [[nodiscard]] const option_row *find(std::string_view long_name) const;

    [[nodiscard]] const std::vector<option_row> &rows() const { return rows_; }
    // The rows without their parsers, for the help and the page: what the
    // parsers captured may be gone.
    [[nodiscard]] option_list described() const;

  private:
    std::vector<option_row> rows_;
};

class option_table {
  public:
    option_table(const char *program, option_list rows);

    // Parses argv[1..] with getopt_long. help at the first -h/--help (or
    // row that ends the parse, then given()); usage
    // after printing one usage error (an unknown option, a missing or bad
    // value); else run. Operands are refused unless `operands` takes them.
    parse_outcome parse(int argc, char **argv, std::vector<const char *> *operands = nullptr);

    // Whether the option was on the command line: recorded by parse(),
    // never inferred from the value it left.
    [[nodiscard]] bool given(std::string_view long_name) const;

  private:
    const char *program_;
    option_list rows_;
    std::vector<bool> given_;
};

// The help's OPTIONS: each row as "  -t, --threads T    threads, ..." with
// the descriptions in one column, wrapped, and -h/--help last.
std::string options_help(const option_list &rows);
// Prints `intro`, the rows' options_help() and `outro` on standard output.
void print_help(std::string_view intro, const option_list &rows, std::string_view outro);
// The outro of a command that writes output files: `note` (its own, or
// ""), how numbers are written, the exit statuses, then `examples`.
std::string output_command_outro(const char *note, const char *examples);

// The OPTIONS section of a manual page (without its .SH line): an entry a
// long option, in the order the commands first list them, then -h/--help
// and `program_rows`, the options of the program itself (a "help" row
// among them rewords the page's -h/--help). An option that not every
// command takes, or that commands describe differently, says which
// commands each text is of: "(analyze, symmetry)".
struct manual_command {
    const char *name; // as the page names it: "analyze"
    option_list rows;
};
std::string manual_options(const std::vector<manual_command> &commands, const option_list &program_rows = {});

// Parsers for the rows.
std::function<bool(const option_call &)> take_number(std::uint64_t &target, std::uint64_t min, std::uint64_t max);
std::function<bool(const option_call &)> take_path(std::string &target); // a file name, '-': standard output
std::function<bool(const option_call &)> take_flag(bool &target);        // sets it
std::function<bool(const option_call &)> take_list(std::vector<std::uint64_t> &target, std::uint64_t min,
                                                   std::uint64_t max, bool odd); // parse_list()
std::function<bool(const option_call &)> take_shard(shard &target);              // K/N, parse_shard()

// The groups that several commands take.

// -t/--threads T, 1 to max_threads; sets `threads` to its default, the
// hardware threads.
inline constexpr std::uint64_t max_threads = 1024;
option_list threads_option(std::uint64_t &threads);
// --progress and -q/--quiet into `mode`: the last of them given counts.
option_list progress_options(progress_mode &mode);
// -s/--seed S, any 64-bit value.
option_list seed_option(std::uint64_t &seed, std::string help, std::string man);
// -n/--samples N, 1 to `max`; `defaults` says what the default is, after
// the range: "(default 100000)"; `man_defaults` the same in troff, when it
// differs.
option_list samples_option(std::uint64_t &samples, std::uint64_t max, const char *defaults,
                           const char *man_defaults = nullptr);

// The output files of a command that writes JSON, and SVG when `svg_help`
// is given: -j/--json FILE, -g/--svg FILE (output.h opens them).
option_list output_options(output_paths &paths, const char *svg_help = nullptr, const char *svg_man = nullptr);

} // namespace lanemix::support

#endif
