// lanemix many-block interface: reentrant encryption and decryption of any
// number of independent 8-byte blocks.
//
// Nothing here touches global state: a key_schedule is a plain value, and any
// number of threads may share one. The fastest implementation that the
// processor runs is chosen at the first call; LANEMIX_IMPL=portable, sse2,
// avx2 or avx512 in the environment forces one (a value the processor cannot
// run, or an unknown one, is ignored).
#ifndef LANEMIX_BLOCKS_H
#define LANEMIX_BLOCKS_H

#include <cstddef>
#include <cstdint>

namespace lanemix {

struct key_schedule {
    std::uint64_t subkey[17]; // block words, as initkey() derives them
};

// The seventeen subkeys of a 16-byte key (bytes 0-7 the first half).
key_schedule schedule_key(const unsigned char key[16]);

// Transform `count` blocks of 8 bytes in place, at any alignment; a count of 0
// does nothing.
void encrypt_blocks(const key_schedule &schedule, unsigned char *blocks, std::size_t count);
void decrypt_blocks(const key_schedule &schedule, unsigned char *blocks, std::size_t count);

// "avx512", "avx2", "sse2" or "portable": the implementation that runs.
const char *blocks_implementation();

} // namespace lanemix

#endif
