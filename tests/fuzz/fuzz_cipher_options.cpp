// The option parsing of encrypt and decrypt, argv from the fuzz input: the
// parser either accepts, with every value in its range and given back by
// the same options written out, or prints exactly one clean line; --help
// prints nothing yet.
#include "fuzz_support.h"
#include "parsers.h"
#include "variant_arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::input in{data, size};
    const bool decrypt = (in.number(1) & 1U) != 0;
    lanemix_fuzz::arguments args(decrypt ? "decrypt" : "encrypt", in.rest());
    lanemix::cli::cipher_arguments parsed;
    lanemix::cli::parse_outcome outcome{};
    std::string message;
    {
        lanemix_fuzz::captured_stderr errors;
        outcome = lanemix::cli::parse_cipher_arguments(args.argc(), args.argv(), decrypt, parsed);
        message = errors.text();
    }
    switch (outcome) {
    case lanemix::cli::parse_outcome::usage:
        FUZZ_CHECK(lanemix_fuzz::one_clean_line(message));
        FUZZ_CHECK(message.find("see 'lanemix ") != std::string::npos);
        break;
    case lanemix::cli::parse_outcome::help:
        FUZZ_CHECK(message.empty());
        break;
    case lanemix::cli::parse_outcome::run: {
        FUZZ_CHECK(message.empty());
        const lanemix::cli::variant_options &v = parsed.variant;
        FUZZ_CHECK(v.have_key);
        FUZZ_CHECK(v.rounds >= 1 && v.rounds <= 16);
        FUZZ_CHECK(v.multiplier % 2 == 1 && v.multiplier <= 0xFFFF);
        FUZZ_CHECK(v.rotation >= 1 && v.rotation <= 63);
        // Every operand became a block.
        std::size_t operands = 0;
        for (int index = 1; index < args.argc(); ++index) {
            operands += args.strings[static_cast<std::size_t>(index)].size() == 16 ? 1U : 0U;
        }
        FUZZ_CHECK(parsed.blocks.size() <= operands);
        std::string joined;
        for (const std::string &arg : lanemix_fuzz::variant_arguments(v, true)) {
            joined += arg + std::string(1, '\0');
        }
        joined += "--";
        for (const auto &block : parsed.blocks) {
            joined += std::string(1, '\0');
            for (const unsigned char byte : block) {
                joined += "0123456789abcdef"[byte >> 4];
                joined += "0123456789abcdef"[byte & 15];
            }
        }
        lanemix_fuzz::arguments rebuilt(decrypt ? "decrypt" : "encrypt", joined);
        lanemix::cli::cipher_arguments reparsed;
        FUZZ_CHECK(lanemix::cli::parse_cipher_arguments(rebuilt.argc(), rebuilt.argv(), decrypt, reparsed) ==
                   lanemix::cli::parse_outcome::run);
        FUZZ_CHECK(lanemix_fuzz::same_variant(v, reparsed.variant));
        FUZZ_CHECK(reparsed.blocks == parsed.blocks);
        break;
    }
    }
    return 0;
}
