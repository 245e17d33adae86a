// The option parsing of differentials, argv from the fuzz input: accepted
// with every value in range (--input and --output together), and the same
// options written back parse to the same values; or exactly one clean line.
#include "cli/parsers.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/variant_arguments.h"

// Feeds the fuzz bytes to the differentials parser as arguments and stops at once when they are
// refused. Accepted values first pass the range checks, then are spelled out as a fresh argument
// list and parsed a second time. The two results must agree field by field, so a value the parser
// changes or drops on the way shows up as a difference.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::input in{data, size};
    lanemix::cli::differentials_arguments parsed;
    if (!lanemix_fuzz::accepted("differentials", in.rest(), lanemix::cli::parse_differentials_arguments, parsed)) {
        return 0;
    }
    lanemix_fuzz::check_variant(parsed.variant);
    FUZZ_CHECK(parsed.threads >= 1 && parsed.threads <= 1024);
    FUZZ_CHECK(parsed.cut >= 1 && parsed.cut <= 32 && parsed.states >= 1 && parsed.states <= (1U << 26));
    FUZZ_CHECK(parsed.paths >= 1000 && parsed.paths <= (1U << 30));
    // Zero means not given for both values, so they must be zero together or nonzero together:
    // input 5 with output 0 compares false with true and fails.
    FUZZ_CHECK((parsed.input == 0) == (parsed.output == 0));
    FUZZ_CHECK(parsed.kinds.size() == 1 || parsed.kinds.size() == 2);
    std::vector<std::string> out = lanemix_fuzz::variant_arguments(parsed.variant, false);
    const char *kind = lanemix_fuzz::kind_argument(parsed.kinds);
    out.insert(out.end(), {"--kind", kind, "--threads", std::to_string(parsed.threads), "--seed",
                           std::to_string(parsed.seed), "--cut", std::to_string(parsed.cut), "--states",
                           std::to_string(parsed.states), "--paths", std::to_string(parsed.paths)});
    // Only one side of this choice is written out, yet the final comparison covers both. With a
    // pair given, the time limit is left out and must still come back equal, so it has to match
    // what a parse without that option yields.
    if (parsed.input != 0) {
        out.insert(out.end(), {"--input", std::to_string(parsed.input), "--output", std::to_string(parsed.output)});
    } else {
        out.insert(out.end(), {"--trail-time-limit", std::to_string(parsed.trail_time_limit)});
    }
    // A flag without a value: leaving it out must parse back to false.
    if (parsed.verify) {
        out.emplace_back("--verify");
    }
    lanemix_fuzz::add_output_arguments(out, parsed.outputs, parsed.progress);
    lanemix::cli::differentials_arguments again;
    lanemix_fuzz::reparse("differentials", out, lanemix::cli::parse_differentials_arguments, again);
    FUZZ_CHECK(lanemix_fuzz::same_variant(parsed.variant, again.variant));
    FUZZ_CHECK(again.threads == parsed.threads && again.seed == parsed.seed && again.verify == parsed.verify &&
               again.kinds == parsed.kinds && again.cut == parsed.cut && again.states == parsed.states &&
               again.paths == parsed.paths && again.input == parsed.input && again.output == parsed.output &&
               again.trail_time_limit == parsed.trail_time_limit);
    FUZZ_CHECK(again.outputs.json == parsed.outputs.json && again.outputs.svg == parsed.outputs.svg &&
               again.progress == parsed.progress);
    return 0;
}
