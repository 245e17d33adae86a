#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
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

// The length of the UTF-8 sequence of a printable character at `at`, or 0
// for a byte that must be escaped.
std::size_t printable_length(std::string_view text, std::size_t at)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (byte >= 0xC2 && byte <= 0xDF) {
        length = 2;
        code = byte & 0x1FU;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        length = 3;
        code = byte & 0x0FU;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        length = 4;
        code = byte & 0x07U;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(text[at + index]);
        if ((next & 0xC0U) != 0x80U) {
            return 0;
        }
        code = code << 6 | (next & 0x3FU);
    }
    // Overlong forms, surrogates, beyond U+10FFFF, and the C1 controls
    // (U+0080-U+009F), which some terminals obey.
    const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code <= 0x9F) {
        return 0;
    }
    return length;
}

std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = printable_length(text, at);
        if (length == 0) {
            char code[5];
            (void)std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(text[at]));
            out += code;
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

// Cuts at a character boundary at or before `at`: at most three bytes back,
// the longest run of continuation bytes in UTF-8 (a longer run is not UTF-8
// and is escaped byte by byte anyway).
std::size_t boundary(std::string_view text, std::size_t at)
{
    for (int step = 0;
         step < 3 && at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U; ++step) {
        --at;
    }
    return at;
}

[[gnu::format(printf, 1, 0)]] std::string vformatted(const char *format, va_list arguments)
{
    va_list again;
    va_copy(again, arguments);
    const int size = std::vsnprintf(nullptr, 0, format, arguments);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) {
        (void)std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

// The long option that `name` (a whole name or a prefix) means, with the
// number of options it could mean.
const struct option *resolve(const struct option *table, std::string_view name, std::size_t &candidates)
{
    candidates = 0;
    const struct option *found = nullptr;
    for (const struct option *entry = table; entry != nullptr && entry->name != nullptr; ++entry) {
        const std::string_view full = entry->name;
        if (full == name) {
            candidates = 1;
            return entry;
        }
        if (full.substr(0, name.size()) == name) {
            // getopt_long takes a prefix shared by two entries of one
            // meaning (same value and argument) as that meaning.
            if (found == nullptr || found->val != entry->val || found->has_arg != entry->has_arg) {
                ++candidates;
            }
            found = found == nullptr ? entry : found;
        }
    }
    return found;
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

list_status parse_list(std::string_view text, std::uint64_t min, std::uint64_t max, std::size_t max_count,
                       std::vector<std::uint64_t> &values)
{
    // Ranges first, merged, so that a huge range is refused before any
    // number of it is stored.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    bool out_of_range = false;
    for (std::size_t start = 0;;) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        const std::string_view first_text = item.substr(0, dash);
        const std::string_view last_text = dash == std::string_view::npos ? item : item.substr(dash + 1);
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        const number_status a = parse_number(first_text, 0, std::numeric_limits<std::uint64_t>::max(), first);
        const number_status b = parse_number(last_text, 0, std::numeric_limits<std::uint64_t>::max(), last);
        if (a == number_status::malformed || b == number_status::malformed ||
            (dash != std::string_view::npos && last_text.find('-') != last_text.npos)) {
            return list_status::malformed;
        }
        if (a != number_status::ok || b != number_status::ok || first < min || last > max) {
            out_of_range = true;
        } else if (first > last) {
            return list_status::malformed;
        } else {
            ranges.emplace_back(first, last);
        }
        if (comma == text.size()) {
            break;
        }
        start = comma + 1;
    }
    if (out_of_range) {
        return list_status::out_of_range;
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    std::uint64_t count = 0; // at most max_count: each step checks before it adds
    for (const auto &range : ranges) {
        std::uint64_t added = 0;
        if (!merged.empty() && range.first <= merged.back().second) {
            added = range.second > merged.back().second ? range.second - merged.back().second : 0;
            if (added > max_count - count) {
                return list_status::too_many;
            }
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            // range.second - range.first + 1 numbers, which may not fit.
            if (range.second - range.first >= max_count - count) {
                return list_status::too_many;
            }
            added = range.second - range.first + 1;
            merged.push_back(range);
        }
        count += added;
    }
    std::vector<std::uint64_t> result;
    result.reserve(static_cast<std::size_t>(count));
    for (const auto &[first, last] : merged) {
        for (std::uint64_t value = first;; ++value) {
            result.push_back(value);
            if (value == last) {
                break;
            }
        }
    }
    values = std::move(result);
    return list_status::ok;
}

bool parse_shard(std::string_view text, std::uint64_t max_parts, shard &value)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    std::uint64_t count = 0;
    std::uint64_t index = 0;
    if (parse_number(text.substr(slash + 1), 1, max_parts, count) != number_status::ok ||
        parse_number(text.substr(0, slash), 1, count, index) != number_status::ok) {
        return false;
    }
    value = {index, count};
    return true;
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

std::string shown(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) {
        return escaped(text);
    }
    const std::size_t head = boundary(text, limit * 2 / 3);
    const std::size_t tail = boundary(text, text.size() - limit / 4);
    return escaped(text.substr(0, head)) + "..." + escaped(text.substr(tail)) + " (" + std::to_string(text.size()) +
           " bytes)";
}

// printf-style, so that the format attribute checks every call.
int usage_error(const char *program, const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string message = vformatted(format, arguments);
    va_end(arguments);
    (void)std::fprintf(stderr, "%s: %s; see '%s --help'\n", program, escaped(message).c_str(), program);
    return exit_usage;
}

// printf-style, so that the format attribute checks every call.
void error_line(const char *program, const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string message = vformatted(format, arguments);
    va_end(arguments);
    (void)std::fprintf(stderr, "%s: %s\n", program, escaped(message).c_str());
}

bool option_number(const char *program, const char *option, const char *text, std::uint64_t min, std::uint64_t max,
                   std::uint64_t &value)
{
    switch (parse_number(text, min, max, value)) {
    case number_status::ok:
        return true;
    case number_status::malformed:
        usage_error(program, "%s: '%s' is not a number (decimal, or hex after 0x)", option, shown(text).c_str());
        return false;
    case number_status::out_of_range:
        usage_error(program, "%s: '%s' is out of range %llu..%llu", option, shown(text).c_str(),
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
    default:
        return take_progress_option(program, result, options.progress);
    }
}

option_taken take_progress_option(const char *program, int result, progress_mode &mode)
{
    if (result != 'q' && result != option_progress) {
        return option_taken::no;
    }
    const progress_mode wanted = result == 'q' ? progress_mode::never : progress_mode::always;
    if (mode != progress_mode::automatic && mode != wanted) {
        usage_error(program, "--progress and --quiet contradict each other");
        return option_taken::bad;
    }
    mode = wanted;
    return option_taken::yes;
}

int getopt_error(const char *program, int result, char **argv, const struct option *long_options)
{
    const std::string_view given = optind > 0 ? argv[optind - 1] : "";
    const bool long_form = given.substr(0, 2) == "--";
    const std::string_view name = long_form ? given.substr(2, given.find('=') - 2) : std::string_view();
    std::size_t candidates = 0;
    const struct option *meant = long_form ? resolve(long_options, name, candidates) : nullptr;
    const std::string short_name = std::string("-") + static_cast<char>(optopt);
    if (result == ':') {
        return usage_error(program, "%s needs a value", long_form ? shown(given).c_str() : shown(short_name).c_str());
    }
    if (optopt == 0 && long_form && candidates > 1) {
        std::string list;
        for (const struct option *entry = long_options; entry->name != nullptr; ++entry) {
            if (std::string_view(entry->name).substr(0, name.size()) == name) {
                list += (list.empty() ? "--" : ", --") + std::string(entry->name);
            }
        }
        return usage_error(program, "option '--%s' is ambiguous: it could be %s", shown(name).c_str(), list.c_str());
    }
    if (optopt == 0) {
        return usage_error(program, "unknown option '%s'", shown(given).c_str());
    }
    // A value given to an option that takes none: getopt_long names the
    // option by its code, as it names an unknown short option.
    const bool valued = long_form && given.find('=') != std::string_view::npos;
    if (valued && (long_options == nullptr ||
                   (meant != nullptr && candidates == 1 && meant->val == optopt && meant->has_arg == no_argument))) {
        return usage_error(program, "--%s takes no value", shown(name).c_str());
    }
    return usage_error(program, "unknown option '%s'", shown(short_name).c_str());
}

} // namespace lanemix::cli
