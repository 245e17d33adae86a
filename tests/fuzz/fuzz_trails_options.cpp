// The option parsing of trails and component, argv from the fuzz input (the
// first byte chooses the command): accepted with every value in range, and
// the same options written back parse to the same values; or exactly one
// clean line.
#include "cli/parsers.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/variant_arguments.h"

namespace {

// Checks the parsers of trails and component by a round trip. The first input byte picks the
// command and the rest becomes its arguments. What the parser accepts is range-checked, turned
// back into options, parsed again and compared with the first result. Input that is not accepted
// ends the run early, after the check of its message in the shared helpers.
void trails(const std::string &text)
{
    lanemix::cli::trails_arguments parsed;
    if (!lanemix_fuzz::accepted("trails", text, lanemix::cli::parse_trails_arguments, parsed)) {
        return;
    }
    lanemix_fuzz::check_variant(parsed.variant);
    FUZZ_CHECK(parsed.threads >= 1 && parsed.threads <= 1024 && parsed.time_limit <= 1000000);
    // An empty list must be ruled out before kind_argument, which reads the first element whenever
    // there are not exactly two.
    FUZZ_CHECK(parsed.kinds.size() == 1 || parsed.kinds.size() == 2);
    // The key is left out, yet same_variant compares it too, so both parses must end with the same
    // key and the same have_key.
    std::vector<std::string> out = lanemix_fuzz::variant_arguments(parsed.variant, false);
    const char *kind = lanemix_fuzz::kind_argument(parsed.kinds);
    out.insert(out.end(),
               {"--kind", kind, "--threads", std::to_string(parsed.threads), "--seed", std::to_string(parsed.seed)});
    // Zero stands for no limit option, so it is written as no option at all and must come back as
    // zero.
    if (parsed.time_limit > 0) {
        out.insert(out.end(), {"--time-limit", std::to_string(parsed.time_limit)});
    }
    if (parsed.verify) {
        out.emplace_back("--verify");
    }
    lanemix_fuzz::add_output_arguments(out, parsed.outputs, parsed.progress);
    lanemix::cli::trails_arguments again;
    lanemix_fuzz::reparse("trails", out, lanemix::cli::parse_trails_arguments, again);
    FUZZ_CHECK(lanemix_fuzz::same_variant(parsed.variant, again.variant));
    FUZZ_CHECK(again.threads == parsed.threads && again.time_limit == parsed.time_limit && again.seed == parsed.seed &&
               again.verify == parsed.verify && again.kinds == parsed.kinds);
    FUZZ_CHECK(again.outputs.json == parsed.outputs.json && again.outputs.svg == parsed.outputs.svg &&
               again.progress == parsed.progress);
}

void component(const std::string &text)
{
    lanemix::cli::component_arguments parsed;
    if (!lanemix_fuzz::accepted("component", text, lanemix::cli::parse_component_arguments, parsed)) {
        return;
    }
    lanemix_fuzz::check_variant(parsed.variant);
    // Of the variant, only the multiplier is written back and compared; the rounds and rotation
    // are just range-checked above.
    std::vector<std::string> out = {"--multiplier", std::to_string(parsed.variant.multiplier), "--threads",
                                    std::to_string(parsed.threads)};
    lanemix_fuzz::add_output_arguments(out, parsed.outputs, parsed.progress);
    lanemix::cli::component_arguments again;
    lanemix_fuzz::reparse("component", out, lanemix::cli::parse_component_arguments, again);
    FUZZ_CHECK(again.variant.multiplier == parsed.variant.multiplier && again.threads == parsed.threads &&
               again.outputs.json == parsed.outputs.json && again.progress == parsed.progress);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::input in{data, size};
    // The lowest bit decides: a first byte of 'a' (0x61) goes to component, 'b' (0x62) to trails.
    if ((in.number(1) & 1U) != 0) {
        component(in.rest());
    } else {
        trails(in.rest());
    }
    return 0;
}
