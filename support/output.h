// Writing results: whole writes to a descriptor, files that appear whole or
// not at all, and the usual ending for a reader that stopped early.
#ifndef LANEMIX_CLI_OUTPUT_H
#define LANEMIX_CLI_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace lanemix::cli {

// Writes all `size` bytes, retrying short writes and interruptions. Returns
// 0, or the errno of the failed write (EPIPE when the reader has gone).
int write_all(int fd, const void *data, std::size_t size);

// An output file on its way: standard output when the path is "-"; the
// path itself when it names something other than a regular file (a device
// such as /dev/null, a FIFO), which is written in place; otherwise a
// temporary file beside the file (beside the target of a symbolic link),
// renamed over it once whole, so that no half-written file is ever left
// under its name. Opened before the work, so that a path that cannot be
// written fails at once.
struct pending_output {
    std::string path;      // as given, for messages
    std::string target;    // what the temporary file replaces
    std::string temporary; // empty when written in place
    int fd = -1;
};

// Each returns false and sets `error` to one line on failure; a failed
// commit removes the temporary file.
bool open_output(const std::string &path, pending_output &output, std::string &error);
bool commit_output(pending_output &output, const std::string &content, std::string &error);
// Removes the temporary file of an output that will not be committed.
void discard_output(pending_output &output);

// The files of a command's results, --json and --svg: each asked for has
// its path set once opened.
struct result_files {
    pending_output json;
    pending_output svg;
};

inline bool wanted(const pending_output &output)
{
    return !output.path.empty();
}

// The usage error (exit_usage) when both files go to standard output, else
// exit_ok.
int check_result_paths(const char *program, const std::string &json_path, const std::string &svg_path);

// Opens the files whose paths are not empty, before the work; on failure
// prints "<program>: <reason>", leaves nothing behind and returns false.
bool open_result_files(const char *program, const std::string &json_path, const std::string &svg_path,
                       result_files &files);

// Commits the JSON and the SVG (those opened), then writes `text` to
// standard output unless one of the files went there. Returns exit_ok, or prints
// "<program>: <reason>" and returns exit_failure (a file not committed is
// left absent).
int write_results(const char *program, result_files &files, const std::string &json, const std::string &svg,
                  const std::string &text);

// The end of a command's output: flushes standard output. A reader that has
// gone (EPIPE, where broken pipes are ignored) ends it quietly with exit_ok;
// any other failure prints "<program>: cannot write <what>: <reason>" as one
// line on standard error and returns exit_failure.
int finish_standard_output(const char *program, const char *what = "to standard output");

// A count with its thousands grouped by commas: "196,608".
std::string grouped(std::uint64_t value);

// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string formatted(const char *format, ...);

// Makes a closed pipe a write error (EPIPE) instead of a signal, so that a
// command can end quietly when its reader has gone.
void ignore_broken_pipes();

} // namespace lanemix::cli

#endif
