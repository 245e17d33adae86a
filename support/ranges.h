// The ranges of the numeric options, one constant each, for the program's
// option tables and the Python module's parameters alike.
#ifndef LANEMIX_SUPPORT_RANGES_H
#define LANEMIX_SUPPORT_RANGES_H

#include <cstdint>

namespace lanemix::support {

struct number_range {
    std::uint64_t min;
    std::uint64_t max;
};

inline constexpr number_range rounds_range{1, 16};
inline constexpr number_range multiplier_range{1, 0xFFFF};
inline constexpr number_range rotation_range{1, 63};
inline constexpr number_range seconds_range{1, 1000000};              // a time limit
inline constexpr number_range difference_range{1, ~std::uint64_t{0}}; // an input or output difference, a mask
inline constexpr number_range cut_range{1, 32};
inline constexpr number_range states_range{1, std::uint64_t{1} << 26};
inline constexpr number_range paths_range{1000, std::uint64_t{1} << 30};
inline constexpr number_range keys_range{1, 100000};
inline constexpr number_range factor_range{1, 4096};
inline constexpr number_range budget_range{1, 65536};
inline constexpr number_range hulls_range{1, 64};
inline constexpr number_range trials_range{1, 64};
inline constexpr double max_weight = 62; // a distinguisher's -log2 probability
// lanemix report's --budget, in minutes, and its --margin in rounds.
inline constexpr double min_budget_minutes = 0.01;
inline constexpr double max_budget_minutes = 100000;
inline constexpr number_range margin_range{0, 16};

// A weight: a decimal number (a fraction allowed), 0 to max_weight.
bool parse_weight(const char *text, double &value);

} // namespace lanemix::support

#endif
