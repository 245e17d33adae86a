// The test bench: helpers and the four measurements of the report.
#ifndef LANEMIX_BENCH_H
#define LANEMIX_BENCH_H

#include <cstdint>
#include <ctime>

#include "cipher/cipher.h"

// Fills the first `length` bytes of `buffer` with the top 8 bits of one
// 15-bit draw each, byte 0 first.
void rand_buffer(BYTE *buffer, int length);

// Prints `message` in a field of 12, a colon, and " %02x" for each byte.
void print_buffer(const char *message, const BYTE *buffer, int length);

// Flips one random bit among the first `length` (at least 1) bytes of
// `buffer`: two draws, the byte position first, then the bit number.
void rand_invert_bit(BYTE *buffer, int length);

// The number of bit positions in which the first `length` bytes differ.
int calc_bit_diff(const BYTE *buffer1, const BYTE *buffer2, int length);

// A random key into key1 and a random block into block1 (24 draws), with
// copies in key2 and block2.
void prepare_data(BYTE key1[16], BYTE key2[16], BYTE block1[8], BYTE block2[8]);

// Encrypts the block at `iblock` in place under the key at `ikey`, through
// the cipher's global buffers. Does not call emms().
void encrypt_with(const BYTE ikey[16], BYTE iblock[8]);

// The bit-change statistics: one sample's count of differing bits out of 64.
void add_bit_change(std::int32_t diff, double &sum, double &sqrsum, std::int32_t &count);

// Mean and population standard deviation of the fractions diff / 64.
void bit_change_result(double sum, double sqrsum, std::int32_t count, double &mean, double &stddev);

// Prints " <label>: mean / stddev" of the samples added so far.
void print_bit_change(const char *label, double sum, double sqrsum, std::int32_t count);

// Prints " <what> throughput = N bytes/s" for `numerator` (bytes times clock
// ticks per second) over `elapsed` ticks; an elapsed count of zero or less
// cannot be measured and is reported as such.
void print_throughput(const char *what, double numerator, std::clock_t elapsed);

// Inlines every call that the compiler can see into the function marked
// with it. On the throughput loops, with link-time optimisation, it lets
// `block` stay in a register between dependent calls of encrypt() instead of
// being stored and reloaded on the chain.
#if defined(__GNUC__)
#define LANEMIX_FLATTEN [[gnu::flatten]]
#else
#define LANEMIX_FLATTEN
#endif

// The blocks that the throughput test encrypts, then decrypts, in the
// report. A test that looks only at how the lines are made gives fewer:
// under the sanitizers the full count takes minutes.
inline constexpr std::int32_t throughput_blocks = 100000000;

// The report's sections, in the order main() runs them.
void encryption_test();
void throughput_test(std::int32_t blocks = throughput_blocks);
void diffusion_test();
void encrypt_change();

// The four sections in order and the closing line.
void print_report(std::int32_t blocks = throughput_blocks);

#endif
