// lanemix stream: the counter keystream E(offset), E(offset + 1), ... as raw
// bytes, for statistical test suites.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "cipher/blocks.h"
#include "cipher/blocks_variant.h"
#include "cipher/byte_order.h"
#include "cli/commands.h"
#include "cli/parsers.h"
#include "cli/variant_options.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"

namespace lanemix::cli {

using namespace support;

namespace {

// Writes the encryption of consecutive counters to standard output until a byte limit, an error or
// a closed reader stops it. The command parses into stream_arguments, and run_stream refuses a
// terminal before it calls write_keystream. That function fills one reused buffer with counters,
// encrypts it in place and hands it to a callback, so the loop itself does not know where the
// bytes go. The option table serves parsing and the help text alike, and its rows write straight
// into the arguments they were built from.
const char *const program = "lanemix stream";

const char *const intro = R"(Usage: lanemix stream [--key HEX] [--rounds R] [--multiplier M] [--rotation N]
        [--key-schedule S] [--bytes N] [--offset C]

Writes the counter keystream to standard output as raw bytes: the encryption
of the counter c = C, C + 1, ... (modulo 2^64), each written as a
little-endian 64-bit block. Endless unless --bytes is given. Refuses to write
to a terminal.

The block is 64 bits, so the blocks of one key never repeat, where random
blocks would: past 2^32 blocks (32 GiB) under one key the stream is told from
random by its missing repeats (the birthday bound). One line on standard
error says so when a stream passes 2^32 blocks; the stream goes on.

)";

const char *const outro = R"(
Numbers are decimal, or hex after 0x.
Exit status: 0 done, or the reader closed the pipe; 1 an output error;
2 a usage error, or standard output is a terminal.

Examples:
  lanemix stream --key 000102030405060708090a0b0c0d0e0f | dieharder -g 200 -a
  lanemix stream --rounds 8 | RNG_test stdin64
  lanemix stream --bytes 64 | od -A d -t x1
)";

// The buffer size of write_keystream, and so the step in which it checks its limit, its warning
// and its write errors.
constexpr std::size_t chunk_blocks = 8192; // 64 KiB a write

} // namespace

// The rows keep references to `arguments`, which must therefore outlive the returned list.
support::option_list stream_options(stream_arguments &arguments)
{
    constexpr std::uint64_t any = std::numeric_limits<std::uint64_t>::max();
    option_list rows = variant_rows(arguments.variant, variant_all);
    rows["key"].help = "the 16-byte key as 32 hex digits (default all zero)";
    // Giving this option is what makes the stream finite, so the handler clears `endless` before
    // it passes the number on. The range starts at 0: with --bytes 0 the loop in write_keystream
    // is not entered and nothing is written.
    rows += {
        .long_name = "bytes",
        .short_name = 'n',
        .argument = "N",
        .help = "stop after N bytes (the last block may be cut short)",
        .man = "Stop after\n.I N\nbytes.",
        .take =
            [&arguments, number = take_number(arguments.bytes, 0, any)](const option_call &call) {
                arguments.endless = false;
                return number(call);
            },
    };
    rows += {
        .long_name = "offset",
        .short_name = 'o',
        .argument = "C",
        .help = "the first counter, 0 to 2^64 - 1 (default 0)",
        .man = "The first counter, 0 to 2^64 \\- 1 (default 0).",
        .take = take_number(arguments.offset, 0, any),
    };
    return rows;
}

void print_stream_usage()
{
    print_help(intro, described_options(stream_options), outro);
}

parse_outcome parse_stream_arguments(int argc, char **argv, stream_arguments &arguments)
{
    return option_table(program, stream_options(arguments)).parse(argc, argv);
}

// Returns an exit status. `write` returns 0 or an errno value, and `blocks_before` is the number
// of blocks already written under the same key, so that the warning counts them too.
int write_keystream(const stream_arguments &arguments, std::uint64_t blocks_before,
                    const std::function<int(const unsigned char *, std::size_t)> &write)
{
    const variant_options &chosen = arguments.variant;
    const bool endless = arguments.endless;
    std::uint64_t remaining = arguments.bytes;
    std::uint64_t counter = arguments.offset;
    std::uint64_t blocks = blocks_before;
    const key_schedule schedule = chosen.schedule();
    const cipher_variant variant = chosen.variant();
    const bool fixed = chosen.fixed();
    std::vector<unsigned char> buffer(8 * chunk_blocks);
    while (endless || remaining > 0) {
        // The counter is unsigned, so after 2^64 - 1 it goes on at 0, as the help text promises.
        for (std::size_t index = 0; index < chunk_blocks; ++index) {
            store_le64(buffer.data() + 8 * index, counter++);
        }
        if (fixed) {
            encrypt_blocks(schedule, buffer.data(), chunk_blocks);
        } else {
            encrypt_blocks_variant(schedule, variant, buffer.data(), chunk_blocks);
        }
        std::size_t size = buffer.size();
        // The whole chunk has been encrypted, and a limit just shortens what is written. With
        // --bytes 100 the write is 100 bytes: twelve full blocks and the first four bytes of the
        // thirteenth.
        if (!endless && remaining < size) {
            size = static_cast<std::size_t>(remaining);
        }
        // A cut block counts as a whole one: 100 bytes give (100 + 7) / 8 = 13. The test below is
        // true just for the chunk that crosses the bound, so the warning comes at most once, and
        // not at all when `blocks_before` is already past it.
        const std::uint64_t after = blocks + (size + 7) / 8;
        if (blocks <= birthday_blocks && after > birthday_blocks) {
            error_line(program, "the stream passes 2^32 blocks under one key: its 64-bit blocks never repeat, where "
                                "random blocks would by now (the birthday bound), so a test can tell it from "
                                "random; use a new key every 2^32 blocks (32 GiB)");
        }
        blocks = after;
        const int failed = write(buffer.data(), size);
        // A reader that has seen enough, such as head, closes the pipe; that is a normal end and
        // not an output error.
        if (failed == EPIPE) {
            return exit_ok;
        }
        if (failed != 0) {
            error_line(program, "cannot write to standard output: %s", std::strerror(failed));
            return exit_failure;
        }
        // `size` was capped at `remaining` above, so this cannot wrap below zero.
        if (!endless) {
            remaining -= size;
        }
    }
    return exit_ok;
}

namespace {

// cppcheck-suppress constParameterCallback ; the signature every command's run has
int run_stream(stream_arguments &arguments)
{
    if (::isatty(STDOUT_FILENO) != 0) {
        error_line(program, "standard output is a terminal; pipe the stream into a program, "
                            "for example 'lanemix stream | od -A d -t x1 | head'");
        return exit_usage;
    }

    // This must come before the first write: by default SIGPIPE would end the process before a
    // write could return EPIPE, which write_keystream turns into exit status 0.
    ignore_broken_pipes();
    return write_keystream(
        arguments, 0, [](const unsigned char *data, std::size_t size) { return write_all(STDOUT_FILENO, data, size); });
}

} // namespace

int stream_command(int argc, char **argv)
{
    return parsed_command(argc, argv, program, parse_stream_arguments, print_stream_usage, run_stream);
}

} // namespace lanemix::cli
