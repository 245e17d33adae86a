// K/N: a shard that parses has 1 <= K <= N <= the bound, and prints back,
// as "K/N", to the same shard.
#include <cinttypes>
#include <cstdio>

#include "support/options.h"
#include "tests/fuzz/fuzz_support.h"

// Parses a shard under a bound taken from the input, checks its limits, then prints it and parses
// it again. The starting pair 77, 99 reveals a refusal that writes to its output.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::input in{data, size};
    // An even first byte gives a bound of 0 to 65535; with 0, nothing may be accepted.
    const std::uint64_t bound = in.number(1) & 1U ? ~std::uint64_t{0} : in.number(2);
    const std::string text = in.rest();
    lanemix::support::shard value{77, 99};
    if (!lanemix::support::parse_shard(text, bound, value)) {
        FUZZ_CHECK(value.index == 77 && value.count == 99);
        return 0;
    }
    FUZZ_CHECK(value.index >= 1 && value.index <= value.count && value.count <= bound);
    // First and last slash must coincide, ruling out 1/2/3.
    FUZZ_CHECK(text.find('/') == text.rfind('/'));
    char printed[48];
    (void)std::snprintf(printed, sizeof printed, "%" PRIu64 "/%" PRIu64, value.index, value.count);
    lanemix::support::shard again;
    FUZZ_CHECK(lanemix::support::parse_shard(printed, bound, again));
    FUZZ_CHECK(again.index == value.index && again.count == value.count);
    return 0;
}
