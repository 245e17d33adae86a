// The avalanche kernel on GCC/Clang vectors of four 64-bit words, which the
// compiler lowers to whatever the target has (SSE2, NEON, or plain words).
// Any host, either byte order: nothing here depends on how words are stored.
#include <bit>
#include <cstdint>

#define LANEMIX_KERNEL_TARGET
#include "analysis/diffusion/avalanche_kernel.inc"

namespace lanemix::analysis {

namespace {

struct portable_ops {
    using vec = std::uint64_t __attribute__((vector_size(32)));
    using lanes16 = std::uint16_t __attribute__((vector_size(32)));

    static vec splat(std::uint64_t word) { return vec{word, word, word, word}; }
    static vec make(const std::uint64_t (&words)[4]) { return vec{words[0], words[1], words[2], words[3]}; }
    static std::uint64_t lane(vec v, int index) { return v[index]; }
    static vec multiplier(std::uint16_t m) { return std::bit_cast<vec>(lanes16{} + m); }
    using shift = int; // 1..63, so that neither shift reaches 64
    static shift rotation(int r) { return r; }

    // The cipher's round on each word: the lane multiply, the rotation right
    // and the XOR with the round key.
    static vec round(vec x, vec m, vec k, shift r)
    {
        x = std::bit_cast<vec>(std::bit_cast<lanes16>(x) * std::bit_cast<lanes16>(m));
        return ((x >> r) | (x << (64 - r))) ^ k;
    }

    static vec xor3(vec a, vec b, vec c) { return a ^ b ^ c; }
    static vec majority(vec a, vec b, vec c) { return (a & b) | ((a ^ b) & c); }

    // The popcount of each word by halving sums, which the compiler keeps in
    // vector registers, unlike a call of std::popcount per word.
    static vec add_square_popcount(vec squares, vec d)
    {
        d = d - ((d >> 1) & 0x5555555555555555ULL);
        d = (d & 0x3333333333333333ULL) + ((d >> 2) & 0x3333333333333333ULL);
        d = (d + (d >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
        const vec count = (d * 0x0101010101010101ULL) >> 56;
        return squares + count * count;
    }
};

} // namespace

void run_kernel_portable(const kernel_job &job, avalanche_tally &out)
{
    run_chunks<portable_ops>(job, out);
}

} // namespace lanemix::analysis
