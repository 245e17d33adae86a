// Lists and ranges: a list that parses is ascending, without duplicates,
// in range and no longer than allowed, and holds exactly the numbers its
// items name (counted independently, item by item).
#include <set>

#include "fuzz_support.h"
#include "options.h"

using lanemix::cli::list_status;
using lanemix::cli::number_status;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::input in{data, size};
    const unsigned form = static_cast<unsigned>(in.number(1));
    // Small bounds mostly, so that the independent count stays cheap; the
    // whole 64-bit range sometimes, to reach the overflow edges.
    std::uint64_t min = form & 1U ? in.number(8) : in.number(2);
    std::uint64_t max = form & 2U ? ~std::uint64_t{0} : min + in.number(2);
    if (max < min) {
        max = min;
    }
    const std::size_t max_count = static_cast<std::size_t>(in.number(2)) % 5000;
    const std::string text = in.rest();

    std::vector<std::uint64_t> values = {12345};
    const list_status status = lanemix::cli::parse_list(text, min, max, max_count, values);
    if (status != list_status::ok) {
        FUZZ_CHECK(values.size() == 1 && values[0] == 12345);
        if (status == list_status::too_many) {
            FUZZ_CHECK(!text.empty());
        }
        return 0;
    }
    FUZZ_CHECK(values.size() <= max_count);
    for (std::size_t index = 0; index < values.size(); ++index) {
        FUZZ_CHECK(values[index] >= min && values[index] <= max);
        FUZZ_CHECK(index == 0 || values[index - 1] < values[index]);
    }
    // Each item on its own: a number, or FIRST-LAST, all of it in the list.
    std::set<std::uint64_t> expected;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        FUZZ_CHECK(lanemix::cli::parse_number(item.substr(0, dash), min, max, first) == number_status::ok);
        FUZZ_CHECK(lanemix::cli::parse_number(dash == std::string::npos ? item : item.substr(dash + 1), min, max,
                                              last) == number_status::ok);
        FUZZ_CHECK(first <= last);
        FUZZ_CHECK(last - first < max_count);
        for (std::uint64_t value = first;; ++value) {
            expected.insert(value);
            if (value == last) {
                break;
            }
        }
        if (comma == text.size()) {
            break;
        }
        start = comma + 1;
    }
    FUZZ_CHECK(std::vector<std::uint64_t>(expected.begin(), expected.end()) == values);
    return 0;
}
