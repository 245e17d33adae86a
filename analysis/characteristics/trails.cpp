// Matsui's branch and bound, in a form that serves both kinds.
//
// The search walks S-layer steps. Step 1 takes the free word u1 != 0, and
// each lane of u goes to a lane of v with a weight; step s + 1 takes
// u(s+1) = P(v(s)).
//   Differential, from the input side: u1 = D0, v(s) is the S-layer output
//     difference of round s, P = rotr, Ds = P(v(s)); weights from DDT rows.
//   Linear, from the output side: u1 = rotl(Ar) (the mask on the lane
//     outputs of round r), v(s) = A(r-s) is the input mask of round
//     r + 1 - s, P = rotl; weights from LAT columns.
// The weights are integers in units of 2^-40 (each transition rounded once),
// so that sums are exact, independent of their order, and ties are ties.
//
// Why the enumeration is exhaustive up to its cap. Every characteristic is
// (v1, ..., vr) with u1 and vr chosen freely, so the optimum takes for each
// lane of v1 the input of largest count (the column's best) and for each lane
// of ur the output of largest count (the row's best). The search enumerates v1
// lane by lane (the round commutes with a rotation of the word by whole lanes,
// so every characteristic has an image of the same weight in which lane 0 of
// v1 is active and, when finding the minimum, comes first in the first-lane
// list among v1's active lanes), then, step by step, every output of every
// active lane in order of weight. A branch is cut only when a lower bound on
// every completion exceeds the cap: the weight so far, plus the least weight
// of each lane not yet chosen in this step, plus B(k) for the k steps still to
// come, B(k) a proven lower bound for k rounds (a k-round tail of a
// characteristic is itself a characteristic, its state nonzero since the round
// is a bijection); or, once a step is complete, plus the least weights of the
// next step's active lanes and B(k - 1). Lists are in ascending weight, so a
// cut ends a lane's list; and so a list is read, and kept, only as far as a
// cut can reach: a prefix holding every output of weight up to the cap less
// the weight so far, the other open lanes' least weights and B(k). The cap is
// min(limit, the least weight found so far - 1 unit). Hence a characteristic
// within the limit and lighter than every one found before is never cut: when
// a pass ends, the lightest one found is the minimum, and when none is found,
// every characteristic weighs more than the limit. The passes of a round raise
// the limit from the bound of fewer rounds by 1 until one finds a
// characteristic or the limit reaches the weight of the best characteristic of
// one round fewer extended by a round.
//
// Determinism: the minimum is an exact integer, the same for any number of
// threads. The characteristic reported comes from one more pass with the cap
// fixed at the minimum: the first round's choices are handed out as tasks in
// a fixed order, each task searched in the order of its lists and stopped at
// its first characteristic, and the one reported is that of the first task
// that has one; the same for any number of threads.
#include "analysis/characteristics/trails.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>

#include "analysis/common/lanes.h"
#include "analysis/common/parallel.h"
#include "analysis/common/sample_source.h"
#include "cipher/byte_order.h"
#include "cipher/cipher_portable.h"

namespace lanemix::analysis {

double trail_threshold(trail_kind kind)
{
    return kind == trail_kind::differential ? differential_threshold : linear_threshold;
}

namespace {

using weight_t = std::int64_t;
constexpr int weight_fraction_bits = 40;
constexpr double weight_unit = 1099511627776.0; // 2^40
constexpr weight_t unbounded = INT64_MAX / 4;

weight_t to_units(double weight)
{
    return static_cast<weight_t>(std::llround(weight * weight_unit));
}

double from_units(weight_t units)
{
    return static_cast<double>(units) / weight_unit;
}

struct entry {
    std::uint16_t value;
    std::uint16_t half_count; // count / 2: every count of both tables is even
};
using lane_list = std::vector<entry>;

using clock_type = std::chrono::steady_clock;

// The tables of one kind and lane width, and the cache of per-lane lists.
class search_space {
  public:
    search_space(const lane_sbox_facts &facts, trail_kind kind, int rotation)
        : sbox_(facts.sbox), kind_(kind), rotation_(rotation), width_(lanes * facts.sbox.bits),
          word_mask_(width_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width_) - 1),
          slots_(new std::atomic<const prefix *>[facts.sbox.size()])
    {
        const std::uint32_t size = sbox_.size();
        weight_of_half_.push_back(unbounded); // count 0: impossible
        for (std::uint32_t half = 1; half <= size / 2; ++half) {
            weight_of_half_.push_back(to_units(sbox_.bits - std::log2(2.0 * half)));
        }
        const auto &rows = kind == trail_kind::differential ? facts.ddt_row_best : facts.lat_column_best;
        const auto &columns = kind == trail_kind::differential ? facts.ddt_column_best : facts.lat_row_best;
        for (std::uint32_t x = 0; x < size; ++x) {
            forward_.push_back({weight_of_count(rows[x].count), rows[x].partner});
            backward_.push_back({weight_of_count(columns[x].count), columns[x].partner});
            slots_[x].store(nullptr, std::memory_order_relaxed);
            if (x != 0) {
                first_lane_.push_back(
                    {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(columns[x].count / 2)});
            }
        }
        std::stable_sort(first_lane_.begin(), first_lane_.end(),
                         [](const entry &x, const entry &y) { return x.half_count > y.half_count; });
        // Where each lane of a step's output goes in the next step's input.
        for (int j = 0; j < lanes; ++j) {
            feed &f = feeds_[static_cast<std::size_t>(j)];
            f.first = lanes;
            for (int i = 0; i < lanes; ++i) {
                const std::uint32_t fed = lane(next(std::uint64_t{sbox_.mask()} << (i * sbox_.bits)), j);
                if (fed != 0) {
                    f.last = i;
                    if (f.first == lanes) {
                        f.first = i;
                        f.bits = fed;
                    }
                }
            }
            f.least.assign(size, unbounded);
            for (std::uint32_t x = 1; x < size; ++x) {
                weight_t &least = f.least[x & f.bits];
                least = std::min(least, forward_[x].weight);
            }
        }
    }
    search_space(const search_space &) = delete;
    search_space &operator=(const search_space &) = delete;
    ~search_space() = default;

    struct best {
        weight_t weight;
        std::uint32_t partner;
    };

    [[nodiscard]] int bits() const { return sbox_.bits; }
    [[nodiscard]] std::uint32_t lane(std::uint64_t word, int index) const
    {
        return static_cast<std::uint32_t>(word >> (index * sbox_.bits)) & sbox_.mask();
    }
    [[nodiscard]] weight_t weight_of_count(std::uint32_t count) const { return weight_of_half_[count / 2]; }
    [[nodiscard]] weight_t weight(const entry &e) const { return weight_of_half_[e.half_count]; }
    [[nodiscard]] const best &forward(std::uint32_t u) const { return forward_[u]; }
    [[nodiscard]] const best &backward(std::uint32_t v) const { return backward_[v]; }
    [[nodiscard]] const lane_list &first_lane() const { return first_lane_; }

    [[nodiscard]] std::uint64_t rotate_right(std::uint64_t x, int by) const
    {
        by %= width_;
        if (by == 0) {
            return x;
        }
        return ((x >> by) | (x << (width_ - by))) & word_mask_;
    }
    // P: from one step's outputs to the next step's inputs.
    [[nodiscard]] std::uint64_t next(std::uint64_t v) const
    {
        return kind_ == trail_kind::differential ? rotate_right(v, rotation_) : rotate_right(v, width_ - rotation_);
    }
    [[nodiscard]] std::uint64_t previous(std::uint64_t u) const
    {
        return kind_ == trail_kind::differential ? rotate_right(u, width_ - rotation_) : rotate_right(u, rotation_);
    }
    [[nodiscard]] weight_t least_weight(std::uint64_t u) const
    {
        weight_t sum = 0;
        for (int l = 0; l < lanes; ++l) {
            const std::uint32_t x = lane(u, l);
            if (x != 0) {
                sum += forward_[x].weight;
            }
        }
        return sum;
    }
    // A lower bound on the next step's weight when the lanes of v up to
    // `through` are chosen and the others still 0: a lane of the next input
    // all of whose bits come from chosen lanes weighs its least weight; one
    // with some bits from chosen lanes, nonzero, the least over its lanes
    // with those bits.
    [[nodiscard]] weight_t next_least(std::uint64_t v, int through) const
    {
        const std::uint64_t u = next(v);
        weight_t sum = 0;
        for (int j = 0; j < lanes; ++j) {
            const feed &f = feeds_[static_cast<std::size_t>(j)];
            const std::uint32_t x = lane(u, j);
            if (x == 0 || f.first > through) {
                continue;
            }
            sum += f.last <= through ? forward_[x].weight : f.least[x];
        }
        return sum;
    }
    [[nodiscard]] std::uint64_t best_outputs(std::uint64_t u) const
    {
        std::uint64_t v = 0;
        for (int l = 0; l < lanes; ++l) {
            v |= std::uint64_t{forward_[lane(u, l)].partner} << (l * sbox_.bits);
        }
        return v;
    }
    [[nodiscard]] std::uint64_t best_inputs(std::uint64_t v) const
    {
        std::uint64_t u = 0;
        for (int l = 0; l < lanes; ++l) {
            u |= std::uint64_t{backward_[lane(v, l)].partner} << (l * sbox_.bits);
        }
        return u;
    }

    // The outputs of lane input u (u != 0) in ascending weight, then
    // ascending value, at least those of weight up to `need`: the list's
    // first entries. A search reads a list only up to its cap, and that is
    // mostly a short prefix, so only prefixes are kept: the deeper of the
    // lists asked for so far, replaced when a deeper one is wanted (the
    // shallower kept alive for the readers still on it). The order is total,
    // so a prefix of one depth is a prefix of any deeper one, and positions
    // in a list mean the same whatever its depth. Cached while the cache
    // holds fewer than cache_entries entries, else built into `scratch`.
    const lane_list &outputs(std::uint32_t u, weight_t need, lane_list &scratch)
    {
        const prefix *cached = slots_[u].load(std::memory_order_acquire);
        for (;;) {
            if (cached != nullptr && cached->depth >= need) {
                return cached->entries;
            }
            // A little deeper than asked: the next pass's cap is one more.
            const weight_t depth =
                std::max(need, cached == nullptr ? 0 : cached->depth) + (weight_t{2} << weight_fraction_bits);
            auto made = std::make_unique<prefix>();
            made->depth = build(u, depth, made->entries);
            const std::size_t size = made->entries.size();
            if (cached_.fetch_add(size, std::memory_order_relaxed) + size > cache_entries) {
                cached_.fetch_sub(size, std::memory_order_relaxed);
                scratch.swap(made->entries);
                return scratch;
            }
            if (slots_[u].compare_exchange_strong(cached, made.get(), std::memory_order_acq_rel)) {
                const prefix *kept = made.get();
                const std::lock_guard<std::mutex> lock(retired_mutex_);
                retired_.push_back(std::move(made));
                return kept->entries;
            }
            // Another thread stored one first: `cached` is now that one.
            cached_.fetch_sub(size, std::memory_order_relaxed);
        }
    }

    // The weight of u -> y, from the whole row (column): unbounded if
    // impossible.
    [[nodiscard]] weight_t weight_of_transition(std::uint32_t u, std::uint32_t y) const
    {
        lane_list list;
        build(u, unbounded, list);
        const auto found = std::find_if(list.begin(), list.end(), [y](const entry &e) { return e.value == y; });
        return found == list.end() ? unbounded : weight(*found);
    }

  private:
    // 2^27 entries of 4 bytes: 512 MiB at most.
    static constexpr std::uint64_t cache_entries = std::uint64_t{1} << 27;

    struct prefix {
        lane_list entries;
        weight_t depth = 0; // every output of weight up to depth is in entries
    };

    // The outputs of weight up to `depth`, in the list's order; the depth
    // they are complete to (unbounded: all of them).
    weight_t build(std::uint32_t u, weight_t depth, lane_list &list) const
    {
        list.clear();
        // The least half count of weight <= depth: weights fall as counts rise.
        std::uint32_t least_half = 1;
        while (least_half < weight_of_half_.size() && weight_of_half_[least_half] > depth) {
            ++least_half;
        }
        if (kind_ == trail_kind::differential) {
            std::vector<std::uint32_t> counts;
            ddt_row(sbox_, u, counts);
            for (std::uint32_t v = 0; v < counts.size(); ++v) {
                if (counts[v] / 2 >= least_half) {
                    list.push_back({static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(counts[v] / 2)});
                }
            }
        } else {
            std::vector<std::int32_t> values;
            lat_column(sbox_, u, values);
            for (std::uint32_t v = 0; v < values.size(); ++v) {
                if (static_cast<std::uint32_t>(std::abs(values[v])) / 2 >= least_half) {
                    list.push_back(
                        {static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(std::abs(values[v]) / 2)});
                }
            }
        }
        sort_by_weight(list);
        return least_half == 1 ? unbounded : depth;
    }

    // Ascending weight (descending count), ties in ascending value as they
    // came: a counting sort, since a long list is rebuilt whenever the
    // cache is full.
    void sort_by_weight(lane_list &list) const
    {
        if (list.size() < 512) {
            std::stable_sort(list.begin(), list.end(),
                             [](const entry &x, const entry &y) { return x.half_count > y.half_count; });
            return;
        }
        std::vector<std::uint32_t> start(sbox_.size() / 2 + 2, 0);
        for (const entry &e : list) {
            ++start[sbox_.size() / 2 - e.half_count + 1];
        }
        for (std::size_t k = 1; k < start.size(); ++k) {
            start[k] += start[k - 1];
        }
        lane_list sorted(list.size());
        for (const entry &e : list) {
            sorted[start[sbox_.size() / 2 - e.half_count]++] = e;
        }
        list.swap(sorted);
    }

    // The lanes of v that feed lane j of the next input (first to last),
    // the bits of the first, and the least weight of the lanes with given
    // bits there.
    struct feed {
        int first = 0;
        int last = 0;
        std::uint32_t bits = 0;
        std::vector<weight_t> least;
    };

    lane_sbox sbox_;
    trail_kind kind_;
    int rotation_;
    int width_;
    std::uint64_t word_mask_;
    std::vector<weight_t> weight_of_half_;
    std::vector<best> forward_;
    std::vector<best> backward_;
    lane_list first_lane_;
    std::unique_ptr<std::atomic<const prefix *>[]> slots_;
    std::atomic<std::uint64_t> cached_{0};
    std::mutex retired_mutex_;
    std::vector<std::unique_ptr<prefix>> retired_; // every list stored, alive until the end
    feed feeds_[lanes];
};

// A characteristic as the search holds it: v1..vr.
struct found_trail {
    weight_t weight = unbounded;
    std::vector<std::uint64_t> outputs;
};

// A node of the search: lane `index` of step `step` is to be chosen, the
// lanes below it are in v at `weight` so far. From step 2 on, u is the
// step's input and `least` the least weight of its lanes from `index` on.
struct node {
    int step = 1;
    int index = 0;
    std::uint64_t u = 0;
    std::uint64_t v = 0;
    weight_t weight = 0;
    weight_t least = 0;
    // Step 1, when finding the minimum: the position of lane 0's option in
    // the first-lane list; the other lanes take none before it.
    std::size_t first = 0;
};

// Options [begin, end) of a node, with the steps before it (v1..v(step-1))
// and its place in the order of the search: the option taken at every
// choice above it, then `begin`. Places compare lexicographically in the
// order the search visits them.
struct task {
    node at;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::uint64_t> outputs;
    std::vector<std::uint32_t> place;
};

bool later(const task &x, const task &y)
{
    return x.place > y.place;
}

// What every thread of one pass shares.
struct pass_state {
    search_space *space = nullptr;
    int rounds = 0;
    const std::vector<weight_t> *bound = nullptr; // bound[k]: k rounds, bound[0] = 0
    weight_t limit = 0;
    // Finding the minimum: the least weight found by any thread, or the
    // weight known to be reached. Finding its representative: none.
    std::atomic<weight_t> best{unbounded};
    bool first_only = false;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> nodes{0};
    clock_type::time_point deadline = clock_type::time_point::max();

    // The work not yet taken, earliest place first; the workers waiting
    // for some, and those holding a task.
    std::mutex mutex;
    std::condition_variable work_ready;
    std::vector<task> waiting;
    std::atomic<unsigned> hungry{0};
    std::atomic<unsigned> queued{0}; // waiting.size()
    unsigned busy = 0;

    // Finding the representative: the first characteristic in the order of
    // the search, and its place.
    std::atomic<bool> has_winner{false};
    std::vector<std::uint32_t> winner_place;
    found_trail winner;
};

// The search of one thread. It takes tasks; while a thread waits for work,
// the one that notices gives away the untaken options of its shallowest
// choice that has any worth taking, so that every thread stays busy to the
// end whatever the shape of the tree.
class searcher {
  public:
    explicit searcher(pass_state &pass)
        : pass_(pass), space_(*pass.space), rounds_(pass.rounds), bound_(*pass.bound),
          outputs_(static_cast<std::size_t>(pass.rounds), 0), scratch_(static_cast<std::size_t>(pass.rounds) * lanes)
    {
        frames_.reserve(static_cast<std::size_t>(pass.rounds) * lanes + 1);
    }

    void run()
    {
        task work;
        while (take(work)) {
            task_found_ = false;
            place_ = std::move(work.place);
            place_.pop_back();
            std::copy(work.outputs.begin(), work.outputs.end(), outputs_.begin());
            expand(work.at, work.begin, work.end);
        }
        pass_.nodes.fetch_add(nodes_, std::memory_order_relaxed);
    }

    found_trail result;

  private:
    static constexpr std::size_t all = SIZE_MAX;

    struct frame {
        node at;
        const lane_list *from; // the node's list, none in step 1
        std::size_t position;
        std::size_t end;
    };

    // The weight a characteristic must not exceed to be worth finding.
    [[nodiscard]] weight_t cap() const
    {
        if (pass_.first_only) {
            return pass_.limit;
        }
        return std::min({pass_.limit, pass_.best.load(std::memory_order_relaxed) - 1, result.weight - 1});
    }

    [[nodiscard]] weight_t rest(int step) const { return bound_[static_cast<std::size_t>(rounds_ - step)]; }

    bool take(task &work)
    {
        std::unique_lock<std::mutex> lock(pass_.mutex);
        --pass_.busy;
        for (;;) {
            if (pass_.stop.load(std::memory_order_relaxed)) {
                pass_.waiting.clear();
                pass_.queued.store(0, std::memory_order_relaxed);
            }
            while (!pass_.waiting.empty()) {
                std::pop_heap(pass_.waiting.begin(), pass_.waiting.end(), later);
                work = std::move(pass_.waiting.back());
                pass_.waiting.pop_back();
                pass_.queued.store(static_cast<unsigned>(pass_.waiting.size()), std::memory_order_relaxed);
                if (pass_.has_winner.load(std::memory_order_relaxed) && work.place > pass_.winner_place) {
                    continue;
                }
                ++pass_.busy;
                return true;
            }
            if (pass_.busy == 0) {
                pass_.work_ready.notify_all();
                return false;
            }
            pass_.hungry.fetch_add(1, std::memory_order_relaxed);
            pass_.work_ready.wait(lock);
            pass_.hungry.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    // Whether option p of a node is to be taken (at the weight it leaves in
    // `w`), skipped, or ends the node. The weight so far, the least weight of
    // the lanes still open and the bound of the steps left grow along a
    // list (it ascends), so when they pass the cap every later option does;
    // the next step's lanes fed by the lanes chosen depend on the value, so
    // they only skip. Option 0 of a first-step lane other than lane 0 is the
    // inactive lane.
    enum class verdict { take, skip, end };
    // The node's list as far as the cap can reach: to the weight that the
    // weight so far, the least weight of the other open lanes and the bound
    // of the steps left leave.
    const lane_list &list(const node &at, weight_t others)
    {
        return space_.outputs(
            space_.lane(at.u, at.index), cap() - at.weight - others - rest(at.step),
            scratch_[static_cast<std::size_t>(at.step - 1) * lanes + static_cast<std::size_t>(at.index)]);
    }
    verdict judge(const node &at, const lane_list *from, std::size_t p, weight_t &w, std::uint32_t &value)
    {
        const weight_t c = cap();
        weight_t others = 0;
        if (at.step == 1 && at.index != 0 && p == 0) {
            w = at.weight;
            value = 0;
        } else {
            const entry &option = at.step == 1 ? space_.first_lane()[p - (at.index == 0 ? 0 : 1)] : (*from)[p];
            w = at.weight + space_.weight(option);
            value = option.value;
            if (at.step != 1) {
                others = at.least - space_.forward(space_.lane(at.u, at.index)).weight;
            }
            if (w + others + rest(at.step) > c) {
                return verdict::end;
            }
        }
        if (at.step < rounds_ &&
            w + others + space_.next_least(at.v | (std::uint64_t{value} << (at.index * space_.bits())), at.index) +
                    rest(at.step + 1) >
                c) {
            return verdict::skip;
        }
        return verdict::take;
    }

    // The option at or after p that the node may take. Every characteristic
    // has an image of the same weight under a rotation of the word by whole
    // lanes (the round commutes with it): one whose lane 0 of v1 comes first
    // in the first-lane list among v1's active lanes. Finding the minimum
    // searches those images only; finding the representative keeps lane 0
    // merely active, so that the characteristic reported is the one of the
    // search's long-standing order.
    [[nodiscard]] static std::size_t skip_to(const node &at, std::size_t p)
    {
        // Option p >= 1 of lanes 1..3 is list entry p - 1.
        return at.step == 1 && at.index != 0 && p >= 1 && p <= at.first ? at.first + 1 : p;
    }

    void expand(const node &at, std::size_t begin, std::size_t end)
    {
        const std::size_t level = frames_.size();
        const int shift = at.index * space_.bits();
        const weight_t others = at.step == 1 ? 0 : at.least - space_.forward(space_.lane(at.u, at.index)).weight;
        const lane_list *from = at.step == 1 ? nullptr : &list(at, others);
        end = std::min(end, at.step == 1 ? space_.first_lane().size() + (at.index == 0 ? 0 : 1) : from->size());
        frames_.push_back({at, from, begin, end});
        for (std::size_t p = skip_to(at, begin); p < frames_[level].end; p = skip_to(at, p + 1)) {
            frames_[level].position = p;
            weight_t w = 0;
            std::uint32_t value = 0;
            if (stopped()) {
                break;
            }
            const verdict call = judge(at, from, p, w, value);
            if (call == verdict::end) {
                break;
            }
            if (call == verdict::skip) {
                continue;
            }
            if (pass_.hungry.load(std::memory_order_relaxed) > pass_.queued.load(std::memory_order_relaxed)) {
                give_away();
            }
            const std::uint64_t v = at.v | (std::uint64_t{value} << shift);
            if (at.step == 1) {
                if (at.index + 1 == lanes) {
                    end_of_step(1, v, w);
                } else {
                    expand({1, at.index + 1, 0, v, w, 0, at.index == 0 && !pass_.first_only ? p : at.first}, 0, all);
                }
                continue;
            }
            int next = at.index + 1;
            while (next < lanes && space_.lane(at.u, next) == 0) {
                ++next;
            }
            if (next == lanes) {
                end_of_step(at.step, v, w);
            } else {
                expand({at.step, next, at.u, v, w, others}, 0, all);
            }
        }
        frames_.pop_back();
    }

    // Step `step` has produced v at `weight` so far.
    void end_of_step(int step, std::uint64_t v, weight_t weight)
    {
        outputs_[static_cast<std::size_t>(step - 1)] = v;
        if (step == rounds_) {
            record(weight);
            return;
        }
        const std::uint64_t u = space_.next(v);
        const weight_t least = space_.least_weight(u);
        if (step + 1 == rounds_) {
            outputs_[static_cast<std::size_t>(step)] = space_.best_outputs(u);
            record(weight + least);
            return;
        }
        if (weight + least + rest(step + 1) > cap()) {
            return;
        }
        int index = 0;
        while (space_.lane(u, index) == 0) {
            ++index;
        }
        expand({step + 1, index, u, 0, weight, least}, 0, all);
    }

    [[nodiscard]] std::vector<std::uint32_t> current_place() const
    {
        std::vector<std::uint32_t> place = place_;
        for (const frame &f : frames_) {
            place.push_back(static_cast<std::uint32_t>(f.position));
        }
        return place;
    }

    // Hands the untaken options of the shallowest frame with one worth
    // taking to the pass.
    void give_away()
    {
        for (std::size_t level = 0; level < frames_.size(); ++level) {
            frame &f = frames_[level];
            const std::size_t p = skip_to(f.at, f.position + 1);
            weight_t w = 0;
            std::uint32_t value = 0;
            if (p >= f.end || judge(f.at, f.from, p, w, value) != verdict::take) {
                continue;
            }
            task work;
            work.at = f.at;
            work.begin = p;
            work.end = f.end;
            work.outputs.assign(outputs_.begin(), outputs_.begin() + (f.at.step - 1));
            work.place = place_;
            for (std::size_t above = 0; above < level; ++above) {
                work.place.push_back(static_cast<std::uint32_t>(frames_[above].position));
            }
            work.place.push_back(static_cast<std::uint32_t>(p));
            f.end = p;
            {
                const std::lock_guard<std::mutex> lock(pass_.mutex);
                pass_.waiting.push_back(std::move(work));
                std::push_heap(pass_.waiting.begin(), pass_.waiting.end(), later);
                pass_.queued.store(static_cast<unsigned>(pass_.waiting.size()), std::memory_order_relaxed);
            }
            pass_.work_ready.notify_one();
            return;
        }
    }

    void record(weight_t weight)
    {
        if (weight > cap()) {
            return;
        }
        if (pass_.first_only) {
            task_found_ = true;
            std::vector<std::uint32_t> place = current_place();
            const std::lock_guard<std::mutex> lock(pass_.mutex);
            if (!pass_.has_winner.load(std::memory_order_relaxed) || place < pass_.winner_place) {
                pass_.winner_place = std::move(place);
                pass_.winner = {weight, outputs_};
                pass_.has_winner.store(true, std::memory_order_relaxed);
            }
            return;
        }
        result = {weight, outputs_};
        weight_t shared = pass_.best.load(std::memory_order_relaxed);
        while (weight < shared && !pass_.best.compare_exchange_weak(shared, weight, std::memory_order_relaxed)) {
        }
    }

    bool stopped()
    {
        if ((++nodes_ & 0xFFF) == 0) {
            if (clock_type::now() >= pass_.deadline) {
                pass_.stop.store(true, std::memory_order_relaxed);
            }
            // A task whose place has passed the first characteristic found
            // cannot hold an earlier one.
            if (pass_.has_winner.load(std::memory_order_relaxed)) {
                const std::vector<std::uint32_t> place = current_place();
                const std::lock_guard<std::mutex> lock(pass_.mutex);
                task_found_ = task_found_ || place > pass_.winner_place;
            }
        }
        return pass_.stop.load(std::memory_order_relaxed) || task_found_;
    }

    pass_state &pass_;
    search_space &space_;
    int rounds_;
    const std::vector<weight_t> &bound_;
    std::vector<std::uint64_t> outputs_;
    std::vector<lane_list> scratch_;
    std::vector<frame> frames_;
    std::vector<std::uint32_t> place_; // of the task's node
    std::uint64_t nodes_ = 0;
    bool task_found_ = false;
};

struct pass_outcome {
    found_trail best;
    bool stopped = false;
    std::uint64_t nodes = 0;
    unsigned threads_used = 0;
};

// Finding the minimum (first_only false): the least weight up to `limit`
// below `known` (a weight already reached), if any. Finding its
// representative (first_only true): the first characteristic of weight at
// most `limit` in the order of the search, each list in its order; the
// same whatever the threads and however the work was split.
pass_outcome run_pass(search_space &space, int rounds, const std::vector<weight_t> &bound, weight_t limit,
                      weight_t known, bool first_only, unsigned threads, clock_type::time_point deadline)
{
    pass_state pass;
    pass.best = known;
    pass.first_only = first_only;
    pass.space = &space;
    pass.rounds = rounds;
    pass.bound = &bound;
    pass.limit = limit;
    pass.deadline = deadline;
    task root;
    root.end = space.first_lane().size();
    root.place = {0};
    pass.waiting.push_back(std::move(root));
    // Every worker counts as busy until its first take.
    pass.busy = threads;
    std::vector<std::unique_ptr<searcher>> searchers;
    searchers.reserve(threads);
    for (unsigned index = 0; index < threads; ++index) {
        searchers.push_back(std::make_unique<searcher>(pass));
    }
    const unsigned used = run_on_threads(threads, [&searchers](unsigned index) { searchers[index]->run(); });
    pass_outcome outcome;
    outcome.threads_used = used;
    if (first_only) {
        if (pass.has_winner.load()) {
            outcome.best = pass.winner;
        }
    } else {
        for (const auto &one : searchers) {
            if (one->result.weight < outcome.best.weight) {
                outcome.best = one->result;
            }
        }
    }
    outcome.stopped = pass.stop.load();
    outcome.nodes = pass.nodes.load();
    return outcome;
}

// The same characteristic with its word rotated by a multiple of the lane
// so that lane 0 of v1 is active.
found_trail canonical(const search_space &space, found_trail trail)
{
    const int lane = space.bits();
    while (space.lane(trail.outputs[0], 0) == 0) {
        std::transform(trail.outputs.begin(), trail.outputs.end(), trail.outputs.begin(),
                       [&](std::uint64_t v) { return space.rotate_right(v, lane); });
    }
    return trail;
}

weight_t weight_of(const search_space &space, const std::vector<std::uint64_t> &outputs)
{
    weight_t sum = 0;
    for (int l = 0; l < lanes; ++l) {
        const std::uint32_t x = space.lane(outputs[0], l);
        if (x != 0) {
            sum += space.backward(x).weight;
        }
    }
    for (std::size_t s = 1; s < outputs.size(); ++s) {
        const std::uint64_t u = space.next(outputs[s - 1]);
        for (int l = 0; l < lanes; ++l) {
            const std::uint32_t x = space.lane(u, l);
            if (x == 0) {
                continue;
            }
            sum += space.weight_of_transition(x, space.lane(outputs[s], l));
        }
    }
    return sum;
}

std::vector<std::uint64_t> characteristic_words(const search_space &space, trail_kind kind,
                                                const std::vector<std::uint64_t> &outputs)
{
    std::vector<std::uint64_t> words;
    const std::uint64_t first = space.best_inputs(outputs[0]);
    if (kind == trail_kind::differential) {
        words.push_back(first);
        std::transform(outputs.begin(), outputs.end(), std::back_inserter(words),
                       [&space](std::uint64_t v) { return space.next(v); });
    } else {
        words.assign(outputs.rbegin(), outputs.rend());
        words.push_back(space.previous(first));
    }
    return words;
}

// Lower bounds for rounds without a proven figure: the weights of
// consecutive blocks of rounds add up.
void close_bounds(std::vector<weight_t> &bound, std::size_t known)
{
    for (std::size_t n = known + 1; n < bound.size(); ++n) {
        for (std::size_t a = 1; a < n; ++a) {
            bound[n] = std::max(bound[n], bound[a] + bound[n - a]);
        }
    }
}

} // namespace

trail_result search_trails(const lane_sbox_facts &facts, trail_kind kind, const trail_config &config,
                           const trail_progress &progress)
{
    search_space space(facts, kind, config.rotation);
    const unsigned threads = std::max(1U, config.threads);
    const auto start = clock_type::now();
    const auto deadline =
        config.time_limit > 0
            ? start + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(config.time_limit))
            : clock_type::time_point::max();
    const weight_t threshold = to_units(trail_threshold(kind));

    trail_result result;
    result.kind = kind;
    result.multiplier = facts.sbox.multiplier;
    result.threads_wanted = threads;
    result.threads_used = threads;
    result.config = config;
    std::vector<weight_t> bound(static_cast<std::size_t>(config.rounds) + 1, 0);
    std::size_t known = 0; // rounds 1..known have bound[] from a finished search
    found_trail previous;

    for (int r = 1; r <= config.rounds; ++r) {
        round_trail row;
        row.round = r;
        const auto round_start = clock_type::now();
        // The bound from fewer rounds, and a characteristic from the last
        // round's, one round longer.
        weight_t lower = 0;
        for (int a = 1; a < r; ++a) {
            lower = std::max(lower, bound[static_cast<std::size_t>(a)] + bound[static_cast<std::size_t>(r - a)]);
        }
        found_trail upper;
        if (r > 1) {
            upper.outputs = previous.outputs;
            upper.outputs.push_back(space.best_outputs(space.next(previous.outputs.back())));
            upper.weight = weight_of(space, upper.outputs);
            upper = canonical(space, upper);
        }
        found_trail best = upper;
        bool finished = false;
        for (weight_t limit = lower;;) {
            // The last pass needs only look for one lighter than the
            // characteristic in hand.
            const bool last = limit >= upper.weight;
            limit = std::min(limit, upper.weight);
            if (progress) {
                progress(kind, r, from_units(limit));
            }
            const pass_outcome pass =
                run_pass(space, r, bound, limit, last ? upper.weight : unbounded, false, threads, deadline);
            row.nodes += pass.nodes;
            result.threads_used = std::min(result.threads_used, pass.threads_used);
            if (pass.best.weight < best.weight) {
                best = pass.best;
            }
            if (pass.stopped) {
                break;
            }
            if (best.weight <= limit) {
                finished = true;
                break;
            }
            lower = limit + 1; // every characteristic weighs more than the limit
            limit += weight_t{1} << weight_fraction_bits;
        }
        if (finished) {
            const pass_outcome first = run_pass(space, r, bound, best.weight, unbounded, true, threads, deadline);
            row.nodes += first.nodes;
            result.threads_used = std::min(result.threads_used, first.threads_used);
            if (!first.stopped && first.best.weight == best.weight) {
                best = first.best;
            }
        }
        row.searched = best.weight != unbounded;
        row.proven = finished;
        row.seconds = std::chrono::duration<double>(clock_type::now() - round_start).count();
        if (row.searched) {
            row.characteristic = characteristic_words(space, kind, best.outputs);
            row.weight = from_units(best.weight);
        }
        bound[static_cast<std::size_t>(r)] = finished ? best.weight : lower;
        row.bound = from_units(bound[static_cast<std::size_t>(r)]);
        result.rounds.push_back(row);
        known = static_cast<std::size_t>(r);
        previous = best;
        if (!finished) {
            result.time_limit_reached = true;
            break;
        }
        if (config.stop_at_threshold && best.weight >= threshold) {
            break;
        }
    }
    close_bounds(bound, known);
    for (int r = static_cast<int>(known) + 1; r <= config.rounds; ++r) {
        round_trail row;
        row.round = r;
        row.bound = from_units(bound[static_cast<std::size_t>(r)]);
        result.rounds.push_back(row);
    }
    for (const round_trail &row : result.rounds) {
        if (to_units(row.bound) < threshold) {
            result.last_usable_round = row.round;
        }
    }
    result.margin = config.rounds - result.last_usable_round;
    return result;
}

std::optional<double> characteristic_weight(const lane_sbox &sbox, trail_kind kind, int rotation,
                                            const std::vector<std::uint64_t> &characteristic)
{
    const int width = lanes * sbox.bits;
    const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    const auto rotl = [&](std::uint64_t x) {
        return rotation % width == 0 ? x : ((x << rotation) | (x >> (width - rotation))) & mask;
    };
    double weight = 0;
    std::vector<std::uint32_t> counts;
    std::vector<std::int32_t> values;
    for (std::size_t i = 1; i < characteristic.size(); ++i) {
        // Round i: lane inputs a from word i - 1, lane outputs b: the
        // difference before the rotation, or the mask after it rotated back.
        const std::uint64_t in = characteristic[i - 1];
        const std::uint64_t out = rotl(characteristic[i]);
        for (int l = 0; l < lanes; ++l) {
            const std::uint32_t a = static_cast<std::uint32_t>(in >> (l * sbox.bits)) & sbox.mask();
            const std::uint32_t b = static_cast<std::uint32_t>(out >> (l * sbox.bits)) & sbox.mask();
            if (a == 0 && b == 0) {
                continue;
            }
            double count = 0;
            if (kind == trail_kind::differential) {
                ddt_row(sbox, a, counts);
                count = counts[b];
            } else {
                lat_column(sbox, b, values);
                count = std::abs(values[a]);
            }
            if (count == 0) {
                return std::nullopt;
            }
            weight += sbox.bits - std::log2(count);
        }
    }
    return weight;
}

namespace {

constexpr std::uint64_t key_batch = 4096;

} // namespace

differential_check check_differential(const cipher_variant &variant, const std::vector<std::uint64_t> &characteristic,
                                      double weight, std::uint64_t pairs, std::uint64_t seed, unsigned threads)
{
    differential_check check;
    check.pairs = pairs;
    check.expected = static_cast<double>(pairs) * std::exp2(-weight);
    const std::uint64_t batches = (pairs + key_batch - 1) / key_batch;
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> followed{0};
    std::atomic<std::uint64_t> reached{0};
    const std::uint64_t first = characteristic.front();
    const std::uint64_t last = characteristic.back();
    run_on_threads(threads, [&](unsigned) {
        std::vector<unsigned char> blocks(2 * key_batch * 8);
        std::uint64_t my_followed = 0;
        std::uint64_t my_reached = 0;
        for (std::uint64_t batch; (batch = next.fetch_add(1)) < batches;) {
            const key_schedule schedule = random_key_schedule(variant, seed, 2 * batch);
            const std::uint64_t count = std::min(key_batch, pairs - batch * key_batch);
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t x = splitmix64_at(~seed, batch * key_batch + i);
                store_le64(&blocks[16 * i], x);
                store_le64(&blocks[16 * i + 8], x ^ first);
                // Round by round, with the round of the variant path.
                std::uint64_t p = x ^ schedule.subkey[0];
                std::uint64_t q = p ^ first;
                bool on_track = true;
                for (int r = 1; r <= variant.rounds && on_track; ++r) {
                    p = portable_encrypt_round_with(p, variant.multiplier, schedule.subkey[r], variant.rotation);
                    q = portable_encrypt_round_with(q, variant.multiplier, schedule.subkey[r], variant.rotation);
                    on_track = (p ^ q) == characteristic[static_cast<std::size_t>(r)];
                }
                if (on_track) {
                    ++my_followed;
                }
            }
            encrypt_blocks_variant(schedule, variant, blocks.data(), 2 * count);
            for (std::uint64_t i = 0; i < count; ++i) {
                if ((load_le64(&blocks[16 * i]) ^ load_le64(&blocks[16 * i + 8])) == last) {
                    ++my_reached;
                }
            }
        }
        followed += my_followed;
        reached += my_reached;
    });
    check.followed = followed.load();
    check.reached = reached.load();
    return check;
}

} // namespace lanemix::analysis
