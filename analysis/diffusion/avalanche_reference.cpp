// The straightforward avalanche tally: all 193 encryptions of a sample with
// their per-round states, then every bit of every difference counted one at
// a time. Slow and plain on purpose; the kernels must equal it.
#include <cstddef>
#include <cstdint>

#include "analysis/diffusion/avalanche_kernels.h"
#include "cipher/cipher_portable.h"

namespace lanemix::analysis {

// Each key word is laid out low byte first, so bit b of the 128-bit key lands in byte b / 8 at bit
// b % 8. That is the numbering last_structural_failure uses for its key inputs: input 130 is key
// bit 66, bit 2 of byte 8.
key_schedule sample_schedule(const sample &drawn, key_schedule_kind kind)
{
    unsigned char key_bytes[16];
    for (int index = 0; index < 8; ++index) {
        key_bytes[index] = static_cast<unsigned char>(drawn.key_first >> (8 * index));
        key_bytes[8 + index] = static_cast<unsigned char>(drawn.key_second >> (8 * index));
    }
    // Only the schedule's kind matters here; the rest of the variant is the
    // job's.
    return schedule_key_variant(key_bytes, *make_variant(0x9E37, 16, 9, kind));
}

// Entries past job.rounds are left unwritten, so callers may read only states[0..job.rounds], and
// job.rounds must not exceed max_rounds.
void round_states(std::uint64_t plaintext, const key_schedule &schedule, const kernel_job &job,
                  std::uint64_t states[max_rounds + 1])
{
    std::uint64_t x = plaintext ^ schedule.subkey[0];
    states[0] = x;
    for (int round = 1; round <= job.rounds; ++round) {
        x = portable_encrypt_round_with(x, job.multiplier, schedule.subkey[round], job.rotation);
        states[round] = x;
    }
}

void run_reference(const kernel_job &job, avalanche_tally &out)
{
    for (;;) {
        // The shared counter hands each chunk number to one thread only; a thread stops at the
        // first chunk that begins at or past the last sample.
        const std::uint64_t begin = job.next_chunk->fetch_add(1) * chunk_samples;
        if (begin >= job.samples) {
            break;
        }
        // The last chunk may be short: with 5000 samples, chunk 1 begins at 4080, 920 remain, and
        // it ends at 5000.
        const std::uint64_t end = job.samples - begin < chunk_samples ? job.samples : begin + chunk_samples;
        for (std::uint64_t index = begin; index < end; ++index) {
            const sample drawn = draw_sample(job.seed, index);
            std::uint64_t reference[max_rounds + 1];
            round_states(drawn.plaintext, sample_schedule(drawn, job.schedule), job, reference);
            for (int input = 0; input < input_bits; ++input) {
                sample flipped = drawn;
                // Inputs 0-63 flip the plaintext, 64-127 key_first and 128-191 key_second.
                std::uint64_t &word =
                    input < 64 ? flipped.plaintext : (input < 128 ? flipped.key_first : flipped.key_second);
                word ^= std::uint64_t{1} << (input % 64);
                std::uint64_t states[max_rounds + 1];
                round_states(flipped.plaintext, sample_schedule(flipped, job.schedule), job, states);
                for (int round = job.first_counted; round <= job.rounds; ++round) {
                    const std::uint64_t difference = states[round] ^ reference[round];
                    std::uint64_t changed = 0;
                    for (int output = 0; output < output_bits; ++output) {
                        const auto bit = static_cast<std::uint32_t>((difference >> output) & 1U);
                        // Ordered by round, then input, then output, as judge_rounds reads it:
                        // round 2, input 3, output 5 is (192 + 3) * 64 + 5 = 12485.
                        out.flips[(static_cast<std::size_t>(round - 1) * input_bits + static_cast<std::size_t>(input)) *
                                      output_bits +
                                  static_cast<std::size_t>(output)] += bit;
                        changed += bit;
                    }
                    if (job.spread) {
                        // Squared per difference, since the spread cannot be recovered from the
                        // summed flips; slot 0 holds plaintext inputs, slot 1 key inputs.
                        out.changed_squares[round - 1][input < 64 ? 0 : 1] += changed * changed;
                    }
                }
            }
        }
        if (job.samples_done != nullptr) {
            job.samples_done->fetch_add(end - begin);
        }
    }
}

} // namespace lanemix::analysis
