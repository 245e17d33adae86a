// The symmetry analysis. Rotational relations and weak keys run over groups
// of samples that share a key, so that each round of a group is one call of
// the many-block path; groups are spread over threads and their integer
// tallies summed, so the result does not depend on the number of threads.
// Round-key relations come from linear algebra over GF(2): the schedule is
// read as an affine map of the 128 key bits, and each relation is a linear
// system whose solutions are exactly the keys (or key pairs) it holds for.
#include "analysis/symmetry/symmetry.h"
#include "analysis/common/parallel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <functional>
#include <numeric>
#include <optional>

#include "analysis/common/sample_source.h"
#include "analysis/diffusion/avalanche.h"
#include "cipher/byte_order.h"

namespace lanemix::analysis {

// A word unchanged by a rotation by t repeats with period gcd(t, width), so that many bits choose
// it freely. For t = 24 and width 64 the period is 8, giving 2^8 fixed words; for t = 0 the gcd is
// the width itself, since every word is fixed.
int log2_rotation_fixed_words(int t, int width)
{
    return std::gcd(t, width);
}

// The first key half fills bytes 0 to 7 and the second bytes 8 to 15, both little-endian.
void key_bytes(const key_words &key, unsigned char bytes[16])
{
    store_le64(bytes, key.first);
    store_le64(bytes + 8, key.second);
}

// The variant is captured by value, so the returned function may outlive the argument.
schedule_function variant_schedule(const cipher_variant &variant)
{
    return [variant](const unsigned char key[16]) { return schedule_key_variant(key, variant); };
}

namespace {

// Streams of the seed: the samples of the rotational relations (as
// `analyze` draws them), the weak keys, and the keys and plaintexts of the
// relation checks.
constexpr std::uint64_t weak_key_stream = 0x5745414B4B455953ULL;
constexpr std::uint64_t relation_stream = 0x52454C4154494F4EULL;
constexpr std::uint64_t plaintext_stream = 0x504C41494E544558ULL;

// Draws are addressed by position instead of taken from a running generator, so any thread can
// compute the words of any item and the order of work does not change them. XORing the stream into
// the seed keeps equal positions of different uses apart.
std::uint64_t stream_word(std::uint64_t seed, std::uint64_t stream, std::uint64_t position)
{
    return splitmix64_at(seed ^ stream, position);
}

key_schedule schedule_of(const schedule_function &schedule, const key_words &key)
{
    unsigned char bytes[16];
    key_bytes(key, bytes);
    return schedule(bytes);
}

// `rounds` rounds of the variant (0: only the XOR with subkey 0) on `count`
// words, through the many-block path.
void encrypt_words(std::uint64_t *words, std::size_t count, const key_schedule &schedule, const cipher_variant &variant,
                   int rounds)
{
    // A call with zero rounds is the whitening step alone. relation_holds relies on this to apply
    // subkey 0 by itself, and for slides with shift 0.
    if (rounds == 0) {
        for (std::size_t index = 0; index < count; ++index) {
            words[index] ^= schedule.subkey[0];
        }
        return;
    }
    // Room for 2 * plaintexts_per_check words of 8 bytes. That is the largest batch run_group
    // passes, a set of words and their rotated partners, so its check takes one cipher call.
    std::array<unsigned char, std::size_t{16} * plaintexts_per_check> bytes{};
    cipher_variant shortened = variant;
    shortened.rounds = rounds;
    // Longer inputs go through in pieces of the buffer's size, and the last piece may be shorter.
    for (std::size_t at = 0; at < count; at += 2 * plaintexts_per_check) {
        const std::size_t now = std::min<std::size_t>(count - at, 2 * plaintexts_per_check);
        for (std::size_t index = 0; index < now; ++index) {
            store_le64(bytes.data() + 8 * index, words[at + index]);
        }
        encrypt_blocks_variant(schedule, shortened, bytes.data(), now);
        for (std::size_t index = 0; index < now; ++index) {
            words[at + index] = load_le64(bytes.data() + 8 * index);
        }
    }
}

// Runs work(item, thread) for every item on `threads` threads (no more
// than there are items), `thread` below that count; progress(items done)
// about five times a second. Returns the threads that ran: fewer when the
// system refuses some.
template <class Work> unsigned for_each_item(std::uint64_t items, unsigned threads, const Work &work,
                                             const std::function<void(std::uint64_t)> &progress = {})
{
    // The clamp gives at least one thread and no more than there are items: 3 items with 8 threads
    // wanted run on 3, and 0 items on 1, which finds nothing to take and returns.
    threads = static_cast<unsigned>(std::clamp<std::uint64_t>(items, 1, std::max(1U, threads)));
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::function<void()> tick;
    if (progress) {
        tick = [&] { progress(done.load()); };
    }
    // Setting `next` to the item count makes later draws fail the loop test, so each thread
    // finishes the item it holds and takes no new one. An item then still waiting is left undone.
    return run_on_threads(
        threads,
        [&](unsigned thread) {
            // fetch_add hands out each index once, so `work` may write to a slot of its own item
            // without a lock. `done` rises only after the work, so progress does not count items
            // still in hand.
            for (std::uint64_t item; (item = next.fetch_add(1)) < items;) {
                work(item, thread);
                done.fetch_add(1);
            }
        },
        tick, [&] { next.store(items); });
}

// ---- Rotational relations and weak keys

struct rotational_tally {
    // [(t - 1) * rounds + round - 1]
    std::vector<std::uint64_t> exact;
    // Bits that match the rotated state, out of 64 per sample; laid out as `exact`. About half are
    // expected when there is no relation.
    std::vector<std::uint64_t> agreeing;
    std::vector<std::uint64_t> weak_held; // [t - 1]
    // With 16 rounds there are 63 * 16 = 1008 cells, and rotation 2 at round 3 lies at 1 * 16 + 2
    // = 18. `agreeing` takes its size from `exact`, so `exact` must stay declared before it.
    explicit rotational_tally(int rounds)
        : exact(static_cast<std::size_t>(63 * rounds), 0), agreeing(exact.size(), 0), weak_held(63, 0)
    {
    }
};

// A word of period `period` bits (a divisor of 64) from the low bits of `bits`.
std::uint64_t periodic_word(std::uint64_t bits, int period)
{
    // Shifting a 64-bit value by 64 is undefined, so the full period must return before the mask
    // is built.
    if (period == 64) {
        return bits;
    }
    const std::uint64_t pattern = bits & ((std::uint64_t{1} << period) - 1);
    std::uint64_t word = 0;
    // Copies of the pattern are laid end to end: period 16 with low bits 0xABCD gives
    // 0xABCDABCDABCDABCD. They meet without gap or overlap only because the period divides 64, and
    // the result is then unchanged by rotation by any multiple of the period.
    for (int at = 0; at < 64; at += period) {
        word |= pattern << at;
    }
    return word;
}

// The set bits of one word by halving sums: without a popcount instruction
// in the base instruction set, std::popcount would be a library call.
std::uint64_t set_bits(std::uint64_t x)
{
    // Each 2-bit field becomes the count of its own two bits: 11 becomes 11 - 01 = 10, and 10
    // becomes 10 - 01 = 01.
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    // After the fold each byte holds its own count, at most 8. The multiplication adds the eight
    // bytes into the top one, where the largest sum, 64, fits without overflow.
    return (((x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL) * 0x0101010101010101ULL) >> 56;
}

// One bit-sliced addition: a + b + c = 2 high + low, bit by bit.
void carry_save(std::uint64_t &high, std::uint64_t &low, std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    // The inputs are taken by value because callers pass the same counter as `low` and as `a`;
    // with references, writing `high` or `low` could spoil an operand still needed. For a bit with
    // a = b = 1 and c = 0, high is 1 and low is 0.
    const std::uint64_t sum = a ^ b;
    high = (a & b) | (sum & c);
    low = sum ^ c;
}

// The set bits of `count` words: eight words at a time through bit-sliced
// counters of weight 1, 2 and 4, so that one count serves eight words.
std::uint64_t set_bits(const std::uint64_t *words, std::size_t count)
{
    std::uint64_t ones = 0;
    std::uint64_t twos = 0;
    std::uint64_t fours = 0;
    std::uint64_t eights = 0;
    std::size_t index = 0;
    // After each pass the set bits read so far equal 8 * eights plus the set bits of `fours`,
    // `twos` and `ones` weighted 4, 2 and 1. The three partial counters carry over to the next
    // pass and must not be cleared between passes.
    for (; index + 8 <= count; index += 8) {
        std::uint64_t twos_a = 0;
        std::uint64_t twos_b = 0;
        std::uint64_t fours_a = 0;
        std::uint64_t fours_b = 0;
        std::uint64_t eights_now = 0;
        // Two words and the old `ones` leave a new `ones` and a carry of weight 2. Four such steps
        // give four carries, which pairwise become two of weight 4 and then one of weight 8, the
        // only word counted in this pass.
        carry_save(twos_a, ones, ones, words[index], words[index + 1]);
        carry_save(twos_b, ones, ones, words[index + 2], words[index + 3]);
        carry_save(fours_a, twos, twos, twos_a, twos_b);
        carry_save(twos_a, ones, ones, words[index + 4], words[index + 5]);
        carry_save(twos_b, ones, ones, words[index + 6], words[index + 7]);
        carry_save(fours_b, twos, twos, twos_a, twos_b);
        carry_save(eights_now, fours, fours, fours_a, fours_b);
        eights += set_bits(eights_now);
    }
    // What the counters still hold is added with its weight. For 20 words, two passes cover 16 and
    // the loop below counts the last 4 one by one.
    std::uint64_t total = 8 * eights + 4 * set_bits(fours) + 2 * set_bits(twos) + set_bits(ones);
    for (; index < count; ++index) {
        total += set_bits(words[index]);
    }
    return total;
}

// One round at a time on the many-block path: the states after every round.
class round_states {
  public:
    // The cipher is cut to one round so that the state can be looked at after each call. `count`
    // must be the number of plaintexts later given to run.
    round_states(const cipher_variant &variant, std::size_t count)
        : one_round_(variant), bytes_(8 * count), count_(count)
    {
        one_round_.rounds = 1;
    }

    // Starts from `plaintexts` (rotated right by `t`) under `schedule` and
    // calls each(round, state word index) after every round.
    template <class Each>
    void run(const key_schedule &schedule, const std::uint64_t *plaintexts, int t, int rounds, const Each &each)
    {
        // Subkey 0 is applied here, once, along with the rotation of the plaintexts. `single`
        // keeps a zero subkey 0, so the one-round calls below do not add it again.
        for (std::size_t index = 0; index < count_; ++index) {
            store_le64(bytes_.data() + 8 * index, std::rotr(plaintexts[index], t) ^ schedule.subkey[0]);
        }
        key_schedule single{};
        for (int round = 1; round <= rounds; ++round) {
            // Each round of the full cipher is played as round 1 of the one-round variant, so its
            // subkey has to move to position 1.
            single.subkey[1] = schedule.subkey[round];
            encrypt_blocks_variant(single, one_round_, bytes_.data(), count_);
            // The callback must read the states now, through word(), because the next round
            // overwrites them in place.
            each(round);
        }
    }

    [[nodiscard]] std::uint64_t word(std::size_t index) const { return load_le64(bytes_.data() + 8 * index); }

  private:
    cipher_variant one_round_;
    std::vector<unsigned char> bytes_;
    std::size_t count_;
};

// Tallies one group of samples into the calling thread's tally. The states under K are computed
// once and kept, then for each of the 63 rotations the rotated inputs are run under the rotated
// key and compared round by round; the same pass tests one weak key per rotation.
void run_group(const symmetry_config &config, std::uint64_t group, rotational_tally &tally)
{
    const cipher_variant &variant = config.variant;
    const int rounds = variant.rounds;
    const std::uint64_t first = group * symmetry_group;
    // The last group may be short. `group` must be below the group count, or the unsigned
    // subtraction would wrap.
    const std::size_t count = static_cast<std::size_t>(std::min(symmetry_group, config.samples - first));
    // The key of the group's first sample serves the whole group; the other samples contribute
    // only their plaintexts.
    const sample keyed = draw_sample(config.seed, first);
    std::vector<std::uint64_t> plaintexts(count);
    for (std::size_t index = 0; index < count; ++index) {
        plaintexts[index] = draw_sample(config.seed, first + index).plaintext;
    }
    const schedule_function schedule = variant_schedule(variant);

    // The states under K after every round.
    std::vector<std::uint64_t> base(count * static_cast<std::size_t>(rounds));
    std::vector<std::uint64_t> differences(count);
    round_states states(variant, count);
    states.run(schedule_of(schedule, {keyed.key_first, keyed.key_second}), plaintexts.data(), 0, rounds,
               [&](int round) {
                   for (std::size_t index = 0; index < count; ++index) {
                       // States are stored round by round, so the words of one round are
                       // contiguous and the comparison below reads them with a single pointer.
                       base[static_cast<std::size_t>(round - 1) * count + index] = states.word(index);
                   }
               });
    for (int t = 1; t < 64; ++t) {
        // Both key halves are rotated separately by t, just as the plaintext word is, not the
        // 128-bit key as one string.
        const key_words rotated{std::rotr(keyed.key_first, t), std::rotr(keyed.key_second, t)};
        const std::size_t row = static_cast<std::size_t>(t - 1) * static_cast<std::size_t>(rounds);
        std::uint64_t *exact = &tally.exact[row];
        std::uint64_t *agreeing = &tally.agreeing[row];
        states.run(schedule_of(schedule, rotated), plaintexts.data(), t, rounds, [&](int round) {
            const std::uint64_t *expected = &base[static_cast<std::size_t>(round - 1) * count];
            std::uint64_t equal = 0;
            for (std::size_t index = 0; index < count; ++index) {
                // A zero word means that the relation E_K'(rot_t P) = rot_t(E_K(P)) holds exactly
                // up to this round; otherwise its zero bits are those that still agree.
                differences[index] = states.word(index) ^ std::rotr(expected[index], t);
                equal += differences[index] == 0 ? 1U : 0U;
            }
            exact[round - 1] += equal;
            // The differing bits are counted over the whole batch and subtracted from the 64 *
            // count compared.
            agreeing[round - 1] += 64 * count - set_bits(differences.data(), count);
        });

        // One weak key of the class of t: E_K(rot_t P) = rot_t(E_K(P))?
        const int period = log2_rotation_fixed_words(t);
        // Rotations 1 to 63 use positions 2 to 127 within a group's block of 128, two words each,
        // so no two weak keys share a draw.
        const std::uint64_t at = 128 * group + 2 * static_cast<std::uint64_t>(t);
        const key_words weak{periodic_word(stream_word(config.seed, weak_key_stream, at), period),
                             periodic_word(stream_word(config.seed, weak_key_stream, at + 1), period)};
        const key_schedule weak_schedule = schedule_of(schedule, weak);
        std::uint64_t words[2 * plaintexts_per_check];
        for (std::size_t index = 0; index < plaintexts_per_check; ++index) {
            // The index (64 * group + t) is unique to the group and rotation, which gives each
            // check its own plaintexts. Using both stream constants keeps them apart from the weak
            // keys' words.
            words[index] = stream_word(config.seed, weak_key_stream ^ plaintext_stream,
                                       (64 * group + static_cast<std::uint64_t>(t)) * plaintexts_per_check + index);
            // Partners sit in the second half of the array, so one encryption call covers both
            // sides of the comparison.
            words[plaintexts_per_check + index] = std::rotr(words[index], t);
        }
        encrypt_words(words, 2 * plaintexts_per_check, weak_schedule, variant, rounds);
        bool commutes = true;
        for (std::size_t index = 0; index < plaintexts_per_check; ++index) {
            commutes = commutes && words[plaintexts_per_check + index] == std::rotr(words[index], t);
        }
        // A weak key counts as held only if every plaintext pair commutes through the full number
        // of rounds.
        tally.weak_held[static_cast<std::size_t>(t - 1)] += commutes ? 1U : 0U;
    }
}

void judge(rotational_relation &relation, std::uint64_t samples, int rounds)
{
    int certain = 0;
    // Only an unbroken run from round 1 counts as certain, and one missed sample ends it.
    while (certain < rounds && relation.exact[static_cast<std::size_t>(certain)] == samples) {
        ++certain;
    }
    if (certain == rounds) {
        relation.verdict = rotational_verdict::certain;
        relation.through_round = rounds;
        return;
    }
    int biased = certain;
    // The scan goes on past rounds that show nothing, so through_round is the last telling round
    // even when there is a gap before it. Rounds that were certain remain the lower bound.
    for (int round = certain + 1; round <= rounds; ++round) {
        const auto at = static_cast<std::size_t>(round - 1);
        // An exact match is a 64-bit coincidence: as telling as a bias.
        if (relation.p[at] < pass_level || relation.exact[at] > 0) {
            biased = round;
        }
    }
    relation.verdict = biased > 0 ? rotational_verdict::biased : rotational_verdict::none;
    relation.through_round = biased;
}

// ---- Linear algebra over GF(2)

constexpr int subkeys = 17;
using bit_vector = std::array<std::uint64_t, subkeys>;

// Key bits 0 to 63 lie in the first half and 64 to 127 in the second: bit 70 is bit 6 of the
// second half. Column indices throughout the linear algebra use this numbering.
key_words unit_key(int bit)
{
    key_words key;
    (bit < 64 ? key.first : key.second) = std::uint64_t{1} << (bit % 64);
    return key;
}

key_words operator^(const key_words &a, const key_words &b)
{
    return {a.first ^ b.first, a.second ^ b.second};
}

// Vectors in echelon form, each with the key bits it is the image of.
class echelon_basis {
  public:
    // Vectors are compared on their first `words` words only; later words play no part in whether
    // a vector counts as zero.
    explicit echelon_basis(int words) : words_(words) {}

    // Reduces `vector` (and its `combination`) by the basis; true when it
    // becomes zero, i.e. it lies in the span.
    bool reduce(bit_vector &vector, key_words &combination) const
    {
        // One pass in order of insertion is enough. Each stored vector was reduced by those before
        // it and so is zero at their pivots, and XORing it in cannot set again a bit that was
        // already cleared. Sorting or reordering the three lists would break this.
        for (std::size_t index = 0; index < vectors_.size(); ++index) {
            const int pivot = pivots_[index];
            if (((vector[static_cast<std::size_t>(pivot / 64)] >> (pivot % 64)) & 1U) != 0) {
                for (int word = 0; word < words_; ++word) {
                    vector[static_cast<std::size_t>(word)] ^= vectors_[index][static_cast<std::size_t>(word)];
                }
                // The same XORs are applied to the key bits, so the combination keeps describing
                // how the vector was formed.
                combination = combination ^ combinations_[index];
            }
        }
        return std::all_of(vector.begin(), vector.begin() + words_, [](std::uint64_t word) { return word == 0; });
    }

    // Adds the vector unless it lies in the span; then returns the
    // combination of key bits that it and the basis cancel in.
    std::optional<key_words> add(bit_vector vector, key_words combination)
    {
        // For images 01, 10 and 11 of key bits 0, 1 and 2, the first two are stored; the third
        // reduces to zero and returns bits 0, 1 and 2 together, a key difference whose image is
        // zero.
        if (reduce(vector, combination)) {
            return combination;
        }
        int word = 0;
        // The loop stops within the first words_ words, because reduce has just found a nonzero
        // word there.
        while (vector[static_cast<std::size_t>(word)] == 0) {
            ++word;
        }
        pivots_.push_back(64 * word + std::countr_zero(vector[static_cast<std::size_t>(word)]));
        vectors_.push_back(vector);
        combinations_.push_back(combination);
        return std::nullopt;
    }

  private:
    // The three vectors below run in parallel: entry i of each gives a reduced vector, its pivot
    // bit and the key bits it came from.
    int words_;
    std::vector<bit_vector> vectors_;
    std::vector<int> pivots_;
    std::vector<key_words> combinations_;
};

// The schedule as subkeys = constant xor the columns of the set key bits.
struct affine_form {
    // The subkeys of the zero key. Entry b of `columns` is what changes in them when key bit b
    // alone is set.
    key_schedule constant{};
    std::array<key_schedule, 128> columns{};
    bool affine = true;
};

// Reads the map off 129 schedule calls, then tests that it really is affine; the columns mean
// nothing when `affine` is false.
affine_form affine_form_of(const schedule_function &schedule)
{
    affine_form form;
    form.constant = schedule_of(schedule, {});
    for (int bit = 0; bit < 128; ++bit) {
        form.columns[static_cast<std::size_t>(bit)] = schedule_of(schedule, unit_key(bit));
        for (int index = 0; index < subkeys; ++index) {
            form.columns[static_cast<std::size_t>(bit)].subkey[index] ^= form.constant.subkey[index];
        }
    }
    // Affine means sk(a ^ b) = sk(a) ^ sk(b) ^ sk(0): test random pairs.
    for (std::uint64_t trial = 0; trial < 16 && form.affine; ++trial) {
        // The pairs come from fixed seeds 0 to 15, so the outcome for a schedule does not depend
        // on the run's seed.
        const key_words a{splitmix64_at(trial, 0), splitmix64_at(trial, 1)};
        const key_words b{splitmix64_at(trial, 2), splitmix64_at(trial, 3)};
        const key_schedule sa = schedule_of(schedule, a);
        const key_schedule sb = schedule_of(schedule, b);
        const key_schedule sab = schedule_of(schedule, a ^ b);
        for (int index = 0; index < subkeys; ++index) {
            form.affine = form.affine &&
                          (sab.subkey[index] ^ sa.subkey[index] ^ sb.subkey[index] ^ form.constant.subkey[index]) == 0;
        }
    }
    return form;
}

// subkey[i + s] ^ rot_t(subkey[i]), i = 0..16 - s, of a schedule or column.
bit_vector periodic_image(const key_schedule &value, int s, int t)
{
    // Words past the overlap stay zero. For s = 3 the index runs from 0 to 13, which is 14
    // conditions of 64 bits. Each word is linear in the subkeys, so the columns and the constant
    // can be transformed separately and XORed afterwards.
    bit_vector image{};
    for (int index = 0; index + s < subkeys; ++index) {
        image[static_cast<std::size_t>(index)] = value.subkey[index + s] ^ std::rotr(value.subkey[index], t);
    }
    return image;
}

// The first `words` subkeys, and rot_t(subkey[i + s]) for i = 0..16 - s.
bit_vector leading(const key_schedule &value, int words)
{
    bit_vector image{};
    std::copy(value.subkey, value.subkey + words, image.begin());
    return image;
}

bit_vector shifted_image(const key_schedule &value, int s, int t)
{
    bit_vector image{};
    for (int index = 0; index + s < subkeys; ++index) {
        image[static_cast<std::size_t>(index)] = std::rotr(value.subkey[index + s], t);
    }
    return image;
}

// When `exists` is true the keys are `particular` XOR any combination of `basis`, 2^dimension in
// all. When it is false, `particular` is only what the failed reduction left and must not be used.
struct periodic_solution {
    bool exists = false;
    int dimension = 0;
    key_words particular;
    std::vector<key_words> basis;
};

// Finds the keys with subkey[i + s] = rot_t(subkey[i]) on the whole overlap. Columns that cancel
// among themselves give the free directions, and expressing the constant's image through the
// columns gives one key that meets the condition.
periodic_solution solve_periodic(const affine_form &form, int s, int t)
{
    echelon_basis basis(subkeys - s);
    periodic_solution solution;
    for (int bit = 0; bit < 128; ++bit) {
        if (const auto null =
                basis.add(periodic_image(form.columns[static_cast<std::size_t>(bit)], s, t), unit_key(bit))) {
            solution.basis.push_back(*null);
        }
    }
    bit_vector constant = periodic_image(form.constant, s, t);
    key_words particular;
    // The system has a solution exactly when the constant's image lies in the span of the columns;
    // the combination gathered on the way is such a key.
    solution.exists = basis.reduce(constant, particular);
    solution.particular = particular;
    solution.dimension = static_cast<int>(solution.basis.size());
    return solution;
}

// `columns` and `constant` describe the partner key as an affine map of the key, valid only when
// `for_all` is true. `for_some` says only that at least one pair of keys exists.
struct slide_solution {
    bool for_all = false;
    bool for_some = false;
    std::vector<key_words> columns;
    key_words constant;
};

// Looks for partners K' whose first 17 - s subkeys are the subkeys of K from s on, each rotated by
// t. The basis spans what K' can reach; each key bit's shifted column is then expressed in it.
slide_solution solve_slide(const affine_form &form, int s, int t)
{
    const int words = subkeys - s;
    echelon_basis basis(words);
    for (int bit = 0; bit < 128; ++bit) {
        (void)basis.add(leading(form.columns[static_cast<std::size_t>(bit)], words), unit_key(bit));
    }
    // Wanted: L K' = rot_t(L K)_(+s) ^ rot_t(c_(+s)) ^ c on the overlap.
    slide_solution solution;
    // The extended basis also takes in the shifted columns of K, so it spans what K and K' can
    // reach together. The constant lying in it means some pair exists, even if most keys have no
    // partner.
    echelon_basis extended = basis;
    solution.for_all = true;
    for (int bit = 0; bit < 128; ++bit) {
        bit_vector target = shifted_image(form.columns[static_cast<std::size_t>(bit)], s, t);
        key_words combination;
        // reduce works in place, so the unreduced column has to be saved for the extended basis.
        const bit_vector original = target;
        // The reduction stands on the left of && so that it runs for each bit even after one has
        // failed; swapped, short-circuiting would skip it and leave the combination empty.
        solution.for_all = basis.reduce(target, combination) && solution.for_all;
        solution.columns.push_back(combination);
        (void)extended.add(original, {});
    }
    bit_vector constant = shifted_image(form.constant, s, t);
    for (int index = 0; index < words; ++index) {
        constant[static_cast<std::size_t>(index)] ^= form.constant.subkey[index];
    }
    // A copy is reduced here because the constant is needed unreduced by the plain basis below.
    bit_vector unused = constant;
    key_words ignored;
    solution.for_some = extended.reduce(unused, ignored);
    solution.for_all = basis.reduce(constant, solution.constant) && solution.for_all;
    return solution;
}

// Bit i of `low` selects vector i, and bit i of `high` vector 64 + i: low = 5 gives basis[0] ^
// basis[2]. Random words therefore pick a uniform member of the span when the basis is
// independent.
key_words combine(const std::vector<key_words> &basis, std::uint64_t low, std::uint64_t high)
{
    key_words sum;
    for (std::size_t index = 0; index < basis.size(); ++index) {
        const std::uint64_t bits = index < 64 ? low : high;
        if (((bits >> (index % 64)) & 1U) != 0) {
            sum = sum ^ basis[index];
        }
    }
    return sum;
}

// The words of a check XORed with `mask`, then rotated right by t (mod 64).
void rotate_right(std::uint64_t (&words)[plaintexts_per_check], int t, std::uint64_t mask = 0)
{
    // The mask is applied before the rotation. Reducing t modulo 64 lets callers pass 64 - t with
    // t = 0, or a multiple such as 5 * 48.
    std::transform(std::begin(words), std::end(words), std::begin(words),
                   [t, mask](std::uint64_t word) { return std::rotr(word ^ mask, t % 64); });
}

bool zero_subkeys(const key_schedule &schedule)
{
    return std::all_of(std::begin(schedule.subkey), std::end(schedule.subkey),
                       [](std::uint64_t subkey) { return subkey == 0; });
}

// Such a rotation moves whole 16-bit lanes, so it can be exchanged with a step that treats the
// lanes alike. Rotation 0 counts as well.
bool commutes_with_lanes(int t)
{
    return t % 16 == 0;
}

} // namespace

relation_search search_round_key_relations(const schedule_function &schedule, unsigned threads)
{
    relation_search search;
    const affine_form form = affine_form_of(schedule);
    search.affine = form.affine;
    // The systems below describe the schedule only if it is affine, so otherwise the search ends
    // with no relations.
    if (!form.affine) {
        return search;
    }
    // Equivalent keys: differences that no subkey sees.
    {
        echelon_basis basis(subkeys);
        round_key_relation equivalent;
        equivalent.kind = relation_kind::equivalent;
        equivalent.log2_keys = 128;
        for (int bit = 0; bit < 128; ++bit) {
            if (const auto null =
                    basis.add(leading(form.columns[static_cast<std::size_t>(bit)], subkeys), unit_key(bit))) {
                equivalent.class_basis.push_back(*null);
            }
        }
        search.log2_equivalent = static_cast<int>(equivalent.class_basis.size());
        equivalent.log2_equivalent = search.log2_equivalent;
        // The relation is listed only with a nonempty basis; relation_partner depends on that when
        // it takes the first basis vector.
        if (search.log2_equivalent > 0) {
            search.relations.push_back(equivalent);
        }
    }
    // Periodic relations, pairs (s, t) in order.
    std::vector<periodic_solution> periodic(std::size_t{16} * 64);
    // Item 130 stands for s = 3, t = 2. Each item writes only its own slot and the slots are read
    // in order afterwards, so the list of relations does not depend on how the threads were
    // scheduled.
    for_each_item(periodic.size(), threads, [&](std::uint64_t item, unsigned) {
        periodic[item] = solve_periodic(form, static_cast<int>(item / 64) + 1, static_cast<int>(item % 64));
    });
    for (std::size_t item = 0; item < periodic.size(); ++item) {
        const periodic_solution &solution = periodic[item];
        if (!solution.exists) {
            continue;
        }
        const int s = static_cast<int>(item / 64) + 1;
        const int t = static_cast<int>(item % 64);
        // Dimension 128 means no key bit affects the condition, and with `exists` it then holds
        // for every key. Such a pair is listed whatever its rotation; check_round_key_relations
        // later decides whether it carries over to the cipher.
        const bool all = solution.dimension == 128;
        search.periodic_pairs_all_keys += all ? 1 : 0;
        // The keys whose subkeys are all zero (for a linear schedule) meet
        // every relation; a class of just those says nothing.
        if (!all && (!commutes_with_lanes(t) || (solution.dimension == search.log2_equivalent &&
                                                 zero_subkeys(schedule_of(schedule, solution.particular))))) {
            // Only pairs dropped for their rotation are counted here; a class made up of keys with
            // zero subkeys is dropped uncounted.
            search.periodic_without_consequence += commutes_with_lanes(t) ? 0 : 1;
            continue;
        }
        round_key_relation relation;
        relation.kind = relation_kind::periodic;
        relation.shift = s;
        relation.rotation = t;
        relation.log2_keys = solution.dimension;
        relation.particular = solution.particular;
        relation.class_basis = solution.basis;
        search.relations.push_back(relation);
    }
    // Slides by s with a rotation that commutes with the lane multiply.
    constexpr int rotations[] = {0, 16, 32, 48};
    std::vector<slide_solution> slides(std::size_t{16} * 4);
    for_each_item(slides.size(), threads, [&](std::uint64_t item, unsigned) {
        slides[item] = solve_slide(form, static_cast<int>(item / 4), rotations[item % 4]);
    });
    // Item 0 is shift 0 with rotation 0, where each key is its own partner, so it is skipped.
    for (std::size_t item = 1; item < slides.size(); ++item) {
        const slide_solution &solution = slides[item];
        // This counts slides that hold for every key too, since those also have some pair.
        search.slides_for_some_keys += solution.for_some ? 1 : 0;
        if (!solution.for_all) {
            continue;
        }
        round_key_relation relation;
        relation.kind = relation_kind::slide;
        relation.shift = static_cast<int>(item / 4);
        relation.rotation = rotations[item % 4];
        relation.log2_keys = 128;
        relation.partner_columns = solution.columns;
        relation.partner_constant = solution.constant;
        search.relations.push_back(relation);
    }
    return search;
}

// Each index owns four words of the stream: two for the key here and two for the partner's
// difference in relation_partner.
key_words relation_key(const round_key_relation &relation, std::uint64_t seed, std::uint64_t index)
{
    const std::uint64_t low = stream_word(seed, relation_stream, 4 * index);
    const std::uint64_t high = stream_word(seed, relation_stream, 4 * index + 1);
    // A class smaller than the key space is sampled as its particular key XOR a random combination
    // of the basis; otherwise the two words are the key itself.
    if (relation.kind == relation_kind::periodic && relation.log2_keys < 128) {
        return relation.particular ^ combine(relation.class_basis, low, high);
    }
    return {low, high};
}

key_words relation_partner(const round_key_relation &relation, const key_words &key, std::uint64_t seed,
                           std::uint64_t index)
{
    switch (relation.kind) {
    case relation_kind::slide: {
        key_words partner = relation.partner_constant;
        for (std::size_t half = 0; half < 2; ++half) {
            // `bits &= bits - 1` clears the lowest set bit, so the loop runs once per set key bit
            // and adds that bit's column to the partner's constant.
            for (std::uint64_t bits = half == 0 ? key.first : key.second; bits != 0; bits &= bits - 1) {
                const std::size_t bit = 64 * half + static_cast<std::size_t>(std::countr_zero(bits));
                partner = partner ^ relation.partner_columns[bit];
            }
        }
        return partner;
    }
    case relation_kind::equivalent: {
        key_words difference = combine(relation.class_basis, stream_word(seed, relation_stream, 4 * index + 2),
                                       stream_word(seed, relation_stream, 4 * index + 3));
        // A zero difference would compare a key with itself and pass without testing anything, so
        // the first basis vector takes its place.
        if (difference == key_words{}) {
            difference = relation.class_basis.front();
        }
        return key ^ difference;
    }
    // A periodic relation concerns one key alone, so the key is returned unchanged.
    case relation_kind::periodic:
        break;
    }
    return key;
}

// Tests the consequence of a relation on the cipher itself: `left` starts as the plain encryption
// under K, `right` reaches the same value by the route the relation promises, and they must agree
// on all the plaintexts of the check.
bool relation_holds(const round_key_relation &relation, const cipher_variant &variant,
                    const schedule_function &schedule, const key_words &key, std::uint64_t seed, std::uint64_t index)
{
    const int rounds = variant.rounds;
    const int s = relation.shift;
    const int t = relation.rotation;
    const key_schedule own = schedule_of(schedule, key);
    std::uint64_t plain[plaintexts_per_check];
    for (std::size_t at = 0; at < plaintexts_per_check; ++at) {
        plain[at] = stream_word(seed, plaintext_stream, index * plaintexts_per_check + at);
    }
    std::uint64_t left[plaintexts_per_check];
    std::uint64_t right[plaintexts_per_check];
    std::copy(plain, plain + plaintexts_per_check, left);
    encrypt_words(left, plaintexts_per_check, own, variant, rounds);
    std::copy(plain, plain + plaintexts_per_check, right);
    switch (relation.kind) {
    case relation_kind::equivalent:
        // E_K(P) = E_K'(P).
        encrypt_words(right, plaintexts_per_check, schedule_of(schedule, relation_partner(relation, key, seed, index)),
                      variant, rounds);
        break;
    case relation_kind::periodic: {
        // E^R_K = rot_t^m . H_q . (rot_t^-1 . H_s)^m . X_k0, H_j the first j
        // rounds, m = R / s, q = R mod s.
        key_schedule head{};
        // The head keeps a zero subkey 0, so running it several times does not add a whitening key
        // between the blocks of rounds.
        std::copy(own.subkey + 1, own.subkey + 1 + s, head.subkey + 1);
        encrypt_words(right, plaintexts_per_check, own, variant, 0);
        // The next s subkeys are the present ones rotated right by t. Turning the state left by t
        // instead lets the same head serve again. With 16 rounds and s = 3 there are 5 such steps
        // and 1 round left over.
        for (int step = 0; step < rounds / s; ++step) {
            encrypt_words(right, plaintexts_per_check, head, variant, s);
            rotate_right(right, 64 - t);
        }
        if (rounds % s != 0) {
            encrypt_words(right, plaintexts_per_check, head, variant, rounds % s);
        }
        // The left turns of all the steps add up, and this undoes them together: 5t in the example
        // with 16 rounds and s = 3.
        rotate_right(right, t * (rounds / s));
        break;
    }
    case relation_kind::slide: {
        // E^R_K'(rot_t(E^s_K(P) ^ k_s)) = rot_t(T(E^R_K(P))), T the s rounds
        // keyed rot_t^-1(k'_(R-s+1..R)).
        const key_schedule partner = schedule_of(schedule, relation_partner(relation, key, seed, index));
        encrypt_words(right, plaintexts_per_check, own, variant, s);
        // XORing k_s removes it from the state. The partner's subkey 0 is k_s rotated by t, so its
        // whitening puts it back in rotated form, and the partner starts from the rotated state
        // after s rounds.
        rotate_right(right, t, own.subkey[s]); // for s = 0: P itself
        encrypt_words(right, plaintexts_per_check, partner, variant, rounds);
        if (s > 0) {
            key_schedule tail{};
            for (int round = 1; round <= s; ++round) {
                // K has no subkeys past the last round, so the s extra rounds take the partner's
                // last ones turned back. With 16 rounds and s = 3, tail subkeys 1 to 3 come from
                // partner subkeys 14 to 16.
                tail.subkey[round] = std::rotl(partner.subkey[rounds - s + round], t);
            }
            encrypt_words(left, plaintexts_per_check, tail, variant, s);
        }
        rotate_right(left, t);
        break;
    }
    }
    return std::equal(left, left + plaintexts_per_check, right);
}

// Fills in `implies`, `checked` and `held`. Relations that do not carry over to the cipher keep
// zero counts, so `held` must be read against `checked`, not against `keys`.
void check_round_key_relations(std::vector<round_key_relation> &relations, const cipher_variant &variant,
                               const schedule_function &schedule, std::uint64_t keys, std::uint64_t seed,
                               unsigned threads)
{
    for (round_key_relation &relation : relations) {
        // A periodic relation or slide is used only when a round lies past
        // the shift; the lane multiply passes only rotations by lanes.
        relation.implies = commutes_with_lanes(relation.rotation) &&
                           (relation.kind == relation_kind::equivalent || relation.shift < variant.rounds);
        // Cleared first so that a second call on the same list does not add to the old counts.
        relation.checked = 0;
        relation.held = 0;
    }
    const std::uint64_t items = relations.size() * keys;
    // One byte per item lets threads write neighbouring results at the same time; the packed bits
    // of std::vector<bool> would share bytes between items.
    std::vector<unsigned char> held(items, 0);
    for_each_item(items, threads, [&](std::uint64_t item, unsigned) {
        const round_key_relation &relation = relations[item / keys];
        if (relation.implies) {
            // The index runs on over all the relations, so each one is tested with its own keys
            // and plaintexts.
            const std::uint64_t index = item;
            held[item] =
                relation_holds(relation, variant, schedule, relation_key(relation, seed, index), seed, index) ? 1 : 0;
        }
    });
    for (std::uint64_t item = 0; item < items; ++item) {
        round_key_relation &relation = relations[item / keys];
        if (relation.implies) {
            ++relation.checked;
            relation.held += held[item];
        }
    }
}

symmetry_result analyze_symmetry(const symmetry_config &config, const progress_function &progress)
{
    const int rounds = config.variant.rounds;
    // Rounded up, so that a partial last group is still run.
    const std::uint64_t groups = (config.samples + symmetry_group - 1) / symmetry_group;
    const unsigned threads = std::max(1U, config.threads);
    // Each thread adds to its own tally without locking. The tallies are summed only after
    // for_each_item has returned, and integer sums come out the same in any order.
    std::vector<rotational_tally> tallies(threads, rotational_tally(rounds));
    const unsigned threads_used = for_each_item(
        groups, threads, [&](std::uint64_t group, unsigned thread) { run_group(config, group, tallies[thread]); },
        [&](std::uint64_t done) {
            if (progress) {
                // The limit is needed because a short last group would otherwise push the figure
                // past the number of samples.
                progress(std::min(config.samples, done * symmetry_group), config.samples);
            }
        });
    rotational_tally total(rounds);
    for (const rotational_tally &tally : tallies) {
        for (std::size_t index = 0; index < total.exact.size(); ++index) {
            total.exact[index] += tally.exact[index];
            total.agreeing[index] += tally.agreeing[index];
        }
        for (std::size_t index = 0; index < total.weak_held.size(); ++index) {
            total.weak_held[index] += tally.weak_held[index];
        }
    }

    symmetry_result result;
    result.config = config;
    // The same clamp as in for_each_item, so threads_used falls below this only when threads could
    // not be started.
    result.threads_wanted = static_cast<unsigned>(std::clamp<std::uint64_t>(groups, 1, threads));
    result.threads_used = threads_used;
    for (int t = 1; t < 64; ++t) {
        rotational_relation relation;
        relation.t = t;
        const auto from = static_cast<std::ptrdiff_t>(t - 1) * rounds;
        relation.exact.assign(total.exact.begin() + from, total.exact.begin() + from + rounds);
        relation.agreeing.assign(total.agreeing.begin() + from, total.agreeing.begin() + from + rounds);
        for (const std::uint64_t agreeing : relation.agreeing) {
            // 64 * samples is the number of bits compared, and 63 * rounds the number of rotation
            // and round pairs examined: 1008 for 16 rounds.
            relation.p.push_back(corrected_p(agreeing, 64 * config.samples, 63 * rounds));
        }
        judge(relation, config.samples, rounds);
        result.rotational.push_back(relation);

        weak_key_class weak;
        weak.t = t;
        // The two halves are chosen independently, hence the factor 2: for t = 24 each half has 8
        // free bits and the class 2^16 keys.
        weak.log2_keys = 2 * log2_rotation_fixed_words(t);
        weak.checked = groups;
        weak.held = total.weak_held[static_cast<std::size_t>(t - 1)];
        result.weak_keys.push_back(weak);
    }

    const schedule_function schedule = variant_schedule(config.variant);
    result.search = search_round_key_relations(schedule, threads);
    result.groups = groups;
    // The relation checks grow with the sample size like the weak-key checks, one key per group,
    // up to a fixed limit.
    result.relation_keys = std::min(groups, max_relation_keys);
    check_round_key_relations(result.search.relations, config.variant, schedule, result.relation_keys, config.seed,
                              threads);
    return result;
}

// The last enumerator leaves the switch for the final return, so a value outside the enumeration
// also yields a valid string.
const char *rotational_verdict_name(rotational_verdict verdict)
{
    switch (verdict) {
    case rotational_verdict::certain:
        return "certain";
    case rotational_verdict::biased:
        return "biased";
    case rotational_verdict::none:
        break;
    }
    return "none";
}

const char *relation_kind_name(relation_kind kind)
{
    switch (kind) {
    case relation_kind::periodic:
        return "periodic";
    case relation_kind::slide:
        return "slide";
    case relation_kind::equivalent:
        break;
    }
    return "equivalent";
}

} // namespace lanemix::analysis
