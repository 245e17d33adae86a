// The encryption oracle of a key-recovery attack: a secret key behind an
// interface that answers only batches of chosen-plaintext encryptions on a
// reduced-round variant, and counts them. The attack is handed a
// `const encryption_oracle &` and nothing else; the keyed implementation
// is a class of attack_oracle.cpp that no header names, so no code outside
// it can reach the key, not even by a cast. Computations only; no I/O.
#ifndef LANEMIX_ANALYSIS_ATTACK_ORACLE_H
#define LANEMIX_ANALYSIS_ATTACK_ORACLE_H

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "cipher/blocks_variant.h"

namespace lanemix::analysis {

class encryption_oracle {
  public:
    encryption_oracle() = default;
    encryption_oracle(const encryption_oracle &) = delete;
    encryption_oracle &operator=(const encryption_oracle &) = delete;
    virtual ~encryption_oracle() = default;

    // Replaces each block word (a plaintext) by its ciphertext; each one
    // counts as a query. Safe to call from any number of threads at once.
    virtual void encrypt(std::span<std::uint64_t> blocks) const = 0;
    // The queries answered so far.
    [[nodiscard]] virtual std::uint64_t queries() const = 0;
    // The public part: multiplier, rounds, rotation and key schedule.
    [[nodiscard]] virtual const cipher_variant &variant() const = 0;
};

using cipher_key = std::array<unsigned char, 16>;

// Each block word replaced by the state before the variant's last round,
// whose subkey is `subkey`: the peeling of that round, on the many-block
// path the oracle runs on.
void undo_round_blocks(std::span<std::uint64_t> blocks, std::uint64_t subkey, const cipher_variant &variant);

// An oracle holding `key` under `variant`'s schedule, for the harness that
// chose the key (and keeps it to judge the attack).
std::unique_ptr<encryption_oracle> make_secret_oracle(const cipher_variant &variant, const cipher_key &key);

} // namespace lanemix::analysis

#endif
