// Internals of the cipher module for its own tests and benchmarks only; not
// installed. Programs use cipher.h.
#ifndef LANEMIX_CIPHER_INTERNAL_H
#define LANEMIX_CIPHER_INTERNAL_H

#include <cstdint>

#include "cipher/cipher_sse2.h"

// Copies the seventeen subkeys, as 64-bit block words, into `out`.
void read_subkeys(std::uint64_t out[17]);

// Each implementation's encrypt() and decrypt(), on the global buffers and
// subkey table. encrypt() and decrypt() forward to the one chosen when the
// library was configured.
void encrypt_portable();
void decrypt_portable();
#if LANEMIX_HAVE_SSE2
void encrypt_sse2();
void decrypt_sse2();
#endif

// The name of the implementation behind encrypt() and decrypt().
const char *cipher_implementation();

#endif
