// The key algebra of the attacks: the schedule's subkeys as linear maps of
// the key bits over GF(2), the key from two consecutive subkeys, and the
// key settled from the subkeys found and confirmed on fresh plaintexts.
#include <algorithm>
#include <bit>

#include "analysis/attack/attack.h"
#include "analysis/attack/attack_internal.h"
#include "cipher/byte_order.h"

namespace lanemix::analysis {

using namespace attack_detail;

namespace {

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

confirmation_texts draw_confirmation_texts(const encryption_oracle &oracle, std::uint64_t seed)
{
    confirmation_texts texts;
    texts.plain.resize(4);
    for (std::size_t i = 0; i < texts.plain.size(); ++i) {
        texts.plain[i] = splitmix(splitmix(seed ^ 0xF4E5ULL) + i);
    }
    texts.cipher = texts.plain;
    oracle.encrypt(texts.cipher);
    return texts;
}

std::optional<cipher_key> settle_key(const cipher_variant &variant, std::uint64_t last, const stage_outcome &before,
                                     const confirmation_texts &fresh)
{
    const std::vector<std::uint64_t> &plain = fresh.plain;
    const std::vector<std::uint64_t> &cipher = fresh.cipher;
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

} // namespace attack_detail

} // namespace lanemix::analysis
