// What the kinds of key recovery of attack.h share: lane arithmetic, the
// oracle with its last rounds peeled, the detection threshold and the key
// from two subkeys; and each kind's functions, which the table of kinds.cpp
// names. Internal to analysis/attack/.
#ifndef LANEMIX_ANALYSIS_ATTACK_INTERNAL_H
#define LANEMIX_ANALYSIS_ATTACK_INTERNAL_H

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/attack/attack.h"
#include "analysis/attack/kinds.h"
#include "analysis/common/bits.h"
#include "analysis/common/lanes.h"
#include "analysis/common/sample_source.h"
#include "analysis/common/statistics.h"

namespace lanemix::analysis::attack_detail {

inline constexpr auto lane_count = static_cast<std::size_t>(analysis::lanes);
inline constexpr std::uint32_t lane_values = 1U << 16;
inline constexpr std::uint32_t lane_classes = lane_values / 2;

// Pairs a worker takes at a time: the oracle call amortised, the progress
// fine enough.
inline constexpr std::uint64_t chunk_pairs = 4096;

inline std::uint16_t lane(std::uint64_t word, std::size_t k)
{
    return static_cast<std::uint16_t>(word >> (16 * k));
}

inline std::uint16_t times(std::uint16_t x, std::uint16_t m)
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(x) * m);
}

inline std::uint64_t lane_multiply(std::uint64_t x, std::uint16_t m)
{
    std::uint64_t result = 0;
    for (std::size_t k = 0; k < lane_count; ++k) {
        result |= static_cast<std::uint64_t>(times(lane(x, k), m)) << (16 * k);
    }
    return result;
}

// Flips bit index(x) of the bit table `words` for each x of `values`, four
// at a time: the four indices first, then the four flips, so that the
// read-modify-writes overlap. One at a time, such a loop ran at half the
// speed (the counting of a lane), or at two speeds in two builds that had
// not touched it (a 13-round key in 17.5 s or 13 s, the sieve's fold).
template <class T, class Index> void flip_bits(std::uint64_t *words, std::span<const T> values, Index index)
{
    std::size_t i = 0;
    for (; i + 4 <= values.size(); i += 4) {
        const std::uint32_t z0 = index(values[i]);
        const std::uint32_t z1 = index(values[i + 1]);
        const std::uint32_t z2 = index(values[i + 2]);
        const std::uint32_t z3 = index(values[i + 3]);
        words[z0 / 64] ^= std::uint64_t{1} << (z0 % 64);
        words[z1 / 64] ^= std::uint64_t{1} << (z1 % 64);
        words[z2 / 64] ^= std::uint64_t{1} << (z2 % 64);
        words[z3 / 64] ^= std::uint64_t{1} << (z3 % 64);
    }
    for (; i < values.size(); ++i) {
        const std::uint32_t z = index(values[i]);
        words[z / 64] ^= std::uint64_t{1} << (z % 64);
    }
}

// The state before the last round, from its output and subkey.
inline std::uint64_t undo_round(std::uint64_t c, std::uint64_t subkey, const cipher_variant &variant)
{
    return lane_multiply(std::rotl(c ^ subkey, variant.rotation), variant.inverse);
}

// The oracle with its last rounds peeled off by the subkeys found so far
// (the last one first).
struct peeled_oracle {
    const encryption_oracle &oracle;
    std::vector<std::uint64_t> known; // K_R, K_(R-1), ...

    void encrypt(std::span<std::uint64_t> blocks) const
    {
        oracle.encrypt(blocks);
        for (const std::uint64_t subkey : known) {
            undo_round_blocks(blocks, subkey, oracle.variant());
        }
    }
};

// The smallest count t with lane_classes * P(Poisson(noise) >= t) <= alarm.
inline double detection_threshold(double noise, double alarm)
{
    return poisson_threshold(noise, lane_classes, alarm);
}

// Fresh plaintexts of the attack's own (from its seed) and the oracle's
// ciphertexts of them, which confirm a key.
struct confirmation_texts {
    std::vector<std::uint64_t> plain;
    std::vector<std::uint64_t> cipher;
};
confirmation_texts draw_confirmation_texts(const encryption_oracle &oracle, std::uint64_t seed);

// Every key the found subkeys allow (bit 15 of each lane of each open,
// and the values tied in a lane of the earlier one), confirmed on `fresh`
// plaintexts and their ciphertexts.
std::optional<cipher_key> settle_key(const cipher_variant &variant, std::uint64_t last, const stage_outcome &before,
                                     const confirmation_texts &fresh);

// "0, 2": the lanes of a stage not found.
std::string missing_lanes(const stage_outcome &stage);

// Whether the plan lacks the distinguishers of the last two subkeys of
// `rounds` rounds (then the failure is in `outcome`).
bool lacks_distinguishers(const distinguisher_plan &plan, int rounds, attack_outcome &outcome);

// The plan's distinguishers for the last subkey of `rounds` rounds.
std::vector<distinguisher> last_round_distinguishers(const distinguisher_plan &plan, int rounds);

// The differential kind (differential.cpp).
distinguisher_plan plan_differential(const attack_plan_inputs &inputs, attack_series &series);
attack_prediction predict_differential(const distinguisher_plan &plan, const cipher_variant &variant,
                                       const attack_settings &settings);
void recover_differential(const encryption_oracle &oracle, const distinguisher_plan &plan,
                          const attack_settings &settings, const attack_progress &progress, attack_outcome &outcome);

// The linear kind (linear.cpp).
distinguisher_plan plan_linear(const attack_plan_inputs &inputs, attack_series &series);
attack_prediction predict_linear(const distinguisher_plan &plan, const cipher_variant &variant,
                                 const attack_settings &settings);
void recover_linear(const encryption_oracle &oracle, const distinguisher_plan &plan, const attack_settings &settings,
                    const attack_progress &progress, attack_outcome &outcome);

// The truncated kind (truncated.cpp).
distinguisher_plan plan_truncated_series(const attack_plan_inputs &inputs, attack_series &series);
std::vector<distinguisher> truncated_first_tried(const distinguisher_plan &plan, int rounds);
attack_prediction predict_truncated(const distinguisher_plan &plan, const cipher_variant &variant,
                                    const attack_settings &settings);
void recover_truncated(const encryption_oracle &oracle, const distinguisher_plan &plan, const attack_settings &settings,
                       const attack_progress &progress, attack_outcome &outcome);

} // namespace lanemix::analysis::attack_detail

#endif
