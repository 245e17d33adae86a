// The blocks of encrypt and decrypt on standard input: one a line, as 16 hex
// digits. A line may end in CR LF, the last one without a line end; blank
// lines at the end (as editors leave them) are ignored, and a blank line
// before another line is an error with its number.
#ifndef LANEMIX_CLI_BLOCK_LINES_H
#define LANEMIX_CLI_BLOCK_LINES_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace lanemix::cli {

// What is wrong with a line that should hold one block, or null (and the
// block in `block`).
const char *block_problem(const std::string &text, unsigned char block[8]);

class block_line_reader {
  public:
    enum class result { block, end, bad };

    // The next block from `next`, which returns the next byte or EOF, as
    // std::getc does. After `bad`, line() and problem() say why; after
    // `end` there is nothing more.
    template <class Source> result next(Source &next, unsigned char block[8])
    {
        for (;;) {
            std::string text;
            int c = 0;
            bool long_line = false;
            while ((c = next()) != EOF && c != '\n') {
                // A line longer than any block is wrong however it goes on.
                if (text.size() <= 64) {
                    text.push_back(static_cast<char>(c));
                } else {
                    long_line = true;
                }
            }
            if (c == EOF && text.empty()) {
                return result::end; // blank lines before the end are ignored
            }
            ++line_;
            if (!text.empty() && text.back() == '\r' && !long_line) {
                text.pop_back();
            }
            if (text.empty()) {
                if (first_blank_ == 0) {
                    first_blank_ = line_;
                }
                continue;
            }
            if (first_blank_ != 0) {
                bad_line_ = first_blank_;
                problem_ = "a blank line (only blank lines at the end are ignored)";
                return result::bad;
            }
            if ((problem_ = block_problem(text, block)) != nullptr) {
                bad_line_ = line_;
                return result::bad;
            }
            return result::block;
        }
    }

    // The number of the bad line.
    [[nodiscard]] std::uint64_t line() const { return bad_line_; }
    [[nodiscard]] const char *problem() const { return problem_; }

  private:
    std::uint64_t line_ = 0;
    std::uint64_t first_blank_ = 0;
    std::uint64_t bad_line_ = 0;
    const char *problem_ = nullptr;
};

} // namespace lanemix::cli

#endif
