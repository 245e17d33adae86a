// The work is split in (key, batch) units handed out in order; each unit
// adds its integer count to its key's, so the counts by key do not depend
// on the threads.
#include "analysis/common/measurements.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include "analysis/common/parallel.h"
#include "analysis/common/sample_source.h"
#include "cipher/byte_order.h"

namespace lanemix::analysis {

namespace {

// The size bounds the buffer of a unit (16 bytes a pair, so 128 KiB at most) without affecting the
// counts, because a plaintext depends on its index within the key and not on its batch.
constexpr std::uint64_t batch_texts = 8192;

// The plaintexts of one unit: a stream of their own for each key.
std::uint64_t plaintext(std::uint64_t seed, std::uint64_t key, std::uint64_t index)
{
    // The inner call derives a value for the key, the outer one walks that key's stream by index.
    // Any thread can therefore produce any text directly. The complement keeps this seed different
    // from the ones measurement_key uses.
    return splitmix64_at(splitmix64_at(~seed, key), index);
}

// Runs unit(key, first, count) over every batch of every key, and keeps the
// counts by key.
template <class Unit> std::vector<std::uint64_t> by_key(std::uint64_t keys, std::uint64_t per_key, unsigned threads,
                                                        const progress_function &progress, const Unit &unit)
{
    // Rounds up, so the last batch may be short: 20000 texts make 3 batches, the third with 20000
    // - 16384 = 3616. With per_key zero there are no units and the counts stay zero.
    const std::uint64_t batches = (per_key + batch_texts - 1) / batch_texts;
    const std::uint64_t units = keys * batches;
    std::unique_ptr<std::atomic<std::uint64_t>[]> counts(new std::atomic<std::uint64_t>[keys]);
    for (std::uint64_t k = 0; k < keys; ++k) {
        counts[k].store(0, std::memory_order_relaxed);
    }
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> done{0};
    run_on_threads(
        threads,
        [&](unsigned) {
            // fetch_add hands each unit to exactly one worker. With 3 batches a key, unit 7 is key
            // 7 / 3 = 2 and batch 7 % 3 = 1, which starts at text 8192.
            for (std::uint64_t u; (u = next.fetch_add(1)) < units;) {
                const std::uint64_t key = u / batches;
                const std::uint64_t first = (u % batches) * batch_texts;
                counts[key].fetch_add(unit(key, first, std::min(batch_texts, per_key - first)),
                                      std::memory_order_relaxed);
                // Progress divides this count by the batches per key, so it reports whole keys'
                // worth of work, not particular finished keys; the divisor is held at 1 or more
                // for a run without batches.
                done.fetch_add(1, std::memory_order_relaxed);
            }
        },
        progress ? std::function<void()>([&] { progress(done.load() / std::max<std::uint64_t>(1, batches), keys); })
                 : std::function<void()>());
    std::vector<std::uint64_t> result(keys);
    for (std::uint64_t k = 0; k < keys; ++k) {
        result[k] = counts[k].load();
    }
    return result;
}

// The value at share q of the sorted values, interpolated.
double quantile(const std::vector<double> &sorted, double q)
{
    // Must come first: size() - 1 would wrap around on an empty vector.
    if (sorted.empty()) {
        return 0;
    }
    // For 64 values and q = 0.1 the position is 6.3, so the result lies 0.3 of the way from
    // sorted[6] to sorted[7]. Clamping `above` keeps q = 1 and a single value inside the vector.
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(at));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (at - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

} // namespace

const char *subkey_source_name(subkey_source source)
{
    return source == subkey_source::schedule ? "key schedule" : "independent subkeys";
}

key_schedule measurement_key(const cipher_variant &variant, subkey_source source, std::uint64_t seed,
                             std::uint64_t index)
{
    if (source == subkey_source::independent) {
        key_schedule schedule{};
        // Each key takes 17 consecutive stream positions, so keys never overlap: index 2 uses
        // positions 34 to 50.
        for (std::uint64_t i = 0; i < 17; ++i) {
            schedule.subkey[i] = splitmix64_at(seed ^ 0x5DEECE66DULL, 17 * index + i);
        }
        return schedule;
    }
    return random_key_schedule(variant, seed, 2 * index);
}

double differential_measurement::log2_probability() const
{
    // Zero hits is handled apart, which also avoids 0 / 0 when no pairs were run.
    return hits == 0 ? -std::numeric_limits<double>::infinity()
                     : std::log2(static_cast<double>(hits) / static_cast<double>(pairs));
}

differential_measurement measure_differential(const cipher_variant &variant, subkey_source source, std::uint64_t input,
                                              std::uint64_t output, std::uint64_t keys, std::uint64_t pairs_per_key,
                                              std::uint64_t seed, unsigned threads, const progress_function &progress)
{
    const std::vector<std::uint64_t> hits =
        by_key(keys, pairs_per_key, threads, progress, [&](std::uint64_t key, std::uint64_t first, std::uint64_t n) {
            // The buffer belongs to the thread and is reused from unit to unit; the resize fits it
            // to a short last batch.
            thread_local std::vector<unsigned char> blocks;
            blocks.resize(16 * n);
            // Rebuilt in each batch from the key's index alone, so batches of one key on different
            // threads agree on the subkeys without sharing state.
            const key_schedule schedule = measurement_key(variant, source, seed, key);
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint64_t x = plaintext(seed, key, first + i);
                // The two texts of a pair lie side by side, hence 2 * n blocks to encrypt in place
                // and a stride of 16 bytes when the differences are read back.
                store_le64(&blocks[16 * i], x);
                store_le64(&blocks[16 * i + 8], x ^ input);
            }
            encrypt_blocks_variant(schedule, variant, blocks.data(), 2 * n);
            std::uint64_t found = 0;
            for (std::uint64_t i = 0; i < n; ++i) {
                found += (load_le64(&blocks[16 * i]) ^ load_le64(&blocks[16 * i + 8])) == output ? 1U : 0U;
            }
            return found;
        });
    differential_measurement m;
    m.keys = keys;
    m.pairs = keys * pairs_per_key;
    for (const std::uint64_t h : hits) {
        m.hits += h;
        // The spread over keys is kept beside the total, since the same number of hits may come
        // from many keys or from a few.
        m.keys_with_hits += h != 0 ? 1 : 0;
        m.most_hits_one_key = std::max(m.most_hits_one_key, h);
    }
    return m;
}

hull_measurement measure_hull(const cipher_variant &variant, subkey_source source, std::uint64_t input_mask,
                              std::uint64_t output_mask, std::uint64_t keys, std::uint64_t texts_per_key,
                              std::uint64_t seed, unsigned threads, const progress_function &progress)
{
    const std::vector<std::uint64_t> agree =
        by_key(keys, texts_per_key, threads, progress, [&](std::uint64_t key, std::uint64_t first, std::uint64_t n) {
            thread_local std::vector<unsigned char> blocks;
            thread_local std::vector<std::uint64_t> plain;
            blocks.resize(8 * n);
            plain.resize(n);
            const key_schedule schedule = measurement_key(variant, source, seed, key);
            for (std::uint64_t i = 0; i < n; ++i) {
                plain[i] = plaintext(seed, key, first + i);
                // Encryption overwrites the blocks, so the plaintext is also kept in `plain` for
                // the input mask.
                store_le64(&blocks[8 * i], plain[i]);
            }
            encrypt_blocks_variant(schedule, variant, blocks.data(), n);
            std::uint64_t same = 0;
            for (std::uint64_t i = 0; i < n; ++i) {
                // The parity of an XOR is the XOR of the parities, so one popcount compares both
                // masked sides. Masked values 0b11 and 0b01 give 0b10, an odd count: the parities
                // 0 and 1 disagree.
                same += (std::popcount((plain[i] & input_mask) ^ (load_le64(&blocks[8 * i]) & output_mask)) & 1) == 0
                            ? 1U
                            : 0U;
            }
            return same;
        });
    hull_measurement m;
    m.keys = keys;
    m.texts = texts_per_key;
    std::vector<double> squares;
    for (const std::uint64_t a : agree) {
        // Turns the share of agreements into a signed correlation: 544 of 1024 gives 2 * 0.53125 -
        // 1 = 0.0625, or 2^-4. Half agreeing gives 0.
        const double c = 2.0 * static_cast<double>(a) / static_cast<double>(texts_per_key) - 1.0;
        m.correlations.push_back(c);
        squares.push_back(c * c);
        m.mean_square += c * c;
    }
    m.mean_square = keys == 0 ? 0 : m.mean_square / static_cast<double>(keys);
    // quantile() needs ascending order. Only the squares are sorted; m.correlations stays in key
    // order.
    std::sort(squares.begin(), squares.end());
    m.median_square = quantile(squares, 0.5);
    m.p10_square = quantile(squares, 0.1);
    m.p90_square = quantile(squares, 0.9);
    return m;
}

std::uint64_t differential_pairs_per_key(double log2_probability, std::uint64_t keys)
{
    // Aims at 64 hits over all the keys together: a log2 probability of -20 asks for 2^26 pairs,
    // or 2^20 for each of 64 keys. The probability must be finite in log2 and `keys` nonzero, or
    // the conversion to an integer has no valid value.
    const double total = std::ceil(std::exp2(6 - log2_probability));
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(total / static_cast<double>(keys))));
}

std::uint64_t hull_texts_per_key(double log2_elp)
{
    // Not divided among the keys, because a correlation is estimated for each key by itself. At
    // -20 a key gets 2^26 texts, which puts the sampling noise in c^2, about 1 / texts, at a 64th
    // of the expected square.
    return static_cast<std::uint64_t>(std::ceil(std::exp2(6 - log2_elp)));
}

} // namespace lanemix::analysis
