// What messages show of the input: never a control byte or a byte that is
// not UTF-8, never more than a bounded length, and printable text shown as
// it is.
#include "support/options.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Walks the text one sequence at a time, taking the length from the lead byte and then checking
// the bytes that follow. The entry point applies this to the output of shown for arbitrary text
// and a varying limit, then checks control bytes, length, unchanged plain text and the marks left
// by shortening.
bool valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // C0 and C1 could only start overlong forms, and lead bytes above F4 lie past U+10FFFF, so
        // these get length 0, as does a stray continuation byte.
        const std::size_t length = byte < 0x80                    ? 1
                                   : byte >= 0xC2 && byte <= 0xDF ? 2
                                   : byte >= 0xE0 && byte <= 0xEF ? 3
                                   : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                                  : 0;
        // Catches a sequence cut off by the end, so the reads below stay inside the text.
        if (length == 0 || text.size() - at < length) {
            return false;
        }
        for (std::size_t index = 1; index < length; ++index) {
            if ((static_cast<unsigned char>(text[at + index]) & 0xC0U) != 0x80U) {
                return false;
            }
        }
        // The C1 controls, U+0080 to U+009F.
        if (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            return false;
        }
        at += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::input in{data, size};
    // Limits run from 8 to 263.
    const std::size_t limit = 8 + static_cast<std::size_t>(in.number(1));
    const std::string text = in.rest();
    const std::string shown = lanemix::support::shown(text, limit);
    FUZZ_CHECK(valid_utf8(shown));
    for (const char c : shown) {
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    // The result may outgrow the limit, but only so far: 96 bytes for a limit of 8.
    FUZZ_CHECK(shown.size() <= 4 * limit + 64);
    bool plain = text.size() <= limit;
    for (const char c : text) {
        // Bytes from 0x80 up fail here whether char is signed or not.
        plain = plain && c >= 0x20 && c < 0x7F;
    }
    if (plain) {
        FUZZ_CHECK(shown == text);
    }
    if (text.size() > limit) {
        FUZZ_CHECK(shown.find("...") != std::string::npos);
        FUZZ_CHECK(shown.find(" bytes)") != std::string::npos);
    }
    return 0;
}
