// Known answers through every implementation of encrypt() and decrypt().
#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/cipher_impls.h"
#include "tests/known_answers.h"

namespace {

class KnownAnswers : public testing::TestWithParam<cipher_impl> {};

// Copies the global block into an array, so EXPECT_EQ compares by value and can print both sides.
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
        // Must follow the copy into key: the cipher works from the subkeys built here, so without
        // this call it would still use the previous answer's key.
        initkey();
        std::memcpy(block, answer.plaintext.data(), 8);
        GetParam().encrypt();
        EXPECT_EQ(block_bytes(), answer.ciphertext);
    }
}

// Starts from the table's ciphertext rather than from encrypt's output, so a fault in encrypt
// cannot hide one in decrypt.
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
