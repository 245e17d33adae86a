// Runs the built lanemix program: usage errors of every command, known
// answers through encrypt and decrypt, the keystream, and how each command
// ends when its output fails or its reader goes away.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cipher/blocks.h"
#include "cipher/blocks_variant.h"
#include "cipher/byte_order.h"
#include "support/json_reader.h"
#include "tests/cli_run.h"
#include "tests/json_order.h"
#include "tests/known_answers.h"
#include "tests/scratch_directory.h"
#include "tests/text_lines.h"
#include "tests/usage_cases.h"
#include "tests/xml_check.h"

namespace {

using lanemix::support::json_reader;
using lanemix::support::json_value;
using lanemix::tests::key_order;

// Sixteen bytes counting up from 00 to 0f, as 32 hex digits. The tests that compute an answer in
// the process fill key_bytes[index] = index, which is the same key, so both sides must change
// together.
const std::string counting_key = "000102030405060708090a0b0c0d0e0f";

// Lower-case hex, two digits a byte with the high half first, in memory order and without
// separators: the bytes 0x0a, 0xff give "0aff". The program prints blocks in this form, so results
// can be compared as whole strings.
std::string hex(const unsigned char *bytes, std::size_t size)
{
    std::string text;
    for (std::size_t index = 0; index < size; ++index) {
        const char *digits = "0123456789abcdef";
        // The bytes are unsigned, so the shift leaves 0 to 15 and cannot give a negative index for
        // bytes from 0x80 up.
        text += digits[bytes[index] >> 4];
        text += digits[bytes[index] & 15];
    }
    return text;
}

// Writes the number with an 0x prefix, upper-case digits and no padding: 40503 becomes "0x9E37"
// and 0x0101 becomes "0x101". The multiplier option is thus also tried with fewer than four
// digits.
std::string hex_number(unsigned value)
{
    // The longest text for a 32-bit value is "0xFFFFFFFF", ten characters and the terminator, so
    // 16 bytes are enough.
    char text[16];
    (void)std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Every one exits 2, writes nothing on standard output and one line on
// standard error that names what was wrong and points to --help.
TEST(Cli, UsageErrorsExitTwoWithOneLineAndNoOutput)
{
    // Each entry is the arguments and a text the error line must contain. That text is not always
    // the option at fault: a scan given --multiplier must point to --multipliers, and --rotations
    // without --scan must point to --scan. Many values sit just past a limit: 17 rounds, rotation
    // 64, multiplier 0x10001 (odd, but over 16 bits), 4294967296 samples (2^32) and a seed of
    // 18446744073709551616 (2^64). One bad key has the right length of 32 and a wrong last digit,
    // another has two characters too many.
    const std::vector<usage_case> cases = {
        {{}, "Usage"},
        {{"frob"}, "frob"},
        {{"--frob"}, "--frob"},
        {{"help", "frob"}, "frob"},
        {{"encrypt", "0001020304050607"}, "--key"},
        {{"encrypt", "--key", "0011"}, "--key"},
        {{"encrypt", "--key", counting_key + "zz"}, "--key"},
        {{"encrypt", "--key", "000102030405060708090a0b0c0d0e0g"}, "--key"},
        {{"encrypt", "--key"}, "--key"},
        {{"encrypt", "--key", counting_key, "--rounds", "0"}, "--rounds"},
        {{"encrypt", "--key", counting_key, "--rounds", "17"}, "--rounds"},
        {{"encrypt", "--key", counting_key, "--rounds=-1"}, "--rounds"},
        {{"encrypt", "--key", counting_key, "--rounds", "8x"}, "--rounds"},
        {{"encrypt", "--key", counting_key, "--rounds", ""}, "--rounds"},
        {{"encrypt", "--key", counting_key, "--multiplier", "0x9E36"}, "--multiplier"},
        {{"encrypt", "--key", counting_key, "--multiplier", "0x10001"}, "--multiplier"},
        {{"encrypt", "--key", counting_key, "--multiplier", "0x"}, "--multiplier"},
        {{"encrypt", "--key", counting_key, "--bogus"}, "--bogus"},
        {{"encrypt", "--key", counting_key, "-x"}, "-x"},
        {{"encrypt", "--key", counting_key, "0001020304050607", "00010203040506"}, "00010203040506"},
        {{"decrypt", "--key", counting_key, "000102030405060g"}, "000102030405060g"},
        {{"decrypt", "--rounds", "99", "--key", counting_key}, "--rounds"},
        {{"stream", "--bytes", "-1"}, "--bytes"},
        {{"stream", "--bytes", "18446744073709551616"}, "--bytes"},
        {{"stream", "--offset", "0x1ffffffffffffffff"}, "--offset"},
        {{"stream", "--key", "00"}, "--key"},
        {{"stream", "--rounds", "17"}, "--rounds"},
        {{"stream", "--multiplier", "4"}, "--multiplier"},
        {{"stream", "--rotation", "0"}, "--rotation"},
        {{"stream", "--rotation", "64"}, "--rotation"},
        {{"encrypt", "--key", counting_key, "--rotation", "9x"}, "--rotation"},
        {{"encrypt", "--key", counting_key, "--key-schedule", "none"}, "--key-schedule"},
        {{"decrypt", "--key", counting_key, "--key-schedule"}, "--key-schedule"},
        {{"stream", "operand"}, "operand"},
        {{"stream", "--offset"}, "--offset"},
        {{"analyze", "--multiplier", "2"}, "--multiplier"},
        {{"analyze", "--multiplier", "0"}, "--multiplier"},
        {{"analyze", "--rounds", "0"}, "--rounds"},
        {{"analyze", "--rounds", "17"}, "--rounds"},
        {{"analyze", "--samples", "0"}, "--samples"},
        {{"analyze", "--samples", "4294967296"}, "--samples"},
        {{"analyze", "--samples", "1k"}, "--samples"},
        {{"analyze", "--threads", "0"}, "--threads"},
        {{"analyze", "--seed", "-1"}, "--seed"},
        {{"analyze", "--seed", "18446744073709551616"}, "--seed"},
        {{"analyze", "--json"}, "--json"},
        {{"analyze", "--json="}, "--json"},
        {{"analyze", "--json", "-", "--svg", "-"}, "--svg"},
        {{"analyze", "--scan", "--rounds", "8"}, "--scan"},
        {{"analyze", "--scan", "--multiplier", "3"}, "--multipliers"},
        // Given is given, also at the default's value.
        {{"analyze", "--scan", "--multiplier", "0x9E37"}, "--multipliers"},
        {{"analyze", "--scan", "--rounds", "16"}, "--rounds"},
        {{"analyze", "--scan", "--rotation", "9", "--rotations", "1-3"}, "--rotations"},
        {{"analyze", "--rotation", "0"}, "--rotation"},
        {{"analyze", "--rotation", "64"}, "--rotation"},
        {{"analyze", "--key-schedule", "plain"}, "--key-schedule"},
        {{"analyze", "--rotations", "1-63"}, "--scan"},
        {{"analyze", "--shard", "1/2", "--json", "x.json"}, "--scan"},
        {{"analyze", "--scan", "--rotations", "0-9"}, "--rotations"},
        {{"analyze", "--scan", "--rotations", "9,9"}, "given twice"},
        {{"analyze", "--scan", "--rotations", "1-10,10-12"}, "given twice"},
        {{"analyze", "--scan", "--rotations", "9-3"}, "backwards"},
        {{"analyze", "--scan", "--rotations", ""}, "--rotations"},
        {{"analyze", "--scan", "--multipliers", "2-8"}, "even"},
        {{"analyze", "--scan", "--multipliers", "3,0x10001"}, "--multipliers"},
        {{"analyze", "--scan", "--rotation", "8", "--rotations", "9"}, "--rotations"},
        {{"analyze", "--scan", "--shard", "0/2", "--json", "x.json"}, "--shard"},
        {{"analyze", "--scan", "--shard", "3/2", "--json", "x.json"}, "--shard"},
        {{"analyze", "--scan", "--shard", "1/0", "--json", "x.json"}, "--shard"},
        {{"analyze", "--scan", "--shard", "1-2", "--json", "x.json"}, "--shard"},
        {{"analyze", "--scan", "--shard", "1/2"}, "--json"},
        {{"analyze", "--scan", "--shard", "1/2", "--json", "x.json", "--svg", "x.svg"}, "--svg"},
        {{"merge"}, "shard"},
        {{"merge", "--json"}, "--json"},
        {{"merge", "--frob", "x.json"}, "--frob"},
        {{"merge", "--json", "-", "--svg", "-", "x.json"}, "--svg"},
        {{"analyze", "--key", counting_key}, "--key"},
        {{"analyze", "extra"}, "extra"},
        {{"analyze", "--frob"}, "--frob"},
    };
    expect_usage_errors(lanemix_program, cases);
}

TEST(Cli, HelpAndVersion)
{
    // The first list spells out its type because the element type of the braced list is deduced
    // from it; the plain braces after it are then converted to the same vector type.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--help"},
                                                 {"help"},
                                                 {"help", "encrypt"},
                                                 {"encrypt", "--help"},
                                                 {"decrypt", "--help"},
                                                 {"stream", "--help"},
                                                 {"help", "stream"}}) {
        const child_result run = lanemix_run(args);
        EXPECT_EQ(run.status, 0) << args.back();
        // Searching backwards from position 0 can match only at the very start, so this tests a
        // prefix: the help must begin with the usage line, with nothing printed before it.
        EXPECT_EQ(run.output.rfind("Usage: lanemix", 0), 0U) << run.output;
        EXPECT_EQ(run.errors, "");
    }
    EXPECT_NE(lanemix_run({"help", "decrypt"}).output.find("lanemix decrypt --key"), std::string::npos);
    const child_result version = lanemix_run({"--version"});
    EXPECT_EQ(version.status, 0);
    // LANEMIX_VERSION has to be a string literal, since it is joined to its neighbours by literal
    // concatenation. The comparison is of the whole output, line end included.
    EXPECT_EQ(version.output, "lanemix " LANEMIX_VERSION "\n");
}

TEST(Cli, KnownAnswersThroughOperandsAndStandardInput)
{
    // Each answer goes out through operands and comes back through standard input, so the two ways
    // of giving blocks are both held to the same table. The key is 16 bytes and a block 8, hence
    // the sizes passed to hex.
    for (const known_answer &answer : known_answers) {
        SCOPED_TRACE(answer.name);
        const std::string key_hex = hex(answer.key.data(), 16);
        const std::string plain = hex(answer.plaintext.data(), 8);
        const std::string cipher = hex(answer.ciphertext.data(), 8);

        // The same block is given twice and must give the same ciphertext twice, one line for each
        // operand: a block's result does not depend on the one before it.
        const child_result encrypted = lanemix_run({"encrypt", "--key", key_hex, plain, plain});
        EXPECT_EQ(encrypted.status, 0) << encrypted.errors;
        EXPECT_EQ(encrypted.output, cipher + "\n" + cipher + "\n");

        child_options input;
        input.input = cipher + "\r\n" + cipher; // a CR LF line end, and a last line without one
        // With no operand the command reads its blocks from standard input. The key is attached
        // with an equals sign here, where the encryption above gave it as a separate argument.
        const child_result decrypted = lanemix_run({"decrypt", "--key=" + key_hex}, input);
        EXPECT_EQ(decrypted.status, 0) << decrypted.errors;
        EXPECT_EQ(decrypted.output, plain + "\n" + plain + "\n");
    }
    // Upper case is read; the output is lower case.
    const child_result upper = lanemix_run({"decrypt", "-k", "000102030405060708090A0B0C0D0E0F", "CD54B4B745D45E3F"});
    EXPECT_EQ(upper.output, "0001020304050607\n");
}

// The expected blocks come from the cipher library, called in this process, and the program must
// print the same ones. A round trip alone would not do: encrypt and decrypt could both ignore an
// option and still undo each other.
TEST(Cli, ReducedRoundsAndOtherMultipliersFollowTheVariantPath)
{
    unsigned char key_bytes[16];
    for (int index = 0; index < 16; ++index) {
        key_bytes[index] = static_cast<unsigned char>(index);
    }
    // One schedule serves the whole first loop, whose variants change only the rounds and the
    // multiplier. The second loop also changes the kind of schedule, so it has to build one for
    // each variant.
    const lanemix::key_schedule schedule = lanemix::schedule_key(key_bytes);
    // One and 16 rounds are the ends of the accepted range; the table of usage errors refuses 0
    // and 17. The first pair fixes the types as int and unsigned, and the others are converted to
    // them.
    for (const auto &[rounds, multiplier] : {std::pair{6, 0x9E37U}, {1, 3U}, {16, 0x0101U}}) {
        const auto variant = lanemix::make_variant(multiplier, rounds);
        ASSERT_TRUE(variant.has_value());
        unsigned char data[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        // Encrypts in place; the last argument counts blocks of 8 bytes, not bytes. The data is
        // therefore declared anew in each pass, or the second variant would start from the first
        // one's ciphertext.
        lanemix::encrypt_blocks_variant(schedule, *variant, data, 1);
        const std::string expected = hex(data, 8);
        // The same variant is asked for twice, in decimal with separate values and in hex after an
        // equals sign. For the first pair these are 40503 and 0x9E37, and both runs must print the
        // same block.
        const child_result decimal = lanemix_run({"encrypt", "--key", counting_key, "--rounds", std::to_string(rounds),
                                                  "--multiplier", std::to_string(multiplier), "0001020304050607"});
        const child_result in_hex = lanemix_run({"encrypt", "--key", counting_key, "--rounds=" + std::to_string(rounds),
                                                 "--multiplier=" + hex_number(multiplier), "0001020304050607"});
        EXPECT_EQ(in_hex.output, expected + "\n") << in_hex.errors;
        EXPECT_EQ(decimal.output, expected + "\n") << decimal.errors;
        // The way back uses the short options -r and -m, so they must mean the same as --rounds
        // and --multiplier above.
        const child_result back = lanemix_run({"decrypt", "--key", counting_key, "-r", std::to_string(rounds), "-m",
                                               std::to_string(multiplier), expected});
        EXPECT_EQ(back.output, "0001020304050607\n") << back.errors;
    }
    // Rotations and the constants schedule through the same options.
    for (const auto &[rotation, kind] : {std::pair{1, lanemix::key_schedule_kind::standard},
                                         {32, lanemix::key_schedule_kind::constants},
                                         {9, lanemix::key_schedule_kind::constants}}) {
        const auto variant = lanemix::make_variant(0x9E37, 16, rotation, kind);
        ASSERT_TRUE(variant.has_value());
        unsigned char data[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        // The schedule must be made from the same variant that encrypts, because the variant
        // carries the schedule kind. The plain schedule_key used above would not follow it.
        lanemix::encrypt_blocks_variant(lanemix::schedule_key_variant(key_bytes, *variant), *variant, data, 1);
        const std::string expected = hex(data, 8);
        // The option's value is taken from the library's own name for the kind, so the program
        // must accept the names that the library gives.
        const std::string name = lanemix::key_schedule_name(kind);
        const child_result run = lanemix_run({"encrypt", "--key", counting_key, "--rotation", std::to_string(rotation),
                                              "--key-schedule", name, "0001020304050607"});
        EXPECT_EQ(run.output, expected + "\n") << run.errors;
        const child_result back =
            lanemix_run({"decrypt", "--key", counting_key, "--rotation=" + std::to_string(rotation),
                         "--key-schedule=" + name, expected});
        EXPECT_EQ(back.output, "0001020304050607\n") << back.errors;
    }
    // The first round of the default multiplier differs from the whole cipher.
    EXPECT_NE(lanemix_run({"encrypt", "--key", counting_key, "--rounds", "1", "0001020304050607"}).output,
              "cd54b4b745d45e3f\n");
}

TEST(Cli, ABadLineStopsWithItsNumberAfterTheLinesBefore)
{
    child_options input;
    // The third line has the right length of 16 but two characters that are not hex digits. The
    // fourth is valid and must still produce nothing, since the command stops at the bad one.
    input.input = "0001020304050607\n0001020304050607\n00010203zz050607\n0001020304050607\n";
    const child_result run = lanemix_run({"encrypt", "--key", counting_key}, input);
    // Bad data on standard input is a failure while running, status 1. A bad block given as an
    // operand is a usage error, status 2, as the table of usage errors has it.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "cd54b4b745d45e3f\ncd54b4b745d45e3f\n");
    const std::vector<std::string> lines = lines_of(run.errors);
    ASSERT_EQ(lines.size(), 1U) << run.errors;
    EXPECT_NE(lines[0].find("line 3"), std::string::npos) << lines[0];

    // Blank lines at the end are ignored; one before another line is not.
    input.input = "0001020304050607\n\n\r\n";
    // Here the input ends in an empty line and a line holding just a carriage return. Both count
    // as blank and neither is an error, because no block follows.
    const child_result trailing = lanemix_run({"encrypt", "--key", counting_key}, input);
    EXPECT_EQ(trailing.status, 0) << trailing.errors;
    EXPECT_EQ(trailing.output, "cd54b4b745d45e3f\n");
    input.input = "0001020304050607\n\n0001020304050607\n";
    const child_result empty_line = lanemix_run({"encrypt", "--key", counting_key}, input);
    EXPECT_EQ(empty_line.status, 1);
    EXPECT_EQ(empty_line.output, "cd54b4b745d45e3f\n");
    EXPECT_NE(empty_line.errors.find("line 2: a blank line"), std::string::npos) << empty_line.errors;
}

// The keystream worked out in this process: block number i is the encryption of the 64-bit counter
// offset + i. It returns whole blocks, 8 * blocks bytes, and a caller that wants fewer bytes cuts
// the result. key_hex must hold at least 32 hex digits.
std::string expected_stream(const std::string &key_hex, std::uint64_t offset, std::size_t blocks)
{
    unsigned char key_bytes[16];
    for (std::size_t index = 0; index < 16; ++index) {
        // Takes two digits at a time in base 16, so index 3 reads characters 6 and 7. Text that
        // does not start with a hex digit would make std::stoi throw.
        key_bytes[index] = static_cast<unsigned char>(std::stoi(key_hex.substr(2 * index, 2), nullptr, 16));
    }
    // A std::string can hold zero bytes, so the result compares directly with the child's output,
    // binary as it is. The block functions work on unsigned char, hence the cast below.
    std::string data(8 * blocks, '\0');
    auto *bytes = reinterpret_cast<unsigned char *>(data.data());
    for (std::size_t index = 0; index < blocks; ++index) {
        // The sum is unsigned and wraps without undefined behaviour: from offset
        // 0xfffffffffffffffe, index 1 gives 2^64 - 1 and index 2 gives 0. The counter is stored
        // low byte first.
        store_le64(bytes + 8 * index, offset + index);
    }
    lanemix::encrypt_blocks(lanemix::schedule_key(key_bytes), bytes, blocks);
    return data;
}

TEST(Cli, TheStreamIsTheEncryptionOfTheCounters)
{
    // 800 bytes are exactly 100 blocks of 8, so this case needs no cut at the end.
    const child_result zero = lanemix_run({"stream", "--bytes", "800"});
    EXPECT_EQ(zero.status, 0);
    EXPECT_EQ(zero.output, expected_stream(std::string(32, '0'), 0, 100));

    // The length is chosen to end inside a block: 1024 blocks make 8192 bytes, and the remaining 4
    // come from block 1025. The start two below 2^64 makes the counter wrap at the third block.
    const child_result keyed =
        lanemix_run({"stream", "--key", counting_key, "--offset", "0xfffffffffffffffe", "--bytes=8196"});
    EXPECT_EQ(keyed.status, 0) << keyed.errors;
    // The counter wraps after 2^64 - 1; the last block is cut to 4 bytes.
    EXPECT_EQ(keyed.output, expected_stream(counting_key, 0xfffffffffffffffeULL, 1025).substr(0, 8196));

    // An explicit 0 means no bytes at all. It must not be taken for a missing --bytes, with which
    // the stream goes on until its reader leaves.
    EXPECT_EQ(lanemix_run({"stream", "--bytes", "0"}).output, "");

    unsigned char key_bytes[16] = {};
    const auto variant = lanemix::make_variant(0x9E37, 8);
    // The counter 5 with its low byte first. It matches --offset 5 below, which shows that the
    // offset counts blocks and not bytes.
    unsigned char counter[8] = {5, 0, 0, 0, 0, 0, 0, 0};
    lanemix::encrypt_blocks_variant(lanemix::schedule_key(key_bytes), *variant, counter, 1);
    const child_result reduced = lanemix_run({"stream", "--rounds", "8", "--offset", "5", "--bytes", "8"});
    EXPECT_EQ(reduced.output, std::string(reinterpret_cast<const char *>(counter), 8));
}

TEST(Cli, TheStreamEndsQuietlyWhenItsReaderGoes)
{
    child_options options;
    // The command gets no --bytes, so it has no end of its own: it stops because the reader takes
    // 100000 bytes and goes. That must count as a normal end, with status 0 and no message, unlike
    // the full device in the next test.
    options.read_limit = 100000;
    const child_result run = lanemix_run({"stream"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.size(), 100000U);
}

TEST(Cli, OutputErrorsExitOneWithOneLine)
{
    child_options full;
    // Writes to /dev/full fail with ENOSPC, whose message is the text looked for below.
    full.output = output_to::dev_full;
    full.input = "0001020304050607\n";
    // The short outputs matter most: 8 bytes, or a single line of hex, can sit in a buffer until
    // the program flushes it. The error may then show up only at the end, and the exit status must
    // still report it. The input above is for encrypt, which has no operand here.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"stream"}, {"stream", "--bytes", "8"}, {"encrypt", "-k", counting_key}}) {
        const child_result run = lanemix_run(args, full);
        EXPECT_EQ(run.status, 1) << args[0];
        const std::vector<std::string> lines = lines_of(run.errors);
        ASSERT_EQ(lines.size(), 1U) << run.errors;
        EXPECT_NE(lines[0].find("No space left on device"), std::string::npos) << lines[0];
    }
}

TEST(Cli, TheStreamRefusesATerminal)
{
    child_options options;
    options.output = output_to::terminal;
    const child_result run = lanemix_run({"stream"}, options);
    // Status 2, as for a usage error, and not the 1 of a failed write: the command is refused for
    // where its output goes. The one line must give both the cause, a terminal, and the way out, a
    // pipe.
    EXPECT_EQ(run.status, 2);
    const std::vector<std::string> lines = lines_of(run.errors);
    ASSERT_EQ(lines.size(), 1U) << run.errors;
    EXPECT_NE(lines[0].find("terminal"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("pipe"), std::string::npos) << lines[0];
}

// Checks the report against itself: the verdict of each round is worked out again from the raw
// flip counts in the same JSON. A fixed seed makes the run repeatable, which the expected values
// below rely on.
TEST(CliAnalyze, TheJsonReadsBackWithItsKeysAndAgreesWithTheText)
{
    const child_result run =
        lanemix_run({"analyze", "--rounds", "9", "--samples", "300", "--seed", "7", "--json", "-"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value()) << run.output.substr(0, 400);
    // The keys are read a second time from the raw text, because here their order counts too, and
    // looking values up by name does not show it.
    const lanemix::tests::json_keys keys = key_order(run.output);
    EXPECT_EQ(keys.order, (std::vector<std::string>{"multiplier", "rotation", "key_schedule", "rounds", "samples",
                                                    "seed", "per_round", "full_diffusion_round", "flip_counts"}));
    // 40503 is 0x9E37, the default multiplier. The number is compared as text, so the way it is
    // written is part of what is tested; the seed, in contrast, is written in hex with 16 digits.
    EXPECT_EQ((*json)["multiplier"].text, "40503");
    EXPECT_EQ((*json)["rotation"].text, "9");
    EXPECT_EQ((*json)["key_schedule"].text, "standard");
    EXPECT_EQ((*json)["rounds"].text, "9");
    EXPECT_EQ((*json)["samples"].text, "300");
    EXPECT_EQ((*json)["seed"].text, "0x0000000000000007");
    // Nine rounds are just enough with this seed and sample count: the last round is the first to
    // pass. The check of each round's verdict and the margin of 0 in the text report depend on the
    // same fact.
    EXPECT_EQ((*json)["full_diffusion_round"].text, "9");
    const json_value &per_round = (*json)["per_round"];
    const json_value &counts = (*json)["flip_counts"];
    ASSERT_EQ(per_round.items.size(), 9U);
    ASSERT_EQ(counts.items.size(), 9U);
    for (std::size_t round = 0; round < 9; ++round) {
        const json_value &verdict = per_round[round];
        const lanemix::tests::json_keys &verdict_keys = keys["per_round"][round];
        EXPECT_EQ(verdict_keys.order, (std::vector<std::string>{"round", "plaintext_flip", "key_flip", "never_flipped",
                                                                "always_flipped", "worst", "passes"}));
        EXPECT_EQ(verdict_keys["worst"].order, (std::vector<std::string>{"input", "output", "bias", "p"}));
        EXPECT_EQ(verdict_keys["plaintext_flip"].order, (std::vector<std::string>{"mean", "stddev"}));
        // One row for each input bit, the 64 of the block and the 128 of the key, which makes 192.
        // Each row has one cell for each of the 64 output bits.
        ASSERT_EQ(counts[round].items.size(), 192U);
        // The counts agree with the round's verdict.
        std::size_t never = 0;
        std::size_t always = 0;
        for (const json_value &row : counts[round].items) {
            ASSERT_EQ(row.items.size(), 64U);
            for (const json_value &cell : row.items) {
                // A cell counts the samples in which flipping the input bit changed the output
                // bit. With 300 samples, 0 means it never changed and 300 that it changed each
                // time; anything between adds to neither sum.
                never += cell.number == 0 ? 1 : 0;
                always += cell.number == 300 ? 1 : 0;
            }
        }
        EXPECT_EQ(verdict["never_flipped"].number, static_cast<double>(never)) << round;
        EXPECT_EQ(verdict["always_flipped"].number, static_cast<double>(always)) << round;
        // The worst cell is named by its row and column, counted from 0, so the two numbers index
        // the counts directly.
        const auto input = static_cast<std::size_t>(verdict["worst"]["input"].number);
        const auto output = static_cast<std::size_t>(verdict["worst"]["output"].number);
        // The bias is the distance of the flip rate from one half. A count of 120 in 300 is a rate
        // of 0.4 and a bias of 0.1; the largest possible value is 0.5, at a count of 0 or 300.
        EXPECT_DOUBLE_EQ(verdict["worst"]["bias"].number, std::abs(counts[round][input][output].number / 300 - 0.5));
        // The index starts at 0, so 8 stands for round 9, the one round expected to pass.
        EXPECT_EQ(verdict["passes"].boolean, round == 8);
    }
    // The text report of the same run says the same.
    const child_result text = lanemix_run({"analyze", "--rounds", "9", "--samples", "300", "--seed", "7"});
    EXPECT_NE(text.output.find("Full diffusion from round 9 of 9: a margin of 0 rounds."), std::string::npos)
        << text.output;
    // The report prints the seed in full, so that a reader can repeat the run from the text alone.
    EXPECT_NE(text.output.find("--seed 0x0000000000000007"), std::string::npos);
}

TEST(CliAnalyze, TheSvgIsWellFormedWithAPanelForEachRound)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string svg_path = scratch.path + "/diffusion.svg";
    const std::string json_path = scratch.path + "/diffusion.json";
    // With this multiplier 11 rounds do not reach full diffusion, so the run covers the other
    // wording of the report. Both results go to files here, which leaves standard output to the
    // text report.
    const child_result run = lanemix_run({"analyze", "--multiplier", "3", "--rounds", "11", "--samples", "200",
                                          "--seed", "1", "--svg", svg_path, "--json", json_path});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("No full diffusion within 11 rounds."), std::string::npos);
    // The directory must hold exactly the two results: a temporary file left behind by the writing
    // would show up in this list.
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"diffusion.json", "diffusion.svg"}));
    const std::string svg = read_file(svg_path);
    EXPECT_EQ(xml_problem(svg), "");
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0U);
    // The label is searched with the bracket before it and the closing tag after it. Without the
    // tag, "round 1" would also be found in the labels of rounds 10 and 11.
    for (int round = 1; round <= 11; ++round) {
        EXPECT_NE(svg.find(">round " + std::to_string(round) + "</text>"), std::string::npos) << round;
    }
    // A twelfth panel would mean that the drawing does not follow the number of rounds asked for.
    EXPECT_EQ(svg.find(">round 12</text>"), std::string::npos);
    EXPECT_NE(svg.find("never flips"), std::string::npos);
    EXPECT_NE(svg.find("always flips"), std::string::npos);
    EXPECT_TRUE(json_reader(read_file(json_path)).read().has_value());
}

// A device is written in place: renaming a file over it would replace it
// (for root, /dev/full itself).
TEST(CliAnalyze, DevicesAreWrittenInPlaceNotReplaced)
{
    // One output fails and the other does not. The run must still end with status 1 and a single
    // line, and afterwards both paths must still be character devices. One round with two samples
    // keeps the analysis itself short.
    const child_result full =
        lanemix_run({"analyze", "--rounds", "1", "--samples", "2", "--json", "/dev/full", "--svg", "/dev/null"});
    EXPECT_EQ(full.status, 1);
    const std::vector<std::string> lines = lines_of(full.errors);
    ASSERT_EQ(lines.size(), 1U) << full.errors;
    EXPECT_NE(lines[0].find("No space left on device"), std::string::npos) << lines[0];
    struct stat info {};
    ASSERT_EQ(::stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/full is no longer a device";
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/null is no longer a device";

    // The same write to a device that accepts it succeeds, so the failure above comes from the
    // full device and not from devices being refused.
    const child_result null = lanemix_run({"analyze", "--rounds", "1", "--samples", "2", "--json", "/dev/null"});
    EXPECT_EQ(null.status, 0) << null.errors;
}

// Through a symbolic link the file it names is replaced, and the link stays.
TEST(CliAnalyze, ALinkKeepsPointingAtTheNewFile)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string file = scratch.path + "/result.json";
    const std::string link = scratch.path + "/latest.json";
    {
        // The inner block closes the stream, so the old content is on disk before the program
        // runs.
        std::ofstream old(file);
        old << "old";
    }
    // The target is relative and is resolved from the directory of the link, not from the working
    // directory of the program. Following the link text without its directory would put the file
    // in the wrong place.
    ASSERT_EQ(::symlink("result.json", link.c_str()), 0);
    const child_result run = lanemix_run({"analyze", "--rounds", "1", "--samples", "2", "--json", link});
    EXPECT_EQ(run.status, 0) << run.errors;
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // The old content, "old", is not JSON, so a successful read shows that the file was replaced.
    // The list of entries below shows that no temporary file stayed beside it.
    EXPECT_TRUE(json_reader(read_file(file)).read().has_value());
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"latest.json", "result.json"}));
}

// One run, the text on standard output and the JSON in a file: 32,768
// verdicts take minutes under the sanitizers. (The same JSON for any
// number of threads: commands_test.)
// The default scan is every odd multiplier at rotation 9: its first shard
// of 64 holds every 64th of them (the whole scan is 32,768 variants, minutes
// under the sanitizers; the dealing of shards is tested with merge).
TEST(CliAnalyze, TheScanCoversEveryOddMultiplier)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string json_path = scratch / "scan.json";
    const child_result run = lanemix_run({"analyze", "--scan", "--samples", "16", "--seed", "3", "--threads", "4",
                                          "--shard", "1/64", "--json", json_path});
    ASSERT_EQ(run.status, 0) << run.errors;
    // 32768 odd multipliers dealt to 64 shards make 512 for each.
    EXPECT_NE(run.output.find("Shard 1/64 of the scan: 512 of 32768 variants"), std::string::npos) << run.output;
    const std::string text = read_file(json_path);
    const std::optional<json_value> json = json_reader(text).read();
    ASSERT_TRUE(json.has_value());
    const lanemix::tests::json_keys keys = key_order(text);
    EXPECT_EQ(keys.order, (std::vector<std::string>{"samples", "seed", "key_schedule", "rotations", "multipliers",
                                                    "shard", "variants"}));
    EXPECT_EQ((*json)["rotations"].text, "9");
    EXPECT_EQ((*json)["multipliers"].text, "0x0001-0xFFFF");
    const json_value &entries = (*json)["variants"];
    ASSERT_EQ(entries.items.size(), 512U);
    // Looks at every 31st entry, 17 of the 512, from index 0 to 496. That is enough to show the
    // pattern of the dealing across the whole shard.
    for (std::size_t index = 0; index < entries.items.size(); index += 31) {
        // The shard takes every 64th variant, and neighbouring odd multipliers are 2 apart, so its
        // entries are 128 apart: index 0 is 1, index 31 is 3969 and index 496 is 63489.
        EXPECT_EQ(entries[index]["multiplier"].number, static_cast<double>(std::size_t{128} * index + 1));
        EXPECT_EQ(entries[index]["rotation"].number, 9);
        EXPECT_EQ(keys["variants"][index].order,
                  (std::vector<std::string>{"multiplier", "rotation", "full_diffusion_round", "worst_bias"}));
    }
    // The multiplier 1 leaves the cipher linear: it never diffuses.
    EXPECT_EQ(entries[0]["full_diffusion_round"].type, json_value::kind::null);
    // 0.5 is the largest bias there is: some output bit changes in none of the samples, or in each
    // of them, when an input bit is flipped.
    EXPECT_EQ(entries[0]["worst_bias"].number, 0.5);
}

// A whole scan ranks its pairs and places the default one among them.
TEST(CliAnalyze, TheScanRanksThePairsAndPlacesTheDefaultOne)
{
    // The range holds the 32 odd values from 0x9E01 to 0x9E3F, and the default 0x9E37 is among
    // them. Without it the scan would have no default pair to place.
    const child_result run =
        lanemix_run({"analyze", "--scan", "--samples", "16", "--seed", "3", "--multipliers", "0x9E01-0x9E3F"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("Scan of 32 variants (rotations 9; multipliers 0x9E01-0x9E3F)"), std::string::npos);
    EXPECT_NE(run.output.find("The ten best pairs"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("The default pair (0x9E37, rotation 9):"), std::string::npos) << run.output;
    // Only the end of the rank is checked, so the test does not fix which place the default pair
    // takes.
    EXPECT_NE(run.output.find(" of 32\n"), std::string::npos) << run.output;
}

// The scan of a small grid, whole and as shards: the whole run's files,
// and the shards that lanemix merge reads.
struct grid_run {
    // Five rotations (8, 9, 10, 16 and 23) and 65 multipliers: the 64 odd values from 1 to 0x7F,
    // and 0x9E37. The last one with rotation 9 is the default pair, which the drawing marks.
    // Numbers are given in decimal and hex on purpose of the check further down, where the report
    // writes them in one form.
    std::vector<std::string> args = {"analyze",       "--scan",    "--rotations", "8-10,16,23", "--multipliers",
                                     "1-0x7F,0x9E37", "--samples", "200",         "--seed",     "0x5c2a0b1e9d4f3377"};
};

// Wraps the text for /bin/sh so that spaces and characters such as $ are taken literally. The text
// must not contain a single quote itself, since that would end the quoting early.
std::string shell_quoted(const std::string &text)
{
    return "'" + text + "'";
}

TEST(CliMerge, ShardsRunInParallelMergeToTheSameBytes)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const grid_run grid;
    std::vector<std::string> whole = grid.args;
    whole.insert(whole.end(),
                 {"--threads", "3", "--json", scratch.path + "/whole.json", "--svg", scratch.path + "/whole.svg"});
    const child_result unsharded = lanemix_run(whole);
    ASSERT_EQ(unsharded.status, 0) << unsharded.errors;

    // Five shards as five processes at once, as xargs -P runs them.
    // The placeholder cannot occur in a temporary directory's name.
    std::string command = "printf '%s\\n' 1 2 3 4 5 | xargs -P 5 -I @K@ " + shell_quoted(lanemix_program);
    // The grid's arguments are the same as in the whole run. Any difference here would change the
    // results and the line for repeating the run, and the files could not match.
    for (const std::string &arg : grid.args) {
        command += " " + shell_quoted(arg);
    }
    // The shell removes the quotes before xargs sees the arguments, so the placeholder is replaced
    // inside the quoted path too: shard 2/5 writes part-2.json. Each process has a file of its
    // own, and none of them writes to another's.
    command += " --threads 1 --shard @K@/5 --json " + shell_quoted(scratch.path + "/part-@K@.json");
    // The status of a pipeline is that of its last command, here xargs, which fails if one of its
    // commands does. A single check therefore covers the five processes.
    const child_result split = run_child({"/bin/sh", "-c", command});
    ASSERT_EQ(split.status, 0) << split.errors;
    EXPECT_EQ(lines_of(split.output).size(), 5U) << split.output;
    const std::optional<json_value> part = json_reader(read_file(scratch.path + "/part-2.json")).read();
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ((*part)["shard"].text, "2/5");
    // 5 rotations x 65 multipliers = 325 variants: 65 a shard.
    EXPECT_EQ((*part)["variants"].items.size(), 65U);

    // In any order.
    const child_result merged =
        lanemix_run({"merge", "--json", scratch.path + "/merged.json", "--svg", scratch.path + "/merged.svg",
                     scratch.path + "/part-3.json", scratch.path + "/part-1.json", scratch.path + "/part-5.json",
                     scratch.path + "/part-2.json", scratch.path + "/part-4.json"});
    ASSERT_EQ(merged.status, 0) << merged.errors;
    EXPECT_EQ(merged.errors, "");
    // The report of the merge equals that of the single run, so it may not mention shards, files
    // or the number of threads, which differ between the two: 3 threads there, 1 in each shard.
    EXPECT_EQ(merged.output, unsharded.output);
    EXPECT_EQ(read_file(scratch.path + "/merged.json"), read_file(scratch.path + "/whole.json"));
    EXPECT_EQ(read_file(scratch.path + "/merged.svg"), read_file(scratch.path + "/whole.svg"));
    const std::string svg = read_file(scratch.path + "/merged.svg");
    EXPECT_EQ(xml_problem(svg), "");
    // A row a rotation, 65 columns, and the default pair marked.
    EXPECT_NE(svg.find("Full diffusion by rotation and multiplier: 325 variants"), std::string::npos);
    EXPECT_NE(svg.find("stroke=\"#1f5fd1\""), std::string::npos);
    std::size_t cells = 0;
    // Counts the rectangles whose first attribute is x, starting each search one character after
    // the last match so that none is counted twice. The total has to be 340.
    for (std::size_t at = svg.find("<rect x="); at != std::string::npos; at = svg.find("<rect x=", at + 1)) {
        ++cells;
    }
    // The cells, the frame, the marker and the legend's 13 swatches.
    EXPECT_EQ(cells, 325U + 1 + 1 + 13);
    // The report writes the options in one fixed form, whatever the user typed: 1-0x7F becomes
    // 0x0001-0x007F, and the hex digits of the seed become upper case.
    EXPECT_NE(unsharded.output.find("Repeat with: lanemix analyze --scan --rotations 8-10,16,23 --multipliers "
                                    "0x0001-0x007F,0x9E37 --samples 200 --seed 0x5C2A0B1E9D4F3377"),
              std::string::npos)
        << unsharded.output;
}

// Every refusal: exit 1, one line naming the file (or the missing shard)
// and why, and no output file.
TEST(CliMerge, RefusesShardsThatDoNotMakeOneRun)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    // Runs one shard of a small grid and returns the path of its file. Two rotations and the 8 odd
    // multipliers up to 15 make 16 variants. Just the part and the seed vary, so two files differ
    // in nothing else. The check inside is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    const auto shard = [&](const std::string &name, const std::string &part, const std::string &seed) {
        std::vector<std::string> args = {"analyze",       "--scan",
                                         "--rotations",   "9,23",
                                         "--multipliers", "1-15",
                                         "--samples",     "50",
                                         "--seed",        seed,
                                         "--shard",       part,
                                         "--json",        scratch.path + "/" + name};
        const child_result run = lanemix_run(args);
        EXPECT_EQ(run.status, 0) << run.errors;
        return scratch.path + "/" + name;
    };
    const std::string one = shard("one.json", "1/3", "1");
    const std::string two = shard("two.json", "2/3", "1");
    const std::string three = shard("three.json", "3/3", "1");
    const std::string other_seed = shard("other-seed.json", "3/3", "2");
    const std::string other_count = shard("other-count.json", "3/4", "1");
    const std::string whole_run = scratch.path + "/whole.json";
    ASSERT_EQ(lanemix_run({"analyze", "--scan", "--rotations", "9,23", "--multipliers", "1-15", "--samples", "50",
                           "--seed", "1", "--json", whole_run})
                  .status,
              0);
    // The damaged files below are all made from shard 3, each with a single change, so that a
    // refusal can be traced to that change.
    const std::string text = read_file(three);
    // The temporary stream is destroyed at the end of its statement, which closes the file before
    // the path is returned and a merge reads it.
    const auto write = [&](const std::string &name, const std::string &content) {
        std::ofstream(scratch.path + "/" + name) << content;
        return scratch.path + "/" + name;
    };
    const std::string truncated = write("truncated.json", text.substr(0, text.size() / 2));
    const std::string empty = write("empty.json", "");
    std::string swapped_text = text;
    // The search text is 13 characters long and so is its replacement. The file stays well-formed
    // JSON of the same size, but one entry now claims rotation 8, which the grid of 9 and 23 does
    // not have.
    swapped_text.replace(swapped_text.find("\"rotation\": 9"), 13, "\"rotation\": 8");
    const std::string swapped = write("swapped.json", swapped_text);
    std::string biased_text = text;
    // 14 is the length of the key with its quotes, colon and space, so this is where the value
    // starts. It runs up to the closing brace because the bias is the last key of an entry. 0.75
    // is a valid number but an impossible bias, since a rate is at most 0.5 away from one half.
    const std::size_t bias_at = biased_text.find("\"worst_bias\": ") + 14;
    biased_text.replace(bias_at, biased_text.find('}', bias_at) - bias_at, "0.75");
    const std::string biased = write("biased.json", biased_text);
    std::string short_text = text;
    // Cuts out the last entry together with the comma before it. The end is the last closing brace
    // ahead of the bracket that closes the list, plus 1 to take the brace as well. What remains is
    // still valid JSON, with one variant too few.
    short_text.erase(short_text.rfind(",\n  {"),
                     short_text.rfind('}', short_text.rfind(" ]")) + 1 - short_text.rfind(",\n  {"));
    const std::string shortened = write("short.json", short_text);

    // One merge that must fail: the files in the order given, the text that names the culprit in
    // the error line, and a part of the reason.
    struct refusal {
        std::vector<std::string> files;
        std::string named;
        const char *reason;
    };
    // The spoilt file stands first, in the middle or last, and must be named wherever it is. The
    // shard of the other seed is numbered 3/3, so by its numbers that set looks complete and just
    // the seed gives it away. A whole run is refused too, although its results are complete.
    const std::vector<refusal> cases = {
        {{one, two}, "shard 3/3", "missing"},
        {{one, two, three, two}, two, "given twice"},
        {{one, two, other_seed}, other_seed, "seed differs"},
        {{one, two, other_count}, other_count, "shard count differs"},
        {{one, two, truncated}, truncated, "truncated"},
        {{empty, one, two}, empty, "truncated"},
        {{one, two, swapped}, swapped, "where the shard has"},
        {{one, biased, two}, biased, "malformed"},
        {{one, two, shortened}, shortened, "variants where the shard has"},
        {{whole_run}, whole_run, "not a shard"},
        {{one, two, scratch.path + "/missing.json"}, scratch.path + "/missing.json", "cannot open"},
        {{one, two, scratch.path}, scratch.path, "directory"},
    };
    const std::string out = scratch.path + "/merged.json";
    for (const refusal &entry : cases) {
        // Both outputs are asked for, so the checks below can show that neither is created. The
        // paths are shared by the whole table, which works because a refused merge writes nothing.
        std::vector<std::string> args = {"merge", "--json", out, "--svg", scratch.path + "/merged.svg"};
        args.insert(args.end(), entry.files.begin(), entry.files.end());
        const child_result run = lanemix_run(args);
        SCOPED_TRACE(entry.named + ": " + entry.reason);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "");
        const std::vector<std::string> lines = lines_of(run.errors);
        ASSERT_EQ(lines.size(), 1U) << run.errors;
        EXPECT_NE(lines[0].find(entry.named), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(entry.reason), std::string::npos) << lines[0];
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(scratch.path + "/merged.svg"));
    }
    // The three shards make the whole run.
    const child_result merged = lanemix_run({"merge", "--json", "-", three, one, two});
    // The same three shards, undamaged, do merge. This shows that the refusals above come from the
    // changes and not from the shards themselves.
    ASSERT_EQ(merged.status, 0) << merged.errors;
    // With "-" the JSON takes standard output for itself. If the text report were printed there as
    // well, the output would not equal the file.
    EXPECT_EQ(merged.output, read_file(whole_run));
}

TEST(CliAnalyze, TheRotationAndKeyScheduleAreNamedEverywhere)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string svg = scratch.path + "/r23.svg";
    // Standard output carries the JSON in this run, so the text report needs a second run with the
    // same options. The SVG goes to a file and is checked for the same two names.
    const child_result run =
        lanemix_run({"analyze", "--rotation", "23", "--key-schedule", "constants", "--multiplier", "0x1D65", "--rounds",
                     "12", "--samples", "500", "--seed", "5", "--json", "-", "--svg", svg});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ((*json)["rotation"].text, "23");
    EXPECT_EQ((*json)["key_schedule"].text, "constants");
    EXPECT_NE(read_file(svg).find("rotation 23, round-constant key schedule"), std::string::npos);
    const child_result text =
        lanemix_run({"analyze", "--rotation", "23", "--key-schedule", "constants", "--multiplier", "0x1D65", "--rounds",
                     "12", "--samples", "500", "--seed", "5", "--threads", "2"});
    ASSERT_EQ(text.status, 0) << text.errors;
    const std::vector<std::string> lines = lines_of(text.output);
    // The lines are indexed below, so a short output has to end the test here.
    ASSERT_GE(lines.size(), 2U);
    EXPECT_NE(lines[0].find("multiplier 0x1D65, rotation 23, key schedule with round constants"), std::string::npos)
        << lines[0];
    // The line leaves out --threads, though the run was given 2, because the number of threads
    // does not affect the result. The seed 5 is written with 16 digits.
    EXPECT_EQ(lines[1], "Repeat with: lanemix analyze --multiplier 0x1D65 --rotation 23 --key-schedule constants "
                        "--rounds 12 --samples 500 --seed 0x0000000000000005");
    // The line repeats the run.
    std::vector<std::string> again = {
        "analyze",  "--multiplier", "0x1D65",    "--rotation", "23",     "--key-schedule",     "constants",
        "--rounds", "12",           "--samples", "500",        "--seed", "0x0000000000000005", "--threads",
        "2"};
    // Takes the options from the report's own line and must get the same text, byte for byte.
    EXPECT_EQ(lanemix_run(again).output, text.output);
    // Another rotation is another cipher.
    again[4] = "9";
    EXPECT_NE(lanemix_run(again).output.substr(300), text.output.substr(300));
}

// One chunk of work starts one thread, whatever --threads asks: under a
// small address space a thousand stacks could not be had.
TEST(CliAnalyze, NoMoreThreadsThanWork)
{
#ifdef LANEMIX_SANITIZED
    // GTEST_SKIP returns from the test, so the limited runs below are not started in such a build.
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the address-space limit";
#endif
    // The limit is in units of 1024 bytes, so about 390 MiB. Even at 1 MiB each, 1024 thread
    // stacks would need far more address space than that. With exec the program takes the place of
    // the shell, keeps its limit and hands back its own exit status.
    const child_result run = run_child({"/bin/sh", "-c",
                                        "ulimit -v 400000 && exec " + shell_quoted(lanemix_program) +
                                            " analyze --rounds 2 --samples 100 --threads 1024 --json /dev/null"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    // The scan shares out its work by its own path, so it is tried under the same limit: two
    // multipliers with ten samples, and again 1024 threads asked for.
    const child_result scan = run_child({"/bin/sh", "-c",
                                         "ulimit -v 400000 && exec " + shell_quoted(lanemix_program) +
                                             " analyze --scan --multipliers 3,5 --samples 10 "
                                             "--threads 1024 --json /dev/null"});
    EXPECT_EQ(scan.status, 0) << scan.errors;
}

} // namespace

namespace {

// Into a pipe the progress line shows only with --progress (and is erased
// at the end), never with --quiet; the report is the same either way.
} // namespace
