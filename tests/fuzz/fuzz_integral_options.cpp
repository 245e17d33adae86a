// The option parsing of integral, argv from the fuzz input: accepted with
// every value in range, and the same options written back parse to the same
// values; or exactly one clean line.
#include <bit>

#include "analysis/integral/integral.h"
#include "cli/parsers.h"
#include "support/options.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/variant_arguments.h"

// Checks the integral parser by a round trip: accepted arguments are range checked, rebuilt from
// the parsed fields and parsed again, and both results must match. The cube is held as a 64-bit
// mask but written as a list of bit positions, so the mask is unpacked before the arguments are
// built.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::input in{data, size};
    lanemix::cli::integral_arguments parsed;
    if (!lanemix_fuzz::accepted("integral", in.rest(), lanemix::cli::parse_integral_arguments, parsed)) {
        return 0;
    }
    lanemix_fuzz::check_variant(parsed.variant);
    // Each set bit of the mask is one cube dimension, so the bit count is the dimension; an empty
    // cube is not allowed even when searching.
    FUZZ_CHECK(std::popcount(parsed.cube) >= 1 && std::popcount(parsed.cube) <= lanemix::analysis::max_cube_dimension);
    FUZZ_CHECK(parsed.trials >= 1 && parsed.trials <= 64 && parsed.max_dimension >= 1 &&
               parsed.max_dimension <= lanemix::analysis::max_search_dimension);
    FUZZ_CHECK(parsed.threads >= 1 && parsed.threads <= 1024 && parsed.trails_seconds <= 1000000);
    std::vector<std::string> out = lanemix_fuzz::variant_arguments(parsed.variant, false);
    std::vector<std::uint64_t> bits;
    // Collects the set positions in ascending order: a mask of 0x15 gives 0, 2, 4.
    for (int b = 0; b < 64; ++b) {
        if (((parsed.cube >> b) & 1U) != 0) {
            bits.push_back(static_cast<std::uint64_t>(b));
        }
    }
    // Search mode writes the maximum dimension and no cube, the other mode the reverse. Both
    // fields are compared below either way, so the one left out must get the same value in both
    // parses.
    if (parsed.search) {
        out.insert(out.end(), {"--search", "--max-dimension", std::to_string(parsed.max_dimension)});
    } else {
        out.insert(out.end(), {"--cube", lanemix::support::format_list(bits, false)});
    }
    out.insert(out.end(), {"--trials", std::to_string(parsed.trials), "--seed", std::to_string(parsed.seed),
                           "--threads", std::to_string(parsed.threads)});
    if (parsed.independent_subkeys) {
        out.emplace_back("--independent-subkeys");
    }
    // Zero seconds is written by omitting the option, so a parse without it must give zero again.
    if (parsed.trails_seconds > 0) {
        out.insert(out.end(), {"--trails", std::to_string(parsed.trails_seconds)});
    }
    lanemix_fuzz::add_output_arguments(out, parsed.outputs, parsed.progress);
    lanemix::cli::integral_arguments again;
    lanemix_fuzz::reparse("integral", out, lanemix::cli::parse_integral_arguments, again);
    FUZZ_CHECK(lanemix_fuzz::same_variant(parsed.variant, again.variant));
    FUZZ_CHECK(
        again.cube == parsed.cube && again.search == parsed.search && again.max_dimension == parsed.max_dimension &&
        again.trials == parsed.trials && again.seed == parsed.seed && again.threads == parsed.threads &&
        again.independent_subkeys == parsed.independent_subkeys && again.trails_seconds == parsed.trails_seconds);
    FUZZ_CHECK(again.outputs.json == parsed.outputs.json && again.outputs.svg == parsed.outputs.svg &&
               again.progress == parsed.progress);
    return 0;
}
