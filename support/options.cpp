#include "options.h"

#include <getopt.h>

#include <cstdarg>
#include <cstdio>
#include <limits>

namespace lanemix::cli {

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

number_status parse_number(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t &value)
{
    std::uint64_t base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return number_status::malformed;
    }
    std::uint64_t result = 0;
    bool overflow = false;
    for (const char c : text) {
        const int digit = hex_digit(c);
        if (digit < 0 || static_cast<std::uint64_t>(digit) >= base) {
            return number_status::malformed;
        }
        const auto d = static_cast<std::uint64_t>(digit);
        if (result > (std::numeric_limits<std::uint64_t>::max() - d) / base) {
            overflow = true;
        } else {
            result = result * base + d;
        }
    }
    if (overflow || result < min || result > max) {
        return number_status::out_of_range;
    }
    value = result;
    return number_status::ok;
}

bool parse_hex(std::string_view text, unsigned char *bytes, std::size_t size)
{
    if (text.size() != 2 * size) {
        return false;
    }
    for (std::size_t index = 0; index < size; ++index) {
        const int high = hex_digit(text[2 * index]);
        const int low = hex_digit(text[2 * index + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[index] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

// printf-style, so that the format attribute checks every call.
int usage_error(const char *program, const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
    va_list arguments;
    va_start(arguments, format);
    char message[512];
    // The message is cut at the buffer's size rather than lost.
    (void)std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    (void)std::fprintf(stderr, "%s: %s; see '%s --help'\n", program, message, program);
    return exit_usage;
}

bool option_number(const char *program, const char *option, const char *text, std::uint64_t min, std::uint64_t max,
                   std::uint64_t &value)
{
    switch (parse_number(text, min, max, value)) {
    case number_status::ok:
        return true;
    case number_status::malformed:
        usage_error(program, "%s: '%.64s' is not a number (decimal, or hex after 0x)", option, text);
        return false;
    case number_status::out_of_range:
        usage_error(program, "%s: '%.64s' is out of range %llu..%llu", option, text,
                    static_cast<unsigned long long>(min), static_cast<unsigned long long>(max));
        return false;
    }
    return false;
}

option_taken take_sampling_option(const char *program, int result, const char *value, std::uint64_t max_samples,
                                  sampling_options &options)
{
    switch (result) {
    case 'n':
        return option_number(program, "--samples", value, 1, max_samples, options.samples) ? option_taken::yes
                                                                                           : option_taken::bad;
    case 's':
        options.seed_given = true;
        return option_number(program, "--seed", value, 0, std::numeric_limits<std::uint64_t>::max(), options.seed)
                   ? option_taken::yes
                   : option_taken::bad;
    case 't':
        return option_number(program, "--threads", value, 1, 1024, options.threads) ? option_taken::yes
                                                                                    : option_taken::bad;
    case 'q':
    case option_progress: {
        const progress_mode wanted = result == 'q' ? progress_mode::never : progress_mode::always;
        if (options.progress != progress_mode::automatic && options.progress != wanted) {
            usage_error(program, "--progress and --quiet contradict each other");
            return option_taken::bad;
        }
        options.progress = wanted;
        return option_taken::yes;
    }
    default:
        return option_taken::no;
    }
}

int getopt_error(const char *program, int result, char **argv)
{
    const char *given = optind > 0 ? argv[optind - 1] : "";
    if (result == ':') {
        return usage_error(program, "%.64s needs a value", given);
    }
    if (std::string_view(given).substr(0, 2) == "--" || optopt == 0) {
        return usage_error(program, "unknown option '%.64s'", given);
    }
    return usage_error(program, "unknown option '-%c'", optopt);
}

} // namespace lanemix::cli
