/*
 * Checks combinations of parameters and returns the first problem as one line, or an empty string.
 * The checks ask through the callbacks in parameters_given which parameters are present and how to
 * spell them, so the same rules give messages in either front end's style. They keep no state.
 */
#include "support/parameter_checks.h"

#include <algorithm>

namespace lanemix::support {

std::string option_spelling(std::string_view name)
{
    return "--" + std::string(name);
}

std::string keyword_spelling(std::string_view name)
{
    std::string spelled(name);
    std::replace(spelled.begin(), spelled.end(), '-', '_');
    return spelled;
}

std::string check_differentials_parameters(const parameters_given &p)
{
    // Differs when exactly one of the two is given. Past this check, "input" stands for both.
    if (p.given("input") != p.given("output")) {
        return p.spelled("input") + " and " + p.spelled("output") + " go together";
    }
    if (p.given("input") && p.given("trail-time-limit")) {
        return p.spelled("trail-time-limit") + ": no characteristics are searched with " + p.spelled("input");
    }
    return {};
}

std::string check_integral_parameters(const parameters_given &p)
{
    if (p.given("search") && p.given("cube")) {
        return p.spelled("cube") + " and " + p.spelled("search") + " exclude each other: the search chooses its cubes";
    }
    if (p.given("max-dimension") && !p.given("search")) {
        return p.spelled("max-dimension") + " needs " + p.spelled("search");
    }
    return {};
}

// The order counts: the smallest round number comes first, then the trio's completeness, then
// whether `kind` accepts it, and last the minimum of that kind.
std::string check_attack_parameters(const parameters_given &p, const analysis::attack_kind_entry &kind,
                                    std::uint64_t rounds)
{
    if (rounds < 2) {
        return p.spelled("rounds") + ": the attack needs 2 to 16 rounds, not " + std::to_string(rounds);
    }
    // Adds up to 0 to 3; 1 or 2 means an incomplete trio.
    const int given =
        static_cast<int>(p.given("input")) + static_cast<int>(p.given("output")) + static_cast<int>(p.given("weight"));
    const std::string three = p.spelled("input") + ", " + p.spelled("output") + " and " + p.spelled("weight");
    if (given != 0 && given != 3) {
        return three + " go together: give all three or none";
    }
    // Only 0 or 3 can arrive here, so nonzero means all three.
    if (!kind.takes_given && given != 0) {
        return p.spelled("kind") + " " + kind.name + " measures its own distinguishers: " + three + " do not apply";
    }
    if (rounds < static_cast<std::uint64_t>(kind.min_rounds)) {
        return p.spelled("rounds") + ": the " + kind.name + " attack needs " + std::to_string(kind.min_rounds) +
               " to 16 rounds, not " + std::to_string(rounds);
    }
    return {};
}

} // namespace lanemix::support
