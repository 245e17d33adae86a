// lanemix encrypt and lanemix decrypt: blocks given as hex, on the command
// line or one a line on standard input.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cipher/blocks.h"
#include "cipher/blocks_variant.h"
#include "cli/block_lines.h"
#include "cli/commands.h"
#include "cli/parsers.h"
#include "cli/variant_options.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"

namespace lanemix::cli {

using namespace support;

namespace {

// Picks the name that opens this command's messages. Parsing and running both take it from here,
// so their errors read alike.
const char *program_of(bool decrypt)
{
    return decrypt ? "lanemix decrypt" : "lanemix encrypt";
}

// One text for both commands, with {command}, {verb} and {example} filled in.
const char *const intro = R"(Usage: lanemix {command} --key HEX [--rounds R] [--multiplier M] [--rotation N]
        [--key-schedule S] [BLOCK...]

{verb} 8-byte blocks, each given as 16 hex digits in memory order (either
case): the operands, or with none one block a line from standard input.
Prints each result as 16 lowercase hex digits on a line of its own.

)";

const char *const outro = R"(
Numbers are decimal, or hex after 0x.
Blank lines at the end of standard input are ignored; a blank line before
another line is a bad line.
Exit status: 0 done; 1 a bad line on standard input (the lines before it are
written) or an output error; 2 a usage error (nothing is written).

Example:
  lanemix {command} --key 000102030405060708090a0b0c0d0e0f {example}
)";

// Works on its own copy of the text and puts a value in place of every occurrence of each field,
// so "{verb} 8-byte blocks" becomes "Encrypts 8-byte blocks". The fields are handled in turn over
// the whole text, so a value that held a later field would have it filled in too.
std::string filled(std::string text, const char *command, const char *verb, const char *example)
{
    for (const auto &[field, value] : {std::pair{"{command}", command}, {"{verb}", verb}, {"{example}", example}}) {
        // Each search starts again at the beginning of the text, so a value must not contain its
        // own field, or the loop would never end.
        for (std::size_t at; (at = text.find(field)) != std::string::npos;) {
            text.replace(at, std::strlen(field), value);
        }
    }
    return text;
}

void print_cipher_usage(const char *command, const char *verb, const char *example)
{
    // Both filled strings are temporaries that live until this statement ends, so the pointers are
    // good only during the call.
    print_help(filled(intro, command, verb, example).c_str(), described_options(cipher_options),
               filled(outro, command, verb, example).c_str());
}

} // namespace

support::option_list cipher_options(cipher_arguments &arguments)
{
    option_list rows = variant_rows(arguments.variant, variant_all);
    // The help only tells the reader that the key is required; parse_cipher_arguments enforces it
    // after parsing.
    rows["key"].help += " (required)";
    return rows;
}

void print_encrypt_usage()
{
    print_cipher_usage("encrypt", "Encrypts", "0001020304050607");
}

void print_decrypt_usage()
{
    print_cipher_usage("decrypt", "Decrypts", "cd54b4b745d45e3f");
}

const char *block_problem(const std::string &text, unsigned char block[8])
{
    // The length is looked at only once parsing has failed, to choose the message: 15 digits get
    // the one about length, 16 characters with a "g" among them the one about digits.
    if (parse_hex(text, block, 8)) {
        return nullptr;
    }
    if (text.size() != 16) {
        return "a block is 16 hex digits";
    }
    return "a block holds only hex digits 0-9, a-f, A-F";
}

parse_outcome parse_cipher_arguments(int argc, char **argv, bool decrypt, cipher_arguments &arguments)
{
    const char *program = program_of(decrypt);
    option_table table(program, cipher_options(arguments));
    std::vector<const char *> operands;
    // An outcome other than run goes back at once, before the check for a key.
    if (const parse_outcome outcome = table.parse(argc, argv, &operands); outcome != parse_outcome::run) {
        return outcome;
    }
    if (!arguments.variant.have_key) {
        usage_error(program, "--key is required");
        return parse_outcome::usage;
    }
    // Operands are all checked here, before run() transforms the first, so a bad one among good
    // ones leaves standard output without a single result.
    for (const char *operand : operands) {
        std::array<unsigned char, 8> block{};
        if (const char *problem = block_problem(operand, block.data())) {
            usage_error(program, "operand '%s': %s", shown(operand).c_str(), problem);
            return parse_outcome::usage;
        }
        arguments.blocks.push_back(block);
    }
    return parse_outcome::run;
}

namespace {

// What stays the same from block to block. run() fills it once, so the key schedule is not worked
// out again for each block.
struct cipher_job {
    key_schedule schedule;
    cipher_variant variant;
    bool fixed;
    bool decrypt;
};

// The fixed cipher runs on the many-block path; other variants on theirs.
void transform(const cipher_job &job, unsigned char block[8])
{
    if (job.fixed) {
        (job.decrypt ? decrypt_blocks : encrypt_blocks)(job.schedule, block, 1);
    } else {
        (job.decrypt ? decrypt_blocks_variant : encrypt_blocks_variant)(job.schedule, job.variant, block, 1);
    }
}

// Returns false once standard output has failed.
bool print_block(const unsigned char block[8])
{
    const char *digits = "0123456789abcdef";
    // Room for 16 digits, the newline and the terminating null that fputs needs.
    char line[18];
    for (std::size_t index = 0; index < 8; ++index) {
        // The high half of the byte comes first: 0xcd at index 0 puts "c" in line[0] and "d" in
        // line[1].
        line[2 * index] = digits[block[index] >> 4];
        line[2 * index + 1] = digits[block[index] & 15];
    }
    line[16] = '\n';
    line[17] = '\0';
    return std::fputs(line, stdout) >= 0;
}

int run(int argc, char **argv, bool decrypt)
{
    const char *program = program_of(decrypt);
    cipher_arguments arguments;
    // A status of zero or more means the command is already finished; a negative one means there
    // is work to do.
    if (const int status = after_parsing(parse_cipher_arguments(argc, argv, decrypt, arguments), program,
                                         (decrypt ? print_decrypt_usage : print_encrypt_usage));
        status >= 0) {
        return status;
    }

    // Has to come before the first write: print_block can report a closed pipe as a failed write
    // only if the signal for it does not end the process first.
    ignore_broken_pipes();
    const variant_options &chosen = arguments.variant;
    const cipher_job job{chosen.schedule(), chosen.variant(), chosen.fixed(), decrypt};
    if (!arguments.blocks.empty()) {
        for (std::array<unsigned char, 8> &block : arguments.blocks) {
            transform(job, block.data());
            // Leaving the loop is enough here, as the exit status comes from
            // finish_standard_output below.
            if (!print_block(block.data())) {
                break;
            }
        }
        return finish_standard_output(program);
    }

    block_line_reader reader;
    const auto next = [] { return std::getc(stdin); };
    unsigned char block[8];
    for (block_line_reader::result result; (result = reader.next(next, block)) != block_line_reader::result::end;) {
        if (result == block_line_reader::result::bad) {
            // Results of the earlier lines are finished before the error is printed. If that
            // output failed, its status is returned instead of exit_failure.
            const int status = finish_standard_output(program);
            error_line(program, "standard input, line %llu: %s", static_cast<unsigned long long>(reader.line()),
                       reader.problem());
            return status == exit_ok ? exit_failure : status;
        }
        transform(job, block);
        if (!print_block(block)) {
            break;
        }
    }
    // getc returns EOF for a failed read as well as for the end of input, and the reader gives
    // `end` for both, so only ferror tells them apart. A loop left because of a failed write also
    // passes here and falls through to the last return.
    if (std::ferror(stdin) != 0) {
        error_line(program, "cannot read standard input: %s", std::strerror(errno));
        (void)finish_standard_output(program);
        return exit_failure;
    }
    return finish_standard_output(program);
}

} // namespace

int encrypt_command(int argc, char **argv)
{
    return run(argc, argv, false);
}

int decrypt_command(int argc, char **argv)
{
    return run(argc, argv, true);
}

} // namespace lanemix::cli
