// What the fuzz targets share: a property check that stops the run, argv
// made from the fuzz input, and standard error captured so that a target
// can check the one line a parser printed.
#ifndef LANEMIX_TESTS_FUZZ_SUPPORT_H
#define LANEMIX_TESTS_FUZZ_SUPPORT_H

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// A property that does not hold is a finding: say which, and abort so that
// libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            (void)std::fprintf(lanemix_fuzz::real_stderr(), "%s:%d: property failed: %s\n", __FILE__, __LINE__,        \
                               #condition);                                                                            \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

// The entry point of every target, which libFuzzer (or the replay driver)
// calls with each input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace lanemix_fuzz {

inline std::FILE *&real_stderr()
{
    static std::FILE *file = stderr;
    return file;
}

// The fuzz input read from the front: fixed-size numbers, then the rest.
struct input {
    const std::uint8_t *data;
    std::size_t size;

    std::uint64_t number(std::size_t bytes)
    {
        std::uint64_t value = 0;
        for (std::size_t index = 0; index < bytes && size > 0; ++index, ++data, --size) {
            value |= static_cast<std::uint64_t>(*data) << (8 * index);
        }
        return value;
    }
    [[nodiscard]] std::string rest() const { return {reinterpret_cast<const char *>(data), size}; }
};

// The arguments separated by NUL bytes, after `command` as argv[0].
struct arguments {
    std::vector<std::string> strings;
    std::vector<char *> pointers;

    arguments(const char *command, const std::string &text)
    {
        strings.emplace_back(command);
        std::size_t start = 0;
        for (std::size_t at = 0; at <= text.size(); ++at) {
            if (at == text.size() || text[at] == '\0') {
                if (at > start || at < text.size()) {
                    strings.push_back(text.substr(start, at - start));
                }
                start = at + 1;
            }
        }
        pointers.resize(strings.size() + 1, nullptr);
        std::transform(strings.begin(), strings.end(), pointers.begin(),
                       [](std::string &text_of) { return text_of.data(); });
    }
    [[nodiscard]] int argc() const { return static_cast<int>(strings.size()); }
    char **argv() { return pointers.data(); }
};

// Standard error into a string while it lives.
class captured_stderr {
  public:
    captured_stderr()
    {
        real_stderr(); // remember the real one first
        saved_ = stderr;
        stderr = open_memstream(&buffer_, &size_);
    }
    captured_stderr(const captured_stderr &) = delete;
    captured_stderr &operator=(const captured_stderr &) = delete;
    ~captured_stderr()
    {
        (void)std::fclose(stderr);
        stderr = saved_;
        std::free(buffer_);
    }
    std::string text()
    {
        (void)std::fflush(stderr);
        return {buffer_, size_};
    }

  private:
    std::FILE *saved_;
    char *buffer_ = nullptr;
    std::size_t size_ = 0;
};

// Hex digits in lower case, the rest as it is.
inline std::string lower_hex(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'F' ? c | 0x20 : c); });
    return text;
}

// One line, ending in a newline, with no other control byte in it: what
// every message of the programs must be, whatever the input.
inline bool one_clean_line(std::string_view text)
{
    if (text.empty() || text.back() != '\n') {
        return false;
    }
    for (std::size_t index = 0; index + 1 < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace lanemix_fuzz

#endif
