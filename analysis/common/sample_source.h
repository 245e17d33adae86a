// The random keys and plaintexts of the analyses: SplitMix64 keyed by the
// seed and read at positions 3n, 3n + 1 and 3n + 2 for sample n, so that any
// sample can be drawn on its own, by whichever thread, in any order.
#ifndef LANEMIX_ANALYSIS_SAMPLE_SOURCE_H
#define LANEMIX_ANALYSIS_SAMPLE_SOURCE_H

#include <cstdint>

#include "cipher/blocks_variant.h"
#include "cipher/byte_order.h"

namespace lanemix::analysis {

// SplitMix64's output function.
constexpr std::uint64_t splitmix64_mix(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// SplitMix64's output at `position` of the sequence that starts from `seed`.
constexpr std::uint64_t splitmix64_at(std::uint64_t seed, std::uint64_t position)
{
    return splitmix64_mix(seed + (position + 1) * 0x9E3779B97F4A7C15ULL);
}

// One step of SplitMix64 from the state x: splitmix64_at(x, 0).
constexpr std::uint64_t splitmix(std::uint64_t x)
{
    return splitmix64_at(x, 0);
}

struct sample {
    std::uint64_t key_first;  // key bytes 0-7 as a little-endian word
    std::uint64_t key_second; // key bytes 8-15
    std::uint64_t plaintext;
};

constexpr sample draw_sample(std::uint64_t seed, std::uint64_t index)
{
    return {splitmix64_at(seed, 3 * index), splitmix64_at(seed, 3 * index + 1), splitmix64_at(seed, 3 * index + 2)};
}

// The key made of the words at `position` and `position + 1` of the
// sequence of `seed`, through the variant's key schedule.
inline key_schedule random_key_schedule(const cipher_variant &variant, std::uint64_t seed, std::uint64_t position)
{
    unsigned char key[16];
    store_le64(key, splitmix64_at(seed, position));
    store_le64(key + 8, splitmix64_at(seed, position + 1));
    return schedule_key_variant(key, variant);
}

} // namespace lanemix::analysis

#endif
