#include "analysis/attack/kinds.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <stdexcept>

#include "analysis/attack/attack.h"
#include "analysis/attack/attack_internal.h"
#include "analysis/attack/integral.h"

namespace lanemix::analysis {

using namespace attack_detail;

namespace {

// Lookups search by kind or name, so the order of the entries matters only where they are listed,
// as in attack_kind_choices. A new kind needs an entry here before a plan of that kind can be run
// or predicted.
const attack_kind_entry kinds[] = {
    {.kind = attack_kind::differential,
     .name = "differential",
     .summary = "chosen plaintexts, the default",
     .man = "chosen plaintexts, the default",
     .min_rounds = 2,
     .takes_given = true,
     .plan = plan_differential,
     .first_tried = last_round_distinguishers,
     .predict = predict_differential,
     .recover = recover_differential},
    {.kind = attack_kind::linear,
     .name = "linear",
     .summary = "Matsui's second algorithm on known plaintexts",
     .man = "Matsui's second algorithm on known plaintexts, one lane of the last subkey at a time",
     .min_rounds = 2,
     .takes_given = true,
     .plan = plan_linear,
     .first_tried = last_round_distinguishers,
     .predict = predict_linear,
     .recover = recover_linear},
    {.kind = attack_kind::truncated,
     .name = "truncated",
     .summary = "chosen structures of one lane, lanes left inactive",
     .man = "chosen structures of plaintexts that differ in one lane, counted by the lanes they leave inactive two "
            "rounds before each subkey; at least 3 rounds",
     .min_rounds = 3,
     .takes_given = false,
     .plan = plan_truncated_series,
     .first_tried = truncated_first_tried,
     .predict = predict_truncated,
     .recover = recover_truncated},
    {.kind = attack_kind::integral,
     .name = "integral",
     .summary = "cubes of the top plaintext bits, balanced bits one or two rounds before each subkey",
     .man = "cubes of the top plaintext bits through all values, the subkey bits that the bits balanced one or two "
            "rounds before each subkey need found by partial sums; at least 4 rounds",
     // At 3 rounds the only cubes that balance a bit of every lane one and
     // two rounds in are so large that every guess sums to zero: no subkey
     // bit is determined (each run failed, after minutes of structures).
     .min_rounds = 4,
     .takes_given = false,
     .plan = plan_integral_series,
     .first_tried = integral_first_tried,
     .predict = predict_integral,
     .recover = recover_integral},
};

} // namespace

std::span<const attack_kind_entry> attack_kinds()
{
    return kinds;
}

// The reference points into the static table, so it stays valid for the whole run. A kind without
// an entry throws, and that exception also leaves attack_kind_name, predict and recover_key.
const attack_kind_entry &attack_kind_info(attack_kind kind)
{
    const auto *found = std::find_if(std::begin(kinds), std::end(kinds),
                                     [kind](const attack_kind_entry &entry) { return entry.kind == kind; });
    if (found == std::end(kinds)) {
        throw std::invalid_argument("an attack kind without an entry");
    }
    return *found;
}

const char *attack_kind_name(attack_kind kind)
{
    return attack_kind_info(kind).name;
}

// Matches the whole name, case included. An unknown name gives nullopt rather than an exception,
// unlike an unknown kind in attack_kind_info.
std::optional<attack_kind> attack_kind_from_name(std::string_view name)
{
    for (const attack_kind_entry &entry : kinds) {
        if (name == entry.name) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

std::string attack_kind_choices()
{
    std::string text;
    const std::size_t count = std::size(kinds);
    for (std::size_t i = 0; i < count; ++i) {
        // The last entry is joined by "or" and the middle ones by commas: the four entries give
        // "differential, linear, truncated or integral".
        text += i == 0 ? "" : i + 1 == count ? " or " : ", ";
        text += kinds[i].name;
    }
    return text;
}

// Turns both ends by the same number of 16-bit lanes and copies the other fields unchanged. With
// lanes_turned = 1, bits 0..15 move to 16..31.
distinguisher rotated(const distinguisher &d, int lanes_turned)
{
    distinguisher r = d;
    r.in = std::rotl(d.in, 16 * lanes_turned);
    r.out = std::rotl(d.out, 16 * lanes_turned);
    return r;
}

namespace attack_detail {

// Needs rounds of at least 2, since the second pass reads index rounds - 2, and a plan with at
// least `rounds` lists. For rounds = 5 it looks at by_rounds[4], then by_rounds[3]; the first
// empty one sets the failure text, "no distinguisher of 4 rounds" or "of 3 rounds".
bool lacks_distinguishers(const distinguisher_plan &plan, int rounds, attack_outcome &outcome)
{
    for (int r = rounds; r >= rounds - 1; --r) {
        if (plan.by_rounds[static_cast<std::size_t>(r - 1)].empty()) {
            outcome.failure = "no distinguisher of " + std::to_string(r - 1) + " rounds";
            return true;
        }
    }
    return false;
}

// The index equals the number of rounds covered, one fewer than the rounds attacked. The list is
// returned as a copy and may be empty.
std::vector<distinguisher> last_round_distinguishers(const distinguisher_plan &plan, int rounds)
{
    return plan.by_rounds[static_cast<std::size_t>(rounds - 1)];
}

// Lane numbers count from 0, lowest lane first: with lanes 1 and 3 not found the text is "1, 3".
// It is empty when every lane was found.
std::string missing_lanes(const stage_outcome &stage)
{
    std::string text;
    for (std::size_t k = 0; k < lane_count; ++k) {
        if (!stage.lanes[k].found) {
            text += text.empty() ? "" : ", ";
            text += std::to_string(k);
        }
    }
    return text;
}

} // namespace attack_detail

attack_outcome recover_key(const encryption_oracle &oracle, const distinguisher_plan &plan,
                           const attack_settings &settings, const attack_progress &progress)
{
    const auto start = std::chrono::steady_clock::now();
    attack_outcome outcome;
    const std::uint64_t queries_before = oracle.queries();
    if (oracle.variant().rounds < 2) {
        outcome.failure = "the attack needs at least 2 rounds";
    } else {
        attack_kind_info(plan.kind).recover(oracle, plan, settings, progress, outcome);
    }
    // cppcheck-suppress duplicateExpression ; the recovery in between asked the oracle
    outcome.queries = oracle.queries() - queries_before + outcome.replayed_queries;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

attack_prediction predict(const distinguisher_plan &plan, const cipher_variant &variant,
                          const attack_settings &settings)
{
    return attack_kind_info(plan.kind).predict(plan, variant, settings);
}

} // namespace lanemix::analysis
