// The option parsing of stream, argv from the fuzz input: accepted with
// every value in range and given back by the same options written out, or
// exactly one clean line.
#include "fuzz_support.h"
#include "parsers.h"
#include "variant_arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::arguments args("stream", std::string(reinterpret_cast<const char *>(data), size));
    lanemix::cli::stream_arguments parsed;
    lanemix::cli::parse_outcome outcome{};
    std::string message;
    {
        lanemix_fuzz::captured_stderr errors;
        outcome = lanemix::cli::parse_stream_arguments(args.argc(), args.argv(), parsed);
        message = errors.text();
    }
    switch (outcome) {
    case lanemix::cli::parse_outcome::usage:
        FUZZ_CHECK(lanemix_fuzz::one_clean_line(message));
        break;
    case lanemix::cli::parse_outcome::help:
        FUZZ_CHECK(message.empty());
        break;
    case lanemix::cli::parse_outcome::run: {
        FUZZ_CHECK(message.empty());
        const lanemix::cli::variant_options &v = parsed.variant;
        FUZZ_CHECK(v.rounds >= 1 && v.rounds <= 16);
        FUZZ_CHECK(v.multiplier % 2 == 1 && v.multiplier <= 0xFFFF);
        FUZZ_CHECK(v.rotation >= 1 && v.rotation <= 63);
        std::vector<std::string> again = lanemix_fuzz::variant_arguments(v, v.have_key);
        again.insert(again.end(), {"--offset", std::to_string(parsed.offset)});
        if (!parsed.endless) {
            again.insert(again.end(), {"--bytes", std::to_string(parsed.bytes)});
        }
        std::string joined;
        for (const std::string &arg : again) {
            joined += arg + std::string(1, '\0');
        }
        lanemix_fuzz::arguments rebuilt("stream", joined);
        lanemix::cli::stream_arguments reparsed;
        FUZZ_CHECK(lanemix::cli::parse_stream_arguments(rebuilt.argc(), rebuilt.argv(), reparsed) ==
                   lanemix::cli::parse_outcome::run);
        FUZZ_CHECK(lanemix_fuzz::same_variant(v, reparsed.variant));
        FUZZ_CHECK(reparsed.endless == parsed.endless && reparsed.bytes == parsed.bytes &&
                   reparsed.offset == parsed.offset);
        break;
    }
    }
    return 0;
}
