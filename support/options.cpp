/*
 * Turns command-line text into checked values, and whatever is wrong with it into one-line
 * messages on standard error. The parsers come in two layers: the plain ones return a status or
 * false and print nothing, while the option_ functions call them, print the usage error themselves
 * and return false, so that a caller only has to stop. Text taken from the user goes through
 * shown(), which shortens and escapes it, and usage_error() and error_line() escape the finished
 * message once more. no_operands() and getopt_error() read getopt's globals optind and optopt, so
 * they must run after getopt_long and before anything else moves those.
 */
#include "support/options.h"

#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "support/format.h"
#include "support/ranges.h"

namespace lanemix::support {

namespace {

// Gives 0 to 15, or -1 for any other character. It knows nothing of the base, so a decimal reader
// must still refuse 10 and above.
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
    // Made unsigned because a plain char may be signed, and bytes from 0x80 would then compare as
    // negative numbers.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong spellings of ASCII. The
    // mask keeps the lead byte's payload bits.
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
    // A sequence cut off by the end of the text. The subtraction cannot wrap, since escaped()
    // calls this only with `at` inside the text.
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(text[at + index]);
        if ((next & 0xC0U) != 0x80U) {
            return 0;
        }
        // Each continuation byte adds six bits: for E2 82 AC the code goes from 0x2 to 0x82 to
        // 0x20AC.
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

// The result holds printable characters only, so a newline becomes \x0a and a message stays on one
// line. A backslash passes through as it is, which makes a second escaping change nothing;
// usage_error() relies on that when its message already contains shown() text.
std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = printable_length(text, at);
        if (length == 0) {
            // Four characters, as in \x0a, and the terminating null.
            char code[5];
            (void)std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(text[at]));
            out += code;
            // Moves on by one byte, not by the length the lead byte promised, so that a good
            // character after a broken one survives: E2 41 becomes \xe2A.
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

// The long option that `name` (a whole name or a prefix) means, with the
// number of options it could mean.
const struct option *resolve(const struct option *table, std::string_view name, std::size_t &candidates)
{
    // An exact name wins at once, even when it is also the prefix of a longer one. Otherwise the
    // first match is returned and `candidates` says whether it is the only meaning. A null table
    // gives null and 0.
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

// Writes `value` only when it returns ok. Signs, spaces and an empty text are malformed, and so is
// "0x" alone: it is too short for the prefix test, so its 'x' is read as a decimal digit.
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
        // Tests result * base + d against the 64-bit maximum without computing it, as the product
        // could wrap. In decimal, 1844674407370955161 may still take the digit 5, which gives the
        // maximum itself, but not 6.
        if (result > (std::numeric_limits<std::uint64_t>::max() - d) / base) {
            // The scan goes on after an overflow, so that a bad character further along still
            // makes the text malformed rather than out of range.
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

bool parse_shard(std::string_view text, std::uint64_t max_parts, shard &value)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    std::uint64_t count = 0;
    std::uint64_t index = 0;
    // The count is read first because it is the upper bound of the index: "4/4" is accepted, "0/4"
    // and "5/4" are not. A second slash falls into the count's text and is malformed there.
    if (parse_number(text.substr(slash + 1), 1, max_parts, count) != number_status::ok ||
        parse_number(text.substr(0, slash), 1, count, index) != number_status::ok) {
        return false;
    }
    value = {index, count};
    return true;
}

// Takes exactly two digits a byte, without a prefix: "4f" becomes 4 * 16 + 15 = 79. Bytes ahead of
// a bad digit are already stored when this returns false, so the buffer counts only after true.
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
    // With a limit of 60, a text of 100 bytes keeps its first 40 and its last 15. Both cuts may
    // move back to a character's start, so the head can be a little shorter and the tail a little
    // longer. The limit counts bytes before escaping, and an escaped byte takes four characters.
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
    // Returned so that a caller can print the error and pass on the exit status in one statement.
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

int refused(const char *program, const std::string &line)
{
    // The line goes in as an argument, not as the format, so that a percent sign in it is printed
    // rather than read as a conversion.
    error_line(program, "%s", line.c_str());
    return exit_failure;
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

// Reads items such as "1,4-6" into 1, 4, 5, 6, in ascending order whatever order they were given
// in. `values` is replaced only on success; on failure `error` holds the reason, without the
// program or option name.
bool parse_list(std::string_view text, std::uint64_t min, std::uint64_t max, bool odd,
                std::vector<std::uint64_t> &values, std::string &error)
{
    std::vector<std::uint64_t> list;
    const auto number = [&](std::string_view item, std::uint64_t &value) {
        switch (parse_number(item, min, max, value)) {
        case number_status::ok:
            // Both ends of a range pass through here, so with `odd` they are odd and steps of two
            // land exactly on the upper end: "3-9" gives 3, 5, 7, 9, while "3-8" is refused
            // because 8 is even.
            if (odd && value % 2 == 0) {
                error = formatted("'%s' is even", shown(item).c_str());
                return false;
            }
            return true;
        case number_status::malformed:
            error = formatted("'%s' is not a number (decimal, or hex after 0x)", shown(item).c_str());
            return false;
        case number_status::out_of_range:
            error = formatted("'%s' is out of range %llu..%llu", shown(item).c_str(),
                              static_cast<unsigned long long>(min), static_cast<unsigned long long>(max));
            return false;
        }
        return false;
    };
    const auto first_duplicate = [&list]() {
        // Sorting puts equal values side by side for adjacent_find, and it is also what leaves the
        // returned list in order.
        std::sort(list.begin(), list.end());
        return std::adjacent_find(list.begin(), list.end());
    };
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        // An empty text ends up here as well, so a successful parse yields at least one value.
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
                error = formatted("the range '%s' runs backwards", shown(item).c_str());
                return false;
            }
        }
        for (std::uint64_t value = low;; value += odd ? 2 : 1) {
            list.push_back(value);
            // Compares the distance left instead of testing value <= high, which would stay true
            // for ever if `high` were the largest 64-bit value and `value` wrapped past it.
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

// Expects ascending values, as parse_list() leaves them, and folds runs of three or more. With
// `odd`, neighbours in a run differ by two: 1, 3, 5, 9 becomes "1-5,9". Without it, 1, 2, 5
// becomes "1,2,5".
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

bool no_operands(const char *program, int argc, char **argv)
{
    // Once getopt_long has reported the end of the options, optind is the index of the first
    // operand, or argc if there is none.
    if (optind < argc) {
        usage_error(program, "unexpected operand '%s'", shown(argv[optind]).c_str());
        return false;
    }
    return true;
}

unsigned hardware_threads()
{
    // hardware_concurrency() may return 0 when the number is unknown; callers get at least 1.
    return std::max(1U, std::thread::hardware_concurrency());
}

std::string machine_name()
{
    std::string model;
    // Where this file does not exist the loop never runs, and the thread count alone is returned.
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            // A line without a colon passes npos along, which leaves the model empty.
            const std::size_t start = colon == std::string::npos ? colon : line.find_first_not_of(" \t", colon + 1);
            if (start != std::string::npos) {
                model = line.substr(start);
            }
            break;
        }
    }
    const std::string threads = std::to_string(hardware_threads()) + " hardware threads";
    return model.empty() ? threads : model + ", " + threads;
}

int getopt_error(const char *program, int result, char **argv, const struct option *long_options)
{
    // For a long option the word just consumed is the one at fault. For a short one optind may
    // still stand on a cluster of letters, so the messages name it by optopt instead.
    const std::string_view given = optind > 0 ? argv[optind - 1] : "";
    const bool long_form = given.substr(0, 2) == "--";
    // Of "--seed=5" this keeps "seed": '=' is at 6, and 6 - 2 = 4 characters. Without '=' the
    // count is huge and substr() stops at the end of the word.
    const std::string_view name = long_form ? given.substr(2, given.find('=') - 2) : std::string_view();
    std::size_t candidates = 0;
    const struct option *meant = long_form ? resolve(long_options, name, candidates) : nullptr;
    const std::string short_name = std::string("-") + static_cast<char>(optopt);
    if (result == ':') {
        return usage_error(program, "%s needs a value", long_form ? shown(given).c_str() : shown(short_name).c_str());
    }
    // getopt_long leaves optopt at 0 for a long name it cannot settle, whether unknown or
    // ambiguous; the number of candidates tells the two apart.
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
    // Comparing val with optopt confirms that the name resolved here is the option getopt_long
    // complained about. Without a table, the '=' in the word has to be enough.
    if (valued && (long_options == nullptr ||
                   (meant != nullptr && candidates == 1 && meant->val == optopt && meant->has_arg == no_argument))) {
        return usage_error(program, "--%s takes no value", shown(name).c_str());
    }
    return usage_error(program, "unknown option '%s'", shown(short_name).c_str());
}

bool parse_weight(const char *text, double &value)
{
    char *end = nullptr;
    // Asking for a leading digit keeps out what strtod would accept by itself: leading spaces,
    // signs, "inf" and "nan". When strtod is not called, `end` stays null and the next test
    // refuses the text.
    const double weight = (text[0] >= '0' && text[0] <= '9') ? std::strtod(text, &end) : -1;
    // Text left over after the number, as in "3x", is refused, and so is "1e999", which strtod
    // turns into an infinity. `value` is untouched in these cases.
    if (end == nullptr || end == text || *end != '\0' || !std::isfinite(weight) || weight < 0 || weight > max_weight) {
        return false;
    }
    value = weight;
    return true;
}

} // namespace lanemix::support
