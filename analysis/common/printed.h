// printf into a string, for the sentences the analyses write (analysis/ is
// below support/format.h); printf-style so that the format attribute checks
// every call.
#ifndef LANEMIX_ANALYSIS_COMMON_PRINTED_H
#define LANEMIX_ANALYSIS_COMMON_PRINTED_H

#include <string>

namespace lanemix::analysis {

[[gnu::format(printf, 1, 2)]] std::string printed(const char *format, ...); // NOLINT(cert-dcl50-cpp)

} // namespace lanemix::analysis

#endif
