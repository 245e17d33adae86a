// The option parsing of stream, argv from the fuzz input: accepted with
// every value in range and given back by the same options written out, or
// exactly one clean line.
#include "cli/parsers.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/variant_arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix::cli::stream_arguments parsed;
    if (!lanemix_fuzz::accepted("stream", std::string(reinterpret_cast<const char *>(data), size),
                                lanemix::cli::parse_stream_arguments, parsed)) {
        return 0;
    }
    const lanemix::cli::variant_options &v = parsed.variant;
    lanemix_fuzz::check_variant(v);
    std::vector<std::string> again = lanemix_fuzz::variant_arguments(v, v.have_key);
    again.insert(again.end(), {"--offset", std::to_string(parsed.offset)});
    if (!parsed.endless) {
        again.insert(again.end(), {"--bytes", std::to_string(parsed.bytes)});
    }
    lanemix::cli::stream_arguments reparsed;
    lanemix_fuzz::reparse("stream", again, lanemix::cli::parse_stream_arguments, reparsed);
    FUZZ_CHECK(lanemix_fuzz::same_variant(v, reparsed.variant));
    FUZZ_CHECK(reparsed.endless == parsed.endless && reparsed.bytes == parsed.bytes &&
               reparsed.offset == parsed.offset);
    return 0;
}
