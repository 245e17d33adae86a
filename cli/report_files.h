// The files of a command's report: --json and --svg opened before the work
// (a path that cannot be written fails at once), then committed whole, and
// the text report on standard output unless a file went there.
#ifndef LANEMIX_CLI_REPORT_FILES_H
#define LANEMIX_CLI_REPORT_FILES_H

#include <string>

#include "output.h"

namespace lanemix::cli {

// Each file asked for has its path set once opened.
struct report_files {
    pending_output json;
    pending_output svg;
};

bool wanted(const pending_output &output);

// The value of --json or --svg (`option`) into `path`; false after the usage
// error of an empty one.
bool take_report_path(const char *program, const char *option, const char *value, std::string &path);

// The usage error (exit_usage) when both files go to standard output, else
// exit_ok.
int check_report_paths(const char *program, const std::string &json_path, const std::string &svg_path);

// Opens the files with a non-empty path; on failure prints the one-line
// error, leaves nothing behind and returns false.
bool open_report_files(const char *program, const std::string &json_path, const std::string &svg_path,
                       report_files &files);

// Commits the files asked for and writes `text` to standard output (unless
// a file went there). Returns the exit status.
int write_report(const char *program, report_files &files, const std::string &json, const std::string &svg,
                 const std::string &text);

} // namespace lanemix::cli

#endif
