// The option parsing of analyze, argv from the fuzz input: accepted with
// every value in range (lists ascending, each value once, multipliers odd,
// a shard K/N with 1 <= K <= N), and the same options written back parse to
// the same values; or exactly one clean line.
#include "cli/parsers.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/variant_arguments.h"

namespace {

// Turns parsed values back into an argument list. Numbers are spelled out even where the input may
// have left them at their defaults, so the list can differ from the input while its values must
// not. Options tied to one mode are written only in that mode.
std::vector<std::string> written_back(const lanemix::cli::analyze_arguments &a)
{
    const lanemix::cli::variant_options &v = a.variant;
    std::vector<std::string> out = {"--key-schedule", lanemix::key_schedule_name(v.schedule_kind),
                                    "--samples",      std::to_string(a.sampling.samples),
                                    "--threads",      std::to_string(a.sampling.threads)};
    // A scan with a rotation list drops the single --rotation in favour of --rotations; a scan
    // without a list still carries it.
    if (!a.scan || a.rotations.empty()) {
        out.insert(out.end(), {"--rotation", std::to_string(v.rotation)});
    }
    // --scan takes neither --rounds nor --multiplier, even at their defaults.
    if (!a.scan) {
        out.insert(out.end(), {"--rounds", std::to_string(v.rounds), "--multiplier", std::to_string(v.multiplier)});
    } else {
        out.emplace_back("--scan");
        // An empty list is expressed by leaving the option out, not by an empty value.
        if (!a.rotations.empty()) {
            out.insert(out.end(), {"--rotations", lanemix::support::format_list(a.rotations, false)});
        }
        if (!a.multipliers.empty()) {
            out.insert(out.end(), {"--multipliers", lanemix::support::format_list(a.multipliers, true, true)});
        }
    }
    if (a.shard_given) {
        // Index 2 and count 8 become "2/8".
        out.insert(out.end(), {"--shard", std::to_string(a.part.index) + "/" + std::to_string(a.part.count)});
    }
    // The seed_given flag is itself compared after the second parse, so a seed that was not given
    // must not be written.
    if (a.sampling.seed_given) {
        out.insert(out.end(), {"--seed", std::to_string(a.sampling.seed)});
    }
    lanemix_fuzz::add_output_arguments(out, a.outputs, a.sampling.progress);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix::cli::analyze_arguments parsed;
    // The explicit size keeps zero bytes in the input from cutting the string short.
    if (!lanemix_fuzz::accepted("analyze", std::string(reinterpret_cast<const char *>(data), size),
                                lanemix::cli::parse_analyze_arguments, parsed)) {
        return 0;
    }
    lanemix_fuzz::check_variant(parsed.variant);
    FUZZ_CHECK(parsed.sampling.samples >= 1 && parsed.sampling.threads >= 1 && parsed.sampling.threads <= 1024);
    for (std::size_t i = 0; i < parsed.rotations.size(); ++i) {
        FUZZ_CHECK(parsed.rotations[i] >= 1 && parsed.rotations[i] <= 63);
        // Strictly less proves order and uniqueness at once: 3,5 passes, while 5,3 and 3,3 both
        // fail.
        FUZZ_CHECK(i == 0 || parsed.rotations[i - 1] < parsed.rotations[i]);
    }
    for (std::size_t i = 0; i < parsed.multipliers.size(); ++i) {
        // The odd test also rules out 0.
        FUZZ_CHECK(parsed.multipliers[i] % 2 == 1 && parsed.multipliers[i] <= 0xFFFF);
        FUZZ_CHECK(i == 0 || parsed.multipliers[i - 1] < parsed.multipliers[i]);
    }
    // Holds without --shard too, so the default part must be a valid one; together the two bounds
    // force a count of at least 1.
    FUZZ_CHECK(parsed.part.index >= 1 && parsed.part.index <= parsed.part.count);
    // written_back relies on this: without --scan it writes neither list, so a filled one would be
    // lost.
    FUZZ_CHECK(parsed.scan || (parsed.rotations.empty() && parsed.multipliers.empty() && !parsed.shard_given));
    FUZZ_CHECK(!parsed.shard_given || (!parsed.outputs.json.empty() && parsed.outputs.svg.empty()));

    // A fresh object, so that an option lost on the way shows up as a default and not as a
    // leftover value.
    lanemix::cli::analyze_arguments again;
    lanemix_fuzz::reparse("analyze", written_back(parsed), lanemix::cli::parse_analyze_arguments, again);
    FUZZ_CHECK(lanemix_fuzz::same_variant(parsed.variant, again.variant));
    // The seed is compared even when none was given, so parsing must then yield the same value
    // each time.
    FUZZ_CHECK(again.sampling.samples == parsed.sampling.samples && again.sampling.seed == parsed.sampling.seed &&
               again.sampling.seed_given == parsed.sampling.seed_given &&
               again.sampling.threads == parsed.sampling.threads &&
               again.sampling.progress == parsed.sampling.progress);
    FUZZ_CHECK(again.scan == parsed.scan && again.rotations == parsed.rotations &&
               again.multipliers == parsed.multipliers && again.shard_given == parsed.shard_given &&
               again.part.index == parsed.part.index && again.part.count == parsed.part.count);
    FUZZ_CHECK(again.outputs.json == parsed.outputs.json && again.outputs.svg == parsed.outputs.svg);
    return 0;
}
