// Key recovery on reduced rounds: the attack is run against an oracle that
// holds a secret key (attack_oracle.h), not estimated. Computations only; no
// I/O.
//
// The last round of R is y -> rotr(M(y), n) ^ K_R, with M the lane
// multiply; undone, lane k of y is M^-1(lane k of rotl(c, n) ^ g_k), where
// g_k is lane k of rotl(K_R, n): each lane of the state before the last
// round meets 16 bits of the last subkey. An (R-1)-round distinguisher on
// y ranks the 2^16 values of each g_k; with K_R known the round is peeled
// and K_(R-1) is found the same way one round down. Two consecutive
// subkeys fix the key up to its 2^8 equivalent keys (the schedule maps
// both halves through rotations by multiples of 4 bits, so adding the
// same repeated byte to both halves changes no subkey), and the key is
// confirmed by encrypting fresh plaintexts.
//
// Bit 15 of each g_k is never found: M^-1(v ^ 0x8000) = M^-1(v) ^ 0x8000
// for any odd multiplier, so the two values rank equal, and the wrong one
// only moves the peeled state by that bit, which the next subkey absorbs.
// The 16 choices of those bits of each of the two subkeys are settled by
// the key schedule and the confirmation.
#ifndef LANEMIX_ANALYSIS_ATTACK_H
#define LANEMIX_ANALYSIS_ATTACK_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/attack/attack_oracle.h"
#include "analysis/characteristics/trails.h"
#include "analysis/component/lane_sbox.h"
#include "cipher/blocks_variant.h"

namespace lanemix::analysis {

// Each kind is an entry of the table of kinds.h, in its own file:
// differential.cpp, linear.cpp, truncated.cpp (chosen-plaintext structures
// and truncated differentials), integral.cpp (cubes and balanced bits).
enum class attack_kind { differential, linear, truncated, integral };

// A kind's name as the program and the Python module spell it, and back
// (nothing for another name), from the table of kinds.h.
const char *attack_kind_name(attack_kind kind);
std::optional<attack_kind> attack_kind_from_name(std::string_view name);

// An r-round distinguisher on the state after round r (the input of the
// next round's multiply): a differential in -> out of probability about
// 2^-weight, or a linear hull in . plaintext ^ out . state of |correlation|
// about 2^-weight. The weight is an estimate (a characteristic's, a
// sampled hull's); the number of texts is set from it.
struct distinguisher {
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    double weight = 0;
    int rounds = 0;
};

// The word rotated by 16 * lanes bits: the cipher commutes with it except
// for its subkeys, so a rotated distinguisher has the same probability
// under independent subkeys and another one under a given key.
distinguisher rotated(const distinguisher &d, int lanes);

// The distinguishers an attack may use, for each round count 0..15: for
// r rounds, first the best, then others to try when the key gives the
// first no signal.
struct distinguisher_plan {
    attack_kind kind = attack_kind::differential;
    std::array<std::vector<distinguisher>, 16> by_rounds;
};

// From characteristics (the input side first, as trails.h reports them):
// every run of consecutive rounds of each is a characteristic of fewer
// rounds, weighed again on the variant's lane tables; each round count
// lists them by weight, each with its four 16-bit rotations. Zero rounds:
// a difference in every lane, of probability 1 (a mask of every lane's low
// bit, of correlation 1, for linear).
distinguisher_plan plan_from_characteristics(attack_kind kind, const cipher_variant &variant,
                                             const std::vector<std::vector<std::uint64_t>> &characteristics);

// The lane masks, each with bit 14 (a lane hull finds the subkey bits below
// its top bit), tried as the output of the lane hulls.
inline constexpr std::array<std::uint16_t, 4> lane_hull_masks{0x6880, 0xC100, 0x4C80, 0xC080};
// The states the hulls' propagation keeps after each round.
inline constexpr std::uint64_t lane_hull_states = 4096;
// The input masks kept for each output mask and round count.
inline constexpr std::size_t lane_hull_inputs = 8;

// Linear: for each round count up to `rounds` (at most 15), hulls
// in . plaintext ^ out . state whose output mask lies on one lane (each of
// lane_hull_masks, the inputs the lane_hull_inputs best that the
// propagation of differentials.h finds backwards from it, with the ELP
// summed over the trails it kept), by weight -log2(ELP) / 2, each with its
// four 16-bit rotations. Zero rounds: in = out, correlation 1. `progress(round)` after
// each round of each mask.
distinguisher_plan plan_from_lane_hulls(const cipher_variant &variant, int rounds, unsigned threads,
                                        const std::function<void(int round)> &progress = {});

// Truncated differentials, for the truncated kind: a structure of
// plaintexts that differ in lane j only (every difference of that lane at
// once) and, after r rounds, a set S of lanes left inactive. As a
// distinguisher: in = 0xFFFF on lane j, out = 0xFFFF on the lanes of S,
// weight = -log2 of the share of the structure's pairs that leave S
// inactive, as measured. One round after it, S inactive reads on the
// state y before the last round as y ^ y' & rotr(out, n) = 0: lanes that
// this mask fills whole or from bit 0 up are seen in the ciphertexts
// without a key (the multiply keeps a difference's lowest bit), and the
// one lane where it takes only higher bits is the lane whose 16 subkey
// bits the pairs count.
struct truncated_mask {
    std::uint64_t free = 0;  // the bits of rotl(c ^ c', n) that must be 0, key-free
    int guessed = -1;        // the lane counted (-1: none, or more than one)
    std::uint16_t guess = 0; // the bits of that lane of y ^ y' that must be 0
};
truncated_mask truncated_condition(std::uint64_t out, int rotation);

// For each round count r from `first` to `last` (0 to 15): the set S that a
// structure on lane 0 leaves inactive after r rounds most often against
// the noise of a random pair (2^-16 a lane), among those that leave one
// lane to count, measured under `keys` random keys of the attacker's own
// (`structures` structures each) and listed with its four 16-bit
// rotations (one for each lane counted). The figures are means over those
// keys; `spread` (if given) gets, for each r, the lowest and highest weight
// over the keys.
// What the truncated kind measures its plan on.
inline constexpr int truncated_plan_keys = 4;
inline constexpr int truncated_plan_structures = 4;
distinguisher_plan plan_truncated(const cipher_variant &variant, int first, int last, int keys, int structures,
                                  unsigned threads, std::uint64_t seed,
                                  std::vector<std::pair<double, double>> *spread = nullptr);

struct integral_record; // integral.h

struct attack_settings {
    // Texts = factor / p: the expected right pairs (differential), or
    // factor / c^2 known texts (linear).
    double factor = 8;
    // And at least this many: where p is near 1 a few pairs leave several
    // values of a lane tied.
    std::uint64_t min_texts = 4096;
    unsigned threads = 1;
    std::uint64_t seed = 1;
    // At most this many distinguishers tried for one subkey.
    int max_distinguishers = 64;
    // Only those within this many bits of weight of the best, and while the
    // subkey's texts stay within this multiple of the first one's.
    double weight_spread = 8;
    double budget = 256;
    // Other values of the last subkey tried when one round down shows no
    // signal: each lane of the narrowest lead turned to its runner-up.
    int retries = 3;
    // False alarms allowed per lane: a lane counts as found when its top
    // count is this unlikely under noise alone (over all its candidates).
    double false_alarm = 1e-3;
    // Linear: the lane hulls combined in each lane's statistic (the sum of
    // their squared normalised biases), at most this many, within this
    // many bits of weight of the lane's best.
    int hulls = 16;
    double hull_spread = 1;
    // Integral, a step of a sharded run: the tables of the steps before,
    // and this step's share (integral.h); nullptr: every table counted.
    integral_record *record = nullptr;
};

// One lane of the last subkey: its 2^16 values ranked, counted over the
// pairs that passed the filter.
struct lane_outcome {
    bool found = false;
    std::uint16_t value = 0;     // the best g_k (bit 15 arbitrary)
    double score = 0;            // its count (differential) or |bias| * texts (linear)
    double noise = 0;            // the mean score of a wrong value
    double threshold = 0;        // the score needed to count as found
    std::uint16_t runner_up = 0; // the second class
    double runner_up_score = 0;
    std::vector<double> scores; // by g_k & 0x7FFF (the two values of a class score the same)
    // Other classes that tie with the best (a single-bit lane difference
    // 2^t cannot tell g from g ^ bits t..14): open for the last subkey
    // found, settled by the confirmation.
    std::vector<std::uint16_t> tied;
};

struct stage_outcome {
    int rounds = 0; // the round whose subkey this is
    std::vector<distinguisher> tried;
    std::uint64_t texts = 0;     // pairs (differential) or texts (linear) encrypted
    std::uint64_t survivors = 0; // pairs that passed the filter
    std::array<lane_outcome, 4> lanes;
    std::optional<std::uint64_t> subkey; // all four lanes found
};

struct attack_outcome {
    std::optional<cipher_key> key; // confirmed on fresh plaintexts
    std::string failure;           // why not, when no key
    std::vector<stage_outcome> stages;
    std::uint64_t queries = 0;
    // Of those, the texts of the tables an earlier step of a sharded run
    // counted (replayed here).
    std::uint64_t replayed_queries = 0;
    double seconds = 0;
    std::uint64_t memory_bytes = 0; // the largest the attack held at once
};

// Called from the calling thread now and then: the queries of this attack
// so far.
using attack_progress = std::function<void(std::uint64_t queries)>;

// The key of `oracle` (up to its equivalent keys), from the oracle alone.
attack_outcome recover_key(const encryption_oracle &oracle, const distinguisher_plan &plan,
                           const attack_settings &settings, const attack_progress &progress = {});

// The rank of the right value of lane `lane` of a stage: 1 + the classes
// other than the right one that scored at least as much.
int right_rank(const lane_outcome &lane, std::uint16_t right);

// Lane k of rotl(subkey, rotation): what the attack ranks for lane k.
std::uint16_t lane_of_subkey(std::uint64_t subkey, int lane, int rotation);

// A key whose schedule under `variant` gives `first` as subkey `index` and
// `second` as subkey index + 1 (the one with the free bits 0), or nothing.
std::optional<cipher_key> key_from_subkeys(const cipher_variant &variant, int index, std::uint64_t first,
                                           std::uint64_t second);

// What the model predicts for a run: the queries of the first try of each
// stage and the probability that the right subkeys stand out.
struct attack_prediction {
    double queries = 0;
    double success = 0;
    std::string model;
};
attack_prediction predict(const distinguisher_plan &plan, const cipher_variant &variant,
                          const attack_settings &settings);

// A series of attacks, each on its own random secret key: the harness
// that chose the keys judges the results (the attack never sees them).
struct attack_run {
    cipher_key secret{};
    std::optional<cipher_key> recovered;
    bool success = false; // the recovered key has the secret key's subkeys
    std::uint64_t queries = 0;
    double seconds = 0;
    std::uint64_t memory_bytes = 0;
    // The worst rank over the lanes of the right last subkey's values
    // (1: every lane's right value led); 0 when the counting never ran.
    int right_rank = 0;
    int distinguishers = 0; // tried for the last subkey
    std::string failure;
};

// `keys` random secret keys drawn from `seed` (the attack's own texts from
// another stream of it). `progress`: the run and its queries so far.
// `records`, if not empty: key i's step of a sharded integral run
// (records[i]; the seconds of its steps before are added to the run's).
std::vector<attack_run> run_attacks(const cipher_variant &variant, const distinguisher_plan &plan,
                                    const attack_settings &settings, int keys, std::uint64_t seed,
                                    const std::function<void(int run, std::uint64_t queries)> &progress = {},
                                    std::span<integral_record> records = {});

// What an R-round attack would take, from the best (R-1)-round
// distinguisher's weight w: about 2 factor 2^w queries for the last subkey
// (the (R-2)-round one for the subkey before it costs less), doubled as two
// rotations are needed to cover the four lanes; time at `rate` queries a
// second.
struct extrapolation_row {
    attack_kind kind = attack_kind::differential;
    int rounds = 0;
    double weight = 0;  // of the (R-1)-round distinguisher
    bool bound = false; // the weight is only a lower bound (no characteristic found)
    double log2_queries = 0;
    double log2_seconds = 0;
};
// Queries a second that the oracle answers for `variant` on `threads`
// threads, over about `seconds` of encryption (for the time column of
// the extrapolation, where the full rounds cost more than the ones run).
double measure_query_rate(const cipher_variant &variant, unsigned threads, double seconds);

// `bound_only[r]`: the weight of r rounds is a lower bound only.
// Differential: 2 * 2 * factor * 2^w chosen plaintexts; linear (w the
// trail's weight, c^2 = 2^-2w): factor * 2^2w known plaintexts, which serve
// the four lanes at once.
std::vector<extrapolation_row> extrapolate(attack_kind kind, const std::vector<double> &best_weight_by_rounds,
                                           const std::vector<bool> &bound_only, double factor, double rate);

// A whole series as the command runs it: the distinguishers planned (the
// characteristics of trails.h for differential, the lane hulls for linear,
// or a given one for the last subkey with its rotations), the prediction,
// `keys` attacks, the 16-round query rate and the extrapolation of both
// kinds from the best characteristics and trails of trails.h.
struct attack_series_config {
    cipher_variant variant{};
    attack_kind kind = attack_kind::differential;
    attack_settings settings;
    int keys = 8;
    std::uint64_t seed = 1;
    std::optional<distinguisher> given;
    double trail_time_limit = 20; // seconds of the linear trails' search (the differential one: 60)
    lane_tables_source lane_tables;
    // The differential characteristics and linear trails to 15 rounds (by
    // trail kind), searched already by a caller that runs several series
    // of one variant; nothing: searched here.
    std::optional<std::array<trail_result, 2>> trails;
    double rate_seconds = 0.5; // of the 16-round query rate's measurement
    // The plan, made already (a sharded run's merge); nothing: made here.
    std::optional<distinguisher_plan> plan;
    // The last step of a sharded integral run: one record a key, replayed.
    std::span<integral_record> records;
};

struct attack_series {
    std::vector<distinguisher> first_tried; // the list for the last subkey, as planned
    // Truncated: for each round count, the lowest and highest weight of the
    // chosen set over the attacker's own keys.
    std::vector<std::pair<double, double>> truncated_spread;
    double setup_seconds = 0;
    attack_prediction predicted;
    std::vector<attack_run> runs;
    double rate = 0; // 16-round queries a second
    std::vector<extrapolation_row> extrapolation;
};

// note: what the setup is doing; run: the run and its queries so far. Both
// from the calling thread; either may throw to cancel.
struct attack_series_progress {
    std::function<void(const std::string &)> note;
    std::function<void(const attack_prediction &)> predicted; // before the first run
    std::function<void(int run, std::uint64_t queries)> run;
};

attack_series run_attack_series(const attack_series_config &config, const attack_series_progress &progress = {});

} // namespace lanemix::analysis

#endif
