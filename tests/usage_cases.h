// A table of usage errors of the lanemix program, and the check that each
// exits 2, writes nothing on standard output and one line on standard error
// that names what was wrong and points to --help.
#ifndef LANEMIX_TESTS_USAGE_CASES_H
#define LANEMIX_TESTS_USAGE_CASES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/text_lines.h"

struct usage_case {
    std::vector<std::string> args;
    const char *named; // what the error line must name
};

// `program` runs first in each argv. With no arguments the usage is
// printed, of several lines; it must name `named` somewhere.
inline void expect_usage_errors(const std::string &program, const std::vector<usage_case> &cases)
{
    for (const usage_case &entry : cases) {
        std::string shown;
        for (const std::string &arg : entry.args) {
            shown += " '" + arg + "'";
        }
        SCOPED_TRACE("lanemix" + shown);
        std::vector<std::string> argv = entry.args;
        argv.insert(argv.begin(), program);
        const child_result run = run_child(argv);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "");
        const std::vector<std::string> lines = lines_of(run.errors);
        if (entry.args.empty()) {
            EXPECT_NE(run.errors.find(entry.named), std::string::npos) << run.errors;
            continue;
        }
        ASSERT_EQ(lines.size(), 1U) << run.errors;
        EXPECT_NE(lines[0].find(entry.named), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("--help"), std::string::npos) << lines[0];
    }
}

#endif
