// The integral kind of key recovery. A cube of the top d plaintext bits
// runs through all 2^d values (a structure); after r rounds some state bits
// sum to zero over it for every key (integral.h measures and proves which).
// The attacker peels the last rounds by guessing the subkey bits a balanced
// bit needs, and keeps the guesses for which it sums to zero over every
// structure. Computations only; no I/O.
//
// Which bits: round r is s_r = rotr(M(s_(r-1)), n) ^ K_r, with M the lane
// multiply, so s_(r-1) = M^-1(rotl(s_r ^ K_r, n)). M^-1 is a T-function:
// bit b of a lane of its output depends on bits 0..b of that lane of its
// input only, and on bit b linearly (the multiplier is odd). A set T of
// bits of s_(r-1) thus needs, for each lane L it touches with highest bit
// b, bits 0..b of lane L of rotl(s_r ^ K_r, n): those bits of s_r and of
// K_r, at the same places rotated right by n. Repeated k times this gives
// the ciphertext bits and the bits of K_R, ..., K_(R-k+1) that one bit of
// s_(R-k) depends on. One subkey bit a round only XORs a constant into the
// balanced bit (the top of the chain of linear bits), which leaves every
// sum over an even number of texts as it is: the sums never determine it.
//
// Partial sums: the parity of each value of the needed ciphertext bits over
// a structure, counted once; then for each guess of the first round's
// subkey bits the table is folded into one over the bits of the state a
// round up, and so on; the last round's fold is a sum of the balanced bit
// over the table's odd entries. For one round peeled and the bits of one
// lane, the fold for every guess at once is a convolution over GF(2) of the
// table with the bit's truth table, done by Walsh-Hadamard transforms.
#ifndef LANEMIX_ANALYSIS_ATTACK_INTEGRAL_H
#define LANEMIX_ANALYSIS_ATTACK_INTEGRAL_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "analysis/attack/attack.h"
#include "analysis/attack/attack_oracle.h"
#include "analysis/attack/kinds.h"

namespace lanemix::analysis {

// What bit `position` of s_(R-k) depends on, k = `peeled` rounds before the
// ciphertext. Index i = 0..k-1 is the subkey K_(R-i) and the state s_(R-i)
// it is XORed into (i = 0: the ciphertext).
struct integral_dependence {
    int peeled = 1;
    int position = 0;
    std::vector<std::uint64_t> state;  // [i], i = 0..k: the bits of s_(R-i) needed (state[k]: the position)
    std::vector<std::uint64_t> subkey; // [i]: the bits of K_(R-i) the value depends on (= state[i])
    std::vector<std::uint64_t> linear; // [i]: of those, the bit that only XORs into the value (or 0)
    // The subkey bits a sum can determine: subkey minus linear, all rounds.
    [[nodiscard]] int guessed_bits() const;
};
integral_dependence integral_needed_bits(int rotation, int peeled, int position);

// s_(R-k) from the ciphertext and the last k subkeys (K_R first).
std::uint64_t peel_rounds(const cipher_variant &variant, std::uint64_t ciphertext,
                          std::span<const std::uint64_t> last_subkeys);

// The sum over `ciphertexts` of bit `dependence.position` of s_(R-k), by
// partial sums, for every guess of the determined subkey bits: index g
// holds, from its low bits up, the bits of subkey[0] & ~linear[0] (low
// positions first), then those of subkey[1] & ~linear[1], and so on. The
// linear bits are taken as 0.
std::vector<std::uint8_t> integral_partial_sums(const cipher_variant &variant, const integral_dependence &dependence,
                                                std::span<const std::uint64_t> ciphertexts);

// The guess `g` (in the order above) as subkey words, K_R first.
std::vector<std::uint64_t> integral_guess_subkeys(const integral_dependence &dependence, std::uint64_t g);

// One round peeled, one lane: from the parity table of a lane of
// rotl(c, n) over a structure (2^16 entries, 0 or 1), the sum of bit `bit`
// of M^-1(u ^ g) over the structure for every g below 2^bit (g: bits
// 0..bit-1 of that lane of rotl(K_R, n)), by Walsh-Hadamard transforms.
std::vector<std::uint8_t> integral_lane_sums(std::uint16_t multiplier, int bit, std::span<const std::uint8_t> parity);

// Two rounds peeled with one lane's sums: bit `position` of s_(R-2) whose
// needed bits of s_(R-1) are a run low..top of one lane (the run at most
// integral_lane_window bits). Its sums read bits 0..top of that lane of
// rotl(c, n) and guess the determined bits `first` of the same lane of
// rotl(K_R, n) and `second` of the same lane of K_(R-1).
inline constexpr int integral_lane_window = 10;
struct integral_lane_bit {
    int position = 0;
    int lane = 0;
    int low = 0;
    int top = 0;
    std::uint16_t first = 0;
    std::uint16_t second = 0;
};
// Nothing when the bit's needed bits one round up span two lanes, or the
// run is longer than the window, or the bit reads no subkey bit.
std::optional<integral_lane_bit> integral_lane_bit_of(int rotation, int position);

// The guesses of one lane for two rounds peeled, for `views` peelings of
// the ciphertext at once: every value of the union of the bits' `first`
// and `second` bits, kept while each bit sums to zero over every
// structure. Per guess of the first subkey's bits the structure's parity
// table is folded into one over the run of s_(R-1) (a bit table in the
// first-level cache), and the sums of every guess of the second subkey's
// bits at once are the XOR of one row of guesses for each value of that
// table of odd parity.
class integral_lane_sieve {
  public:
    integral_lane_sieve(const cipher_variant &variant, std::vector<integral_lane_bit> bits, std::size_t views);

    // From lane mu of rotl(c, n)'s parity over a structure (2^16 entries,
    // 0 or 1): the guesses of view `view` for which one of the bits listed
    // in `which` (indices into the bits) does not sum to zero die.
    void sieve(std::size_t view, std::span<const std::uint8_t> parity, std::span<const std::size_t> which,
               unsigned threads);
    // Every guess's sum of bit `bit` (index g | h << popcount(first), g
    // and h the bits of first_mask() and second_mask() packed low first).
    [[nodiscard]] std::vector<std::uint8_t> sums(std::span<const std::uint8_t> parity, std::size_t bit) const;

    // The values of the lane of rotl(K_R, n) (bits outside first_mask() 0)
    // with a live guess.
    [[nodiscard]] std::vector<std::uint16_t> first_survivors(std::size_t view) const;
    [[nodiscard]] std::uint16_t first_mask() const { return first_; }
    [[nodiscard]] std::uint16_t second_mask() const { return second_; }
    [[nodiscard]] int lane() const { return lane_; }
    [[nodiscard]] const std::vector<integral_lane_bit> &bits() const { return bits_; }
    // The memory its tables and guesses hold.
    [[nodiscard]] std::uint64_t bytes() const;

  private:
    void fold_first(std::uint32_t g, std::span<const std::uint16_t> odd, std::vector<std::uint64_t> &table) const;
    void sums_of(std::size_t bit, const std::vector<std::uint64_t> &table, std::vector<std::uint64_t> &out) const;
    [[nodiscard]] std::vector<std::uint16_t> odd_values(std::span<const std::uint8_t> parity) const;

    std::uint16_t inverse_;
    std::vector<integral_lane_bit> bits_;
    int lane_ = 0;
    int low_ = 0;
    int top_ = 0;
    int width_ = 0;
    std::uint16_t first_ = 0;
    std::uint16_t second_ = 0;
    int first_bits_ = 0;
    int second_bits_ = 0;
    std::size_t words_z_ = 1;
    std::size_t words_h_ = 1;
    std::vector<std::uint32_t> hz_;                 // by guess h: its window value
    std::vector<std::vector<std::uint64_t>> rows_;  // by bit: row z, bit h
    std::vector<std::vector<std::uint64_t>> alive_; // by view: row g, bit h
};

// The plan: the cube (the top d bits, d the smallest of 8, 12, ..., 28,
// then every size from 29 to 40) whose balanced bits serve one of two
// ways, and in by_rounds[r] a distinguisher {cube, balanced bits after r
// rounds, weight d, r} for each subkey:
// - one round peeled a subkey: some lane's bit 15 balanced after R - 1 and
//   after R - 2 rounds (by_rounds[R - 1] and [R - 2]);
// - else two rounds peeled: some bit whose run (integral_lane_bit) settles
//   bits 0..13 of its lane of the subkey, after R - 2 and after R - 3
//   rounds (by_rounds[R - 2] and [R - 3]); the sets keep only such bits.
// At a size where both serve, one round (fewer structures). The balanced
// bits: measured under `integral_plan_trials` keys of the attacker's own
// at the sizes 8, 12, ..., integral_measured_dimension, else proven by the
// degree bound (every key). Of the measured ones only those whose sums
// tell something: a bit is left out when each value of the bits its sum
// reads (bits 0..b of its lane, or bits 0..top of its run's lane a round
// on) comes an even number of times over a structure (under two keys of
// the attacker's own), as then every guess sums it to zero. Nothing where
// no cube up to 40 bits serves.
inline constexpr int integral_plan_trials = 16;
inline constexpr int integral_measured_dimension = 36;
inline constexpr int integral_proven_from = 29;
inline constexpr int integral_max_dimension = 40;
// `peeled` 1 or 2 asks for that way alone.
distinguisher_plan plan_integral(const cipher_variant &variant, unsigned threads, std::uint64_t seed, int peeled = 0);

// The rounds the plan peels for each subkey: 1 (its sets after R - 1 and
// R - 2 rounds), 2 (after R - 2 and R - 3) or 0 (none).
int integral_plan_peeled(const distinguisher_plan &plan, int rounds);

// Whether the plan's balanced bits were measured (else proven).
bool integral_plan_measured(const distinguisher_plan &plan, int rounds);

// A lane's parity over (a share of) a structure: bit u % 64 of word u / 64
// is the parity of the texts whose lane of rotl(s, n) is u (s: the
// ciphertext, or it peeled by a round). Four lanes a view.
using integral_parity = std::array<std::uint64_t, 1024>;
using integral_lane_parities = std::array<integral_parity, 4>;

// A structure: text i (0 <= i < 2^d, d the cube's size) is
// rotl(base | i << (64 - d), 16 turn), the cube being the top d bits.
struct integral_structure {
    std::uint64_t cube = 0; // the top d bits
    std::uint64_t base = 0; // the bits outside the cube
    int turn = 0;           // 0 to 3
    unsigned lanes = 0;     // bit l: lane l counted (the other lanes' tables stay zero)
    // By view: the lanes of `lanes` counted in it, where views need fewer
    // (empty: `lanes` in each).
    std::vector<unsigned> view_lanes;

    // The lanes counted in view `view`.
    [[nodiscard]] unsigned lanes_of(std::size_t view) const
    {
        return view_lanes.empty() ? lanes : view_lanes[view] & lanes;
    }
};

// The parity tables of the texts first..last - 1 of `structure`, encrypted
// by `oracle` on `threads` threads, for each view: the ciphertext peeled
// by one round with peel_with[v] (one view of the ciphertext itself when
// peel_with is empty). Shares of one structure XOR to the whole's tables.
// `tick`, if given, is called now and then on the calling thread.
std::vector<integral_lane_parities> count_structure(const encryption_oracle &oracle,
                                                    const integral_structure &structure,
                                                    std::span<const std::uint64_t> peel_with, std::uint64_t first,
                                                    std::uint64_t last, unsigned threads,
                                                    const std::function<void()> &tick = {});

// A run of the integral attack in steps, for shards (lanemix attack
// --shard): each step replays the recovery over the whole structures'
// tables of the steps before it, in the order the recovery asks for them.
// Where it asks for one not there yet it counts its share of that
// structure's texts (a shard) or counts nothing (the merge), and goes on
// to the first decision that needs those tables: more structures, or the
// next subkey's views. The merge XORs the shards' shares into whole tables
// and replays again; the tables and their order are those of one run, so
// is the result.
struct integral_record {
    struct table {
        std::uint64_t digest = 0; // of the structure and the views asked for
        unsigned lanes = 0;       // the lanes counted (the others' tables are zero)
        std::vector<integral_lane_parities> views;
    };
    // Given.
    std::vector<table> tables; // whole
    unsigned shard = 0;        // 1..shards: count that share of each table past `tables`; 0: none
    unsigned shards = 0;
    double seconds = 0; // the steps before this one (their shards' sums)
    // Filled by the recovery.
    std::vector<table> counted; // the shard's shares of the tables asked for past `tables`
    std::size_t used = 0;       // tables replayed
    bool stopped = false;       // it asked for a table past `tables`: the key needs another step
    bool mismatch = false;      // a table of `tables` was of another structure than the one asked for
};

// The texts first..last - 1 of a structure's `texts` that shard `shard`
// (1..shards) counts: near-equal runs.
std::pair<std::uint64_t, std::uint64_t> integral_share_texts(std::uint64_t texts, unsigned shard, unsigned shards);

// The plan of the integral kind in a series of seed `seed`, as the series
// makes it (every step of a sharded series makes it again).
distinguisher_plan plan_integral_attack(const cipher_variant &variant, unsigned threads, std::uint64_t seed);

namespace attack_detail {

// The kind's entry in the table of kinds.h: its plan in a series, and the
// balanced sets one round before each of the last two subkeys as the
// distinguishers first tried.
distinguisher_plan plan_integral_series(const attack_plan_inputs &inputs, attack_series &series);
std::vector<distinguisher> integral_first_tried(const distinguisher_plan &plan, int rounds);

// The integral recovery, into `outcome`: K_R, then K_(R-1) from fresh
// structures peeled by it, one round each (both from the four rotations of
// the cube by whole lanes); then the key from the two.
void recover_integral(const encryption_oracle &oracle, const distinguisher_plan &plan, const attack_settings &settings,
                      const attack_progress &progress, attack_outcome &outcome);
attack_prediction predict_integral(const distinguisher_plan &plan, const cipher_variant &variant,
                                   const attack_settings &settings);

// The structures of one rotation that the model asks for: wrong values of
// a lane left fewer than 2^-10 expected, from the balanced bits of the
// round (each wrong guess that first differs from the right one at bit t
// of a lane survives a structure with probability 2^-m, m the balanced
// bits above t in the lane, over the four rotations).
int integral_structures(std::uint64_t balanced);

// Two rounds peeled: the structures of each rotation for one lane's bits
// (over the four rotations), each wrong guess caught with probability 1/2
// a structure by every bit that reads a coordinate where it differs; fewer
// than 2^-10 wrong guesses expected.
int integral_lane_structures(const std::vector<integral_lane_bit> &bits);

// The structures of each rotation the model asks for a distinguisher of
// the plan, `peeled` rounds before its subkey.
int integral_planned_structures(const distinguisher &d, int peeled, int rotation);

// The lane at bit `at` of rotl(s, n) for each state, into the bit table:
// the counting of count_structure(), a flip a state.
void count_lane(std::span<const std::uint64_t> states, int n, int at, integral_parity &parity);

} // namespace attack_detail

} // namespace lanemix::analysis

#endif
