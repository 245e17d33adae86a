// The option parsing of encrypt and decrypt, argv from the fuzz input: the
// parser either accepts, with every value in its range and given back by
// the same options written out, or prints exactly one clean line; --help
// prints nothing yet.
#include "cli/parsers.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/variant_arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::input in{data, size};
    const bool decrypt = (in.number(1) & 1U) != 0;
    const char *command = decrypt ? "decrypt" : "encrypt";
    const auto parse = [decrypt](int argc, char **argv, lanemix::cli::cipher_arguments &a) {
        return lanemix::cli::parse_cipher_arguments(argc, argv, decrypt, a);
    };
    lanemix::cli::cipher_arguments parsed;
    if (!lanemix_fuzz::accepted(command, in.rest(), parse, parsed)) {
        return 0;
    }
    const lanemix::cli::variant_options &v = parsed.variant;
    FUZZ_CHECK(v.have_key);
    lanemix_fuzz::check_variant(v);
    std::vector<std::string> again = lanemix_fuzz::variant_arguments(v, true);
    again.emplace_back("--");
    for (const auto &block : parsed.blocks) {
        std::string hex;
        for (const unsigned char byte : block) {
            hex += "0123456789abcdef"[byte >> 4];
            hex += "0123456789abcdef"[byte & 15];
        }
        again.push_back(hex);
    }
    lanemix::cli::cipher_arguments reparsed;
    lanemix_fuzz::reparse(command, again, parse, reparsed);
    FUZZ_CHECK(lanemix_fuzz::same_variant(v, reparsed.variant));
    FUZZ_CHECK(reparsed.blocks == parsed.blocks);
    return 0;
}
