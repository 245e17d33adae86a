#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "output.h"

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
    case option_progress:
        return take_progress_option(result, options.progress) ? option_taken::yes : option_taken::no;
    default:
        return option_taken::no;
    }
}

bool parse_list(std::string_view text, std::uint64_t min, std::uint64_t max, bool odd,
                std::vector<std::uint64_t> &values, std::string &error)
{
    std::vector<std::uint64_t> list;
    const auto number = [&](std::string_view item, std::uint64_t &value) {
        switch (parse_number(item, min, max, value)) {
        case number_status::ok:
            if (odd && value % 2 == 0) {
                error =
                    formatted("'%.*s' is even", static_cast<int>(std::min<std::size_t>(item.size(), 64)), item.data());
                return false;
            }
            return true;
        case number_status::malformed:
            error = formatted("'%.*s' is not a number (decimal, or hex after 0x)",
                              static_cast<int>(std::min<std::size_t>(item.size(), 64)), item.data());
            return false;
        case number_status::out_of_range:
            error =
                formatted("'%.*s' is out of range %llu..%llu", static_cast<int>(std::min<std::size_t>(item.size(), 64)),
                          item.data(), static_cast<unsigned long long>(min), static_cast<unsigned long long>(max));
            return false;
        }
        return false;
    };
    const auto first_duplicate = [&list]() {
        std::sort(list.begin(), list.end());
        return std::adjacent_find(list.begin(), list.end());
    };
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (item.empty()) {
            error = "an empty item (two commas, or one at an end)";
            return false;
        }
        const std::size_t dash = item.find('-');
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        if (dash == std::string_view::npos) {
            if (!number(item, low)) {
                return false;
            }
            high = low;
        } else {
            if (!number(item.substr(0, dash), low) || !number(item.substr(dash + 1), high)) {
                return false;
            }
            if (high < low) {
                error = formatted("the range '%.*s' runs backwards",
                                  static_cast<int>(std::min<std::size_t>(item.size(), 64)), item.data());
                return false;
            }
        }
        for (std::uint64_t value = low;; value += odd ? 2 : 1) {
            list.push_back(value);
            if (high - value < (odd ? 2U : 1U)) {
                break;
            }
        }
        // More values than the range holds: one is there twice. Said now,
        // before repeated ranges fill the memory.
        if (comma == std::string_view::npos || list.size() > max - min + 1) {
            break;
        }
        start = comma + 1;
    }
    const auto twice = first_duplicate();
    if (twice != list.end()) {
        error = formatted("%llu is given twice", static_cast<unsigned long long>(*twice));
        return false;
    }
    values = std::move(list);
    return true;
}

std::string format_list(const std::vector<std::uint64_t> &values, bool odd, bool hex)
{
    const auto spelled = [hex](std::uint64_t value) {
        return hex ? formatted("0x%04llX", static_cast<unsigned long long>(value)) : std::to_string(value);
    };
    const std::uint64_t step = odd ? 2 : 1;
    std::string text;
    for (std::size_t at = 0; at < values.size();) {
        std::size_t end = at + 1;
        while (end < values.size() && values[end] == values[end - 1] + step) {
            ++end;
        }
        if (!text.empty()) {
            text += ',';
        }
        // Two values in a row read as well as a range of them.
        text += spelled(values[at]);
        if (end - at > 2) {
            text += '-' + spelled(values[end - 1]);
        } else if (end - at == 2) {
            text += ',' + spelled(values[end - 1]);
        }
        at = end;
    }
    return text;
}

bool option_path(const char *program, const char *option, const char *text, std::string &path)
{
    if (*text == '\0') {
        usage_error(program, "%s needs a file name ('-' for standard output)", option);
        return false;
    }
    path = text;
    return true;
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
