// lanemix-bench: prints the cipher's round trip, throughput, diffusion and
// plaintext-ciphertext correlation. Takes no input.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bench.h"
#include "random_source.h"

int main()
{
    errno = 0;
    // Two runs within the same second share a seed and print the same
    // report, throughput aside.
    lcg_srand(static_cast<std::uint16_t>(static_cast<unsigned long long>(std::time(nullptr)) & 0xFFFFU));
    encryption_test();
    throughput_test();
    diffusion_test();
    encrypt_change();
    std::printf("That's all folks!\n");

    // A report that did not reach its destination must not exit 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int error = errno;
        // Nothing is left to tell if standard error fails too.
        (void)std::fprintf(stderr, "lanemix-bench: cannot write the report: %s\n",
                           error != 0 ? std::strerror(error) : "write error");
        return 1;
    }
    return 0;
}
