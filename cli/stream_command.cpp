// lanemix stream: the counter keystream E(offset), E(offset + 1), ... as raw
// bytes, for statistical test suites.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "cipher/blocks.h"
#include "cipher/blocks_variant.h"
#include "cipher/byte_order.h"
#include "cli/commands.h"
#include "support/options.h"
#include "support/output.h"
#include "cli/parsers.h"
#include "cli/variant_options.h"

namespace lanemix::cli {

using namespace support;

void print_stream_usage()
{
    (void)std::fputs(R"(Usage: lanemix stream [--key HEX] [--rounds R] [--multiplier M] [--rotation N]
        [--key-schedule S] [--bytes N] [--offset C]

Writes the counter keystream to standard output as raw bytes: the encryption
of the counter c = C, C + 1, ... (modulo 2^64), each written as a
little-endian 64-bit block. Endless unless --bytes is given. Refuses to write
to a terminal.

  -k, --key HEX         the 16-byte key as 32 hex digits (default all zero)
  -r, --rounds R        rounds, 1 to 16 (default 16)
  -m, --multiplier M    the odd lane multiplier, 1 to 0xFFFF (default 0x9E37)
      --rotation N      the right rotation of the round, 1 to 63 (default 9)
      --key-schedule S  spec (default: the subkeys as specified) or constants
                        (each subkey XORed with a fixed round constant)
  -n, --bytes N         stop after N bytes (the last block may be cut short)
  -o, --offset C        the first counter, 0 to 2^64 - 1 (default 0)
  -h, --help            print this help and exit

Numbers are decimal, or hex after 0x.
Exit status: 0 done, or the reader closed the pipe; 1 an output error;
2 a usage error, or standard output is a terminal.

Examples:
  lanemix stream --key 000102030405060708090a0b0c0d0e0f | dieharder -g 200 -a
  lanemix stream --rounds 8 | RNG_test stdin64
  lanemix stream --bytes 64 | od -A d -t x1
)",
                     stdout);
}

namespace {

constexpr std::size_t chunk_blocks = 8192; // 64 KiB a write

} // namespace

parse_outcome parse_stream_arguments(int argc, char **argv, stream_arguments &arguments)
{
    const char *program = "lanemix stream";
    const option long_options[] = {LANEMIX_VARIANT_LONG_OPTIONS,
                                   {"bytes", required_argument, nullptr, 'n'},
                                   {"offset", required_argument, nullptr, 'o'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    constexpr std::uint64_t any = std::numeric_limits<std::uint64_t>::max();
    opterr = 0;
    optind = 0;
    for (int result;
         (result = next_option(program, argc, argv, ":k:r:m:n:o:h", long_options, arguments.variant)) != -1;) {
        switch (result) {
        case bad_variant_option:
            return parse_outcome::usage;
        case 'n':
            if (!option_number(program, "--bytes", optarg, 0, any, arguments.bytes)) {
                return parse_outcome::usage;
            }
            arguments.endless = false;
            break;
        case 'o':
            if (!option_number(program, "--offset", optarg, 0, any, arguments.offset)) {
                return parse_outcome::usage;
            }
            break;
        case 'h':
            return parse_outcome::help;
        default:
            getopt_error(program, result, argv, long_options);
            return parse_outcome::usage;
        }
    }
    if (!no_operands(program, argc, argv)) {
        return parse_outcome::usage;
    }
    return parse_outcome::run;
}

int stream_command(int argc, char **argv)
{
    const char *program = "lanemix stream";
    stream_arguments arguments;
    if (const int status = after_parsing(parse_stream_arguments(argc, argv, arguments), program, print_stream_usage);
        status >= 0) {
        return status;
    }
    const variant_options &chosen = arguments.variant;
    const bool endless = arguments.endless;
    std::uint64_t remaining = arguments.bytes;
    std::uint64_t counter = arguments.offset;
    if (::isatty(STDOUT_FILENO) != 0) {
        error_line(program, "standard output is a terminal; pipe the stream into a program, "
                            "for example 'lanemix stream | od -A d -t x1 | head'");
        return exit_usage;
    }

    ignore_broken_pipes();
    const key_schedule schedule = chosen.schedule();
    const cipher_variant variant = chosen.variant();
    const bool fixed = chosen.fixed();
    std::vector<unsigned char> buffer(8 * chunk_blocks);
    while (endless || remaining > 0) {
        for (std::size_t index = 0; index < chunk_blocks; ++index) {
            store_le64(buffer.data() + 8 * index, counter++);
        }
        if (fixed) {
            encrypt_blocks(schedule, buffer.data(), chunk_blocks);
        } else {
            encrypt_blocks_variant(schedule, variant, buffer.data(), chunk_blocks);
        }
        std::size_t size = buffer.size();
        if (!endless && remaining < size) {
            size = static_cast<std::size_t>(remaining);
        }
        const int failed = write_all(STDOUT_FILENO, buffer.data(), size);
        if (failed == EPIPE) {
            return exit_ok;
        }
        if (failed != 0) {
            error_line(program, "cannot write to standard output: %s", std::strerror(failed));
            return exit_failure;
        }
        if (!endless) {
            remaining -= size;
        }
    }
    return exit_ok;
}

} // namespace lanemix::cli
