// Runs a program as a child process with its standard input from a string
// and its output captured through pipes: no files, so runs at the same time
// cannot meet. Standard output can instead go to /dev/full, be closed, be a
// terminal, a file, or a pipe whose reader stops after some bytes; and the
// child can be sent a signal once it is ready for it.
#ifndef LANEMIX_TESTS_CHILD_PROCESS_H
#define LANEMIX_TESTS_CHILD_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum class output_to { pipe, dev_full, closed, terminal, file };

struct child_options {
    std::string input;
    output_to output = output_to::pipe;
    // With output_to::pipe: close the reading end after this many bytes.
    std::size_t read_limit = static_cast<std::size_t>(-1);
    // With output_to::file: the file that standard output writes (created
    // or truncated).
    std::string output_file;
    // NAME=value pairs added to the environment.
    std::vector<std::string> environment;
    // Sent to the child once `ready` (polled every 10 ms) returns true.
    int signal = 0;
    std::function<bool()> ready;
};

struct child_result {
    int status; // the exit status, or 128 + the signal that ended the child
    std::string output;
    std::string errors;
};

inline child_result run_child(const std::vector<std::string> &argv, const child_options &options = {})
{
    int in_pipe[2];
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
        return {-1, "", "pipe failed"};
    }
    int terminal = -1;
    int terminal_child = -1;
    if (options.output == output_to::terminal &&
        ::openpty(&terminal, &terminal_child, nullptr, nullptr, nullptr) != 0) {
        return {-1, "", "openpty failed"};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in_pipe[0], STDIN_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        switch (options.output) {
        case output_to::pipe:
            ::dup2(out_pipe[1], STDOUT_FILENO);
            break;
        case output_to::dev_full:
            ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO);
            break;
        case output_to::closed:
            ::close(STDOUT_FILENO);
            break;
        case output_to::terminal:
            ::dup2(terminal_child, STDOUT_FILENO);
            break;
        case output_to::file:
            ::dup2(::open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
            break;
        }
        for (const int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            ::close(fd);
        }
        for (const std::string &variable : options.environment) {
            ::putenv(const_cast<char *>(variable.c_str()));
        }
        std::vector<char *> args(argv.size() + 1, nullptr);
        std::transform(argv.begin(), argv.end(), args.begin(),
                       [](const std::string &arg) { return const_cast<char *>(arg.c_str()); });
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (terminal_child >= 0) {
        ::close(terminal_child);
    }
    // The parent must not die of a child that stops reading its input.
    const auto old_handler = ::signal(SIGPIPE, SIG_IGN);

    child_result result{-1, "", ""};
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    int out_fd = out_pipe[0];
    int err_fd = err_pipe[0];
    if (options.input.empty()) {
        ::close(in_fd);
        in_fd = -1;
    }
    char buffer[65536];
    bool signal_pending = options.signal != 0;
    while (out_fd >= 0 || err_fd >= 0) {
        if (signal_pending && (!options.ready || options.ready())) {
            ::kill(pid, options.signal);
            signal_pending = false;
        }
        pollfd fds[3] = {{in_fd, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        if (::poll(fds, 3, signal_pending ? 10 : -1) < 0 && errno != EINTR) {
            break;
        }
        if (in_fd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n = ::write(in_fd, options.input.data() + written, options.input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            if (n < 0 || written == options.input.size()) {
                ::close(in_fd);
                in_fd = -1;
            }
        }
        for (int index = 1; index <= 2; ++index) {
            int &fd = index == 1 ? out_fd : err_fd;
            if (fd >= 0 && (fds[index].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                std::string &text = index == 1 ? result.output : result.errors;
                std::size_t want = sizeof buffer;
                if (index == 1 && options.read_limit - text.size() < want) {
                    want = options.read_limit - text.size();
                }
                const ssize_t n = want == 0 ? 0 : ::read(fd, buffer, want);
                if (n > 0) {
                    text.append(buffer, static_cast<std::size_t>(n));
                }
                if (n <= 0 || (index == 1 && text.size() >= options.read_limit)) {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
    }
    if (in_fd >= 0) {
        ::close(in_fd);
    }
    if (terminal >= 0) {
        ::close(terminal);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::signal(SIGPIPE, old_handler);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

#endif
