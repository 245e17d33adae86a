/*
 * Finds the least trail weight for 1, 2, ... rounds by iterative deepening: a round count is
 * searched under a weight limit that rises until some trail fits. One set of lane tables serves
 * the whole run; for each limit a fresh pass is shared by one walker per thread. Walkers take
 * first-round words from the pass under its mutex, extend them depth first, with after_step()
 * between rounds and lane() within one, and lower the pass's atomic best. Round counts must go in
 * ascending order, because the cuts for r rounds read the proven bounds of the shorter ones.
 */
#include "benchmarks/plain_trail_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace lanemix::benchmarks {

namespace {

using analysis::trail_kind;
using weight = std::int64_t;
constexpr double unit = 1099511627776.0; // 2^40: sums exact, ties ties
constexpr weight impossible = INT64_MAX / 4;

// Half the count fits 16 bits where the count may not: 65536 is kept as 32768.
struct option {
    std::uint16_t value;
    std::uint16_t half; // count / 2
};

class tables {
  public:
    tables(const analysis::lane_sbox_facts &facts, trail_kind kind)
        : sbox_(facts.sbox), kind_(kind), lists_(sbox_.size()), once_(new std::once_flag[sbox_.size()])
    {
        // With 16 bits, half 1 gives 16 - log2(2) = 15 bits of weight and half 32768 gives 0.
        for (std::uint32_t half = 0; half <= sbox_.size() / 2; ++half) {
            of_half_.push_back(half == 0 ? impossible : std::llround((sbox_.bits - std::log2(2.0 * half)) * unit));
        }
        const bool differential = kind == trail_kind::differential;
        // Linear trails cross the lane the other way, so rows and columns swap: `rows` has the
        // best entry for a value entering a step, `columns` for a value leaving it.
        const auto &rows = differential ? facts.ddt_row_best : facts.lat_column_best;
        const auto &columns = differential ? facts.ddt_column_best : facts.lat_row_best;
        for (std::uint32_t x = 0; x < sbox_.size(); ++x) {
            least_.push_back(of_half_[rows[x].count / 2]);
            if (x != 0) {
                // What enters the first round is free, so a leaving value needs only its best
                // entry.
                first_.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(columns[x].count / 2)});
            }
        }
        // A larger half is a smaller weight, so the list runs from lightest to heaviest. The
        // search stops at the first option that is too heavy and would lose trails in another
        // order.
        std::stable_sort(first_.begin(), first_.end(), [](option a, option b) { return a.half > b.half; });
    }

    [[nodiscard]] weight of(option o) const { return of_half_[o.half]; }
    [[nodiscard]] weight least(std::uint32_t x) const { return least_[x]; }
    [[nodiscard]] const std::vector<option> &first() const { return first_; }

    // Walkers may ask for the same x at once: call_once lets one build the list while the others
    // wait. The reference stays valid because lists_ is never resized and a slot is filled once.
    const std::vector<option> &list(std::uint32_t x)
    {
        std::call_once(once_[x], [this, x] {
            auto made = std::make_unique<std::vector<option>>();
            if (kind_ == trail_kind::differential) {
                std::vector<std::uint32_t> counts;
                analysis::ddt_row(sbox_, x, counts);
                for (std::uint32_t y = 0; y < counts.size(); ++y) {
                    if (counts[y] != 0) {
                        made->push_back({static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(counts[y] / 2)});
                    }
                }
            } else {
                std::vector<std::int32_t> values;
                analysis::lat_column(sbox_, x, values);
                for (std::uint32_t y = 0; y < values.size(); ++y) {
                    if (values[y] != 0) {
                        made->push_back(
                            {static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(std::abs(values[y]) / 2)});
                    }
                }
            }
            std::stable_sort(made->begin(), made->end(), [](option a, option b) { return a.half > b.half; });
            lists_[x] = std::move(made);
        });
        return *lists_[x];
    }

  private:
    // Must stay declared before lists_ and once_, whose initialisers read its size.
    analysis::lane_sbox sbox_;
    trail_kind kind_;
    std::vector<weight> of_half_;
    std::vector<weight> least_;
    std::vector<option> first_;
    std::vector<std::unique_ptr<std::vector<option>>> lists_;
    std::unique_ptr<std::once_flag[]> once_;
};

// One search at a fixed round count and limit. `t` and `bound` must be set before a walker is
// made, since its constructor dereferences them; the mutex guards `at`, `started` and `done`.
struct pass {
    tables *t = nullptr;
    int rounds = 0;
    int rotation = 0;
    bool differential = true;
    const std::vector<weight> *bound = nullptr;
    weight limit = 0;
    std::atomic<weight> best{impossible};
    std::atomic<std::uint64_t> nodes{0};
    // The first round's words in turn: lane k at position at[k] of the
    // first-lane list (lanes 1 to 3: 0 inactive, p the list's p - 1).
    std::mutex mutex;
    int at[4] = {0, 0, 0, 0};
    bool started = false;
    bool done = false;
};

class walker {
  public:
    explicit walker(pass &p) : p_(p), t_(*p.t), bound_(*p.bound) {}

    void run()
    {
        std::vector<std::pair<std::uint64_t, weight>> batch;
        for (;;) {
            // A batch a lock: most words are cut at once.
            {
                const std::lock_guard<std::mutex> lock(p_.mutex);
                batch.clear();
                std::uint64_t v = 0;
                weight w = 0;
                while (batch.size() < 256 && next_word(v, w)) {
                    batch.emplace_back(v, w);
                }
            }
            if (batch.empty()) {
                break;
            }
            for (const auto &[v, w] : batch) {
                after_step(1, v, w);
            }
        }
        p_.nodes += nodes_;
    }

  private:
    // Weights are integers, so best - 1 also cuts trails that would only tie. A stale relaxed read
    // is too high at worst, which costs work but loses no trail.
    [[nodiscard]] weight cap() const { return std::min(p_.limit, p_.best.load(std::memory_order_relaxed) - 1); }
    [[nodiscard]] weight rest(int step) const { return bound_[static_cast<std::size_t>(p_.rounds - step)]; }

    // Lane 0 has no inactive position. Turning a trail by 16 bits keeps its weight, as the lanes
    // share one table and next() only rotates, so words with lane 0 active stand for the rest.
    [[nodiscard]] weight lane_weight(int lane, int position) const
    {
        if (lane != 0 && position == 0) {
            return 0;
        }
        return t_.of(t_.first()[static_cast<std::size_t>(position - (lane == 0 ? 0 : 1))]);
    }
    [[nodiscard]] int positions(int lane) const { return static_cast<int>(t_.first().size()) + (lane == 0 ? 0 : 1); }

    // The next first-round word within the cap, as an odometer over the
    // lanes: lists ascend, so a lane beyond the cap carries to the one
    // before it.
    bool next_word(std::uint64_t &v, weight &w)
    {
        int *at = p_.at;
        const weight open = rest(1);
        const auto prefix = [&](int lanes) {
            weight sum = 0;
            for (int k = 0; k < lanes; ++k) {
                sum += lane_weight(k, at[k]);
            }
            return sum;
        };
        if (p_.done) {
            return false;
        }
        if (!p_.started) {
            p_.started = true;
            if (lane_weight(0, 0) + open > cap()) {
                p_.done = true;
                return false;
            }
        } else {
            // cppcheck-suppress shadowFunction ; the lane being stepped
            int lane = 3;
            for (;;) {
                // The lanes after this one are back at 0 and weigh nothing, so the sum is the
                // whole word's weight: from {0,0,0,5}, if position 6 is too heavy, the next try is
                // {0,0,1,0}.
                if (at[lane] + 1 < positions(lane) && prefix(lane) + lane_weight(lane, at[lane] + 1) + open <= cap()) {
                    ++at[lane];
                    break;
                }
                at[lane] = 0;
                if (--lane < 0) {
                    p_.done = true;
                    return false;
                }
            }
        }
        v = 0;
        for (int k = 0; k < 4; ++k) {
            if (k == 0 || at[k] != 0) {
                v |= std::uint64_t{t_.first()[static_cast<std::size_t>(at[k] - (k == 0 ? 0 : 1))].value} << (16 * k);
            }
        }
        w = prefix(4);
        return true;
    }

    [[nodiscard]] std::uint64_t next(std::uint64_t v) const
    {
        // With rotation 9, differences turn right by 9 and masks right by 55, which is left by 9.
        // The rotation must lie in 1..63, or a shift would reach 64.
        const int by = p_.differential ? p_.rotation : 64 - p_.rotation;
        return (v >> by) | (v << (64 - by));
    }

    // Takes the word v that leaves round `step` at total weight w, and bounds the next round by
    // the least weight of its active lanes.
    void after_step(int step, std::uint64_t v, weight w)
    {
        const std::uint64_t u = next(v);
        weight least = 0;
        for (int k = 0; k < 4; ++k) {
            const auto x = static_cast<std::uint32_t>(u >> (16 * k)) & 0xFFFF;
            least += x == 0 ? 0 : t_.least(x);
        }
        ++nodes_;
        // Reached only when the pass has a single round.
        if (step == p_.rounds) {
            found(w);
            return;
        }
        // Nothing follows the last round, so its lanes can each take their lightest option and no
        // lists are read.
        if (step + 1 == p_.rounds) {
            found(w + least);
            return;
        }
        if (w + least + rest(step + 1) <= cap()) {
            lane(step + 1, u, 0, 0, w, least);
        }
    }

    // Picks an option for each active lane from k on, then hands the finished word to
    // after_step(). `least` is the sum of least weights over the lanes still open.
    void lane(int step, std::uint64_t u, int k, std::uint64_t v, weight w, weight least)
    {
        while (k < 4 && ((u >> (16 * k)) & 0xFFFF) == 0) {
            ++k;
        }
        if (k == 4) {
            after_step(step, v, w);
            return;
        }
        const auto x = static_cast<std::uint32_t>(u >> (16 * k)) & 0xFFFF;
        const weight others = least - t_.least(x);
        for (const option o : t_.list(x)) {
            ++nodes_;
            const weight wo = w + t_.of(o);
            if (wo + others + rest(step) > cap()) {
                break;
            }
            lane(step, u, k + 1, v | (std::uint64_t{o.value} << (16 * k)), wo, others);
        }
    }

    // A failed exchange reloads `seen`, so the loop ends once another thread has stored an equal
    // or lower weight. Weights above the limit are dropped, which leaves best at `impossible` if
    // nothing fits.
    void found(weight w)
    {
        weight seen = p_.best.load(std::memory_order_relaxed);
        while (w <= p_.limit && w < seen && !p_.best.compare_exchange_weak(seen, w, std::memory_order_relaxed)) {
        }
    }

    pass &p_;
    tables &t_;
    const std::vector<weight> &bound_;
    std::uint64_t nodes_ = 0;
};

} // namespace

// Needs at least one thread, as only the workers search. Node counts include the passes that found
// nothing.
plain_result plain_trail_search(const analysis::lane_sbox_facts &facts, trail_kind kind, int rotation, int rounds,
                                unsigned threads)
{
    tables t(facts, kind);
    const weight threshold = std::llround(analysis::trail_threshold(kind) * unit);
    std::vector<weight> bound(static_cast<std::size_t>(rounds) + 1, 0);
    plain_result result;
    for (int r = 1; r <= rounds; ++r) {
        weight limit = 0;
        for (int a = 1; a < r; ++a) {
            // A trail of r rounds splits into a and r - a rounds, so it weighs at least the sum of
            // their bounds: with 1 and 3 bits for one and two rounds, three rounds start at 4.
            limit = std::max(limit, bound[static_cast<std::size_t>(a)] + bound[static_cast<std::size_t>(r - a)]);
        }
        // Raises the limit by one bit a pass.
        for (;; limit += std::int64_t{1} << 40) {
            pass p;
            p.t = &t;
            p.rounds = r;
            p.rotation = rotation;
            p.differential = kind == trail_kind::differential;
            p.bound = &bound;
            p.limit = limit;
            std::vector<std::thread> workers;
            for (unsigned i = 0; i < threads; ++i) {
                workers.emplace_back([&p] { walker(p).run(); });
            }
            for (std::thread &w : workers) {
                w.join();
            }
            result.nodes += p.nodes.load();
            // The pass cut only what exceeded the limit or could not beat best, so a weight within
            // the limit is the minimum.
            if (p.best.load() <= limit) {
                bound[static_cast<std::size_t>(r)] = p.best.load();
                break;
            }
        }
        result.weights.push_back(static_cast<double>(bound[static_cast<std::size_t>(r)]) / unit);
        if (bound[static_cast<std::size_t>(r)] >= threshold) {
            break;
        }
    }
    return result;
}

} // namespace lanemix::benchmarks
