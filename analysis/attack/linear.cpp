// The linear kind of key recovery: Matsui's second algorithm on one round
// with several lane hulls a lane, the lanes of the last subkey ranked by a
// table of counts, lane by lane; the model simulated key by key.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <numbers>

#include "analysis/attack/attack.h"
#include "analysis/attack/attack_internal.h"
#include "analysis/attack/testing.h"
#include "analysis/common/parallel.h"
#include "analysis/component/lane_sbox.h"
#include "analysis/differentials/differentials.h"
#include "cipher/multiplier.h"

namespace lanemix::analysis {

using namespace attack_detail;

namespace {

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

// A standard normal draw from a counter (Box-Muller).
double normal_draw(std::uint64_t &state)
{
    const double u1 = (static_cast<double>(splitmix(state++) >> 11) + 0.5) * 0x1p-53;
    const double u2 = static_cast<double>(splitmix(state++) >> 11) * 0x1p-53;
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

} // namespace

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

namespace attack_detail {

distinguisher_plan plan_linear(const attack_plan_inputs &inputs, attack_series & /*series*/)
{
    return plan_from_lane_hulls(inputs.variant, inputs.variant.rounds - 1, inputs.threads, [&](int round) {
        inputs.note("propagating the lane hulls, round " + std::to_string(round));
    });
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
    if (lacks_distinguishers(plan, variant.rounds, outcome)) {
        return;
    }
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
    const confirmation_texts fresh = draw_confirmation_texts(oracle, settings.seed);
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
        outcome.key = settle_key(variant, settled, ranked, fresh);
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

} // namespace attack_detail

} // namespace lanemix::analysis
