/*
 * Measures the formatted text with one vsnprintf pass, then writes it with a second; a formatting
 * error yields an empty string.
 */
#include "analysis/common/printed.h"

#include <cstdarg>
#include <cstdio>

namespace lanemix::analysis {

std::string printed(const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The measuring pass uses up `arguments`, so the writing pass needs its own copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) {
        (void)std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

} // namespace lanemix::analysis
