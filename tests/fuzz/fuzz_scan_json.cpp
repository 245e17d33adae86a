// The shard reader of merge: a scan's JSON that it accepts is written back
// by scan_json (the writer of analyze --scan) to a text that it reads to
// the same scan, and that text written again is the same bytes; a refusal
// is one line.
#include "cli/scan_render.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool same_config(const lanemix::analysis::scan_config &a, const lanemix::analysis::scan_config &b)
{
    return a.samples == b.samples && a.seed == b.seed && a.rotations == b.rotations && a.multipliers == b.multipliers &&
           a.schedule == b.schedule && a.shard == b.shard && a.shards == b.shards;
}

bool same_entries(const std::vector<lanemix::analysis::scan_entry> &a,
                  const std::vector<lanemix::analysis::scan_entry> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].multiplier != b[i].multiplier || a[i].rotation != b[i].rotation ||
            a[i].full_diffusion_round != b[i].full_diffusion_round || a[i].worst_bias != b[i].worst_bias) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    lanemix::analysis::scan_config config;
    std::vector<lanemix::analysis::scan_entry> entries;
    bool sharded = false;
    std::string error;
    if (!lanemix::cli::read_scan_json(text, config, entries, sharded, error)) {
        FUZZ_CHECK(lanemix_fuzz::one_clean_line(error + "\n"));
        return 0;
    }
    const std::string written = lanemix::cli::scan_json(config, entries, sharded);
    lanemix::analysis::scan_config config_again;
    std::vector<lanemix::analysis::scan_entry> entries_again;
    bool sharded_again = false;
    FUZZ_CHECK(lanemix::cli::read_scan_json(written, config_again, entries_again, sharded_again, error));
    FUZZ_CHECK(same_config(config, config_again) && same_entries(entries, entries_again) && sharded == sharded_again);
    FUZZ_CHECK(lanemix::cli::scan_json(config_again, entries_again, sharded_again) == written);
    return 0;
}
