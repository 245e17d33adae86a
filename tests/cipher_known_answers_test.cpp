// Known answers, from a model of the cipher written apart from this code,
// run through every implementation. Bytes are in memory order.
#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "cipher_impls.h"

namespace {

struct known_answer {
    const char *name;
    std::array<BYTE, 16> key;
    std::array<BYTE, 8> plaintext;
    std::array<BYTE, 8> ciphertext;
};

const known_answer known_answers[] = {
    {"zero key, zero block", {}, {}, {}},
    {"counting key and block",
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07},
     {0xcd, 0x54, 0xb4, 0xb7, 0x45, 0xd4, 0x5e, 0x3f}},
};

class KnownAnswers : public testing::TestWithParam<cipher_impl> {};

std::array<BYTE, 8> block_bytes()
{
    std::array<BYTE, 8> bytes{};
    std::memcpy(bytes.data(), block, 8);
    return bytes;
}

TEST_P(KnownAnswers, EncryptGivesTheCiphertext)
{
    for (const known_answer &answer : known_answers) {
        SCOPED_TRACE(answer.name);
        std::memcpy(key, answer.key.data(), 16);
        initkey();
        std::memcpy(block, answer.plaintext.data(), 8);
        GetParam().encrypt();
        EXPECT_EQ(block_bytes(), answer.ciphertext);
    }
}

TEST_P(KnownAnswers, DecryptGivesThePlaintext)
{
    for (const known_answer &answer : known_answers) {
        SCOPED_TRACE(answer.name);
        std::memcpy(key, answer.key.data(), 16);
        initkey();
        std::memcpy(block, answer.ciphertext.data(), 8);
        GetParam().decrypt();
        EXPECT_EQ(block_bytes(), answer.plaintext);
    }
}

INSTANTIATE_TEST_SUITE_P(Implementations, KnownAnswers, testing::ValuesIn(all_cipher_impls), cipher_impl_name{});

} // namespace
