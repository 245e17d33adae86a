// The propagated sums against an exhaustive Markov chain over a reduced
// state (4 lanes of 3 bits: every difference and mask of 12 bits, with lane
// tables counted by brute force), their lower-bound property under tight
// cuts, the guides, thread independence, and the sums of the cipher itself
// against pairs and texts through the many-block variant path.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <vector>

#include "analysis/characteristics/trails.h"
#include "analysis/common/measurements.h"
#include "analysis/component/lane_sbox.h"
#include "analysis/differentials/differentials.h"
#include "cipher/blocks_variant.h"
#include "tests/lane_brute_force.h"

namespace {

using namespace lanemix::analysis;

// Holds the propagation to three independent yardsticks. On 12-bit words the exact distribution
// can be computed in full, so propagate() must equal it without cuts and stay at or below it with
// them. A second, plain implementation must match it to the bit, cuts and dropped states included.
// At the full lane width the sums are set against counts from the cipher itself. A propagation
// test builds a lane S-box, its transitions for one kind and a config, then compares the result
// round by round. minus_infinity stands for an output that no path reaches.
constexpr double minus_infinity = -std::numeric_limits<double>::infinity();

// q[a * n + b]: D(a, b) / n, or (L(a, b) / n)^2, by counting.
std::vector<double> brute_transitions(const lane_sbox &s, trail_kind kind)
{
    const std::uint32_t n = s.size();
    std::vector<double> q(static_cast<std::size_t>(n) * n, 0);
    for (std::uint32_t a = 0; a < n; ++a) {
        for (std::uint32_t b = 0; b < n; ++b) {
            const int count = lane_count(s, kind, a, b);
            const double share = static_cast<double>(count) / n;
            // A linear count can be negative; squaring drops the sign, so both kinds give values
            // that can be multiplied along a path and added over paths.
            q[static_cast<std::size_t>(a) * n + b] = kind == trail_kind::differential ? share : share * share;
        }
    }
    return q;
}

// The Markov distribution after each of `rounds` rounds from `input`, over
// every word: lane by lane, then the rotation.
std::vector<std::vector<double>> exhaustive_sums(const lane_sbox &s, trail_kind kind, int rotation, int rounds,
                                                 std::uint64_t input)
{
    const std::vector<double> q = brute_transitions(s, kind);
    const int bits = s.bits;
    const int width = 4 * bits;
    // Four lanes of 3 bits make 4,096 words. The tables hold an entry for every word and the shift
    // is done in 32 bits, so this serves only very small lanes.
    const std::uint32_t words = 1U << width;
    const std::uint32_t n = s.size();
    std::vector<double> f(words, 0.0);
    f[input] = 1;
    std::vector<std::vector<double>> by_round;
    for (int r = 0; r < rounds; ++r) {
        // One lane is replaced at a time, while the other three stay as they are. Four passes of
        // at most 4,096 * 8 additions thus do the work of a full matrix of 4,096 by 4,096.
        for (int lane = 0; lane < 4; ++lane) {
            std::vector<double> g(words, 0.0);
            const int shift = lane * bits;
            for (std::uint32_t word = 0; word < words; ++word) {
                if (f[word] == 0) {
                    continue;
                }
                const std::uint32_t in = (word >> shift) & (n - 1);
                // Everything but this lane. For word 0x840 and lane 2 the shift is 6, so in is 1
                // and rest is 0x800.
                const std::uint32_t rest = word & ~((n - 1) << shift);
                for (std::uint32_t out = 0; out < n; ++out) {
                    g[rest | (out << shift)] += f[word] * q[static_cast<std::size_t>(in) * n + out];
                }
            }
            // The next lane has to start from this lane's outputs, or its pass would undo the
            // replacement.
            f = g;
        }
        // The rotation maps words one to one, so assigning is enough here, where the lane step had
        // to add.
        std::vector<double> rotated(words, 0.0);
        for (std::uint32_t y = 0; y < words; ++y) {
            rotated[rotate_right(y, rotation, width)] = f[y];
        }
        f = rotated;
        // Stored after the rotation, so index r holds the distribution at the end of round r + 1.
        by_round.push_back(f);
    }
    return by_round;
}

// Gives an output of probability 0 the same value that a propagation round reports for a target
// without a path.
double log2_or_minus_infinity(double x)
{
    return x > 0 ? std::log2(x) : minus_infinity;
}

// Equal logarithms, both -infinity included.
testing::AssertionResult same_log2(double x, double y)
{
    // The infinite case comes first because -infinity minus -infinity is NaN, which fails the
    // comparison. One finite and one infinite value differ by infinity and are refused.
    if ((x == minus_infinity && y == minus_infinity) || std::abs(x - y) <= 1e-9) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << x << " and " << y << " differ";
}

// A problem small enough for exhaustive_sums(). The input is four 3-bit lanes with lane 0 lowest:
// 0x111 holds 1, 2, 4 and 0 from lane 0 up. The rotation is in bits of the 12-bit word, not in
// lanes.
struct reduced_case {
    std::uint16_t multiplier;
    int rotation;
    std::uint64_t input;
};

// 3-bit lanes: multipliers 3, 5, 7; 12-bit words.
const reduced_case reduced_cases[] = {{3, 5, 0x001}, {5, 7, 0x840}, {7, 1, 0x200}, {3, 4, 0x111}, {7, 10, 0x007}};
constexpr int reduced_rounds = 5;

// Every limit is set too wide to matter, so equality with the exact chain tests the summing alone.
// Both are sums of doubles taken in different orders, hence the tolerance of 1e-9.
TEST(Differentials, WithoutCutsTheSumsAreTheExhaustiveMarkovSums)
{
    for (const reduced_case &c : reduced_cases) {
        const lane_sbox s{c.multiplier, 3};
        for (const trail_kind kind : {trail_kind::differential, trail_kind::linear}) {
            SCOPED_TRACE(testing::Message()
                         << "m " << c.multiplier << " rotation " << c.rotation << " kind " << static_cast<int>(kind));
            const auto exact = exhaustive_sums(s, kind, c.rotation, reduced_rounds, c.input);
            const lane_transitions transitions(s, kind, 32);
            propagation_config config;
            config.rotation = c.rotation;
            config.rounds = reduced_rounds;
            // As many states as there are words, so none can be dropped.
            config.states = 1 << 12;
            // 4,096 states with at most 4,096 successors each make 2^24 paths, far below this
            // limit, so the cut is not lowered.
            config.paths = std::uint64_t{1} << 30;
            config.threads = 3;
            // A few outputs of every round: the most probable and others.
            for (const std::uint64_t output : {std::uint64_t{0x001}, std::uint64_t{0x404}, std::uint64_t{0xFFF}}) {
                // The empty braces are the guides: nothing is kept for a characteristic's sake
                // here.
                const propagation_result result = propagate(transitions, {c.input, {}}, config, output);
                ASSERT_EQ(result.rounds.size(), static_cast<std::size_t>(reduced_rounds));
                for (const propagation_round &row : result.rounds) {
                    // Rounds count from 1, the exact distributions from 0.
                    const std::vector<double> &f = exact[static_cast<std::size_t>(row.round - 1)];
                    EXPECT_EQ(row.cut, 32);
                    EXPECT_TRUE(same_log2(row.target_log2, log2_or_minus_infinity(f[output]))) << row.round;
                    const auto most = std::max_element(f.begin(), f.end());
                    EXPECT_NEAR(row.best_log2, std::log2(*most), 1e-9) << row.round;
                    // Several words can tie for the largest probability, so the probability at
                    // best_output is compared, not the word.
                    EXPECT_NEAR(std::log2(f[row.best_output]), std::log2(*most), 1e-9) << row.round;
                    EXPECT_EQ(row.outputs, static_cast<std::uint64_t>(
                                               std::count_if(f.begin(), f.end(), [](double x) { return x > 0; })));
                }
            }
        }
    }
}

// Tight cuts, few states, few paths: every sum stays at or below the exact
// one, and the cut that the path limit forced shows in the round.
TEST(Differentials, UnderTightCutsEverySumIsALowerBound)
{
    // Guards the test itself: if the path limit never lowered a cut, the bounds would hold without
    // that code having been tried.
    bool lowered = false;
    for (const reduced_case &c : reduced_cases) {
        const lane_sbox s{c.multiplier, 3};
        for (const trail_kind kind : {trail_kind::differential, trail_kind::linear}) {
            SCOPED_TRACE(testing::Message() << "m " << c.multiplier << " kind " << static_cast<int>(kind));
            const auto exact = exhaustive_sums(s, kind, c.rotation, reduced_rounds, c.input);
            // The starting cut belongs to the transitions, not to the config; here it is 3 bits,
            // and the path limit may lower it from there.
            const lane_transitions transitions(s, kind, 3);
            propagation_config config;
            config.rotation = c.rotation;
            config.rounds = reduced_rounds;
            config.states = 8;
            config.paths = 12;
            // Visits 32 outputs, from 1 to 4062. The step leaves a remainder of 3 when divided by
            // 8, so the lowest lane changes from one output to the next.
            for (std::uint64_t output = 1; output < 4096; output += 131) {
                const propagation_result result = propagate(transitions, {c.input, {}}, config, output);
                for (const propagation_round &row : result.rounds) {
                    const std::vector<double> &f = exact[static_cast<std::size_t>(row.round - 1)];
                    // An output the exact chain cannot reach has -infinity on the right, and the
                    // slack leaves it there, so any path found to it fails the test.
                    EXPECT_LE(row.target_log2, log2_or_minus_infinity(f[output]) + 1e-12);
                    EXPECT_LE(row.best_log2, std::log2(f[row.best_output]) + 1e-12);
                    // A cut of 0 keeps the most probable paths, however many.
                    EXPECT_TRUE(row.paths <= config.paths || row.cut <= 0) << row.paths;
                    lowered = lowered || row.cut < 3;
                }
            }
        }
    }
    EXPECT_TRUE(lowered);
}

// A characteristic as a guide survives one kept state and a cut of 1 bit:
// the sum at its end is at least its probability.
TEST(Differentials, AGuideKeepsItsCharacteristicWhateverTheCuts)
{
    for (const reduced_case &c : reduced_cases) {
        const lane_sbox s{c.multiplier, 3};
        const lane_sbox_facts facts = compute_lane_sbox_facts(s, 1);
        for (const trail_kind kind : {trail_kind::differential, trail_kind::linear}) {
            trail_config tc;
            tc.rotation = c.rotation;
            tc.rounds = reduced_rounds;
            tc.stop_at_threshold = false;
            const trail_result trails = search_trails(facts, kind, tc);
            const std::vector<propagation_start> starts = trail_starts(trails, 3);
            ASSERT_FALSE(starts.empty());
            const lane_transitions transitions(s, kind, 32);
            propagation_config config;
            config.rotation = c.rotation;
            config.rounds = reduced_rounds;
            // With one state and four paths a characteristic could easily be crowded out by more
            // probable words, so its survival here has to come from the guides.
            config.states = 1;
            config.paths = 4;
            for (const round_trail &row : trails.rounds) {
                // Its start, rotated as trail_starts holds it.
                const auto start = std::find_if(starts.begin(), starts.end(), [&](const propagation_start &x) {
                    // A start may hold its input turned by whole lanes. Reducing both words to
                    // their least such rotation makes them comparable, where a direct comparison
                    // could miss the match.
                    return canonical_rotation(x.input, 3) == canonical_rotation(row.characteristic.front(), 3);
                });
                ASSERT_NE(start, starts.end());
                // A guide leaves out the input and so is one word shorter than its characteristic.
                // A start can carry guides of several lengths, and the length picks the one for
                // this row.
                const auto guide = std::find_if(start->guides.begin(), start->guides.end(), [&](const auto &g) {
                    return g.size() == row.characteristic.size() - 1;
                });
                ASSERT_NE(guide, start->guides.end());
                // The guide's last word is the target, so target_log2 in the characteristic's last
                // round is the sum at its end. The word comes from the guide, not from the row,
                // because the guide is turned the same way as the start.
                const propagation_result result = propagate(transitions, *start, config, guide->back());
                ASSERT_GE(result.rounds.size(), static_cast<std::size_t>(row.round));
                // A linear weight counts the correlation while the sums hold its square: weight
                // 2.5 asks for at least -5, where a differential of that weight asks for -2.5.
                const double exponent = kind == trail_kind::differential ? 1 : 2;
                EXPECT_GE(result.rounds[static_cast<std::size_t>(row.round - 1)].target_log2,
                          -exponent * row.weight - 1e-9)
                    << row.round;
            }
        }
    }
}

TEST(Differentials, CanonicalRotationIsTheLeastRotationByWholeLanes)
{
    EXPECT_EQ(canonical_rotation(0x2200000000000020ULL), 0x0000000000202200ULL);
    EXPECT_EQ(canonical_rotation(0x0000000000202200ULL), 0x0000000000202200ULL);
    // In 3-bit lanes 0x840 reads 4, 1, 0, 0 from the top. Its least rotation by whole lanes is 0,
    // 0, 4, 1, which is 0x021; turning by single bits could go lower and is not allowed.
    EXPECT_EQ(canonical_rotation(0x840, 3), 0x021);
}

// ---- The propagation by its definition, for an exact comparison

// The transitions of lane input a, as (output, half count): largest count
// first, then the smaller output; down to 2^-cut times the largest, at most
// `most`. count(b): D(a, b) or |L(a, b)|.
struct plain_entry {
    std::uint32_t output;
    // Half of D(a, b) or of |L(a, b)|. Both are even for a nonzero input, so halving loses
    // nothing.
    std::uint32_t half;
    bool operator==(const plain_entry &) const = default;
};

// Turns a half count back into a probability or a squared correlation: half 2 with n = 8 is a
// share of 4 / 8, so 0.5 for a differential and 0.25 for a linear transition.
double plain_value(trail_kind kind, std::uint32_t half, std::uint32_t n)
{
    const double share = 2.0 * half / n;
    return kind == trail_kind::differential ? share : share * share;
}

template <class Count> std::vector<plain_entry> plain_list(const lane_sbox &s, trail_kind kind, double cut,
                                                           std::uint32_t most, const Count &count)
{
    std::vector<plain_entry> all;
    std::uint32_t largest = 0;
    for (std::uint32_t b = 0; b < s.size(); ++b) {
        const std::uint32_t c = count(b);
        largest = std::max(largest, c);
        if (c != 0) {
            all.push_back({b, c / 2});
        }
    }
    // Relative to the largest entry, so it can be set only after all outputs were seen. With n =
    // 8, a largest count of 4 and a cut of 1 bit, the differential floor is 0.25: a count of 2
    // meets it exactly and stays. The linear floor is 0.125, and a count of 2 is worth 0.0625 and
    // goes.
    const double floor = plain_value(kind, largest / 2, s.size()) * std::exp2(-cut);
    std::erase_if(all, [&](const plain_entry &e) { return plain_value(kind, e.half, s.size()) < floor; });
    std::sort(all.begin(), all.end(), [](const plain_entry &x, const plain_entry &y) {
        return x.half != y.half ? x.half > y.half : x.output < y.output;
    });
    // Shortened only after the sort, so that the smallest counts are lost and, among equal counts,
    // the largest outputs. The minimum keeps resize() from adding entries.
    all.resize(std::min<std::size_t>(all.size(), most));
    return all;
}

// Every list of a small S-box by counting (lane_count), or one list of the
// lane width from ddt_row() and lat_column() of the inverse.
std::vector<std::vector<plain_entry>> plain_lists(const lane_sbox &s, trail_kind kind, double cut, std::uint32_t most)
{
    // lists[0] stays empty: a lane with input 0 is passive, and plain_propagation() skips it.
    std::vector<std::vector<plain_entry>> lists(s.size());
    for (std::uint32_t a = 1; a < s.size(); ++a) {
        lists[a] = plain_list(s, kind, cut, most, [&](std::uint32_t b) {
            return static_cast<std::uint32_t>(std::abs(lane_count(s, kind, a, b)));
        });
    }
    return lists;
}

std::vector<plain_entry> plain_wide_list(const lane_sbox &s, trail_kind kind, double cut, std::uint32_t most,
                                         std::uint32_t a)
{
    if (kind == trail_kind::differential) {
        std::vector<std::uint32_t> row;
        ddt_row(s, a, row);
        return plain_list(s, kind, cut, most, [&](std::uint32_t b) { return row[b]; });
    }
    // Finds the inverse modulo 2^bits by trying the odd numbers in turn. The multiplier has to be
    // odd, or the loop would not end. For multiplier 3 in 4 bits it stops at 11, as 33 & 15 is 1.
    std::uint32_t inverse = 1;
    while (((inverse * s.multiplier) & s.mask()) != 1) {
        inverse += 2;
    }
    std::vector<std::int32_t> column; // L_S(a, b) = L_S^-1(b, a)
    // A list needs one row of the table, for input mask a, but this call yields a column. The
    // column of the inverse S-box at a is that row, so the whole table need not be built.
    lat_column(lane_sbox{static_cast<std::uint16_t>(inverse), s.bits}, a, column);
    return plain_list(s, kind, cut, most,
                      [&](std::uint32_t b) { return static_cast<std::uint32_t>(std::abs(column[b])); });
}

// A 128-bit sum by its two words.
struct plain_sum {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    void add(double x) // x in [0, 2^126), truncated
    {
        // The conversion cuts toward zero. h has no more significant bits than a double holds, so
        // the subtraction on the next line is exact and only the fraction below 1 is lost.
        const auto h = static_cast<std::uint64_t>(x / 0x1p64);
        const auto l = static_cast<std::uint64_t>(x - static_cast<double>(h) * 0x1p64);
        low += l;
        // An unsigned sum that wrapped is smaller than what was added: 2^64 - 1 plus 2 leaves 1,
        // which is below 2, so one is carried.
        high += h + (low < l ? 1 : 0);
    }
    // Takes the scaling back: a unit of high is worth 2^64 units of low, hence the 64 in its
    // exponent. Each word is rounded to a double before the two are added, and since results are
    // compared for equality, that rounding counts.
    [[nodiscard]] double value(int exponent) const
    {
        return std::ldexp(static_cast<double>(high), 64 - exponent) + std::ldexp(static_cast<double>(low), -exponent);
    }
};

// bits is the width of one lane and cut the cut that a round starts from. states limits what goes
// on to the next round, while top_outputs limits only the list reported in row.top.
struct plain_config {
    int bits;
    int rotation;
    int rounds;
    std::uint64_t states;
    std::uint64_t paths;
    double cut;
    std::size_t top_outputs;
};

// The propagation of differentials.h by its words: each round, every
// combination of the active lanes' transitions (lanes in order, each
// product a double from the state's value on) whose every prefix times the
// best of the lanes left stays at the floor (2^-cut of the best single
// extension of any state), with the cut lowered by whole bits while there
// are more than `paths`; the sums of the products scaled by 2^(125 - the
// exponent of the values' total) and truncated; the `states` largest sums
// kept (ties: the smaller word). No guides.
template <class List> std::vector<propagation_round> plain_propagation(const List &list_of, trail_kind kind,
                                                                       const plain_config &c, std::uint64_t input,
                                                                       std::uint64_t output)
{
    const std::uint32_t n = 1U << c.bits;
    const auto value = [&](const plain_entry &e) { return plain_value(kind, e.half, n); };
    // Larger value first, then the smaller word. No two entries compare equal, as words are
    // unique, so which states are kept at the limit is fully determined.
    const auto before = [](const std::pair<std::uint64_t, double> &x, const std::pair<std::uint64_t, double> &y) {
        return x.second != y.second ? x.second > y.second : x.first < y.first;
    };
    std::vector<std::pair<std::uint64_t, double>> states{{input, 1.0}};
    std::vector<propagation_round> rounds;
    // Ends early when no state is left, so the result can hold fewer rounds than asked for.
    for (int r = 1; r <= c.rounds && !states.empty(); ++r) {
        double top = 0;
        double total = 0;
        for (const auto &[word, v] : states) {
            // The value of this state's best single extension: the first entry of each active
            // lane's list, with passive lanes counting as 1. The largest such product over all
            // states, times the state's value, is what the cut is measured from.
            double best = 1;
            for (int l = 0; l < 4; ++l) {
                const auto a = static_cast<std::uint32_t>(word >> (l * c.bits)) & (n - 1);
                if (a != 0) {
                    best *= value(list_of(a).front());
                }
            }
            top = std::max(top, v * best);
            total += v;
        }
        // Scales the sums to fill 128 bits without overflow: a total of 1 gives 125 and a total of
        // 2^-3 gives 128, so the scaled total stays below 2^126. The small factor moves a total
        // that rounding left just under a power of two up to it.
        const int exponent = 125 - std::ilogb(total * (1 + 1e-9));
        // Hands visit every path that stays at the floor, as its rotated end word and its value.
        // It runs once for each cut tried, to count, and once more to sum, so it has to yield the
        // same paths each time.
        const auto each = [&](double cut, const auto &visit) {
            const double floor = top * std::exp2(-cut);
            for (const auto &state : states) {
                const std::uint64_t word = state.first;
                std::vector<int> lanes;
                for (int l = 0; l < 4; ++l) {
                    if (((word >> (l * c.bits)) & (n - 1)) != 0) {
                        lanes.push_back(l);
                    }
                }
                const auto list = [&](std::size_t k) -> const std::vector<plain_entry> & {
                    return list_of(static_cast<std::uint32_t>(word >> (lanes[k] * c.bits)) & (n - 1));
                };
                // rest[k] is the best that lanes k and later can still contribute, with 1 past the
                // end. Two lanes with best values 0.5 and 0.25 give 0.125, 0.25 and 1.
                std::vector<double> rest(lanes.size() + 1, 1.0);
                for (std::size_t k = lanes.size(); k-- > 0;) {
                    rest[k] = rest[k + 1] * value(list(k).front());
                }
                // A lambda cannot name itself, so it is passed along as self. k is the next active
                // lane, out the lane outputs chosen so far and p their product, which starts from
                // the state's value.
                const auto extend = [&](const auto &self, std::size_t k, std::uint64_t out, double p) -> void {
                    for (const plain_entry &e : list(k)) {
                        const double q = p * value(e);
                        // The left side is the most this prefix can end with, so below the floor
                        // no choice in the later lanes can save it. At the last lane rest is 1 and
                        // the path's own value is tested.
                        if (q * rest[k + 1] < floor) {
                            continue;
                        }
                        // Only active lanes are written, so passive lanes keep output 0.
                        const std::uint64_t next = out | (std::uint64_t{e.output} << (lanes[k] * c.bits));
                        if (k + 1 == lanes.size()) {
                            visit(rotate_right(next, c.rotation, 4 * c.bits), q);
                        } else {
                            self(self, k + 1, next, q);
                        }
                    }
                };
                // The state needs at least one active lane, as extend() looks up the first one at
                // once. The input must therefore not be 0.
                extend(extend, 0, 0, state.second);
            }
        };
        double cut = c.cut;
        // Counts all paths again at each cut, one bit lower every time: from 5 it tries 4, then 3,
        // until the count fits. The last cut tried is the one used for the sums and reported in
        // the row.
        for (int lowered = 0;; ++lowered) {
            cut = c.cut - lowered;
            std::uint64_t count = 0;
            each(cut, [&](std::uint64_t, double) { ++count; });
            if (count <= c.paths || cut <= 0) {
                break;
            }
        }
        propagation_round row;
        row.round = r;
        row.cut = cut;
        std::map<std::uint64_t, plain_sum> sums;
        each(cut, [&](std::uint64_t word, double q) {
            // Paths that end in the same word meet here. Each is truncated to an integer before it
            // is added, so the order of the additions cannot change the sum; with doubles it
            // could.
            sums[word].add(std::ldexp(q, exponent));
            ++row.paths;
        });
        std::vector<std::pair<std::uint64_t, double>> reached;
        reached.reserve(sums.size());
        for (const auto &[word, sum] : sums) {
            reached.emplace_back(word, sum.value(exponent));
        }
        std::sort(reached.begin(), reached.end(), before);
        // Counted before the limit on states, so outputs above states means that some were
        // dropped.
        row.outputs = reached.size();
        row.target_log2 = minus_infinity;
        row.best_log2 = minus_infinity;
        // Looked up before the list is shortened, so a target that was reached but not kept still
        // has its figure.
        for (const auto &[word, v] : reached) {
            if (word == output) {
                row.target_log2 = std::log2(v);
            }
        }
        // What is dropped here is missing from every later round, which can only make later sums
        // smaller.
        reached.resize(std::min<std::size_t>(reached.size(), c.states));
        states = reached;
        row.states = states.size();
        if (!states.empty()) {
            row.best_output = states.front().first;
            row.best_log2 = std::log2(states.front().second);
        }
        for (std::size_t i = 0; i < states.size() && i < c.top_outputs; ++i) {
            row.top.emplace_back(states[i].first, std::log2(states[i].second));
        }
        rounds.push_back(row);
    }
    return rounds;
}

// Doubles are compared for equality, with no tolerance: both sides must multiply in the same
// order, truncate alike and break ties alike. The size is asserted first because the loop indexes
// both lists. A failed assertion leaves only this function, and the calling test goes on.
void expect_same_rounds(const std::vector<propagation_round> &fast, const std::vector<propagation_round> &plain)
{
    ASSERT_EQ(fast.size(), plain.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "round " << i + 1);
        EXPECT_EQ(fast[i].cut, plain[i].cut);
        EXPECT_EQ(fast[i].paths, plain[i].paths);
        EXPECT_EQ(fast[i].outputs, plain[i].outputs);
        EXPECT_EQ(fast[i].states, plain[i].states);
        EXPECT_EQ(fast[i].best_output, plain[i].best_output);
        EXPECT_EQ(fast[i].best_log2, plain[i].best_log2);
        EXPECT_EQ(fast[i].target_log2, plain[i].target_log2);
        EXPECT_EQ(fast[i].top, plain[i].top);
    }
}

// The lane lists, level by level, against their definition: every input of
// small lanes under cuts and lengths that end a level part way, and inputs
// of each kind of the lane width.
TEST(Differentials, LaneListsAreTheirDefinition)
{
    // Flattens a list stored as levels of equal half count. A level's end is the index past its
    // last output: ends 2 and 5 give outputs 0 and 1 the first count and outputs 2 to 4 the
    // second. An empty level fails, and so do outputs that belong to no level.
    const auto expanded = [](const lane_transitions::list &list) {
        std::vector<plain_entry> entries;
        std::size_t i = 0;
        for (const lane_transitions::level &l : list.levels) {
            EXPECT_LT(i, l.end);
            for (; i < l.end; ++i) {
                entries.push_back({list.outputs[i], l.half_count});
            }
        }
        EXPECT_EQ(i, list.outputs.size());
        return entries;
    };
    for (const trail_kind kind : {trail_kind::differential, trail_kind::linear}) {
        for (const lane_sbox s : {lane_sbox{5, 3}, lane_sbox{0xB, 5}}) {
            // The first pair shortens nothing, the second drops entries by value, and the third
            // also limits the length to 3, which can stop in the middle of a level.
            for (const auto &[cut, most] : {std::pair{32.0, 4096U}, std::pair{2.0, 4096U}, std::pair{4.5, 3U}}) {
                SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " m " << s.multiplier << " cut "
                                                << cut << " most " << most);
                const lane_transitions transitions(s, kind, cut, most);
                const auto lists = plain_lists(s, kind, cut, most);
                // Handed to each call of of(); expanded() copies the entries out before the next
                // call gets it again.
                lane_transitions::list scratch;
                for (std::uint32_t a = 1; a < s.size(); ++a) {
                    EXPECT_EQ(expanded(transitions.of(a, scratch)), lists[a]) << a;
                }
            }
        }
        const lane_sbox s{0x9E37, 16};
        const lane_transitions transitions(s, kind, 10, 300);
        lane_transitions::list scratch;
        for (const std::uint32_t a : {0x0001U, 0x0369U, 0x2600U, 0x8000U, 0xFFFFU}) {
            EXPECT_EQ(expanded(transitions.of(a, scratch)), plain_wide_list(s, kind, 10, 300, a)) << a;
        }
    }
}

// The propagation against the plain one above, to the bit: small lanes with
// few states kept, the cut lowered by the paths or not, lists cut short, on
// 1 and 4 threads; and 3 rounds of the cipher's lanes.
TEST(Differentials, ThePropagationIsItsDefinition)
{
    struct plain_case {
        reduced_case lanes;
        double cut;
        std::uint32_t most;
        std::uint64_t states;
        std::uint64_t paths;
    };
    // The rows lean on different limits: few states in the first and fourth, few paths in the
    // second, and lists cut to 3 and 5 entries in the third and fifth.
    const plain_case cases[] = {{{3, 5, 0x001}, 3, 4096, 6, 1000},
                                {{5, 7, 0x840}, 5, 4096, 40, 60},
                                {{7, 1, 0x200}, 32, 3, 20, 1000},
                                {{3, 4, 0x111}, 4, 4096, 3, 25},
                                {{7, 10, 0x007}, 6, 5, 4096, 150}};
    // These two flags are checked at the end, so that a change to the cases cannot leave either
    // limit untried without notice.
    bool lowered = false; // the paths lowered a cut
    bool dropped = false; // the states dropped some
    for (const plain_case &c : cases) {
        const lane_sbox s{c.lanes.multiplier, 3};
        for (const trail_kind kind : {trail_kind::differential, trail_kind::linear}) {
            const lane_transitions transitions(s, kind, c.cut, c.most);
            const auto lists = plain_lists(s, kind, c.cut, c.most);
            const plain_config pc{3, c.lanes.rotation, 6, c.states, c.paths, c.cut, 10};
            const std::uint64_t output = 0x404;
            // Computed once and compared with every thread count. The lambda has to return a
            // reference: plain_propagation() passes on a reference to what it gets, and a list
            // returned by value would be gone by then.
            const auto plain = plain_propagation(
                [&](std::uint32_t a) -> const auto & { return lists[a]; }, kind, pc, c.lanes.input, output);
            for (const propagation_round &row : plain) {
                lowered = lowered || row.cut < c.cut;
                dropped = dropped || row.outputs > row.states;
            }
            for (const unsigned threads : {1U, 4U}) {
                SCOPED_TRACE(testing::Message()
                             << "m " << c.lanes.multiplier << " kind " << static_cast<int>(kind) << " cut " << c.cut
                             << " states " << c.states << " threads " << threads);
                propagation_config config;
                config.rotation = c.lanes.rotation;
                config.rounds = pc.rounds;
                config.states = c.states;
                config.paths = c.paths;
                config.threads = threads;
                config.top_outputs = pc.top_outputs;
                expect_same_rounds(propagate(transitions, {c.lanes.input, {}}, config, output).rounds, plain);
            }
        }
    }
    const lane_sbox s{0x9E37, 16};
    for (const auto &one : {std::pair{trail_kind::differential, std::uint64_t{0x8900}},
                            std::pair{trail_kind::linear, std::uint64_t{0x0000000003690000}}}) {
        const trail_kind kind = one.first;
        const std::uint64_t input = one.second;
        SCOPED_TRACE(testing::Message() << "lane width, kind " << static_cast<int>(kind));
        const double cut = 5;
        const std::uint32_t most = 64;
        // A list of the full width takes a pass over 65,536 outputs, so each is built on first use
        // and kept. A std::map leaves references to its elements valid when others are inserted,
        // which the recursion relies on while it walks one list and asks for the next.
        std::map<std::uint32_t, std::vector<plain_entry>> lists;
        const auto list_of = [&](std::uint32_t a) -> const std::vector<plain_entry> & {
            auto at = lists.find(a);
            if (at == lists.end()) {
                at = lists.emplace(a, plain_wide_list(s, kind, cut, most, a)).first;
            }
            return at->second;
        };
        // The plain side is told rotation 9. The config below sets none, so its default has to be
        // 9 as well for the two to agree.
        const plain_config pc{16, 9, 3, 50, 3000, cut, 10};
        const auto plain = plain_propagation(list_of, kind, pc, input, 0);
        const lane_transitions transitions(s, kind, cut, most);
        propagation_config config;
        config.rounds = pc.rounds;
        config.states = pc.states;
        config.paths = pc.paths;
        config.threads = 3;
        config.top_outputs = pc.top_outputs;
        expect_same_rounds(propagate(transitions, {input, {}}, config, 0).rounds, plain);
    }
    EXPECT_TRUE(lowered);
    EXPECT_TRUE(dropped);
}

TEST(Differentials, AnyNumberOfThreadsGivesTheSameSums)
{
    for (const auto &[kind, input, rounds] : {std::tuple{trail_kind::differential, 0x8900ULL, 6},
                                              std::tuple{trail_kind::linear, 0x0369000000000000ULL, 4}}) {
        const lane_transitions transitions({0x9E37, 16}, kind, 8);
        propagation_config config;
        config.rounds = rounds;
        config.states = 4096;
        config.threads = 1;
        // The run on one thread is the reference. The doubles that follow are compared without
        // tolerance, so the split of the work must not show even in the last bit.
        const propagation_result one = propagate(transitions, {input, {}}, config, 0x0000000008000000ULL);
        for (const unsigned threads : {2U, 5U}) {
            config.threads = threads;
            const propagation_result many = propagate(transitions, {input, {}}, config, 0x0000000008000000ULL);
            ASSERT_EQ(many.rounds.size(), one.rounds.size());
            for (std::size_t i = 0; i < one.rounds.size(); ++i) {
                EXPECT_EQ(many.rounds[i].best_output, one.rounds[i].best_output) << i;
                EXPECT_EQ(many.rounds[i].best_log2, one.rounds[i].best_log2) << i;
                EXPECT_EQ(many.rounds[i].target_log2, one.rounds[i].target_log2) << i;
                EXPECT_EQ(many.rounds[i].states, one.rounds[i].states) << i;
                EXPECT_EQ(many.rounds[i].paths, one.rounds[i].paths) << i;
            }
        }
    }
    const auto variant = lanemix::make_variant(0x9E37, 3);
    // The measurements are held to the same rule: the calls of a pair differ only in their last
    // argument, the number of threads.
    const auto d1 =
        measure_differential(*variant, subkey_source::independent, 0x8900, 0x0049200000000000ULL, 16, 3000, 7, 1);
    const auto d4 =
        measure_differential(*variant, subkey_source::independent, 0x8900, 0x0049200000000000ULL, 16, 3000, 7, 4);
    EXPECT_EQ(d1.hits, d4.hits);
    EXPECT_EQ(d1.most_hits_one_key, d4.most_hits_one_key);
    // Two zeros would be equal as well, so there must be hits for the comparison to mean anything.
    // 16 keys with 3,000 pairs each at about 2^-5.256 should give some 1,250.
    EXPECT_GT(d1.hits, 0U);
    const auto l1 = measure_hull(*variant, subkey_source::schedule, 0x3690000, 0x6880000000000000ULL, 9, 5000, 7, 1);
    const auto l4 = measure_hull(*variant, subkey_source::schedule, 0x3690000, 0x6880000000000000ULL, 9, 5000, 7, 4);
    EXPECT_EQ(l1.correlations, l4.correlations);
}

// The best sum of rounds 2..6 (differential) and 2..5 (linear) from a
// characteristic's input, against the cipher with independent random
// subkeys: the measured figure is at least the bound within its error, and
// (the cuts leave little out at these rounds) not far above it.
// Up to 5 and 4 rounds: each round more multiplies the pairs and texts
// that the measurement needs by the round's weight, and the sums of more
// rounds are checked against brute force on reduced lanes above.
TEST(Differentials, SmallRoundsAgreeWithTheCipher)
{
    const lane_transitions differential({0x9E37, 16}, trail_kind::differential, 10);
    propagation_config config;
    config.rounds = 5;
    config.states = 1 << 14;
    config.threads = 4;
    const propagation_result d = propagate(differential, {0x8900, {}}, config);
    // One propagation serves all lengths, as its row for round r is the sum after r rounds. The
    // cipher variant has to be made anew with r rounds each time.
    for (int r = 2; r <= 5; ++r) {
        const propagation_round &row = d.rounds[static_cast<std::size_t>(r - 1)];
        const auto variant = lanemix::make_variant(0x9E37, r);
        const std::uint64_t keys = 4096;
        const std::uint64_t per_key = differential_pairs_per_key(row.best_log2 - 1, keys); // 128 expected
        const auto m = measure_differential(*variant, subkey_source::independent, 0x8900, row.best_output, keys,
                                            per_key, 11 + static_cast<std::uint64_t>(r), 4);
        const double expected = static_cast<double>(m.pairs) * std::exp2(row.best_log2);
        SCOPED_TRACE(testing::Message() << "differential round " << r << ": bound 2^" << row.best_log2
                                        << ", measured 2^" << m.log2_probability() << ", keys with hits "
                                        << m.keys_with_hits << ", most " << m.most_hits_one_key);
        // With 128 hits expected the limits are about 83 and 247. The lower one is the bound less
        // four standard errors; the upper one lets the true probability be 1.5 times the bound, as
        // a lower bound may leave paths out.
        EXPECT_GE(static_cast<double>(m.hits), expected - 4 * std::sqrt(expected));
        EXPECT_LE(static_cast<double>(m.hits), 1.5 * expected + 4 * std::sqrt(1.5 * expected));
    }
    const lane_transitions linear({0x9E37, 16}, trail_kind::linear, 10);
    // Only the rounds change; the states and threads set for the differential run stay in force.
    config.rounds = 4;
    const propagation_result l = propagate(linear, {0x0369000000000000ULL, {}}, config);
    for (int r = 2; r <= 4; ++r) {
        const propagation_round &row = l.rounds[static_cast<std::size_t>(r - 1)];
        const auto variant = lanemix::make_variant(0x9E37, r);
        const std::uint64_t texts = hull_texts_per_key(row.best_log2 - 2);
        const auto m = measure_hull(*variant, subkey_source::independent, 0x0369000000000000ULL, row.best_output, 128,
                                    texts, 21 + static_cast<std::uint64_t>(r), 4);
        const double elp = std::exp2(row.best_log2);
        // A finite sample shows a squared correlation above zero even where there is none, so that
        // share is taken off before the mean is compared with the sum.
        const double measured = m.mean_square - m.noise_square();
        SCOPED_TRACE(testing::Message() << "linear round " << r << ": bound 2^" << row.best_log2 << ", measured 2^"
                                        << std::log2(measured));
        // The mean of 128 squares spread like chi-square: about 12% apart.
        EXPECT_GE(measured, 0.6 * elp);
        // With errors of about 12%, 0.6 lies more than three of them below the bound. The room
        // above is wider because the bound may miss part of the hull.
        EXPECT_LE(measured, 2.0 * elp);
        EXPECT_LE(m.p10_square, m.median_square);
        EXPECT_LE(m.median_square, m.p90_square);
    }
}

} // namespace
