// Option and operand parsing shared by lanemix and lanemix-bench: strict
// numbers, lists and ranges, shards, hex strings, and usage errors of one
// line each, with whatever they echo of the input made safe to print.
#ifndef LANEMIX_SUPPORT_OPTIONS_H
#define LANEMIX_SUPPORT_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct option; // <getopt.h>

#include "support/progress.h"

namespace lanemix::support {

// Exit statuses of every command.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1; // the work could not be done: bad input data, an output error
inline constexpr int exit_usage = 2;   // a bad option, operand or value; nothing was done

// What a command's parser decided: run the work, print the help (and end),
// or stop with the usage error already printed.
enum class parse_outcome { run, help, usage };

enum class number_status { ok, malformed, out_of_range };

// The whole of `text` as an unsigned number: decimal, or hexadecimal after
// "0x" or "0X". No sign, no spaces, at least one digit; a value outside
// min..max is out of range.
number_status parse_number(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t &value);

// A share of the work, "K/N": part K of N, 1 <= K <= N <= max_parts.
struct shard {
    std::uint64_t index = 1; // K
    std::uint64_t count = 1; // N
};
bool parse_shard(std::string_view text, std::uint64_t max_parts, shard &value);

// Exactly 2 * size hex digits (either case) into `size` bytes, in order.
bool parse_hex(std::string_view text, unsigned char *bytes, std::size_t size);

// `text` as a message may show it: control bytes, DEL, C1 controls and bytes
// that are not UTF-8 as \xHH, so that an argument cannot drive the terminal;
// and more than `limit` bytes cut in the middle to "head...tail (N bytes)".
std::string shown(std::string_view text, std::size_t limit = 200);

// Prints "<program>: <message>; see '<program> --help'" as one line on
// standard error and returns exit_usage. Pass what comes from the input
// through shown(); the message as a whole is escaped again, so that no
// control byte reaches the terminal whatever a caller passes.
[[gnu::format(printf, 2, 3)]] int usage_error(const char *program, const char *format, ...);

// Prints "<program>: <message>" as one line on standard error, escaped as
// usage_error escapes it, for failed work.
[[gnu::format(printf, 2, 3)]] void error_line(const char *program, const char *format, ...);

// error_line(program, "%s", line) and exit_failure, for a command's
// `return refused(program, why)` where its work cannot go on.
int refused(const char *program, const std::string &line);

// Parses the value of `option` into min..max, or prints the usage error
// that names it (malformed or out of range) and returns false.
bool option_number(const char *program, const char *option, const char *text, std::uint64_t min, std::uint64_t max,
                   std::uint64_t &value);

// A list of numbers, "3,9,0x9E37" or with ranges "1-63" (both ends
// included), into ascending `values`. Each number lies in min..max; with
// `odd`, a single value must be odd and a range (odd ends) takes the odd
// numbers between. A value given twice, also through overlapping ranges,
// is refused: a scan would silently count it once. On failure `error`
// says what was wrong, in one line.
bool parse_list(std::string_view text, std::uint64_t min, std::uint64_t max, bool odd,
                std::vector<std::uint64_t> &values, std::string &error);

// The list back in the shortest form that parse_list reads: runs of
// consecutive values (step 2 with `odd`) as ranges; with `hex`, each value
// as 0x and four hex digits or more.
std::string format_list(const std::vector<std::uint64_t> &values, bool odd, bool hex = false);

// The file name of an output option such as --json ('-': standard output),
// or the usage error of an empty one, and false.
bool option_path(const char *program, const char *option, const char *text, std::string &path);

// True when getopt has left no operand in argv; otherwise prints the usage
// error that names the first one and returns false.
bool no_operands(const char *program, int argc, char **argv);

// The default of --threads: the hardware threads, at least 1.
unsigned hardware_threads();
// The processor's name (from /proc/cpuinfo where there is one) and the
// hardware threads, for a report's account of its run.
std::string machine_name();

// The usage error for what getopt_long returned as '?' or ':' (optstring
// starting with ':', opterr 0): an unknown option, named as given (the short
// option itself inside a cluster such as -Zq); a missing value; a value
// given to an option that takes none (--help=1); and, with the command's
// `long_options`, an ambiguous prefix with the options it could mean.
int getopt_error(const char *program, int result, char **argv, const struct option *long_options = nullptr);

// The values of a command that draws samples, for the rows of
// option_table.h: -n/--samples, -s/--seed, -t/--threads, --progress and
// -q/--quiet.
struct sampling_options {
    std::uint64_t samples = 0;
    std::uint64_t seed = 0;
    bool seed_given = false;
    std::uint64_t threads = 1;
    progress_mode progress = progress_mode::automatic;
};

} // namespace lanemix::support

#endif
