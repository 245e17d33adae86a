// The cipher's state before the first initkey(). This file is its own test
// program, so that nothing has touched the cipher before these tests run.
#include <array>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "cipher/cipher.h"
#include "cipher/cipher_internal.h"

namespace {

TEST(StartState, WorksAsTheAllZeroKey)
{
    std::array<std::uint64_t, 17> table{};
    table.fill(~0ULL);
    read_subkeys(table.data());
    for (std::uint64_t entry : table) {
        EXPECT_EQ(entry, 0U);
    }
    for (BYTE byte : key) {
        EXPECT_EQ(byte, 0);
    }

    const BYTE plaintext[8] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    std::memcpy(block, plaintext, 8);
    encrypt();
    BYTE before_initkey[8];
    std::memcpy(before_initkey, block, 8);

    initkey(); // of the all-zero key that `key` holds
    std::memcpy(block, plaintext, 8);
    encrypt();
    EXPECT_EQ(0, std::memcmp(block, before_initkey, 8));
    EXPECT_NE(0, std::memcmp(block, plaintext, 8));
}

} // namespace
