#include "cli/variant_options.h"

#include <cstring>

#include "support/options.h"

namespace lanemix::cli {

using namespace support;

namespace {

enum class option_outcome { not_mine, taken, bad };

option_outcome take_variant_option(const char *program, int result, const char *value, variant_options &options)
{
    switch (result) {
    case 'k':
        if (!parse_hex(value, options.key, 16)) {
            usage_error(program, "--key: '%s' is not 32 hex digits", shown(value).c_str());
            return option_outcome::bad;
        }
        options.have_key = true;
        return option_outcome::taken;
    case 'r':
        return option_number(program, "--rounds", value, 1, 16, options.rounds) ? option_outcome::taken
                                                                                : option_outcome::bad;
    case 'm':
        if (!option_number(program, "--multiplier", value, 1, 0xFFFF, options.multiplier)) {
            return option_outcome::bad;
        }
        if (options.multiplier % 2 == 0) {
            usage_error(program, "--multiplier: '%s' is even, and an even multiplier has no inverse",
                        shown(value).c_str());
            return option_outcome::bad;
        }
        return option_outcome::taken;
    case option_rotation:
        return option_number(program, "--rotation", value, 1, 63, options.rotation) ? option_outcome::taken
                                                                                    : option_outcome::bad;
    case option_key_schedule:
        if (const auto kind = key_schedule_from_name(value)) {
            options.schedule_kind = *kind;
            return option_outcome::taken;
        }
        usage_error(program, "--key-schedule: '%s' is neither 'spec' nor 'constants'", shown(value).c_str());
        return option_outcome::bad;
    default:
        return option_outcome::not_mine;
    }
}

} // namespace

int next_option(const char *program, int argc, char **argv, const char *optstring, const struct option *long_options,
                variant_options &options)
{
    for (;;) {
        const int result = getopt_long(argc, argv, optstring, long_options, nullptr);
        // Only the options that this command has: long-only codes come
        // back only when the command's table holds them.
        const bool long_only = result == option_rotation || result == option_key_schedule;
        if (result <= 0 || (!long_only && (result > 0xFF || std::strchr(optstring + 1, result) == nullptr))) {
            return result;
        }
        switch (take_variant_option(program, result, optarg, options)) {
        case option_outcome::not_mine:
            return result;
        case option_outcome::bad:
            return bad_variant_option;
        case option_outcome::taken:
            break;
        }
    }
}

} // namespace lanemix::cli
