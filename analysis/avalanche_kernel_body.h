// The avalanche kernel, written once for any vector of four 64-bit words and
// compiled by avalanche_portable.cpp and avalanche_avx2.cpp, each with its
// own `Ops` (the vector type, the round, the popcount) and with
// LANEMIX_KERNEL_TARGET set to that file's function target. Each file gets
// its own copy, in an unnamed namespace.
//
// A lane of a vector is one of four input bits flipped; a batch is sixteen
// samples, encrypted as two sets of eight vectors in flight. After every
// round the difference from the unflipped state is kept; then, per round, a
// carry-save adder tree sums the sixteen differences bit by bit into five
// bit planes, which a ripple adder adds into twelve planes of vertical
// counters (up to 4095). At the end of a chunk the planes are turned into
// ordinary counts.
#ifndef LANEMIX_KERNEL_TARGET
#error "define LANEMIX_KERNEL_TARGET before including avalanche_kernel_body.h"
#endif

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "avalanche_kernels.h"

namespace lanemix::analysis {
namespace {

constexpr int batch = 16;
constexpr int in_flight = 8;
constexpr int planes = 12;
constexpr int groups = input_bits / 4;
constexpr int plaintext_groups = 16;

// Each byte's eight bits spread into eight 16-bit lanes of two words.
constexpr std::array<std::array<std::uint64_t, 2>, 256> spread_table = [] {
    std::array<std::array<std::uint64_t, 2>, 256> table{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        for (std::size_t bit = 0; bit < 8; ++bit) {
            if (((byte >> bit) & 1U) != 0) {
                table[byte][bit / 4] |= std::uint64_t{1} << (16 * (bit % 4));
            }
        }
    }
    return table;
}();

template <class V> struct workspace {
    V counters[max_rounds][groups][planes];
    V diff[max_rounds][batch];
    V plain[batch];
    // [round][sample]: the eight samples in flight read neighbouring
    // vectors, one base address for all of them.
    V sched[max_rounds + 1][batch];
    V ref[max_rounds + 1][batch];
    V flips[plaintext_groups];
    V deltas[groups - plaintext_groups][max_rounds + 1];
    V squares[max_rounds][2];
};

template <class V> LANEMIX_KERNEL_TARGET inline void carry_save(V &high, V &low, V a, V b, V c)
{
    const V u = a ^ b;
    high = (a & b) | (u & c);
    low = u ^ c;
}

template <class V> LANEMIX_KERNEL_TARGET inline void half_add(V &high, V &low, V a, V b)
{
    high = a & b;
    low = a ^ b;
}

// Sixteen one-bit words summed bit by bit: sum[k] holds bit k of each count.
template <class V> LANEMIX_KERNEL_TARGET inline void sum_sixteen(const V (&d)[batch], V (&sum)[5])
{
    V w2[8];
    V w1[7];
    carry_save(w2[0], w1[0], d[0], d[1], d[2]);
    carry_save(w2[1], w1[1], d[3], d[4], d[5]);
    carry_save(w2[2], w1[2], d[6], d[7], d[8]);
    carry_save(w2[3], w1[3], d[9], d[10], d[11]);
    carry_save(w2[4], w1[4], d[12], d[13], d[14]);
    carry_save(w2[5], w1[5], w1[0], w1[1], w1[2]);
    carry_save(w2[6], w1[6], w1[3], w1[4], d[15]);
    half_add(w2[7], sum[0], w1[5], w1[6]);
    V w4[4];
    V t2[3];
    carry_save(w4[0], t2[0], w2[0], w2[1], w2[2]);
    carry_save(w4[1], t2[1], w2[3], w2[4], w2[5]);
    carry_save(w4[2], t2[2], t2[0], t2[1], w2[6]);
    half_add(w4[3], sum[1], t2[2], w2[7]);
    V w8[2];
    V t4;
    carry_save(w8[0], t4, w4[0], w4[1], w4[2]);
    half_add(w8[1], sum[2], t4, w4[3]);
    half_add(sum[4], sum[3], w8[0], w8[1]);
}

// counter += sum, bit-sliced, over twelve planes.
template <class V> LANEMIX_KERNEL_TARGET inline void add_planes(V (&counter)[planes], const V (&sum)[5])
{
    V carry = counter[0] & sum[0];
    counter[0] = counter[0] ^ sum[0];
    for (int plane = 1; plane < 5; ++plane) {
        const V u = counter[plane] ^ sum[plane];
        const V next = (counter[plane] & sum[plane]) | (u & carry);
        counter[plane] = u ^ carry;
        carry = next;
    }
    for (int plane = 5; plane < planes; ++plane) {
        const V next = counter[plane] & carry;
        counter[plane] = counter[plane] ^ carry;
        carry = next;
    }
}

// One set of eight samples of a group: the rounds, and each round's
// difference from the unflipped states.
template <class Ops, bool KeyGroup> LANEMIX_KERNEL_TARGET inline void
encrypt_eight(workspace<typename Ops::vec> &ws, int group, int first, int rounds, typename Ops::vec m)
{
    using V = typename Ops::vec;
    V x[in_flight];
    for (int s = 0; s < in_flight; ++s) {
        if constexpr (KeyGroup) {
            x[s] = ws.plain[first + s] ^ ws.sched[0][first + s] ^ ws.deltas[group - plaintext_groups][0];
        } else {
            x[s] = ws.plain[first + s] ^ ws.flips[group] ^ ws.sched[0][first + s];
        }
    }
    for (int round = 1; round <= rounds; ++round) {
        for (int s = 0; s < in_flight; ++s) {
            V k = ws.sched[round][first + s];
            if constexpr (KeyGroup) {
                k = k ^ ws.deltas[group - plaintext_groups][round];
            }
            x[s] = Ops::round(x[s], m, k);
            ws.diff[round - 1][first + s] = x[s] ^ ws.ref[round][first + s];
        }
    }
}

template <class Ops> LANEMIX_KERNEL_TARGET void tally_batch(workspace<typename Ops::vec> &ws, int group, int rounds,
                                                            int valid, bool spread, typename Ops::vec m)
{
    using V = typename Ops::vec;
    const bool key_group = group >= plaintext_groups;
    for (int first = 0; first < batch; first += in_flight) {
        if (key_group) {
            encrypt_eight<Ops, true>(ws, group, first, rounds, m);
        } else {
            encrypt_eight<Ops, false>(ws, group, first, rounds, m);
        }
    }
    if (valid < batch) {
        for (int round = 0; round < rounds; ++round) {
            for (int s = valid; s < batch; ++s) {
                ws.diff[round][s] = Ops::splat(0);
            }
        }
    }
    for (int round = 0; round < rounds; ++round) {
        V sum[5];
        sum_sixteen(ws.diff[round], sum);
        add_planes(ws.counters[round][group], sum);
    }
    if (spread) {
        const int category = key_group ? 1 : 0;
        for (int round = 0; round < rounds; ++round) {
            V squares = ws.squares[round][category];
            for (int s = 0; s < batch; ++s) {
                squares = Ops::add_square_popcount(squares, ws.diff[round][s]);
            }
            ws.squares[round][category] = squares;
        }
    }
}

// The counters' planes into `out`, and the planes cleared. Planes from
// `used` up are zero: no count of the chunk reaches them.
template <class Ops>
LANEMIX_KERNEL_TARGET void flush_counters(workspace<typename Ops::vec> &ws, int rounds, int used, avalanche_tally &out)
{
    for (int round = 0; round < rounds; ++round) {
        for (int group = 0; group < groups; ++group) {
            for (int lane = 0; lane < 4; ++lane) {
                std::uint64_t lanes[16] = {}; // 64 counts in 16-bit lanes
                for (int plane = 0; plane < used; ++plane) {
                    const std::uint64_t word = Ops::lane(ws.counters[round][group][plane], lane);
                    for (int byte = 0; byte < 8; ++byte) {
                        const auto &spread = spread_table[(word >> (8 * byte)) & 0xFFU];
                        lanes[2 * byte] += spread[0] << plane;
                        lanes[2 * byte + 1] += spread[1] << plane;
                    }
                }
                const auto input = static_cast<std::size_t>(4 * group + lane);
                std::uint32_t *counts =
                    &out.flips[(static_cast<std::size_t>(round) * input_bits + input) * output_bits];
                for (int output = 0; output < output_bits; ++output) {
                    counts[output] += static_cast<std::uint32_t>((lanes[output / 4] >> (16 * (output % 4))) & 0xFFFFU);
                }
            }
            for (int plane = 0; plane < used; ++plane) {
                ws.counters[round][group][plane] = Ops::splat(0);
            }
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (int category = 0; category < 2; ++category) {
            for (int lane = 0; lane < 4; ++lane) {
                out.changed_squares[round][category] += Ops::lane(ws.squares[round][category], lane);
            }
            ws.squares[round][category] = Ops::splat(0);
        }
    }
}

// The inputs of a batch: each sample's broadcast plaintext, subkeys and
// unflipped round states.
template <class Ops> LANEMIX_KERNEL_TARGET void prepare_batch(workspace<typename Ops::vec> &ws, const kernel_job &job,
                                                              std::uint64_t first, int valid)
{
    for (int s = 0; s < batch; ++s) {
        // Past the end of the samples (the last batch of a run), a sample is
        // drawn anyway and its differences are zeroed before counting.
        const sample drawn = draw_sample(job.seed, first + static_cast<std::uint64_t>(s < valid ? s : 0));
        const key_schedule schedule = sample_schedule(drawn);
        std::uint64_t states[max_rounds + 1];
        round_states(drawn.plaintext, schedule, job.multiplier, job.rounds, states);
        ws.plain[s] = Ops::splat(drawn.plaintext);
        for (int round = 0; round <= job.rounds; ++round) {
            ws.sched[round][s] = Ops::splat(schedule.subkey[round]);
            ws.ref[round][s] = Ops::splat(states[round]);
        }
    }
}

template <class Ops> LANEMIX_KERNEL_TARGET void set_up_flips(workspace<typename Ops::vec> &ws)
{
    for (int group = 0; group < plaintext_groups; ++group) {
        std::uint64_t words[4];
        for (int lane = 0; lane < 4; ++lane) {
            words[lane] = std::uint64_t{1} << (4 * group + lane);
        }
        ws.flips[group] = Ops::make(words);
    }
    // The key schedule is linear: a flipped key bit changes every subkey by
    // the schedule of that bit alone.
    for (int group = plaintext_groups; group < groups; ++group) {
        key_schedule deltas[4];
        for (int lane = 0; lane < 4; ++lane) {
            const int key_bit = 4 * (group - plaintext_groups) + lane;
            unsigned char single[16] = {};
            single[key_bit / 8] = static_cast<unsigned char>(1U << (key_bit % 8));
            deltas[lane] = schedule_key(single);
        }
        for (int round = 0; round <= max_rounds; ++round) {
            const std::uint64_t words[4] = {deltas[0].subkey[round], deltas[1].subkey[round], deltas[2].subkey[round],
                                            deltas[3].subkey[round]};
            ws.deltas[group - plaintext_groups][round] = Ops::make(words);
        }
    }
}

template <class Ops> LANEMIX_KERNEL_TARGET void run_chunks(const kernel_job &job, avalanche_tally &out)
{
    using V = typename Ops::vec;
    auto ws = std::make_unique<workspace<V>>();
    for (auto &round : ws->counters) {
        for (auto &group : round) {
            for (V &plane : group) {
                plane = Ops::splat(0);
            }
        }
    }
    for (auto &round : ws->squares) {
        round[0] = round[1] = Ops::splat(0);
    }
    set_up_flips<Ops>(*ws);
    const V m = Ops::multiplier(job.multiplier);
    for (;;) {
        const std::uint64_t chunk = job.next_chunk->fetch_add(1);
        const std::uint64_t begin = chunk * chunk_samples;
        if (begin >= job.samples) {
            break;
        }
        const std::uint64_t end = job.samples - begin < chunk_samples ? job.samples : begin + chunk_samples;
        for (std::uint64_t first = begin; first < end; first += batch) {
            const int valid = end - first < batch ? static_cast<int>(end - first) : batch;
            prepare_batch<Ops>(*ws, job, first, valid);
            for (int group = 0; group < groups; ++group) {
                tally_batch<Ops>(*ws, group, job.rounds, valid, job.spread, m);
            }
        }
        flush_counters<Ops>(*ws, job.rounds, static_cast<int>(std::bit_width(end - begin)), out);
        if (job.samples_done != nullptr) {
            job.samples_done->fetch_add(end - begin);
        }
    }
}

} // namespace
} // namespace lanemix::analysis
