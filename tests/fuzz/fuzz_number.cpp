// Strict numbers: the parser against an independent reading of the text,
// and a number that parses prints back, in decimal and in hex, to itself.
#include <cinttypes>
#include <cstdio>

#include "support/options.h"
#include "tests/fuzz/fuzz_support.h"

using lanemix::support::number_status;
using lanemix::support::parse_number;

// Reads the text with a small parser of its own and requires parse_number to agree on status and
// value, with bounds also drawn from the input. Malformed text takes precedence over a number out
// of range, and a refusal must leave the output variable untouched. Accepted values are printed in
// three notations and parsed again under the same bounds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::input in{data, size};
    std::uint64_t min = in.number(8);
    std::uint64_t max = in.number(8);
    // Ordered bounds keep the range from being empty.
    if (min > max) {
        std::swap(min, max);
    }
    const std::string text = in.rest();

    // The text as the rule reads it: digits after an optional 0x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    bool well_formed = !digits.empty();
    std::uint64_t expected = 0;
    bool beyond = false; // past 2^64 - 1
    for (const char c : digits) {
        const bool decimal = c >= '0' && c <= '9';
        const bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!decimal && !(hex && letter)) {
            well_formed = false;
            break;
        }
        // Setting bit 0x20 lowers the letter: F (0x46) becomes f (0x66), and 0x66 - 0x61 + 10 is
        // 15.
        const unsigned digit = decimal ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        const std::uint64_t base = hex ? 16U : 10U;
        // Tests before multiplying, since the product would wrap. In decimal, 1844674407370955161
        // may still take a 5 but not a 6. The loop goes on after an overflow because a later bad
        // character still makes the text malformed.
        if (expected > (~std::uint64_t{0} - digit) / base) {
            beyond = true;
        } else {
            expected = expected * base + digit;
        }
    }

    std::uint64_t value = 0x5EED;
    const number_status status = parse_number(text, min, max, value);
    if (!well_formed) {
        FUZZ_CHECK(status == number_status::malformed);
        FUZZ_CHECK(value == 0x5EED);
        return 0;
    }
    const bool in_range = !beyond && expected >= min && expected <= max;
    FUZZ_CHECK(status == (in_range ? number_status::ok : number_status::out_of_range));
    if (status != number_status::ok) {
        FUZZ_CHECK(value == 0x5EED);
        return 0;
    }
    FUZZ_CHECK(value == expected);
    char printed[3][32];
    (void)std::snprintf(printed[0], sizeof printed[0], "%" PRIu64, value);
    (void)std::snprintf(printed[1], sizeof printed[1], "0x%" PRIx64, value);
    (void)std::snprintf(printed[2], sizeof printed[2], "0X%" PRIX64, value);
    for (const char *back : printed) {
        std::uint64_t again = 0;
        FUZZ_CHECK(parse_number(back, min, max, again) == number_status::ok);
        FUZZ_CHECK(again == value);
    }
    return 0;
}
