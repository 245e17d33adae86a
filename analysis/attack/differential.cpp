// The differential kind of key recovery: (R-1)-round characteristics, pairs
// filtered by the lanes they leave inactive, each lane of the last subkey
// ranked by the right pairs it explains.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>

#include "analysis/attack/attack.h"
#include "analysis/attack/attack_internal.h"
#include "analysis/attack/testing.h"
#include "analysis/characteristics/trails.h"
#include "analysis/common/parallel.h"
#include "analysis/component/lane_sbox.h"
#include "cipher/multiplier.h"

namespace lanemix::analysis {

using namespace attack_detail;

namespace {

// For one lane difference delta before the multiply: the values v of the
// lane after it (before the subkey) for which M^-1(v) ^ M^-1(v ^ e) =
// delta, grouped by e. A pair whose ciphertext lanes u, u' differ by e
// counts the candidates g = u ^ v.
class lane_solutions {
  public:
    // Builds the table by a counting sort over all 65536 lane values z before the multiply. The
    // first pass computes the output difference e of each z and counts it, the prefix sum turns
    // the counts into group starts, and the last pass files the product of z under its e. Each z
    // lands in one group, so values_ is filled exactly.
    lane_solutions(std::uint16_t multiplier, std::uint16_t delta) : start_(lane_values + 1, 0), values_(lane_values)
    {
        std::vector<std::uint16_t> e_of(lane_values);
        for (std::uint32_t z = 0; z < lane_values; ++z) {
            const auto v = times(static_cast<std::uint16_t>(z), multiplier);
            e_of[z] = static_cast<std::uint16_t>(v ^ times(static_cast<std::uint16_t>(z ^ delta), multiplier));
            // Counting into slot e + 1 makes start_[e], after the prefix sum, the number of
            // entries with a smaller difference, which is where group e begins.
            ++start_[e_of[z] + 1U];
        }
        for (std::uint32_t e = 0; e < lane_values; ++e) {
            start_[e + 1] += start_[e];
        }
        // The write positions are a copy, since filling the groups advances them while start_ must
        // keep the bounds that count and for_each read.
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
    // One entry more than there are differences, so that the group of 0xFFFF also has an end to
    // read, at index 65536.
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
    // Tallies D(delta, e) over all z. For an odd multiplier, delta = 0x8000 always gives e =
    // 0x8000, so one tally is 65536, q is 2^32 / 2^32 = 1 and the lane is refused: such a pair
    // supports every subkey value alike.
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
            // Only active lanes get a table. An empty one is how passes() recognises a lane that
            // must show difference zero.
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
            // A lane with even one bit outside `known` is skipped, not tested in part, because the
            // table answers only for whole 16-bit differences.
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

// Recovers one subkey, the one after the rounds that `view` leaves unpeeled. run() adds up votes
// for each lane value over several distinguishers, and complete() may then supply a single lane
// that stayed open. Counts and noise belong to the object, so a new subkey or a new attempt needs
// a new stage. The view, settings, progress callback and memory figure are held by reference and
// must outlive it.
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

    // Expects `list` sorted by rising weight, as its first entry sets both the weight limit and
    // the budget. An empty list leaves every lane open and no subkey set.
    stage_outcome run(const std::vector<distinguisher> &list)
    {
        stage_outcome outcome;
        outcome.rounds = rounds_;
        const cipher_variant &variant = view_.oracle.variant();
        for (const distinguisher &d : list) {
            // About `factor` right pairs are expected at probability 2^-weight: factor 8 and
            // weight 10 ask for 8 * 1024 = 8192 pairs, unless min_texts is larger.
            const auto pairs_of = [&](const distinguisher &x) {
                return std::max(settings_.min_texts,
                                static_cast<std::uint64_t>(std::ceil(settings_.factor * std::exp2(x.weight))));
            };
            // Ends the stage instead of skipping the entry, at whichever limit comes first:
            // distinguishers used, weight above the lightest, or total cost. outcome.texts counts
            // pairs here, so both sides of the budget test are in the same unit.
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
            // Recorded before the pairs are drawn, because the new size of the list is the try
            // number that selects their plaintexts.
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
                    // Undoing a round computes rotl(c ^ subkey, n), which equals rotl(c, n) ^
                    // rotl(subkey, n). After this rotation each ciphertext lane therefore meets
                    // exactly one lane of the rotated subkey, and the four lanes can be counted
                    // apart from each other.
                    const auto u0 = lane(std::rotl(c0, variant.rotation), k);
                    const auto u1 = lane(std::rotl(c1, variant.rotation), k);
                    const auto e = static_cast<std::uint16_t>(u0 ^ u1);
                    // Adds the count that an arbitrary wrong value expects from this pair: its
                    // solutions spread over 65536 values, so 4 solutions add 4 / 65536. The
                    // detection threshold is computed from this sum.
                    noise_[k] += solutions.count(e) / static_cast<double>(lane_values);
                    // Each solution v proposes the subkey lane u0 ^ v: u0 = 0x1234 with v = 0x0034
                    // votes for 0x1200. A right pair always votes for the right value, while its
                    // other votes scatter.
                    solutions.for_each(e, [&](std::uint16_t v) { ++counts[static_cast<std::uint16_t>(u0 ^ v)]; });
                }
            }
            // All lanes are judged again on the counts so far, so a lane found earlier can open
            // again when new votes bring a tie or raise the threshold.
            judge(outcome);
        }
        if (std::all_of(outcome.lanes.begin(), outcome.lanes.end(), [](const lane_outcome &l) { return l.found; })) {
            std::uint64_t w = 0;
            for (std::size_t k = 0; k < lane_count; ++k) {
                w |= static_cast<std::uint64_t>(outcome.lanes[k].value) << (16 * k);
            }
            // The lanes were found in the rotated frame, so the joined word is turned back to give
            // the subkey itself. Bit 15 of each lane is still zero here and is left for settle_key
            // to decide.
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
        // With two lanes open the search would cover 2^30 values instead of 2^15, so only a single
        // gap is tried.
        if (open != 1) {
            return std::nullopt;
        }
        // Marks the difference bits that do not depend on the missing lane. Its 16 bits are moved
        // by the rotation and usually straddle two lanes: missing lane 1 and a rotation of 5 would
        // spoil bits 21 to 36, leaving lanes 0 and 3 to test.
        const std::uint64_t known = ~std::rotl(std::uint64_t{0xFFFF} << (16 * missing), n);
        // The missing lane is set to zero here. That spoils only the same lane of the peeled
        // state, as undo_round multiplies each lane separately.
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
            // Try numbers from 1001 upwards keep these plaintexts apart from those of the first
            // thousand tries of run() in the same stage.
            const auto survivors = gather(d, pairs, 1000 + tried, [&](std::uint64_t c0, std::uint64_t c1) {
                return filter.passes(std::rotl(undo_round(c0, partial, variant) ^ undo_round(c1, partial, variant), n),
                                     known);
            });
            // Counted before the survivors are looked at, since the encryptions are spent whether
            // or not they help.
            found.texts += pairs;
            // No survivors means nothing to vote with. The upper limit bounds the work below: 2^14
            // survivors times 2^15 lane values are already 2^29 pair tests for one distinguisher.
            if (survivors.empty() || survivors.size() > max_completion_survivors) {
                continue;
            }
            std::uint32_t best = 0;
            std::uint32_t best_count = 0;
            std::uint32_t second = 0;
            // Half the values suffice. Flipping bit 15 of the guess flips bit 15 of both peeled
            // lanes, as the multiplier's inverse is odd, and that cancels in their difference.
            for (std::uint32_t g = 0; g < lane_classes; ++g) {
                const std::uint64_t subkey = std::rotr(w | static_cast<std::uint64_t>(g) << (16 * missing), n);
                std::uint32_t count = 0;
                for (const auto &[c0, c1] : survivors) {
                    count +=
                        filter.passes(std::rotl(undo_round(c0, subkey, variant) ^ undo_round(c1, subkey, variant), n))
                            ? 1U
                            : 0U;
                }
                // An equal count goes to the second branch, so a tie ends with second ==
                // best_count and fails the strict comparison after the loop.
                if (count > best_count) {
                    second = best_count;
                    best_count = count;
                    best = g;
                } else if (count > second) {
                    second = count;
                }
            }
            // Needs three surviving pairs and a clear lead. The stage outcome is then completed in
            // place, so the caller can read the subkey there and ignore the return value.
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

    // Turns the accumulated votes into a verdict for each lane: best value, runner-up, threshold
    // and ties. It changes no counts, so it can be called after every distinguisher.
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
            // Values g and g ^ 0x8000 always have equal counts, because the solutions v and v ^
            // 0x8000 come in pairs under an odd multiplier. Scanning both halves would tie every
            // lane with itself, so only the lower 32768 are compared.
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
                // Stops once four ties are listed, one more than allowed, which is enough to mark
                // the lane as open. With no votes at all, best stays 0 and the values 1, 2, 3 and
                // 4 fill the list, so an empty lane is not taken as found.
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
        // The subkey cancels in c0 ^ c1, so wrong pairs can be dropped here without guessing any
        // key bits.
        return gather(d, pairs, try_index, [&](std::uint64_t c0, std::uint64_t c1) {
            return filter.passes(std::rotl(c0 ^ c1, variant.rotation));
        });
    }

    // `pairs` pairs d.in apart through the view, those `keep` takes.
    template <class Keep> std::vector<std::pair<std::uint64_t, std::uint64_t>>
    gather(const distinguisher &d, std::uint64_t pairs, std::size_t try_index, const Keep &keep)
    {
        // The plaintexts depend on the seed, round count, try and attempt, but not on the thread
        // count. A repeated run therefore sees the same pairs, while a retry with another last
        // subkey draws different ones.
        const std::uint64_t salt =
            splitmix(settings_.seed ^ splitmix((static_cast<std::uint64_t>(rounds_) * 64 + try_index) * 64 + attempt_));
        // Rounds up: 10000 pairs make 3 chunks, the last with 1808 pairs.
        const std::uint64_t chunks = (pairs + chunk_pairs - 1) / chunk_pairs;
        std::atomic<std::uint64_t> next{0};
        std::atomic<std::uint64_t> done{0};
        std::mutex mutex;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> survivors;
        const unsigned threads = std::max(1U, settings_.threads);
        // Each worker holds two 8-byte blocks per pair of its chunk, 64 KiB in all. The figure is
        // a running maximum over the stages, not a sum.
        memory_ = std::max<std::uint64_t>(memory_, base_memory() + threads * chunk_pairs * 16);
        const std::uint64_t before = view_.oracle.queries();
        const auto work = [&](unsigned) {
            std::vector<std::uint64_t> blocks(2 * chunk_pairs);
            std::vector<std::pair<std::uint64_t, std::uint64_t>> mine;
            // The atomic counter hands each chunk to exactly one worker, and faster threads simply
            // take more of them.
            for (std::uint64_t chunk = next++; chunk < chunks; chunk = next++) {
                const std::uint64_t first = chunk * chunk_pairs;
                const std::uint64_t count = std::min(chunk_pairs, pairs - first);
                for (std::uint64_t i = 0; i < count; ++i) {
                    const std::uint64_t p = splitmix(salt + first + i);
                    blocks[2 * i] = p;
                    blocks[2 * i + 1] = p ^ d.in;
                }
                // Only the filled part of the buffer is sent. In a short last chunk the rest still
                // holds old blocks, which would be encrypted again and counted as queries.
                view_.encrypt(std::span<std::uint64_t>(blocks.data(), 2 * count));
                for (std::uint64_t i = 0; i < count; ++i) {
                    if (keep(blocks[2 * i], blocks[2 * i + 1])) {
                        mine.emplace_back(blocks[2 * i], blocks[2 * i + 1]);
                    }
                }
                done += count;
            }
            // Taken once per worker, after its last chunk, so the threads do not contend while
            // they encrypt.
            const std::lock_guard<std::mutex> lock(mutex);
            survivors.insert(survivors.end(), mine.begin(), mine.end());
        };
        const auto tick = [&] {
            if (progress_) {
                // Each pair is two queries, added to the oracle's count from before this call so
                // that progress keeps rising across stages.
                progress_(before + 2 * done.load());
            }
        };
        run_on_threads(threads, work, tick);
        // One more report after the workers have joined, so the callback sees the full count even
        // if the run was over between two ticks.
        tick();
        // The order in which the threads ended must not change the counts'
        // ties.
        std::sort(survivors.begin(), survivors.end());
        memory_ = std::max<std::uint64_t>(memory_, base_memory() + survivors.size() * 16);
        return survivors;
    }

    // An estimate in bytes: 1048576 for the counters, 393216 for the solutions (4 for each start
    // and 2 for each value) and 32768 for the filter at one bit an entry, 1474560 together.
    static std::uint64_t base_memory()
    {
        // The lane counters, one table of solutions and the filter's.
        return lane_count * lane_values * 4ULL + lane_values * 6ULL + lane_count * lane_values / 8ULL;
    }

    // Bounds the combinations settle_key has to try: with the best value, at most four candidates
    // a lane.
    static constexpr std::size_t max_tied = 3;
    const peeled_oracle &view_;
    int rounds_;
    bool final_;
    const attack_settings &settings_;
    const attack_progress &progress_;
    // Refers to the caller's figure, which every stage of one attack raises in turn.
    std::uint64_t &memory_;
    std::size_t attempt_;
    // Votes for each lane, indexed by the candidate value of the rotated subkey's lane. They add
    // up over the distinguishers of a run, so weak signals can combine.
    std::array<std::vector<std::uint32_t>, lane_count> counts_;
    std::array<double, lane_count> noise_{};
};

} // namespace

// Fills the plan by round count: fixed lane differences for zero rounds, then windows cut from the
// characteristics, lightest first. The stages depend on that order when they take the front entry
// as the cheapest.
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
        // Input and output are the same difference at weight 0, so every pair is a right pair and
        // a few texts are enough.
        plan.by_rounds[0].push_back(distinguisher{d, d, 0, 0});
    }
    const lane_sbox sbox{variant.multiplier, lane_bits};
    const trail_kind trail = kind == attack_kind::differential ? trail_kind::differential : trail_kind::linear;
    // Every run of consecutive rounds of every characteristic is one of
    // fewer rounds: the windows give each round count several inputs.
    std::array<std::vector<distinguisher>, 16> found;
    for (const auto &words : characteristics) {
        for (std::size_t first = 0; first + 1 < words.size(); ++first) {
            // A characteristic of four words covers three rounds and yields three windows of one
            // round, two of two and one of three. The last test keeps the round count below 16,
            // the size of `found`.
            for (std::size_t last = first + 1; last < words.size() && last - first < found.size(); ++last) {
                const std::vector<std::uint64_t> window(words.begin() + static_cast<std::ptrdiff_t>(first),
                                                        words.begin() + static_cast<std::ptrdiff_t>(last) + 1);
                // Each window is weighed afresh, and one for which no weight comes back is
                // dropped.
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
        // A stable sort leaves equal weights in the order of the characteristics, so the same
        // input always gives the same plan.
        std::stable_sort(list.begin(), list.end(),
                         [](const distinguisher &a, const distinguisher &b) { return a.weight < b.weight; });
        for (const distinguisher &d : list) {
            for (int turn = 0; turn < 4; ++turn) {
                const distinguisher r = rotated(d, turn);
                auto &plan_list = plan.by_rounds[rounds];
                // Turns of a symmetric distinguisher can coincide, and windows of different
                // characteristics can share both ends. The first one stays, which comes from the
                // lighter source as the list is sorted.
                if (std::none_of(plan_list.begin(), plan_list.end(),
                                 [&](const distinguisher &o) { return o.in == r.in && o.out == r.out; })) {
                    plan_list.push_back(r);
                }
            }
        }
    }
    return plan;
}

// The vote of run() for one lane and given pairs, which must already be in the rotated frame. It
// returns all 65536 counts, both halves included, and applies neither filter nor threshold.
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

namespace attack_detail {

distinguisher_plan plan_differential(const attack_plan_inputs &inputs, attack_series & /*series*/)
{
    return plan_from_characteristics(attack_kind::differential, inputs.variant, inputs.characteristics);
}

// Finds the last subkey from distinguishers of R-1 rounds, peels it, finds the one before it from
// those of R-2 rounds, and lets settle_key join the two. Each stage that falls short may be
// completed with distinguishers one round shorter. Every stage is kept in the outcome, and a
// failure leaves its reason there.
void recover_differential(const encryption_oracle &oracle, const distinguisher_plan &plan,
                          const attack_settings &settings, const attack_progress &progress, attack_outcome &outcome)
{
    const cipher_variant &variant = oracle.variant();
    const auto failed_stage = [](const stage_outcome &found) {
        return "no signal for subkey " + std::to_string(found.rounds) + " in lane(s) " + missing_lanes(found) +
               " after " + std::to_string(found.tried.size()) +
               " distinguisher(s): no right pairs stood out (probability 0 under this key, or too low for the "
               "texts)";
    };
    if (lacks_distinguishers(plan, variant.rounds, outcome)) {
        return;
    }
    // Nothing is peeled at first, so the first stage sees the oracle's own ciphertexts.
    peeled_oracle view{oracle, {}};
    {
        differential_stage stage(view, variant.rounds, false, settings, progress, outcome.memory_bytes, 0);
        outcome.stages.push_back(stage.run(plan.by_rounds[static_cast<std::size_t>(variant.rounds - 1)]));
        if (!outcome.stages.back().subkey) {
            (void)stage.complete(outcome.stages.back(), plan.by_rounds[static_cast<std::size_t>(variant.rounds - 2)]);
        }
    }
    // A copy, because the stages vector grows in the loop below and a reference into it could be
    // left dangling.
    const stage_outcome last = outcome.stages.front();
    if (!last.subkey) {
        outcome.failure = failed_stage(last);
        return;
    }
    // Drawn once and shared by all attempts, and only now, so that a failed first stage spends no
    // queries on them.
    const confirmation_texts fresh = draw_confirmation_texts(oracle, settings.seed);
    // The last subkey as found, then with the lane of the narrowest lead
    // turned to its runner-up, and so on: a wrong lane shows only one round
    // down, where the peeled pairs give no signal.
    std::vector<std::uint64_t> tries{*last.subkey};
    std::array<std::size_t, lane_count> order{0, 1, 2, 3};
    // Leads of 7, 1, 9 and 3 give the order 1, 3, 0, 2: the lane most likely to be wrong is turned
    // first.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return last.lanes[a].score - last.lanes[a].runner_up_score <
               last.lanes[b].score - last.lanes[b].runner_up_score;
    });
    for (std::size_t i = 0; i < lane_count && static_cast<int>(tries.size()) <= settings.retries; ++i) {
        const lane_outcome &l = last.lanes[order[i]];
        // A runner-up below the threshold is no more than noise, and trying it would cost a whole
        // second stage.
        if (l.runner_up_score < l.threshold) {
            continue;
        }
        // The XOR replaces just this lane's value by its runner-up: 0x1234 and 0x1235 differ by
        // 0x0001. Each try starts from the subkey as found, so the changes do not pile up.
        const std::uint64_t w = std::rotl(*last.subkey, variant.rotation) ^
                                (static_cast<std::uint64_t>(l.value ^ l.runner_up) << (16 * order[i]));
        tries.push_back(std::rotr(w, variant.rotation));
    }
    for (std::size_t attempt = 0; attempt < tries.size(); ++attempt) {
        // The guess must be in place before the stage gathers pairs, since the stage reads the
        // view by reference. The new stage starts with empty counts, so votes from a wrong guess
        // do not carry over.
        view.known = {tries[attempt]};
        differential_stage stage(view, variant.rounds - 1, true, settings, progress, outcome.memory_bytes, attempt);
        outcome.stages.push_back(stage.run(plan.by_rounds[static_cast<std::size_t>(variant.rounds - 2)]));
        // Below three rounds there is no shorter list, and the index would be negative.
        if (!outcome.stages.back().subkey && variant.rounds >= 3) {
            (void)stage.complete(outcome.stages.back(), plan.by_rounds[static_cast<std::size_t>(variant.rounds - 3)]);
        }
        const stage_outcome &found = outcome.stages.back();
        if (!found.subkey) {
            outcome.failure = failed_stage(found);
            continue;
        }
        outcome.key = settle_key(variant, tries[attempt], found, fresh);
        if (outcome.key) {
            // Removes the message an earlier attempt may have left, so a success carries no
            // failure text.
            outcome.failure.clear();
            return;
        }
        outcome.failure = "the subkeys found fit no key that encrypts the fresh plaintexts as the oracle does";
    }
}

// Follows the choice run() makes, but assumes that a lane is settled by the first distinguisher
// informative for it. Completion and retries are not included in the figures.
attack_prediction predict_differential(const distinguisher_plan &plan, const cipher_variant &variant,
                                       const attack_settings &settings)
{
    const int rounds = variant.rounds;
    const std::uint16_t multiplier = variant.multiplier;
    attack_prediction prediction;
    prediction.model = "Poisson: the right pairs of a distinguisher of probability p over factor/p pairs are "
                       "Poisson(factor); a lane is found when the right value's count reaches the detection "
                       "threshold (about 3 here, as the filter leaves almost no wrong pairs); the first "
                       "distinguishers that cover the four lanes of each of the last two subkeys are tried";
    prediction.success = 1;
    // For six rounds this reads the lists of five and then four rounds, one for each of the last
    // two subkeys.
    for (int r = rounds; r >= rounds - 1 && r >= 1; --r) {
        const auto &list = plan.by_rounds[static_cast<std::size_t>(r - 1)];
        std::array<bool, lane_count> covered{};
        double queries = 0;
        for (const distinguisher &d : list) {
            bool adds = false;
            for (std::size_t k = 0; k < lane_count; ++k) {
                const auto delta = lane(d.out, k);
                // A lane counts as covered only once, so a later distinguisher adds cost only if
                // it brings a new lane.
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
                // With factor 8 this is 1 - 41 * e^-8, about 0.986. The product takes one such
                // factor for each distinguisher used, not for each lane, since its lanes share the
                // same right pairs.
                prediction.success *= 1 - std::exp(-m) * (1 + m + m * m / 2);
            }
        }
        prediction.queries += queries;
    }
    prediction.queries += 4;
    return prediction;
}

} // namespace attack_detail

} // namespace lanemix::analysis
