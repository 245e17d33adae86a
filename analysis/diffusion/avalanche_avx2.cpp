// The avalanche kernel in AVX2 registers, on the rounds of the many-block
// AVX2 implementation. Compiled with function target attributes; run only
// where the processor has AVX2.
#include "cipher/blocks_avx2.h"

#if LANEMIX_HAVE_AVX2
#include <immintrin.h>

#include <cstdint>

// __m256i carries attributes (alignment, aliasing) that a template argument
// drops; the workspace's members are __m256i all the same.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wignored-attributes"
#endif

#define LANEMIX_KERNEL_TARGET LANEMIX_AVX2
#include "analysis/diffusion/avalanche_avx2_ops.h"
#include "analysis/diffusion/avalanche_kernel.inc"

namespace lanemix::analysis {

LANEMIX_AVX2 void run_kernel_avx2(const kernel_job &job, avalanche_tally &out)
{
    run_chunks<avx2_ops>(job, out);
}

} // namespace lanemix::analysis
#endif
