// Writing results: whole writes to a descriptor, files that appear whole or
// not at all (also when the run is interrupted), and the usual ending for a
// reader that stopped early.
//
// A command opens all of its output files at once, before its work, with
// an output_set:
//
//     output_set outputs(program, paths); // --json and --svg; an empty path: not asked for
//     if (const int status = outputs.open()) return status;
//     ... the work ...
//     if (const int status = outputs.commit("--json", json)) return status;
//     if (const int status = outputs.commit("--svg", svg)) return status;
//     return outputs.report(text);
//
// The rules it applies are the same for every command and are written once,
// in docs/output-files.md (the manual page sums them up under FILES): "-"
// is standard output in place of the report; two names of one file, or
// standard output's own file, are refused before the work; a regular file
// is written to a temporary beside it and renamed over it when whole;
// SIGINT, SIGTERM and SIGHUP remove what is not yet committed; a reader
// that has gone ends an output quietly.
#ifndef LANEMIX_SUPPORT_OUTPUT_H
#define LANEMIX_SUPPORT_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lanemix::support {

// Writes all `size` bytes, retrying short writes and interruptions. Returns
// 0, or the errno of the failed write (EPIPE when the reader has gone).
int write_all(int fd, const void *data, std::size_t size);

// One output file on its way (docs/output-files.md). Plain data: the
// output_set owns it.
struct pending_output {
    std::string path;      // as given, for messages
    std::string target;    // what the temporary file replaces
    std::string temporary; // empty when written in place
    int fd = -1;
    unsigned mode = 0;       // of the file once renamed
    int interrupt_slot = -1; // where the temporary is known to the signal handler
};

// Each returns false and sets `error` to one line on failure; a failed
// commit removes the temporary file. A committed EPIPE counts as done.
bool open_output(const std::string &path, pending_output &output, std::string &error);
bool commit_output(pending_output &output, const std::string &content, std::string &error);
// Removes the temporary file of an output that will not be committed.
void discard_output(pending_output &output);

// The paths of a command's --json and --svg (option_table.h declares the
// options); empty: not asked for.
struct output_paths {
    std::string json;
    std::string svg;
};

class output_set {
  public:
    explicit output_set(const char *program) : program_(program) {}
    // With both of `paths` asked for, as add() asks.
    output_set(const char *program, const output_paths &paths) : program_(program) { add(paths); }
    output_set(const output_set &) = delete;
    output_set &operator=(const output_set &) = delete;
    // Removes what was opened and not committed.
    ~output_set();

    // Asks for the output of `option` (as the user knows it, "--json") at
    // `path`; an empty path asks for nothing. Before open().
    void add(const char *option, const std::string &path);
    // Both of `paths`, as --json and --svg.
    void add(const output_paths &paths);
    // Checks and opens every output, before the work. exit_ok; or one line
    // on standard error and exit_usage or exit_failure (nothing is left).
    // From here on an interrupted run leaves no temporary file.
    [[nodiscard]] int open();

    [[nodiscard]] bool wanted(const char *option) const;
    // Whether an output goes to standard output, in place of the report.
    [[nodiscard]] bool has_standard_output() const;

    // Writes `content` as the whole output of `option` (nothing if it was
    // not asked for). exit_ok, or one line and exit_failure; after a
    // failure the other outputs not yet committed are removed.
    [[nodiscard]] int commit(const char *option, const std::string &content);
    // Writes the text report to standard output unless an output took its
    // place, and ends standard output (finish_standard_output).
    [[nodiscard]] int report(const std::string &text);

  private:
    struct entry {
        const char *option;
        pending_output file;
    };
    const char *program_;
    std::vector<entry> entries_;
};

// The paths' problem that output_set::open() reports as a usage error, or
// an empty string: `paths` are the outputs asked for, in order, with the
// option that names each. For the tests and for commands that write one
// file at a time.
std::string output_conflict(const std::vector<std::pair<std::string, std::string>> &paths);

// From here on, SIGINT, SIGTERM and SIGHUP remove the temporary files of
// outputs not yet committed and end the process with one line naming
// `program` (null: the name given before, else "lanemix"). output_set::open()
// and open_output() call it; idempotent.
void remove_outputs_when_interrupted(const char *program);

// The end of a command's output: flushes standard output. A reader that has
// gone (EPIPE, where broken pipes are ignored) ends it quietly with exit_ok;
// any other failure prints "<program>: cannot write <what>: <reason>" as one
// line on standard error and returns exit_failure.
int finish_standard_output(const char *program, const char *what = "to standard output");

// When the system started fewer threads than the work would have used
// (`wanted`): one line on standard error saying so; the work ran on those
// that started, with the same result.
void report_threads_started(const char *program, unsigned wanted, unsigned started);

// Makes a closed pipe a write error (EPIPE) instead of a signal, so that a
// command can end quietly when its reader has gone.
void ignore_broken_pipes();

} // namespace lanemix::support

#endif
