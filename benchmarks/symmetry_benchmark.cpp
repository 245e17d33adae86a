// Speed of `lanemix symmetry`'s analysis on the default cipher with 100,000
// samples: the whole analysis on 1 thread and on the hardware threads (real
// time), and, in one run, the many-block threaded analysis against a plain
// one-thread loop over the same 63 relations and 16 rounds, one block and one
// key at a time, as a ratio; the same loop through the variant path one
// block a call; and the variant's many-block speed with either key schedule.
#include <bit>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/common/sample_source.h"
#include "analysis/symmetry/symmetry.h"
#include "cipher/blocks_variant.h"
#include "cipher/byte_order.h"
#include "cipher/cipher_portable.h"
#include "cipher/multiplier.h"

namespace {

using namespace lanemix;
using namespace lanemix::analysis;

constexpr std::uint64_t samples = 100000;

unsigned hardware_threads()
{
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

symmetry_result whole_analysis(unsigned threads)
{
    symmetry_config config;
    config.samples = samples;
    config.seed = 1;
    config.threads = threads;
    return analyze_symmetry(config);
}

// The straightforward loop: for each sample its own key, for each t the
// rotated key's schedule, and `pair(own, rotated, plaintext, t)` to count the
// rounds at which the two states match. Returns the matches, so that nothing
// is optimised away.
template <class Pair> std::uint64_t sample_loop(const Pair &pair)
{
    const cipher_variant variant = *make_variant(0x9E37, 16);
    std::uint64_t exact = 0;
    for (std::uint64_t index = 0; index < samples; ++index) {
        const sample drawn = draw_sample(1, index);
        unsigned char key[16];
        store_le64(key, drawn.key_first);
        store_le64(key + 8, drawn.key_second);
        const key_schedule own = schedule_key_variant(key, variant);
        for (int t = 1; t < 64; ++t) {
            store_le64(key, std::rotr(drawn.key_first, t));
            store_le64(key + 8, std::rotr(drawn.key_second, t));
            exact += pair(own, schedule_key_variant(key, variant), drawn.plaintext, t);
        }
    }
    return exact;
}

// The two states round by round, one block at a time, the round inline.
std::uint64_t plain_loop()
{
    return sample_loop([](const key_schedule &own, const key_schedule &rotated, std::uint64_t plaintext, int t) {
        std::uint64_t exact = 0;
        std::uint64_t x = plaintext ^ own.subkey[0];
        std::uint64_t y = std::rotr(plaintext, t) ^ rotated.subkey[0];
        for (int round = 1; round <= 16; ++round) {
            x = portable_encrypt_round_with(x, multiplier_lane, own.subkey[round], rotation_bits);
            y = portable_encrypt_round_with(y, multiplier_lane, rotated.subkey[round], rotation_bits);
            exact += y == std::rotr(x, t) ? 1U : 0U;
        }
        return exact;
    });
}

// The same through the variant path, one block and one round a call: what
// the analysis would cost without batches.
std::uint64_t one_block_loop()
{
    const cipher_variant one_round = *make_variant(0x9E37, 1);
    return sample_loop(
        [&one_round](const key_schedule &own, const key_schedule &rotated, std::uint64_t plaintext, int t) {
            std::uint64_t exact = 0;
            unsigned char x[8];
            unsigned char y[8];
            store_le64(x, plaintext ^ own.subkey[0]);
            store_le64(y, std::rotr(plaintext, t) ^ rotated.subkey[0]);
            key_schedule single{};
            for (int round = 1; round <= 16; ++round) {
                single.subkey[1] = own.subkey[round];
                encrypt_blocks_variant(single, one_round, x, 1);
                single.subkey[1] = rotated.subkey[round];
                encrypt_blocks_variant(single, one_round, y, 1);
                exact += load_le64(y) == std::rotr(load_le64(x), t) ? 1U : 0U;
            }
            return exact;
        });
}

void one_block_benchmark(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(one_block_loop());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples));
}
BENCHMARK(one_block_benchmark)
    ->Name("symmetry/100000_samples/one_block_a_call_1_thread")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void symmetry_run(benchmark::State &state)
{
    const auto threads = state.range(0) == 0 ? hardware_threads() : static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        const symmetry_result result = whole_analysis(threads);
        benchmark::DoNotOptimize(result.rotational.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples));
    state.SetLabel(std::to_string(threads) + " threads");
}
// 0: the hardware threads, as the command uses by default.
BENCHMARK(symmetry_run)->Name("symmetry/100000_samples")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void plain_loop_benchmark(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(plain_loop());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples));
}
BENCHMARK(plain_loop_benchmark)
    ->Name("symmetry/100000_samples/plain_loop_1_thread")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Both in one run: the ratio does not depend on how busy the machine was
// between two benchmarks.
void speedup(benchmark::State &state)
{
    double plain = 0;
    double threaded = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plain_loop());
        const auto middle = std::chrono::steady_clock::now();
        const symmetry_result result = whole_analysis(hardware_threads());
        benchmark::DoNotOptimize(result.rotational.data());
        const auto end = std::chrono::steady_clock::now();
        plain += std::chrono::duration<double>(middle - start).count();
        threaded += std::chrono::duration<double>(end - middle).count();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["plain_loop_s"] = plain / runs;
    state.counters["analysis_s"] = threaded / runs;
    state.counters["speedup"] = plain / threaded;
    state.SetLabel(std::to_string(hardware_threads()) + " threads");
}
BENCHMARK(speedup)
    ->Name("symmetry/100000_samples/speedup_over_plain_loop")
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The variant's many-block speed with either schedule: the round constants
// change the subkeys, not the rounds.
void variant_blocks(benchmark::State &state, key_schedule_kind kind)
{
    const cipher_variant variant = *make_variant(0x9E37, 16, 9, kind);
    const unsigned char key[16] = {1, 2, 3};
    const key_schedule schedule = schedule_key_variant(key, variant);
    std::vector<unsigned char> blocks(std::size_t{8} * 4096, 0x5a);
    for (auto _ : state) {
        encrypt_blocks_variant(schedule, variant, blocks.data(), 4096);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(blocks.size()));
}
BENCHMARK_CAPTURE(variant_blocks, standard, key_schedule_kind::standard)->Name("variant_blocks/schedule_standard");
BENCHMARK_CAPTURE(variant_blocks, constants, key_schedule_kind::constants)->Name("variant_blocks/schedule_constants");

} // namespace
