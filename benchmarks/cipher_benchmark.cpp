// Speed of the cipher: each implementation's encrypt() and decrypt() chained
// as the bench's throughput test runs them, the key schedule, and the bare
// chain of one block in registers, which bounds them all.
#include <cstdint>
#include <cstring>

#include <benchmark/benchmark.h>

#include "bench/bench.h"
#include "cipher/blocks.h"
#include "cipher/cipher.h"
#include "cipher/cipher_internal.h"
#include "cipher/cipher_portable.h"
#include "cipher/cipher_sse2.h"
#include "cipher/multiplier.h"

namespace {

constexpr BYTE test_key[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                               0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

void set_up_cipher()
{
    std::memcpy(key, test_key, 16);
    initkey();
    std::memset(block, 0x5a, 8);
}

// Each call works on the block the last one left, as in the bench: the
// speed is that of one chain of dependent blocks.
template <void (*Transform)()> LANEMIX_FLATTEN void chained(benchmark::State &state)
{
    set_up_cipher();
    for (auto _ : state) {
        Transform();
    }
    emms();
    benchmark::DoNotOptimize(block);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}

BENCHMARK(chained<encrypt>)->Name("encrypt");
BENCHMARK(chained<decrypt>)->Name("decrypt");
BENCHMARK(chained<encrypt_portable>)->Name("encrypt/portable");
BENCHMARK(chained<decrypt_portable>)->Name("decrypt/portable");
#if LANEMIX_HAVE_SSE2
BENCHMARK(chained<encrypt_sse2>)->Name("encrypt/sse2");
BENCHMARK(chained<decrypt_sse2>)->Name("decrypt/sse2");
#endif

// The bare chain: the first subkey's XOR and the sixteen rounds on a value
// that never leaves its register between blocks.
void bound_portable(benchmark::State &state)
{
    set_up_cipher();
    std::uint64_t subkeys[17];
    read_subkeys(subkeys);
    std::uint64_t x = 0x5a5a5a5a5a5a5a5aULL;
    for (auto _ : state) {
        // cppcheck-suppress useStlAlgorithm ; the loop is the benchmark's
        x = portable_encrypt_word(x, subkeys);
    }
    benchmark::DoNotOptimize(x);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}
BENCHMARK(bound_portable)->Name("bound/portable");

#if LANEMIX_HAVE_SSE2
void bound_sse2(benchmark::State &state)
{
    set_up_cipher();
    std::uint64_t subkeys[17];
    read_subkeys(subkeys);
    const __m128i m = _mm_cvtsi64_si128(static_cast<long long>(in_all_lanes(multiplier_lane)));
    __m128i x = _mm_cvtsi64_si128(0x5a5a5a5a5a5a5a5aLL);
    for (auto _ : state) {
        // cppcheck-suppress useStlAlgorithm ; the loop is the benchmark's
        x = sse2_encrypt_register(x, m, subkeys);
    }
    benchmark::DoNotOptimize(x);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}
BENCHMARK(bound_sse2)->Name("bound/sse2");
#endif

void key_schedule(benchmark::State &state)
{
    std::memcpy(key, test_key, 16);
    for (auto _ : state) {
        initkey();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(key_schedule)->Name("initkey");

void one_sample_encryption(benchmark::State &state)
{
    BYTE ikey[16];
    BYTE iblock[8];
    std::memcpy(ikey, test_key, 16);
    std::memset(iblock, 0x5a, 8);
    for (auto _ : state) {
        encrypt_with(ikey, iblock);
        benchmark::ClobberMemory();
    }
    emms();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}
BENCHMARK(one_sample_encryption)->Name("encrypt_with");

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::AddCustomContext("encrypt() and decrypt()", cipher_implementation());
    benchmark::AddCustomContext("encrypt_blocks() and decrypt_blocks()", lanemix::blocks_implementation());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
