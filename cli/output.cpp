/*
 * Writes finished content to standard output or to a named file. A named file is first filled as a
 * temporary beside its target, then renamed over it, so the path shows the old content or the
 * whole new one. Failures travel as errno values until write_output_file() turns them into the
 * caller's message.
 */
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lanemix::cli {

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
        // write() may take fewer bytes than asked, so the next round starts where this one
        // stopped.
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

bool write_output_file(const std::string &path, const std::string &content, std::string &error)
{
    if (path == "-") {
        const int failed = write_all(STDOUT_FILENO, content.data(), content.size());
        if (failed != 0) {
            error = std::string("cannot write to standard output: ") + std::strerror(failed);
            return false;
        }
        return true;
    }
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a file beside '" + path + "': " + std::strerror(errno);
        return false;
    }
    int failed = write_all(fd, content.data(), content.size());
    // mkstemp creates the file for its owner alone; give it the mode that a
    // file made by the shell would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (failed == 0 && ::fchmod(fd, 0666 & ~mask) != 0) {
        failed = errno;
    }
    // The descriptor is closed even after a failure, but an earlier error is kept as the one
    // reported.
    if (::close(fd) != 0 && failed == 0) {
        failed = errno;
    }
    if (failed == 0 && std::rename(name.data(), path.c_str()) != 0) {
        failed = errno;
    }
    if (failed != 0) {
        (void)::unlink(name.data());
        error = "cannot write '" + path + "': " + std::strerror(failed);
        return false;
    }
    return true;
}

// With the signal ignored, writing to a closed pipe fails with EPIPE, which write_all() returns,
// instead of killing the process.
void ignore_broken_pipes()
{
    (void)std::signal(SIGPIPE, SIG_IGN);
}

} // namespace lanemix::cli
