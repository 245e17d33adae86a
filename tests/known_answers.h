// Known answers, from a model of the cipher written apart from this code,
// for every implementation of the single-block and the many-block paths.
// Bytes are in memory order.
#ifndef LANEMIX_TESTS_KNOWN_ANSWERS_H
#define LANEMIX_TESTS_KNOWN_ANSWERS_H

#include <array>

struct known_answer {
    const char *name;
    std::array<unsigned char, 16> key;
    std::array<unsigned char, 8> plaintext;
    std::array<unsigned char, 8> ciphertext;
};

inline const known_answer known_answers[] = {
    {"zero key, zero block", {}, {}, {}},
    {"counting key and block",
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07},
     {0xcd, 0x54, 0xb4, 0xb7, 0x45, 0xd4, 0x5e, 0x3f}},
};

#endif
