// The option parsing of symmetry, argv from the fuzz input: accepted with
// every value in range and given back by the same options written out, or
// exactly one clean line.
#include "cli/parsers.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/variant_arguments.h"

// Parses the fuzz bytes as a symmetry command line and stops early when the parser does not accept
// them. Accepted values are checked against their ranges, written out as a plain argument list and
// parsed a second time. The two results are then compared field by field, so a value that one
// parse loses or reads differently shows up.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix::cli::symmetry_arguments parsed;
    if (!lanemix_fuzz::accepted("symmetry", std::string(reinterpret_cast<const char *>(data), size),
                                lanemix::cli::parse_symmetry_arguments, parsed)) {
        return 0;
    }
    const lanemix::cli::symmetry_arguments &a = parsed;
    const lanemix::cipher_variant &v = a.config.variant;
    FUZZ_CHECK(v.rounds >= 1 && v.rounds <= 16 && v.multiplier % 2 == 1 && v.rotation >= 1 && v.rotation <= 63);
    // The inverse undoes the multiplier modulo 2^16: for 3 it is 0xAAAB, as 3 * 0xAAAB = 0x20001,
    // which the cast cuts to 1. The multiplier is made unsigned first because 16-bit operands
    // would promote to int, and 0xFFFF * 0xFFFF overflows that.
    FUZZ_CHECK(static_cast<std::uint16_t>(static_cast<unsigned>(v.multiplier) * v.inverse) == 1U);
    FUZZ_CHECK(a.config.samples >= 1 && a.config.samples <= lanemix::analysis::max_symmetry_samples);
    FUZZ_CHECK(a.config.threads >= 1 && a.config.threads <= 1024);
    std::vector<std::string> again = {
        "--rounds",   std::to_string(v.rounds),         "--multiplier",   std::to_string(v.multiplier),
        "--rotation", std::to_string(v.rotation),       "--key-schedule", lanemix::key_schedule_name(v.schedule_kind),
        "--samples",  std::to_string(a.config.samples), "--threads",      std::to_string(a.config.threads)};
    // Written only when given: a --seed added here would set seed_given in the second parse and
    // fail the comparison below. Without it, both parses must settle on the same seed.
    if (a.sampling.seed_given) {
        again.insert(again.end(), {"--seed", std::to_string(a.config.seed)});
    }
    lanemix_fuzz::add_output_arguments(again, a.outputs, a.sampling.progress);
    lanemix::cli::symmetry_arguments reparsed;
    lanemix_fuzz::reparse("symmetry", again, lanemix::cli::parse_symmetry_arguments, reparsed);
    const lanemix::cipher_variant &w = reparsed.config.variant;
    FUZZ_CHECK(w.rounds == v.rounds && w.multiplier == v.multiplier && w.rotation == v.rotation &&
               w.schedule_kind == v.schedule_kind);
    FUZZ_CHECK(reparsed.config.samples == a.config.samples && reparsed.config.seed == a.config.seed &&
               reparsed.config.threads == a.config.threads && reparsed.sampling.seed_given == a.sampling.seed_given);
    FUZZ_CHECK(reparsed.outputs.json == a.outputs.json && reparsed.outputs.svg == a.outputs.svg &&
               reparsed.sampling.progress == a.sampling.progress);
    return 0;
}
