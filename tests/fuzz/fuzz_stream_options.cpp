// The option parsing of stream, argv from the fuzz input: accepted with
// every value in range and given back by the same options written out, or
// exactly one clean line.
#include "cli/parsers.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/variant_arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::arguments args("stream", std::string(reinterpret_cast<const char *>(data), size));
    lanemix::cli::stream_arguments parsed;
    if (lanemix_fuzz::checked_parse([&] {
            return lanemix::cli::parse_stream_arguments(args.argc(), args.argv(), parsed);
        }) != lanemix::support::parse_outcome::run) {
        return 0;
    }
    const lanemix::cli::variant_options &v = parsed.variant;
    lanemix_fuzz::check_variant(v);
    std::vector<std::string> again = lanemix_fuzz::variant_arguments(v, v.have_key);
    again.insert(again.end(), {"--offset", std::to_string(parsed.offset)});
    if (!parsed.endless) {
        again.insert(again.end(), {"--bytes", std::to_string(parsed.bytes)});
    }
    lanemix_fuzz::arguments rebuilt("stream", lanemix_fuzz::joined(again));
    lanemix::cli::stream_arguments reparsed;
    FUZZ_CHECK(lanemix::cli::parse_stream_arguments(rebuilt.argc(), rebuilt.argv(), reparsed) ==
               lanemix::support::parse_outcome::run);
    FUZZ_CHECK(lanemix_fuzz::same_variant(v, reparsed.variant));
    FUZZ_CHECK(reparsed.endless == parsed.endless && reparsed.bytes == parsed.bytes &&
               reparsed.offset == parsed.offset);
    return 0;
}
