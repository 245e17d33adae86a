// What lanemix attack reports: its text and its JSON, from one run.
#ifndef LANEMIX_CLI_ATTACK_RENDER_H
#define LANEMIX_CLI_ATTACK_RENDER_H

#include <string>
#include <vector>

#include "analysis/attack/attack.h"
#include "analysis/attack/attack_report.h"

namespace lanemix::cli {

using analysis::attack_report;

std::string attack_text(const attack_report &report);
std::string attack_json(const attack_report &report);

} // namespace lanemix::cli

#endif
