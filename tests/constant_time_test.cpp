// Runs initkey(), encrypt() and decrypt() of one implementation with `key`
// and `block` marked undefined for valgrind's memcheck. A branch or a memory
// address that depends on them is then reported as a use of an undefined
// value, and `valgrind --error-exitcode=1` fails the test.
//
// Usage (under valgrind): constant_time_test chosen|portable|sse2
#include <cstdio>
#include <cstring>

#include <valgrind/memcheck.h>

#include "cipher_impls.h"

namespace {

void run_with_secrets(const cipher_impl &impl)
{
    for (int round = 0; round < 4; ++round) {
        std::memset(key, 0x3c + round, sizeof key);
        std::memset(block, 0xa5 - round, sizeof block);
        VALGRIND_MAKE_MEM_UNDEFINED(key, sizeof key);
        VALGRIND_MAKE_MEM_UNDEFINED(block, sizeof block);
        initkey();
        impl.encrypt();
        impl.decrypt();
        impl.encrypt();
        emms();
    }
    // The results are secret too; declare them public only now, so that
    // nothing after this point is checked.
    VALGRIND_MAKE_MEM_DEFINED(key, sizeof key);
    VALGRIND_MAKE_MEM_DEFINED(block, sizeof block);
}

} // namespace

int main(int argc, char **argv)
{
    if (RUNNING_ON_VALGRIND == 0) {
        std::fprintf(stderr, "constant_time_test: run it under valgrind --error-exitcode=1\n");
        return 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: constant_time_test chosen|portable|sse2\n");
        return 1;
    }
    for (const cipher_impl &impl : all_cipher_impls) {
        if (std::strcmp(argv[1], impl.name) == 0) {
            run_with_secrets(impl);
            std::printf("%s: ran initkey, encrypt and decrypt on undefined key and block\n", impl.name);
            return 0;
        }
    }
    std::fprintf(stderr, "constant_time_test: no implementation '%s' on this host\n", argv[1]);
    return 1;
}
