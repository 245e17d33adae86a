// What lanemix attack reports: its text and its JSON, from one run.
#ifndef LANEMIX_CLI_ATTACK_RENDER_H
#define LANEMIX_CLI_ATTACK_RENDER_H

#include <string>
#include <vector>

#include "analysis/attack/attack.h"

namespace lanemix::cli {

// The series as run (its plan, runs, prediction and extrapolation) and what
// was asked for.
struct attack_report : analysis::attack_series {
    analysis::attack_kind kind = analysis::attack_kind::differential;
    cipher_variant variant{};
    int keys = 0;
    std::uint64_t seed = 0;
    unsigned threads = 1;
    analysis::attack_settings settings;
    bool given_distinguisher = false; // --input/--output
};

std::string attack_text(const attack_report &report);
std::string attack_json(const attack_report &report);

} // namespace lanemix::cli

#endif
