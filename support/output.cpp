#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "options.h"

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
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

bool open_output(const std::string &path, pending_output &output, std::string &error)
{
    output = {path, path, "", -1};
    if (path == "-") {
        output.fd = STDOUT_FILENO;
        return true;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        // Nothing to replace: a rename would put a file where the device
        // or the pipe was.
        output.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (output.fd < 0) {
            error = "cannot write '" + path + "': " + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // Replace the file that the link names, and keep the link.
        if (char *real = ::realpath(path.c_str(), nullptr)) {
            output.target = real;
            std::free(real);
        }
    }
    const std::string pattern = output.target + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a file beside '" + path + "': " + std::strerror(errno);
        return false;
    }
    output.temporary = name.data();
    output.fd = fd;
    return true;
}

bool commit_output(pending_output &output, const std::string &content, std::string &error)
{
    int failed = write_all(output.fd, content.data(), content.size());
    if (output.temporary.empty()) {
        if (output.fd != STDOUT_FILENO && ::close(output.fd) != 0 && failed == 0) {
            failed = errno;
        }
        output.fd = -1;
        if (failed != 0) {
            error = output.path == "-" ? std::string("cannot write to standard output: ") + std::strerror(failed)
                                       : "cannot write '" + output.path + "': " + std::strerror(failed);
        }
        return failed == 0;
    }
    // mkstemp creates the file for its owner alone; give it the mode that a
    // file made by the shell would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (failed == 0 && ::fchmod(output.fd, 0666 & ~mask) != 0) {
        failed = errno;
    }
    if (::close(output.fd) != 0 && failed == 0) {
        failed = errno;
    }
    output.fd = -1;
    if (failed == 0 && std::rename(output.temporary.c_str(), output.target.c_str()) != 0) {
        failed = errno;
    }
    if (failed != 0) {
        (void)::unlink(output.temporary.c_str());
        error = "cannot write '" + output.path + "': " + std::strerror(failed);
        return false;
    }
    output.temporary.clear();
    return true;
}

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
}

int finish_standard_output(const char *program, const char *what)
{
    const int flushed = std::fflush(stdout);
    const int error = errno;
    if ((flushed == 0 && std::ferror(stdout) == 0) || error == EPIPE) {
        return exit_ok;
    }
    // Nothing is left to tell if standard error fails too.
    (void)std::fprintf(stderr, "%s: cannot write %s: %s\n", program, what,
                       error != 0 ? std::strerror(error) : "write error");
    return exit_failure;
}

// printf-style, so that the format attribute checks every call.
std::string formatted(const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int size = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) {
        (void)std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

void ignore_broken_pipes()
{
    (void)std::signal(SIGPIPE, SIG_IGN);
}

std::string grouped(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

int check_result_paths(const char *program, const std::string &json_path, const std::string &svg_path)
{
    if (json_path == "-" && svg_path == "-") {
        return usage_error(program, "--json and --svg cannot both go to standard output");
    }
    return exit_ok;
}

bool open_result_files(const char *program, const std::string &json_path, const std::string &svg_path,
                       result_files &files)
{
    std::string error;
    if (!json_path.empty() && !open_output(json_path, files.json, error)) {
        (void)std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return false;
    }
    if (!svg_path.empty() && !open_output(svg_path, files.svg, error)) {
        discard_output(files.json);
        (void)std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return false;
    }
    return true;
}

int write_results(const char *program, result_files &files, const std::string &json, const std::string &svg,
                  const std::string &text)
{
    std::string error;
    if (wanted(files.json) && !commit_output(files.json, json, error)) {
        discard_output(files.svg);
        (void)std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return exit_failure;
    }
    if (wanted(files.svg) && !commit_output(files.svg, svg, error)) {
        (void)std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return exit_failure;
    }
    if (files.json.path != "-" && files.svg.path != "-") {
        const int failed = write_all(STDOUT_FILENO, text.data(), text.size());
        if (failed != 0 && failed != EPIPE) {
            (void)std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, std::strerror(failed));
            return exit_failure;
        }
    }
    return exit_ok;
}

} // namespace lanemix::cli
