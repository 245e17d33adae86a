// The avalanche kernel in AVX2-sized registers with the AVX-512 forms that
// cheapen it: a rotation in one instruction (vprorvq) instead of two shifts
// and an OR, and each adder's XOR of three and majority in one ternary-logic
// instruction each instead of five. Same width as the AVX2 kernel, so the
// same layout; run only where the processor has AVX-512 F, VL and BW.
#include "cipher/blocks_avx2.h"

#if LANEMIX_HAVE_AVX2
#include <immintrin.h>

#include <cstdint>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wignored-attributes"
#endif

#define LANEMIX_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512bw")))
#define LANEMIX_KERNEL_TARGET LANEMIX_AVX512
#include "analysis/diffusion/avalanche_avx2_ops.h"
#include "analysis/diffusion/avalanche_kernel.inc"

namespace lanemix::analysis {

namespace {

struct avx512_ops : avx2_ops {
    using shift = __m256i; // the rotation in every quarter
    LANEMIX_AVX512 static shift rotation(int r) { return _mm256_set1_epi64x(r); }
    LANEMIX_AVX512 static vec round(vec x, vec m, vec k, shift r)
    {
        return _mm256_xor_si256(_mm256_rorv_epi64(_mm256_mullo_epi16(x, m), r), k);
    }
    // Truth tables of the ternary-logic instruction: 0x96 the XOR of its
    // three inputs, 0xE8 their majority.
    LANEMIX_AVX512 static vec xor3(vec a, vec b, vec c) { return _mm256_ternarylogic_epi64(a, b, c, 0x96); }
    LANEMIX_AVX512 static vec majority(vec a, vec b, vec c) { return _mm256_ternarylogic_epi64(a, b, c, 0xE8); }
};

} // namespace

LANEMIX_AVX512 void run_kernel_avx512(const kernel_job &job, avalanche_tally &out)
{
    run_chunks<avx512_ops>(job, out);
}

bool cpu_has_avx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
           __builtin_cpu_supports("avx512bw") != 0;
}

} // namespace lanemix::analysis
#endif
