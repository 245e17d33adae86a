// Internals of the many-block interface for the library's own tests,
// benchmarks and tools; not installed.
#ifndef LANEMIX_BLOCKS_INTERNAL_H
#define LANEMIX_BLOCKS_INTERNAL_H

#include <cstddef>
#include <span>

#include "cipher/blocks.h"
#include "cipher/blocks_variant.h"
#include "cipher/cipher_sse2.h"

// AVX2 is compiled, with function target attributes, wherever SSE2 is; it
// runs only where the processor has it.
#if LANEMIX_HAVE_SSE2 && defined(__GNUC__)
#define LANEMIX_HAVE_AVX2 1
#else
#define LANEMIX_HAVE_AVX2 0
#endif
// AVX-512 likewise, with the same compilers.
#define LANEMIX_HAVE_AVX512 LANEMIX_HAVE_AVX2

namespace lanemix {

using blocks_function = void (*)(const key_schedule &schedule, unsigned char *blocks, std::size_t count);

using variant_function = void (*)(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                                  std::size_t count);

using round_sums_function = void (*)(const key_schedule &schedule, const cipher_variant &variant,
                                     const unsigned char *blocks, std::size_t count, std::uint64_t (&sums)[16]);

// One implementation: the fixed cipher's kernels and the variants', which
// the same run-time choice selects.
struct blocks_impl {
    const char *name;
    blocks_function encrypt;
    blocks_function decrypt;
    variant_function encrypt_variant;
    variant_function decrypt_variant;
    round_sums_function round_sums;
    bool (*runs_here)();
};

void encrypt_blocks_portable(const key_schedule &schedule, unsigned char *blocks, std::size_t count);
void decrypt_blocks_portable(const key_schedule &schedule, unsigned char *blocks, std::size_t count);
void encrypt_blocks_variant_portable(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                                     std::size_t count);
void decrypt_blocks_variant_portable(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                                     std::size_t count);
void round_sums_variant_portable(const key_schedule &schedule, const cipher_variant &variant,
                                 const unsigned char *blocks, std::size_t count, std::uint64_t (&sums)[16]);
// The round sums of blocks[from, count) one block at a time into `sums`:
// the tail of every implementation.
void round_sums_tail(const key_schedule &schedule, const cipher_variant &variant, const unsigned char *blocks,
                     std::size_t from, std::size_t count, std::uint64_t (&sums)[16]);
#if LANEMIX_HAVE_SSE2
void encrypt_blocks_sse2(const key_schedule &schedule, unsigned char *blocks, std::size_t count);
void decrypt_blocks_sse2(const key_schedule &schedule, unsigned char *blocks, std::size_t count);
void encrypt_blocks_variant_sse2(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                                 std::size_t count);
void decrypt_blocks_variant_sse2(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                                 std::size_t count);
void round_sums_variant_sse2(const key_schedule &schedule, const cipher_variant &variant, const unsigned char *blocks,
                             std::size_t count, std::uint64_t (&sums)[16]);
#endif
#if LANEMIX_HAVE_AVX2
void encrypt_blocks_avx2(const key_schedule &schedule, unsigned char *blocks, std::size_t count);
void decrypt_blocks_avx2(const key_schedule &schedule, unsigned char *blocks, std::size_t count);
void encrypt_blocks_variant_avx2(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                                 std::size_t count);
void decrypt_blocks_variant_avx2(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                                 std::size_t count);
void round_sums_variant_avx2(const key_schedule &schedule, const cipher_variant &variant, const unsigned char *blocks,
                             std::size_t count, std::uint64_t (&sums)[16]);
bool cpu_has_avx2();
#endif
#if LANEMIX_HAVE_AVX512
void encrypt_blocks_avx512(const key_schedule &schedule, unsigned char *blocks, std::size_t count);
void decrypt_blocks_avx512(const key_schedule &schedule, unsigned char *blocks, std::size_t count);
void encrypt_blocks_variant_avx512(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                                   std::size_t count);
void decrypt_blocks_variant_avx512(const key_schedule &schedule, const cipher_variant &variant, unsigned char *blocks,
                                   std::size_t count);
void round_sums_variant_avx512(const key_schedule &schedule, const cipher_variant &variant, const unsigned char *blocks,
                               std::size_t count, std::uint64_t (&sums)[16]);
bool cpu_has_avx512();
#endif

// Every implementation compiled in, the fastest first; some may not run here.
std::span<const blocks_impl> blocks_impls();

// What LANEMIX_IMPL=`forced` (null when unset) selects: the named
// implementation if it runs here, otherwise the fastest that does.
const blocks_impl &choose_blocks_impl(const char *forced);

// The implementation that runs: choose_blocks_impl(LANEMIX_IMPL), once.
const blocks_impl &chosen_blocks_impl();

} // namespace lanemix

#endif
