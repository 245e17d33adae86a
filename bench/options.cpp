/*
 * Describes the command line as data, pairing each option of the first list with the field of the
 * caller's struct that receives it.
 */
#include "bench/options.h"

namespace lanemix {

support::option_list bench_options(bench_arguments &arguments)
{
    // The upper bound 0xFFFF fits the 16-bit parameter of lcg_srand(), so main() can narrow the
    // seed without loss. Since `version` ends the parse, main() tests its flag to tell it from
    // help.
    return {
        {
            .long_name = "seed",
            .short_name = 's',
            .argument = "S",
            .help = "seed the random source with S, 0 to 65535 (default: the low 16 bits of the time); the same "
                    "seed gives the same report, the throughput figures aside",
            .man = "Seed the generator with\n.IR S ,\n0 to 65535, decimal or hex after 0x.",
            .take = support::take_number(arguments.seed, 0, 0xFFFF),
        },
        {
            .long_name = "version",
            .short_name = 'V',
            .help = "print the version and exit",
            .man = "Print the version and exit.",
            .take = support::take_flag(arguments.version),
            .ends_parse = true,
        },
    };
}

support::option_list bench_program_options()
{
    return {{.long_name = "help", .short_name = 'h', .man = "Print a summary of the options and exit."}};
}

} // namespace lanemix
