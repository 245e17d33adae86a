// Speed of the key recovery: the oracle's queries (real time, by threads),
// one lane's candidate counting, a whole recovery of 4 rounds, and the
// integral kind's fold of one lane, its counting of a structure (held to
// stream_blocks_12_rounds and _16_rounds of integral_benchmark.cpp) and the
// counting's bit flips alone, the peeling of a round that its views take,
// and its recovery of 10 rounds.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/attack/attack.h"
#include "analysis/attack/attack_internal.h"
#include "analysis/attack/attack_oracle.h"
#include "analysis/attack/integral.h"
#include "analysis/attack/testing.h"

namespace {

using namespace lanemix;
using namespace lanemix::analysis;

void oracle_queries_9_rounds(benchmark::State &state)
{
    const auto threads = static_cast<unsigned>(state.range(0));
    const cipher_variant variant = *make_variant(0x9E37, 9);
    for (auto _ : state) {
        benchmark::DoNotOptimize(measure_query_rate(variant, threads, 0.2));
    }
}
BENCHMARK(oracle_queries_9_rounds)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void lane_count_of_1024_pairs(benchmark::State &state)
{
    std::mt19937_64 random(1); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same pairs in every run
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs(1024);
    for (auto &[u0, u1] : pairs) {
        u0 = static_cast<std::uint16_t>(random());
        u1 = static_cast<std::uint16_t>(random());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(count_lane_candidates(0x9E37, 0x0049, pairs).data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(lane_count_of_1024_pairs)->Unit(benchmark::kMillisecond);

void recovery_of_4_rounds(benchmark::State &state)
{
    const cipher_variant variant = *make_variant(0x9E37, 4);
    const std::vector<std::vector<std::uint64_t>> characteristics = {
        {0x8000, 0x40},
        {0x8900, 0x8000000000000000, 0x0040000000000000, 0x0049200000000000},
    };
    const distinguisher_plan plan = plan_from_characteristics(attack_kind::differential, variant, characteristics);
    attack_settings settings;
    settings.threads = static_cast<unsigned>(state.range(0));
    std::uint64_t seed = 1;
    for (auto _ : state) {
        cipher_key key{};
        key[0] = static_cast<unsigned char>(seed);
        const auto oracle = make_secret_oracle(variant, key);
        settings.seed = seed++;
        benchmark::DoNotOptimize(recover_key(*oracle, plan, settings).key);
    }
}
BENCHMARK(recovery_of_4_rounds)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// All 2^15 guesses of bits 0..14 of a lane folded at once for its bit 15
// (items: guesses).
void integral_lane_fold_of_bit_15(benchmark::State &state)
{
    std::mt19937_64 random(1); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same table in every run
    std::vector<std::uint8_t> parity(65536);
    for (std::uint8_t &p : parity) {
        p = static_cast<std::uint8_t>(random() & 1U);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(integral_lane_sums(0x9E37, 15, parity).data());
    }
    state.SetItemsProcessed(state.iterations() * 32768);
}
BENCHMARK(integral_lane_fold_of_bit_15)->Unit(benchmark::kMillisecond);

// Two rounds peeled: one structure's sums of bit 7 of a lane (rotation 9)
// for every one of its 2^21 guesses (14 bits of the last subkey's lane, 7
// of the one before), from a lane table of random parity as a large
// structure leaves it, on range(0) threads (items: guesses).
void integral_two_round_sieve_of_bit_7(benchmark::State &state)
{
    std::mt19937_64 random(1); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same table in every run
    std::vector<std::uint8_t> parity(65536);
    for (std::uint8_t &p : parity) {
        p = static_cast<std::uint8_t>(random() & 1U);
    }
    const cipher_variant variant = *make_variant(0x9E37, 12);
    const auto bit = integral_lane_bit_of(9, 32 + 7);
    const std::size_t which[] = {0};
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        // A fresh sieve: every guess alive, as at the first structure.
        state.PauseTiming();
        integral_lane_sieve sieve(variant, {*bit}, 1);
        state.ResumeTiming();
        sieve.sieve(0, parity, which, threads);
        benchmark::DoNotOptimize(sieve.first_survivors(0).size());
    }
    state.SetItemsProcessed(state.iterations() * (std::int64_t{1} << 21));
}
BENCHMARK(integral_two_round_sieve_of_bit_7)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// A structure of 2^22 texts at `rounds` rounds encrypted by the oracle and
// counted into the parity tables of range(1) lanes (the attack counts the
// lanes with a balanced bit: one to four), on range(0) threads (items:
// texts). Held to stream_blocks_12_rounds and _16_rounds.
void integral_structure_count(benchmark::State &state, int rounds)
{
    const cipher_variant variant = *make_variant(0x9E37, rounds);
    const auto oracle = make_secret_oracle(variant, cipher_key{7, 1, 2, 3});
    integral_structure structure;
    structure.cube = ~std::uint64_t{0} << (64 - 22);
    structure.base = 0x0123456789A;
    structure.lanes = (1U << state.range(1)) - 1;
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(count_structure(*oracle, structure, {}, 0, std::uint64_t{1} << 22, threads).data());
    }
    state.SetItemsProcessed(state.iterations() * (std::int64_t{1} << 22));
}

void integral_structure_count_12_rounds(benchmark::State &state)
{
    integral_structure_count(state, 12);
}
BENCHMARK(integral_structure_count_12_rounds)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 4})
    ->Args({8, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void integral_structure_count_16_rounds(benchmark::State &state)
{
    integral_structure_count(state, 16);
}
BENCHMARK(integral_structure_count_16_rounds)->Args({1, 0})->Args({1, 1})->UseRealTime()->Unit(benchmark::kMillisecond);

// The counting alone: one lane's bit flips (count_lane, the lane one
// rotation of the word; lane range(0) at rotation 9) for 8192 random words,
// as a chunk of ciphertexts leaves them, into a bit table of 8 KiB. One
// thread; items: words.
void lane_flips_of_8192_words(benchmark::State &state)
{
    std::mt19937_64 random(3); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same words in every run
    std::vector<std::uint64_t> words(8192);
    for (std::uint64_t &word : words) {
        word = random();
    }
    integral_parity table{};
    // A lane known at run time only, as the attack's is.
    const auto at = static_cast<int>(16 * state.range(0));
    for (auto _ : state) {
        attack_detail::count_lane(words, 9, at, table);
        benchmark::DoNotOptimize(table.data());
    }
    state.SetItemsProcessed(state.iterations() * 8192);
}
BENCHMARK(lane_flips_of_8192_words)->Arg(1);

// The structures of K_(R-1) as at 11 to 13 rounds: 2^22 texts at 12
// rounds, peeled by five candidate subkeys, whose sieves read four (view,
// lane) pairs of two lanes: every lane of every view counted (range(0) =
// 0), or each view only its lanes, the views no lane reads left out (1).
// One thread; items: texts.
void integral_views_count_12_rounds(benchmark::State &state)
{
    const cipher_variant variant = *make_variant(0x9E37, 12);
    const auto oracle = make_secret_oracle(variant, cipher_key{7, 1, 2, 3});
    integral_structure structure;
    structure.cube = ~std::uint64_t{0} << (64 - 22);
    structure.base = 0x0123456789A;
    structure.lanes = 0x3;
    std::vector<std::uint64_t> peel_with = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
    if (state.range(0) == 1) {
        peel_with.resize(4);
        structure.view_lanes = {0x1, 0x1, 0x2, 0x2};
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(count_structure(*oracle, structure, peel_with, 0, std::uint64_t{1} << 22, 1).data());
    }
    state.SetItemsProcessed(state.iterations() * (std::int64_t{1} << 22));
}
BENCHMARK(integral_views_count_12_rounds)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One round peeled from 8192 words of 12 rounds: a scalar round a word
// (range(0) = 0) or the many-block path (1). One thread; items: words.
void peel_a_round_of_8192_words(benchmark::State &state)
{
    const cipher_variant variant = *make_variant(0x9E37, 12);
    std::vector<std::uint64_t> words(8192);
    std::mt19937_64 random(5); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same words in every run
    for (std::uint64_t &word : words) {
        word = random();
    }
    constexpr std::uint64_t subkey = 0x0123456789ABCDEF;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            for (std::uint64_t &word : words) {
                word = attack_detail::undo_round(word, subkey, variant);
            }
        } else {
            undo_round_blocks(words, subkey, variant);
        }
        benchmark::DoNotOptimize(words.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(words.size()));
}
BENCHMARK(peel_a_round_of_8192_words)->Arg(0)->Arg(1);

// A 10-round integral recovery (2^22 chosen plaintexts, structures of 2^16)
// on the threads given; items: the texts encrypted and counted.
void integral_recovery_of_10_rounds(benchmark::State &state)
{
    const cipher_variant variant = *make_variant(0x9E37, 10);
    const distinguisher_plan plan = plan_integral(variant, 4, 1);
    attack_settings settings;
    settings.threads = static_cast<unsigned>(state.range(0));
    std::uint64_t seed = 1;
    std::uint64_t texts = 0;
    for (auto _ : state) {
        cipher_key key{};
        key[0] = static_cast<unsigned char>(seed);
        const auto oracle = make_secret_oracle(variant, key);
        settings.seed = seed++;
        const attack_outcome outcome = recover_key(*oracle, plan, settings);
        benchmark::DoNotOptimize(outcome.key);
        texts += outcome.queries;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(texts));
}
BENCHMARK(integral_recovery_of_10_rounds)->Arg(1)->Arg(6)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
