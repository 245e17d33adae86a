// The integral kind of key recovery (attack/integral.h).
#include "analysis/attack/integral.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>

#include "analysis/attack/attack_internal.h"
#include "analysis/common/parallel.h"
#include "analysis/integral/integral.h"
#include "cipher/multiplier.h"

namespace lanemix::analysis {

using namespace attack_detail;

namespace {

// The highest bit of each lane of `bits` (-1 where none).
std::array<int, 4> lane_tops(std::uint64_t bits)
{
    std::array<int, 4> top{-1, -1, -1, -1};
    for (std::size_t k = 0; k < lane_count; ++k) {
        const auto l = static_cast<std::uint16_t>(bits >> (16 * k));
        top[k] = l == 0 ? -1 : 15 - std::countl_zero(l);
    }
    return top;
}

// Modulo 2^32: the folds read bit bit + 1 <= 16 of the result, which the
// residues keep, and 32-bit words are twice as many a vector as 64-bit ones
// (the inner loop vectorises).
void walsh_hadamard(std::vector<std::uint32_t> &v)
{
    for (std::size_t half = 1; half < v.size(); half *= 2) {
        for (std::size_t i = 0; i < v.size(); i += 2 * half) {
            for (std::size_t j = i; j < i + half; ++j) {
                const std::uint32_t a = v[j];
                const std::uint32_t b = v[j + half];
                v[j] = a + b;
                v[j + half] = a - b;
            }
        }
    }
}

} // namespace

int integral_dependence::guessed_bits() const
{
    int bits = 0;
    for (std::size_t i = 0; i < subkey.size(); ++i) {
        bits += std::popcount(subkey[i] & ~linear[i]);
    }
    return bits;
}

integral_dependence integral_needed_bits(int rotation, int peeled, int position)
{
    integral_dependence d;
    d.peeled = peeled;
    d.position = position;
    const auto k = static_cast<std::size_t>(peeled);
    d.state.assign(k + 1, 0);
    d.subkey.assign(k, 0);
    d.linear.assign(k, 0);
    d.state[k] = std::uint64_t{1} << position;
    // The bit of the chain that XORs into the value, and whether the chain
    // is still linear.
    int top = position;
    bool chain = true;
    for (std::size_t i = k; i > 0; --i) {
        const std::uint64_t below = d.state[i];
        const std::array<int, 4> tops = lane_tops(below);
        std::uint64_t v = 0;
        for (std::size_t l = 0; l < lane_count; ++l) {
            if (tops[l] >= 0) {
                v |= ((std::uint64_t{2} << tops[l]) - 1) << (16 * l);
            }
        }
        d.state[i - 1] = std::rotr(v, rotation);
        d.subkey[i - 1] = d.state[i - 1];
        // The chain's bit is linear in the value when it is the top of its
        // lane here (nothing else needed in the lane reads it).
        chain = chain && tops[static_cast<std::size_t>(top / 16)] == top % 16;
        const int above = ((top - rotation) % 64 + 64) % 64;
        if (chain) {
            d.linear[i - 1] = std::uint64_t{1} << above;
        }
        top = above;
    }
    return d;
}

std::uint64_t peel_rounds(const cipher_variant &variant, std::uint64_t ciphertext,
                          std::span<const std::uint64_t> last_subkeys)
{
    for (const std::uint64_t subkey : last_subkeys) {
        ciphertext = undo_round(ciphertext, subkey, variant);
    }
    return ciphertext;
}

namespace {

// Folds a parity table over d.state[level] into the sums of every guess of
// the determined bits of rounds level..k-1, written at prefix | g << shift.
void fold(const cipher_variant &variant, const integral_dependence &d, std::size_t level,
          const std::vector<std::uint8_t> &table, std::uint64_t prefix, int shift, std::vector<std::uint8_t> &sums)
{
    const auto k = static_cast<std::size_t>(d.peeled);
    const std::uint64_t determined = d.subkey[level] & ~d.linear[level];
    const std::uint64_t guesses = std::uint64_t{1} << std::popcount(determined);
    const std::uint64_t next_mask = d.state[level + 1];
    std::vector<std::uint8_t> folded(std::size_t{1} << std::popcount(next_mask));
    for (std::uint64_t g = 0; g < guesses; ++g) {
        const std::uint64_t subkey = deposit_bits(g, determined);
        std::fill(folded.begin(), folded.end(), 0);
        for (std::size_t x = 0; x < table.size(); ++x) {
            if (table[x] != 0) {
                folded[extract_bits(undo_round(deposit_bits(x, d.state[level]), subkey, variant), next_mask)] ^= 1;
            }
        }
        const std::uint64_t index = prefix | g << shift;
        if (level + 1 == k) {
            sums[index] = folded[1]; // the one bit: the parity of the texts where it is 1
        } else {
            fold(variant, d, level + 1, folded, index, shift + std::popcount(determined), sums);
        }
    }
}

} // namespace

std::vector<std::uint8_t> integral_partial_sums(const cipher_variant &variant, const integral_dependence &dependence,
                                                std::span<const std::uint64_t> ciphertexts)
{
    std::vector<std::uint8_t> table(std::size_t{1} << std::popcount(dependence.state[0]), 0);
    for (const std::uint64_t c : ciphertexts) {
        table[extract_bits(c, dependence.state[0])] ^= 1;
    }
    std::vector<std::uint8_t> sums(std::size_t{1} << dependence.guessed_bits(), 0);
    fold(variant, dependence, 0, table, 0, 0, sums);
    return sums;
}

std::vector<std::uint64_t> integral_guess_subkeys(const integral_dependence &dependence, std::uint64_t g)
{
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < dependence.subkey.size(); ++i) {
        const std::uint64_t determined = dependence.subkey[i] & ~dependence.linear[i];
        out.push_back(deposit_bits(g, determined));
        g >>= std::popcount(determined);
    }
    return out;
}

namespace {

// The transforms of each bit's truth table on bits 0..bit of a lane, for
// the folds of one multiplier (the same for every structure).
class lane_folds {
  public:
    explicit lane_folds(std::uint16_t multiplier)
    {
        const std::uint16_t inverse = inverse_mod_65536(multiplier);
        inverse_ = inverse;
        for (int bit = 0; bit < 16; ++bit) {
            const std::uint32_t size = 2U << bit;
            auto &truth = truths_[static_cast<std::size_t>(bit)];
            truth.resize(size);
            for (std::uint32_t y = 0; y < size; ++y) {
                truth[y] = (static_cast<unsigned>(times(static_cast<std::uint16_t>(y), inverse)) >> bit) & 1U;
            }
            walsh_hadamard(truth);
        }
    }

    // sum_x table[x] truth[x ^ g] for every g: a convolution over
    // GF(2)^(bit+1), its parity for g below 2^bit (bit `bit` of g only
    // XORs a constant in).
    [[nodiscard]] std::vector<std::uint8_t> sums(int bit, std::span<const std::uint8_t> parity) const
    {
        const std::uint32_t size = 2U << bit;
        std::vector<std::uint32_t> table(size, 0);
        for (std::uint32_t u = 0; u < lane_values; ++u) {
            table[u & (size - 1)] ^= parity[u];
        }
        walsh_hadamard(table);
        const auto &truth = truths_[static_cast<std::size_t>(bit)];
        for (std::uint32_t i = 0; i < size; ++i) {
            table[i] *= truth[i];
        }
        walsh_hadamard(table);
        std::vector<std::uint8_t> out(size / 2);
        for (std::uint32_t g = 0; g < size / 2; ++g) {
            // table[g] is size times the sum (modulo 2^32): its bit bit + 1.
            out[g] = static_cast<std::uint8_t>((table[g] >> (bit + 1)) & 1U);
        }
        return out;
    }

    // The same sum for one g, from the values of odd parity.
    [[nodiscard]] unsigned direct(int bit, const std::vector<std::uint16_t> &odd, std::uint32_t g) const
    {
        unsigned sum = 0;
        for (const std::uint16_t u : odd) {
            sum ^= static_cast<unsigned>(times(static_cast<std::uint16_t>(u ^ g), inverse_) >> bit);
        }
        return sum & 1U;
    }

  private:
    std::uint16_t inverse_ = 1;
    std::array<std::vector<std::uint32_t>, 16> truths_;
};

} // namespace

std::vector<std::uint8_t> integral_lane_sums(std::uint16_t multiplier, int bit, std::span<const std::uint8_t> parity)
{
    return lane_folds(multiplier).sums(bit, parity);
}

namespace {

std::uint64_t top_cube(int dimension)
{
    return dimension >= 64 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (64 - dimension);
}

// Whether some lane's bit 15 is balanced: the sums then determine bits
// 0..14 of every lane of the subkey (over the four rotations).
bool covers(std::uint64_t balanced)
{
    return (balanced & 0x8000800080008000ULL) != 0;
}

// The balanced bits of `balanced` whose sums tell something: bit b of a
// lane sums to zero for every guess when the values of bits 0..b of that
// lane each come an even number of times over the structure (bits constant
// over the cube, for one). Checked on structures under two keys of the
// attacker's own (both must show an odd value).
// Two rounds peeled (`peeled` 2), a bit after `rounds` rounds is read
// through the run of lane mu of s_(rounds + 1) it needs: the check is on
// bits 0..top of that lane, one round on.
std::uint64_t informative_bits(const cipher_variant &variant, int rounds, std::uint64_t cube, std::uint64_t balanced,
                               std::uint64_t seed, unsigned threads, int peeled = 1)
{
    if (peeled == 2) {
        ++rounds;
    }
    const auto variant_r = make_variant(variant.multiplier, rounds, variant.rotation, variant.schedule_kind);
    const int d = std::popcount(cube);
    const std::uint64_t texts = std::uint64_t{1} << d;
    std::uint64_t informative = balanced;
    for (int trial = 0; trial < 2; ++trial) {
        cipher_key key{};
        for (std::size_t b = 0; b < key.size(); ++b) {
            key[b] = static_cast<unsigned char>(splitmix(seed + 16 * static_cast<std::uint64_t>(trial) + b));
        }
        const auto oracle = make_secret_oracle(*variant_r, key);
        const std::uint64_t base = splitmix(seed ^ (std::uint64_t{0xBA5E} + static_cast<std::uint64_t>(trial))) & ~cube;
        // The parity of each value of each lane of the state over the
        // structure, in chunks on the threads (2^d words would not fit).
        integral_lane_parities total{};
        std::mutex mutex;
        std::atomic<std::uint64_t> next{0};
        const std::uint64_t chunk = std::min<std::uint64_t>(texts, 4096);
        run_on_threads(texts >= (1U << 20) ? std::max(1U, threads) : 1U, [&](unsigned) {
            integral_lane_parities mine{};
            std::vector<std::uint64_t> states(chunk);
            for (std::uint64_t at = next.fetch_add(chunk); at < texts; at = next.fetch_add(chunk)) {
                for (std::uint64_t i = 0; i < chunk; ++i) {
                    states[i] = base | (at + i) << (64 - d); // the cube: the top d bits
                }
                oracle->encrypt(states);
                for (const std::uint64_t x : states) {
                    for (std::size_t l = 0; l < lane_count; ++l) {
                        const std::uint16_t u = lane(x, l);
                        mine[l][u >> 6] ^= std::uint64_t{1} << (u & 63U);
                    }
                }
            }
            const std::lock_guard<std::mutex> lock(mutex);
            for (std::size_t l = 0; l < lane_count; ++l) {
                for (std::size_t w = 0; w < mine[l].size(); ++w) {
                    total[l][w] ^= mine[l][w];
                }
            }
        });
        std::uint64_t shows = 0;
        for (int bit = 0; bit < 64; ++bit) {
            if (((informative >> bit) & 1U) == 0) {
                continue;
            }
            // Some value of bits 0..b of the lane comes an odd number of
            // times: the lane's table folded modulo 2^(b + 1) is not zero.
            int b = bit % 16;
            int l = bit / 16;
            if (peeled == 2) {
                const auto read = integral_lane_bit_of(variant.rotation, bit);
                if (!read) {
                    continue;
                }
                b = read->top;
                l = read->lane;
            }
            const auto &table = total[static_cast<std::size_t>(l)];
            const std::uint32_t low = (2U << b) - 1;
            std::vector<std::uint8_t> parity(std::size_t{low} + 1, 0);
            for (std::uint32_t u = 0; u < lane_values; ++u) {
                parity[u & low] ^= static_cast<std::uint8_t>((table[u >> 6] >> (u & 63U)) & 1U);
            }
            if (std::find(parity.begin(), parity.end(), std::uint8_t{1}) != parity.end()) {
                shows |= std::uint64_t{1} << bit;
            }
        }
        informative &= shows;
    }
    return informative;
}

// The bits of `balanced` whose sums two rounds peeled can read.
std::uint64_t lane_readable(std::uint64_t balanced, int rotation)
{
    std::uint64_t out = 0;
    for (std::uint64_t b = balanced; b != 0; b &= b - 1) {
        const int position = std::countr_zero(b);
        if (integral_lane_bit_of(rotation, position)) {
            out |= std::uint64_t{1} << position;
        }
    }
    return out;
}

// Two rounds peeled: some bit determines bits 0..13 of its lane of the
// last subkey (over the four rotations every lane; bit 14 at worst left
// open, settled by the key).
bool covers_two(std::uint64_t readable, int rotation)
{
    for (std::uint64_t b = readable; b != 0; b &= b - 1) {
        const auto bit = integral_lane_bit_of(rotation, std::countr_zero(b));
        if (bit && (bit->first & 0x3FFFU) == 0x3FFFU) {
            return true;
        }
    }
    return false;
}

} // namespace

distinguisher_plan plan_integral(const cipher_variant &variant, unsigned threads, std::uint64_t seed, int peeled)
{
    distinguisher_plan plan;
    plan.kind = attack_kind::integral;
    const int rounds = variant.rounds;
    if (rounds < 3) {
        return plan;
    }
    const int n = variant.rotation;
    const lane_anf anf = compute_lane_anf(variant.multiplier);
    // Every fourth size is measured (each costs a measurement), every size
    // from integral_proven_from on proven (the proof costs nothing).
    for (int d = 8; d <= integral_max_dimension; ++d) {
        const bool measured = d % 4 == 0 && d <= integral_measured_dimension;
        if (!measured && d < integral_proven_from) {
            continue;
        }
        const std::uint64_t cube = top_cube(d);
        std::vector<std::uint64_t> balanced;
        if (measured) {
            integral_config config;
            config.variant = variant;
            config.variant.rounds = rounds - 1;
            config.cube = cube;
            config.trials = integral_plan_trials;
            config.seed = splitmix(seed ^ 0x1E7A1ULL);
            config.threads = threads;
            balanced = measure_integral(config).balanced;
        } else {
            balanced = prove_balanced(anf, n, cube, rounds - 1);
        }
        // The weight: log2 of the texts of a structure; a negative sign
        // marks a proven set (for the report).
        const double weight = measured ? d : -d;
        const auto after = [&](int r) { return balanced[static_cast<std::size_t>(r - 1)]; };
        // One round peeled: a lane's bit 15 after R - 1 and R - 2 rounds.
        std::uint64_t last = after(rounds - 1);
        std::uint64_t before = after(rounds - 2);
        if (peeled != 2 && covers(last) && covers(before) && measured) {
            last = informative_bits(variant, rounds - 1, cube, last, splitmix(seed ^ 0x1F0ULL), threads);
            before = informative_bits(variant, rounds - 2, cube, before, splitmix(seed ^ 0x2F0ULL), threads);
        }
        if (peeled != 2 && covers(last) && covers(before)) {
            plan.by_rounds[static_cast<std::size_t>(rounds - 1)].push_back(
                distinguisher{cube, last, weight, rounds - 1});
            plan.by_rounds[static_cast<std::size_t>(rounds - 2)].push_back(
                distinguisher{cube, before, weight, rounds - 2});
            break;
        }
        // Two rounds peeled: a bit of one lane's run after R - 2 and R - 3.
        if (rounds < 4 || peeled == 1) {
            continue;
        }
        last = lane_readable(after(rounds - 2), n);
        before = lane_readable(after(rounds - 3), n);
        if (covers_two(last, n) && covers_two(before, n) && measured) {
            last = informative_bits(variant, rounds - 2, cube, last, splitmix(seed ^ 0x3F0ULL), threads, 2);
            before = informative_bits(variant, rounds - 3, cube, before, splitmix(seed ^ 0x4F0ULL), threads, 2);
        }
        if (covers_two(last, n) && covers_two(before, n)) {
            plan.by_rounds[static_cast<std::size_t>(rounds - 2)].push_back(
                distinguisher{cube, last, weight, rounds - 2});
            plan.by_rounds[static_cast<std::size_t>(rounds - 3)].push_back(
                distinguisher{cube, before, weight, rounds - 3});
            break;
        }
    }
    return plan;
}

int integral_plan_peeled(const distinguisher_plan &plan, int rounds)
{
    const auto at = [&](int r) -> const std::vector<distinguisher> & {
        return plan.by_rounds[static_cast<std::size_t>(std::clamp(r, 0, 15))];
    };
    if (rounds >= 3 && !at(rounds - 1).empty() && !at(rounds - 2).empty()) {
        return 1;
    }
    if (rounds >= 4 && !at(rounds - 2).empty() && !at(rounds - 3).empty()) {
        return 2;
    }
    return 0;
}

bool integral_plan_measured(const distinguisher_plan &plan, int rounds)
{
    const int peeled = integral_plan_peeled(plan, rounds);
    const auto &list = plan.by_rounds[static_cast<std::size_t>(std::clamp(rounds - std::max(peeled, 1), 0, 15))];
    return !list.empty() && list.front().weight > 0;
}

namespace attack_detail {

void count_lane(std::span<const std::uint64_t> states, int n, int at, integral_parity &parity)
{
    // Bits at..at+15 of rotl(s, n): one rotation and the low 16 bits.
    const int right = (at - n) & 63;
    flip_bits(parity.data(), states,
              [right](std::uint64_t s) { return static_cast<std::uint32_t>(std::rotr(s, right) & 0xFFFFU); });
}

} // namespace attack_detail

// The texts a thread of count_structure() takes at once.
constexpr std::uint64_t count_chunk = 8192;

// The hot path of the attack: the texts of a chunk are made by one OR each
// (the chunk's low index bits from a table), encrypted by the oracle on the
// many-block path in place, each view peeled by its subkey on the same path
// (a scalar round a view and a text held K_(R-1)'s counting to a fifth of
// the stream), and counted lane by lane into bit tables of
// 8 KiB, each lane a pass over the chunk (64 KiB) while it is in the
// second-level cache. A thread takes a chunk with one atomic step, and the
// oracle counts its queries with one: at 1024 texts a chunk those two steps
// on shared lines took a fifth of the time on 13 threads. Each thread
// counts into tables of its own, XORed together at the end.
std::vector<integral_lane_parities> count_structure(const encryption_oracle &oracle,
                                                    const integral_structure &structure,
                                                    std::span<const std::uint64_t> peel_with, std::uint64_t first,
                                                    std::uint64_t last, unsigned threads,
                                                    const std::function<void()> &tick)
{
    const cipher_variant &variant = oracle.variant();
    const int n = variant.rotation;
    const int d = std::popcount(structure.cube);
    const int rotate = 16 * structure.turn;
    const std::size_t views = std::max<std::size_t>(1, peel_with.size());
    if (!structure.view_lanes.empty() && structure.view_lanes.size() != views) {
        throw std::invalid_argument("count_structure: one lane mask a view");
    }
    std::vector<std::size_t> counted;
    for (std::size_t l = 0; l < lane_count; ++l) {
        if (((structure.lanes >> l) & 1U) != 0) {
            counted.push_back(l);
        }
    }
    // By view, the lanes it counts.
    std::vector<std::vector<std::size_t>> view_counted(views);
    for (std::size_t v = 0; v < views; ++v) {
        const unsigned mask = structure.lanes_of(v);
        for (const std::size_t l : counted) {
            if (((mask >> l) & 1U) != 0) {
                view_counted[v].push_back(l);
            }
        }
    }
    // The index of a text is on bits 64 - d .. 63; a chunk of `chunk`
    // aligned indices shares its high bits, its low ones come from `low`.
    constexpr std::uint64_t chunk = count_chunk;
    const int shift = 64 - d;
    std::vector<std::uint64_t> low(chunk);
    for (std::uint64_t i = 0; i < chunk; ++i) {
        low[i] = i < (std::uint64_t{1} << d) ? std::rotl(i << shift, rotate) : 0;
    }
    std::vector<integral_lane_parities> total(views, integral_lane_parities{});
    std::atomic<std::uint64_t> next{first - first % chunk};
    std::mutex mutex;
    const auto work = [&](unsigned) {
        std::vector<integral_lane_parities> mine(views, integral_lane_parities{});
        std::vector<std::uint64_t> blocks(chunk);
        std::vector<std::uint64_t> peeled(peel_with.empty() ? 0 : chunk);
        for (std::uint64_t at = next.fetch_add(chunk); at < last; at = next.fetch_add(chunk)) {
            // [from, to): the indices of this chunk inside [first, last).
            const std::uint64_t from = std::max(at, first);
            const std::uint64_t to = std::min(at + chunk, last);
            const std::uint64_t high = std::rotl(structure.base | (at << shift), rotate);
            const std::span<std::uint64_t> texts(blocks.data(), to - from);
            for (std::uint64_t i = from; i < to; ++i) {
                blocks[i - from] = high | low[i - at];
            }
            oracle.encrypt(texts);
            for (std::size_t v = 0; v < views; ++v) {
                std::span<const std::uint64_t> states = texts;
                if (!peel_with.empty()) {
                    std::copy(texts.begin(), texts.end(), peeled.begin());
                    undo_round_blocks(std::span<std::uint64_t>(peeled.data(), texts.size()), peel_with[v], variant);
                    states = std::span<const std::uint64_t>(peeled.data(), texts.size());
                }
                for (const std::size_t l : view_counted[v]) {
                    count_lane(states, n, static_cast<int>(16 * l), mine[v][l]);
                }
            }
        }
        const std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t v = 0; v < views; ++v) {
            for (const std::size_t l : counted) {
                for (std::size_t w = 0; w < total[v][l].size(); ++w) {
                    total[v][l][w] ^= mine[v][l][w];
                }
            }
        }
    };
    if (first < last) {
        run_on_threads(std::max(1U, threads), work, tick);
    }
    return total;
}

namespace attack_detail {

int integral_structures(std::uint64_t balanced)
{
    // m[t]: balanced bits above t over the four lanes (the four rotations).
    for (int s = 1; s <= 64; ++s) {
        double wrong = 0;
        for (int t = 0; t < 15; ++t) {
            int m = 0;
            for (std::size_t l = 0; l < lane_count; ++l) {
                m += std::popcount(static_cast<std::uint16_t>(lane(balanced, l) >> (t + 1)));
            }
            wrong += m == 0 ? 1e300 : std::exp2(14 - t - s * m);
        }
        if (wrong <= std::exp2(-10)) {
            return s;
        }
    }
    return 64;
}

} // namespace attack_detail

namespace {

// More structures than planned, while some lane keeps more than one value.
constexpr int extra_factor = 2;
// The candidates of the two subkeys together tried against the key.
constexpr std::size_t max_candidates = 65536;

struct stage_context {
    const encryption_oracle &oracle;
    const attack_settings &settings;
    const attack_progress &progress;
    std::uint64_t &memory;
    std::uint64_t &state;
    std::uint64_t &replayed; // queries of the tables replayed
};

// A step of a sharded run has asked for a table it does not have whole:
// nothing that needs the tables is decided, and the step ends at the next
// decision.
bool stopped(const stage_context &context)
{
    return context.settings.record != nullptr &&
           (context.settings.record->stopped || context.settings.record->mismatch);
}

// What a table is of: the structure and the views.
std::uint64_t table_digest(const integral_structure &structure, const std::vector<std::uint64_t> &peel_with)
{
    std::uint64_t h = splitmix(structure.cube ^ 0x7AB1EULL);
    for (const std::uint64_t w : {structure.base, static_cast<std::uint64_t>(structure.turn),
                                  static_cast<std::uint64_t>(structure.lanes), std::uint64_t{peel_with.size()}}) {
        h = splitmix(h ^ w);
    }
    for (const std::uint64_t w : peel_with) {
        h = splitmix(h ^ w);
    }
    for (const unsigned w : structure.view_lanes) {
        h = splitmix(h ^ w);
    }
    return h;
}

using lane_parities = std::array<std::vector<std::uint8_t>, lane_count>;

// The parity tables of a structure on rotation `turn` of the cube, as
// bytes for the folds: for each peeled view and each lane of `lanes` (the
// others left empty: no sum reads them).
std::vector<lane_parities> structure_tables(const stage_context &context, std::uint64_t cube, int turn, unsigned lanes,
                                            const std::vector<std::uint64_t> &peel_with /* empty: none */,
                                            const std::vector<unsigned> &view_lanes = {} /* empty: `lanes` each */)
{
    integral_structure structure;
    structure.cube = cube;
    structure.base = splitmix(context.state++) & ~cube;
    structure.turn = turn;
    structure.lanes = lanes;
    structure.view_lanes = view_lanes;
    const std::uint64_t texts = std::uint64_t{1} << std::popcount(cube);
    // Small structures on the calling thread alone: the threads' own tables
    // would cost more to clear and merge than the texts.
    const unsigned threads = texts >= (1U << 16) ? std::max(1U, context.settings.threads) : 1U;
    std::function<void()> tick;
    if (context.progress) {
        tick = [&] { context.progress(context.oracle.queries()); };
    }
    const std::size_t views = std::max<std::size_t>(1, peel_with.size());
    std::uint64_t counted = 0; // view-lane tables
    for (std::size_t v = 0; v < views; ++v) {
        counted += static_cast<std::uint64_t>(std::popcount(structure.lanes_of(v)));
    }
    // As counted here, whether it was or an earlier step's shards were.
    context.memory = std::max<std::uint64_t>(context.memory, views * sizeof(integral_lane_parities) * (threads + 1) +
                                                                 counted * lane_values + 2 * count_chunk * 8 * threads);
    std::vector<integral_lane_parities> total;
    if (integral_record *record = context.settings.record) {
        const std::uint64_t digest = table_digest(structure, peel_with);
        if (record->used < record->tables.size()) {
            integral_record::table &recorded = record->tables[record->used++];
            if (recorded.digest != digest || recorded.lanes != structure.lanes || recorded.views.size() != views) {
                record->mismatch = true;
                return {};
            }
            total = std::move(recorded.views); // each is replayed once
            context.replayed += texts;
        } else {
            record->stopped = true;
            if (record->shard == 0 || record->mismatch) {
                return {};
            }
            const auto [first, last] = integral_share_texts(texts, record->shard, record->shards);
            record->counted.push_back(
                {digest, structure.lanes,
                 count_structure(context.oracle, structure, peel_with, first, last, threads, tick)});
            return {};
        }
    } else {
        total = count_structure(context.oracle, structure, peel_with, 0, texts, threads, tick);
    }
    std::vector<lane_parities> out(views);
    for (std::size_t v = 0; v < views; ++v) {
        for (std::size_t l = 0; l < lane_count; ++l) {
            if (((structure.lanes_of(v) >> l) & 1U) == 0) {
                continue;
            }
            std::vector<std::uint8_t> &bytes = out[v][l];
            bytes.resize(lane_values);
            for (std::uint32_t u = 0; u < lane_values; ++u) {
                bytes[u] = static_cast<std::uint8_t>((total[v][l][u >> 6] >> (u & 63U)) & 1U);
            }
        }
    }
    return out;
}

// Per lane of the subkey: alive[g] for g < 2^15 (bits 0..14 of that lane
// of rotl(K, n)), cleared by every balanced bit whose sum over a structure
// is not 0.
using lane_alive = std::array<std::vector<std::uint8_t>, lane_count>;

std::size_t alive_count(const std::vector<std::uint8_t> &alive)
{
    return static_cast<std::size_t>(std::count(alive.begin(), alive.end(), std::uint8_t{1}));
}

void sieve(const lane_folds &folds, const lane_parities &tables, std::uint64_t balanced, lane_alive &alive,
           unsigned threads)
{
    std::atomic<std::size_t> next{0};
    run_on_threads(std::min(4U, std::max(1U, threads)), [&](unsigned) {
        for (std::size_t l = next.fetch_add(1); l < lane_count; l = next.fetch_add(1)) {
            const auto bits = lane(balanced, l);
            if ((bits & 0xFFFEU) == 0) {
                continue; // no sum of this lane tells anything (bit 0's sum is a constant)
            }
            std::vector<std::uint16_t> odd;
            for (std::uint32_t u = 0; u < lane_values; ++u) {
                if (tables[l][u] != 0) {
                    odd.push_back(static_cast<std::uint16_t>(u));
                }
            }
            for (int b = 1; b < 16; ++b) {
                if (((bits >> b) & 1U) == 0) {
                    continue;
                }
                // Few values left: each summed directly, cheaper than the
                // transforms once the first structures have sieved.
                const std::size_t left = alive_count(alive[l]);
                if (left * odd.size() < (std::size_t{2} << b) * static_cast<std::size_t>(2 * (b + 1))) {
                    for (std::uint32_t g = 0; g < lane_classes; ++g) {
                        if (alive[l][g] != 0) {
                            alive[l][g] = static_cast<std::uint8_t>(folds.direct(b, odd, g) == 0);
                        }
                    }
                    continue;
                }
                const std::vector<std::uint8_t> sums = folds.sums(b, tables[l]);
                const std::uint32_t low = (1U << b) - 1;
                for (std::uint32_t g = 0; g < lane_classes; ++g) {
                    alive[l][g] &= static_cast<std::uint8_t>(sums[g & low] == 0);
                }
            }
        }
    });
}

// Two rounds peeled: the bits of each lane over the four rotations of the
// balanced set, and for each rotation the indices its structures sieve
// with and the lanes they count.
struct lane_bits_by_turn {
    std::array<std::vector<integral_lane_bit>, lane_count> bits;
    std::array<std::array<std::vector<std::size_t>, lane_count>, 4> which;
    std::array<unsigned, 4> lanes{};
};

lane_bits_by_turn bits_by_lane(std::uint64_t balanced, int rotation)
{
    lane_bits_by_turn out;
    for (int turn = 0; turn < 4; ++turn) {
        for (std::uint64_t b = std::rotl(balanced, 16 * turn); b != 0; b &= b - 1) {
            const auto bit = integral_lane_bit_of(rotation, std::countr_zero(b));
            if (!bit) {
                continue;
            }
            const auto l = static_cast<std::size_t>(bit->lane);
            out.which[static_cast<std::size_t>(turn)][l].push_back(out.bits[l].size());
            out.bits[l].push_back(*bit);
            out.lanes[static_cast<std::size_t>(turn)] |= 1U << l;
        }
    }
    return out;
}

// Whether another structure may still tell something: some view has a
// lane with more than one value and none empty.
bool still_open(const std::vector<std::array<std::size_t, lane_count>> &values)
{
    for (const auto &v : values) {
        std::size_t product = 1;
        bool empty = false;
        for (const std::size_t c : v) {
            empty = empty || c == 0;
            product *= std::max<std::size_t>(c, 1);
        }
        if (!empty && product > 1) {
            return true;
        }
    }
    return false;
}

// One outcome for each view of a stage, each having tried the set on the
// four rotations of the cube.
std::vector<stage_outcome> fresh_outcomes(std::size_t views, int rounds, const distinguisher &d)
{
    std::vector<stage_outcome> out(views);
    for (auto &o : out) {
        o.rounds = rounds;
        for (int turn = 0; turn < 4; ++turn) {
            o.tried.push_back(rotated(d, turn));
        }
    }
    return out;
}

// A stage's lanes from the values of each lane of rotl(K, n) left (bit 15
// 0), the first as the value and the others tied (at most max_candidates);
// the subkey when every lane has one.
void set_lanes(stage_outcome &o, const std::array<std::vector<std::uint16_t>, lane_count> &values, int rotation)
{
    std::uint64_t word = 0;
    bool every = true;
    for (std::size_t l = 0; l < lane_count; ++l) {
        lane_outcome &lo = o.lanes[l];
        lo.scores.assign(lane_classes, 0);
        for (const std::uint16_t g : values[l]) {
            lo.scores[g & 0x7FFFU] = 1;
        }
        o.survivors += values[l].size();
        lo.found = !values[l].empty();
        if (lo.found) {
            lo.value = values[l].front();
            lo.score = 1;
            const std::size_t tied = std::min(values[l].size() - 1, max_candidates);
            lo.tied.assign(values[l].begin() + 1, values[l].begin() + 1 + static_cast<std::ptrdiff_t>(tied));
        }
        lo.threshold = 1;
        lo.noise = 0;
        every = every && lo.found;
        word |= static_cast<std::uint64_t>(lo.value) << (16 * l);
    }
    if (every) {
        o.subkey = std::rotr(word, rotation);
    }
}

// One subkey: the last one of the oracle peeled by each of `peel_with`
// (the candidates of the subkey after it; empty: the ciphertext), from the
// sums of the balanced bits `d` of the structures on the four rotations.
// One outcome for each view.
std::vector<stage_outcome> run_stage(const stage_context &context, int rounds, const distinguisher &d,
                                     const std::vector<std::uint64_t> &peel_with)
{
    const cipher_variant &variant = context.oracle.variant();
    const std::size_t views = std::max<std::size_t>(1, peel_with.size());
    std::vector<lane_alive> alive(views);
    for (auto &a : alive) {
        for (auto &l : a) {
            l.assign(lane_classes, 1);
        }
    }
    std::vector<stage_outcome> out = fresh_outcomes(views, rounds, d);
    const int planned = integral_structures(d.out);
    const lane_folds folds(variant.multiplier);
    std::uint64_t texts = 0;
    for (int s = 0; s < extra_factor * planned; ++s) {
        if (s >= planned) {
            if (stopped(context)) {
                break;
            }
            // Beyond the plan only while a view still has a lane of more
            // than one value and no lane empty.
            std::vector<std::array<std::size_t, lane_count>> values(views);
            for (std::size_t v = 0; v < views; ++v) {
                for (std::size_t l = 0; l < lane_count; ++l) {
                    values[v][l] = alive_count(alive[v][l]);
                }
            }
            if (!still_open(values)) {
                break;
            }
        }
        for (int turn = 0; turn < 4; ++turn) {
            const std::uint64_t balanced = std::rotl(d.out, 16 * turn);
            unsigned read_lanes = 0;
            for (std::size_t l = 0; l < lane_count; ++l) {
                if ((lane(balanced, l) & 0xFFFEU) != 0) { // as sieve() reads them
                    read_lanes |= 1U << l;
                }
            }
            const auto tables = structure_tables(context, d.in, turn, read_lanes, peel_with);
            texts += std::uint64_t{1} << std::popcount(d.in);
            for (std::size_t v = 0; v < tables.size(); ++v) {
                sieve(folds, tables[v], balanced, alive[v], context.settings.threads);
            }
            if (context.progress) {
                context.progress(context.oracle.queries());
            }
        }
    }
    if (stopped(context)) {
        return {};
    }
    for (std::size_t v = 0; v < views; ++v) {
        out[v].texts = texts;
        std::array<std::vector<std::uint16_t>, lane_count> values;
        for (std::size_t l = 0; l < lane_count; ++l) {
            for (std::uint32_t g = 0; g < lane_classes; ++g) {
                if (alive[v][l][g] != 0) {
                    values[l].push_back(static_cast<std::uint16_t>(g));
                }
            }
        }
        set_lanes(out[v], values, variant.rotation);
    }
    return out;
}

// One subkey with two rounds peeled: the last one of the oracle peeled by
// each of `peel_with` (as run_stage), its lanes of rotl(K, n) from the sums
// of the bits `d` balanced two rounds before it, each lane's guesses (with
// those of the subkey before it that the sums read) sieved by its own
// sieve over the structures of the four rotations. Bits of 0..14 that no
// sum determines (bit 14 where only lower bits are balanced) are left open
// as tied values, settled by the key.
//
// A lane's sums read a few bits of the peeled state, and those differ
// between the candidates of `peel_with` only through the lanes where the
// candidates differ at or below those bits (the round undone is a
// T-function on each lane): each lane is sieved once for each distinct
// value of the candidates on those lanes (2 for 16 candidates that differ
// in bit 14 of each lane, in place of 16), and its texts counted once for
// each.
std::vector<stage_outcome> run_two_round_stage(const stage_context &context, int rounds, const distinguisher &d,
                                               const std::vector<std::uint64_t> &peel_with)
{
    const cipher_variant &variant = context.oracle.variant();
    const int n = variant.rotation;
    const std::size_t views_asked = std::max<std::size_t>(1, peel_with.size());
    const lane_bits_by_turn by_lane = bits_by_lane(d.out, n);
    const auto &bits = by_lane.bits;
    const auto &which = by_lane.which;
    const auto &read_lanes = by_lane.lanes;
    // The lowest bit of each lane of rotl(K, n) where the candidates differ
    // (16: nowhere); the peeled state's lane agrees below it.
    std::array<int, lane_count> agree{16, 16, 16, 16};
    for (const std::uint64_t w : peel_with) {
        const std::uint64_t differ = std::rotl(w ^ peel_with.front(), n);
        for (std::size_t l = 0; l < lane_count; ++l) {
            if (lane(differ, l) != 0) {
                agree[l] = std::min(agree[l], std::countr_zero(lane(differ, l)));
            }
        }
    }
    // For each lane: which view each candidate uses, and the words counted.
    std::vector<std::uint64_t> counted;
    std::array<std::vector<std::size_t>, lane_count> view_of;  // [lane][candidate]
    std::array<std::vector<std::size_t>, lane_count> count_at; // [lane][view]: index into counted
    for (std::size_t l = 0; l < lane_count; ++l) {
        int top = -1;
        for (const integral_lane_bit &b : bits[l]) {
            top = std::max(top, b.top);
        }
        const std::uint64_t reads = top < 0 ? 0 : std::rotr(((std::uint64_t{2} << top) - 1) << (16 * l), n);
        std::uint64_t relevant = 0; // lanes of rotl(K, n) whose differences reach the bits read
        for (std::size_t k = 0; k < lane_count; ++k) {
            const std::uint16_t r = lane(reads, k);
            if (r != 0 && 15 - std::countl_zero(r) >= agree[k]) {
                relevant |= std::uint64_t{0xFFFF} << (16 * k);
            }
        }
        std::vector<std::uint64_t> keys; // the views' values on the relevant lanes
        for (std::size_t i = 0; i < peel_with.size(); ++i) {
            const std::uint64_t key = std::rotl(peel_with[i], n) & relevant;
            const auto found = std::find(keys.begin(), keys.end(), key);
            view_of[l].push_back(static_cast<std::size_t>(found - keys.begin()));
            if (found == keys.end()) {
                keys.push_back(key);
                const auto c = std::find(counted.begin(), counted.end(), peel_with[i]);
                count_at[l].push_back(static_cast<std::size_t>(c - counted.begin()));
                if (c == counted.end()) {
                    counted.push_back(peel_with[i]);
                }
            }
        }
        if (peel_with.empty()) {
            view_of[l].push_back(0);
            count_at[l].push_back(0);
        }
    }
    std::vector<std::optional<integral_lane_sieve>> sieves(lane_count);
    for (std::size_t l = 0; l < lane_count; ++l) {
        if (!bits[l].empty()) {
            sieves[l].emplace(variant, bits[l], count_at[l].size());
        }
    }
    // Each rotation's structures peel only the views its lanes' sieves
    // read, and count in each view only those lanes (five views of two
    // lanes came to four lane tables, not ten, at 11 rounds).
    struct turn_views {
        std::vector<std::uint64_t> peel_with; // empty: the ciphertext itself
        std::vector<unsigned> lanes;          // by view of peel_with
        std::vector<std::size_t> at;          // by index into `counted`: its view here
    };
    std::array<turn_views, 4> by_turn;
    for (std::size_t t = 0; t < 4; ++t) {
        turn_views &these = by_turn[t];
        these.at.assign(std::max<std::size_t>(1, counted.size()), 0);
        if (counted.empty()) {
            continue; // one view, the ciphertext, of every lane read
        }
        for (std::size_t c = 0; c < counted.size(); ++c) {
            unsigned mask = 0;
            for (std::size_t l = 0; l < lane_count; ++l) {
                if (sieves[l] && !which[t][l].empty() &&
                    std::find(count_at[l].begin(), count_at[l].end(), c) != count_at[l].end()) {
                    mask |= 1U << l;
                }
            }
            if (mask != 0) {
                these.at[c] = these.peel_with.size();
                these.peel_with.push_back(counted[c]);
                these.lanes.push_back(mask);
            }
        }
    }
    const int planned = integral_planned_structures(d, 2, n);
    std::vector<stage_outcome> out = fresh_outcomes(views_asked, rounds, d);
    // The survivors of each lane's views (a lane without a sieve has none:
    // no sum determines it).
    const auto survivors = [&] {
        std::array<std::vector<std::vector<std::uint16_t>>, lane_count> all;
        for (std::size_t l = 0; l < lane_count; ++l) {
            for (std::size_t v = 0; v < count_at[l].size() && sieves[l]; ++v) {
                all[l].push_back(sieves[l]->first_survivors(v));
            }
        }
        return all;
    };
    const auto open = [&] {
        const auto all = survivors();
        std::vector<std::array<std::size_t, lane_count>> values(views_asked);
        for (std::size_t i = 0; i < views_asked; ++i) {
            for (std::size_t l = 0; l < lane_count; ++l) {
                values[i][l] = sieves[l] ? all[l][view_of[l][i]].size() : 0;
            }
        }
        return still_open(values);
    };
    std::uint64_t texts = 0;
    for (int s = 0; s < extra_factor * planned; ++s) {
        if (s >= planned && (stopped(context) || !open())) {
            break;
        }
        for (int turn = 0; turn < 4; ++turn) {
            const auto t = static_cast<std::size_t>(turn);
            const turn_views &these = by_turn[t];
            const auto tables = structure_tables(context, d.in, turn, read_lanes[t], these.peel_with, these.lanes);
            texts += std::uint64_t{1} << std::popcount(d.in);
            for (std::size_t l = 0; l < lane_count && !tables.empty(); ++l) {
                if (!sieves[l] || which[t][l].empty()) {
                    continue;
                }
                for (std::size_t v = 0; v < count_at[l].size(); ++v) {
                    sieves[l]->sieve(v, tables[these.at[count_at[l][v]]][l], which[t][l], context.settings.threads);
                }
            }
            if (context.progress) {
                context.progress(context.oracle.queries());
            }
        }
    }
    std::uint64_t held = 0;
    for (const auto &lane_sieve : sieves) {
        held += lane_sieve ? lane_sieve->bytes() : 0;
    }
    context.memory = std::max(context.memory, held);
    if (stopped(context)) {
        return {};
    }
    const auto all = survivors();
    for (std::size_t i = 0; i < views_asked; ++i) {
        out[i].texts = texts;
        std::array<std::vector<std::uint16_t>, lane_count> values;
        for (std::size_t l = 0; l < lane_count; ++l) {
            if (!sieves[l]) {
                continue;
            }
            // Bits 0..14 the sums leave open take both values.
            const std::uint32_t free_bits = 0x7FFFU & ~static_cast<std::uint32_t>(sieves[l]->first_mask());
            for (const std::uint16_t g : all[l][view_of[l][i]]) {
                for (std::uint32_t f = 0; values[l].size() <= max_candidates; f = (f - free_bits) & free_bits) {
                    values[l].push_back(static_cast<std::uint16_t>(g | f));
                    if (((f - free_bits) & free_bits) == 0) {
                        break;
                    }
                }
            }
        }
        set_lanes(out[i], values, n);
    }
    return out;
}

// Every subkey a stage's survivors allow (bit 15 of each lane 0), at most
// `cap` of them; nothing when more.
std::vector<std::uint64_t> candidates(const stage_outcome &stage, int rotation, std::size_t cap)
{
    std::vector<std::uint64_t> words{0};
    for (std::size_t l = 0; l < lane_count; ++l) {
        std::vector<std::uint16_t> values{stage.lanes[l].value};
        values.insert(values.end(), stage.lanes[l].tied.begin(), stage.lanes[l].tied.end());
        if (words.size() * values.size() > cap) {
            return {};
        }
        std::vector<std::uint64_t> next;
        for (const std::uint64_t w : words) {
            for (const std::uint16_t v : values) {
                next.push_back(w | static_cast<std::uint64_t>(v) << (16 * l));
            }
        }
        words = std::move(next);
    }
    for (std::uint64_t &w : words) {
        w = std::rotr(w, rotation);
    }
    return words;
}

} // namespace

std::pair<std::uint64_t, std::uint64_t> integral_share_texts(std::uint64_t texts, unsigned shard, unsigned shards)
{
    const auto at = [&](std::uint64_t k) { return texts / shards * k + texts % shards * k / shards; };
    return {at(shard - 1), at(shard)};
}

distinguisher_plan plan_integral_attack(const cipher_variant &variant, unsigned threads, std::uint64_t seed)
{
    return plan_integral(variant, threads, seed ^ 0x1E7AULL);
}

namespace attack_detail {

distinguisher_plan plan_integral_series(const attack_plan_inputs &inputs, attack_series & /*series*/)
{
    inputs.note("measuring the balanced bits of the cubes under the attacker's own keys");
    return plan_integral_attack(inputs.variant, inputs.threads, inputs.seed);
}

std::vector<distinguisher> integral_first_tried(const distinguisher_plan &plan, int rounds)
{
    // The sets one (or two) rounds before each of the last two subkeys.
    const int peeled = std::max(1, integral_plan_peeled(plan, rounds));
    const auto last = static_cast<std::size_t>(std::clamp(rounds - peeled, 1, 15));
    std::vector<distinguisher> tried = plan.by_rounds[last];
    tried.insert(tried.end(), plan.by_rounds[last - 1].begin(), plan.by_rounds[last - 1].end());
    return tried;
}

int integral_planned_structures(const distinguisher &d, int peeled, int rotation)
{
    if (peeled != 2) {
        return integral_structures(d.out);
    }
    int planned = 1;
    for (const auto &of_lane : bits_by_lane(d.out, rotation).bits) {
        planned = std::max(planned, integral_lane_structures(of_lane));
    }
    return planned;
}

void recover_integral(const encryption_oracle &oracle, const distinguisher_plan &plan, const attack_settings &settings,
                      const attack_progress &progress, attack_outcome &outcome)
{
    const cipher_variant &variant = oracle.variant();
    const int rounds = variant.rounds;
    if (rounds < 3) {
        outcome.failure = "the integral attack needs at least 3 rounds (two subkeys, each one round after the "
                          "balanced bits)";
        return;
    }
    const int peeled = integral_plan_peeled(plan, rounds);
    if (peeled == 0) {
        outcome.failure = "no cube of up to " + std::to_string(integral_max_dimension) +
                          " top bits leaves a lane's bit 15 balanced after " + std::to_string(rounds - 1) +
                          " rounds, nor a bit two rounds before a subkey that settles its lane";
        return;
    }
    const auto &last_list = plan.by_rounds[static_cast<std::size_t>(rounds - peeled)];
    const auto &before_list = plan.by_rounds[static_cast<std::size_t>(rounds - peeled - 1)];
    const auto stage = [peeled](const stage_context &c, int r, const distinguisher &d,
                                const std::vector<std::uint64_t> &peel_with) {
        return peeled == 2 ? run_two_round_stage(c, r, d, peel_with) : run_stage(c, r, d, peel_with);
    };
    std::uint64_t state = splitmix(settings.seed ^ 0x1A7E6ULL);
    const stage_context context{oracle, settings, progress, outcome.memory_bytes, state, outcome.replayed_queries};
    const auto step_ended = [&] {
        outcome.failure = settings.record->mismatch
                              ? "the recorded tables are of another run"
                              : "the step ends here: the tables it asked for are not counted whole yet";
    };
    std::vector<stage_outcome> last = stage(context, rounds, last_list.front(), {});
    if (last.empty()) {
        step_ended();
        return;
    }
    outcome.stages.push_back(last.front());
    const std::vector<std::uint64_t> tries = candidates(last.front(), variant.rotation, 64);
    if (!last.front().subkey || tries.empty()) {
        outcome.failure = !last.front().subkey
                              ? "no value of lane(s) " + missing_lanes(last.front()) + " of subkey " +
                                    std::to_string(rounds) +
                                    " sums every balanced bit to zero (a bit taken as balanced is not, under this key)"
                              : "more than 64 values of subkey " + std::to_string(rounds) + " survive the structures";
        return;
    }
    const std::vector<stage_outcome> before = stage(context, rounds - 1, before_list.front(), tries);
    if (before.empty()) {
        step_ended();
        return;
    }
    const confirmation_texts fresh = draw_confirmation_texts(oracle, settings.seed);
    outcome.failure = "no survivor of subkey " + std::to_string(rounds - 1) + " under any survivor of subkey " +
                      std::to_string(rounds);
    for (std::size_t i = 0; i < tries.size(); ++i) {
        if (!before[i].subkey) {
            continue;
        }
        std::size_t product = 1;
        for (const lane_outcome &l : before[i].lanes) {
            product *= 1 + l.tied.size();
        }
        if (product > max_candidates) {
            outcome.failure = "more than " + std::to_string(max_candidates) + " values of subkey " +
                              std::to_string(rounds - 1) + " survive the structures";
            continue;
        }
        outcome.key = settle_key(variant, tries[i], before[i], fresh);
        if (outcome.key) {
            outcome.stages.push_back(before[i]);
            outcome.failure.clear();
            return;
        }
        outcome.failure = "the subkeys found fit no key that encrypts the fresh plaintexts as the oracle does";
    }
    if (!before.empty()) {
        outcome.stages.push_back(before.front());
    }
}

attack_prediction predict_integral(const distinguisher_plan &plan, const cipher_variant &variant,
                                   const attack_settings &settings)
{
    (void)settings;
    attack_prediction prediction;
    const int rounds = variant.rounds;
    prediction.model = "structures of the top d plaintext bits through all 2^d values, on the cube and its three "
                       "rotations by whole lanes; a wrong value of a lane that first differs from the right one at "
                       "bit t sums the m_t balanced bits above t to zero by chance (probability 2^-m_t a structure, "
                       "m_t over the four rotations); the structures a subkey needs leave fewer than 2^-10 wrong "
                       "values expected in each lane; the right value survives when the bits taken as balanced are "
                       "balanced under the key (proven: every key; measured: in every one of the attacker's "
                       "trials)";
    const int peeled = integral_plan_peeled(plan, rounds);
    if (peeled == 0) {
        return prediction;
    }
    if (peeled == 2) {
        prediction.model =
            "structures of the top d plaintext bits through all 2^d values, on the cube and its three rotations by "
            "whole lanes; two rounds peeled for each subkey: a guess of a lane's bits of the subkey and of the one "
            "before it is wrong where it differs from the right one, and each balanced bit whose sum reads such a "
            "bit sums to zero by chance with probability 1/2 a structure, the bits and structures independent; the "
            "structures a subkey needs leave fewer than 2^-10 wrong guesses expected in each lane; the right guess "
            "survives when the bits taken as balanced are balanced under the key (proven: every key; measured: in "
            "every one of the attacker's trials)";
    }
    prediction.success = 1;
    for (int r = rounds - peeled; r >= rounds - peeled - 1; --r) {
        const distinguisher &d = plan.by_rounds[static_cast<std::size_t>(r)].front();
        prediction.queries +=
            4.0 * integral_planned_structures(d, peeled, variant.rotation) * std::exp2(std::popcount(d.in));
        if (d.weight > 0) {
            // A bit balanced by chance in every trial: 2^-T.
            prediction.success *= std::pow(1 - std::exp2(-integral_plan_trials), std::popcount(d.out));
        }
    }
    prediction.queries += 4;
    return prediction;
}

} // namespace attack_detail

} // namespace lanemix::analysis
