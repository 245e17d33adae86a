// lanemix cipher: a 64-bit block cipher with a 128-bit key.
//
// The whole state is global. A caller writes the 16 bytes of `key` and calls
// initkey(); then, for each block, writes the 8 bytes of `block`, calls
// encrypt() or decrypt(), and reads `block` back. After a run of cipher calls
// and before any floating-point arithmetic it calls emms() once.
//
// Not thread-safe and not reentrant: one caller at a time owns the buffers,
// from its write of `key` to its last read of `block`.
#ifndef LANEMIX_CIPHER_H
#define LANEMIX_CIPHER_H

using BYTE = unsigned char;

// The 128-bit key: bytes 0-7 are the first half, bytes 8-15 the second.
// Read only by initkey(); a change takes effect at the next initkey().
alignas(16) extern BYTE key[16];

// The block that encrypt() and decrypt() replace in place.
alignas(16) extern BYTE block[8];

// Derives the seventeen subkeys from `key`.
void initkey();

// Replaces `block` by its ciphertext under the subkeys of the last initkey().
void encrypt();

// Replaces `block` by its plaintext under the subkeys of the last initkey().
void decrypt();

// Ends the processor's packed-integer register state, if the chosen
// implementation uses it; otherwise does nothing. Call it after a run of
// cipher calls and before floating-point arithmetic.
void emms();

#endif
