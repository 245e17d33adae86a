/*
 * Keeps an expanded key schedule behind the abstract oracle interface. The factory expands the key
 * once, and each batch is then encrypted in place under that schedule and added to a running
 * count. Callers see only the base class, since the keyed one sits in an unnamed namespace.
 * Variant and schedule stay as constructed, so the counter is the only state that concurrent calls
 * change.
 */
#include "analysis/attack/attack_oracle.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "cipher/byte_order.h"

namespace lanemix::analysis {

namespace {

class secret_oracle final : public encryption_oracle {
  public:
    secret_oracle(const cipher_variant &variant, const cipher_key &key)
        : variant_(variant), schedule_(schedule_key_variant(key.data(), variant))
    {
    }

    void encrypt(std::span<std::uint64_t> blocks) const override
    {
        if constexpr (std::endian::native == std::endian::little) {
            // The words are the blocks' bytes already: encrypted in place.
            encrypt_blocks_variant(schedule_, variant_, reinterpret_cast<unsigned char *>(blocks.data()),
                                   blocks.size());
            // Relaxed order is enough: the total must lose no addition, but no other data is
            // published through it.
            queries_.fetch_add(blocks.size(), std::memory_order_relaxed);
            return;
        }
        // Elsewhere a small stack buffer keeps the word order the host's.
        constexpr std::size_t chunk = 512;
        unsigned char bytes[chunk * 8];
        for (std::size_t start = 0; start < blocks.size(); start += chunk) {
            // The last chunk may be short: 1000 blocks go as 512 and then 488.
            const std::size_t count = std::min(chunk, blocks.size() - start);
            for (std::size_t i = 0; i < count; ++i) {
                store_le64(bytes + 8 * i, blocks[start + i]);
            }
            encrypt_blocks_variant(schedule_, variant_, bytes, count);
            for (std::size_t i = 0; i < count; ++i) {
                blocks[start + i] = load_le64(bytes + 8 * i);
            }
        }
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

std::unique_ptr<encryption_oracle> make_secret_oracle(const cipher_variant &variant, const cipher_key &key)
{
    return std::make_unique<secret_oracle>(variant, key);
}

} // namespace lanemix::analysis
