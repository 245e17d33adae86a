// The truncated kind of key recovery. A characteristic of this cipher
// holds under a few keys only; a set of inactive lanes sums over so many
// characteristics that it holds under every key about as often. The
// distinguisher is a structure of 2^16 plaintexts that differ in one lane
// (2^31 pairs, every difference of that lane) and the lanes S it leaves
// inactive two rounds before the ciphertext; the last round is undone by
// guessing one lane of its subkey, the round before it is seen without a
// key (see truncated_condition in attack.h).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>

#include "analysis/attack/attack.h"
#include "analysis/attack/attack_internal.h"
#include "analysis/attack/testing.h"
#include "analysis/common/parallel.h"
#include "cipher/multiplier.h"

namespace lanemix::analysis {

using namespace attack_detail;

namespace {

constexpr double structure_pairs = 65536.0 * 65535.0 / 2;
// The candidate pairs a structure may leave for the counting (each costs
// 2^15 lane evaluations); beyond, structures are cut to fewer texts.
constexpr double max_candidates = 512;
// A lane counted over structures is found, in the model, with this
// probability at the first count of structures.
constexpr double planned_success = 0.99;

// The noise of the pattern out (a random pair leaves each lane inactive
// with probability 2^-16) and its candidate pairs, a structure's share.
double random_share(std::uint64_t out)
{
    return std::exp2(-std::popcount(out));
}

// The count a lane's best value needs to be found: fewer than `alarm`
// false alarms over the 2^15 classes under Poisson(noise) alone; beyond a
// few hundred the normal approximation (the Poisson terms underflow).
double count_threshold(double noise, double alarm)
{
    if (noise < 200) {
        return detection_threshold(noise, alarm);
    }
    // z with P(N(0,1) > z) = alarm / classes, by bisection.
    const double tail = alarm / lane_classes;
    double low = 0;
    double high = 40;
    for (int i = 0; i < 100; ++i) {
        const double z = (low + high) / 2;
        (normal_tail(z) > tail ? low : high) = z;
    }
    return std::ceil(noise + high * std::sqrt(noise) + 1);
}

// How a distinguisher is run: texts a structure and the structures for
// the first count of one lane, with its right and wrong mean counts.
struct truncated_design {
    std::uint32_t texts = 65536;
    std::uint64_t structures = 1;
    double right = 0; // mean count of the right value a structure
    double wrong = 0; // of a wrong one
    double success = 0;
};

truncated_design design_of(const distinguisher &d, int rotation, double false_alarm)
{
    truncated_design design;
    const double share = std::exp2(-d.weight);
    const truncated_mask mask = truncated_condition(d.out, rotation);
    const double candidates = structure_pairs * (share + std::exp2(-std::popcount(mask.free)));
    if (candidates > max_candidates) {
        design.texts =
            static_cast<std::uint32_t>(std::max(32.0, std::floor(65536 * std::sqrt(max_candidates / candidates))));
    }
    const double pairs = static_cast<double>(design.texts) * (design.texts - 1) / 2;
    design.right = pairs * share;
    design.wrong = pairs * random_share(d.out);
    for (design.structures = 1; design.structures < (1ULL << 40); design.structures *= 2) {
        const auto t = static_cast<double>(design.structures);
        design.success = poisson_tail(t * design.right, count_threshold(t * design.wrong, false_alarm));
        if (design.success >= planned_success) {
            break;
        }
    }
    return design;
}

// The lanes where a word is 0, as a 4-bit set.
unsigned zero_lanes(std::uint64_t word)
{
    unsigned zero = 0;
    for (std::size_t k = 0; k < lane_count; ++k) {
        zero |= lane(word, k) == 0 ? 1U << k : 0U;
    }
    return zero;
}

// The lanes of a 4-bit set as a word mask.
std::uint64_t lanes_mask(unsigned set)
{
    std::uint64_t mask = 0;
    for (std::size_t k = 0; k < lane_count; ++k) {
        if ((set >> k) & 1U) {
            mask |= std::uint64_t{0xFFFF} << (16 * k);
        }
    }
    return mask;
}

// The pairs of words that agree on `mask`.
double agreeing_pairs(const std::vector<std::uint64_t> &words, std::uint64_t mask)
{
    std::vector<std::uint64_t> keyed(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        keyed[i] = words[i] & mask;
    }
    std::sort(keyed.begin(), keyed.end());
    double pairs = 0;
    for (std::size_t i = 0; i < keyed.size();) {
        std::size_t end = i + 1;
        while (end < keyed.size() && keyed[end] == keyed[i]) {
            ++end;
        }
        pairs += 0.5 * static_cast<double>(end - i) * static_cast<double>(end - i - 1);
        i = end;
    }
    return pairs;
}

// Pairs of a structure whose words agree on `mask`: (i, i') by index.
template <class Each>
void for_each_agreeing_pair(const std::vector<std::uint64_t> &words, std::uint64_t mask, Each each)
{
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        keyed[i] = {words[i] & mask, static_cast<std::uint32_t>(i)};
    }
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size();) {
        std::size_t end = i + 1;
        while (end < keyed.size() && keyed[end].first == keyed[i].first) {
            ++end;
        }
        for (std::size_t a = i; a < end; ++a) {
            for (std::size_t b = a + 1; b < end; ++b) {
                each(keyed[a].second, keyed[b].second);
            }
        }
        i = end;
    }
}

// A structure on lane `lane_index`: `texts` plaintexts equal to `base`
// outside it, distinct inside it, drawn from `state`.
std::vector<std::uint64_t> structure(int lane_index, std::uint32_t texts, std::uint64_t &state)
{
    const std::uint64_t outside = ~(std::uint64_t{0xFFFF} << (16 * lane_index));
    const std::uint64_t base = splitmix(state++) & outside;
    std::vector<std::uint16_t> values(lane_values);
    for (std::uint32_t v = 0; v < lane_values; ++v) {
        values[v] = static_cast<std::uint16_t>(v);
    }
    // The first `texts` of a shuffle.
    for (std::uint32_t i = 0; i < texts && i + 1 < lane_values; ++i) {
        const auto j = i + static_cast<std::uint32_t>(splitmix(state++) % (lane_values - i));
        std::swap(values[i], values[j]);
    }
    std::vector<std::uint64_t> blocks(texts);
    for (std::uint32_t i = 0; i < texts; ++i) {
        blocks[i] = base | static_cast<std::uint64_t>(values[i]) << (16 * lane_index);
    }
    return blocks;
}

// Encrypts `blocks` through `encrypt` on `threads` threads.
template <class Encrypt> void encrypt_on_threads(std::vector<std::uint64_t> &blocks, unsigned threads, Encrypt encrypt)
{
    constexpr std::size_t chunk = 4096;
    std::atomic<std::size_t> next{0};
    run_on_threads(threads, [&](unsigned) {
        for (std::size_t at = next.fetch_add(chunk); at < blocks.size(); at = next.fetch_add(chunk)) {
            encrypt(std::span<std::uint64_t>(blocks).subspan(at, std::min(chunk, blocks.size() - at)));
        }
    });
}

// Adds to counts[g] (g < 2^15) the pairs for which g meets the condition,
// on `threads` threads over ranges of g.
void count_pairs(const std::vector<std::uint16_t> &inverse_table, std::uint16_t guess,
                 const std::vector<std::pair<std::uint16_t, std::uint16_t>> &pairs, std::vector<std::uint32_t> &counts,
                 unsigned threads)
{
    constexpr std::uint32_t range = 1024;
    std::atomic<std::uint32_t> next{0};
    run_on_threads(threads, [&](unsigned) {
        for (std::uint32_t from = next.fetch_add(range); from < lane_classes; from = next.fetch_add(range)) {
            for (std::uint32_t g = from; g < from + range; ++g) {
                std::uint32_t hits = 0;
                for (const auto &[u, v] : pairs) {
                    hits += ((inverse_table[u ^ g] ^ inverse_table[v ^ g]) & guess) == 0 ? 1U : 0U;
                }
                counts[g] += hits;
            }
        }
    });
}

// Whether class `best` beats the classes nearest to it in count (at most
// `rivals` of those that reach `threshold`) on the pairs that count one of
// the two and not the other: a sign test, the leader's excess at least 3
// deviations of a fair split. The complement of the right value (all 15
// bits flipped) shares about nine tenths of its right pairs.
bool leads(const std::vector<std::uint16_t> &inverse_table, std::uint16_t guess,
           const std::vector<std::pair<std::uint16_t, std::uint16_t>> &pairs, const std::vector<std::uint32_t> &counts,
           std::uint32_t best, double threshold)
{
    constexpr std::size_t rivals = 8;
    std::vector<std::uint32_t> above;
    for (std::uint32_t g = 0; g < lane_classes; ++g) {
        if (g != best && counts[g] >= threshold) {
            above.push_back(g);
        }
    }
    const auto by_count = [&](std::uint32_t a, std::uint32_t b) { return counts[a] > counts[b]; };
    const std::size_t kept = std::min(rivals, above.size());
    std::partial_sort(above.begin(), above.begin() + static_cast<std::ptrdiff_t>(kept), above.end(), by_count);
    above.resize(kept);
    const auto meets = [&](std::uint32_t g, const std::pair<std::uint16_t, std::uint16_t> &p) {
        return ((inverse_table[p.first ^ g] ^ inverse_table[p.second ^ g]) & guess) == 0;
    };
    for (const std::uint32_t g : above) {
        double only_best = 0;
        double only_rival = 0;
        for (const auto &p : pairs) {
            const bool b = meets(best, p);
            const bool r = meets(g, p);
            only_best += b && !r ? 1 : 0;
            only_rival += r && !b ? 1 : 0;
        }
        if (only_best <= only_rival || only_best - only_rival < 3 * std::sqrt(only_best + only_rival)) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint16_t> inverse_lane_table(std::uint16_t inverse)
{
    std::vector<std::uint16_t> table(lane_values);
    for (std::uint32_t v = 0; v < lane_values; ++v) {
        table[v] = times(static_cast<std::uint16_t>(v), inverse);
    }
    return table;
}

// One subkey (that of the last round of `view`) from the truncated
// distinguishers of two rounds fewer, one for each lane counted.
stage_outcome run_stage(const peeled_oracle &view, int rounds, const std::vector<distinguisher> &list,
                        const attack_settings &settings, const attack_progress &progress, std::uint64_t &memory,
                        std::uint64_t &state)
{
    const cipher_variant &variant = view.oracle.variant();
    const int n = variant.rotation;
    const std::vector<std::uint16_t> inverse_table = inverse_lane_table(variant.inverse);
    stage_outcome stage;
    stage.rounds = rounds;
    std::uint64_t right_word = 0;
    for (const distinguisher &d : list) {
        const truncated_mask mask = truncated_condition(d.out, n);
        if (mask.guessed < 0 || stage.lanes[static_cast<std::size_t>(mask.guessed)].found) {
            continue;
        }
        const auto k = static_cast<std::size_t>(mask.guessed);
        stage.tried.push_back(d);
        const truncated_design design = design_of(d, variant.rotation, settings.false_alarm);
        const auto limit = static_cast<std::uint64_t>(
            std::max(1.0, std::floor(settings.budget * static_cast<double>(design.structures))));
        std::vector<std::uint32_t> counts(lane_classes, 0);
        lane_outcome &result = stage.lanes[k];
        // Every pair counted, for the test of the leader against its rivals.
        std::vector<std::pair<std::uint16_t, std::uint16_t>> kept;
        std::uint64_t done = 0;
        for (std::uint64_t batch = design.structures; done < limit && !result.found; batch = done) {
            for (std::uint64_t s = 0; s < batch && done < limit; ++s, ++done) {
                std::vector<std::uint64_t> blocks = structure(std::countr_zero(d.in) / 16, design.texts, state);
                stage.texts += blocks.size();
                encrypt_on_threads(blocks, settings.threads,
                                   [&](std::span<std::uint64_t> part) { view.encrypt(part); });
                for (std::uint64_t &block : blocks) {
                    block = std::rotl(block, n);
                }
                std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
                for_each_agreeing_pair(blocks, mask.free, [&](std::uint32_t a, std::uint32_t b) {
                    pairs.emplace_back(lane(blocks[a], k), lane(blocks[b], k));
                });
                stage.survivors += pairs.size();
                memory = std::max<std::uint64_t>(memory, blocks.size() * 24 + (pairs.size() + kept.size()) * 4 +
                                                             counts.size() * 4 + inverse_table.size() * 2);
                count_pairs(inverse_table, mask.guess, pairs, counts, settings.threads);
                kept.insert(kept.end(), pairs.begin(), pairs.end());
                if (progress) {
                    progress(view.oracle.queries());
                }
            }
            double total = 0;
            std::uint32_t best = 0;
            for (std::uint32_t g = 0; g < lane_classes; ++g) {
                total += counts[g];
                best = counts[g] > counts[best] ? g : best;
            }
            result.noise = (total - counts[best]) / (lane_classes - 1);
            result.threshold = count_threshold(result.noise, settings.false_alarm);
            std::uint32_t second = best == 0 ? 1 : 0;
            for (std::uint32_t g = 0; g < lane_classes; ++g) {
                second = g != best && counts[g] > counts[second] ? g : second;
            }
            result.value = static_cast<std::uint16_t>(best);
            result.score = counts[best];
            result.runner_up = static_cast<std::uint16_t>(second);
            result.runner_up_score = counts[second];
            // Values near the right one (its complement, a flipped bit 14)
            // share most of its right pairs: the leader must beat each
            // value above the threshold on the pairs where they differ,
            // else more structures.
            result.found = result.score >= result.threshold &&
                           leads(inverse_table, mask.guess, kept, counts, best, result.threshold);
        }
        result.scores.assign(counts.begin(), counts.end());
        if (result.found) {
            right_word |= static_cast<std::uint64_t>(result.value) << (16 * k);
        }
    }
    if (std::all_of(stage.lanes.begin(), stage.lanes.end(), [](const lane_outcome &l) { return l.found; })) {
        stage.subkey = std::rotr(right_word, n);
    }
    return stage;
}

} // namespace

truncated_mask truncated_condition(std::uint64_t out, int rotation)
{
    truncated_mask mask;
    const std::uint64_t on_y = std::rotr(out, rotation);
    int guessed = 0;
    for (std::size_t k = 0; k < lane_count; ++k) {
        const std::uint16_t m = lane(on_y, k);
        if ((m & (m + 1U)) == 0) {
            // 0, or bits 0..b: the lowest bit of the multiply's difference
            // is that of its input.
            mask.free |= static_cast<std::uint64_t>(m) << (16 * k);
        } else {
            mask.guessed = static_cast<int>(k);
            mask.guess = m;
            ++guessed;
        }
    }
    if (guessed != 1) {
        mask.guessed = -1;
        mask.guess = 0;
    }
    return mask;
}

std::vector<std::uint32_t> count_truncated_lane(std::uint16_t multiplier, std::uint16_t guess,
                                                const std::vector<std::pair<std::uint16_t, std::uint16_t>> &pairs)
{
    std::vector<std::uint32_t> counts(lane_classes, 0);
    count_pairs(inverse_lane_table(inverse_mod_65536(multiplier)), guess, pairs, counts, 1);
    std::vector<std::uint32_t> all(lane_values);
    for (std::uint32_t g = 0; g < lane_values; ++g) {
        all[g] = counts[g & 0x7FFF];
    }
    return all;
}

distinguisher_plan plan_truncated(const cipher_variant &variant, int first, int last, int keys, int structures,
                                  unsigned threads, std::uint64_t seed, std::vector<std::pair<double, double>> *spread)
{
    distinguisher_plan plan;
    plan.kind = attack_kind::truncated;
    if (spread) {
        spread->assign(16, {0, 0});
    }
    std::uint64_t state = splitmix(seed ^ 0x7C0D3ULL);
    for (int r = std::max(first, 0); r <= std::min(last, 15); ++r) {
        // Pairs that leave each set inactive, under each key.
        std::vector<std::array<double, 16>> found(static_cast<std::size_t>(keys));
        for (int key_index = 0; key_index < keys; ++key_index) {
            cipher_key key{};
            for (std::size_t b = 0; b < key.size(); b += 8) {
                const std::uint64_t word = splitmix(state++);
                for (std::size_t i = 0; i < 8; ++i) {
                    key[b + i] = static_cast<unsigned char>(word >> (8 * i));
                }
            }
            // r rounds, then one more: its multiply's output differences
            // (rotl(c ^ c', n) lane by lane) are zero exactly where the
            // state after r rounds is.
            const auto oracle = make_secret_oracle(
                *make_variant(variant.multiplier, r + 1, variant.rotation, variant.schedule_kind), key);
            auto &per_set = found[static_cast<std::size_t>(key_index)];
            per_set.fill(0);
            for (int s = 0; s < structures; ++s) {
                std::vector<std::uint64_t> blocks = structure(0, lane_values, state);
                encrypt_on_threads(blocks, threads, [&](std::span<std::uint64_t> part) { oracle->encrypt(part); });
                for (std::uint64_t &block : blocks) {
                    block = std::rotl(block, variant.rotation);
                }
                for (unsigned set = 1; set < 16; ++set) {
                    per_set[set] += agreeing_pairs(blocks, lanes_mask(set));
                }
            }
        }
        // The set that needs the fewest texts for one lane, by the mean.
        std::optional<distinguisher> best;
        double best_texts = 0;
        for (unsigned set = 1; set < 16; ++set) {
            const std::uint64_t out = lanes_mask(set);
            if (truncated_condition(out, variant.rotation).guessed < 0) {
                continue;
            }
            double sum = 0;
            for (const auto &per_set : found) {
                sum += per_set[set];
            }
            if (sum == 0) {
                continue;
            }
            // (0, not -0, where every pair leaves the set inactive)
            distinguisher d{0xFFFF, out, std::max(0.0, -std::log2(sum / (structure_pairs * keys * structures))), r};
            const truncated_design design = design_of(d, variant.rotation, 1e-3);
            const double texts = static_cast<double>(design.structures) * design.texts;
            // Beyond the noise by 4 deviations over all the structures
            // measured, else not a distinguisher.
            const double noise = structure_pairs * keys * structures * random_share(out);
            if (sum - noise >= 4 * std::sqrt(noise) && design.right > design.wrong && (!best || texts < best_texts)) {
                best = d;
                best_texts = texts;
            }
        }
        if (!best) {
            continue;
        }
        if (spread) {
            const unsigned set = zero_lanes(~best->out);
            auto &[low, high] = (*spread)[static_cast<std::size_t>(r)];
            low = 1e300;
            for (const auto &per_set : found) {
                // A key without a pair: below one pair in the structures.
                const double w =
                    std::max(0.0, -std::log2(std::max(per_set[set], 0.5) / (structure_pairs * structures)));
                low = std::min(low, w);
                high = std::max(high, w);
            }
        }
        for (int turn = 0; turn < 4; ++turn) {
            plan.by_rounds[static_cast<std::size_t>(r)].push_back(rotated(*best, turn));
        }
    }
    return plan;
}

namespace attack_detail {

distinguisher_plan plan_truncated_series(const attack_plan_inputs &inputs, attack_series &series)
{
    inputs.note("measuring the truncated differentials under the attacker's own keys");
    return plan_truncated(inputs.variant, inputs.variant.rounds - 3, inputs.variant.rounds - 2, truncated_plan_keys,
                          truncated_plan_structures, inputs.threads, inputs.seed ^ 0x71A2ULL, &series.truncated_spread);
}

std::vector<distinguisher> truncated_first_tried(const distinguisher_plan &plan, int rounds)
{
    // Two rounds before each of the last two subkeys.
    const auto last = static_cast<std::size_t>(rounds - 1);
    std::vector<distinguisher> tried = plan.by_rounds[last - 1];
    tried.insert(tried.end(), plan.by_rounds[last - 2].begin(), plan.by_rounds[last - 2].end());
    return tried;
}

void recover_truncated(const encryption_oracle &oracle, const distinguisher_plan &plan, const attack_settings &settings,
                       const attack_progress &progress, attack_outcome &outcome)
{
    const cipher_variant &variant = oracle.variant();
    if (variant.rounds < 3) {
        outcome.failure = "the truncated attack needs at least 3 rounds (two subkeys, each two rounds after a "
                          "structure)";
        return;
    }
    for (int r = variant.rounds - 2; r >= variant.rounds - 3; --r) {
        if (plan.by_rounds[static_cast<std::size_t>(r)].empty()) {
            outcome.failure = "no truncated differential of " + std::to_string(r) + " rounds that beats the noise";
            return;
        }
    }
    const auto failed = [](const stage_outcome &found) {
        return "no signal for subkey " + std::to_string(found.rounds) + " in lane(s) " + missing_lanes(found) +
               " after " + std::to_string(found.texts) +
               " chosen plaintexts: no value's count stood out of the noise (the truncated differential too "
               "weak for the texts, or absent under this key)";
    };
    std::uint64_t state = splitmix(settings.seed ^ 0x57C0ULL);
    peeled_oracle view{oracle, {}};
    outcome.stages.push_back(run_stage(view, variant.rounds,
                                       plan.by_rounds[static_cast<std::size_t>(variant.rounds - 2)], settings, progress,
                                       outcome.memory_bytes, state));
    const stage_outcome last = outcome.stages.front();
    if (!last.subkey) {
        outcome.failure = failed(last);
        return;
    }
    view.known = {*last.subkey};
    outcome.stages.push_back(run_stage(view, variant.rounds - 1,
                                       plan.by_rounds[static_cast<std::size_t>(variant.rounds - 3)], settings, progress,
                                       outcome.memory_bytes, state));
    const stage_outcome &before = outcome.stages.back();
    if (!before.subkey) {
        outcome.failure = failed(before);
        return;
    }
    const confirmation_texts fresh = draw_confirmation_texts(oracle, settings.seed);
    outcome.key = settle_key(variant, *last.subkey, before, fresh);
    if (!outcome.key) {
        outcome.failure = "the subkeys found fit no key that encrypts the fresh plaintexts as the oracle does";
    }
}

attack_prediction predict_truncated(const distinguisher_plan &plan, const cipher_variant &variant,
                                    const attack_settings &settings)
{
    attack_prediction prediction;
    prediction.model = "Poisson, from the truncated differentials measured under the attacker's own random keys "
                       "(the mean share of a structure's pairs that leave the lanes inactive): over T structures "
                       "the right value of a lane counts Poisson(T x right pairs a structure), a wrong one "
                       "Poisson(T x the random pairs' 2^-16 a lane); T the fewest structures (a power of 2) for "
                       "which the right count reaches the detection threshold with probability 0.99; the product "
                       "over the 8 lanes of the last two subkeys";
    prediction.success = variant.rounds >= 3 ? 1 : 0;
    for (int r = variant.rounds - 2; r >= variant.rounds - 3 && r >= 0; --r) {
        const auto &list = plan.by_rounds[static_cast<std::size_t>(r)];
        if (list.empty()) {
            prediction.success = 0;
        }
        for (const distinguisher &d : list) {
            const truncated_design design = design_of(d, variant.rotation, settings.false_alarm);
            prediction.queries += static_cast<double>(design.structures) * design.texts;
            prediction.success *= design.success;
        }
    }
    prediction.queries += 4;
    return prediction;
}

} // namespace attack_detail

} // namespace lanemix::analysis
