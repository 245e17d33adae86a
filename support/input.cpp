/*
 * Collects a file or standard input in a local string and hands it over only after end of file, so
 * a failed read leaves `content` as it was and sets only `error`.
 */
#include "support/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/options.h"

namespace lanemix::support {

bool read_input(const std::string &path, std::string &content, std::string &error, std::size_t limit)
{
    const bool standard = path == "-";
    const int fd = standard ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = shown(path) + ": cannot open: " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Opening a directory read-only succeeds, so it has to be caught here; if fstat itself fails,
    // the read loop goes ahead.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        error = shown(path) + ": is a directory";
        if (!standard) {
            ::close(fd);
        }
        return false;
    }
    std::string data;
    bool failed = false;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = shown(path) + ": cannot read: " + std::strerror(errno);
            failed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        // Checked before appending, so `data` never outgrows the limit: with a limit of 10 and 8
        // bytes held, 2 more are accepted and 3 are refused.
        if (data.size() + static_cast<std::size_t>(got) > limit) {
            error = shown(path) + ": larger than " + std::to_string(limit) + " bytes";
            failed = true;
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    if (!standard) {
        ::close(fd);
    }
    if (failed) {
        return false;
    }
    content = std::move(data);
    return true;
}

} // namespace lanemix::support
