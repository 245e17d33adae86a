// The whole DDT is 2^32 counts and the whole LAT 2^32 sums: neither is
// stored. Threads take rows (columns) in chunks, each keeps its own
// partial facts, and the partial facts merge with ties broken by the
// smallest index, so the facts do not depend on the number of threads.
#include "analysis/component/lane_sbox.h"

#include "analysis/common/parallel.h"
#include "cipher/blocks_avx2.h"
#include "cipher/blocks_internal.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace lanemix::analysis {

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
        const std::uint32_t x = ((i & ~low) << 1) | (i & low);
        counts[sbox(x) ^ sbox(x ^ a)] += 2;
    }
}

void lat_column(const lane_sbox &sbox, std::uint32_t b, std::vector<std::int32_t> &values)
{
    values.assign(sbox.size(), 0);
    if (b == 0) {
        values[0] = static_cast<std::int32_t>(sbox.size());
        return;
    }
    const std::uint32_t n = 2U << (std::bit_width(b) - 1);
    for (std::uint32_t x = 0; x < n; ++x) {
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
    const auto repeat = static_cast<std::int32_t>(sbox.size() / n);
    for (std::uint32_t x = 0; x < n; ++x) {
        values[x] *= repeat;
    }
}

void moebius_transform(std::span<std::uint8_t> table)
{
    const auto size = static_cast<std::uint32_t>(table.size());
    for (std::uint32_t half = 1; half < size; half *= 2) {
        for (std::uint32_t x = 0; x < size; ++x) {
            if ((x & half) != 0) {
                table[x] ^= table[x ^ half];
            }
        }
    }
}

int output_bit_degree(const lane_sbox &sbox, int bit)
{
    std::vector<std::uint8_t> anf(sbox.size());
    for (std::uint32_t x = 0; x < sbox.size(); ++x) {
        anf[x] = static_cast<std::uint8_t>((sbox(x) >> bit) & 1U);
    }
    moebius_transform(anf);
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
    if (count > best.count || (count == best.count && partner < best.partner)) {
        best = {count, partner};
    }
}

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
        if (value > count) {
            count = value;
            at = pair;
            pairs = 1;
        } else if (value == count && value != 0) {
            ++pairs;
        }
    }
    // `many` pairs of one value, `pair` the first of them.
    void add_many(std::uint32_t value, lane_pair pair, std::uint64_t many)
    {
        if (value > count) {
            count = value;
            at = pair;
            pairs = many;
        } else if (value == count && value != 0) {
            pairs += many;
        }
    }
    void merge(const extreme &other, bool (*before)(const lane_pair &, const lane_pair &))
    {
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

bool linear_pair_before(const lane_pair &x, const lane_pair &y)
{
    return x.output != y.output ? x.output < y.output : x.input < y.input;
}

struct partial_facts {
    std::vector<lane_pair> probability_one;
    extreme uniformity;
    std::vector<lane_best> ddt_column_best;
    std::vector<lane_pair> correlation_one;
    extreme linearity;
    std::vector<lane_best> lat_row_best;
};

// The facts that follow from the bests, and the degrees.
void add_single_bits_and_degrees(lane_sbox_facts &facts)
{
    const lane_sbox &sbox = facts.sbox;
    std::vector<std::int32_t> values;
    for (int i = 0; i < sbox.bits; ++i) {
        const std::uint32_t bit = 1U << i;
        facts.differential_single_bit.push_back({bit, facts.ddt_row_best[bit].partner, facts.ddt_row_best[bit].count});
        lat_column(sbox, bit, values);
        const std::uint32_t input = facts.lat_column_best[bit].partner;
        facts.linear_single_bit.push_back({bit, input, values[input]});
        facts.degree.push_back(output_bit_degree(sbox, i));
    }
}

constexpr std::uint32_t chunk = 64;

} // namespace

lane_sbox_facts compute_lane_sbox_facts_by_rows(const lane_sbox &sbox, unsigned threads,
                                                const progress_function &progress)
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
                        if (a == 0) {
                            continue;
                        }
                        if (d == size) {
                            mine.probability_one.push_back({a, b});
                        } else {
                            mine.uniformity.add(d, {a, b});
                        }
                    }
                    facts.ddt_row_best[a] = row;
                }
            }
            std::vector<std::int32_t> values;
            for (std::uint32_t first; (first = next_column.fetch_add(chunk)) < size;) {
                for (std::uint32_t b = first; b < std::min(size, first + chunk); ++b) {
                    lat_column(sbox, b, values);
                    lane_best column;
                    for (std::uint32_t a = 0; a < size; ++a) {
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
            if (column.count != 0) {
                keep_best(facts.ddt_column_best[v], column.count, column.partner);
            }
            const lane_best &row = part.lat_row_best[v];
            if (row.count != 0) {
                keep_best(facts.lat_row_best[v], row.count, row.partner);
            }
        }
    }
    std::sort(facts.probability_one.begin(), facts.probability_one.end(), pair_before);
    std::sort(facts.correlation_one.begin(), facts.correlation_one.end(), linear_pair_before);
    facts.uniformity = uniformity.count;
    facts.uniformity_at = uniformity.at;
    facts.uniformity_pairs = uniformity.pairs;
    facts.linearity = linearity.count;
    facts.linearity_at = linearity.at;
    facts.linearity_pairs = linearity.pairs;

    add_single_bits_and_degrees(facts);
    return facts;
}

namespace {

// The whole tables from half of them, by two facts of x * m (m odd).
//   Rows: S(x ^ h) = S(x) ^ h for h the top bit, so D(a ^ h, b ^ h) =
//     D(a, b): the rows with a's top bit set are those without, their
//     outputs' top bit flipped.
//   Columns: for b with top bit k, bit k of S(x) is x_k ^ (a function of
//     the bits below), so L(a, b) = 0 unless a's top bit is k too, and then
//     L(a, b) = 2^(bits - k) W(a - 2^k), W the transform of length 2^k of
//     (-1)^(b.S(x)) over x < 2^k.
// Counts are kept halved (every count of both tables is even) in 16 bits,
// so that the loops run on twice the lanes.

// Half counts of row a (a's top bit below bits - 1) into half[0..size);
// `outputs` holds size / 2 entries. The outputs are computed apart from
// the counting, in a loop that vectorises.
inline void ddt_half_row(const lane_sbox &sbox, std::uint32_t a, std::uint16_t *half, std::uint16_t *outputs)
{
    const std::uint32_t size = sbox.size();
    std::fill(half, half + size, std::uint16_t{0});
    if (a == 0) {
        half[0] = static_cast<std::uint16_t>(size / 2);
        return;
    }
    const int top = static_cast<int>(std::bit_width(a)) - 1;
    const auto low = static_cast<std::uint16_t>((1U << top) - 1);
    const auto m = static_cast<std::uint16_t>(sbox.multiplier);
    const auto mask = static_cast<std::uint16_t>(sbox.mask());
    const auto d = static_cast<std::uint16_t>(a);
    for (std::uint32_t i = 0; i < size / 2; ++i) {
        const auto j = static_cast<std::uint16_t>(i);
        const auto x = static_cast<std::uint16_t>(((j & ~low) << 1) | (j & low));
        outputs[i] = static_cast<std::uint16_t>(
            (static_cast<std::uint16_t>(x * m) ^ static_cast<std::uint16_t>(static_cast<std::uint16_t>(x ^ d) * m)) &
            mask);
    }
    for (std::uint32_t i = 0; i < size / 2; ++i) {
        ++half[outputs[i]];
    }
}

// One row's (or column's) largest half count, how many entries hold it and
// the first of them below `split` and from `split` on (n if none).
struct row_top {
    std::uint16_t top = 0;
    std::uint32_t ties = 0;
    std::uint32_t first_low = 0;
    std::uint32_t first_high = 0;
};

// The row's top, and the column bests of a later row merged in (a strictly
// larger count wins: rows come in ascending order within a thread).
inline row_top scan_row(const std::uint16_t *v, std::uint32_t n, std::uint32_t split, std::uint16_t row,
                        std::uint16_t *count, std::uint16_t *partner)
{
    row_top found;
    std::uint16_t top = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint16_t d = v[i];
        top = std::max(top, d);
        const bool larger = d > count[i];
        count[i] = larger ? d : count[i];
        partner[i] = larger ? row : partner[i];
    }
    found.top = top;
    found.first_low = n;
    found.first_high = n;
    const auto note = [&](std::uint32_t i) {
        std::uint32_t &first = i < split ? found.first_low : found.first_high;
        first = std::min(first, i);
    };
    // Blocks of 16 in registers: a count of the entries equal to the top
    // in each lane, and a scalar look only into the blocks that hold one
    // while a first is still missing.
    using v16 = std::uint16_t __attribute__((vector_size(32)));
    using v4 = std::uint64_t __attribute__((vector_size(32)));
    const v16 tops = v16{} + top;
    v16 same{};
    std::uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        v16 x;
        std::memcpy(&x, v + i, sizeof x);
        const v16 equal = reinterpret_cast<v16>(x == tops);
        same += equal & 1;
        const v4 any = reinterpret_cast<v4>(equal);
        if ((any[0] | any[1] | any[2] | any[3]) != 0 && (i < split ? found.first_low : found.first_high) == n) {
            for (std::uint32_t j = 0; j < 16; ++j) {
                if (v[i + j] == top) {
                    note(i + j);
                }
            }
        }
    }
    for (std::uint32_t j = 0; j < 16; ++j) {
        found.ties += same[j];
    }
    for (; i < n; ++i) {
        if (v[i] == top) {
            ++found.ties;
            note(i);
        }
    }
    return found;
}

// The strides 1, 2, 4 and 8 of a transform, in registers, 16 entries at a
// time: the loops of the longer strides vectorise, these would not.
inline void transform_blocks_of_16(std::int16_t *w, std::uint32_t n)
{
    using v16 = std::int16_t __attribute__((vector_size(32)));
    const v16 s1 = {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1};
    const v16 s2 = {1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1};
    const v16 s4 = {1, 1, 1, 1, -1, -1, -1, -1, 1, 1, 1, 1, -1, -1, -1, -1};
    const v16 s8 = {1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1};
    for (std::uint32_t i = 0; i < n; i += 16) {
        v16 v;
        std::memcpy(&v, w + i, sizeof v);
        // Each entry's partner at the stride, plus itself with the sign of
        // its place: (u, v) -> (v + u, u - v).
        v = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14) + v * s1;
        v = __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13) + v * s2;
        v = __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11) + v * s4;
        v = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7) + v * s8;
        std::memcpy(w + i, &v, sizeof v);
    }
}

// The half counts of column b (top bit k >= 1) at the inputs 2^k + x,
// into halves[x] for x < 2^k: 2^(bits - k) |w|, w half of W (as above),
// transformed in `w`. The first stage pairs x with x + 2^(k-1), whose values
// +-1 halve to -1, 0 or 1; each later stage at most doubles them, so they
// stay within 2^(k-1) and 16 bits.
inline void lat_half_column(const lane_sbox &sbox, std::uint32_t b, int k, std::int16_t *w, std::uint16_t *halves)
{
    const std::uint32_t n = 1U << k;
    const std::uint32_t half = n / 2;
    const auto m = static_cast<std::uint16_t>(sbox.multiplier);
    const auto mask = static_cast<std::uint16_t>(b);
    const auto parity = [](std::uint16_t v) {
        v ^= static_cast<std::uint16_t>(v >> 8);
        v ^= static_cast<std::uint16_t>(v >> 4);
        v ^= static_cast<std::uint16_t>(v >> 2);
        v ^= static_cast<std::uint16_t>(v >> 1);
        return static_cast<std::int16_t>(v & 1);
    };
    for (std::uint32_t x = 0; x < half; ++x) {
        const auto p = parity(static_cast<std::uint16_t>(mask & static_cast<std::uint16_t>(x * m)));
        const auto q = parity(static_cast<std::uint16_t>(mask & static_cast<std::uint16_t>((x + half) * m)));
        w[x] = static_cast<std::int16_t>(1 - p - q);
        w[x + half] = static_cast<std::int16_t>(q - p);
    }
    std::uint32_t h = 1;
    if (n >= 32) {
        transform_blocks_of_16(w, n);
        h = 16;
    }
    for (; h < half; h *= 2) {
        for (std::uint32_t start = 0; start < n; start += 2 * h) {
            std::int16_t *first = w + start;
            std::int16_t *second = first + h;
            for (std::uint32_t j = 0; j < h; ++j) {
                const std::int16_t u = first[j];
                const std::int16_t v = second[j];
                first[j] = static_cast<std::int16_t>(u + v);
                second[j] = static_cast<std::int16_t>(u - v);
            }
        }
    }
    const int shift = sbox.bits - k;
    for (std::uint32_t x = 0; x < n; ++x) {
        halves[x] = static_cast<std::uint16_t>((w[x] < 0 ? -w[x] : w[x]) << shift);
    }
}

// The kernels, compiled twice: as they are, and for AVX2 where the
// compiler has it (the processor is asked at run time).
struct table_kernels {
    void (*ddt_half_row)(const lane_sbox &, std::uint32_t, std::uint16_t *, std::uint16_t *);
    row_top (*scan_row)(const std::uint16_t *, std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t *,
                        std::uint16_t *);
    void (*lat_half_column)(const lane_sbox &, std::uint32_t, int, std::int16_t *, std::uint16_t *);
};

#if LANEMIX_HAVE_AVX2
#define LANEMIX_TABLE_KERNEL LANEMIX_AVX2 __attribute__((flatten))
LANEMIX_TABLE_KERNEL void ddt_half_row_avx2(const lane_sbox &sbox, std::uint32_t a, std::uint16_t *half,
                                            std::uint16_t *outputs)
{
    ddt_half_row(sbox, a, half, outputs);
}
LANEMIX_TABLE_KERNEL row_top scan_row_avx2(const std::uint16_t *v, std::uint32_t n, std::uint32_t split,
                                           std::uint16_t row, std::uint16_t *count, std::uint16_t *partner)
{
    return scan_row(v, n, split, row, count, partner);
}
LANEMIX_TABLE_KERNEL void lat_half_column_avx2(const lane_sbox &sbox, std::uint32_t b, int k, std::int16_t *w,
                                               std::uint16_t *halves)
{
    lat_half_column(sbox, b, k, w, halves);
}
#undef LANEMIX_TABLE_KERNEL
#endif

table_kernels choose_kernels()
{
#if LANEMIX_HAVE_AVX2
    if (cpu_has_avx2()) {
        return {ddt_half_row_avx2, scan_row_avx2, lat_half_column_avx2};
    }
#endif
    return {ddt_half_row, scan_row, lat_half_column};
}

// One thread's share: the column bests of the DDT's lower rows and the row
// bests of the LAT (half counts), and the extremes.
struct half_partial {
    std::vector<lane_pair> probability_one;
    extreme uniformity;
    std::vector<std::uint16_t> ddt_column_count;
    std::vector<std::uint16_t> ddt_column_partner;
    std::vector<lane_pair> correlation_one;
    extreme linearity;
    std::vector<std::uint16_t> lat_row_count;
    std::vector<std::uint16_t> lat_row_partner;
};

} // namespace

void ddt_half_row(const lane_sbox &sbox, std::uint32_t a, std::vector<std::uint16_t> &half)
{
    const std::uint32_t size = sbox.size();
    const std::uint32_t high = size / 2;
    half.resize(size);
    std::vector<std::uint16_t> outputs(size / 2);
    choose_kernels().ddt_half_row(sbox, a & ~high, half.data(), outputs.data());
    if ((a & high) != 0) {
        // D(a, b) = D(a ^ high, b ^ high).
        std::swap_ranges(half.begin(), half.begin() + high, half.begin() + high);
    }
}

void lat_half_column(const lane_sbox &sbox, std::uint32_t b, std::vector<std::uint16_t> &halves)
{
    const int k = static_cast<int>(std::bit_width(b)) - 1;
    halves.resize(std::size_t{1} << k);
    if (k == 0) {
        halves[0] = static_cast<std::uint16_t>(sbox.size() / 2); // b = 1: bit 0 of S(x) is x's
        return;
    }
    std::vector<std::int16_t> w(halves.size());
    choose_kernels().lat_half_column(sbox, b, k, w.data(), halves.data());
}

lane_sbox_facts lane_tables_from(const lane_tables_source &source, const lane_sbox &sbox, unsigned threads,
                                 const progress_function &progress)
{
    return source ? source(sbox, threads, progress) : compute_lane_sbox_facts(sbox, threads, progress);
}

lane_sbox_facts compute_lane_sbox_facts(const lane_sbox &sbox, unsigned threads, const progress_function &progress)
{
    threads = std::max(1U, threads);
    const table_kernels kernels = choose_kernels();
    const std::uint32_t size = sbox.size();
    const std::uint32_t high = size / 2; // the top bit
    lane_sbox_facts facts;
    facts.sbox = sbox;
    facts.ddt_row_best.assign(size, {});
    facts.lat_column_best.assign(size, {});
    std::vector<half_partial> partial(threads);
    std::atomic<std::uint32_t> next_row{0};
    std::atomic<std::uint32_t> next_column{1};

    std::function<void()> tick;
    if (progress) {
        tick = [&] {
            progress(2 * std::uint64_t{std::min(next_row.load(), high)} + std::min(next_column.load(), size),
                     std::uint64_t{2} * size);
        };
    }
    facts.threads_used = run_on_threads(
        threads,
        [&](unsigned index) {
            half_partial &mine = partial[index];
            mine.ddt_column_count.assign(size, 0);
            mine.ddt_column_partner.assign(size, 0);
            mine.lat_row_count.assign(size, 0);
            mine.lat_row_partner.assign(size, 0);
            std::vector<std::uint16_t> counts(size);
            std::vector<std::uint16_t> outputs(size / 2);
            for (std::uint32_t first; (first = next_row.fetch_add(chunk)) < high;) {
                for (std::uint32_t a = first; a < std::min(high, first + chunk); ++a) {
                    kernels.ddt_half_row(sbox, a, counts.data(), outputs.data());
                    const row_top row = kernels.scan_row(counts.data(), size, high, static_cast<std::uint16_t>(a),
                                                         mine.ddt_column_count.data(), mine.ddt_column_partner.data());
                    const std::uint16_t top = row.top;
                    const std::uint32_t ties = row.ties;
                    const std::uint32_t low_at = row.first_low;
                    const std::uint32_t high_at = row.first_high;
                    const std::uint32_t at = low_at < high ? low_at : high_at;
                    // Row a ^ high is row a with the outputs' top bit flipped.
                    facts.ddt_row_best[a] = {2U * top, at};
                    facts.ddt_row_best[a | high] = {2U * top, high_at < size ? high_at ^ high : low_at | high};
                    if (2U * top == size) {
                        if (a != 0) {
                            mine.probability_one.push_back({a, at});
                        }
                        mine.probability_one.push_back({a | high, at ^ high});
                    } else {
                        // The rows a ^ high come after every row a: the
                        // first pair is a's, the pairs twice as many.
                        mine.uniformity.add_many(2U * top, {a, at}, 2 * std::uint64_t{ties});
                    }
                }
            }
            std::vector<std::int16_t> w(size);
            std::vector<std::uint16_t> halves(size);
            for (std::uint32_t first; (first = next_column.fetch_add(chunk)) < size;) {
                for (std::uint32_t b = first; b < std::min(size, first + chunk); ++b) {
                    const int k = static_cast<int>(std::bit_width(b)) - 1;
                    const std::uint32_t n = 1U << k;
                    if (k == 0) {
                        halves[0] = static_cast<std::uint16_t>(size / 2); // b = 1: bit 0 of S(x) is x's
                    } else {
                        kernels.lat_half_column(sbox, b, k, w.data(), halves.data());
                    }
                    // The rows of a's top bit k, which only this column's
                    // bit k reaches.
                    const row_top column =
                        kernels.scan_row(halves.data(), n, n, static_cast<std::uint16_t>(b),
                                         mine.lat_row_count.data() + n, mine.lat_row_partner.data() + n);
                    const std::uint16_t top = column.top;
                    const std::uint32_t ties = column.ties;
                    const std::uint32_t at = n + column.first_low;
                    facts.lat_column_best[b] = {2U * top, at};
                    if (2U * top == size) {
                        mine.correlation_one.push_back({at, b});
                    } else {
                        mine.linearity.add_many(2U * top, {at, b}, ties);
                    }
                }
            }
        },
        tick,
        [&] {
            next_row.store(high);
            next_column.store(size);
        });

    facts.ddt_column_best.assign(size, {});
    facts.lat_row_best.assign(size, {});
    std::vector<lane_best> lower(size); // the DDT's column bests over the rows below `high`
    extreme uniformity;
    extreme linearity;
    for (const half_partial &part : partial) {
        facts.probability_one.insert(facts.probability_one.end(), part.probability_one.begin(),
                                     part.probability_one.end());
        facts.correlation_one.insert(facts.correlation_one.end(), part.correlation_one.begin(),
                                     part.correlation_one.end());
        uniformity.merge(part.uniformity, pair_before);
        linearity.merge(part.linearity, linear_pair_before);
        for (std::uint32_t v = 0; v < size && !part.ddt_column_count.empty(); ++v) {
            if (part.ddt_column_count[v] != 0) {
                keep_best(lower[v], 2U * part.ddt_column_count[v], part.ddt_column_partner[v]);
            }
            if (part.lat_row_count[v] != 0) {
                keep_best(facts.lat_row_best[v], 2U * part.lat_row_count[v], part.lat_row_partner[v]);
            }
        }
    }
    for (std::uint32_t v = 0; v < size; ++v) {
        // D(a ^ high, v) = D(a, v ^ high): the upper rows' partners are
        // larger, so a tie keeps the lower row.
        facts.ddt_column_best[v] = lower[v];
        const lane_best &mirror = lower[v ^ high];
        if (mirror.count != 0) {
            keep_best(facts.ddt_column_best[v], mirror.count, mirror.partner | high);
        }
    }
    facts.lat_row_best[0] = {size, 0};
    facts.lat_column_best[0] = {size, 0};
    std::sort(facts.probability_one.begin(), facts.probability_one.end(), pair_before);
    std::sort(facts.correlation_one.begin(), facts.correlation_one.end(), linear_pair_before);
    facts.uniformity = uniformity.count;
    facts.uniformity_at = uniformity.at;
    facts.uniformity_pairs = uniformity.pairs;
    facts.linearity = linearity.count;
    facts.linearity_at = linearity.at;
    facts.linearity_pairs = linearity.pairs;
    add_single_bits_and_degrees(facts);
    return facts;
}

double lane_weight(std::uint32_t count)
{
    return 16.0 - std::log2(static_cast<double>(count));
}

} // namespace lanemix::analysis
