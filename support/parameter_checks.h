// The checks across parameters (two that go together, one that excludes
// another), for the program's options and the Python module's keywords
// alike. A check names parameters by their long option ("trail-time-limit")
// and asks the caller which were given and how its user spells each: the
// program says "--trail-time-limit", Python "trail_time_limit".
#ifndef LANEMIX_SUPPORT_PARAMETER_CHECKS_H
#define LANEMIX_SUPPORT_PARAMETER_CHECKS_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "analysis/attack/kinds.h"

namespace lanemix::support {

struct parameters_given {
    std::function<bool(std::string_view)> given;          // by long option name
    std::function<std::string(std::string_view)> spelled; // as the caller's user writes it
};

// The spellings of the two front ends.
std::string option_spelling(std::string_view name);  // "--trail-time-limit"
std::string keyword_spelling(std::string_view name); // "trail_time_limit"

// Each returns the problem's one line, or empty when the parameters go
// together.
std::string check_differentials_parameters(const parameters_given &p);
std::string check_integral_parameters(const parameters_given &p); // "search" given: the search asked for
std::string check_attack_parameters(const parameters_given &p, const analysis::attack_kind_entry &kind,
                                    std::uint64_t rounds);

} // namespace lanemix::support

#endif
