// The standard input of encrypt and decrypt: the reader against the rule
// applied to the whole text at once. Lines split at LF, one CR before it
// dropped; blank lines at the end ignored; the blocks before the first bad
// line (or the first blank line that has a line after it) are given, then
// that line's number.
#include <cstdio>

#include "cli/block_lines.h"
#include "support/options.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);

    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    std::vector<std::string> expected_blocks;
    std::uint64_t expected_bad = 0;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        unsigned char block[8];
        if (!lanemix::support::parse_hex(lines[index], block, 8)) {
            expected_bad = index + 1;
            break;
        }
        expected_blocks.push_back(lines[index]);
    }

    lanemix::cli::block_line_reader reader;
    std::size_t at = 0;
    const auto next = [&]() -> int { return at < text.size() ? static_cast<unsigned char>(text[at++]) : EOF; };
    std::vector<std::string> blocks;
    unsigned char block[8];
    lanemix::cli::block_line_reader::result result;
    while ((result = reader.next(next, block)) == lanemix::cli::block_line_reader::result::block) {
        std::string hex;
        for (const unsigned char byte : block) {
            hex += "0123456789abcdef"[byte >> 4];
            hex += "0123456789abcdef"[byte & 15];
        }
        blocks.push_back(hex);
    }
    FUZZ_CHECK(blocks.size() == expected_blocks.size());
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        FUZZ_CHECK(blocks[index] == lanemix_fuzz::lower_hex(expected_blocks[index]));
    }
    if (expected_bad == 0) {
        FUZZ_CHECK(result == lanemix::cli::block_line_reader::result::end);
    } else {
        FUZZ_CHECK(result == lanemix::cli::block_line_reader::result::bad);
        FUZZ_CHECK(reader.line() == expected_bad);
        FUZZ_CHECK(reader.problem() != nullptr);
    }
    return 0;
}
