// Hex blocks and keys: accepted exactly when the text is two hex digits a
// byte, and the bytes print back to the text in lower case.
#include "support/options.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::input in{data, size};
    // 8 (a block) and 16 (a key) most often, any size up to 32 otherwise.
    const unsigned form = static_cast<unsigned>(in.number(1));
    const std::size_t bytes = form % 4 == 0 ? 8 : form % 4 == 1 ? 16 : form % 33;
    const std::string text = in.rest();
    unsigned char parsed[32];
    std::fill(std::begin(parsed), std::end(parsed), 0xA5);
    const bool ok = lanemix::support::parse_hex(text, parsed, bytes);
    bool hex = text.size() == 2 * bytes;
    for (const char c : text) {
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    }
    FUZZ_CHECK(ok == hex);
    if (!ok) {
        return 0;
    }
    std::string lower;
    for (std::size_t index = 0; index < bytes; ++index) {
        const char *digits = "0123456789abcdef";
        lower += digits[parsed[index] >> 4];
        lower += digits[parsed[index] & 15];
    }
    FUZZ_CHECK(lower == lanemix_fuzz::lower_hex(text));
    return 0;
}
