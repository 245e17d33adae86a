// The kinds of key recovery as a table: each kind one entry, with its name,
// what the program's help and manual say of it, the rounds it needs, and
// its plan, prediction and recovery. The command, its report and the Python
// module read the table; a new kind is an entry here and its own file.
#ifndef LANEMIX_ANALYSIS_ATTACK_KINDS_H
#define LANEMIX_ANALYSIS_ATTACK_KINDS_H

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "analysis/attack/attack.h"

namespace lanemix::analysis {

// What a kind's plan is made from in a series.
struct attack_plan_inputs {
    const cipher_variant &variant;
    // The best differential characteristics of trails.h by round count,
    // the input side first.
    const std::vector<std::vector<std::uint64_t>> &characteristics;
    unsigned threads = 1;
    std::uint64_t seed = 1; // the series' seed
    // What the setup is doing, for the progress line.
    const std::function<void(const std::string &)> &note;
};

struct attack_kind_entry {
    attack_kind kind;
    const char *name;    // as the program and the Python module spell it
    const char *summary; // the --help's words for it, in parentheses after the name
    const char *man;     // the manual's, troff
    int min_rounds;      // of the cipher attacked
    bool takes_given;    // a given distinguisher (--input, --output, --weight) may replace the plan's
    // The distinguishers of a series; may fill the kind's own fields of `series`.
    distinguisher_plan (*plan)(const attack_plan_inputs &inputs, attack_series &series);
    // The distinguishers the report lists as first tried.
    std::vector<distinguisher> (*first_tried)(const distinguisher_plan &plan, int rounds);
    attack_prediction (*predict)(const distinguisher_plan &plan, const cipher_variant &variant,
                                 const attack_settings &settings);
    // Into `outcome`: the stages, the key or the failure (recover_key adds
    // the queries and the time).
    void (*recover)(const encryption_oracle &oracle, const distinguisher_plan &plan, const attack_settings &settings,
                    const attack_progress &progress, attack_outcome &outcome);
};

// Every kind, the default first.
std::span<const attack_kind_entry> attack_kinds();
const attack_kind_entry &attack_kind_info(attack_kind kind);

// "differential, linear or truncated": the kinds' names as a choice.
std::string attack_kind_choices();

} // namespace lanemix::analysis

#endif
