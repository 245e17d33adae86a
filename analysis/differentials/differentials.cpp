// The propagation of a distribution of differences (masks), round by round.
//
// A round takes the kept states (word, value) and extends each through
// every combination of its active lanes' transitions whose product keeps
// value * product >= floor, floor = 2^-cut times the round's most probable
// single extension (the product of each lane's best transition, maximised
// over the states). Lists run most probable first, so a lane's list ends at
// the first entry under the floor (with the best of the lanes still to
// choose). Each extension adds value * product to the sum of its output
// word.
//
// Determinism: the sums are 128-bit integers, value * product * 2^E
// truncated, with E chosen per round from the total of the values (which
// bounds every sum), so the order of the additions does not matter and the
// figures are the same on any number of threads. Truncation only lowers a
// sum, so a figure stays a lower bound. The outputs are spread over shards
// by a hash of the word, each a hash table behind its own lock, filled from
// per-thread buffers.
#include "analysis/differentials/differentials.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>

#include "analysis/common/lanes.h"
#include "analysis/common/parallel.h"

namespace lanemix::analysis {

namespace {

// Gives the lane width's inverse of an odd m; an even m has none. Unsigned wraparound is part of
// the arithmetic. For m = 3 and mask 15 the start 3 becomes 3 * (2 - 9) = -21, which is 11 modulo
// 16, and 3 * 11 = 33 leaves 1.
std::uint32_t inverse_of(std::uint32_t m, std::uint32_t mask)
{
    // An odd square is 1 modulo 8, so m serves as its own inverse to 3 bits. The steps then reach
    // 6, 12, 24 and the full 32 bits, more than a lane of 16 bits needs.
    std::uint32_t inverse = m; // correct to 3 bits for an odd m; Newton doubles them
    for (int i = 0; i < 5; ++i) {
        inverse *= 2 - m * inverse;
    }
    return inverse & mask;
}

} // namespace

// Takes the inverse S-box along because the linear lists are columns of its table. The limit on
// outputs is raised to at least 1, so a list built by of() has a first level and callers may read
// levels.front() unchecked.
lane_transitions::lane_transitions(const lane_sbox &sbox, trail_kind kind, double cut, std::uint32_t most)
    : sbox_(sbox), inverse_{static_cast<std::uint16_t>(inverse_of(sbox.multiplier, sbox.mask())), sbox.bits},
      kind_(kind), cut_(cut), most_(std::max(1U, most)), slots_(new std::atomic<const list *>[sbox.size()])
{
    const std::uint32_t size = sbox_.size();
    // Index is the half count, up to size / 2 for a full row. With 16 bits a half count of 16384
    // is a share of 0.5: the probability 0.5 for differences, the squared correlation 0.25 for
    // masks. The table rises with its index, which the binary search in of() relies on.
    for (std::uint32_t half = 0; half <= size / 2; ++half) {
        const double share = 2.0 * half / size;
        value_of_half_.push_back(kind == trail_kind::differential ? share : share * share);
    }
    // A null slot means that the list is not built yet; of() fills it on first use.
    for (std::uint32_t x = 0; x < size; ++x) {
        slots_[x].store(nullptr, std::memory_order_relaxed);
    }
}

// Frees the lists published in the slots. References that of() returned to them end here, so users
// of the lists must be finished first.
lane_transitions::~lane_transitions()
{
    for (std::uint32_t x = 0; x < sbox_.size(); ++x) {
        delete slots_[x].load();
    }
}

// Returns the transitions of one active lane value, grouped in levels of equal count from the
// largest down. a must not be 0, as the linear branch needs a top bit. The reference points either
// into the cache, valid for this object's life, or to scratch, valid until the caller uses scratch
// again.
const lane_transitions::list &lane_transitions::of(std::uint32_t a, list &scratch) const
{
    // Acquire pairs with the publishing exchange below, so a thread that sees the pointer also
    // sees the finished list.
    const list *cached = slots_[a].load(std::memory_order_acquire);
    if (cached != nullptr) {
        return *cached;
    }
    // The half counts by output (from `first` on), then the levels from the
    // largest count down to the cut, at most most_ outputs.
    std::vector<std::uint16_t> halves;
    std::uint32_t first = 0;
    if (kind_ == trail_kind::differential) {
        ddt_half_row(sbox_, a, halves);
    } else {
        // L_S(a, b) = L_S^-1(b, a): row a of S is column a of the inverse.
        lat_half_column(inverse_, a, halves);
        // The half column covers only the masks that share a's top bit, so index x stands for the
        // mask first + x. For a = 5, first is 4 and the entries 0 to 3 are the masks 4 to 7.
        first = std::bit_floor(a);
    }
    const std::uint16_t top = *std::max_element(halves.begin(), halves.end());
    // The least count within the cut (the values grow with the count).
    const double floor = value_of_half_[top] * std::exp2(-cut_);
    // At least 1, so impossible transitions never enter, however small the floor. For differences
    // with a largest half count of 8192 and a cut of 3, least is 1024; for masks a cut of 4 gives
    // 2048, as the values are squares.
    const auto least = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(std::lower_bound(value_of_half_.begin(), value_of_half_.end(), floor) -
                                      value_of_half_.begin()));
    // The outputs within the cut, in order, without a branch (too many to
    // predict); then their counts.
    std::vector<std::uint16_t> outputs(halves.size());
    std::vector<std::uint16_t> counts(halves.size());
    std::size_t within = 0;
    for (std::uint32_t x = 0; x < halves.size(); ++x) {
        // Each entry is written at `within` and is overwritten by the next one unless the index
        // moves on. `within` never passes x, so the arrays need no more room than halves. The kept
        // outputs stay in ascending order.
        outputs[within] = static_cast<std::uint16_t>(first + x);
        counts[within] = halves[x];
        within += halves[x] >= least ? 1U : 0U;
    }
    // First a histogram of the kept counts, indexed from least. The loop over levels then replaces
    // the entry of each level it takes with that level's start in the final list.
    std::vector<std::uint32_t> of_count(top + 1 - least);
    for (std::size_t i = 0; i < within; ++i) {
        ++of_count[counts[i] - least];
    }
    // The levels from the largest count, down to the one that reaches
    // most_ outputs (`lowest`), and where each level's outputs go:
    // place[c - lowest + 1] for count c; place[0] and a level cut short
    // end at the slot past the list, which is dropped.
    auto kept = std::make_unique<list>();
    struct span {
        std::uint32_t next = 0;
        std::uint32_t end = 0;
    };
    std::uint32_t taken = 0;
    std::uint32_t lowest = top;
    // least is at least 1, so the unsigned c stops before it could wrap below 0. When most_ cuts a
    // level short, the placing pass below keeps its smallest outputs, because it meets them in
    // ascending order.
    for (std::uint32_t c = top; c >= least && taken < most_; --c) {
        const std::uint32_t n = std::min(of_count[c - least], most_ - taken);
        if (n != 0) {
            of_count[c - least] = taken;
            taken += n;
            // The end fits 16 bits: a difference row of 2^16 inputs with even counts has at most
            // 32768 possible outputs, and a half column has at most 32768 entries.
            kept->levels.push_back({static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(taken)});
            lowest = c;
        }
    }
    // Example: one output of half count 4, three of half count 2, and most_ = 3. The levels end at
    // 1 and 3, lowest is 2, and place becomes {3,3}, {1,3}, {3,3}, {0,1}. The third output of
    // count 2 finds its level full and lands in slot 3, the one dropped.
    std::vector<span> place(top + 2 - lowest, span{taken, taken});
    for (const level &l : kept->levels) {
        place[l.half_count - lowest + 1] = {of_count[l.half_count - least], l.end};
    }
    kept->outputs.resize(taken + 1);
    for (std::size_t i = 0; i < within; ++i) {
        span &p = place[counts[i] >= lowest ? counts[i] - lowest + 1 : 0];
        kept->outputs[p.next] = outputs[i];
        // The step stops at the level's end. A complete level gets no further write after that, so
        // only the spare slot is ever overwritten.
        p.next += p.next < p.end ? 1 : 0;
    }
    kept->outputs.pop_back();
    kept->levels.shrink_to_fit();
    // Caps the cached lists at about 1 GiB. Beyond that a list goes to the caller's scratch and is
    // computed again on each call, with the same contents, so the cap changes speed and memory but
    // no figure.
    constexpr std::uint64_t budget = std::uint64_t{1} << 30;
    if (held_.load(std::memory_order_relaxed) + kept->bytes() > budget) {
        scratch = std::move(*kept);
        return scratch;
    }
    const list *expected = nullptr;
    // Two threads may build the same list at once. The first to exchange hands its list to the
    // slot and releases ownership; the other gets the winner's pointer in `expected`, returns that
    // list, and its own copy is freed with `kept`.
    if (slots_[a].compare_exchange_strong(expected, kept.get(), std::memory_order_acq_rel)) {
        held_.fetch_add(kept->bytes(), std::memory_order_relaxed);
        return *kept.release();
    }
    return *expected;
}

// The smallest of the word's rotations by whole lanes, so two words have equal results exactly
// when one is a lane rotation of the other. In a 64-bit word of 16-bit lanes, 0x0001000000000000
// gives 1.
std::uint64_t canonical_rotation(std::uint64_t word, int lane_width)
{
    const int width = lanes * lane_width;
    // A shift by 64 is undefined in C++, so the full width gets its mask separately.
    const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    std::uint64_t best = word;
    std::uint64_t x = word;
    for (int i = 1; i < lanes; ++i) {
        x = ((x >> lane_width) | (x << (width - lane_width))) & mask;
        best = std::min(best, x);
    }
    return best;
}

namespace {

// A 128-bit sum as two words.
struct wide {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    void add(const wide &x)
    {
        // An unsigned sum that wrapped is smaller than either operand, which shows the carry: a
        // low word of 2^64 - 1 plus 1 becomes 0 and adds 1 to high. The high word itself does not
        // overflow, because propagate() scales each sum below 2^126.
        const std::uint64_t old_low = low;
        low += x.low;
        high += x.high + (low < old_low ? 1 : 0);
    }
};

constexpr double two64 = 18446744073709551616.0;

// x in [0, 2^126), truncated.
wide to_wide(double x)
{
    wide w;
    // Dividing by 2^64 is exact in a double, as is taking the whole part back off, so the
    // remainder is the true one, lies below 2^64 and fits the second conversion.
    w.high = static_cast<std::uint64_t>(x / two64);
    w.low = static_cast<std::uint64_t>(x - static_cast<double>(w.high) * two64);
    return w;
}

// Undoes the scaling by 2^exponent. With exponent 125, a high word of 2^61 gives 2^(61 + 64 - 125)
// = 1.
double from_wide(const wide &w, int exponent)
{
    return std::ldexp(static_cast<double>(w.high), 64 - exponent) + std::ldexp(static_cast<double>(w.low), -exponent);
}

struct slot {
    std::uint64_t word = 0; // 0: empty (no state of a propagation is 0)
    wide sum;
};

// Each step is invertible, so different words keep different hashes. The low shard_bits bits
// choose the shard and the bits above them the place in its table; the low bits are equal within a
// shard and would crowd the table's entries together.
std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 31;
    x *= 0x7FB5D329728EA185ULL;
    x ^= x >> 27;
    x *= 0x81DADEF4BC2DD44DULL;
    return x ^ (x >> 33);
}

// Open addressing, linear probing, kept under 3/4 full.
class shard {
  public:
    void add(std::uint64_t word, const wide &value, std::uint64_t hash)
    {
        // The table starts empty, so the first call grows it to 64 slots, and the 49th word then
        // doubles it. The slots left free are what ends the probing loop. The table does not lock
        // itself: the caller must hold the mutex.
        if (4 * (used_ + 1) > 3 * slots_.size()) {
            grow();
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
            slot &s = slots_[i];
            if (s.word == word) {
                s.sum.add(value);
                return;
            }
            if (s.word == 0) {
                s.word = word;
                s.sum = value;
                ++used_;
                return;
            }
        }
    }
    [[nodiscard]] const std::vector<slot> &slots() const { return slots_; }
    [[nodiscard]] std::size_t used() const { return used_; }
    std::mutex mutex;

  private:
    void grow()
    {
        // The size starts at 64 and doubles, so it stays a power of two and size - 1 works as a
        // mask. After the swap, `old` holds the former entries and slots_ the empty larger table.
        std::vector<slot> old(std::max<std::size_t>(64, 2 * slots_.size()));
        old.swap(slots_);
        used_ = 0;
        for (const slot &s : old) {
            if (s.word != 0) {
                // The hash must be formed as in extender::flush(), or a later add would start
                // probing elsewhere and give one word two slots. The new table is at most about
                // 3/8 full, so this add does not grow it again.
                add(s.word, s.sum, mix(s.word) >> shard_bits);
            }
        }
    }

  public:
    static constexpr int shard_bits = 10;

  private:
    std::vector<slot> slots_;
    std::size_t used_ = 0;
};

struct state {
    std::uint64_t word;
    double value;
};

// Larger value first, then the smaller word: a total order.
bool before(const state &x, const state &y)
{
    // The word breaks ties, so which states are kept and their order do not depend on the order in
    // which the shards list them.
    return x.value != y.value ? x.value > y.value : x.word < y.word;
}

// What the threads share during one round: the lane layout, the rotation after the S-boxes and the
// shards that collect the sums. propagate() makes a new one each round; it keeps a reference to
// the transitions, which must outlive it.
class round_step {
  public:
    round_step(const lane_transitions &transitions, int rotation)
        : t_(transitions), bits_(transitions.sbox().bits), width_(lanes * bits_),
          word_mask_(width_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width_) - 1), rotation_(rotation),
          shards_(std::size_t{1} << shard::shard_bits)
    {
    }

    [[nodiscard]] std::uint32_t lane(std::uint64_t word, int index) const
    {
        return static_cast<std::uint32_t>(word >> (index * bits_)) & t_.sbox().mask();
    }
    [[nodiscard]] std::uint64_t rotate_right(std::uint64_t x) const
    {
        // Without the case of 0, the left shift would be by the whole width, undefined for 64
        // bits.
        const int by = rotation_ % width_;
        return by == 0 ? x : ((x >> by) | (x << (width_ - by))) & word_mask_;
    }
    // The product of the best transition of each active lane.
    [[nodiscard]] double best_product(std::uint64_t word, lane_transitions::list &scratch) const
    {
        // An inactive lane contributes a factor of 1, as input 0 goes to output 0 with certainty.
        // One scratch serves all lanes here because each list is read before the next is fetched.
        double best = 1;
        for (int l = 0; l < lanes; ++l) {
            const std::uint32_t a = lane(word, l);
            if (a != 0) {
                best *= t_.value(t_.of(a, scratch).levels.front());
            }
        }
        return best;
    }

    // The product of the transitions from `from` to `to` (rotated back),
    // or 0 when one is not in its lane's list.
    [[nodiscard]] double product(std::uint64_t from, std::uint64_t to) const
    {
        const int by = rotation_ % width_;
        // The words kept between rounds are taken after the rotation, so it is undone to line up
        // each output lane with its input lane.
        const std::uint64_t b = by == 0 ? to : ((to << by) | (to >> (width_ - by))) & word_mask_;
        double q = 1;
        lane_transitions::list scratch;
        for (int l = 0; l < lanes; ++l) {
            const std::uint32_t x = lane(from, l);
            const std::uint32_t y = lane(b, l);
            // Zero goes only to zero, since the multiply is a bijection: two zero lanes count as a
            // factor of 1, and a single zero makes the transition impossible.
            if (x == 0 || y == 0) {
                if (x != y) {
                    return 0;
                }
                continue;
            }
            const lane_transitions::list &list = t_.of(x, scratch);
            const auto found = std::find(list.outputs.begin(), list.outputs.end(), y);
            if (found == list.outputs.end()) {
                return 0;
            }
            const auto at = static_cast<std::uint16_t>(found - list.outputs.begin());
            // The level of a position is the first whose end lies beyond it. With ends 1 and 3,
            // position 0 is in the first level and positions 1 and 2 are in the second.
            q *= t_.value(*std::find_if(list.levels.begin(), list.levels.end(),
                                        [at](const lane_transitions::level &v) { return v.end > at; }));
        }
        return q;
    }

    std::vector<shard> &shards() { return shards_; }
    [[nodiscard]] const lane_transitions &transitions() const { return t_; }
    [[nodiscard]] int bits() const { return bits_; }

  private:
    const lane_transitions &t_;
    int bits_;
    int width_;
    std::uint64_t word_mask_;
    int rotation_;
    std::vector<shard> shards_;
};

// One thread's extension of states into the shared shards.
class extender {
  public:
    // Keeps one buffer for each shard. What is still buffered reaches the shards only through
    // flush_all(), so a thread must call it after its last extend(); a counting run buffers
    // nothing.
    explicit extender(round_step &step) : step_(step), by_shard_(step.shards().size()) {}

    // counting: only count the extensions, up to `limit`.
    void extend(const std::vector<state> &states, std::size_t first, std::size_t last,
                const std::vector<double> &floors, int exponent, bool counting = false, std::uint64_t limit = 0)
    {
        const lane_transitions &t = step_.transitions();
        counting_ = counting;
        limit_ = limit;
        // A counting run ends as soon as the limit is passed. Its count then says only that there
        // are too many, not how many.
        for (std::size_t i = first; i < last && !(counting_ && paths_ > limit_); ++i) {
            const state &s = states[i];
            active_ = 0;
            for (int l = 0; l < lanes; ++l) {
                const std::uint32_t a = step_.lane(s.word, l);
                if (a != 0) {
                    index_[active_] = l;
                    // Each active lane has its own scratch because choose() reads all the lists at
                    // the same time; a shared one would let a later lane overwrite an earlier
                    // lane's uncached list.
                    lists_[active_] = &t.of(a, scratch_[active_]);
                    ++active_;
                }
            }
            // rest_[k]: the best product of the lanes from k on.
            rest_[active_] = 1;
            // With best values 1/2, 1/4 and 1/8, rest_ becomes 1/64, 1/32, 1/8, 1. choose()
            // multiplies by the entry after its own lane to learn the most a partial product can
            // still reach.
            for (int k = active_ - 1; k >= 0; --k) {
                rest_[k] = rest_[k + 1] * t.value(lists_[k]->levels.front());
            }
            floor_ = floors[i];
            exponent_ = exponent;
            // The product starts from the state's value, so it can be compared directly with the
            // floor, which includes that value. The state needs at least one active lane, as the
            // first list is read at once.
            choose<0>(0, s.value);
        }
    }

    void flush_all()
    {
        for (std::size_t i = 0; i < by_shard_.size(); ++i) {
            if (!by_shard_[i].empty()) {
                flush(i);
            }
        }
    }

    [[nodiscard]] std::uint64_t paths() const { return paths_; }
    void reset_paths() { paths_ = 0; }

  private:
    void flush(std::size_t index)
    {
        auto &buffer = by_shard_[index];
        shard &target = step_.shards()[index];
        // The lock is taken once for a whole batch instead of once for each sum. Batches may
        // arrive in any order, since integer addition gives the same total.
        const std::lock_guard<std::mutex> lock(target.mutex);
        for (const auto &[word, sum] : buffer) {
            target.add(word, sum, mix(word) >> shard::shard_bits);
        }
        buffer.clear();
    }

    // Picks an output for active lane k and recurses for the next, carrying the output bits so far
    // and the product with the state's value. Counting and extending runs share the walk and its
    // floor test, so a count that was not stopped early equals the number of sums added later.
    template <int k> void choose(std::uint64_t out, double product)
    {
        const lane_transitions &t = step_.transitions();
        const lane_transitions::list &list = *lists_[k];
        const int shift = index_[k] * step_.bits();
        // active_ is known only at run time. The comparison with lanes, together with the `if
        // constexpr` below, bounds the recursion at compile time, so no choose<lanes> is
        // instantiated.
        const bool last = k + 1 == lanes || k + 1 == active_;
        std::size_t i = 0;
        // A level's outputs share one product, so the floor is checked once a level.
        for (const lane_transitions::level &l : list.levels) {
            const double p = product * t.value(l);
            // Returns instead of skipping, because the later levels have smaller values and would
            // fail too. At the last lane the rest factor is 1.
            if (p * rest_[k + 1] < floor_ || (counting_ && paths_ > limit_)) {
                return;
            }
            if (last && counting_) {
                // Counts a whole level at once without visiting its outputs, which makes the trial
                // runs over several cuts cheap.
                paths_ += l.end - i;
                i = l.end;
            } else if (last) {
                // Converted once for the level, as its outputs have the same product. The
                // truncation happens here, on each extension, before any addition.
                const wide sum = to_wide(std::ldexp(p, exponent_));
                for (; i < l.end; ++i) {
                    add(step_.rotate_right(out | (std::uint64_t{list.outputs[i]} << shift)), sum);
                }
            } else if constexpr (k + 1 < lanes) {
                for (; i < l.end; ++i) {
                    choose<k + 1>(out | (std::uint64_t{list.outputs[i]} << shift), p);
                }
            }
        }
    }

    void add(std::uint64_t word, const wide &sum)
    {
        // Takes the low bits of the hash, shard::shard_bits of them, as there are 2^shard_bits
        // buffers. flush() shifts out the same bits before it hands the hash to the shard.
        const std::size_t index = static_cast<std::size_t>(mix(word) & (by_shard_.size() - 1));
        auto &buffer = by_shard_[index];
        buffer.emplace_back(word, sum);
        ++paths_;
        // A batch of 256 keeps locking rare and bounds the memory: 1024 buffers of 256 entries at
        // 24 bytes are about 6 MiB a thread.
        if (buffer.size() >= 256) {
            flush(index);
        }
    }

    round_step &step_;
    std::vector<std::vector<std::pair<std::uint64_t, wide>>> by_shard_;
    std::uint64_t paths_ = 0;
    double floor_ = 0;
    int exponent_ = 0;
    bool counting_ = false;
    std::uint64_t limit_ = 0;
    lane_transitions::list scratch_[lanes];
    int active_ = 0;
    int index_[lanes] = {};
    const lane_transitions::list *lists_[lanes] = {};
    double rest_[lanes + 1] = {};
};

// The word of each guide after `round` rounds (the input for 0); 0 for a
// guide that ends before.
std::vector<std::uint64_t> guide_words(const propagation_start &start, int round)
{
    std::vector<std::uint64_t> words;
    for (const auto &guide : start.guides) {
        // A guide {A, B} gives the input, A, B and then 0 for the rounds 0 to 3. No state has the
        // word 0, so a search for an ended guide's word finds nothing.
        words.push_back(round == 0                                        ? start.input
                        : guide.size() >= static_cast<std::size_t>(round) ? guide[static_cast<std::size_t>(round - 1)]
                                                                          : 0);
    }
    return words;
}

} // namespace

// Each round passes over the states several times: to find their best extensions, to count
// extensions until a cut fits config.paths, and to add the sums. Then it reads the shards, keeps
// the best states and hands them to the next round. It stops early when no state is left, so the
// result may have fewer rows than config.rounds.
propagation_result propagate(const lane_transitions &transitions, const propagation_start &start,
                             const propagation_config &config, std::optional<std::uint64_t> output,
                             const propagation_progress &progress)
{
    const std::uint64_t input = start.input;
    propagation_result result;
    result.kind = transitions.kind();
    result.input = input;
    result.output = output;
    const unsigned threads = std::max(1U, config.threads);
    result.threads_used = threads;
    std::vector<state> states{{input, 1.0}};
    constexpr std::size_t chunk = 16;
    for (int r = 1; r <= config.rounds && !states.empty(); ++r) {
        round_step shared(transitions, config.rotation);
        std::atomic<std::size_t> next{0};
        // Hands out the states in chunks. The bounds are clamped, so a call past the end gives an
        // empty range and ends the caller's loop: 20 states give 0 to 16, 16 to 20, then 20 to 20.
        const auto take = [&next, &states]() {
            const std::size_t first = next.fetch_add(chunk);
            return std::make_pair(std::min(first, states.size()), std::min(first + chunk, states.size()));
        };
        const auto on_threads = [&](const auto &work) {
            // Each pass must start again at the first state; without the reset it would find the
            // range used up and do nothing.
            next = 0;
            result.threads_used = std::min(result.threads_used, run_on_threads(threads, work));
        };
        // The best single extension of each state (building the lists of
        // every active lane on the way).
        std::vector<double> best(states.size());
        on_threads([&](unsigned) {
            lane_transitions::list scratch;
            for (auto [first, last] = take(); first < last; std::tie(first, last) = take()) {
                for (std::size_t i = first; i < last; ++i) {
                    // Each index belongs to one chunk and so to one thread, which is why the plain
                    // vector needs no lock.
                    best[i] = states[i].value * shared.best_product(states[i].word, scratch);
                }
            }
        });
        double top = 0;
        double total = 0;
        for (std::size_t i = 0; i < states.size(); ++i) {
            top = std::max(top, best[i]);
            // Added up on one thread in the states' sorted order. A floating-point sum depends on
            // its order, and the exponent chosen from it has to be the same on any number of
            // threads.
            total += states[i].value;
        }
        // Every sum is at most the total of the values (the transitions of
        // a lane input sum to at most 1): 2^exponent * total < 2^126.
        const int exponent = total > 0 ? 125 - std::ilogb(total * (1 + 1e-9)) : 0; // no state: nothing to scale
        // A guided state may go below the floor, down to its guide's next
        // transition.
        std::vector<double> guide_floor(states.size(), std::numeric_limits<double>::infinity());
        const std::vector<std::uint64_t> guided = guide_words(start, r - 1);
        const std::vector<std::uint64_t> next_guided = guide_words(start, r);
        for (std::size_t g = 0; g < start.guides.size(); ++g) {
            if (start.guides[g].size() < static_cast<std::size_t>(r)) {
                continue;
            }
            const auto at =
                std::find_if(states.begin(), states.end(), [&](const state &s) { return s.word == guided[g]; });
            if (at != states.end()) {
                const double q = shared.product(at->word, next_guided[g]);
                auto &f = guide_floor[static_cast<std::size_t>(at - states.begin())];
                // choose() multiplies the same factors in its own order and may round differently.
                // The small reduction keeps the guide's own transition from falling just under its
                // floor. Where several guides pass through one state, the lowest floor serves them
                // all.
                f = std::min(f, at->value * q * (1 - 0x1p-40));
            }
        }
        std::vector<double> floors(states.size());
        const auto set_floors = [&](double cut) {
            for (std::size_t i = 0; i < states.size(); ++i) {
                // With a cut of 10, an extension stays when it has at least 1/1024 of the round's
                // best value. An unguided state has an infinite guide floor, so the minimum leaves
                // it the common one.
                floors[i] = std::min(top * std::exp2(-cut), guide_floor[i]);
            }
        };
        // The cut, lowered by whole bits while the round would take more
        // than config.paths extensions.
        const double first_cut = transitions.cut();
        double cut = first_cut;
        for (int lowered = 0;; ++lowered) {
            // Lowering the cut raises the common floor, so the count cannot grow from one try to
            // the next. The lane lists were built for the first, widest cut and serve the smaller
            // ones unchanged.
            cut = first_cut - lowered;
            std::atomic<std::uint64_t> counted{0};
            set_floors(cut);
            on_threads([&](unsigned) {
                extender mine(shared);
                for (auto [first, last] = take(); first < last && counted.load() <= config.paths;
                     std::tie(first, last) = take()) {
                    // The limit is what remains of config.paths, held at 0 instead of wrapping. A
                    // thread that passes it brings the shared count over config.paths, and none
                    // passes it while the true total fits, so the chosen cut does not depend on
                    // timing.
                    mine.extend(states, first, last, floors, exponent, true,
                                config.paths - std::min(config.paths, counted.load()));
                    counted += mine.paths();
                    // The chunk's paths are now in the shared count; left standing, they would be
                    // added again with the next chunk.
                    mine.reset_paths();
                }
            });
            // A cut at or below 0 is accepted whatever the count, which guarantees that the loop
            // ends.
            if (counted.load() <= config.paths || cut <= 0) {
                break;
            }
        }
        set_floors(cut);
        std::atomic<std::uint64_t> paths{0};
        on_threads([&](unsigned) {
            extender mine(shared);
            for (auto [first, last] = take(); first < last; std::tie(first, last) = take()) {
                mine.extend(states, first, last, floors, exponent);
            }
            // Writes out the partly filled buffers. Without it the sums since each buffer's last
            // flush would be missing from the shards.
            mine.flush_all();
            paths += mine.paths();
        });

        propagation_round row;
        row.round = r;
        row.paths = paths.load();
        row.cut = cut;
        std::vector<state> reached;
        for (const shard &s : shared.shards()) {
            for (const slot &one : s.slots()) {
                if (one.word != 0) {
                    reached.push_back({one.word, from_wide(one.sum, exponent)});
                }
            }
        }
        // Frees the hash tables before the sorting; their contents have been copied to `reached`.
        shared.shards().clear();
        row.outputs = reached.size();
        row.target_log2 = -std::numeric_limits<double>::infinity();
        row.best_log2 = -std::numeric_limits<double>::infinity();
        // Looked up before the states are reduced, so the asked-for output gets its figure even
        // when it is too improbable to be kept. If it was not reached, minus infinity stays.
        if (output) {
            for (const state &s : reached) {
                if (s.word == *output) {
                    row.target_log2 = std::log2(s.value);
                }
            }
        }
        const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(config.states, reached.size()));
        if (keep < reached.size()) {
            // Moves the best `keep` states to the front without sorting the rest, which is about
            // to be mostly dropped.
            std::nth_element(reached.begin(), reached.begin() + static_cast<std::ptrdiff_t>(keep), reached.end(),
                             before);
            // The guides' words stay, beyond the count.
            const auto guide_end =
                std::partition(reached.begin() + static_cast<std::ptrdiff_t>(keep), reached.end(), [&](const state &s) {
                    // A guide's next word has to be among the states, or the next round could not
                    // follow its trail. The kept states may therefore outnumber config.states by
                    // the guides' words.
                    return std::find(next_guided.begin(), next_guided.end(), s.word) != next_guided.end();
                });
            reached.erase(guide_end, reached.end());
            reached.shrink_to_fit();
        }
        // This order puts the most probable state first for the row below, and gives the next
        // round the same summation order in every run.
        std::sort(reached.begin(), reached.end(), before);
        states = std::move(reached);
        row.states = states.size();
        if (!states.empty()) {
            row.best_output = states.front().word;
            row.best_log2 = std::log2(states.front().value);
        }
        for (std::size_t i = 0; i < states.size() && i < config.top_outputs; ++i) {
            row.top.emplace_back(states[i].word, std::log2(states[i].value));
        }
        result.rounds.push_back(row);
        if (progress) {
            progress(r);
        }
    }
    return result;
}

// Turns the trails into starting points. Trails whose inputs are lane rotations of each other
// share one start, because the lanes use the same S-box and a rotation of the word commutes with a
// rotation by lanes. A characteristic holds the input and then one word a round, so one with fewer
// than two words has no round to follow.
std::vector<propagation_start> trail_starts(const trail_result &trails, int lane_width)
{
    const int width = lanes * lane_width;
    const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    const auto rotate = [&](std::uint64_t x) { return ((x >> lane_width) | (x << (width - lane_width))) & mask; };
    std::vector<propagation_start> starts;
    for (const round_trail &row : trails.rounds) {
        if (row.characteristic.size() < 2) {
            continue;
        }
        std::vector<std::uint64_t> words(row.characteristic.begin(), row.characteristic.end());
        const auto same = std::find_if(starts.begin(), starts.end(), [&](const propagation_start &s) {
            return canonical_rotation(s.input, lane_width) == canonical_rotation(words[0], lane_width);
        });
        const auto index = static_cast<std::size_t>(same - starts.begin());
        if (index == starts.size()) {
            starts.push_back({words[0], {}});
        }
        propagation_start &start = starts[index];
        // Turns the whole trail, not just its input, until it begins at the shared start. The loop
        // ends because equal canonical rotations mean that some lane rotation matches; the trail
        // that created the start needs no turn.
        while (words[0] != start.input) {
            std::transform(words.begin(), words.end(), words.begin(), rotate);
        }
        start.guides.emplace_back(words.begin() + 1, words.end());
    }
    return starts;
}

// Propagates each start over all rounds and keeps, round by round, the most probable output any of
// them reached. Rounds that no start reaches keep minus infinity.
std::vector<best_differential> best_by_round(const lane_transitions &transitions,
                                             const std::vector<propagation_start> &starts,
                                             const propagation_config &config,
                                             const std::function<void(std::size_t, int)> &progress)
{
    std::vector<best_differential> best;
    for (int r = 1; r <= config.rounds; ++r) {
        best.push_back({r, 0, 0, -std::numeric_limits<double>::infinity()});
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const propagation_result one = propagate(transitions, starts[i], config, std::nullopt, [&](int round) {
            if (progress) {
                progress(i, round);
            }
        });
        for (const propagation_round &row : one.rounds) {
            best_differential &b = best[static_cast<std::size_t>(row.round - 1)];
            // The largest output count is taken over all starts, not just the winning one, so it
            // is updated first and carried through when the row below is replaced.
            b.most_outputs = std::max(b.most_outputs, row.outputs);
            // Strictly greater, so of equal values the earlier start stays.
            if (row.best_log2 > b.log2_value) {
                b = {row.round, starts[i].input, row.best_output, row.best_log2, b.most_outputs};
            }
        }
    }
    return best;
}

// With a given pair, follows that one input and reports the pair's own value after each round.
// Otherwise it searches for trails, propagates from their inputs with the trails as guides, and
// reports the best output found. Only the search reads `facts`, so it must not be null when no
// pair is given.
differentials_found find_differentials(const lane_sbox &sbox, const lane_sbox_facts *facts, trail_kind kind,
                                       const differentials_config &config, const differentials_progress &progress)
{
    const int rounds = config.propagation.rounds;
    // One object for all starts, so a lane list built for one is reused by the following ones.
    const lane_transitions transitions(sbox, kind, config.cut);
    differentials_found found;
    found.kind = kind;
    if (config.pair) {
        const auto [input, output] = *config.pair;
        found.starts = 1;
        const propagation_result result =
            propagate(transitions, {input, {}}, config.propagation, output, [&](int round) {
                if (progress.propagation) {
                    progress.propagation(0, 1, round);
                }
            });
        for (const propagation_round &row : result.rounds) {
            found.most_outputs = std::max(found.most_outputs, row.outputs);
        }
        // Writes a row for every round asked for, although the propagation may have stopped early;
        // the missing rounds get minus infinity.
        for (int r = 1; r <= rounds; ++r) {
            const auto at = static_cast<std::size_t>(r - 1);
            differential_figure row;
            row.round = r;
            row.input = input;
            row.output = output;
            row.log2_value =
                at < result.rounds.size() ? result.rounds[at].target_log2 : -std::numeric_limits<double>::infinity();
            found.rows.push_back(row);
        }
    } else {
        trail_config search;
        search.rotation = config.propagation.rotation;
        search.rounds = rounds;
        search.threads = config.propagation.threads;
        search.time_limit = config.trail_time_limit;
        const trail_result trails = search_trails(*facts, kind, search, progress.trails);
        found.trail_last_round = trails.last_usable_round;
        found.trail_margin = trails.margin;
        found.trail_cut_short = trails.time_limit_reached;
        const std::vector<propagation_start> starts = trail_starts(trails);
        found.starts = starts.size();
        for (const best_differential &b :
             best_by_round(transitions, starts, config.propagation, [&](std::size_t i, int round) {
                 if (progress.propagation) {
                     progress.propagation(i, starts.size(), round);
                 }
             })) {
            found.most_outputs = std::max(found.most_outputs, b.most_outputs);
            differential_figure row;
            row.round = b.round;
            row.input = b.input;
            row.output = b.output;
            row.log2_value = b.log2_value;
            // Relies on the trail search returning a row for each round, in order from round 1. A
            // round that was not searched leaves the trail fields at their defaults.
            const round_trail &t = trails.rounds[static_cast<std::size_t>(b.round - 1)];
            if (t.searched) {
                row.trail_weight = t.weight;
                row.trail_proven = t.proven;
            }
            found.rows.push_back(row);
        }
    }
    // The rows are in round order, so the last one above the threshold wins, even if an earlier
    // round was below it. With 12 rounds and the last such row at 9, the margin is 3.
    for (const differential_figure &row : found.rows) {
        if (row.log2_value > figure_threshold_log2) {
            found.last_round = row.round;
        }
    }
    found.margin = rounds - found.last_round;
    return found;
}

} // namespace lanemix::analysis
