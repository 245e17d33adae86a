// Option and operand parsing shared by lanemix and lanemix-bench: strict
// numbers, hex strings, and usage errors of one line each.
#ifndef LANEMIX_CLI_OPTIONS_H
#define LANEMIX_CLI_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "progress.h"

namespace lanemix::cli {

// Exit statuses of every command.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1; // the work could not be done: bad input data, an output error
inline constexpr int exit_usage = 2;   // a bad option, operand or value; nothing was done

enum class number_status { ok, malformed, out_of_range };

// The whole of `text` as an unsigned number: decimal, or hexadecimal after
// "0x" or "0X". No sign, no spaces, at least one digit; a value outside
// min..max is out of range.
number_status parse_number(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t &value);

// Exactly 2 * size hex digits (either case) into `size` bytes, in order.
bool parse_hex(std::string_view text, unsigned char *bytes, std::size_t size);

// Prints "<program>: <message>; see '<program> --help'" as one line on
// standard error and returns exit_usage.
[[gnu::format(printf, 2, 3)]] int usage_error(const char *program, const char *format, ...);

// Parses the value of `option` into min..max, or prints the usage error
// that names it (malformed or out of range) and returns false.
bool option_number(const char *program, const char *option, const char *text, std::uint64_t min, std::uint64_t max,
                   std::uint64_t &value);

// The usage error for what getopt_long returned as '?' or ':' (optstring
// starting with ':'): an unknown option or a missing value, named as given.
int getopt_error(const char *program, int result, char **argv);

// The options of a command that draws samples: -n/--samples, -s/--seed,
// -t/--threads, and the long-only --progress with -q/--quiet.
struct sampling_options {
    std::uint64_t samples = 0; // 0: none given
    std::uint64_t seed = 0;
    bool seed_given = false;
    std::uint64_t threads = 1;
    progress_mode progress = progress_mode::automatic;
};

// getopt_long() code of --progress.
inline constexpr int option_progress = 0x180;

enum class option_taken { no, yes, bad };

// Takes getopt_long()'s `result` ('n', 's', 't', 'q' or option_progress)
// and its value into `options`; `bad` after printing the usage error (a
// value out of range, or --progress with --quiet).
option_taken take_sampling_option(const char *program, int result, const char *value, std::uint64_t max_samples,
                                  sampling_options &options);

} // namespace lanemix::cli

#endif
