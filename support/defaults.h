// The defaults of the analyses' numeric options, one constant each, for the
// program's option tables and the Python module's parameters alike (the
// ranges are in support/ranges.h).
#ifndef LANEMIX_SUPPORT_DEFAULTS_H
#define LANEMIX_SUPPORT_DEFAULTS_H

#include <cstdint>

#include "analysis/differentials/differentials.h"

namespace lanemix::support::defaults {

namespace analyze {
inline constexpr std::uint64_t samples = 100000;
inline constexpr std::uint64_t scan_samples = 2000;
} // namespace analyze

namespace trails {
inline constexpr std::uint64_t seed = 1; // of --verify
inline constexpr std::uint64_t scan_rounds = 8;
inline constexpr std::uint64_t scan_rotation = 9;
} // namespace trails

namespace differentials {
inline constexpr std::uint64_t cut = static_cast<std::uint64_t>(analysis::default_propagation_cut);
inline constexpr std::uint64_t states = std::uint64_t{1} << 16;
inline constexpr std::uint64_t paths = std::uint64_t{1} << 24;
inline constexpr std::uint64_t trail_time_limit = 20; // seconds a kind
inline constexpr std::uint64_t seed = 1;
} // namespace differentials

namespace integral {
inline constexpr std::uint64_t cube = 0xFFFF000000000000ULL; // the top lane, 48-63
inline constexpr std::uint64_t max_dimension = 32;
inline constexpr std::uint64_t trials = 16;
inline constexpr std::uint64_t seed = 1;
} // namespace integral

namespace attack {
inline constexpr std::uint64_t rounds = 5;
inline constexpr std::uint64_t keys = 8;
inline constexpr std::uint64_t seed = 1;
inline constexpr std::uint64_t factor = 8;
inline constexpr std::uint64_t budget = 256;
inline constexpr std::uint64_t hulls = 16;
inline constexpr std::uint64_t trail_time_limit = 20; // seconds
} // namespace attack

} // namespace lanemix::support::defaults

#endif
