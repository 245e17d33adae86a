// The whole DDT is 2^32 counts and the whole LAT 2^32 sums: neither is
// stored. Threads take rows (columns) in chunks, each keeps its own
// partial facts, and the partial facts merge with ties broken by the
// smallest index, so the facts do not depend on the number of threads.
#include "analysis/lane_sbox.h"

#include "analysis/parallel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>

namespace lanemix::analysis {

// Fills counts[b] with the number of inputs x for which sbox(x) ^ sbox(x ^ a) equals b. The
// caller's vector is reused from row to row, so it is cleared first. Input difference 0 always
// gives output difference 0, hence the single full entry. `a` must be below the table size, which
// must be a power of two.
void ddt_row(const lane_sbox &sbox, std::uint32_t a, std::vector<std::uint32_t> &counts)
{
    counts.assign(sbox.size(), 0);
    if (a == 0) {
        counts[0] = sbox.size();
        return;
    }
    // x and x ^ a give the same output difference: count the x whose bit at
    // a's top bit is clear, twice.
    const int top = static_cast<int>(std::bit_width(a)) - 1;
    const std::uint32_t low = (1U << top) - 1;
    for (std::uint32_t i = 0; i < sbox.size() / 2; ++i) {
        // Spreads i around a zero at position `top`, so i runs over exactly the inputs with that
        // bit clear. With a = 2, top is 1 and low is 1; i = 5 gives (4 << 1) | 1 = 9, whose
        // partner is 9 ^ 2 = 11.
        const std::uint32_t x = ((i & ~low) << 1) | (i & low);
        counts[sbox(x) ^ sbox(x ^ a)] += 2;
    }
}

// Fills values[a] with the sum over all x of (-1)^(a.x ^ b.sbox(x)), the signed LAT entry for
// input mask a and output mask b. Output mask 0 correlates only with input mask 0.
void lat_column(const lane_sbox &sbox, std::uint32_t b, std::vector<std::int32_t> &values)
{
    values.assign(sbox.size(), 0);
    if (b == 0) {
        values[0] = static_cast<std::int32_t>(sbox.size());
        return;
    }
    // Only the inputs below n are visited, n being the power of two just above b's top bit: b = 5
    // gives n = 8. This needs an sbox whose output bit i depends on input bits 0..i only, as in a
    // multiplication mod 2^16. Input masks from n upwards involve a bit that the output mask
    // ignores, so their sums cancel and keep the zero from the assign.
    const std::uint32_t n = 2U << (std::bit_width(b) - 1);
    for (std::uint32_t x = 0; x < n; ++x) {
        // +1 where the masked output has even parity, -1 where it is odd.
        values[x] = 1 - 2 * static_cast<std::int32_t>(std::popcount(b & sbox(x)) & 1);
    }
    // Walsh-Hadamard transform of length n, in place.
    for (std::uint32_t half = 1; half < n; half *= 2) {
        for (std::uint32_t start = 0; start < n; start += 2 * half) {
            std::int32_t *first = values.data() + start;
            std::int32_t *second = first + half;
            for (std::uint32_t j = 0; j < half; ++j) {
                const std::int32_t u = first[j];
                const std::int32_t v = second[j];
                first[j] = u + v;
                second[j] = u - v;
            }
        }
    }
    // The sign pattern repeats for each setting of the upper input bits, so the full sum is the
    // short one times size / n: 65536 / 8 = 8192 for b = 5 on a 16-bit lane.
    const auto repeat = static_cast<std::int32_t>(sbox.size() / n);
    for (std::uint32_t x = 0; x < n; ++x) {
        values[x] *= repeat;
    }
}

// Turns the truth table of one output bit into its algebraic normal form by the XOR transform, in
// place; anf[x] then says whether the product of the input bits set in x occurs. The degree is the
// largest popcount among those x. The truth table 0, 0, 0, 1 of two ANDed bits leaves only x = 3,
// so degree 2. A constant bit gives 0.
int output_bit_degree(const lane_sbox &sbox, int bit)
{
    std::vector<std::uint8_t> anf(sbox.size());
    for (std::uint32_t x = 0; x < sbox.size(); ++x) {
        anf[x] = static_cast<std::uint8_t>((sbox(x) >> bit) & 1U);
    }
    for (std::uint32_t half = 1; half < sbox.size(); half *= 2) {
        for (std::uint32_t x = 0; x < sbox.size(); ++x) {
            if ((x & half) != 0) {
                // Only entries with the `half` bit set change, and they read entries with it
                // clear, so the order within a pass does not matter.
                anf[x] ^= anf[x ^ half];
            }
        }
    }
    int degree = 0;
    for (std::uint32_t x = 0; x < sbox.size(); ++x) {
        if (anf[x] != 0) {
            degree = std::max(degree, std::popcount(x));
        }
    }
    return degree;
}

namespace {

// Keeps the larger count; on a tie, the smaller partner.
void keep_best(lane_best &best, std::uint32_t count, std::uint32_t partner)
{
    // The outcome does not depend on the order of the calls, which lets the same function serve
    // both the scan and the merge.
    if (count > best.count || (count == best.count && partner < best.partner)) {
        best = {count, partner};
    }
}

// Input first, the order in which the DDT rows are scanned.
bool pair_before(const lane_pair &x, const lane_pair &y)
{
    return x.input != y.input ? x.input < y.input : x.output < y.output;
}

// The largest count below the top, its first pair and how many reach it.
struct extreme {
    std::uint32_t count = 0;
    lane_pair at;
    std::uint64_t pairs = 0;

    // Pairs must come in order within one caller.
    void add(std::uint32_t value, lane_pair pair)
    {
        // Only a strictly larger value moves `at`, so it stays on the first pair of the maximum:
        // values 4, 8, 8 end with count 8, pairs 2 and `at` on the second. This is why the order
        // of the calls matters.
        if (value > count) {
            count = value;
            at = pair;
            pairs = 1;
        } else if (value == count && value != 0) {
            ++pairs;
        }
    }
    void merge(const extreme &other, bool (*before)(const lane_pair &, const lane_pair &))
    {
        // `before` must be the order in which the pairs were added. An empty `other` is passed
        // over, so its unset pair cannot win a tie.
        if (other.count > count) {
            *this = other;
        } else if (other.count == count && other.count != 0) {
            pairs += other.pairs;
            if (before(other.at, at)) {
                at = other.at;
            }
        }
    }
};

// Output first, since the LAT is scanned by columns, one output mask at a time.
bool linear_pair_before(const lane_pair &x, const lane_pair &y)
{
    return x.output != y.output ? x.output < y.output : x.input < y.input;
}

// One thread's private results. The DDT column bests and LAT row bests are here because every
// thread may meet any column or row; the bests along the scan direction go straight into the
// shared facts.
struct partial_facts {
    std::vector<lane_pair> probability_one;
    extreme uniformity;
    std::vector<lane_best> ddt_column_best;
    std::vector<lane_pair> correlation_one;
    extreme linearity;
    std::vector<lane_best> lat_row_best;
};

constexpr std::uint32_t chunk = 64;

} // namespace

lane_sbox_facts compute_lane_sbox_facts(const lane_sbox &sbox, unsigned threads,
                                        const std::function<void(std::uint64_t, std::uint64_t)> &progress)
{
    threads = std::max(1U, threads);
    const std::uint32_t size = sbox.size();
    lane_sbox_facts facts;
    facts.sbox = sbox;
    facts.ddt_row_best.assign(size, {});
    facts.lat_column_best.assign(size, {});
    std::vector<partial_facts> partial(threads);
    std::atomic<std::uint32_t> next_row{0};
    std::atomic<std::uint32_t> next_column{0};

    std::function<void()> tick;
    if (progress) {
        tick = [&] {
            // The counters run past `size` when threads find no work left, hence the clamps. They
            // count rows and columns handed out, not finished.
            progress(std::min(next_row.load(), size) + std::uint64_t{std::min(next_column.load(), size)},
                     std::uint64_t{2} * size);
        };
    }
    facts.threads_used = run_on_threads(
        threads,
        [&](unsigned index) {
            partial_facts &mine = partial[index];
            mine.ddt_column_best.assign(size, {});
            mine.lat_row_best.assign(size, {});
            std::vector<std::uint32_t> counts;
            // The atomic add hands each chunk to one thread, and a thread's chunks come in
            // ascending order, which is the order extreme::add relies on.
            for (std::uint32_t first; (first = next_row.fetch_add(chunk)) < size;) {
                for (std::uint32_t a = first; a < std::min(size, first + chunk); ++a) {
                    ddt_row(sbox, a, counts);
                    lane_best row;
                    for (std::uint32_t b = 0; b < size; ++b) {
                        const std::uint32_t d = counts[b];
                        if (d == 0) {
                            continue;
                        }
                        keep_best(row, d, b);
                        keep_best(mine.ddt_column_best[b], d, a);
                        // Row 0 takes part in the row and column bests, but its trivial full count
                        // must not enter the lists or the uniformity.
                        if (a == 0) {
                            continue;
                        }
                        // A count of `size` means that the difference passes with certainty. Such
                        // pairs are listed apart, so uniformity is the largest count below that.
                        if (d == size) {
                            mine.probability_one.push_back({a, b});
                        } else {
                            mine.uniformity.add(d, {a, b});
                        }
                    }
                    // Needs no lock: row a belongs to one thread, and the vector was sized
                    // beforehand.
                    facts.ddt_row_best[a] = row;
                }
            }
            std::vector<std::int32_t> values;
            // A thread starts on columns once no rows are left to claim, without waiting for the
            // others; the two scans share no results.
            for (std::uint32_t first; (first = next_column.fetch_add(chunk)) < size;) {
                for (std::uint32_t b = first; b < std::min(size, first + chunk); ++b) {
                    lat_column(sbox, b, values);
                    lane_best column;
                    for (std::uint32_t a = 0; a < size; ++a) {
                        // Bests and linearity compare magnitudes; the sign is dropped here.
                        const std::uint32_t l = static_cast<std::uint32_t>(std::abs(values[a]));
                        if (l == 0) {
                            continue;
                        }
                        keep_best(column, l, a);
                        keep_best(mine.lat_row_best[a], l, b);
                        if (b == 0) {
                            continue;
                        }
                        if (l == size) {
                            mine.correlation_one.push_back({a, b});
                        } else {
                            mine.linearity.add(l, {a, b});
                        }
                    }
                    facts.lat_column_best[b] = column;
                }
            }
        },
        tick,
        [&] {
            // With both counters at `size`, the next claim fails and each worker stops after the
            // chunk in hand.
            next_row.store(size);
            next_column.store(size);
        });

    facts.ddt_column_best.assign(size, {});
    facts.lat_row_best.assign(size, {});
    extreme uniformity;
    extreme linearity;
    for (const partial_facts &part : partial) {
        facts.probability_one.insert(facts.probability_one.end(), part.probability_one.begin(),
                                     part.probability_one.end());
        facts.correlation_one.insert(facts.correlation_one.end(), part.correlation_one.begin(),
                                     part.correlation_one.end());
        uniformity.merge(part.uniformity, pair_before);
        linearity.merge(part.linearity, linear_pair_before);
        for (std::uint32_t v = 0; v < size; ++v) {
            const lane_best &column = part.ddt_column_best[v];
            // A zero count means that this thread met nothing there, so its partner is
            // meaningless.
            if (column.count != 0) {
                keep_best(facts.ddt_column_best[v], column.count, column.partner);
            }
            const lane_best &row = part.lat_row_best[v];
            if (row.count != 0) {
                keep_best(facts.lat_row_best[v], row.count, row.partner);
            }
        }
    }
    // Which thread took which chunk varies between runs; sorting makes the lists the same each
    // time.
    std::sort(facts.probability_one.begin(), facts.probability_one.end(), pair_before);
    std::sort(facts.correlation_one.begin(), facts.correlation_one.end(), linear_pair_before);
    facts.uniformity = uniformity.count;
    facts.uniformity_at = uniformity.at;
    facts.uniformity_pairs = uniformity.pairs;
    facts.linearity = linearity.count;
    facts.linearity_at = linearity.at;
    facts.linearity_pairs = linearity.pairs;

    std::vector<std::int32_t> values;
    for (int i = 0; i < sbox.bits; ++i) {
        const std::uint32_t bit = 1U << i;
        facts.differential_single_bit.push_back({bit, facts.ddt_row_best[bit].partner, facts.ddt_row_best[bit].count});
        // The stored best holds only a magnitude, so the column is computed again to read the
        // signed value at the best input mask.
        lat_column(sbox, bit, values);
        const std::uint32_t input = facts.lat_column_best[bit].partner;
        facts.linear_single_bit.push_back({bit, input, values[input]});
        facts.degree.push_back(output_bit_degree(sbox, i));
    }
    return facts;
}

} // namespace lanemix::analysis
