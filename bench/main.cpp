// lanemix-bench: prints the cipher's round trip, throughput, diffusion and
// plaintext-ciphertext correlation.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "bench/bench.h"
#include "bench/options.h"
#include "bench/random_source.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"

#ifndef LANEMIX_VERSION
#define LANEMIX_VERSION "unknown"
#endif

namespace {

const char *const program = "lanemix-bench";

const char *const intro = R"(Usage: lanemix-bench [--seed S]

Prints a report on the lanemix cipher: a round trip of one random block,
encryption and decryption throughput over 100,000,000 blocks each, diffusion
under one flipped key or plaintext bit, and plaintext-ciphertext correlation.
Takes about eight seconds.

)";

const char *const outro = R"(
Exit status: 0 the report was written; 1 it could not be written; 2 a usage
error (nothing is measured).
)";

} // namespace

int main(int argc, char **argv)
{
    using namespace lanemix::support;
    errno = 0; // so that the report's first failed write names its own reason
    lanemix::bench_arguments arguments;
    option_table table(program, lanemix::bench_options(arguments));
    switch (table.parse(argc, argv)) {
    case parse_outcome::usage:
        return exit_usage;
    case parse_outcome::help:
        if (arguments.version) {
            (void)std::printf("%s %s\n", program, LANEMIX_VERSION);
            return finish_standard_output(program, "the version");
        }
        print_help(intro, lanemix::bench_options(arguments).described(), outro);
        return finish_standard_output(program, "the help");
    case parse_outcome::run:
        break;
    }
    // Two runs within the same second share a seed and print the same
    // report, throughput aside.
    const std::uint64_t seed =
        table.given("seed") ? arguments.seed : static_cast<unsigned long long>(std::time(nullptr)) & 0xFFFFU;

    lcg_srand(static_cast<std::uint16_t>(seed));
    print_report();
    // A report that did not reach its destination must not exit 0.
    return finish_standard_output(program, "the report");
}
