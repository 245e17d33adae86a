// The lanemix program of the build (LANEMIX_PATH, which the test's target
// defines) as a child process, for the tests of its commands.
#ifndef LANEMIX_TESTS_CLI_RUN_H
#define LANEMIX_TESTS_CLI_RUN_H

#include <string>
#include <vector>

#include "tests/child_process.h"

inline const std::string lanemix_program = LANEMIX_PATH;

// lanemix with `args` (the command first).
inline child_result lanemix_run(std::vector<std::string> args, const child_options &options = {})
{
    args.insert(args.begin(), lanemix_program);
    return run_child(args, options);
}

#endif
