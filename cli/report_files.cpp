/*
 * Carries a command's JSON, SVG and text from the option values to their destinations. The paths
 * are taken and checked first, open_report_files then prepares the outputs before the work, and
 * write_report commits them after it. The report_files object holds the state between those two
 * calls, and a non-empty path in it marks an output as wanted.
 */
#include "report_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "options.h"

namespace lanemix::cli {

bool wanted(const pending_output &output)
{
    return !output.path.empty();
}

bool take_report_path(const char *program, const char *option, const char *value, std::string &path)
{
    if (*value == '\0') {
        usage_error(program, "%s needs a file name ('-' for standard output)", option);
        return false;
    }
    path = value;
    return true;
}

int check_report_paths(const char *program, const std::string &json_path, const std::string &svg_path)
{
    if (json_path == "-" && svg_path == "-") {
        return usage_error(program, "--json and --svg cannot both go to standard output");
    }
    return exit_ok;
}

bool open_report_files(const char *program, const std::string &json_path, const std::string &svg_path,
                       report_files &files)
{
    std::string error;
    if (!json_path.empty() && !open_output(json_path, files.json, error)) {
        (void)std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return false;
    }
    if (!svg_path.empty() && !open_output(svg_path, files.svg, error)) {
        // Undoes the JSON opened just above, so a failure leaves neither output pending. This also
        // runs when no JSON was asked for, so discard_output has to accept an output that was not
        // opened.
        discard_output(files.json);
        (void)std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return false;
    }
    return true;
}

int write_report(const char *program, report_files &files, const std::string &json, const std::string &svg,
                 const std::string &text)
{
    std::string error;
    if (wanted(files.json) && !commit_output(files.json, json, error)) {
        discard_output(files.svg);
        (void)std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return exit_failure;
    }
    // The JSON is already committed by now and stays in place if the SVG fails.
    if (wanted(files.svg) && !commit_output(files.svg, svg, error)) {
        (void)std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return exit_failure;
    }
    if (files.json.path != "-" && files.svg.path != "-") {
        const int failed = write_all(STDOUT_FILENO, text.data(), text.size());
        // A reader that stopped early, as `head` does, counts as success.
        if (failed != 0 && failed != EPIPE) {
            (void)std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, std::strerror(failed));
            return exit_failure;
        }
    }
    return exit_ok;
}

} // namespace lanemix::cli
