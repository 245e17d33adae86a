// A program that writes its outputs through output_set and nothing else, so
// that the tests can try the rules of output files on a real process:
//   output_probe [--json PATH] [--svg PATH] [--size N] [--fill C] [--wait]
// writes N bytes of C (default 1000 of 'x') to each output and "report\n"
// as its text report; --wait stops after opening, until a signal comes.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/options.h"
#include "support/output.h"

int main(int argc, char **argv)
{
    using namespace lanemix::support;
    output_set outputs("output_probe");
    std::size_t size = 1000;
    char fill = 'x';
    bool wait = false;
    for (int index = 1; index < argc; ++index) {
        const std::string arg = argv[index];
        const bool valued = index + 1 < argc;
        if ((arg == "--json" || arg == "--svg") && valued) {
            outputs.add(arg == "--json" ? "--json" : "--svg", argv[++index]);
        } else if (arg == "--size" && valued) {
            size = std::strtoul(argv[++index], nullptr, 10);
        } else if (arg == "--fill" && valued) {
            fill = argv[++index][0];
        } else if (arg == "--wait") {
            wait = true;
        } else {
            return usage_error("output_probe", "unknown argument '%s'", shown(arg).c_str());
        }
    }
    if (const int status = outputs.open()) {
        return status;
    }
    ignore_broken_pipes();
    // Until a signal ends the process.
    while (wait) { // NOLINT(bugprone-infinite-loop)
        ::pause();
    }
    const std::string content(size, fill);
    if (const int status = outputs.commit("--json", content)) {
        return status;
    }
    if (const int status = outputs.commit("--svg", content)) {
        return status;
    }
    return outputs.report("report\n");
}
