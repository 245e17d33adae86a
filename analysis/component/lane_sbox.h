// The lane multiply as an S-box, S(x) = x * m modulo 2^bits, tabulated
// exactly: rows of its difference distribution table (DDT), columns of its
// linear approximation table (LAT), and the facts of both whole tables.
// Computations only; no I/O.
//
// D(a, b) = #{x : S(x) ^ S(x ^ a) = b}; L(a, b) = sum over x of
// (-1)^(a.x ^ b.S(x)). The cipher's lanes have 16 bits; smaller widths serve
// the tests, whose exhaustive checks need a small state.
#ifndef LANEMIX_ANALYSIS_LANE_SBOX_H
#define LANEMIX_ANALYSIS_LANE_SBOX_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/common/describe.h"
#include "analysis/common/progress.h"

namespace lanemix::analysis {

inline constexpr int lane_bits = 16;

struct lane_sbox {
    std::uint16_t multiplier = 0x9E37; // odd
    int bits = lane_bits;              // 1 to 16

    [[nodiscard]] std::uint32_t size() const { return 1U << bits; }
    [[nodiscard]] std::uint32_t mask() const { return size() - 1; }
    [[nodiscard]] std::uint32_t operator()(std::uint32_t x) const { return (x * multiplier) & mask(); }
};

// D(a, b) for every b, into counts (resized to sbox.size()).
void ddt_row(const lane_sbox &sbox, std::uint32_t a, std::vector<std::uint32_t> &counts);

// L(a, b) for every a, into values (resized to sbox.size()). S is a
// T-function (output bit i depends on input bits 0..i only), so b.S(x)
// depends only on the input bits up to b's top bit: a transform of that
// length suffices, and L(a, b) = 0 for every a with a higher bit.
void lat_column(const lane_sbox &sbox, std::uint32_t b, std::vector<std::int32_t> &values);

// The same entries as half counts (every count is even), computed as the
// whole tables are (below; several times faster than the two above):
// D(a, b) / 2 for every b into half (resized to sbox.size()), and, for
// b != 0 of top bit k, |L(2^k + x, b)| / 2 into halves[x] for x < 2^k
// (resized to 2^k): L(a, b) is 0 at every other a.
void ddt_half_row(const lane_sbox &sbox, std::uint32_t a, std::vector<std::uint16_t> &half);
void lat_half_column(const lane_sbox &sbox, std::uint32_t b, std::vector<std::uint16_t> &halves);

struct lane_pair {
    std::uint32_t input = 0;
    std::uint32_t output = 0;
};

// The best partner of one row or column: the largest count (D, or |L|) and
// the smallest partner value reaching it.
struct lane_best {
    std::uint32_t count = 0;
    std::uint32_t partner = 0;
};

struct single_bit_differential {
    std::uint32_t input = 0; // 2^i
    std::uint32_t output = 0;
    std::uint32_t count = 0; // D(input, output)
};

struct single_bit_linear {
    std::uint32_t output = 0; // 2^i
    std::uint32_t input = 0;
    std::int32_t value = 0; // L(input, output)
};

struct lane_sbox_facts {
    lane_sbox sbox;

    // Differences: the pairs with D = size (a != 0), by input; the largest
    // D below size over a != 0, its first (a, b) in (a, b) order and how many
    // pairs reach it (0 when every row is a probability-one row).
    std::vector<lane_pair> probability_one;
    std::uint32_t uniformity = 0;
    lane_pair uniformity_at;
    std::uint64_t uniformity_pairs = 0;
    std::vector<single_bit_differential> differential_single_bit; // i = 0..bits-1

    // Masks: the pairs with |L| = size other than (0, 0), by output then
    // input; the largest |L| below size over b != 0, its first pair in
    // (b, a) order and how many pairs reach it.
    std::vector<lane_pair> correlation_one;
    std::uint32_t linearity = 0;
    lane_pair linearity_at;
    std::uint64_t linearity_pairs = 0;
    std::vector<single_bit_linear> linear_single_bit; // output 2^i, i = 0..bits-1

    // The algebraic degree of each output bit, bit 0 first.
    std::vector<int> degree;
    // The threads the tables were computed on: fewer than asked for when
    // the system refused some (the result is the same).
    unsigned threads_used = 1;

    // For each value, its best partner: DDT rows (by a, over b), DDT columns
    // (by b, over a), LAT rows (by a, over b) and LAT columns (by b, over a).
    // Index 0 holds the trivial (0, 0).
    std::vector<lane_best> ddt_row_best;
    std::vector<lane_best> ddt_column_best;
    std::vector<lane_best> lat_row_best;
    std::vector<lane_best> lat_column_best;
};

// Every fact of both whole tables (2^bits rows and columns each); uses
// `threads` threads, which change only the speed. Memory: a few tables of
// 2^bits entries a thread. It computes half the DDT's rows and, for each
// LAT column, the transform of half its length over the only inputs where
// the column is not zero (lane_sbox.cpp says why that is the whole table).
// `progress`, if given, is called from the calling thread now and then with
// the rows of the difference table and the columns of the linear table done,
// of 2 * size.
lane_sbox_facts compute_lane_sbox_facts(const lane_sbox &sbox, unsigned threads,
                                        const progress_function &progress = {});

// The same facts from every row and column in full with ddt_row() and
// lat_column(): the reference that the tests and the benchmark hold the
// computation above to. Several times slower.
lane_sbox_facts compute_lane_sbox_facts_by_rows(const lane_sbox &sbox, unsigned threads,
                                                const progress_function &progress = {});

// The Moebius transform, in place: a truth table of 2^n entries (each 0 or
// 1) into the coefficients of its algebraic normal form.
void moebius_transform(std::span<std::uint8_t> table);

// Where an analysis that needs the facts gets them: a caller's cache of
// them (the program keeps them in a file), or, when empty,
// compute_lane_sbox_facts() on the analysis's own threads.
using lane_tables_source =
    std::function<lane_sbox_facts(const lane_sbox &sbox, unsigned threads, const progress_function &progress)>;
lane_sbox_facts lane_tables_from(const lane_tables_source &source, const lane_sbox &sbox, unsigned threads,
                                 const progress_function &progress = {});

// The algebraic degree of output bit `bit` (Moebius transform of its truth
// table).
int output_bit_degree(const lane_sbox &sbox, int bit);

// ---- The report of the tables' facts (lanemix component)

// The lists of probability-one and correlation-one pairs in the report:
// all, or this many and a count.
inline constexpr std::size_t listed_pairs = 64;

// -log2(count / 2^16): the weight of a DDT count, or of an |L| as a correlation.
double lane_weight(std::uint32_t count);

inline std::span<const lane_pair> listed(const std::vector<lane_pair> &pairs)
{
    return std::span(pairs).first(std::min(pairs.size(), listed_pairs));
}

// The largest entry of a table beside the trivial ones: its value, where it
// stands, how many pairs reach it and its weight or correlation.
struct lane_extreme {
    const char *value_name;
    std::uint32_t value;
    lane_pair at;
    std::uint64_t pairs;
    const char *figure_name;
    std::optional<double> figure;
};

// The difference and the linear facts of a report, as parts of it.
struct lane_differential_part {
    const lane_sbox_facts *facts;
};
struct lane_linear_part {
    const lane_sbox_facts *facts;
};

template <class Visitor> void describe(const lane_pair &pair, Visitor &v)
{
    v.field("input", pair.input);
    v.field("output", pair.output);
}

template <class Visitor> void describe(const lane_extreme &extreme, Visitor &v)
{
    v.field(extreme.value_name, extreme.value);
    v.field("input", extreme.at.input);
    v.field("output", extreme.at.output);
    v.field("pairs", extreme.pairs);
    v.field(extreme.figure_name, extreme.figure);
}

template <class Visitor> void describe(const single_bit_differential &row, Visitor &v)
{
    v.field("input", row.input);
    v.field("output", row.output);
    v.field("count", row.count);
    v.field("weight", lane_weight(row.count));
}

template <class Visitor> void describe(const single_bit_linear &row, Visitor &v)
{
    v.field("output", row.output);
    v.field("input", row.input);
    v.field("value", row.value);
    v.field("correlation", row.value / 65536.0);
}

template <class Visitor> void describe(const lane_differential_part &part, Visitor &v)
{
    const lane_sbox_facts &f = *part.facts;
    v.field("probability_one", listed(f.probability_one));
    v.line(2);
    v.field("probability_one_count", f.probability_one.size());
    v.line(2);
    v.field("uniformity",
            lane_extreme{"count", f.uniformity, f.uniformity_at, f.uniformity_pairs, "weight",
                         f.uniformity_pairs == 0 ? std::nullopt : std::optional(lane_weight(f.uniformity))});
    v.line(2);
    v.field("single_bit", f.differential_single_bit, {lines(3)});
    v.extra("probability_one_all", f.probability_one);
}

template <class Visitor> void describe(const lane_linear_part &part, Visitor &v)
{
    const lane_sbox_facts &f = *part.facts;
    v.field("correlation_one", listed(f.correlation_one));
    v.line(2);
    v.field("correlation_one_count", f.correlation_one.size());
    v.line(2);
    v.field("linearity", lane_extreme{"value", f.linearity, f.linearity_at, f.linearity_pairs, "correlation",
                                      std::optional(f.linearity / 65536.0)});
    v.line(2);
    v.field("single_bit", f.linear_single_bit, {lines(3)});
    v.extra("correlation_one_all", f.correlation_one);
}

template <class Visitor> void describe(const lane_best &best, Visitor &v)
{
    v.field("count", best.count);
    v.field("partner", best.partner);
}

template <class Visitor> void describe(const lane_sbox_facts &facts, Visitor &v)
{
    v.field("multiplier", facts.sbox.multiplier);
    v.field("lane_bits", lane_bits);
    v.line(1);
    v.field("differential", lane_differential_part{&facts});
    v.line(1);
    v.field("linear", lane_linear_part{&facts});
    v.line(1);
    v.field("degree", facts.degree);
    v.extra("ddt_row_best", facts.ddt_row_best);
    v.extra("ddt_column_best", facts.ddt_column_best);
    v.extra("lat_row_best", facts.lat_row_best);
    v.extra("lat_column_best", facts.lat_column_best);
    v.extra("threads_used", facts.threads_used);
}

} // namespace lanemix::analysis

#endif
