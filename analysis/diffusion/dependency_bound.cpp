// The dependency bound of the rounds: which bits of the state a flipped
// input bit may change, and which it must change, whatever the multiplier.
#include <bit>
#include <cstdint>

#include "analysis/diffusion/avalanche.h"
#include "cipher/blocks.h"

namespace lanemix::analysis {

namespace {

// What a difference may and must change: must is a subset of may.
struct reach {
    std::uint64_t may = 0;
    std::uint64_t must = 0;
};

// An odd multiplier times a lane difference whose lowest possibly changed
// bit is j: the bits below j stay, bit j flips if it surely flipped (the
// difference is then 2^j times an odd number, and so is its product), and
// every bit above may change.
reach multiply(const reach &in)
{
    reach out;
    for (int lane = 0; lane < 4; ++lane) {
        const auto may = static_cast<std::uint16_t>(in.may >> (16 * lane));
        if (may == 0) {
            continue;
        }
        const int lowest = std::countr_zero(may);
        out.may |= std::uint64_t{0xFFFFU >> lowest << lowest} << (16 * lane);
        if (((in.must >> (16 * lane + lowest)) & 1U) != 0) {
            out.must |= std::uint64_t{1} << (16 * lane + lowest);
        }
    }
    return out;
}

// The XOR with a known subkey difference: a sure flip cancels, an unsure
// one stays unsure, an untouched bit surely flips.
reach add_key(const reach &in, std::uint64_t delta)
{
    return {(in.may & ~(in.must & delta)) | (delta & ~in.may), (in.must & ~delta) | (delta & ~in.may)};
}

} // namespace

int last_structural_failure(int rotation, int rounds)
{
    bool fails[max_rounds + 1] = {};
    for (int input = 0; input < input_bits; ++input) {
        // The subkey differences of a flipped key bit: the schedule is
        // linear, and the round constants of the other kind cancel.
        key_schedule delta{};
        if (input < 64) {
            delta.subkey[0] = std::uint64_t{1} << input;
        } else {
            unsigned char single[16] = {};
            const int key_bit = input - 64;
            single[key_bit / 8] = static_cast<unsigned char>(1U << (key_bit % 8));
            delta = schedule_key(single);
        }
        reach state = add_key({}, delta.subkey[0]);
        for (int round = 1; round <= rounds; ++round) {
            state = multiply(state);
            state = {std::rotr(state.may, rotation), std::rotr(state.must, rotation)};
            state = add_key(state, delta.subkey[round]);
            // A cell that cannot flip, or must: the round fails.
            if (state.may != ~std::uint64_t{0} || state.must != 0) {
                fails[round] = true;
            }
        }
    }
    for (int round = rounds; round >= 1; --round) {
        if (fails[round]) {
            return round;
        }
    }
    return 0;
}

} // namespace lanemix::analysis
