// Little-endian loads and stores of 64-bit words, on any host byte order.
#ifndef LANEMIX_BYTE_ORDER_H
#define LANEMIX_BYTE_ORDER_H

#include <bit>
#include <cstdint>
#include <cstring>

// Converts between eight bytes and a 64-bit word with bytes[0] as the low eight bits, at any
// alignment.
inline std::uint64_t load_le64(const unsigned char *bytes)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    } else {
        std::uint64_t word = 0;
        // Goes from the top byte down, so bytes[0] is shifted in last: 01 02 and six zeros give
        // 0x0201.
        for (int index = 7; index >= 0; --index) {
            word = (word << 8) | bytes[index];
        }
        return word;
    }
}

inline void store_le64(unsigned char *bytes, std::uint64_t word)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes, &word, sizeof word);
    } else {
        for (int index = 0; index < 8; ++index) {
            // The cast keeps the low eight bits of the shifted word.
            bytes[index] = static_cast<unsigned char>(word >> (8 * index));
        }
    }
}

#endif
