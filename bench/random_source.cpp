/*
 * Steps one 32-bit state, wrapping modulo 2^32, and returns bits 16 to 30.
 */
#include "bench/random_source.h"

namespace {
std::uint32_t next = 1;
}

void lcg_srand(std::uint16_t seed)
{
    next = seed;
}

int lcg_rand()
{
    next = next * 1103515245U + 12345U;
    return static_cast<int>((next / 65536U) % 32768U);
}

int (*random_source)() = lcg_rand;
