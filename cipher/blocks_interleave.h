// The loop of the plain-integer many-block paths: four blocks at a time, so
// that the multiplies of four independent chains overlap, then the last
// count % 4 one at a time. Loads and stores are little-endian on any host.
#ifndef LANEMIX_BLOCKS_INTERLEAVE_H
#define LANEMIX_BLOCKS_INTERLEAVE_H

#include <cstddef>
#include <cstdint>

#include "cipher/byte_order.h"
#include "cipher/cipher_portable.h"

namespace lanemix {

inline constexpr std::size_t interleaved_words = 4;
using interleaved = std::uint64_t[interleaved_words];

// The sixteen rounds of the fixed cipher on four words, round by round, so
// that each round's multiplies of the four overlap.
inline void portable_encrypt_interleaved(interleaved &x, const std::uint64_t *k)
{
    for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
        x[lane] ^= k[0];
    }
#pragma GCC unroll 16
    for (int round = 1; round <= 16; ++round) {
        for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
            x[lane] = portable_encrypt_round(x[lane], k[round]);
        }
    }
}

inline void portable_decrypt_interleaved(interleaved &x, const std::uint64_t *k)
{
    for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
        x[lane] ^= k[16];
    }
#pragma GCC unroll 16
    for (int round = 15; round >= 0; --round) {
        for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
            x[lane] = portable_decrypt_round(x[lane], k[round]);
        }
    }
}

// `four(x)` transforms the words x[0..3] in place; `one(x)` returns the
// transform of a single word.
template <class Four, class One>
inline void transform_interleaved(unsigned char *blocks, std::size_t count, Four four, One one)
{
    std::size_t index = 0;
    for (; index + interleaved_words <= count; index += interleaved_words) {
        unsigned char *at = blocks + 8 * index;
        std::uint64_t x[interleaved_words];
        for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
            x[lane] = load_le64(at + 8 * lane);
        }
        four(x);
        for (std::size_t lane = 0; lane < interleaved_words; ++lane) {
            store_le64(at + 8 * lane, x[lane]);
        }
    }
    unsigned char *tail = blocks + 8 * index;
    for (std::size_t left = count - index; left > 0; --left, tail += 8) {
        store_le64(tail, one(load_le64(tail)));
    }
}

// The same with the last count % 4 blocks through `four` as well, one in a
// group of four with the other words zero.
template <class Four> inline void transform_interleaved(unsigned char *blocks, std::size_t count, Four four)
{
    transform_interleaved(blocks, count, four, [&four](std::uint64_t x) {
        interleaved single = {x};
        four(single);
        return single[0];
    });
}

} // namespace lanemix

#endif
