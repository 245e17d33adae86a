#include "analysis/attack/attack_oracle.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "cipher/byte_order.h"

namespace lanemix::analysis {

namespace {

// Runs `run(bytes, count)`, a many-block call on little-endian block bytes,
// over the host's block words.
template <class Run> void on_block_words(std::span<std::uint64_t> blocks, Run run)
{
    if constexpr (std::endian::native == std::endian::little) {
        // The words are the blocks' bytes already: in place.
        run(reinterpret_cast<unsigned char *>(blocks.data()), blocks.size());
        return;
    }
    // Elsewhere a small stack buffer keeps the word order the host's.
    constexpr std::size_t chunk = 512;
    unsigned char bytes[chunk * 8];
    for (std::size_t start = 0; start < blocks.size(); start += chunk) {
        const std::size_t count = std::min(chunk, blocks.size() - start);
        for (std::size_t i = 0; i < count; ++i) {
            store_le64(bytes + 8 * i, blocks[start + i]);
        }
        run(bytes, count);
        for (std::size_t i = 0; i < count; ++i) {
            blocks[start + i] = load_le64(bytes + 8 * i);
        }
    }
}

class secret_oracle final : public encryption_oracle {
  public:
    secret_oracle(const cipher_variant &variant, const cipher_key &key)
        : variant_(variant), schedule_(schedule_key_variant(key.data(), variant))
    {
    }

    void encrypt(std::span<std::uint64_t> blocks) const override
    {
        on_block_words(blocks, [this](unsigned char *bytes, std::size_t count) {
            encrypt_blocks_variant(schedule_, variant_, bytes, count);
        });
        queries_.fetch_add(blocks.size(), std::memory_order_relaxed);
    }

    [[nodiscard]] std::uint64_t queries() const override { return queries_.load(std::memory_order_relaxed); }
    [[nodiscard]] const cipher_variant &variant() const override { return variant_; }

  private:
    cipher_variant variant_;
    key_schedule schedule_;
    mutable std::atomic<std::uint64_t> queries_{0};
};

} // namespace

void undo_round_blocks(std::span<std::uint64_t> blocks, std::uint64_t subkey, const cipher_variant &variant)
{
    // The round alone is a one-round variant under the subkeys {0, subkey}:
    // its decryption undoes the round, then XORs the 0.
    cipher_variant one = variant;
    one.rounds = 1;
    key_schedule schedule{};
    schedule.subkey[1] = subkey;
    on_block_words(
        blocks, [&](unsigned char *bytes, std::size_t count) { decrypt_blocks_variant(schedule, one, bytes, count); });
}

std::unique_ptr<encryption_oracle> make_secret_oracle(const cipher_variant &variant, const cipher_key &key)
{
    return std::make_unique<secret_oracle>(variant, key);
}

} // namespace lanemix::analysis
