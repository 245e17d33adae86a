// A program of someone else's, built against an installed lanemix.
#include <cstdio>
#include <cstring>

#include <lanemix/blocks.h>
#include <lanemix/cipher.h>

// Checks one known answer through both public interfaces: the shared key and block with initkey(),
// encrypt() and decrypt(), then encrypt_blocks() with a schedule of its own. The key must be
// filled before initkey() and the block before encrypt(). A mismatch prints a message and returns
// 1, so the exit status alone tells the outcome.
int main()
{
    for (int index = 0; index < 16; ++index) {
        key[index] = static_cast<BYTE>(index);
    }
    initkey();
    for (int index = 0; index < 8; ++index) {
        block[index] = static_cast<BYTE>(index);
    }
    encrypt();
    emms();
    const BYTE expected[8] = {0xcd, 0x54, 0xb4, 0xb7, 0x45, 0xd4, 0x5e, 0x3f};
    if (std::memcmp(block, expected, 8) != 0) {
        std::puts("consumer: wrong ciphertext");
        return 1;
    }
    decrypt();
    emms();
    // Decryption works in place on the ciphertext, so byte i must be i again.
    for (int index = 0; index < 8; ++index) {
        if (block[index] != index) {
            std::puts("consumer: decryption did not restore the block");
            return 1;
        }
    }
    // The many-block interface: the same answer for every block of a run.
    unsigned char key_bytes[16];
    unsigned char blocks[8 * 5];
    for (int index = 0; index < 16; ++index) {
        key_bytes[index] = static_cast<unsigned char>(index);
    }
    for (int index = 0; index < 8 * 5; ++index) {
        // index % 8 repeats the bytes 0 to 7, so one expected value serves all five blocks.
        blocks[index] = static_cast<unsigned char>(index % 8);
    }
    const lanemix::key_schedule schedule = lanemix::schedule_key(key_bytes);
    lanemix::encrypt_blocks(schedule, blocks, 5);
    for (const unsigned char *at = blocks; at < blocks + sizeof blocks; at += 8) {
        if (std::memcmp(at, expected, 8) != 0) {
            std::printf("consumer: wrong ciphertext from encrypt_blocks (%s)\n", lanemix::blocks_implementation());
            return 1;
        }
    }
    std::puts("consumer: known answer matches");
    return 0;
}
