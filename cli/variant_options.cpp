/*
 * Builds the command-line rows for the cipher variant, so that commands can share the same names,
 * checks and help. The parts mask chooses the rows, and each row carries a handler that checks its
 * argument and stores it in the caller's options. The handlers run after this function has
 * returned, so that options object must outlive the list.
 */
#include "cli/variant_options.h"

#include "support/format.h"
#include "support/options.h"
#include "support/ranges.h"

namespace lanemix::cli {

using namespace support;

// The order of the rows is that of the tests below, whatever the mask; a mask with none of these
// bits gives an empty list.
option_list variant_rows(variant_options &options, unsigned parts)
{
    variant_options &v = options;
    option_list rows;
    if ((parts & variant_key) != 0) {
        rows += {
            .long_name = "key",
            .short_name = 'k',
            .argument = "HEX",
            .help = "the 16-byte key as 32 hex digits in memory order",
            .man = "The 16-byte key as 32 hex digits (required by encrypt and decrypt; all zero\n"
                   "by default for stream).",
            .take =
                [&v](const option_call &call) {
                    if (!parse_hex(call.value, v.key, 16)) {
                        usage_error(call.program, "--key: '%s' is not 32 hex digits", shown(call.value).c_str());
                        return false;
                    }
                    // Set only after a successful parse, so a command can tell a key that was
                    // given from one left at its default.
                    v.have_key = true;
                    return true;
                },
        };
    }
    if ((parts & variant_rounds) != 0) {
        // The limits in the help and manual are written out by hand, while the check takes them
        // from rounds_range; a change to one needs the other.
        rows += {
            .long_name = "rounds",
            .short_name = 'r',
            .argument = "R",
            .help = "rounds, 1 to 16 (default 16)",
            .man = "Rounds, 1 to 16 (default 16): the XOR with subkey 0, then rounds 1 to\n.IR R .",
            .take = take_number(v.rounds, rounds_range.min, rounds_range.max),
        };
    }
    if ((parts & variant_multiplier) != 0) {
        // One string serves both help and manual. The default in it follows multiplier_lane, but
        // the limits are literal and must agree with multiplier_range.
        const std::string range = formatted("1 to 0xFFFF (default 0x%04X)", multiplier_lane);
        rows += {
            .long_name = "multiplier",
            .short_name = 'm',
            .argument = "M",
            .help = "the odd lane multiplier, " + range,
            .man = "The odd lane multiplier, " + range + ".",
            .take =
                [&v, number = take_number(v.multiplier, multiplier_range.min, multiplier_range.max)](
                    const option_call &call) {
                    if (!number(call)) {
                        return false;
                    }
                    // The range check cannot exclude even values, so parity is tested on the
                    // number just stored: 6 is in range, but 6 % 2 is 0 and it is refused. Modulo
                    // 2^16, 2 times 0x8000 and 2 times 0 are both 0, so such a multiplication
                    // cannot be undone.
                    if (v.multiplier % 2 == 0) {
                        usage_error(call.program, "--multiplier: '%s' is even, and an even multiplier has no inverse",
                                    shown(call.value).c_str());
                        return false;
                    }
                    return true;
                },
        };
    }
    if ((parts & variant_rotation) != 0) {
        // The default is read from a freshly made cipher_variant, so the text follows a change to
        // it.
        const std::string range = formatted("1 to 63 (default %d)", cipher_variant{}.rotation);
        rows += {
            .long_name = "rotation",
            .argument = "N",
            .help = "the right rotation of the round, " + range,
            .man = "The right rotation of the round, " + range + ".",
            .take = take_number(v.rotation, rotation_range.min, rotation_range.max),
        };
    }
    if ((parts & variant_key_schedule) != 0) {
        // The manual text holds roff macros such as .BR and .RI, which count only at the start of
        // a line; the \n before each of them is needed.
        rows += {
            .long_name = "key-schedule",
            .argument = "S",
            .help = "standard (default: the subkeys as the key schedule derives them) or constants (each subkey XORed "
                    "with a fixed round "
                    "constant)",
            .man = ".B standard\n(default): the subkeys as the key schedule derives them;\n.BR constants :\neach "
                   "subkey\n.I i\nXORed with a "
                   "fixed 64-bit round constant, the SplitMix64 finaliser of\n.RI ( i \"+1) times "
                   "0x9E3779B97F4A7C15,\"\nwhich removes the rotational relations and slides of the standard "
                   "schedule.",
            .take =
                [&v](const option_call &call) {
                    // The schedule changes only when the name is known; otherwise the previous
                    // choice stays and the error quotes the argument.
                    if (const auto kind = key_schedule_from_name(call.value)) {
                        v.schedule_kind = *kind;
                        return true;
                    }
                    usage_error(call.program, "--key-schedule: '%s' is neither 'standard' nor 'constants'",
                                shown(call.value).c_str());
                    return false;
                },
        };
    }
    return rows;
}

} // namespace lanemix::cli
