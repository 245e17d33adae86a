/*
 * Carries a command's results from a list of asked-for paths to finished outputs. An output_set
 * collects the paths, output_conflict() compares what they identify, and open_output() then gives
 * each regular or new target a temporary file listed in a slot. commit_output() writes the
 * content, sets the mode, renames the file over its target and frees the slot; discard_output()
 * undoes what is still pending. The slots are the state shared with on_interrupt(), which unlinks
 * the listed paths when a signal ends the run. add() has to come before open(), and report() after
 * the commits.
 */
#include "support/output.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "support/format.h"
#include "support/options.h"

namespace lanemix::support {

namespace {

// The one process-wide state of this layer, and the least it can be: a
// signal handler reaches nothing but globals, so the temporary files of
// outputs not yet committed are listed here, each in a fixed slot whose
// state is a lock-free atomic that a handler may read. output_set objects
// stay plain values; any number of them, in any threads, share the slots.
struct interrupt_slot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 holds a path
    char path[PATH_MAX];
};
// An atomic built on a lock could deadlock in the handler if the signal arrived while the
// interrupted code held that lock.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<const char *>::is_always_lock_free);
// Bounds the temporary files pending at one time in the whole process: with 64 slots taken,
// claim_slot() returns -1 and open_output() fails.
constexpr std::size_t slot_count = 64;
interrupt_slot slots[slot_count];
std::atomic<const char *> interrupted_program{nullptr};
std::atomic<bool> stderr_is_terminal{false};

// Only async-signal-safe calls from here to _exit.
void put(const char *text)
{
    std::size_t size = 0;
    while (text[size] != '\0') {
        ++size;
    }
    while (size > 0) {
        // A short write moves on through the text. An error simply ends the attempt, since the
        // handler has nowhere else to report it.
        const ssize_t written = ::write(STDERR_FILENO, text, size);
        if (written <= 0) {
            return;
        }
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Unlinks the listed temporaries, prints one line and ends with _exit(), which runs no destructors
// and flushes no stdio buffers; the removal therefore has to happen here and not in ~output_set().
// The status is 128 plus the signal number, so SIGINT (2) gives 130 and SIGTERM (15) gives 143.
extern "C" void on_interrupt(int signal)
{
    for (interrupt_slot &slot : slots) {
        // State 1 is passed over because its path may be half copied.
        if (slot.state.load() == 2) {
            (void)::unlink(slot.path);
        }
    }
    if (stderr_is_terminal.load()) {
        put("\r\033[K"); // over a progress line and the terminal's ^C
    }
    const char *program = interrupted_program.load();
    put(program != nullptr ? program : "lanemix");
    put(signal == SIGINT    ? ": interrupted (SIGINT)"
        : signal == SIGTERM ? ": terminated (SIGTERM)"
                            : ": hung up (SIGHUP)");
    put("; no unfinished output file is left\n");
    ::_exit(128 + signal);
}

// Returns the index of the slot that now lists `path`, or -1 when all are taken or the path and
// its terminating null do not fit. The exchange from 0 to 1 gives the slot to one thread alone;
// state 2 is stored after the copy, so a handler that sees it sees a complete path.
int claim_slot(const std::string &path)
{
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (std::size_t index = 0; index < slot_count; ++index) {
        // Set afresh for each slot, because a failed exchange overwrites it with the state it
        // found.
        int expected = 0;
        if (slots[index].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(slots[index].path, path.c_str(), path.size() + 1);
            slots[index].state.store(2);
            return static_cast<int>(index);
        }
    }
    return -1;
}

// Resets the caller's index as well, so that a second release does nothing. Otherwise it could
// free a slot that another output has claimed in the meantime.
void release_slot(int &index)
{
    if (index >= 0) {
        slots[static_cast<std::size_t>(index)].state.store(0);
        index = -1;
    }
}

// "out/a.json" gives "out", "/a.json" gives "/", and a bare "a.json" gives ".".
std::string directory_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The final target of `path` through any symbolic links, which may not
// exist (a dangling link); false with `error` on a loop.
bool follow_links(const std::string &path, std::string &target, std::string &error)
{
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        // A name that does not exist ends the walk with success: it is where a new file will go.
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        // Forty links are followed; a forty-first is taken for a loop.
        if (hops == 40) {
            error = "cannot write '" + shown(path) + "': " + std::strerror(ELOOP);
            return false;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t size = ::readlink(target.c_str(), link.data(), link.size());
        // readlink() cuts a long target without an error, so a completely filled buffer counts as
        // a failure.
        if (size < 0 || static_cast<std::size_t>(size) >= link.size()) {
            error = "cannot write '" + shown(path) + "': cannot read the link";
            return false;
        }
        link.resize(static_cast<std::size_t>(size));
        if (link[0] == '/') {
            target = link;
        } else {
            // A relative link is read from the directory that holds it: "out/a" linking to
            // "b.json" leads to "out/b.json".
            target = directory_of(target).append("/").append(link);
        }
    }
}

// What identifies the file a path writes, for "one file named twice":
// device and inode when it exists, else its directory's real path and its
// name. Empty for a device, which may take any number of writers.
std::string identity_of(const std::string &path)
{
    if (path == "-") {
        return "standard output";
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        // The inode makes hard links, symbolic links and different spellings of one existing file
        // compare equal.
        return S_ISCHR(info.st_mode) ? ""
                                     : formatted("inode %ju:%ju", static_cast<std::uintmax_t>(info.st_dev),
                                                 static_cast<std::uintmax_t>(info.st_ino));
    }
    std::string target;
    std::string ignored;
    if (!follow_links(path, target, ignored)) {
        return "path " + path;
    }
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // Resolving the directory lets "b.json" and "./b.json" match before either file exists.
    if (char *real = ::realpath(directory_of(target).c_str(), nullptr)) {
        std::string result = std::string("path ") + real + "/" + name;
        std::free(real);
        return result;
    }
    return "path " + target;
}

// Uses the same "inode" form as identity_of(), so that the two strings can be compared. Empty for
// a terminal or another character device, and when the descriptor cannot be examined.
std::string standard_output_identity()
{
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0 || S_ISCHR(info.st_mode)) {
        return "";
    }
    return formatted("inode %ju:%ju", static_cast<std::uintmax_t>(info.st_dev),
                     static_cast<std::uintmax_t>(info.st_ino));
}

} // namespace

int write_all(int fd, const void *data, std::size_t size)
{
    const auto *at = static_cast<const unsigned char *>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // If 4 of 10 bytes were taken, the next round starts at byte 4 with 6 left.
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Picks one of three ways: standard output as it is, an existing device or pipe written in place,
// or a temporary file for a regular or new target. `temporary` and `fd` are filled in last on the
// third way, so a failed open leaves discard_output() nothing to undo.
bool open_output(const std::string &path, pending_output &output, std::string &error)
{
    // output_set::open() passes output.path itself as `path`. The braces build a complete new
    // value before the assignment, so the reference still reads the same text afterwards.
    output = {path, path, "", -1, 0, -1};
    if (path == "-") {
        output.fd = STDOUT_FILENO;
        return true;
    }
    const std::string named = "'" + shown(path) + "'";
    if (path.empty() || path.back() == '/') {
        error = "cannot write " + named + ": not a file name";
        return false;
    }
    // stat() first, through every link: /dev/stdout leads to a pipe that
    // has no name to follow.
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        output.target = path;
    } else if (!follow_links(path, output.target, error)) {
        return false;
    }
    // Has to come before the next branch, which takes everything that is not a regular file.
    if (exists && S_ISDIR(info.st_mode)) {
        error = "cannot write " + named + ": it is a directory";
        return false;
    }
    // With a FIFO, the open waits until a reader has its end open.
    if (exists && !S_ISREG(info.st_mode)) {
        // Nothing to replace: a rename would put a file where the device
        // or the pipe was.
        output.fd = ::open(output.target.c_str(), O_WRONLY | O_CLOEXEC);
        if (output.fd < 0) {
            error = "cannot write " + named + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (exists) {
        // A rename asks for write permission on the directory, not on the file it replaces, so a
        // protected file would be overwritten without this check and the next.
        if (::access(output.target.c_str(), W_OK) != 0) {
            error = "cannot write " + named + ": " + std::strerror(errno);
            return false;
        }
        // access() grants root writing whatever the mode says; this also refuses a 0444 file
        // there.
        if ((info.st_mode & 0222) == 0) {
            error = "cannot write " + named + formatted(": it is read-only (mode %04o)", info.st_mode & 07777U);
            return false;
        }
        output.mode = info.st_mode & 07777U;
    } else {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // a new file 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        output.mode = 0666U & ~mask;
    }
    // Beside the target, so that the rename stays on one file system; the
    // name is cut so that the suffix still fits in a file name.
    const std::size_t slash = output.target.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    // Only the last component is cut, never the directory: a name of 250 bytes becomes 200, and
    // 207 with the suffix.
    const std::string base =
        output.target.substr(0, name_start + std::min<std::size_t>(output.target.size() - name_start, 200));
    // mkostemp() replaces the six X in this buffer, which afterwards holds the real name.
    std::string name = base + ".XXXXXX";
    // The signals wait while the file exists and is not yet listed (the
    // outputs are opened before the work's threads start).
    remove_outputs_when_interrupted(nullptr);
    sigset_t interrupts;
    // Restoring the saved mask, instead of unblocking the three signals, keeps blocked what the
    // caller had blocked.
    sigset_t before;
    sigemptyset(&interrupts);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&interrupts, signal);
    }
    (void)::pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    // Saved at once, since the calls that follow may change errno before the message is made.
    const int failure = errno;
    // Claimed while the signals are still blocked: one that arrives meanwhile is delivered after
    // the mask is restored, when the handler can find the file.
    output.interrupt_slot = fd >= 0 ? claim_slot(name) : -1;
    (void)::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        error = "cannot create a file beside " + named + ": " + std::strerror(failure);
        return false;
    }
    // A file the handler cannot find must not stay open, so it is removed again and the output
    // refused.
    if (output.interrupt_slot < 0) {
        (void)::close(fd);
        (void)::unlink(name.c_str());
        error = "cannot write " + named + ": too many output files at once";
        return false;
    }
    output.temporary = name;
    output.fd = fd;
    return true;
}

// Finishes an output opened by open_output(), in place or by rename. Whatever the result, the
// descriptor is given up, `temporary` ends empty and the slot is free, so a later discard_output()
// does nothing.
bool commit_output(pending_output &output, const std::string &content, std::string &error)
{
    int failed = write_all(output.fd, content.data(), content.size());
    if (failed == EPIPE) {
        failed = 0; // the reader has gone: not an error of ours
    }
    const std::string named = output.path == "-" ? "to standard output" : "'" + shown(output.path) + "'";
    if (output.temporary.empty()) {
        // The order of the conditions matters: close() runs even after a failed write, but its
        // error counts only if there was none before. Standard output stays open because report()
        // still flushes it.
        if (output.fd != STDOUT_FILENO && ::close(output.fd) != 0 && failed == 0 && errno != EPIPE) {
            failed = errno;
        }
        output.fd = -1;
        if (failed != 0) {
            error = "cannot write " + named + ": " + std::strerror(failed);
        }
        return failed == 0;
    }
    // mkstemp makes the file for its owner alone.
    if (failed == 0 && ::fchmod(output.fd, output.mode) != 0) {
        failed = errno;
    }
    // Some write errors only surface at close(), so it must succeed before the old file is
    // replaced.
    if (::close(output.fd) != 0 && failed == 0) {
        failed = errno;
    }
    output.fd = -1;
    // rename() swaps the name in one step: a reader opens either the old file or the complete new
    // one.
    if (failed == 0 && std::rename(output.temporary.c_str(), output.target.c_str()) != 0) {
        failed = errno;
    }
    if (failed != 0) {
        (void)::unlink(output.temporary.c_str());
        error = "cannot write " + named + ": " + std::strerror(failed);
    }
    // Released only after the rename or the unlink; until then a signal must still find the path.
    // If one arrives just after the rename, the handler's unlink() finds no such name.
    release_slot(output.interrupt_slot);
    output.temporary.clear();
    return failed == 0;
}

// May be called on an output that was never opened, is already committed or was discarded before:
// each step checks its own field and then resets it.
void discard_output(pending_output &output)
{
    if (output.fd >= 0 && output.fd != STDOUT_FILENO) {
        (void)::close(output.fd);
    }
    output.fd = -1;
    if (!output.temporary.empty()) {
        (void)::unlink(output.temporary.c_str());
        output.temporary.clear();
    }
    release_slot(output.interrupt_slot);
}

// Compares each path with those before it, then with standard output. Two outputs at "-" conflict
// with each other; with standard output redirected to a.json, "--json a.json" is refused too. An
// empty identity matches nothing, so several outputs may go to /dev/null.
std::string output_conflict(const std::vector<std::pair<std::string, std::string>> &paths)
{
    const std::string standard_output = standard_output_identity();
    std::vector<std::string> seen;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const auto &[option, path] = paths[index];
        const std::string identity = identity_of(path);
        for (std::size_t before = 0; before < index; ++before) {
            if (!identity.empty() && seen[before] == identity) {
                return formatted("%s and %s name the same file ('%s'); one of them would be lost",
                                 paths[before].first.c_str(), option.c_str(), shown(path).c_str());
            }
        }
        if (path != "-" && !identity.empty() && identity == standard_output) {
            return formatted("%s '%s' is the file that standard output writes to; the report would be lost",
                             option.c_str(), shown(path).c_str());
        }
        seen.push_back(identity);
    }
    return "";
}

// Keeps the pointer, not a copy, so `program` must stay valid for as long as a signal can arrive.
// Null leaves an earlier name in place, which lets open_output() call this without knowing the
// program.
void remove_outputs_when_interrupted(const char *program)
{
    if (program != nullptr) {
        interrupted_program.store(program);
    }
    // Looked up now, so that the handler only has to load a flag.
    stderr_is_terminal.store(::isatty(STDERR_FILENO) != 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        // A signal ignored by whoever started us (nohup, a background job)
        // stays ignored.
        if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN ||
            action.sa_handler == on_interrupt) {
            continue;
        }
        struct sigaction handler {};
        handler.sa_handler = on_interrupt;
        sigemptyset(&handler.sa_mask);
        (void)::sigaction(signal, &handler, nullptr);
    }
}

output_set::~output_set()
{
    for (entry &item : entries_) {
        discard_output(item.file);
    }
}

// Stores the `option` pointer itself, so the text must outlive the set; a string literal does.
void output_set::add(const char *option, const std::string &path)
{
    if (!path.empty()) {
        entries_.push_back({option, {path, path, "", -1, 0, -1}});
    }
}

void output_set::add(const output_paths &paths)
{
    add("--json", paths.json);
    add("--svg", paths.svg);
}

int output_set::open()
{
    std::vector<std::pair<std::string, std::string>> paths(entries_.size());
    std::transform(entries_.begin(), entries_.end(), paths.begin(),
                   [](const entry &item) { return std::pair<std::string, std::string>(item.option, item.file.path); });
    // Every pair is checked before any file is created, so a usage error leaves nothing to remove.
    const std::string conflict = output_conflict(paths);
    if (!conflict.empty()) {
        entries_.clear();
        return usage_error(program_, "%s", conflict.c_str());
    }
    remove_outputs_when_interrupted(program_);
    for (entry &item : entries_) {
        std::string error;
        if (!open_output(item.file.path, item.file, error)) {
            // If the second output cannot be opened, the first one's temporary goes too. Clearing
            // the entries then makes wanted() answer false.
            for (entry &other : entries_) {
                discard_output(other.file);
            }
            entries_.clear();
            error_line(program_, "%s", error.c_str());
            return exit_failure;
        }
    }
    return exit_ok;
}

bool output_set::wanted(const char *option) const
{
    for (const entry &item : entries_) {
        if (std::strcmp(item.option, option) == 0) {
            return true;
        }
    }
    return false;
}

// Reads the path, which a commit leaves unchanged, so report() gets the same answer after the
// output has been written.
bool output_set::has_standard_output() const
{
    return std::any_of(entries_.begin(), entries_.end(), [](const entry &item) { return item.file.path == "-"; });
}

// Skips entries that are not open, so committing an option twice writes once. After a failure all
// entries are in that state and later calls return exit_ok without writing; the caller has to stop
// at the first failing status.
int output_set::commit(const char *option, const std::string &content)
{
    for (entry &item : entries_) {
        if (std::strcmp(item.option, option) != 0 || (item.file.fd < 0 && item.file.temporary.empty())) {
            continue;
        }
        std::string error;
        if (!commit_output(item.file, content, error)) {
            // Outputs committed earlier keep their files, since their `temporary` is already
            // empty.
            for (entry &other : entries_) {
                discard_output(other.file);
            }
            error_line(program_, "%s", error.c_str());
            return exit_failure;
        }
    }
    return exit_ok;
}

int output_set::report(const std::string &text)
{
    if (!has_standard_output()) {
        // Goes straight to the descriptor, so anything still in stdio's buffer follows the report
        // when it is flushed below.
        const int failed = write_all(STDOUT_FILENO, text.data(), text.size());
        if (failed != 0 && failed != EPIPE) {
            error_line(program_, "cannot write to standard output: %s", std::strerror(failed));
            return exit_failure;
        }
    }
    return finish_standard_output(program_);
}

int finish_standard_output(const char *program, const char *what)
{
    const int flushed = std::fflush(stdout);
    const int error = errno;
    // ferror() also catches a write that failed earlier, which this flush alone need not report.
    if ((flushed == 0 && std::ferror(stdout) == 0) || error == EPIPE) {
        return exit_ok;
    }
    // Nothing is left to tell if standard error fails too.
    (void)std::fprintf(stderr, "%s: cannot write %s: %s\n", program, what,
                       error != 0 ? std::strerror(error) : "write error");
    return exit_failure;
}

void report_threads_started(const char *program, unsigned wanted, unsigned started)
{
    if (started < wanted) {
        error_line(program, "the system started %u of the %u threads; the work ran on those, with the same result",
                   started, wanted);
    }
}

// By default SIGPIPE ends the process inside write(), before the EPIPE branches above are reached,
// and on_interrupt() is not installed for it.
void ignore_broken_pipes()
{
    (void)std::signal(SIGPIPE, SIG_IGN);
}

} // namespace lanemix::support
