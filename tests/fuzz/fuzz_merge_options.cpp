// The option parsing of merge, argv from the fuzz input: accepted with at
// least one shard file, and the same options written back parse to the
// same values; or exactly one clean line.
#include "cli/parsers.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/variant_arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix::cli::merge_arguments parsed;
    if (!lanemix_fuzz::accepted("merge", std::string(reinterpret_cast<const char *>(data), size),
                                lanemix::cli::parse_merge_arguments, parsed)) {
        return 0;
    }
    FUZZ_CHECK(!parsed.shards.empty());
    std::vector<std::string> out;
    lanemix_fuzz::add_output_arguments(out, parsed.outputs, parsed.progress);
    out.emplace_back("--");
    out.insert(out.end(), parsed.shards.begin(), parsed.shards.end());
    lanemix::cli::merge_arguments again;
    lanemix_fuzz::reparse("merge", out, lanemix::cli::parse_merge_arguments, again);
    FUZZ_CHECK(again.outputs.json == parsed.outputs.json && again.outputs.svg == parsed.outputs.svg &&
               again.progress == parsed.progress && again.shards == parsed.shards);
    return 0;
}
