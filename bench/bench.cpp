/*
 * Produces the four sections of the report from one stream of random draws and the cipher's global
 * `key` and `block`. Code here fills those globals, calls initkey() after each change of `key`,
 * and lets encrypt() or decrypt() rewrite `block` in place. The two statistical tests count
 * differing bits per sample, gather running sums through add_bit_change() and turn them into a
 * mean and deviation at the end. Since the sections share the random stream, reordering them or
 * adding a draw changes the later figures for a given seed.
 */
#include "bench/bench.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/clock_source.h"
#include "bench/random_source.h"

void rand_buffer(BYTE *buffer, int length)
{
    for (int index = 0; index < length; index++) {
        const std::int32_t r = random_source();
        // Scales 0..32767 down to 0..255 by integer division: a draw of 20000 gives 5120000 /
        // 32768 = 156.
        buffer[index] = static_cast<BYTE>((r * 256) / 32768);
    }
}

void print_buffer(const char *message, const BYTE *buffer, int length)
{
    std::printf("%-12s:", message);
    for (int index = 0; index < length; index++) {
        std::printf(" %02x", static_cast<unsigned>(buffer[index]));
    }
    std::printf("\n");
}

void encryption_test()
{
    std::printf("Encryption test:\n");
    rand_buffer(key, 16);
    initkey();
    rand_buffer(block, 8);
    print_buffer(" Plaintext", block, 8);
    encrypt();
    print_buffer(" Ciphertext", block, 8);
    decrypt();
    print_buffer(" Decrypted", block, 8);
    std::printf("\n");
    emms();
}

void print_throughput(const char *what, double numerator, std::clock_t elapsed)
{
    if (elapsed <= 0) {
        // A clock that did not advance, or a clock() that failed and
        // returned -1, gives no rate; a division would print inf or a
        // negative figure.
        std::printf(" %s throughput = unmeasured (the clock did not advance)\n", what);
        return;
    }
    const double rate = numerator / static_cast<double>(elapsed);
    std::printf(" %s throughput = %.0lf bytes/s\n", what, rate);
}

LANEMIX_FLATTEN void throughput_test(std::int32_t repeat)
{
    const double ticks_per_second = static_cast<double>(CLOCKS_PER_SEC);

    std::printf("Throughput test:\n");
    rand_buffer(key, 16);
    initkey();
    rand_buffer(block, 8);

    // Each call encrypts the previous call's output, so the loop times a dependent chain, not
    // independent blocks.
    std::clock_t start = clock_source();
    for (std::int32_t count = 0; count < repeat; count++) {
        encrypt();
    }
    // Leaves MMX state before the floating-point arithmetic below, which may use the x87 registers
    // that MMX shares.
    emms();
    // The product is formed in 32 bits before the cast, so `repeat` must not exceed 268435455; the
    // default yields 800000000.
    double numerator = static_cast<double>(repeat * 8) * ticks_per_second;
    print_throughput("Encryption", numerator, clock_source() - start);

    start = clock_source();
    // Starts from the last ciphertext and undoes the chain, so equal counts bring `block` back to
    // the plaintext.
    for (std::int32_t count = 0; count < repeat; count++) {
        decrypt();
    }
    emms();
    numerator = static_cast<double>(repeat * 8) * ticks_per_second;
    print_throughput("Decryption", numerator, clock_source() - start);

    std::printf("\n");
}

void rand_invert_bit(BYTE *buffer, int length)
{
    // The division keeps the position below `length`: with 16 bytes, a draw of 32767 gives 15.
    // Likewise a bit draw of 20000 gives 4, hence the mask 0x10.
    const std::int32_t position = (random_source() * length) / 32768;
    const std::int32_t bit = (random_source() * 8) / 32768;
    buffer[position] = static_cast<BYTE>(buffer[position] ^ (1U << bit));
}

int calc_bit_diff(const BYTE *buffer1, const BYTE *buffer2, int length)
{
    int count = 0;
    for (int index = 0; index < length; index++) {
        for (unsigned bit = 1; bit < 256; bit <<= 1) {
            if (((buffer1[index] ^ buffer2[index]) & bit) != 0) {
                count++;
            }
        }
    }
    return count;
}

void prepare_data(BYTE key1[16], BYTE key2[16], BYTE block1[8], BYTE block2[8])
{
    rand_buffer(key1, 16);
    std::memmove(key2, key1, 16);
    rand_buffer(block1, 8);
    std::memmove(block2, block1, 8);
}

void encrypt_with(const BYTE ikey[16], BYTE iblock[8])
{
    std::memmove(key, ikey, 16);
    std::memmove(block, iblock, 8);
    // Must run after `key` is loaded and before encrypt(), on every call, because successive calls
    // may bring different keys.
    initkey();
    encrypt();
    std::memmove(iblock, block, 8);
}

void add_bit_change(std::int32_t diff, double &sum, double &sqrsum, std::int32_t &count)
{
    sum = static_cast<double>(diff) / 64.0 + sum;
    // 4096 is 64 squared, so this adds the square of the fraction: a diff of 32 adds 0.5 to `sum`
    // and 0.25 here.
    sqrsum = static_cast<double>(diff * diff) / 4096.0 + sqrsum;
    count = count + 1;
}

void bit_change_result(double sum, double sqrsum, std::int32_t count, double &mean, double &stddev)
{
    const double n = static_cast<double>(count);
    mean = sum / n;
    // Mean of squares minus square of the mean, from the sums alone. Diffs 16 and 48 give sums 1
    // and 0.625, so the mean is 0.5 and the deviation sqrt(0.125 / 2) = 0.25. A count of zero
    // would give NaN.
    stddev = std::sqrt((sqrsum - (sum * sum) / n) / n);
}

void print_bit_change(const char *label, double sum, double sqrsum, std::int32_t count)
{
    double mean = 0;
    double stddev = 0;
    bit_change_result(sum, sqrsum, count, mean, stddev);
    std::printf(" %s: %lf / %lf\n", label, mean, stddev);
}

namespace {

// One loop of the diffusion test: flips a bit of the key copy when
// `flip_key` is set, of the block copy otherwise.
void diffusion_loop(const char *label, bool flip_key, std::int32_t repeat)
{
    BYTE key1[16];
    BYTE key2[16];
    BYTE block1[8];
    BYTE block2[8];
    double sum = 0;
    double sqrsum = 0;
    std::int32_t count = 0;
    while (count < repeat) {
        prepare_data(key1, key2, block1, block2);
        if (flip_key) {
            rand_invert_bit(key2, 16);
        } else {
            rand_invert_bit(block2, 8);
        }
        encrypt_with(key1, block1);
        encrypt_with(key2, block2);
        const std::int32_t diff = calc_bit_diff(block1, block2, 8);
        // Needed here because encrypt_with() leaves it to the caller and add_bit_change() works in
        // doubles.
        emms();
        add_bit_change(diff, sum, sqrsum, count);
    }
    print_bit_change(label, sum, sqrsum, count);
}

} // namespace

void diffusion_test()
{
    const std::int32_t repeat = 100000;
    std::printf("Diffusion test:\n");
    diffusion_loop("Bit change per key bit change", true, repeat);
    diffusion_loop("Bit change per plaintext bit change", false, repeat);
    std::printf("\n");
}

void encrypt_change()
{
    const std::int32_t repeat = 100000;
    BYTE sblock[8];
    std::printf("Plaintext-Ciphertext correlation test:\n");
    // One key serves all the samples, unlike the diffusion loop, which draws a new one each time.
    rand_buffer(key, 16);
    initkey();
    double sum = 0;
    double sqrsum = 0;
    std::int32_t count = 0;
    while (count < repeat) {
        rand_buffer(sblock, 8);
        // encrypt() overwrites `block`, so `sblock` keeps the plaintext for the comparison.
        std::memmove(block, sblock, 8);
        encrypt();
        const std::int32_t diff = calc_bit_diff(block, sblock, 8);
        emms();
        add_bit_change(diff, sum, sqrsum, count);
    }
    print_bit_change("Encryption induced bit change", sum, sqrsum, count);
    std::printf("\n");
}

void print_report(std::int32_t blocks)
{
    encryption_test();
    throughput_test(blocks);
    diffusion_test();
    encrypt_change();
    std::printf("That's all folks!\n");
}
