// Speed of the many-block interface: each implementation over a buffer that
// stays in L1, and the bare bound of each, the rounds of many independent
// blocks in registers with no memory traffic and the same instructions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cipher/blocks.h"
#include "cipher/blocks_avx2.h"
#include "cipher/blocks_avx512.h"
#include "cipher/blocks_interleave.h"
#include "cipher/blocks_internal.h"
#include "cipher/blocks_sse2.h"
#include "cipher/blocks_variant.h"
#include "cipher/multiplier.h"

namespace {

constexpr std::size_t buffer_blocks = 32 * 1024 / 8;

lanemix::key_schedule test_schedule()
{
    const unsigned char test_key[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                        0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    return lanemix::schedule_key(test_key);
}

// `transform(schedule, blocks, count)` over a buffer that stays in L1.
template <class Transform>
void many_blocks(benchmark::State &state, const lanemix::blocks_impl &impl, Transform transform)
{
    if (!impl.runs_here()) {
        state.SkipWithError("the processor cannot run this implementation");
        return;
    }
    const lanemix::key_schedule schedule = test_schedule();
    std::vector<unsigned char> buffer(8 * buffer_blocks, 0x5a);
    for (auto _ : state) {
        transform(schedule, buffer.data(), buffer_blocks);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(8 * buffer_blocks));
}

// Four chains of 64-bit words, as the portable implementation interleaves.
void bound_portable(benchmark::State &state)
{
    const lanemix::key_schedule schedule = test_schedule();
    const std::uint64_t *k = schedule.subkey;
    lanemix::interleaved x = {1, 2, 3, 4};
    for (auto _ : state) {
        lanemix::portable_encrypt_interleaved(x, k);
    }
    benchmark::DoNotOptimize(x);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8 * 4);
}
BENCHMARK(bound_portable)->Name("bound_blocks/portable");

#if LANEMIX_HAVE_SSE2
// The SSE2 bound is written in assembly, not with the kernel's intrinsics,
// so that it cannot share a compiler's register allocation: sixteen blocks
// in eight registers, the multiplier and one scratch register, each subkey a
// memory operand of pxor. The round loop costs two instructions in fifty.
// Both kernels, encryption and decryption, are measured against it.
// clang-format off
#define LANEMIX_WHITEN(x) "pxor (%[key]), %[" #x "]\n\t"
#define LANEMIX_ROUND(x)                                                                                             \
    "pmullw %[m], %[" #x "]\n\t"                                                                                     \
    "movdqa %[" #x "], %[t]\n\t"                                                                                     \
    "psrlq $9, %[" #x "]\n\t"                                                                                        \
    "psllq $55, %[t]\n\t"                                                                                            \
    "por %[t], %[" #x "]\n\t"                                                                                        \
    "pxor 16(%[key]), %[" #x "]\n\t"
#define LANEMIX_EIGHT(step) step(x0) step(x1) step(x2) step(x3) step(x4) step(x5) step(x6) step(x7)
#define LANEMIX_BOUND_SSE2                                                                                           \
    LANEMIX_EIGHT(LANEMIX_WHITEN) "1:\n\t" LANEMIX_EIGHT(LANEMIX_ROUND) "add $16, %[key]\n\tdec %[rounds]\n\tjnz 1b"
// clang-format on

void bound_sse2(benchmark::State &state)
{
    const lanemix::key_schedule schedule = test_schedule();
    alignas(16) __m128i k[17];
    lanemix::sse2_broadcast_subkeys(schedule.subkey, k);
    const __m128i m = _mm_set1_epi16(static_cast<short>(multiplier_lane));
    __m128i x0 = _mm_set1_epi64x(0);
    __m128i x1 = _mm_set1_epi64x(1);
    __m128i x2 = _mm_set1_epi64x(2);
    __m128i x3 = _mm_set1_epi64x(3);
    __m128i x4 = _mm_set1_epi64x(4);
    __m128i x5 = _mm_set1_epi64x(5);
    __m128i x6 = _mm_set1_epi64x(6);
    __m128i x7 = _mm_set1_epi64x(7);
    for (auto _ : state) {
        const __m128i *key = k;
        long rounds = 16;
        __m128i scratch;
        // NOLINTNEXTLINE(hicpp-no-assembler): the bound, apart from any compiler
        asm(LANEMIX_BOUND_SSE2
            : [x0] "+x"(x0), [x1] "+x"(x1), [x2] "+x"(x2), [x3] "+x"(x3), [x4] "+x"(x4), [x5] "+x"(x5), [x6] "+x"(x6),
              [x7] "+x"(x7), [key] "+r"(key), [rounds] "+r"(rounds), [t] "=&x"(scratch)
            : [m] "x"(m), "m"(k)
            : "cc");
    }
    __m128i x[8] = {x0, x1, x2, x3, x4, x5, x6, x7};
    benchmark::DoNotOptimize(x);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8 * 16);
}
#undef LANEMIX_WHITEN
#undef LANEMIX_ROUND
#undef LANEMIX_EIGHT
#undef LANEMIX_BOUND_SSE2
BENCHMARK(bound_sse2)->Name("bound_blocks/sse2");

// The same rounds through the kernel's own intrinsics, as the library
// compiles them: the compiler's share of the gap to the bound.
void registers_sse2(benchmark::State &state)
{
    const lanemix::key_schedule schedule = test_schedule();
    __m128i k[17];
    lanemix::sse2_broadcast_subkeys(schedule.subkey, k);
    const __m128i m = _mm_set1_epi16(static_cast<short>(multiplier_lane));
    __m128i x[8];
    for (int index = 0; index < 8; ++index) {
        x[index] = _mm_set1_epi64x(index);
    }
    for (auto _ : state) {
        lanemix::sse2_encrypt_registers(x, m, k);
    }
    benchmark::DoNotOptimize(x);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8 * 16);
}
BENCHMARK(registers_sse2)->Name("registers/sse2");
#endif

#if LANEMIX_HAVE_AVX2
LANEMIX_AVX2 void bound_avx2(benchmark::State &state)
{
    if (!lanemix::cpu_has_avx2()) {
        state.SkipWithError("the processor has no AVX2");
        return;
    }
    const lanemix::key_schedule schedule = test_schedule();
    __m256i k[17];
    lanemix::avx2_broadcast_subkeys(schedule.subkey, k);
    const __m256i m = _mm256_set1_epi16(static_cast<short>(multiplier_lane));
    __m256i x[8];
    for (int index = 0; index < 8; ++index) {
        x[index] = _mm256_set1_epi64x(index);
    }
    for (auto _ : state) {
        lanemix::avx2_encrypt_registers(x, m, k);
    }
    benchmark::DoNotOptimize(x);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8 * 32);
}
BENCHMARK(bound_avx2)->Name("bound_blocks/avx2");
#endif

#if LANEMIX_HAVE_AVX512
LANEMIX_AVX512 void bound_avx512(benchmark::State &state)
{
    if (!lanemix::cpu_has_avx512()) {
        state.SkipWithError("the processor has no AVX-512 BW");
        return;
    }
    const lanemix::avx512_kernel rounds(test_schedule(), multiplier_lane, 9, 16);
    // Sixteen registers: with the kernel's eight, one step's last rounds
    // wait on latency that the kernel hides behind the next step's loads.
    __m512i x[16];
    for (int index = 0; index < 16; ++index) {
        x[index] = _mm512_set1_epi64(index);
    }
    for (auto _ : state) {
        rounds.encrypt(x);
    }
    benchmark::DoNotOptimize(x);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16 * 64);
}
BENCHMARK(bound_avx512)->Name("bound_blocks/avx512");
#endif

// encrypt_blocks/<impl> and decrypt_blocks/<impl>, for each implementation
// compiled in; one that the processor cannot run reports an error.
const bool registered = [] {
    for (const lanemix::blocks_impl &impl : lanemix::blocks_impls()) {
        benchmark::RegisterBenchmark((std::string("encrypt_blocks/") + impl.name).c_str(),
                                     [&impl](benchmark::State &state) { many_blocks(state, impl, impl.encrypt); });
        benchmark::RegisterBenchmark((std::string("decrypt_blocks/") + impl.name).c_str(),
                                     [&impl](benchmark::State &state) { many_blocks(state, impl, impl.decrypt); });
        // Sixteen rounds of another multiplier, with the cipher's rotation and
        // with another: the same work as the fixed cipher's, at run time.
        for (const int rotation : {9, 13}) {
            const lanemix::cipher_variant variant = *lanemix::make_variant(0x9E35, 16, rotation);
            const std::string shape = std::string(impl.name) + "/m9E35_r" + std::to_string(rotation);
            for (const bool encrypt : {true, false}) {
                const lanemix::variant_function run = encrypt ? impl.encrypt_variant : impl.decrypt_variant;
                benchmark::RegisterBenchmark(
                    ((encrypt ? "encrypt_blocks_variant/" : "decrypt_blocks_variant/") + shape).c_str(),
                    [&impl, run, variant](benchmark::State &state) {
                        many_blocks(state, impl,
                                    [run, &variant](const lanemix::key_schedule &schedule, unsigned char *blocks,
                                                    std::size_t count) { run(schedule, variant, blocks, count); });
                    });
            }
        }
    }
    return true;
}();

} // namespace
