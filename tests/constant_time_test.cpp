// Runs initkey(), encrypt() and decrypt() of one implementation with `key`
// and `block` marked undefined for valgrind's memcheck, or schedule_key(),
// and encrypt_blocks() and decrypt_blocks() of one many-block implementation
// with the key and the blocks marked undefined, or the same through one
// implementation's variant kernels. A branch or a memory address
// that depends on them is then reported as a use of an undefined value, and
// `valgrind --error-exitcode=1` fails the test.
//
// Usage (under valgrind): constant_time_test chosen|portable|sse2
//                         constant_time_test blocks-portable|blocks-sse2|blocks-avx2|blocks-avx512
//                         constant_time_test variant-portable|variant-sse2|variant-avx2|variant-avx512
// Valgrind runs no AVX-512 and says so to the program: the avx512 cases
// skip, saying that the processor as valgrind shows it lacks them.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <valgrind/memcheck.h>

#include "cipher/blocks.h"
#include "cipher/blocks_internal.h"
#include "cipher/blocks_variant.h"
#include "tests/cipher_impls.h"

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

// 75 blocks: the main step and every tail of each implementation.
// `schedule_of(key)` derives the subkeys; `encrypt` and `decrypt` take
// (schedule, blocks, count).
template <class Schedule, class Encrypt, class Decrypt>
void run_many_with_secrets(Schedule schedule_of, Encrypt encrypt, Decrypt decrypt)
{
    unsigned char secret_key[16];
    unsigned char blocks[8 * 75];
    std::memset(secret_key, 0x3c, sizeof secret_key);
    std::memset(blocks, 0xa5, sizeof blocks);
    VALGRIND_MAKE_MEM_UNDEFINED(secret_key, sizeof secret_key);
    VALGRIND_MAKE_MEM_UNDEFINED(blocks, sizeof blocks);
    const lanemix::key_schedule schedule = schedule_of(secret_key);
    for (std::size_t count = 1; count <= 75; count += 37) {
        encrypt(schedule, blocks, count);
        decrypt(schedule, blocks, count);
    }
    encrypt(schedule, blocks, 75);
    VALGRIND_MAKE_MEM_DEFINED(blocks, sizeof blocks);
}

void run_blocks_with_secrets(const lanemix::blocks_impl &impl)
{
    run_many_with_secrets([](const unsigned char *key_bytes) { return lanemix::schedule_key(key_bytes); }, impl.encrypt,
                          impl.decrypt);
}

// The same through the variant kernels, with a variant that differs from the
// cipher in every parameter: its shape is public, the key and blocks secret.
void run_variant_with_secrets(const lanemix::blocks_impl &impl)
{
    const lanemix::cipher_variant variant =
        *lanemix::make_variant(0x9E35, 11, 13, lanemix::key_schedule_kind::constants);
    const auto with_variant = [&variant](lanemix::variant_function transform) {
        return [&variant, transform](const lanemix::key_schedule &schedule, unsigned char *blocks, std::size_t count) {
            transform(schedule, variant, blocks, count);
        };
    };
    run_many_with_secrets(
        [&variant](const unsigned char *key_bytes) { return lanemix::schedule_key_variant(key_bytes, variant); },
        with_variant(impl.encrypt_variant), with_variant(impl.decrypt_variant));
}

} // namespace

int main(int argc, char **argv)
{
    if (RUNNING_ON_VALGRIND == 0) {
        std::fprintf(stderr, "constant_time_test: run it under valgrind --error-exitcode=1\n");
        return 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: constant_time_test chosen|portable|sse2|blocks-portable|blocks-sse2|blocks-avx2|\n"
                             "                          blocks-avx512|variant-portable|variant-sse2|variant-avx2|\n"
                             "                          variant-avx512\n");
        return 1;
    }
    for (const cipher_impl &impl : all_cipher_impls) {
        if (std::strcmp(argv[1], impl.name) == 0) {
            run_with_secrets(impl);
            std::printf("%s: ran initkey, encrypt and decrypt on undefined key and block\n", impl.name);
            return 0;
        }
    }
    for (const lanemix::blocks_impl &impl : lanemix::blocks_impls()) {
        const bool blocks = std::strncmp(argv[1], "blocks-", 7) == 0 && std::strcmp(argv[1] + 7, impl.name) == 0;
        const bool variant = std::strncmp(argv[1], "variant-", 8) == 0 && std::strcmp(argv[1] + 8, impl.name) == 0;
        if (!blocks && !variant) {
            continue;
        }
        if (!impl.runs_here()) {
            std::printf("skipped: %s does not run on this processor (as valgrind shows it)\n", impl.name);
            return 77;
        }
        if (blocks) {
            run_blocks_with_secrets(impl);
            std::printf("%s: ran schedule_key, encrypt_blocks and decrypt_blocks on undefined key and blocks\n",
                        impl.name);
        } else {
            run_variant_with_secrets(impl);
            std::printf("%s: ran the variant's schedule, encryption and decryption on undefined key and blocks\n",
                        impl.name);
        }
        return 0;
    }
    std::fprintf(stderr, "constant_time_test: no implementation '%s' on this host\n", argv[1]);
    return 1;
}
