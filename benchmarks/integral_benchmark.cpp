// Speed of the cube sums: every round in one pass through the round-sums
// kernel (what measure_integral does) against one pass of the r-round
// variant for each r, on one thread; the pass on several thread counts
// (real time); the reference they are held to, the blocks of `lanemix
// stream` at the same rounds (stream_blocks_12_rounds, and _16_rounds for
// the attack's counting at the full cipher: counters through the many-block
// path in chunks of 8192, as the command writes them); and the proof.
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/integral/integral.h"
#include "cipher/blocks_variant.h"
#include "cipher/byte_order.h"

namespace {

using namespace lanemix;
using namespace lanemix::analysis;

constexpr std::uint64_t cube = 0xFFFFF00000000000ULL; // 2^20 texts
constexpr int rounds = 12;

integral_config config_of(unsigned threads)
{
    integral_config config;
    config.variant = *make_variant(0x9E37, rounds, 9);
    config.cube = cube;
    config.trials = 1;
    config.threads = threads;
    return config;
}

void cube_sums_in_one_pass(benchmark::State &state)
{
    const integral_config config = config_of(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        const integral_measurement measured = measure_integral(config);
        benchmark::DoNotOptimize(measured.balanced.data());
    }
    // Items: a text through all the rounds.
    state.SetItemsProcessed(state.iterations() * (std::int64_t{1} << std::popcount(cube)));
}
BENCHMARK(cube_sums_in_one_pass)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The stream's loop at `stream_rounds` rounds, without the write: the rate
// that the cube sums and the integral attack's counting
// (attack_benchmark.cpp) are held to, on as many threads. At 16 rounds it
// is the loop of `lanemix stream` itself.
void stream_blocks(benchmark::State &state, int stream_rounds)
{
    const cipher_variant variant = *make_variant(0x9E37, stream_rounds, 9);
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const key_schedule schedule = schedule_key_variant(key, variant);
    constexpr std::size_t chunk = 8192;
    std::vector<unsigned char> buffer(8 * chunk);
    std::uint64_t counter = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < chunk; ++i) {
            store_le64(&buffer[8 * i], counter++);
        }
        encrypt_blocks_variant(schedule, variant, buffer.data(), chunk);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(chunk));
}

void stream_blocks_12_rounds(benchmark::State &state)
{
    stream_blocks(state, rounds);
}
BENCHMARK(stream_blocks_12_rounds)->ThreadRange(1, 8)->UseRealTime();

void stream_blocks_16_rounds(benchmark::State &state)
{
    stream_blocks(state, 16);
}
BENCHMARK(stream_blocks_16_rounds)->Threads(1)->UseRealTime();

// The round-sums kernel alone over 2048 blocks in the first-level cache.
void round_sums_12_rounds(benchmark::State &state)
{
    const cipher_variant variant = *make_variant(0x9E37, rounds, 9);
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const key_schedule schedule = schedule_key_variant(key, variant);
    constexpr std::size_t chunk = 2048;
    std::vector<unsigned char> buffer(8 * chunk, 0x5a);
    std::uint64_t sums[16] = {};
    for (auto _ : state) {
        round_sums_variant(schedule, variant, buffer.data(), chunk, sums);
        benchmark::DoNotOptimize(sums);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(chunk));
}
BENCHMARK(round_sums_12_rounds);

// The alternative: the texts through the r-round variant for r = 1..rounds,
// in chunks of 4096 as the one pass has them.
void cube_sums_a_pass_a_round_count(benchmark::State &state)
{
    const integral_config config = config_of(1);
    const integral_trial trial = draw_integral_trial(config, 0);
    constexpr std::size_t chunk = 4096;
    std::vector<unsigned char> blocks(chunk * 8);
    const std::uint64_t texts = std::uint64_t{1} << std::popcount(cube);
    for (auto _ : state) {
        std::uint64_t sums = 0;
        for (int r = 1; r <= rounds; ++r) {
            const cipher_variant variant = *make_variant(0x9E37, r, 9);
            for (std::uint64_t first = 0; first < texts; first += chunk) {
                for (std::size_t i = 0; i < chunk; ++i) {
                    // The cube is the top 20 bits: index i's bits go there.
                    store_le64(&blocks[8 * i], trial.fixed | ((first + i) << 44));
                }
                encrypt_blocks_variant(trial.subkeys, variant, blocks.data(), chunk);
                for (std::size_t i = 0; i < chunk; ++i) {
                    std::uint64_t word;
                    std::memcpy(&word, &blocks[8 * i], sizeof word);
                    sums ^= word;
                }
            }
        }
        benchmark::DoNotOptimize(sums);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts));
}
BENCHMARK(cube_sums_a_pass_a_round_count)->UseRealTime()->Unit(benchmark::kMillisecond);

// cppcheck-suppress constParameterCallback ; Google Benchmark's signature
void proof_of_sixteen_rounds(benchmark::State &state)
{
    const lane_anf anf = compute_lane_anf(0x9E37);
    for (auto _ : state) {
        const std::vector<std::uint64_t> proven = prove_balanced(anf, 9, 0xFFFFFFFF00000000ULL, 16);
        benchmark::DoNotOptimize(proven.data());
    }
}
BENCHMARK(proof_of_sixteen_rounds);

// cppcheck-suppress constParameterCallback ; Google Benchmark's signature
void lane_anf_of_the_multiply(benchmark::State &state)
{
    for (auto _ : state) {
        const lane_anf anf = compute_lane_anf(0x9E37);
        benchmark::DoNotOptimize(anf.degree.data());
    }
}
BENCHMARK(lane_anf_of_the_multiply)->Unit(benchmark::kMillisecond);

} // namespace
