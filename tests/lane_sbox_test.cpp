// The lane S-box tables and facts against brute force: single entries of
// the 16-bit tables, every fact of whole 8-bit tables, and the lists of
// certain transitions of the 16-bit S-box against a direct scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "analysis/component/lane_sbox.h"
#include "cli/lane_tables.h"

namespace {

using namespace lanemix::analysis;

std::uint32_t brute_ddt(const lane_sbox &s, std::uint32_t a, std::uint32_t b)
{
    std::uint32_t count = 0;
    for (std::uint32_t x = 0; x < s.size(); ++x) {
        if ((s(x) ^ s(x ^ a)) == b) {
            ++count;
        }
    }
    return count;
}

std::int32_t brute_lat(const lane_sbox &s, std::uint32_t a, std::uint32_t b)
{
    std::int32_t sum = 0;
    for (std::uint32_t x = 0; x < s.size(); ++x) {
        sum += (std::popcount((a & x) ^ (b & s(x))) & 1) == 0 ? 1 : -1;
    }
    return sum;
}

const std::uint16_t multipliers[] = {0x9E37, 3, 0x0101};

TEST(LaneSbox, TableEntriesAgreeWithCounting)
{
    struct entry_case {
        std::uint32_t a;
        std::uint32_t b;
    };
    const entry_case cases[] = {{0x8000, 0x8000}, {0x0001, 0xa24b}, {0x0001, 0x0001}, {0x1000, 0x9000},
                                {0x0040, 0x9240}, {0x0009, 0x0008}, {0x0003, 0x0002}, {0x1234, 0xfedc},
                                {0xffff, 0x0001}, {0x0101, 0x0303}, {0x0006, 0x0002}, {0x8001, 0x8003}};
    std::vector<std::uint32_t> row;
    std::vector<std::int32_t> column;
    for (const std::uint16_t m : multipliers) {
        const lane_sbox s{m, 16};
        for (const entry_case &c : cases) {
            ddt_row(s, c.a, row);
            EXPECT_EQ(row[c.b], brute_ddt(s, c.a, c.b)) << m << " " << c.a << " " << c.b;
            lat_column(s, c.b, column);
            EXPECT_EQ(column[c.a], brute_lat(s, c.a, c.b)) << m << " " << c.a << " " << c.b;
        }
        // The row of the best output the facts name, summed, is the whole
        // input space: one row, checked entry by entry for one input.
        ddt_row(s, 0x0001, row);
        std::uint64_t total = 0;
        for (std::uint32_t b = 0; b < s.size(); ++b) {
            total += row[b];
        }
        EXPECT_EQ(total, s.size());
    }
}

// Whole 8-bit tables by brute force, and every fact from them.
// The half counts of the whole tables' kernels, row by row and column by
// column, against ddt_row() and lat_column(): every row and column of small
// widths, and rows and columns of each top bit (both halves of the DDT) at
// the lane width.
TEST(LaneSbox, HalfRowsAndColumnsAreTheRowsAndColumnsHalved)
{
    std::vector<std::uint32_t> row;
    std::vector<std::int32_t> column;
    std::vector<std::uint16_t> half;
    const auto check = [&](const lane_sbox &s, std::uint32_t v) {
        SCOPED_TRACE(testing::Message() << "m " << s.multiplier << " bits " << s.bits << " v " << v);
        ddt_row(s, v, row);
        ddt_half_row(s, v, half);
        ASSERT_EQ(half.size(), s.size());
        for (std::uint32_t b = 0; b < s.size(); ++b) {
            ASSERT_EQ(2U * half[b], row[b]) << b;
        }
        if (v == 0) {
            return;
        }
        lat_column(s, v, column);
        lat_half_column(s, v, half);
        const std::uint32_t low = std::bit_floor(v);
        ASSERT_EQ(half.size(), low);
        for (std::uint32_t a = 0; a < s.size(); ++a) {
            const std::uint32_t expected = a >= low && a < 2 * low ? 2U * half[a - low] : 0;
            ASSERT_EQ(static_cast<std::uint32_t>(std::abs(column[a])), expected) << a;
        }
    };
    for (const lane_sbox s : {lane_sbox{3, 3}, lane_sbox{5, 4}, lane_sbox{0x2B, 6}, lane_sbox{0x9E37 & 0x3FF, 10}}) {
        for (std::uint32_t v = 0; v < s.size(); ++v) {
            check(s, v);
        }
    }
    for (const std::uint16_t m : multipliers) {
        for (const std::uint32_t v :
             {0x0001U, 0x0002U, 0x0003U, 0x001FU, 0x0369U, 0x4321U, 0x8000U, 0x8001U, 0xA24BU, 0xFFFFU}) {
            check(lane_sbox{m, 16}, v);
        }
    }
}

TEST(LaneSbox, EveryFactOfSmallTablesAgreesWithBruteForce)
{
    for (const std::uint16_t m : {std::uint16_t{0x37}, std::uint16_t{3}, std::uint16_t{1}, std::uint16_t{0xA5}}) {
        const lane_sbox s{m, 8};
        const std::uint32_t n = s.size();
        std::vector<lane_pair> one;
        std::vector<lane_pair> correlation_one;
        std::uint32_t uniformity = 0;
        std::uint64_t uniformity_pairs = 0;
        lane_pair uniformity_at;
        std::uint32_t linearity = 0;
        std::uint64_t linearity_pairs = 0;
        std::vector<lane_best> row_best(n);
        std::vector<lane_best> column_best(n);
        std::vector<lane_best> lat_row_best(n);
        std::vector<lane_best> lat_column_best(n);
        for (std::uint32_t a = 0; a < n; ++a) {
            for (std::uint32_t b = 0; b < n; ++b) {
                const std::uint32_t d = brute_ddt(s, a, b);
                if (d > row_best[a].count) {
                    row_best[a] = {d, b};
                }
                if (d > column_best[b].count) {
                    column_best[b] = {d, a};
                }
                if (a != 0 && d == n) {
                    one.push_back({a, b});
                } else if (a != 0 && d > uniformity) {
                    uniformity = d;
                    uniformity_at = {a, b};
                    uniformity_pairs = 1;
                } else if (a != 0 && d == uniformity && d != 0) {
                    ++uniformity_pairs;
                }
            }
        }
        lane_pair linearity_at;
        for (std::uint32_t b = 0; b < n; ++b) {
            for (std::uint32_t a = 0; a < n; ++a) {
                const auto l = static_cast<std::uint32_t>(std::abs(brute_lat(s, a, b)));
                if (l > lat_row_best[a].count) {
                    lat_row_best[a] = {l, b};
                }
                if (l > lat_column_best[b].count) {
                    lat_column_best[b] = {l, a};
                }
                if (b != 0 && l == n) {
                    correlation_one.push_back({a, b});
                } else if (b != 0 && l > linearity) {
                    linearity = l;
                    linearity_at = {a, b};
                    linearity_pairs = 1;
                } else if (b != 0 && l == linearity && l != 0) {
                    ++linearity_pairs;
                }
            }
        }
        for (const unsigned threads : {1U, 3U}) {
            const lane_sbox_facts facts = compute_lane_sbox_facts(s, threads);
            ASSERT_EQ(facts.probability_one.size(), one.size()) << m;
            for (std::size_t i = 0; i < one.size(); ++i) {
                EXPECT_EQ(facts.probability_one[i].input, one[i].input);
                EXPECT_EQ(facts.probability_one[i].output, one[i].output);
            }
            ASSERT_EQ(facts.correlation_one.size(), correlation_one.size()) << m;
            for (std::size_t i = 0; i < correlation_one.size(); ++i) {
                EXPECT_EQ(facts.correlation_one[i].input, correlation_one[i].input);
                EXPECT_EQ(facts.correlation_one[i].output, correlation_one[i].output);
            }
            EXPECT_EQ(facts.uniformity, uniformity) << m;
            EXPECT_EQ(facts.uniformity_pairs, uniformity_pairs) << m;
            EXPECT_EQ(facts.uniformity_at.input, uniformity_at.input) << m;
            EXPECT_EQ(facts.uniformity_at.output, uniformity_at.output) << m;
            EXPECT_EQ(facts.linearity, linearity) << m;
            EXPECT_EQ(facts.linearity_pairs, linearity_pairs) << m;
            EXPECT_EQ(facts.linearity_at.input, linearity_at.input) << m;
            EXPECT_EQ(facts.linearity_at.output, linearity_at.output) << m;
            for (std::uint32_t x = 0; x < n; ++x) {
                EXPECT_EQ(facts.ddt_row_best[x].count, row_best[x].count);
                EXPECT_EQ(facts.ddt_row_best[x].partner, row_best[x].partner);
                EXPECT_EQ(facts.ddt_column_best[x].count, column_best[x].count);
                EXPECT_EQ(facts.ddt_column_best[x].partner, column_best[x].partner);
                EXPECT_EQ(facts.lat_row_best[x].count, lat_row_best[x].count);
                EXPECT_EQ(facts.lat_row_best[x].partner, lat_row_best[x].partner);
                EXPECT_EQ(facts.lat_column_best[x].count, lat_column_best[x].count);
                EXPECT_EQ(facts.lat_column_best[x].partner, lat_column_best[x].partner);
            }
            for (int i = 0; i < 8; ++i) {
                const std::uint32_t bit = 1U << i;
                EXPECT_EQ(facts.differential_single_bit[static_cast<std::size_t>(i)].output, row_best[bit].partner);
                const single_bit_linear &linear = facts.linear_single_bit[static_cast<std::size_t>(i)];
                EXPECT_EQ(linear.input, lat_column_best[bit].partner);
                EXPECT_EQ(linear.value, brute_lat(s, linear.input, bit));
            }
        }
    }
}

void expect_same_facts(const lane_sbox_facts &fast, const lane_sbox_facts &full)
{
    const auto same_pairs = [](const std::vector<lane_pair> &x, const std::vector<lane_pair> &y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const lane_pair &p, const lane_pair &q) {
            return p.input == q.input && p.output == q.output;
        });
    };
    const auto same_bests = [](const std::vector<lane_best> &x, const std::vector<lane_best> &y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const lane_best &p, const lane_best &q) {
            return p.count == q.count && p.partner == q.partner;
        });
    };
    EXPECT_TRUE(same_pairs(fast.probability_one, full.probability_one));
    EXPECT_TRUE(same_pairs(fast.correlation_one, full.correlation_one));
    EXPECT_EQ(fast.uniformity, full.uniformity);
    EXPECT_EQ(fast.uniformity_pairs, full.uniformity_pairs);
    EXPECT_TRUE(same_pairs({fast.uniformity_at}, {full.uniformity_at}));
    EXPECT_EQ(fast.linearity, full.linearity);
    EXPECT_EQ(fast.linearity_pairs, full.linearity_pairs);
    EXPECT_TRUE(same_pairs({fast.linearity_at}, {full.linearity_at}));
    EXPECT_TRUE(same_bests(fast.ddt_row_best, full.ddt_row_best));
    EXPECT_TRUE(same_bests(fast.ddt_column_best, full.ddt_column_best));
    EXPECT_TRUE(same_bests(fast.lat_row_best, full.lat_row_best));
    EXPECT_TRUE(same_bests(fast.lat_column_best, full.lat_column_best));
    ASSERT_EQ(fast.linear_single_bit.size(), full.linear_single_bit.size());
    for (std::size_t i = 0; i < full.linear_single_bit.size(); ++i) {
        EXPECT_EQ(fast.linear_single_bit[i].input, full.linear_single_bit[i].input);
        EXPECT_EQ(fast.linear_single_bit[i].value, full.linear_single_bit[i].value);
        EXPECT_EQ(fast.differential_single_bit[i].output, full.differential_single_bit[i].output);
        EXPECT_EQ(fast.differential_single_bit[i].count, full.differential_single_bit[i].count);
    }
}

// The facts from half the rows and half-length transforms against those of
// every row and column in full: every odd multiplier at widths up to 7 and
// a few up to 12, on thread counts that split the work differently.
TEST(LaneSbox, FactsFromHalfTheTablesEqualThoseOfTheWholeTables)
{
    struct width_case {
        int bits;
        std::vector<std::uint16_t> multipliers;
        unsigned threads;
    };
    std::vector<width_case> cases;
    for (int bits = 1; bits <= 7; ++bits) {
        width_case c{bits, {}, bits % 2 == 0 ? 1U : 3U};
        for (std::uint32_t m = 1; m < (1U << bits); m += 2) {
            c.multipliers.push_back(static_cast<std::uint16_t>(m));
        }
        cases.push_back(c);
    }
    cases.push_back({10, {0x237, 0x101, 3, 0x3FF}, 2});
    cases.push_back({12, {0x9E37 & 0xFFF, 0x801, 0xFFF}, 5});
    for (const width_case &c : cases) {
        for (const std::uint16_t m : c.multipliers) {
            SCOPED_TRACE(testing::Message() << "bits " << c.bits << " multiplier " << m);
            const lane_sbox s{m, c.bits};
            expect_same_facts(compute_lane_sbox_facts(s, c.threads), compute_lane_sbox_facts_by_rows(s, c.threads));
        }
    }
}

lane_best best_of(const std::vector<std::uint32_t> &counts)
{
    lane_best best;
    for (std::uint32_t partner = 0; partner < counts.size(); ++partner) {
        if (counts[partner] > best.count) {
            best = {counts[partner], partner};
        }
    }
    return best;
}

void expect_best(const lane_best &computed, const lane_best &facts, const char *what)
{
    EXPECT_EQ(facts.count, computed.count) << what;
    EXPECT_EQ(facts.partner, computed.partner) << what;
}

std::vector<std::uint32_t> magnitudes(const std::vector<std::int32_t> &values)
{
    std::vector<std::uint32_t> out(values.size());
    std::transform(values.begin(), values.end(), out.begin(),
                   [](std::int32_t v) { return static_cast<std::uint32_t>(std::abs(v)); });
    return out;
}

// The same at the cipher's width, where the largest half counts, 2^15,
// fill the 16 bits that hold them: the rows and columns of the whole
// tables, computed one by one, at every value where a count reaches 2^16
// and at the single bits and others. A column of S's tables is a row of
// those of S^-1 (multiplication by the inverse): D_S(a, b) = D_S^-1(b, a)
// and L_S(a, b) = L_S^-1(b, a). The facts over whole tables follow from the
// rows' bests.
TEST(LaneSbox, FactsFromHalfTheTablesAgreeWithRowsAndColumnsAtTheLaneWidth)
{
    const lane_sbox s{0x9E37, lane_bits};
    std::uint16_t inverse = 1;
    while (static_cast<std::uint16_t>(inverse * s.multiplier) != 1) {
        inverse = static_cast<std::uint16_t>(inverse + 2);
    }
    const lane_sbox s_inverse{inverse, lane_bits};
    // Of compute_lane_sbox_facts(), from the build's lane tables
    // (tests/CMakeLists.txt) when they are there.
    const lane_sbox_facts facts = lanemix::cli::lane_tables("lane_sbox_test", s, 2);
    std::vector<std::uint32_t> values{0x7FFF, 0xFFFF};
    for (const lane_pair &p : facts.probability_one) {
        values.insert(values.end(), {p.input, p.output});
    }
    for (const lane_pair &p : facts.correlation_one) {
        values.insert(values.end(), {p.input, p.output});
    }
    for (int i = 0; i < lane_bits; ++i) {
        values.push_back(1U << i);
    }
    std::uint32_t x = 12345;
    for (int i = 0; i < 24; ++i) {
        x = x * 1103515245U + 12345U;
        values.push_back((x >> 8) & s.mask());
    }
    std::vector<std::uint32_t> counts;
    std::vector<std::int32_t> correlations;
    int full_counts = 0;
    for (const std::uint32_t v : values) {
        if (v == 0) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "value " << v);
        ddt_row(s, v, counts);
        expect_best(best_of(counts), facts.ddt_row_best[v], "difference row");
        full_counts += facts.ddt_row_best[v].count == s.size() ? 1 : 0;
        ddt_row(s_inverse, v, counts);
        expect_best(best_of(counts), facts.ddt_column_best[v], "difference column");
        lat_column(s, v, correlations);
        expect_best(best_of(magnitudes(correlations)), facts.lat_column_best[v], "linear column");
        lat_column(s_inverse, v, correlations);
        expect_best(best_of(magnitudes(correlations)), facts.lat_row_best[v], "linear row");
    }
    EXPECT_GT(full_counts, 0); // the values where the counts fill 16 bits were among them
    // A row with a count of 2^16 has no other entry, so the largest count
    // below it is the largest best below it; the same for correlations.
    std::uint32_t uniformity = 0;
    std::uint32_t linearity = 0;
    std::vector<lane_pair> probability_one;
    for (std::uint32_t v = 1; v < s.size(); ++v) {
        const lane_best &row = facts.ddt_row_best[v];
        if (row.count == s.size()) {
            probability_one.push_back({v, row.partner});
        } else {
            uniformity = std::max(uniformity, row.count);
        }
        if (facts.lat_column_best[v].count < s.size()) {
            linearity = std::max(linearity, facts.lat_column_best[v].count);
        }
    }
    EXPECT_EQ(facts.uniformity, uniformity);
    EXPECT_EQ(facts.linearity, linearity);
    ASSERT_EQ(facts.probability_one.size(), probability_one.size());
    for (std::size_t i = 0; i < probability_one.size(); ++i) {
        EXPECT_EQ(facts.probability_one[i].input, probability_one[i].input);
        EXPECT_EQ(facts.probability_one[i].output, probability_one[i].output);
    }
}

// The degree from the sum over sub-monomials: the coefficient of the
// monomial u is the XOR of f(x) over x inside u.
TEST(LaneSbox, DegreesAgreeWithTheAlgebraicNormalFormOfSmallSboxes)
{
    for (const std::uint16_t m : {std::uint16_t{0x37}, std::uint16_t{3}, std::uint16_t{1}}) {
        const lane_sbox s{m, 8};
        for (int bit = 0; bit < 8; ++bit) {
            int degree = 0;
            for (std::uint32_t u = 0; u < s.size(); ++u) {
                unsigned coefficient = 0;
                for (std::uint32_t x = 0; x < s.size(); ++x) {
                    if ((x & ~u) == 0) {
                        coefficient ^= (s(x) >> bit) & 1U;
                    }
                }
                if (coefficient != 0) {
                    degree = std::max(degree, std::popcount(u));
                }
            }
            EXPECT_EQ(output_bit_degree(s, bit), degree) << m << " bit " << bit;
        }
    }
}

// Certain transitions of the 16-bit S-boxes found by a direct scan: a
// difference a is certain when S(x) ^ S(x ^ a) never changes; a mask pair
// has correlation +-1 when b.S(x) is affine, its linear part read off the
// unit vectors.
TEST(LaneSbox, CertainTransitionsOfTheFullSboxAgreeWithAScan)
{
    for (const std::uint16_t m : multipliers) {
        const lane_sbox s{m, 16};
        std::vector<lane_pair> certain;
        for (std::uint32_t a = 1; a < s.size(); ++a) {
            const std::uint32_t b = s(0) ^ s(a);
            bool constant = true;
            for (std::uint32_t x = 1; x < s.size() && constant; ++x) {
                constant = (s(x) ^ s(x ^ a)) == b;
            }
            if (constant) {
                certain.push_back({a, b});
            }
        }
        std::vector<lane_pair> affine;
        for (std::uint32_t b = 1; b < s.size(); ++b) {
            const auto parity = [&](std::uint32_t x) { return static_cast<unsigned>(std::popcount(b & s(x)) & 1); };
            std::uint32_t a = 0;
            for (int i = 0; i < 16; ++i) {
                a |= (parity(1U << i) ^ parity(0)) << i;
            }
            bool is_affine = true;
            for (std::uint32_t x = 0; x < s.size() && is_affine; ++x) {
                is_affine = parity(x) == (parity(0) ^ static_cast<unsigned>(std::popcount(a & x) & 1));
            }
            if (is_affine) {
                affine.push_back({a, b});
            }
        }
        // The facts of compute_lane_sbox_facts(), from the build's lane
        // tables (tests/CMakeLists.txt) when they are there.
        const lane_sbox_facts facts = lanemix::cli::lane_tables("lane_sbox_test", s, 2);
        ASSERT_EQ(facts.probability_one.size(), certain.size()) << m;
        for (std::size_t i = 0; i < certain.size(); ++i) {
            EXPECT_EQ(facts.probability_one[i].input, certain[i].input);
            EXPECT_EQ(facts.probability_one[i].output, certain[i].output);
        }
        ASSERT_EQ(facts.correlation_one.size(), affine.size()) << m;
        for (std::size_t i = 0; i < affine.size(); ++i) {
            EXPECT_EQ(facts.correlation_one[i].input, affine[i].input);
            EXPECT_EQ(facts.correlation_one[i].output, affine[i].output);
        }
        // The uniformity pair the facts name holds its count.
        if (facts.uniformity_pairs > 0) {
            EXPECT_EQ(brute_ddt(s, facts.uniformity_at.input, facts.uniformity_at.output), facts.uniformity);
        }
        if (facts.linearity_pairs > 0) {
            EXPECT_EQ(
                static_cast<std::uint32_t>(std::abs(brute_lat(s, facts.linearity_at.input, facts.linearity_at.output))),
                facts.linearity);
        }
    }
}

} // namespace
