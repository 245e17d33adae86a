#include "analysis/attack/attack.h"
#include "analysis/attack/attack_internal.h"
#include "analysis/attack/integral.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>

#include "analysis/characteristics/trails.h"
#include "analysis/common/parallel.h"
#include "analysis/component/lane_sbox.h"
#include "analysis/differentials/differentials.h"
#include "cipher/byte_order.h"
#include "cipher/multiplier.h"

namespace lanemix::analysis {

const char *attack_kind_name(attack_kind kind)
{
    switch (kind) {
    case attack_kind::differential:
        return "differential";
    case attack_kind::linear:
        return "linear";
    case attack_kind::truncated:
        return "truncated";
    case attack_kind::integral:
        return "integral";
    }
    return "?";
}

std::optional<attack_kind> attack_kind_from_name(std::string_view name)
{
    for (const attack_kind kind :
         {attack_kind::differential, attack_kind::linear, attack_kind::truncated, attack_kind::integral}) {
        if (name == attack_kind_name(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

using namespace attack_detail;

namespace {

// Pairs a worker takes at a time: the oracle call amortised, the progress
// fine enough.
constexpr std::uint64_t chunk_pairs = 4096;

// For one lane difference delta before the multiply: the values v of the
// lane after it (before the subkey) for which M^-1(v) ^ M^-1(v ^ e) =
// delta, grouped by e. A pair whose ciphertext lanes u, u' differ by e
// counts the candidates g = u ^ v.
class lane_solutions {
  public:
    lane_solutions(std::uint16_t multiplier, std::uint16_t delta) : start_(lane_values + 1, 0), values_(lane_values)
    {
        std::vector<std::uint16_t> e_of(lane_values);
        for (std::uint32_t z = 0; z < lane_values; ++z) {
            const auto v = times(static_cast<std::uint16_t>(z), multiplier);
            e_of[z] = static_cast<std::uint16_t>(v ^ times(static_cast<std::uint16_t>(z ^ delta), multiplier));
            ++start_[e_of[z] + 1U];
        }
        for (std::uint32_t e = 0; e < lane_values; ++e) {
            start_[e + 1] += start_[e];
        }
        std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
        for (std::uint32_t z = 0; z < lane_values; ++z) {
            values_[next[e_of[z]]++] = times(static_cast<std::uint16_t>(z), multiplier);
        }
    }

    [[nodiscard]] std::uint32_t count(std::uint16_t e) const { return start_[e + 1U] - start_[e]; }

    template <class F> void for_each(std::uint16_t e, F f) const
    {
        for (std::uint32_t i = start_[e]; i < start_[e + 1U]; ++i) {
            f(values_[i]);
        }
    }

  private:
    std::vector<std::uint32_t> start_;
    std::vector<std::uint16_t> values_;
};

// Whether a lane difference before the multiply tells enough about its
// 16 subkey bits: a right pair counts a wrong value with probability
// q = sum over e of D(delta, e)^2 / 2^32. A single bit 2^t gives about
// 2^(t-10) (0x40: 1/16); from 0x2000 on q passes 1/8 and the lane adds
// more noise than signal.
bool informative(std::uint16_t multiplier, std::uint16_t delta)
{
    if (delta == 0) {
        return false;
    }
    std::vector<std::uint32_t> d(lane_values, 0);
    for (std::uint32_t z = 0; z < lane_values; ++z) {
        ++d[static_cast<std::uint16_t>(times(static_cast<std::uint16_t>(z), multiplier) ^
                                       times(static_cast<std::uint16_t>(z ^ delta), multiplier))];
    }
    double q = 0;
    for (const std::uint32_t count : d) {
        q += static_cast<double>(count) * count;
    }
    return q / std::exp2(32) <= 1.0 / 8;
}

// What a pair must show one round after the distinguisher, on the lanes of
// rotl(y ^ y', n) (the output difference of each lane's multiply): 0 where
// the distinguisher leaves the lane inactive, a difference the multiply can
// give where it is active.
class difference_filter {
  public:
    difference_filter(std::uint64_t out, std::uint16_t multiplier)
    {
        for (std::size_t k = 0; k < lane_count; ++k) {
            const auto delta = lane(out, k);
            if (delta == 0) {
                continue;
            }
            possible_[k].assign(lane_values, false);
            for (std::uint32_t z = 0; z < lane_values; ++z) {
                possible_[k][static_cast<std::uint16_t>(times(static_cast<std::uint16_t>(z), multiplier) ^
                                                        times(static_cast<std::uint16_t>(z ^ delta), multiplier))] =
                    true;
            }
        }
    }

    // Whether `diff` passes on every lane that lies wholly within `known`.
    [[nodiscard]] bool passes(std::uint64_t diff, std::uint64_t known = ~std::uint64_t{0}) const
    {
        for (std::size_t k = 0; k < lane_count; ++k) {
            if ((~known >> (16 * k) & 0xFFFF) != 0) {
                continue;
            }
            const std::uint16_t e = lane(diff, k);
            if (possible_[k].empty() ? e != 0 : !possible_[k][e]) {
                return false;
            }
        }
        return true;
    }

  private:
    std::array<std::vector<bool>, lane_count> possible_;
};

class differential_stage {
  public:
    differential_stage(const peeled_oracle &view, int rounds, bool final, const attack_settings &settings,
                       const attack_progress &progress, std::uint64_t &memory, std::size_t attempt)
        : view_(view), rounds_(rounds), final_(final), settings_(settings), progress_(progress), memory_(memory),
          attempt_(attempt)
    {
        for (auto &counts : counts_) {
            counts.assign(lane_values, 0);
        }
        noise_.fill(0);
    }

    stage_outcome run(const std::vector<distinguisher> &list)
    {
        stage_outcome outcome;
        outcome.rounds = rounds_;
        const cipher_variant &variant = view_.oracle.variant();
        for (const distinguisher &d : list) {
            const auto pairs_of = [&](const distinguisher &x) {
                return std::max(settings_.min_texts,
                                static_cast<std::uint64_t>(std::ceil(settings_.factor * std::exp2(x.weight))));
            };
            if (static_cast<int>(outcome.tried.size()) >= settings_.max_distinguishers ||
                d.weight > list.front().weight + settings_.weight_spread ||
                static_cast<double>(outcome.texts + pairs_of(d)) >
                    settings_.budget * static_cast<double>(pairs_of(list.front()))) {
                break;
            }
            if (std::all_of(outcome.lanes.begin(), outcome.lanes.end(),
                            [](const lane_outcome &l) { return l.found; })) {
                break;
            }
            // A distinguisher that adds no lane still missing is skipped.
            bool useful = false;
            for (std::size_t k = 0; k < lane_count; ++k) {
                const auto delta = lane(d.out, k);
                useful = useful || (!outcome.lanes[k].found && informative(variant.multiplier, delta));
            }
            if (!useful) {
                continue;
            }
            outcome.tried.push_back(d);
            const std::uint64_t pairs = pairs_of(d);
            std::vector<std::pair<std::uint64_t, std::uint64_t>> survivors = collect(d, pairs, outcome.tried.size());
            outcome.texts += pairs;
            outcome.survivors += survivors.size();
            for (std::size_t k = 0; k < lane_count; ++k) {
                const auto delta = lane(d.out, k);
                if (!informative(variant.multiplier, delta)) {
                    continue;
                }
                const lane_solutions solutions(variant.multiplier, delta);
                auto &counts = counts_[k];
                for (const auto &[c0, c1] : survivors) {
                    const auto u0 = lane(std::rotl(c0, variant.rotation), k);
                    const auto u1 = lane(std::rotl(c1, variant.rotation), k);
                    const auto e = static_cast<std::uint16_t>(u0 ^ u1);
                    noise_[k] += solutions.count(e) / static_cast<double>(lane_values);
                    solutions.for_each(e, [&](std::uint16_t v) { ++counts[static_cast<std::uint16_t>(u0 ^ v)]; });
                }
            }
            judge(outcome);
        }
        if (std::all_of(outcome.lanes.begin(), outcome.lanes.end(), [](const lane_outcome &l) { return l.found; })) {
            std::uint64_t w = 0;
            for (std::size_t k = 0; k < lane_count; ++k) {
                w |= static_cast<std::uint64_t>(outcome.lanes[k].value) << (16 * k);
            }
            outcome.subkey = std::rotr(w, variant.rotation);
        }
        return outcome;
    }

    // When one lane of the last subkey gave no signal: its value from the
    // distinguishers of one round fewer. The pairs are filtered first on
    // the lanes of the peeled difference that the three known lanes fix;
    // then each of the 2^15 values of the missing lane peels the few that
    // are left, and the right one lets the right pairs through.
    std::optional<std::uint64_t> complete(stage_outcome &found, const std::vector<distinguisher> &list)
    {
        const cipher_variant &variant = view_.oracle.variant();
        const int n = variant.rotation;
        std::size_t missing = lane_count;
        int open = 0;
        std::uint64_t w = 0;
        for (std::size_t k = 0; k < lane_count; ++k) {
            if (found.lanes[k].found) {
                w |= static_cast<std::uint64_t>(found.lanes[k].value) << (16 * k);
            } else {
                missing = k;
                ++open;
            }
        }
        if (open != 1) {
            return std::nullopt;
        }
        const std::uint64_t known = ~std::rotl(std::uint64_t{0xFFFF} << (16 * missing), n);
        const std::uint64_t partial = std::rotr(w, n);
        std::size_t tried = 0;
        for (const distinguisher &d : list) {
            if (tried == max_completion_tries || d.weight > list.front().weight + settings_.weight_spread) {
                break;
            }
            ++tried;
            const difference_filter filter(d.out, variant.multiplier);
            const std::uint64_t pairs = std::max(
                settings_.min_texts, static_cast<std::uint64_t>(std::ceil(settings_.factor * std::exp2(d.weight))));
            const auto survivors = gather(d, pairs, 1000 + tried, [&](std::uint64_t c0, std::uint64_t c1) {
                return filter.passes(std::rotl(undo_round(c0, partial, variant) ^ undo_round(c1, partial, variant), n),
                                     known);
            });
            found.texts += pairs;
            if (survivors.empty() || survivors.size() > max_completion_survivors) {
                continue;
            }
            std::uint32_t best = 0;
            std::uint32_t best_count = 0;
            std::uint32_t second = 0;
            for (std::uint32_t g = 0; g < lane_classes; ++g) {
                const std::uint64_t subkey = std::rotr(w | static_cast<std::uint64_t>(g) << (16 * missing), n);
                std::uint32_t count = 0;
                for (const auto &[c0, c1] : survivors) {
                    count +=
                        filter.passes(std::rotl(undo_round(c0, subkey, variant) ^ undo_round(c1, subkey, variant), n))
                            ? 1U
                            : 0U;
                }
                if (count > best_count) {
                    second = best_count;
                    best_count = count;
                    best = g;
                } else if (count > second) {
                    second = count;
                }
            }
            if (best_count >= 3 && best_count > second) {
                lane_outcome &l = found.lanes[missing];
                l.found = true;
                l.value = static_cast<std::uint16_t>(best);
                l.score = best_count;
                l.runner_up_score = second;
                found.subkey = std::rotr(w | static_cast<std::uint64_t>(best) << (16 * missing), n);
                return found.subkey;
            }
        }
        return std::nullopt;
    }

  private:
    static constexpr std::size_t max_completion_tries = 4;
    static constexpr std::size_t max_completion_survivors = 1U << 14;

    void judge(stage_outcome &outcome) const
    {
        for (std::size_t k = 0; k < lane_count; ++k) {
            lane_outcome &l = outcome.lanes[k];
            const auto &counts = counts_[k];
            l.scores.assign(lane_classes, 0);
            std::uint32_t best = 0;
            std::uint32_t best_count = 0;
            std::uint32_t second = 0;
            std::uint32_t runner_up = 0;
            for (std::uint32_t g = 0; g < lane_classes; ++g) {
                l.scores[g] = counts[g];
                if (counts[g] > best_count) {
                    second = best_count;
                    runner_up = best;
                    best_count = counts[g];
                    best = g;
                } else if (counts[g] > second) {
                    second = counts[g];
                    runner_up = g;
                }
            }
            l.runner_up = static_cast<std::uint16_t>(runner_up);
            l.runner_up_score = second;
            l.value = static_cast<std::uint16_t>(best);
            l.score = best_count;
            l.noise = noise_[k];
            l.threshold = detection_threshold(l.noise, settings_.false_alarm);
            l.tied.clear();
            if (best_count == second) {
                for (std::uint32_t g = 0; g < lane_classes && l.tied.size() <= max_tied; ++g) {
                    if (g != best && counts[g] == best_count) {
                        l.tied.push_back(static_cast<std::uint16_t>(g));
                    }
                }
            }
            // A tie at the top leaves the lane open, except for the last
            // subkey found, where a few tied values are tried in turn.
            l.found = l.score >= l.threshold && (l.tied.empty() || (final_ && l.tied.size() <= max_tied));
        }
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> collect(const distinguisher &d, std::uint64_t pairs,
                                                                 std::size_t try_index)
    {
        const cipher_variant &variant = view_.oracle.variant();
        const difference_filter filter(d.out, variant.multiplier);
        return gather(d, pairs, try_index, [&](std::uint64_t c0, std::uint64_t c1) {
            return filter.passes(std::rotl(c0 ^ c1, variant.rotation));
        });
    }

    // `pairs` pairs d.in apart through the view, those `keep` takes.
    template <class Keep> std::vector<std::pair<std::uint64_t, std::uint64_t>>
    gather(const distinguisher &d, std::uint64_t pairs, std::size_t try_index, const Keep &keep)
    {
        const std::uint64_t salt =
            splitmix(settings_.seed ^ splitmix((static_cast<std::uint64_t>(rounds_) * 64 + try_index) * 64 + attempt_));
        const std::uint64_t chunks = (pairs + chunk_pairs - 1) / chunk_pairs;
        std::atomic<std::uint64_t> next{0};
        std::atomic<std::uint64_t> done{0};
        std::mutex mutex;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> survivors;
        const unsigned threads = std::max(1U, settings_.threads);
        memory_ = std::max<std::uint64_t>(memory_, base_memory() + threads * chunk_pairs * 16);
        const std::uint64_t before = view_.oracle.queries();
        const auto work = [&](unsigned) {
            std::vector<std::uint64_t> blocks(2 * chunk_pairs);
            std::vector<std::pair<std::uint64_t, std::uint64_t>> mine;
            for (std::uint64_t chunk = next++; chunk < chunks; chunk = next++) {
                const std::uint64_t first = chunk * chunk_pairs;
                const std::uint64_t count = std::min(chunk_pairs, pairs - first);
                for (std::uint64_t i = 0; i < count; ++i) {
                    const std::uint64_t p = splitmix(salt + first + i);
                    blocks[2 * i] = p;
                    blocks[2 * i + 1] = p ^ d.in;
                }
                view_.encrypt(std::span<std::uint64_t>(blocks.data(), 2 * count));
                for (std::uint64_t i = 0; i < count; ++i) {
                    if (keep(blocks[2 * i], blocks[2 * i + 1])) {
                        mine.emplace_back(blocks[2 * i], blocks[2 * i + 1]);
                    }
                }
                done += count;
            }
            const std::lock_guard<std::mutex> lock(mutex);
            survivors.insert(survivors.end(), mine.begin(), mine.end());
        };
        const auto tick = [&] {
            if (progress_) {
                progress_(before + 2 * done.load());
            }
        };
        run_on_threads(threads, work, tick);
        tick();
        // The order in which the threads ended must not change the counts'
        // ties.
        std::sort(survivors.begin(), survivors.end());
        memory_ = std::max<std::uint64_t>(memory_, base_memory() + survivors.size() * 16);
        return survivors;
    }

    static std::uint64_t base_memory()
    {
        // The lane counters, one table of solutions and the filter's.
        return lane_count * lane_values * 4ULL + lane_values * 6ULL + lane_count * lane_values / 8ULL;
    }

    static constexpr std::size_t max_tied = 3;
    const peeled_oracle &view_;
    int rounds_;
    bool final_;
    const attack_settings &settings_;
    const attack_progress &progress_;
    std::uint64_t &memory_;
    std::size_t attempt_;
    std::array<std::vector<std::uint32_t>, lane_count> counts_;
    std::array<double, lane_count> noise_{};
};

// The fast Walsh-Hadamard transform of 2^16 entries, in place.
template <class T> void walsh_hadamard(std::vector<T> &v)
{
    for (std::size_t half = 1; half < v.size(); half *= 2) {
        for (std::size_t i = 0; i < v.size(); i += 2 * half) {
            for (std::size_t j = i; j < i + half; ++j) {
                const T a = v[j];
                const T b = v[j + half];
                v[j] = a + b;
                v[j + half] = a - b;
            }
        }
    }
}

// The highest bit of a lane mask: the lane's parity depends on bits 0..top
// of its value only (the multiply is a T-function), so the subkey bits
// above it, and the top one itself (it flips the parity, not |bias|), are
// not found by the lane.
int top_bit(std::uint16_t mask)
{
    return static_cast<int>(std::bit_width(static_cast<unsigned>(mask))) - 1;
}

// (-1)^(mask . M^-1(v)) for every v.
template <class T> std::vector<T> lane_parities(std::uint16_t inverse, std::uint16_t mask)
{
    std::vector<T> f(lane_values);
    for (std::uint32_t v = 0; v < lane_values; ++v) {
        f[v] = (std::popcount(static_cast<unsigned>(times(static_cast<std::uint16_t>(v), inverse) & mask)) & 1) != 0
                   ? -1
                   : 1;
    }
    return f;
}

// bias[g] = sum over u of table[u] (-1)^(mask . M^-1(u ^ g)): a convolution
// over XOR, so three transforms instead of 2^32 terms.
std::vector<std::int64_t> lane_biases(const std::vector<std::int64_t> &table, std::uint16_t inverse, std::uint16_t mask)
{
    std::vector<std::int64_t> f = lane_parities<std::int64_t>(inverse, mask);
    std::vector<std::int64_t> t = table;
    walsh_hadamard(t);
    walsh_hadamard(f);
    for (std::uint32_t w = 0; w < lane_values; ++w) {
        t[w] *= f[w];
    }
    walsh_hadamard(t);
    for (std::int64_t &x : t) {
        x /= static_cast<std::int64_t>(lane_values);
    }
    return t;
}

// The lane hulls a linear stage counts for one lane k: those of the plan
// whose output mask lies on lane k alone with its top bit at 14 or 15, best
// first, within hull_spread bits of weight of the best, at most `hulls` of
// them on at most max_hull_inputs distinct input masks (a table each).
struct lane_hull_set {
    std::vector<distinguisher> hulls;
    std::vector<std::uint64_t> inputs;
    std::vector<std::size_t> input_of; // hulls[i] is counted on table input_of[i]
    int top = 0;                       // the highest top bit of the output masks
};

constexpr std::size_t max_hull_inputs = 4;
// The classes of each lane of the last subkey tried one round down.
constexpr int linear_candidates = 16;
// The classes of each lane of the subkey before it tried with the key
// schedule's checks.
constexpr int linear_settle_classes = 4;

std::array<lane_hull_set, lane_count> select_lane_hulls(const std::vector<distinguisher> &list,
                                                        const attack_settings &settings)
{
    std::array<lane_hull_set, lane_count> sets;
    for (std::size_t k = 0; k < lane_count; ++k) {
        lane_hull_set &set = sets[k];
        for (const distinguisher &d : list) {
            const std::uint16_t mask = lane(d.out, k);
            if (d.out != static_cast<std::uint64_t>(mask) << (16 * k) || top_bit(mask) < 14 ||
                static_cast<int>(set.hulls.size()) >= std::max(1, settings.hulls) ||
                (!set.hulls.empty() && d.weight > set.hulls.front().weight + settings.hull_spread)) {
                continue;
            }
            const auto known = std::find(set.inputs.begin(), set.inputs.end(), d.in);
            if (known == set.inputs.end() && set.inputs.size() == max_hull_inputs) {
                continue;
            }
            set.input_of.push_back(static_cast<std::size_t>(known - set.inputs.begin()));
            if (known == set.inputs.end()) {
                set.inputs.push_back(d.in);
            }
            set.hulls.push_back(d);
            set.top = std::max(set.top, std::min(top_bit(mask), 15));
        }
    }
    return sets;
}

// The statistic of one lane over its hulls: for each class g (below
// 2^set.top), sum over the hulls of bias_i(g)^2 / texts, bias_i the
// convolution of its input's table with its output mask's parities. Under a
// wrong g each term is about chi-square with one degree of freedom and
// independent of the others (two hulls differ in their input or output
// mask, and the parity of the difference is balanced), so the sum is
// chi-square with as many degrees as hulls.
std::vector<double> lane_statistic(const std::vector<const std::vector<std::int64_t> *> &tables,
                                   const lane_hull_set &set, std::size_t k, std::uint16_t inverse, double texts)
{
    const std::uint32_t classes = 1U << set.top;
    std::vector<double> statistic(classes, 0);
    std::vector<std::vector<double>> spectra;
    for (const auto *table : tables) {
        spectra.emplace_back(table->begin(), table->end());
        walsh_hadamard(spectra.back());
    }
    std::vector<double> f;
    std::vector<double> product(lane_values);
    std::uint16_t transformed = 0;
    for (std::size_t i = 0; i < set.hulls.size(); ++i) {
        const std::uint16_t mask = lane(set.hulls[i].out, k);
        if (f.empty() || mask != transformed) {
            f = lane_parities<double>(inverse, mask);
            walsh_hadamard(f);
            transformed = mask;
        }
        const std::vector<double> &t = spectra[set.input_of[i]];
        for (std::uint32_t w = 0; w < lane_values; ++w) {
            product[w] = t[w] * f[w];
        }
        walsh_hadamard(product);
        // The transforms are exact in doubles: |bias| <= texts < 2^36.
        const double scale = 1.0 / (static_cast<double>(lane_values) * static_cast<double>(lane_values) * texts);
        for (std::uint32_t g = 0; g < classes; ++g) {
            statistic[g] += product[g] * product[g] * scale;
        }
    }
    return statistic;
}

// Matsui's second algorithm on one round, with several hulls a lane. For
// each lane k of the state y before it, hulls in_i . plaintext ^ out_i .
// y_k with out_i on lane k alone; y_k = M^-1(u_k ^ g_k), u_k lane k of
// rotl(c, n). Over known plaintexts a table per input mask counts, for each
// of the 2^16 values of u_k, the parity of in . plaintext (+1 or -1); each
// g's bias for a hull is a sum over its table, and the lane's statistic the
// sum of the squared normalised biases (lane_statistic). The texts are
// added in doublings until every lane's best statistic stands out of the
// noise, within the budget.
//
// `variants`: the subkey words to peel with, the found ones (variants[0])
// and the same with bit 14 of every lane of rotl(K, n) of the subkey just
// found flipped: a lane hull with top bit 14 leaves that bit open, and
// lane k here depends on it in lane k - 1 only (the rotation brings bits
// 14 and 15 of lane k - 1 to bits 7 and 8 of lane k), so the variant of
// lane k whose peak is higher settles it.
class linear_stage {
  public:
    static constexpr std::uint64_t linear_min_texts = std::uint64_t{1} << 16;

    linear_stage(const encryption_oracle &oracle, int rounds, std::vector<std::vector<std::uint64_t>> variants,
                 const attack_settings &settings, const attack_progress &progress, std::uint64_t &memory,
                 std::size_t attempt = 0, double budget = 0)
        : oracle_(oracle), rounds_(rounds), variants_(std::move(variants)), settings_(settings), progress_(progress),
          memory_(memory), attempt_(attempt), budget_(budget > 0 ? budget : settings.budget)
    {
    }

    struct result {
        stage_outcome outcome;
        std::array<std::size_t, lane_count> variant_of_lane{};
        std::array<int, lane_count> top{}; // the class bits of each lane
        bool hulls = false;                // every lane had a hull
    };

    result run(const std::vector<distinguisher> &list)
    {
        result r;
        stage_outcome &outcome = r.outcome;
        outcome.rounds = rounds_;
        const int n = oracle_.variant().rotation;
        sets_ = select_lane_hulls(list, settings_);
        double weakest = 0;
        for (std::size_t k = 0; k < lane_count; ++k) {
            if (sets_[k].hulls.empty()) {
                return r; // no hull for lane k: nothing found
            }
            outcome.tried.insert(outcome.tried.end(), sets_[k].hulls.begin(), sets_[k].hulls.end());
            weakest = std::max(weakest, sets_[k].hulls.front().weight);
            r.top[k] = sets_[k].top;
        }
        r.hulls = true;
        // Known plaintexts: factor / ELP of the weakest lane's best hull.
        // At least 2^16: near a right value, the values that differ from it
        // in a few high bits share most of its parities, and only more
        // texts than the noise alone needs set them apart.
        const std::uint64_t first =
            std::max({settings_.min_texts, linear_min_texts,
                      static_cast<std::uint64_t>(std::ceil(settings_.factor * std::exp2(2 * weakest)))});
        const auto limit = static_cast<std::uint64_t>(budget_ * static_cast<double>(first));
        std::size_t table_count = 0;
        for (std::size_t k = 0; k < lane_count; ++k) {
            offset_[k] = table_count;
            table_count += sets_[k].inputs.size();
        }
        table_count *= variants_.size();
        std::vector<std::vector<std::int64_t>> tables(table_count, std::vector<std::int64_t>(lane_values, 0));
        const unsigned threads = std::max(1U, settings_.threads);
        // The threads' tables (4 bytes an entry), the sums, the transforms.
        memory_ = std::max<std::uint64_t>(memory_, table_count * lane_values * (threads * 4ULL + 8ULL) +
                                                       (max_hull_inputs + 2) * lane_values * 8ULL +
                                                       threads * chunk_pairs * 32);
        std::uint64_t done = 0;
        for (std::uint64_t texts = first;; texts *= 2) {
            add_texts(done, texts - done, tables);
            done = texts;
            outcome.texts = done;
            judge(outcome, r.variant_of_lane, tables);
            if (std::all_of(outcome.lanes.begin(), outcome.lanes.end(),
                            [](const lane_outcome &l) { return l.found; })) {
                outcome.subkey = std::rotr(best_word(outcome), n);
                break;
            }
            if (texts * 2 > limit) {
                break;
            }
        }
        return r;
    }

    // The word of the lanes' best values, found or not.
    static std::uint64_t best_word(const stage_outcome &outcome)
    {
        std::uint64_t w = 0;
        for (std::size_t k = 0; k < lane_count; ++k) {
            w |= static_cast<std::uint64_t>(outcome.lanes[k].value) << (16 * k);
        }
        return w;
    }

  private:
    [[nodiscard]] std::size_t table_index(std::size_t v, std::size_t k, std::size_t input) const
    {
        return v * (offset_[lane_count - 1] + sets_[lane_count - 1].inputs.size()) + offset_[k] + input;
    }

    void add_texts(std::uint64_t from, std::uint64_t count, std::vector<std::vector<std::int64_t>> &tables)
    {
        const cipher_variant &variant = oracle_.variant();
        const int n = variant.rotation;
        const std::uint64_t salt = splitmix(
            settings_.seed ^ splitmix(std::uint64_t{0x11AE} + static_cast<std::uint64_t>(rounds_) * 64 + attempt_));
        const std::uint64_t chunks = (count + 2 * chunk_pairs - 1) / (2 * chunk_pairs);
        std::atomic<std::uint64_t> next{0};
        std::atomic<std::uint64_t> encrypted{0};
        std::mutex mutex;
        const std::uint64_t before = oracle_.queries();
        const std::size_t v_count = variants_.size();
        const auto work = [&](unsigned) {
            std::vector<std::vector<std::int32_t>> mine(tables.size(), std::vector<std::int32_t>(lane_values, 0));
            std::vector<std::uint64_t> plain(2 * chunk_pairs);
            std::vector<std::uint64_t> blocks(2 * chunk_pairs);
            std::array<std::array<std::int32_t, max_hull_inputs>, lane_count> sign{};
            for (std::uint64_t chunk = next++; chunk < chunks; chunk = next++) {
                const std::uint64_t start = chunk * 2 * chunk_pairs;
                const std::uint64_t size = std::min<std::uint64_t>(2 * chunk_pairs, count - start);
                for (std::uint64_t i = 0; i < size; ++i) {
                    plain[i] = splitmix(salt + from + start + i);
                }
                std::copy(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size), blocks.begin());
                oracle_.encrypt(std::span<std::uint64_t>(blocks.data(), size));
                for (std::uint64_t i = 0; i < size; ++i) {
                    for (std::size_t k = 0; k < lane_count; ++k) {
                        for (std::size_t a = 0; a < sets_[k].inputs.size(); ++a) {
                            sign[k][a] = (std::popcount(plain[i] & sets_[k].inputs[a]) & 1) != 0 ? -1 : 1;
                        }
                    }
                    for (std::size_t v = 0; v < v_count; ++v) {
                        std::uint64_t c = blocks[i];
                        for (const std::uint64_t subkey : variants_[v]) {
                            c = undo_round(c, subkey, variant);
                        }
                        const std::uint64_t u = std::rotl(c, n);
                        for (std::size_t k = 0; k < lane_count; ++k) {
                            const std::uint16_t uk = lane(u, k);
                            for (std::size_t a = 0; a < sets_[k].inputs.size(); ++a) {
                                mine[table_index(v, k, a)][uk] += sign[k][a];
                            }
                        }
                    }
                }
                encrypted += size;
            }
            const std::lock_guard<std::mutex> lock(mutex);
            for (std::size_t t = 0; t < tables.size(); ++t) {
                for (std::uint32_t u = 0; u < lane_values; ++u) {
                    tables[t][u] += mine[t][u];
                }
            }
        };
        const auto tick = [&] {
            if (progress_) {
                progress_(before + encrypted.load());
            }
        };
        run_on_threads(std::max(1U, settings_.threads), work, tick);
        tick();
    }

    void judge(stage_outcome &outcome, std::array<std::size_t, lane_count> &variant_of_lane,
               const std::vector<std::vector<std::int64_t>> &tables) const
    {
        const cipher_variant &variant = oracle_.variant();
        const double texts = static_cast<double>(outcome.texts);
        for (std::size_t k = 0; k < lane_count; ++k) {
            lane_outcome &l = outcome.lanes[k];
            l = lane_outcome{};
            const lane_hull_set &set = sets_[k];
            const std::uint32_t classes = 1U << set.top;
            l.scores.assign(classes, 0);
            std::size_t best_variant = 0;
            for (std::size_t v = 0; v < variants_.size(); ++v) {
                std::vector<const std::vector<std::int64_t> *> mine;
                for (std::size_t a = 0; a < set.inputs.size(); ++a) {
                    mine.push_back(&tables[table_index(v, k, a)]);
                }
                const std::vector<double> statistic = lane_statistic(mine, set, k, variant.inverse, texts);
                for (std::uint32_t g = 0; g < classes; ++g) {
                    const double score = statistic[g];
                    l.scores[g] = std::max(l.scores[g], score);
                    if (score > l.score) {
                        if (g != l.value) {
                            l.runner_up = l.value;
                            l.runner_up_score = l.score;
                        }
                        best_variant = v;
                        l.score = score;
                        l.value = static_cast<std::uint16_t>(g);
                    } else if (score > l.runner_up_score && g != l.value) {
                        l.runner_up = static_cast<std::uint16_t>(g);
                        l.runner_up_score = score;
                    }
                }
            }
            const int degrees = static_cast<int>(set.hulls.size());
            l.noise = degrees;
            // Fewer than `false_alarm` wrong classes of any variant above it.
            l.threshold = chi_square_quantile(degrees, settings_.false_alarm / (static_cast<double>(classes) *
                                                                                static_cast<double>(variants_.size())));
            l.found = l.score >= l.threshold;
            variant_of_lane[k] = best_variant;
            l.tied.clear();
            // The open bits top..14 of the lane (top < 15): the candidates
            // that the confirmation tries for the last subkey found.
            for (std::uint32_t high = classes; high < lane_classes && l.tied.size() < 8; high += classes) {
                l.tied.push_back(static_cast<std::uint16_t>(l.value | high));
            }
        }
    }

    const encryption_oracle &oracle_;
    int rounds_;
    std::vector<std::vector<std::uint64_t>> variants_;
    const attack_settings &settings_;
    const attack_progress &progress_;
    std::uint64_t &memory_;
    std::size_t attempt_;
    double budget_;
    std::array<lane_hull_set, lane_count> sets_;
    std::array<std::size_t, lane_count> offset_{};
};

// Rows of a linear system over GF(2) in the 128 key bits.
struct gf2_row {
    std::uint64_t low = 0;  // first half F, bit j
    std::uint64_t high = 0; // second half S, bit j
    bool value = false;
    // The subkey bits (of the first and the second subkey) this row sums.
    std::uint64_t first = 0;
    std::uint64_t second = 0;
};

// Gaussian elimination in place: the first rows (as many as the rank)
// come to have one pivot bit each, the others none; their pivots.
std::vector<int> eliminate(std::vector<gf2_row> &rows)
{
    std::vector<int> pivot_of_row;
    std::size_t rank = 0;
    for (int bit = 0; bit < 128 && rank < rows.size(); ++bit) {
        const auto has = [bit](const gf2_row &r) {
            return bit < 64 ? ((r.low >> bit) & 1U) != 0 : ((r.high >> (bit - 64)) & 1U) != 0;
        };
        std::size_t found = rank;
        while (found < rows.size() && !has(rows[found])) {
            ++found;
        }
        if (found == rows.size()) {
            continue;
        }
        std::swap(rows[rank], rows[found]);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (r != rank && has(rows[r])) {
                rows[r].low ^= rows[rank].low;
                rows[r].high ^= rows[rank].high;
                rows[r].value = rows[r].value != rows[rank].value;
                rows[r].first ^= rows[rank].first;
                rows[r].second ^= rows[rank].second;
            }
        }
        pivot_of_row.push_back(bit);
        ++rank;
    }
    return pivot_of_row;
}

// The rows of subkeys index and index + 1 in the 128 key bits (bit j of
// subkey i is bit j + 4i of F and bit j - 4i of S), without values.
std::vector<gf2_row> subkey_rows(int index)
{
    std::vector<gf2_row> rows;
    for (int which = 0; which < 2; ++which) {
        const int i = index + which;
        for (int j = 0; j < 64; ++j) {
            gf2_row row;
            row.low = std::uint64_t{1} << ((j + 4 * i) % 64);
            row.high = std::uint64_t{1} << (((j - 4 * i) % 64 + 64) % 64);
            (which == 0 ? row.first : row.second) = std::uint64_t{1} << j;
            rows.push_back(row);
        }
    }
    return rows;
}

} // namespace

distinguisher rotated(const distinguisher &d, int lanes_turned)
{
    distinguisher r = d;
    r.in = std::rotl(d.in, 16 * lanes_turned);
    r.out = std::rotl(d.out, 16 * lanes_turned);
    return r;
}

distinguisher_plan plan_from_characteristics(attack_kind kind, const cipher_variant &variant,
                                             const std::vector<std::vector<std::uint64_t>> &characteristics)
{
    distinguisher_plan plan;
    plan.kind = kind;
    // Zero rounds: every lane active with probability 1. Low odd lane
    // differences move the most carries, so they tell the most about a
    // lane; several, as each leaves some values tied.
    for (const std::uint64_t lane_difference :
         {0x0001U, 0x0003U, 0x0005U, 0x0009U, 0x0011U, 0x0101U, 0x0007U, 0x1001U}) {
        const std::uint64_t d = in_all_lanes(static_cast<std::uint16_t>(lane_difference));
        plan.by_rounds[0].push_back(distinguisher{d, d, 0, 0});
    }
    const lane_sbox sbox{variant.multiplier, lane_bits};
    const trail_kind trail = kind == attack_kind::differential ? trail_kind::differential : trail_kind::linear;
    // Every run of consecutive rounds of every characteristic is one of
    // fewer rounds: the windows give each round count several inputs.
    std::array<std::vector<distinguisher>, 16> found;
    for (const auto &words : characteristics) {
        for (std::size_t first = 0; first + 1 < words.size(); ++first) {
            for (std::size_t last = first + 1; last < words.size() && last - first < found.size(); ++last) {
                const std::vector<std::uint64_t> window(words.begin() + static_cast<std::ptrdiff_t>(first),
                                                        words.begin() + static_cast<std::ptrdiff_t>(last) + 1);
                const auto weight = characteristic_weight(sbox, trail, variant.rotation, window);
                if (!weight) {
                    continue;
                }
                const int rounds = static_cast<int>(last - first);
                found[static_cast<std::size_t>(rounds)].push_back(
                    distinguisher{window.front(), window.back(), *weight, rounds});
            }
        }
    }
    for (std::size_t rounds = 1; rounds < found.size(); ++rounds) {
        auto &list = found[rounds];
        std::stable_sort(list.begin(), list.end(),
                         [](const distinguisher &a, const distinguisher &b) { return a.weight < b.weight; });
        for (const distinguisher &d : list) {
            for (int turn = 0; turn < 4; ++turn) {
                const distinguisher r = rotated(d, turn);
                auto &plan_list = plan.by_rounds[rounds];
                if (std::none_of(plan_list.begin(), plan_list.end(),
                                 [&](const distinguisher &o) { return o.in == r.in && o.out == r.out; })) {
                    plan_list.push_back(r);
                }
            }
        }
    }
    return plan;
}

distinguisher_plan plan_from_lane_hulls(const cipher_variant &variant, int rounds, unsigned threads,
                                        const std::function<void(int round)> &progress)
{
    distinguisher_plan plan;
    plan.kind = attack_kind::linear;
    const int n = variant.rotation;
    // Backwards: the mask on the state after round r, rotated left by n, is
    // a mask on the multiply's output; through the inverse multiply's lane
    // tables and the left rotation round by round, the best input masks
    // (rotated left once more) for each round count.
    const lane_transitions transitions(lane_sbox{variant.inverse, lane_bits}, trail_kind::linear);
    propagation_config config;
    config.rotation = 64 - n;
    config.rounds = std::clamp(rounds, 1, 15);
    config.states = lane_hull_states;
    config.threads = std::max(1U, threads);
    config.top_outputs = lane_hull_inputs;
    std::array<std::vector<distinguisher>, 16> found;
    for (const std::uint16_t mask : lane_hull_masks) {
        found[0].push_back(distinguisher{mask, mask, 0, 0});
        const propagation_result result =
            propagate(transitions, {std::rotl(std::uint64_t{mask}, n), {}}, config, std::nullopt, [&](int round) {
                if (progress) {
                    progress(round);
                }
            });
        for (const propagation_round &row : result.rounds) {
            if (!std::isfinite(row.best_log2)) {
                continue;
            }
            auto &list = found[static_cast<std::size_t>(row.round)];
            list.push_back(distinguisher{std::rotr(row.best_output, n), mask, -row.best_log2 / 2, row.round});
            // The next inputs of the same output mask: other hulls of the lane.
            for (const auto &[input, log2_elp] : row.top) {
                if (input != row.best_output && std::isfinite(log2_elp)) {
                    list.push_back(distinguisher{std::rotr(input, n), mask, -log2_elp / 2, row.round});
                }
            }
        }
    }
    for (std::size_t r = 0; r < found.size(); ++r) {
        std::stable_sort(found[r].begin(), found[r].end(),
                         [](const distinguisher &a, const distinguisher &b) { return a.weight < b.weight; });
        for (const distinguisher &d : found[r]) {
            for (int turn = 0; turn < 4; ++turn) {
                plan.by_rounds[r].push_back(rotated(d, turn));
            }
        }
    }
    return plan;
}

std::uint16_t lane_of_subkey(std::uint64_t subkey, int lane_index, int rotation)
{
    return lane(std::rotl(subkey, rotation), static_cast<std::size_t>(lane_index));
}

int right_rank(const lane_outcome &l, std::uint16_t right)
{
    if (l.scores.empty()) {
        return 0;
    }
    const std::uint32_t right_class = right & static_cast<std::uint32_t>(l.scores.size() - 1);
    const double score = l.scores[right_class];
    int rank = 1;
    for (std::uint32_t g = 0; g < l.scores.size(); ++g) {
        rank += static_cast<int>(g != right_class && l.scores[g] >= score);
    }
    return rank;
}

std::vector<std::uint32_t> count_lane_candidates(std::uint16_t multiplier, std::uint16_t delta,
                                                 const std::vector<std::pair<std::uint16_t, std::uint16_t>> &pairs)
{
    const lane_solutions solutions(multiplier, delta);
    std::vector<std::uint32_t> counts(lane_values, 0);
    for (const auto &pair : pairs) {
        const std::uint16_t u0 = pair.first;
        solutions.for_each(static_cast<std::uint16_t>(u0 ^ pair.second),
                           [&](std::uint16_t v) { ++counts[static_cast<std::uint16_t>(u0 ^ v)]; });
    }
    return counts;
}

std::vector<std::int64_t> linear_lane_biases(std::uint16_t multiplier, std::uint16_t mask,
                                             const std::vector<std::pair<std::uint16_t, bool>> &texts)
{
    std::vector<std::int64_t> table(lane_values, 0);
    for (const auto &[u, odd] : texts) {
        table[u] += odd ? -1 : 1;
    }
    return lane_biases(table, inverse_mod_65536(multiplier), mask);
}

std::vector<double> linear_lane_statistic(std::uint16_t multiplier,
                                          const std::vector<std::pair<std::uint64_t, std::uint16_t>> &hulls,
                                          const std::vector<std::pair<std::uint64_t, std::uint16_t>> &texts)
{
    lane_hull_set set;
    for (const auto &[in, mask] : hulls) {
        const auto known = std::find(set.inputs.begin(), set.inputs.end(), in);
        set.input_of.push_back(static_cast<std::size_t>(known - set.inputs.begin()));
        if (known == set.inputs.end()) {
            set.inputs.push_back(in);
        }
        set.hulls.push_back(distinguisher{in, mask, 0, 0});
        set.top = std::max(set.top, std::min(top_bit(mask), 15));
    }
    std::vector<std::vector<std::int64_t>> tables(set.inputs.size(), std::vector<std::int64_t>(lane_values, 0));
    for (const auto &[plain, u] : texts) {
        for (std::size_t a = 0; a < set.inputs.size(); ++a) {
            tables[a][u] += (std::popcount(plain & set.inputs[a]) & 1) != 0 ? -1 : 1;
        }
    }
    std::vector<const std::vector<std::int64_t> *> pointers;
    pointers.reserve(tables.size());
    for (const auto &table : tables) {
        pointers.push_back(&table);
    }
    return lane_statistic(pointers, set, 0, inverse_mod_65536(multiplier), static_cast<double>(texts.size()));
}

std::optional<cipher_key> key_from_subkeys(const cipher_variant &variant, int index, std::uint64_t first,
                                           std::uint64_t second)
{
    if (index < 0 || index + 1 > 16) {
        return std::nullopt;
    }
    // Under the zero key the schedule gives its constants alone (zero for
    // the plain schedule): what is linear in the key is the rest.
    const cipher_key zero{};
    const key_schedule offset = schedule_key_variant(zero.data(), variant);
    std::vector<gf2_row> rows = subkey_rows(index);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int which = r < 64 ? 0 : 1;
        const std::uint64_t subkey = (which == 0 ? first : second) ^ offset.subkey[index + which];
        rows[r].value = ((subkey >> (r % 64)) & 1U) != 0;
    }
    // Gaussian elimination; the free bits stay 0.
    const std::vector<int> pivot_of_row = eliminate(rows);
    const std::size_t rank = pivot_of_row.size();
    for (std::size_t r = rank; r < rows.size(); ++r) {
        if (rows[r].value) {
            return std::nullopt; // the two subkeys cannot come from one key
        }
    }
    std::uint64_t f = 0;
    std::uint64_t s = 0;
    for (std::size_t r = 0; r < rank; ++r) {
        if (!rows[r].value) {
            continue;
        }
        const int bit = pivot_of_row[r];
        if (bit < 64) {
            f |= std::uint64_t{1} << bit;
        } else {
            s |= std::uint64_t{1} << (bit - 64);
        }
    }
    cipher_key key{};
    store_le64(key.data(), f);
    store_le64(key.data() + 8, s);
    const key_schedule check = schedule_key_variant(key.data(), variant);
    if (check.subkey[index] != first || check.subkey[index + 1] != second) {
        return std::nullopt;
    }
    return key;
}

namespace {

// The parity checks that subkeys index and index + 1 of one key pass: the
// schedule maps the 128 key bits to the two subkeys with rank 120, so 8
// sums of their bits are fixed. A check: masks on the two subkeys and the
// parity of their bits under them. Cheaper than solving for the key.
struct subkey_check {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    bool parity = false;
};

std::vector<subkey_check> subkey_checks(const cipher_variant &variant, int index)
{
    std::vector<gf2_row> rows = subkey_rows(index);
    const std::size_t rank = eliminate(rows).size();
    // What the schedule adds whatever the key (its constants).
    const cipher_key zero{};
    const key_schedule offset = schedule_key_variant(zero.data(), variant);
    std::vector<subkey_check> checks;
    for (std::size_t r = rank; r < rows.size(); ++r) {
        subkey_check c{rows[r].first, rows[r].second, false};
        c.parity =
            ((std::popcount(c.first & offset.subkey[index]) + std::popcount(c.second & offset.subkey[index + 1])) &
             1) != 0;
        checks.push_back(c);
    }
    return checks;
}

bool passes_checks(const std::vector<subkey_check> &checks, std::uint64_t first, std::uint64_t second)
{
    return std::all_of(checks.begin(), checks.end(), [&](const subkey_check &c) {
        return ((std::popcount(c.first & first) + std::popcount(c.second & second)) & 1) == (c.parity ? 1 : 0);
    });
}

} // namespace

namespace attack_detail {

std::optional<cipher_key> settle_key(const cipher_variant &variant, std::uint64_t last, const stage_outcome &before,
                                     const std::vector<std::uint64_t> &plain, const std::vector<std::uint64_t> &cipher)
{
    const int n = variant.rotation;
    const std::vector<subkey_check> checks = subkey_checks(variant, variant.rounds - 1);
    // The candidates of the earlier subkey, lane by lane in rotl(., n).
    std::vector<std::uint64_t> earlier{0};
    for (std::size_t k = 0; k < lane_count; ++k) {
        std::vector<std::uint16_t> values{before.lanes[k].value};
        values.insert(values.end(), before.lanes[k].tied.begin(), before.lanes[k].tied.end());
        std::vector<std::uint64_t> next;
        for (const std::uint64_t w : earlier) {
            for (const std::uint16_t v : values) {
                next.push_back(w | static_cast<std::uint64_t>(v) << (16 * k));
            }
        }
        earlier = std::move(next);
    }
    for (const std::uint64_t w_before : earlier) {
        for (unsigned t = 0; t < 16; ++t) {
            std::uint64_t top = 0;
            for (std::size_t k = 0; k < lane_count; ++k) {
                top |= static_cast<std::uint64_t>((t >> k) & 1U) << (16 * k + 15);
            }
            // A wrong bit 15 in K_R moves the peeled state by `top`, which
            // the subkey found before it took on.
            const std::uint64_t k_last = last ^ std::rotr(top, n);
            for (unsigned s = 0; s < 16; ++s) {
                std::uint64_t top_before = 0;
                for (std::size_t k = 0; k < lane_count; ++k) {
                    top_before |= static_cast<std::uint64_t>((s >> k) & 1U) << (16 * k + 15);
                }
                const std::uint64_t k_before = std::rotr(w_before ^ top_before, n) ^ top;
                if (!passes_checks(checks, k_before, k_last)) {
                    continue;
                }
                const auto key = key_from_subkeys(variant, variant.rounds - 1, k_before, k_last);
                if (!key) {
                    continue;
                }
                const key_schedule schedule = schedule_key_variant(key->data(), variant);
                std::vector<unsigned char> bytes(plain.size() * 8);
                for (std::size_t i = 0; i < plain.size(); ++i) {
                    store_le64(bytes.data() + 8 * i, plain[i]);
                }
                encrypt_blocks_variant(schedule, variant, bytes.data(), plain.size());
                bool same = true;
                for (std::size_t i = 0; i < plain.size(); ++i) {
                    same = same && load_le64(bytes.data() + 8 * i) == cipher[i];
                }
                if (same) {
                    return key;
                }
            }
        }
    }
    return std::nullopt;
}

std::string missing_lanes(const stage_outcome &stage)
{
    std::string text;
    for (std::size_t k = 0; k < lane_count; ++k) {
        if (!stage.lanes[k].found) {
            text += text.empty() ? "" : ", ";
            text += std::to_string(k);
        }
    }
    return text;
}

} // namespace attack_detail

namespace {

// The `count` classes of the highest scores, best first.
std::vector<std::uint16_t> top_classes(const std::vector<double> &scores, int count)
{
    std::vector<std::uint16_t> order(scores.size());
    for (std::size_t g = 0; g < order.size(); ++g) {
        order[g] = static_cast<std::uint16_t>(g);
    }
    const auto keep = static_cast<std::ptrdiff_t>(std::min(order.size(), static_cast<std::size_t>(count)));
    std::partial_sort(order.begin(), order.begin() + keep, order.end(),
                      [&](std::uint16_t a, std::uint16_t b) { return scores[a] > scores[b]; });
    order.resize(static_cast<std::size_t>(keep));
    return order;
}

// The linear recovery: K_R from the (R-1)-round lane hulls, K_(R-1) from
// the (R-2)-round ones one round down (with the open bit 14 of each lane
// of K_R settled there), the key from the two. The lanes of K_R are ranked,
// not only judged: a neighbour of the right value can lead under some keys,
// and one round down tells which lanes were right.
void recover_linear(const encryption_oracle &oracle, const distinguisher_plan &plan, const attack_settings &settings,
                    const attack_progress &progress, attack_outcome &outcome)
{
    const cipher_variant &variant = oracle.variant();
    const int n = variant.rotation;
    const auto failed = [](const stage_outcome &found) {
        return "no signal for subkey " + std::to_string(found.rounds) + " in lane(s) " + missing_lanes(found) +
               " after " + std::to_string(found.texts) +
               " known plaintexts: no lane's statistic stood out (the hulls' correlations too low under this key, "
               "or zero)";
    };
    linear_stage last_stage(oracle, variant.rounds, {{}}, settings, progress, outcome.memory_bytes);
    const auto last = last_stage.run(plan.by_rounds[static_cast<std::size_t>(variant.rounds - 1)]);
    outcome.stages.push_back(last.outcome);
    if (!last.hulls) {
        outcome.failure = "no lane hull of " + std::to_string(variant.rounds - 1) + " rounds for every lane";
        return;
    }
    if (!last.outcome.subkey) {
        outcome.failure = failed(last.outcome);
        return;
    }
    std::uint64_t open = 0;
    for (std::size_t k = 0; k < lane_count; ++k) {
        if (last.top[k] == 14) {
            open |= std::uint64_t{0x4000} << (16 * k);
        }
    }
    // Each lane's classes by score: the candidates of K_R, tried in order.
    // One round down, lane k of the peeled state depends on lane k - 1 of
    // K_R (and on the low bits of lane k, which the neighbours that lead
    // under some keys share), so a lane k found there confirms lane k - 1,
    // and the lanes not confirmed move on to their next candidate together.
    std::array<std::vector<std::uint16_t>, lane_count> candidates;
    for (std::size_t k = 0; k < lane_count; ++k) {
        candidates[k] = top_classes(last.outcome.lanes[k].scores, linear_candidates);
    }
    std::array<std::size_t, lane_count> index{};
    std::vector<std::uint64_t> plain(4);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = splitmix(splitmix(settings.seed ^ 0xF4E5ULL) + i);
    }
    std::vector<std::uint64_t> cipher = plain;
    oracle.encrypt(cipher);
    for (std::size_t attempt = 0; attempt < static_cast<std::size_t>(linear_candidates); ++attempt) {
        std::uint64_t w = 0;
        for (std::size_t k = 0; k < lane_count; ++k) {
            w |= static_cast<std::uint64_t>(candidates[k][index[k]]) << (16 * k);
        }
        const std::uint64_t k_last = std::rotr(w, n);
        std::vector<std::vector<std::uint64_t>> variants{{k_last}};
        if (open != 0) {
            variants.push_back({k_last ^ std::rotr(open, n)});
        }
        // A later try spends at most twice its first texts: a wrong lane of
        // K_R leaves its neighbour without signal at any count.
        linear_stage before_stage(oracle, variant.rounds - 1, variants, settings, progress, outcome.memory_bytes,
                                  attempt, attempt == 0 ? settings.budget : std::min(settings.budget, 2.0));
        auto before = before_stage.run(plan.by_rounds[static_cast<std::size_t>(variant.rounds - 2)]);
        outcome.stages.push_back(before.outcome);
        if (!before.hulls) {
            outcome.failure = "no lane hull of " + std::to_string(variant.rounds - 2) + " rounds for every lane";
            return;
        }
        std::uint64_t fix = 0;
        for (std::size_t k = 0; k < lane_count; ++k) {
            if (before.variant_of_lane[k] == 1) {
                fix |= std::uint64_t{0x4000} << (16 * ((k + lane_count - 1) % lane_count));
            }
        }
        const std::uint64_t settled = k_last ^ std::rotr(fix & open, n);
        // The lanes one round down are tried as they rank, their first few
        // classes each, even when some did not stand out: the key schedule's
        // checks and the fresh plaintexts decide.
        stage_outcome ranked = before.outcome;
        for (std::size_t k = 0; k < lane_count; ++k) {
            lane_outcome &l = ranked.lanes[k];
            const std::uint32_t classes = 1U << before.top[k];
            for (const std::uint16_t c : top_classes(l.scores, linear_settle_classes)) {
                for (std::uint32_t high = 0; high < lane_classes; high += classes) {
                    if ((c | high) != l.value) {
                        l.tied.push_back(static_cast<std::uint16_t>(c | high));
                    }
                }
            }
        }
        outcome.key = settle_key(variant, settled, ranked, plain, cipher);
        if (outcome.key) {
            outcome.stages.front().subkey = settled;
            outcome.failure.clear();
            return;
        }
        outcome.failure = before.outcome.subkey
                              ? "the subkeys found fit no key that encrypts the fresh plaintexts as the oracle does"
                              : failed(before.outcome);
        // Lane k one round down without signal: lane k - 1 of K_R moves on.
        // Every lane with signal and still no key: the lane behind the
        // weakest one (a neighbour of the right value leaves some signal).
        bool moved = false;
        std::size_t weakest = 0;
        for (std::size_t k = 0; k < lane_count; ++k) {
            const lane_outcome &l = before.outcome.lanes[k];
            const std::size_t previous = (k + lane_count - 1) % lane_count;
            if (!l.found && index[previous] + 1 < candidates[previous].size()) {
                ++index[previous];
                moved = true;
            }
            const lane_outcome &low = before.outcome.lanes[weakest];
            weakest = l.score / l.threshold < low.score / low.threshold ? k : weakest;
        }
        const std::size_t behind = (weakest + lane_count - 1) % lane_count;
        if (!moved && before.outcome.subkey && index[behind] + 1 < candidates[behind].size()) {
            ++index[behind];
            moved = true;
        }
        if (!moved) {
            return;
        }
    }
}

} // namespace

attack_outcome recover_key(const encryption_oracle &oracle, const distinguisher_plan &plan,
                           const attack_settings &settings, const attack_progress &progress)
{
    const auto start = std::chrono::steady_clock::now();
    attack_outcome outcome;
    const cipher_variant &variant = oracle.variant();
    const std::uint64_t queries_before = oracle.queries();
    const auto finish = [&] {
        outcome.queries = oracle.queries() - queries_before;
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return outcome;
    };
    if (variant.rounds < 2) {
        outcome.failure = "the attack needs at least 2 rounds";
        return finish();
    }
    const auto failed_stage = [](const stage_outcome &found) {
        return "no signal for subkey " + std::to_string(found.rounds) + " in lane(s) " + missing_lanes(found) +
               " after " + std::to_string(found.tried.size()) +
               " distinguisher(s): no right pairs stood out (probability 0 under this key, or too low for the "
               "texts)";
    };
    if (plan.kind == attack_kind::truncated) {
        recover_truncated(oracle, plan, settings, progress, outcome);
        return finish();
    }
    if (plan.kind == attack_kind::integral) {
        recover_integral(oracle, plan, settings, progress, outcome);
        return finish();
    }
    for (int r = variant.rounds; r >= variant.rounds - 1; --r) {
        if (plan.by_rounds[static_cast<std::size_t>(r - 1)].empty()) {
            outcome.failure = "no distinguisher of " + std::to_string(r - 1) + " rounds";
            return finish();
        }
    }
    if (plan.kind == attack_kind::linear) {
        recover_linear(oracle, plan, settings, progress, outcome);
        return finish();
    }
    peeled_oracle view{oracle, {}};
    {
        differential_stage stage(view, variant.rounds, false, settings, progress, outcome.memory_bytes, 0);
        outcome.stages.push_back(stage.run(plan.by_rounds[static_cast<std::size_t>(variant.rounds - 1)]));
        if (!outcome.stages.back().subkey) {
            (void)stage.complete(outcome.stages.back(), plan.by_rounds[static_cast<std::size_t>(variant.rounds - 2)]);
        }
    }
    const stage_outcome last = outcome.stages.front();
    if (!last.subkey) {
        outcome.failure = failed_stage(last);
        return finish();
    }
    // Fresh plaintexts confirm the key.
    std::vector<std::uint64_t> plain(4);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = splitmix(splitmix(settings.seed ^ 0xF4E5ULL) + i);
    }
    std::vector<std::uint64_t> cipher = plain;
    oracle.encrypt(cipher);
    // The last subkey as found, then with the lane of the narrowest lead
    // turned to its runner-up, and so on: a wrong lane shows only one round
    // down, where the peeled pairs give no signal.
    std::vector<std::uint64_t> tries{*last.subkey};
    std::array<std::size_t, lane_count> order{0, 1, 2, 3};
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return last.lanes[a].score - last.lanes[a].runner_up_score <
               last.lanes[b].score - last.lanes[b].runner_up_score;
    });
    for (std::size_t i = 0; i < lane_count && static_cast<int>(tries.size()) <= settings.retries; ++i) {
        const lane_outcome &l = last.lanes[order[i]];
        if (l.runner_up_score < l.threshold) {
            continue;
        }
        const std::uint64_t w = std::rotl(*last.subkey, variant.rotation) ^
                                (static_cast<std::uint64_t>(l.value ^ l.runner_up) << (16 * order[i]));
        tries.push_back(std::rotr(w, variant.rotation));
    }
    for (std::size_t attempt = 0; attempt < tries.size(); ++attempt) {
        view.known = {tries[attempt]};
        differential_stage stage(view, variant.rounds - 1, true, settings, progress, outcome.memory_bytes, attempt);
        outcome.stages.push_back(stage.run(plan.by_rounds[static_cast<std::size_t>(variant.rounds - 2)]));
        if (!outcome.stages.back().subkey && variant.rounds >= 3) {
            (void)stage.complete(outcome.stages.back(), plan.by_rounds[static_cast<std::size_t>(variant.rounds - 3)]);
        }
        const stage_outcome &found = outcome.stages.back();
        if (!found.subkey) {
            outcome.failure = failed_stage(found);
            continue;
        }
        outcome.key = settle_key(variant, tries[attempt], found, plain, cipher);
        if (outcome.key) {
            outcome.failure.clear();
            return finish();
        }
        outcome.failure = "the subkeys found fit no key that encrypts the fresh plaintexts as the oracle does";
    }
    return finish();
}

namespace {

// A standard normal draw from a counter (Box-Muller).
double normal_draw(std::uint64_t &state)
{
    const double u1 = (static_cast<double>(splitmix(state++) >> 11) + 0.5) * 0x1p-53;
    const double u2 = static_cast<double>(splitmix(state++) >> 11) * 0x1p-53;
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

// The linear model, key by key: under a fixed key a hull's correlation is
// normal of mean 0 and variance its ELP (many trails of key-dependent
// signs), independently for each hull. Simulated over many keys with the
// stages' own hulls, texts, doublings and thresholds.
attack_prediction predict_linear(const distinguisher_plan &plan, const cipher_variant &variant,
                                 const attack_settings &settings)
{
    constexpr int simulated = 4096;
    attack_prediction prediction;
    prediction.model = "hulls normal under a key: each hull's correlation c_i under a fixed key is normal of mean 0 "
                       "and variance its ELP (independent subkeys; the hulls independent), the right class's "
                       "statistic over N texts sum (sqrt(N) c_i + z_i)^2 with z_i standard normal, a wrong one's "
                       "chi-square with as many degrees as hulls; a lane is found when its statistic passes the "
                       "run's threshold, the texts doubled up to the budget; over 4096 simulated keys, the share "
                       "with the 8 lanes of the last two subkeys found, and their median texts";
    struct stage_model {
        std::array<lane_hull_set, lane_count> sets;
        std::uint64_t first = 0;
        std::uint64_t limit = 0;
        std::array<double, lane_count> threshold{};
    };
    std::vector<stage_model> stages;
    for (int r = variant.rounds; r >= variant.rounds - 1 && r >= 1; --r) {
        stage_model m;
        m.sets = select_lane_hulls(plan.by_rounds[static_cast<std::size_t>(r - 1)], settings);
        double weakest = 0;
        for (std::size_t k = 0; k < lane_count; ++k) {
            if (m.sets[k].hulls.empty()) {
                prediction.success = 0;
                prediction.queries = 0;
                return prediction;
            }
            weakest = std::max(weakest, m.sets[k].hulls.front().weight);
            // One round down, the two variants of the open bit 14.
            const double variants = r == variant.rounds ? 1 : 2;
            m.threshold[k] = chi_square_quantile(static_cast<int>(m.sets[k].hulls.size()),
                                                 settings.false_alarm / (std::exp2(m.sets[k].top) * variants));
        }
        m.first = std::max({settings.min_texts, linear_stage::linear_min_texts,
                            static_cast<std::uint64_t>(std::ceil(settings.factor * std::exp2(2 * weakest)))});
        m.limit = static_cast<std::uint64_t>(settings.budget * static_cast<double>(m.first));
        stages.push_back(m);
    }
    std::uint64_t state = 0x11AE5EEDULL;
    int successes = 0;
    std::vector<double> texts_of_success;
    std::vector<double> texts_of_all;
    for (int key = 0; key < simulated; ++key) {
        bool found_all = true;
        double texts = 4;
        for (const stage_model &m : stages) {
            std::uint64_t needed = 0;
            for (std::size_t k = 0; k < lane_count && found_all; ++k) {
                std::vector<double> c;
                for (const distinguisher &h : m.sets[k].hulls) {
                    c.push_back(std::exp2(-h.weight) * normal_draw(state));
                }
                bool found = false;
                for (std::uint64_t n = m.first; n <= m.limit && !found; n *= 2) {
                    double statistic = 0;
                    for (const double ci : c) {
                        const double x = std::sqrt(static_cast<double>(n)) * ci + normal_draw(state);
                        statistic += x * x;
                    }
                    if (statistic >= m.threshold[k]) {
                        found = true;
                        needed = std::max(needed, n);
                    }
                }
                found_all = found;
            }
            if (!found_all) {
                texts += static_cast<double>(std::bit_floor(m.limit));
                break;
            }
            texts += static_cast<double>(needed);
        }
        successes += found_all ? 1 : 0;
        (found_all ? texts_of_success : texts_of_all).push_back(texts);
    }
    texts_of_all.insert(texts_of_all.end(), texts_of_success.begin(), texts_of_success.end());
    std::sort(texts_of_all.begin(), texts_of_all.end());
    prediction.success = static_cast<double>(successes) / simulated;
    prediction.queries = texts_of_all[texts_of_all.size() / 2];
    return prediction;
}

} // namespace

attack_prediction predict(const distinguisher_plan &plan, const cipher_variant &variant,
                          const attack_settings &settings)
{
    const int rounds = variant.rounds;
    const std::uint16_t multiplier = variant.multiplier;
    if (plan.kind == attack_kind::truncated) {
        return predict_truncated(plan, variant, settings);
    }
    if (plan.kind == attack_kind::integral) {
        return predict_integral(plan, variant, settings);
    }
    attack_prediction prediction;
    if (plan.kind == attack_kind::linear) {
        return predict_linear(plan, variant, settings);
    }
    prediction.model = "Poisson: the right pairs of a distinguisher of probability p over factor/p pairs are "
                       "Poisson(factor); a lane is found when the right value's count reaches the detection "
                       "threshold (about 3 here, as the filter leaves almost no wrong pairs); the first "
                       "distinguishers that cover the four lanes of each of the last two subkeys are tried";
    prediction.success = 1;
    for (int r = rounds; r >= rounds - 1 && r >= 1; --r) {
        const auto &list = plan.by_rounds[static_cast<std::size_t>(r - 1)];
        std::array<bool, lane_count> covered{};
        double queries = 0;
        for (const distinguisher &d : list) {
            bool adds = false;
            for (std::size_t k = 0; k < lane_count; ++k) {
                const auto delta = lane(d.out, k);
                if (!covered[k] && informative(multiplier, delta)) {
                    adds = true;
                    covered[k] = true;
                }
            }
            if (adds) {
                queries += 2 * std::max(static_cast<double>(settings.min_texts),
                                        std::ceil(settings.factor * std::exp2(d.weight)));
                // P(Poisson(factor) >= 3)
                const double m = settings.factor;
                prediction.success *= 1 - std::exp(-m) * (1 + m + m * m / 2);
            }
        }
        prediction.queries += queries;
    }
    prediction.queries += 4;
    return prediction;
}

std::vector<attack_run> run_attacks(const cipher_variant &variant, const distinguisher_plan &plan,
                                    const attack_settings &settings, int keys, std::uint64_t seed,
                                    const std::function<void(int run, std::uint64_t queries)> &progress)
{
    std::vector<attack_run> runs;
    std::uint64_t state = seed;
    for (int i = 0; i < keys; ++i) {
        attack_run run;
        for (std::size_t b = 0; b < run.secret.size(); b += 8) {
            store_le64(run.secret.data() + b, splitmix(state++));
        }
        attack_settings mine = settings;
        mine.seed = splitmix(splitmix(seed ^ 0xA77AC4ULL) + static_cast<std::uint64_t>(i));
        const auto oracle = make_secret_oracle(variant, run.secret);
        const attack_outcome outcome = recover_key(*oracle, plan, mine, [&](std::uint64_t queries) {
            if (progress) {
                progress(i, queries);
            }
        });
        run.recovered = outcome.key;
        run.queries = outcome.queries;
        run.seconds = outcome.seconds;
        run.memory_bytes = outcome.memory_bytes;
        run.failure = outcome.failure;
        const key_schedule secret = schedule_key_variant(run.secret.data(), variant);
        if (run.recovered) {
            const key_schedule found = schedule_key_variant(run.recovered->data(), variant);
            run.success = std::equal(secret.subkey, secret.subkey + variant.rounds + 1, found.subkey);
        }
        if (!outcome.stages.empty()) {
            const stage_outcome &last = outcome.stages.front();
            run.distinguishers = static_cast<int>(last.tried.size());
            for (std::size_t k = 0; k < lane_count; ++k) {
                run.right_rank = std::max(
                    run.right_rank, right_rank(last.lanes[k], lane_of_subkey(secret.subkey[variant.rounds],
                                                                             static_cast<int>(k), variant.rotation)));
            }
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

double measure_query_rate(const cipher_variant &variant, unsigned threads, double seconds)
{
    const auto oracle = make_secret_oracle(variant, cipher_key{});
    std::atomic<std::uint64_t> done{0};
    const auto start = std::chrono::steady_clock::now();
    run_on_threads(std::max(1U, threads), [&](unsigned index) {
        std::vector<std::uint64_t> blocks(2 * chunk_pairs, index);
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
            oracle->encrypt(blocks);
            done += blocks.size();
        }
    });
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(done.load()) / elapsed;
}

std::vector<extrapolation_row> extrapolate(attack_kind kind, const std::vector<double> &best_weight_by_rounds,
                                           const std::vector<bool> &bound_only, double factor, double rate)
{
    std::vector<extrapolation_row> rows;
    for (int r = 2; r <= 16; ++r) {
        const auto index = static_cast<std::size_t>(r - 1);
        if (index >= best_weight_by_rounds.size()) {
            break;
        }
        extrapolation_row row;
        row.rounds = r;
        row.weight = best_weight_by_rounds[index];
        row.bound = index < bound_only.size() && bound_only[index];
        row.kind = kind;
        row.log2_queries = kind == attack_kind::differential ? std::log2(2 * 2 * factor) + row.weight
                                                             : std::log2(factor) + 2 * row.weight;
        row.log2_seconds = row.log2_queries - std::log2(rate);
        rows.push_back(row);
    }
    return rows;
}

attack_series run_attack_series(const attack_series_config &config, const attack_series_progress &progress)
{
    attack_series series;
    const cipher_variant &variant = config.variant;
    const auto note = [&](const std::string &what) {
        if (progress.note) {
            progress.note(what);
        }
    };
    const auto setup_start = std::chrono::steady_clock::now();
    note("tabulating the lane multiply");
    const lane_sbox_facts facts =
        compute_lane_sbox_facts({variant.multiplier, lane_bits}, config.settings.threads,
                                [&](std::uint64_t, std::uint64_t) { note("tabulating the lane multiply"); });
    // The best characteristics and trails by round count: the differential
    // plan, and the extrapolation of both kinds.
    std::array<std::vector<std::vector<std::uint64_t>>, 2> characteristics;
    std::array<std::vector<double>, 2> best_weight{std::vector<double>(16, 0), std::vector<double>(16, 0)};
    std::array<std::vector<bool>, 2> bound_only{std::vector<bool>(16, false), std::vector<bool>(16, false)};
    for (std::size_t which = 0; which < 2; ++which) {
        const trail_kind trail = which == 0 ? trail_kind::differential : trail_kind::linear;
        trail_config trails_config;
        trails_config.rotation = variant.rotation;
        trails_config.rounds = 15;
        trails_config.threads = config.settings.threads;
        // The differential search ends by itself well within its minute; the
        // linear one runs to its limit.
        trails_config.time_limit = which == 0 ? 60 : config.trail_time_limit;
        const trail_result trails = search_trails(facts, trail, trails_config, [&](trail_kind, int round, double) {
            note(std::string("searching ") + (which == 0 ? "characteristics" : "linear trails") + ", round " +
                 std::to_string(round));
        });
        for (const auto &row : trails.rounds) {
            if (row.searched) {
                characteristics[which].push_back(row.characteristic);
            }
            best_weight[which][static_cast<std::size_t>(row.round)] = row.searched ? row.weight : row.bound;
            bound_only[which][static_cast<std::size_t>(row.round)] = !row.searched;
        }
    }
    distinguisher_plan plan;
    if (config.kind == attack_kind::differential) {
        plan = plan_from_characteristics(attack_kind::differential, variant, characteristics[0]);
    } else if (config.kind == attack_kind::truncated) {
        note("measuring the truncated differentials under the attacker's own keys");
        plan = plan_truncated(variant, variant.rounds - 3, variant.rounds - 2, truncated_plan_keys,
                              truncated_plan_structures, config.settings.threads, config.seed ^ 0x71A2ULL,
                              &series.truncated_spread);
    } else if (config.kind == attack_kind::integral) {
        note("measuring the balanced bits of the cubes under the attacker's own keys");
        plan = plan_integral(variant, config.settings.threads, config.seed ^ 0x1E7AULL);
    } else {
        plan = plan_from_lane_hulls(variant, variant.rounds - 1, config.settings.threads, [&](int round) {
            note("propagating the lane hulls, round " + std::to_string(round));
        });
    }
    const auto last = static_cast<std::size_t>(variant.rounds - 1);
    if (config.given) {
        distinguisher given = *config.given;
        given.rounds = variant.rounds - 1;
        plan.by_rounds[last].clear();
        for (int turn = 0; turn < 4; ++turn) {
            plan.by_rounds[last].push_back(rotated(given, turn));
        }
    }
    series.first_tried = plan.by_rounds[last];
    if (config.kind == attack_kind::integral) {
        // One round before each of the last two subkeys.
        series.first_tried = plan.by_rounds[last];
        series.first_tried.insert(series.first_tried.end(), plan.by_rounds[last - 1].begin(),
                                  plan.by_rounds[last - 1].end());
    }
    if (config.kind == attack_kind::truncated) {
        // Two rounds before each of the last two subkeys.
        series.first_tried = plan.by_rounds[last - 1];
        series.first_tried.insert(series.first_tried.end(), plan.by_rounds[last - 2].begin(),
                                  plan.by_rounds[last - 2].end());
    }
    series.setup_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - setup_start).count();
    series.predicted = predict(plan, variant, config.settings);
    if (progress.predicted) {
        progress.predicted(series.predicted);
    }
    series.runs = run_attacks(variant, plan, config.settings, config.keys, config.seed, progress.run);
    note("measuring the rate of 16-round queries");
    series.rate = measure_query_rate(*make_variant(variant.multiplier, 16, variant.rotation, variant.schedule_kind),
                                     config.settings.threads, 0.5);
    for (std::size_t which = 0; which < 2; ++which) {
        const attack_kind kind = which == 0 ? attack_kind::differential : attack_kind::linear;
        const auto rows = extrapolate(kind, best_weight[which], bound_only[which], config.settings.factor, series.rate);
        series.extrapolation.insert(series.extrapolation.end(), rows.begin(), rows.end());
    }
    return series;
}

} // namespace lanemix::analysis
