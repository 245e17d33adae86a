// lanemix-bench: prints the cipher's round trip, throughput, diffusion and
// plaintext-ciphertext correlation.
#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "bench/bench.h"
#include "support/options.h"
#include "support/output.h"
#include "bench/random_source.h"

#ifndef LANEMIX_VERSION
#define LANEMIX_VERSION "unknown"
#endif

namespace {

const char *const program = "lanemix-bench";

void print_usage()
{
    (void)std::fputs(R"(Usage: lanemix-bench [--seed S]

Prints a report on the lanemix cipher: a round trip of one random block,
encryption and decryption throughput over 100,000,000 blocks each, diffusion
under one flipped key or plaintext bit, and plaintext-ciphertext correlation.
Takes about eight seconds.

  -s, --seed S     seed the random source with S, 0 to 65535 (default: the low
                   16 bits of the time); the same seed gives the same report,
                   the throughput figures aside
  -h, --help       print this help and exit
  -V, --version    print the version and exit

Exit status: 0 the report was written; 1 it could not be written; 2 a usage
error (nothing is measured).
)",
                     stdout);
}

} // namespace

int main(int argc, char **argv)
{
    using namespace lanemix::support;
    errno = 0; // so that the report's first failed write names its own reason
    const option long_options[] = {{"seed", required_argument, nullptr, 's'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {nullptr, 0, nullptr, 0}};
    // Two runs within the same second share a seed and print the same
    // report, throughput aside.
    std::uint64_t seed = static_cast<unsigned long long>(std::time(nullptr)) & 0xFFFFU;
    opterr = 0;
    for (int result; (result = getopt_long(argc, argv, ":s:hV", long_options, nullptr)) != -1;) {
        switch (result) {
        case 's':
            if (!option_number(program, "--seed", optarg, 0, 0xFFFF, seed)) {
                return exit_usage;
            }
            break;
        case 'h':
            print_usage();
            return finish_standard_output(program, "the help");
        case 'V':
            (void)std::printf("%s %s\n", program, LANEMIX_VERSION);
            return finish_standard_output(program, "the version");
        default:
            return getopt_error(program, result, argv, long_options);
        }
    }
    if (optind < argc) {
        return usage_error(program, "unexpected operand '%s'", shown(argv[optind]).c_str());
    }

    lcg_srand(static_cast<std::uint16_t>(seed));
    print_report();
    // A report that did not reach its destination must not exit 0.
    return finish_standard_output(program, "the report");
}
