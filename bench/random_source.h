// The bench's random source: 15-bit values from a seeded linear congruential
// generator, the same sequence for a seed on every platform and compiler.
#ifndef LANEMIX_RANDOM_SOURCE_H
#define LANEMIX_RANDOM_SOURCE_H

#include <cstdint>

// Starts the sequence anew from `seed`.
void lcg_srand(std::uint16_t seed);

// The next value of the sequence, 0 to 32767.
int lcg_rand();

// Where the bench draws its values; lcg_rand unless a test scripts them.
extern int (*random_source)();

#endif
