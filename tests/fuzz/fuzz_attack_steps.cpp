// The reader of the integral attack's shard and state files, behind the
// checksum (which random bytes never pass): a file whose parameters and
// words come from the input is refused with one line, or read to a step
// that writes back to a file read to the same bytes again.
#include <cstring>

#include "cli/attack_steps.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    lanemix_fuzz::input in{data, size};
    lanemix::support::shard_file file;
    file.kind = (in.number(1) & 1U) != 0 ? "integral-state" : "integral-attack";
    file.shards = 1 + in.number(1) % 4;
    file.shard = 1 + in.number(1) % file.shards;
    file.parameters.resize(12);
    for (std::uint64_t &p : file.parameters) {
        p = in.number(1 + in.number(1) % 8);
    }
    file.information = {in.number(1)};
    const std::string rest = in.rest();
    for (std::size_t at = 0; at + 8 <= rest.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, rest.data() + at, 8);
        file.words.push_back(word);
    }

    lanemix::cli::attack_step_file step;
    std::string error;
    if (!lanemix::cli::attack_step_from(file, step, error)) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    const std::string bytes = lanemix::cli::attack_step_bytes(step);
    lanemix::support::shard_file again;
    lanemix::cli::attack_step_file read;
    FUZZ_CHECK(lanemix::support::read_shard_file(bytes, again, error));
    FUZZ_CHECK(lanemix::cli::attack_step_from(again, read, error));
    FUZZ_CHECK(lanemix::cli::attack_step_bytes(read) == bytes);
    return 0;
}
