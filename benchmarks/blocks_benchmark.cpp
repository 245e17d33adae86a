// Speed of the many-block interface: each implementation over a buffer that
// stays in L1, and the bare bound of each, the rounds of many independent
// blocks in registers with no memory traffic and the same instructions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "blocks.h"
#include "blocks_avx2.h"
#include "blocks_interleave.h"
#include "blocks_internal.h"
#include "blocks_sse2.h"
#include "multiplier.h"

namespace {

constexpr std::size_t buffer_blocks = 32 * 1024 / 8;

lanemix::key_schedule test_schedule()
{
    const unsigned char test_key[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                        0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    return lanemix::schedule_key(test_key);
}

void many_blocks(benchmark::State &state, const lanemix::blocks_impl &impl, bool encrypt)
{
    if (!impl.runs_here()) {
        state.SkipWithError("the processor cannot run this implementation");
        return;
    }
    const lanemix::key_schedule schedule = test_schedule();
    std::vector<unsigned char> buffer(8 * buffer_blocks, 0x5a);
    const lanemix::blocks_function transform = encrypt ? impl.encrypt : impl.decrypt;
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
void bound_sse2(benchmark::State &state)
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
BENCHMARK(bound_sse2)->Name("bound_blocks/sse2");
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

// encrypt_blocks/<impl> and decrypt_blocks/<impl>, for each implementation
// compiled in; one that the processor cannot run reports an error.
const bool registered = [] {
    for (const lanemix::blocks_impl &impl : lanemix::blocks_impls()) {
        benchmark::RegisterBenchmark((std::string("encrypt_blocks/") + impl.name).c_str(),
                                     [&impl](benchmark::State &state) { many_blocks(state, impl, true); });
        benchmark::RegisterBenchmark((std::string("decrypt_blocks/") + impl.name).c_str(),
                                     [&impl](benchmark::State &state) { many_blocks(state, impl, false); });
    }
    return true;
}();

} // namespace
