#include "cli/variant_options.h"

#include <cstring>

#include "support/format.h"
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

support::option_list variant_rows(variant_options &options, unsigned parts)
{
    // Each row's parser is the one above, so that the checks live once.
    const auto take = [&options](int code) {
        return [&options, code](const option_call &call) {
            return take_variant_option(call.program, code, call.value, options) == option_outcome::taken;
        };
    };
    option_list rows;
    if ((parts & variant_key) != 0) {
        rows += {
            .long_name = "key",
            .short_name = 'k',
            .argument = "HEX",
            .help = "the 16-byte key as 32 hex digits in memory order",
            .man = "The 16-byte key as 32 hex digits (required by encrypt and decrypt; all zero\n"
                   "by default for stream).",
            .take = take('k'),
        };
    }
    if ((parts & variant_rounds) != 0) {
        rows += {
            .long_name = "rounds",
            .short_name = 'r',
            .argument = "R",
            .help = "rounds, 1 to 16 (default 16)",
            .man = "Rounds, 1 to 16 (default 16): the XOR with subkey 0, then rounds 1 to\n.IR R .",
            .take = take('r'),
        };
    }
    if ((parts & variant_multiplier) != 0) {
        const std::string range = formatted("1 to 0xFFFF (default 0x%04X)", multiplier_lane);
        rows += {
            .long_name = "multiplier",
            .short_name = 'm',
            .argument = "M",
            .help = "the odd lane multiplier, " + range,
            .man = "The odd lane multiplier, " + range + ".",
            .take = take('m'),
        };
    }
    if ((parts & variant_rotation) != 0) {
        const std::string range = formatted("1 to 63 (default %d)", cipher_variant{}.rotation);
        rows += {
            .long_name = "rotation",
            .argument = "N",
            .help = "the right rotation of the round, " + range,
            .man = "The right rotation of the round, " + range + ".",
            .take = take(option_rotation),
        };
    }
    if ((parts & variant_key_schedule) != 0) {
        rows += {
            .long_name = "key-schedule",
            .argument = "S",
            .help = "spec (default: the subkeys as specified) or constants (each subkey XORed with a fixed round "
                    "constant)",
            .man = ".B spec\n(default): the subkeys as specified;\n.BR constants :\neach subkey\n.I i\nXORed with a "
                   "fixed 64-bit round constant, the SplitMix64 finaliser of\n.RI ( i \"+1) times "
                   "0x9E3779B97F4A7C15,\"\nwhich removes the rotational relations and slides of the specified "
                   "schedule.",
            .take = take(option_key_schedule),
        };
    }
    return rows;
}

} // namespace lanemix::cli
