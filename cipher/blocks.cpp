// The many-block interface: the implementation chosen once, at first use.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cipher/blocks.h"
#include "cipher/blocks_internal.h"

namespace lanemix {

namespace {

// Fills the runs_here slot of entries that need no processor check.
bool always()
{
    return true;
}

// Order is preference: the automatic choice takes the first entry that runs here, so faster code
// goes first and portable must stay last as the fallback. An entry left out by its #if is simply
// an unknown name to the search below.
const blocks_impl impls[] = {
#if LANEMIX_HAVE_AVX512
    {"avx512", encrypt_blocks_avx512, decrypt_blocks_avx512, encrypt_blocks_variant_avx512,
     decrypt_blocks_variant_avx512, round_sums_variant_avx512, cpu_has_avx512},
#endif
#if LANEMIX_HAVE_AVX2
    {"avx2", encrypt_blocks_avx2, decrypt_blocks_avx2, encrypt_blocks_variant_avx2, decrypt_blocks_variant_avx2,
     round_sums_variant_avx2, cpu_has_avx2},
#endif
#if LANEMIX_HAVE_SSE2
    {"sse2", encrypt_blocks_sse2, decrypt_blocks_sse2, encrypt_blocks_variant_sse2, decrypt_blocks_variant_sse2,
     round_sums_variant_sse2, always},
#endif
    {"portable", encrypt_blocks_portable, decrypt_blocks_portable, encrypt_blocks_variant_portable,
     decrypt_blocks_variant_portable, round_sums_variant_portable, always},
};

} // namespace

// A function-local static is initialised once, safely under threads.
const blocks_impl &chosen_blocks_impl()
{
    // The environment is read only once, so changing LANEMIX_IMPL after the first call has no
    // effect. The reference binds to an element of impls, which lives as long as the program.
    static const blocks_impl &impl = choose_blocks_impl(std::getenv("LANEMIX_IMPL"));
    return impl;
}

// Includes entries this processor may be unable to run, so check runs_here() before calling one.
std::span<const blocks_impl> blocks_impls()
{
    return impls;
}

const blocks_impl &choose_blocks_impl(const char *forced)
{
    if (forced != nullptr) {
        for (const blocks_impl &impl : impls) {
            // The match is exact and case-sensitive. Forcing "avx512" where only AVX2 runs falls
            // through to the search below, which gives avx2 if it was built.
            if (std::strcmp(forced, impl.name) == 0 && impl.runs_here()) {
                return impl;
            }
        }
    }
    const auto *runnable =
        std::find_if(std::begin(impls), std::end(impls), [](const blocks_impl &impl) { return impl.runs_here(); });
    // portable, the last, always runs.
    return runnable != std::end(impls) ? *runnable : impls[std::size(impls) - 1];
}

void encrypt_blocks(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    chosen_blocks_impl().encrypt(schedule, blocks, count);
}

void decrypt_blocks(const key_schedule &schedule, unsigned char *blocks, std::size_t count)
{
    chosen_blocks_impl().decrypt(schedule, blocks, count);
}

const char *blocks_implementation()
{
    return chosen_blocks_impl().name;
}

} // namespace lanemix
