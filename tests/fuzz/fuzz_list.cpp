// Lists and ranges (--rotations, --multipliers): a list that parses is
// ascending, each value once, in range (and odd where asked), holds exactly
// the numbers its items name (counted independently, item by item), and
// format_list writes it back, in decimal and in hex, to a text that parses
// to the same list. A refusal is one line.
#include <set>

#include "support/options.h"
#include "tests/fuzz/fuzz_support.h"

using lanemix::support::number_status;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::input in{data, size};
    // The bounds of the program's lists: rotations 1..63, odd multipliers
    // 1..0xFFFF; others small.
    const unsigned form = static_cast<unsigned>(in.number(1));
    const bool odd = (form & 1U) != 0;
    const std::uint64_t min = form & 2U ? 1 : in.number(1);
    const std::uint64_t max = form & 4U ? (odd ? 0xFFFF : 63) : min + in.number(2) % 4096;
    const std::string text = in.rest();

    std::vector<std::uint64_t> values = {12345};
    std::string error;
    if (!lanemix::support::parse_list(text, min, max, odd, values, error)) {
        FUZZ_CHECK(values.size() == 1 && values[0] == 12345);
        FUZZ_CHECK(!error.empty() && lanemix_fuzz::one_clean_line(error + "\n"));
        return 0;
    }
    for (std::size_t index = 0; index < values.size(); ++index) {
        FUZZ_CHECK(values[index] >= min && values[index] <= max);
        FUZZ_CHECK(!odd || values[index] % 2 == 1);
        FUZZ_CHECK(index == 0 || values[index - 1] < values[index]);
    }
    // Each item on its own: a number, or FIRST-LAST (every odd number
    // between with `odd`); no number named twice.
    std::multiset<std::uint64_t> named;
    for (std::size_t start = 0;;) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        FUZZ_CHECK(lanemix::support::parse_number(item.substr(0, dash), min, max, first) == number_status::ok);
        FUZZ_CHECK(lanemix::support::parse_number(dash == std::string::npos ? item : item.substr(dash + 1), min, max,
                                                  last) == number_status::ok);
        FUZZ_CHECK(first <= last);
        for (std::uint64_t value = first; value <= last; value += odd ? 2 : 1) {
            named.insert(value);
        }
        if (comma == text.size()) {
            break;
        }
        start = comma + 1;
    }
    FUZZ_CHECK(std::vector<std::uint64_t>(named.begin(), named.end()) == values);
    for (const bool hex : {false, true}) {
        std::vector<std::uint64_t> again;
        FUZZ_CHECK(
            lanemix::support::parse_list(lanemix::support::format_list(values, odd, hex), min, max, odd, again, error));
        FUZZ_CHECK(again == values);
    }
    return 0;
}
