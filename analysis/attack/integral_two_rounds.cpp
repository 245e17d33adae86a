// Two rounds peeled with the sums of one lane (attack/integral.h).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "analysis/attack/attack_internal.h"
#include "analysis/attack/integral.h"
#include "analysis/common/parallel.h"

namespace lanemix::analysis {

using namespace attack_detail;

namespace {

std::size_t words_of(int bits)
{
    return bits >= 6 ? std::size_t{1} << (bits - 6) : 1;
}

} // namespace

std::optional<integral_lane_bit> integral_lane_bit_of(int rotation, int position)
{
    const integral_dependence d = integral_needed_bits(rotation, 2, position);
    const std::uint64_t above = d.state[1];
    const int lane = std::countr_zero(above) / 16;
    const auto mask = static_cast<std::uint16_t>(above >> (16 * lane));
    if (above != std::uint64_t{mask} << (16 * lane)) {
        return std::nullopt; // two lanes of s_(R-1)
    }
    integral_lane_bit bit;
    bit.position = position;
    bit.lane = lane;
    bit.low = std::countr_zero(mask);
    bit.top = 15 - std::countl_zero(mask);
    if (bit.top - bit.low + 1 > integral_lane_window) {
        return std::nullopt;
    }
    bit.first = static_cast<std::uint16_t>(std::rotl(d.subkey[0] & ~d.linear[0], rotation) >> (16 * lane));
    bit.second = static_cast<std::uint16_t>((d.subkey[1] & ~d.linear[1]) >> (16 * lane));
    if (bit.first == 0 && bit.second == 0) {
        return std::nullopt; // a constant
    }
    return bit;
}

integral_lane_sieve::integral_lane_sieve(const cipher_variant &variant, std::vector<integral_lane_bit> bits,
                                         std::size_t views)
    : inverse_(variant.inverse), bits_(std::move(bits))
{
    lane_ = bits_.front().lane;
    low_ = bits_.front().low;
    int top = 0;
    for (const integral_lane_bit &b : bits_) {
        first_ |= b.first;
        second_ |= b.second;
        low_ = std::min(low_, b.low);
        top = std::max(top, b.top);
    }
    top_ = top;
    width_ = top - low_ + 1;
    first_bits_ = std::popcount(first_);
    second_bits_ = std::popcount(second_);
    words_z_ = words_of(width_);
    words_h_ = words_of(second_bits_);
    const std::uint32_t windows = 1U << width_;
    const std::uint32_t z_mask = windows - 1;
    hz_.resize(std::size_t{1} << second_bits_);
    for (std::uint32_t h = 0; h < hz_.size(); ++h) {
        hz_[h] = (static_cast<std::uint32_t>(deposit_bits(h, second_)) >> low_) & z_mask;
    }
    // For each bit and window value z of s_(R-1), the guesses h of the
    // second subkey's bits under which the bit is 1 there (its value at
    // z ^ hz; the other bits of s_(R-1) do not reach it): a guess's sum is
    // then the XOR of the rows of the values of odd parity, all guesses at
    // once.
    for (const integral_lane_bit &b : bits_) {
        std::vector<std::uint8_t> value(windows);
        for (std::uint32_t w = 0; w < windows; ++w) {
            const std::uint64_t state = static_cast<std::uint64_t>(w << low_) << (16 * lane_);
            value[w] = static_cast<std::uint8_t>(
                (lane_multiply(std::rotl(state, variant.rotation), inverse_) >> b.position) & 1U);
        }
        std::vector<std::uint64_t> rows(std::size_t{windows} * words_h_, 0);
        for (std::uint32_t z = 0; z < windows; ++z) {
            for (std::uint32_t h = 0; h < hz_.size(); ++h) {
                if (value[z ^ hz_[h]] != 0) {
                    rows[z * words_h_ + h / 64] |= std::uint64_t{1} << (h % 64);
                }
            }
        }
        rows_.push_back(std::move(rows));
    }
    const std::uint64_t live_h =
        second_bits_ >= 6 ? ~std::uint64_t{0} : (std::uint64_t{1} << (std::uint64_t{1} << second_bits_)) - 1;
    alive_.assign(views, std::vector<std::uint64_t>((std::size_t{1} << first_bits_) * words_h_, live_h));
}

// The parity of each window value of s_(R-1) under one guess of the first
// subkey's bits, from the values of lane mu of rotl(c, n) of odd parity.
void integral_lane_sieve::fold_first(std::uint32_t g, std::span<const std::uint16_t> odd,
                                     std::vector<std::uint64_t> &table) const
{
    std::fill(table.begin(), table.end(), 0);
    const auto guess = static_cast<std::uint16_t>(deposit_bits(g, first_));
    const std::uint32_t z_mask = (1U << width_) - 1;
    const auto window = [&](std::uint16_t u) {
        return (static_cast<std::uint32_t>(times(static_cast<std::uint16_t>(u ^ guess), inverse_)) >> low_) & z_mask;
    };
    flip_bits(table.data(), odd, window);
}

// The sums of bit `bit` for every guess of the second subkey's bits: the
// XOR of the rows of the window values of odd parity.
void integral_lane_sieve::sums_of(std::size_t bit, const std::vector<std::uint64_t> &table,
                                  std::vector<std::uint64_t> &out) const
{
    std::fill(out.begin(), out.end(), 0);
    const std::uint64_t *rows = rows_[bit].data();
    for (std::size_t w = 0; w < words_z_; ++w) {
        for (std::uint64_t odd = table[w]; odd != 0; odd &= odd - 1) {
            const std::size_t z = w * 64 + static_cast<std::size_t>(std::countr_zero(odd));
            const std::uint64_t *row = rows + z * words_h_;
            for (std::size_t k = 0; k < words_h_; ++k) {
                out[k] ^= row[k];
            }
        }
    }
}

std::vector<std::uint16_t> integral_lane_sieve::odd_values(std::span<const std::uint8_t> parity) const
{
    // Bits above the window's top do not reach it (a T-function): the
    // table folded modulo 2^(top + 1).
    const std::uint32_t size = 2U << top_;
    std::vector<std::uint8_t> folded(size, 0);
    for (std::uint32_t u = 0; u < lane_values; ++u) {
        folded[u & (size - 1)] ^= parity[u];
    }
    std::vector<std::uint16_t> odd;
    for (std::uint32_t u = 0; u < size; ++u) {
        if (folded[u] != 0) {
            odd.push_back(static_cast<std::uint16_t>(u));
        }
    }
    return odd;
}

std::vector<std::uint8_t> integral_lane_sieve::sums(std::span<const std::uint8_t> parity, std::size_t bit) const
{
    const std::vector<std::uint16_t> odd = odd_values(parity);
    std::vector<std::uint8_t> out(std::size_t{1} << (first_bits_ + second_bits_));
    std::vector<std::uint64_t> table(words_z_);
    std::vector<std::uint64_t> ones(words_h_);
    for (std::uint32_t g = 0; g < (1U << first_bits_); ++g) {
        fold_first(g, odd, table);
        sums_of(bit, table, ones);
        for (std::uint32_t h = 0; h < hz_.size(); ++h) {
            out[g | h << first_bits_] = static_cast<std::uint8_t>((ones[h / 64] >> (h % 64)) & 1U);
        }
    }
    return out;
}

void integral_lane_sieve::sieve(std::size_t view, std::span<const std::uint8_t> parity,
                                std::span<const std::size_t> which, unsigned threads)
{
    if (which.empty()) {
        return;
    }
    const std::vector<std::uint16_t> odd = odd_values(parity);
    std::vector<std::uint64_t> &live = alive_[view];
    const std::uint32_t guesses = 1U << first_bits_;
    constexpr std::uint32_t step = 64;
    std::atomic<std::uint32_t> next{0};
    run_on_threads(guesses >= 4096 ? std::max(1U, threads) : 1U, [&](unsigned) {
        std::vector<std::uint64_t> table(words_z_);
        std::vector<std::uint64_t> ones(words_h_);
        for (std::uint32_t from = next.fetch_add(step); from < guesses; from = next.fetch_add(step)) {
            for (std::uint32_t g = from; g < std::min(from + step, guesses); ++g) {
                std::uint64_t *row = live.data() + std::size_t{g} * words_h_;
                if (std::all_of(row, row + words_h_, [](std::uint64_t w) { return w == 0; })) {
                    continue;
                }
                fold_first(g, odd, table);
                for (const std::size_t b : which) {
                    sums_of(b, table, ones);
                    std::uint64_t left = 0;
                    for (std::size_t k = 0; k < words_h_; ++k) {
                        row[k] &= ~ones[k];
                        left |= row[k];
                    }
                    if (left == 0) {
                        break; // every guess of this row is dead
                    }
                }
            }
        }
    });
}

std::uint64_t integral_lane_sieve::bytes() const
{
    std::uint64_t words = 0;
    for (const auto &r : rows_) {
        words += r.size();
    }
    for (const auto &a : alive_) {
        words += a.size();
    }
    return 8 * words;
}

std::vector<std::uint16_t> integral_lane_sieve::first_survivors(std::size_t view) const
{
    std::vector<std::uint16_t> out;
    const std::span<const std::uint64_t> live(alive_[view]);
    const auto row_lives = [&](std::uint32_t g) {
        const std::span<const std::uint64_t> row = live.subspan(std::size_t{g} * words_h_, words_h_);
        return std::any_of(row.begin(), row.end(), [](std::uint64_t w) { return w != 0; });
    };
    for (std::uint32_t g = 0; g < (1U << first_bits_); ++g) {
        if (row_lives(g)) {
            out.push_back(static_cast<std::uint16_t>(deposit_bits(g, first_)));
        }
    }
    return out;
}

namespace attack_detail {

int integral_lane_structures(const std::vector<integral_lane_bit> &bits)
{
    if (bits.empty()) {
        return 64;
    }
    // The coordinates of a guess (bits 0..15 of the first subkey's lane,
    // 16..31 of the second's), in classes by the set of bits whose sums
    // read them; a wrong guess is caught by every bit that reads a
    // coordinate where it differs, each with probability 1/2 a structure.
    std::vector<std::uint64_t> signature(32, 0);
    for (std::size_t j = 0; j < bits.size() && j < 64; ++j) {
        const std::uint32_t reads = bits[j].first | static_cast<std::uint32_t>(bits[j].second) << 16;
        for (int c = 0; c < 32; ++c) {
            if (((reads >> c) & 1U) != 0) {
                signature[static_cast<std::size_t>(c)] |= std::uint64_t{1} << j;
            }
        }
    }
    std::vector<std::pair<std::uint64_t, int>> classes; // signature, coordinates
    for (const std::uint64_t s : signature) {
        if (s == 0) {
            continue;
        }
        auto found = std::find_if(classes.begin(), classes.end(), [s](const auto &c) { return c.first == s; });
        if (found == classes.end()) {
            classes.emplace_back(s, 1);
        } else {
            ++found->second;
        }
    }
    if (classes.size() > 20) {
        return 64;
    }
    for (int s = 1; s <= 64; ++s) {
        double wrong = 0;
        for (std::uint32_t subset = 1; subset < (1U << classes.size()); ++subset) {
            double count = 1;
            std::uint64_t caught = 0;
            for (std::size_t c = 0; c < classes.size(); ++c) {
                if (((subset >> c) & 1U) != 0) {
                    count *= std::exp2(classes[c].second) - 1;
                    caught |= classes[c].first;
                }
            }
            wrong += count * std::exp2(-s * std::popcount(caught));
        }
        if (wrong <= std::exp2(-10)) {
            return s;
        }
    }
    return 64;
}

} // namespace attack_detail

} // namespace lanemix::analysis
