// Cube sums through the many-block path, and the degree bound.
//
// All rounds in one pass: a chunk of the cube's texts goes through the
// round-sums kernel (round_sums_variant), which keeps each block in
// registers through the rounds and XORs its state after each round into
// that round's sum: the rounds of the variant at about the kernel's speed,
// with no store (the benchmark cube_sums_in_one_pass against the stream's
// blocks of the same rounds). The texts are not even written: the kernel
// reads the same 2048 values of the cube's low bits for every chunk, the
// chunk's other bits XORed into subkey 0.
#include "analysis/integral/integral.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>
#include <stdexcept>

#include "analysis/common/bits.h"
#include "analysis/common/parallel.h"
#include "analysis/common/sample_source.h"
#include "analysis/component/lane_sbox.h"
#include "cipher/byte_order.h"

namespace lanemix::analysis {

namespace {

constexpr int chunk_bits = 11;
// The chunks a thread takes at once: its atomic steps on the lines every
// thread shares (the next item, the progress) come once in 2^15 texts, not
// once in 2^11 (the attack's counting lost a fifth of its time to such
// steps on 13 threads; here they cost less, the kernel keeping no table).
constexpr std::uint64_t items_a_claim = 16;

// The lowest `count` set bits of `mask`.
std::uint64_t lowest_bits(std::uint64_t mask, int count)
{
    std::uint64_t out = 0;
    for (int i = 0; i < count && mask != 0; ++i) {
        const std::uint64_t lowest = mask & (~mask + 1);
        out |= lowest;
        mask ^= lowest;
    }
    return out;
}

} // namespace

integral_trial draw_integral_trial(const integral_config &config, int trial)
{
    // 20 words a trial: the key (2) or the subkeys (17), and the fixed bits.
    const auto base = static_cast<std::uint64_t>(trial) * 20;
    integral_trial out;
    if (config.independent_subkeys) {
        for (int i = 0; i < 17; ++i) {
            out.subkeys.subkey[i] = splitmix64_at(config.seed, base + static_cast<std::uint64_t>(i));
        }
    } else {
        out.subkeys = random_key_schedule(config.variant, config.seed, base);
    }
    out.fixed = splitmix64_at(config.seed, base + 19) & ~config.cube;
    return out;
}

std::vector<std::uint64_t> balanced_in_every_trial(const std::vector<std::vector<std::uint64_t>> &sums, int rounds)
{
    std::vector<std::uint64_t> balanced(static_cast<std::size_t>(rounds), ~std::uint64_t{0});
    for (const std::vector<std::uint64_t> &trial : sums) {
        for (std::size_t r = 0; r < balanced.size() && r < trial.size(); ++r) {
            balanced[r] &= ~trial[r];
        }
    }
    return balanced;
}

integral_measurement measure_integral(const integral_config &config, const progress_function &progress,
                                      integral_share share)
{
    const int dimension = std::popcount(config.cube);
    if (dimension < 1 || dimension > max_cube_dimension || config.trials < 1 || config.trials > 64) {
        throw std::invalid_argument("integral: cube of 1 to 48 bits and 1 to 64 trials");
    }
    if (share.count < 1 || share.index < 1 || share.index > share.count) {
        throw std::invalid_argument("integral: share K of N with 1 <= K <= N");
    }
    const int rounds = config.variant.rounds;
    const auto trials = static_cast<std::size_t>(config.trials);
    const int low_count = std::min(dimension, chunk_bits);
    const std::uint64_t low_mask = lowest_bits(config.cube, low_count);
    const std::uint64_t high_mask = config.cube & ~low_mask;
    const std::size_t chunk = std::size_t{1} << low_count;
    const std::uint64_t chunks = std::uint64_t{1} << (dimension - low_count);
    // The share's items: [first, last) of chunks x trials; boundary(k) is
    // floor(k * items / count) without the product's overflow.
    const std::uint64_t all_items = chunks * trials;
    const auto boundary = [&](std::uint64_t k) {
        return all_items / share.count * k + all_items % share.count * k / share.count;
    };
    const std::uint64_t first = boundary(share.index - 1);
    const std::uint64_t last = boundary(share.index);

    std::vector<integral_trial> drawn;
    for (std::size_t t = 0; t < trials; ++t) {
        drawn.push_back(draw_integral_trial(config, static_cast<int>(t)));
    }
    std::vector<unsigned char> low_blocks(8 * chunk);
    for (std::size_t i = 0; i < chunk; ++i) {
        store_le64(low_blocks.data() + 8 * i, deposit_bits(i, low_mask));
    }

    std::atomic<std::uint64_t> next{first};
    std::atomic<std::uint64_t> done{0};
    std::mutex mutex;
    std::vector<std::vector<std::uint64_t>> sums(trials, std::vector<std::uint64_t>(static_cast<std::size_t>(rounds)));
    const auto work = [&](unsigned) {
        struct round_table {
            std::uint64_t sum[16] = {};
        };
        std::vector<round_table> mine(trials);
        for (std::uint64_t from; (from = next.fetch_add(items_a_claim)) < last;) {
            const std::uint64_t to = std::min(from + items_a_claim, last);
            for (std::uint64_t item = from; item < to; ++item) {
                const std::size_t t = item / chunks;
                // The chunk's texts are base ^ low, base outside the low bits:
                // the kernel reads the low bits alone, base XORed into subkey 0.
                key_schedule keys = drawn[t].subkeys;
                keys.subkey[0] ^= drawn[t].fixed | deposit_bits(item % chunks, high_mask);
                round_sums_variant(keys, config.variant, low_blocks.data(), chunk, mine[t].sum);
            }
            done.fetch_add((to - from) * chunk, std::memory_order_relaxed);
        }
        const std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t t = 0; t < trials; ++t) {
            for (std::size_t r = 0; r < static_cast<std::size_t>(rounds); ++r) {
                sums[t][r] ^= mine[t].sum[r];
            }
        }
    };
    const std::uint64_t total = (last - first) * chunk;
    std::function<void()> tick;
    if (progress) {
        tick = [&] { progress(done.load(std::memory_order_relaxed), total); };
    }
    integral_measurement out;
    out.threads_used = run_on_threads(config.threads, work, tick);
    out.balanced = balanced_in_every_trial(sums, rounds);
    out.sums = std::move(sums);
    return out;
}

lane_anf compute_lane_anf(std::uint16_t multiplier)
{
    lane_anf out;
    out.multiplier = multiplier;
    constexpr std::uint32_t size = 1U << 16;
    std::vector<std::uint8_t> table(size);
    for (int bit = 0; bit < 16; ++bit) {
        for (std::uint32_t x = 0; x < size; ++x) {
            table[x] = static_cast<std::uint8_t>(((x * multiplier) >> bit) & 1U);
        }
        moebius_transform(table);
        // above[u]: some monomial contains u (a superset sum, OR-ed); a
        // monomial is maximal when no monomial contains it and one more bit.
        std::vector<std::uint8_t> above(table);
        for (std::uint32_t half = 1; half < size; half *= 2) {
            for (std::uint32_t x = 0; x < size; ++x) {
                if ((x & half) == 0) {
                    above[x] |= above[x | half];
                }
            }
        }
        std::vector<std::uint16_t> &kept = out.maximal_monomials[static_cast<std::size_t>(bit)];
        for (std::uint32_t w = 0; w < size; ++w) {
            if (table[w] == 0) {
                continue;
            }
            out.support[static_cast<std::size_t>(bit)] |= static_cast<std::uint16_t>(w);
            out.degree[static_cast<std::size_t>(bit)] =
                std::max(out.degree[static_cast<std::size_t>(bit)], std::popcount(w));
            bool inside = false;
            for (std::uint32_t b = 1; b < size && !inside; b *= 2) {
                inside = (w & b) == 0 && above[w | b] != 0;
            }
            if (!inside) {
                kept.push_back(static_cast<std::uint16_t>(w));
            }
        }
        // The largest first, so that the bound's loop can stop early.
        std::stable_sort(kept.begin(), kept.end(),
                         [](std::uint16_t a, std::uint16_t b) { return std::popcount(a) > std::popcount(b); });
    }
    return out;
}

std::vector<std::uint64_t> prove_balanced(const lane_anf &anf, int rotation, std::uint64_t cube, int rounds)
{
    const int dimension = std::popcount(cube);
    std::array<int, 64> degree{};
    std::array<std::uint64_t, 64> depends{};
    for (int b = 0; b < 64; ++b) {
        if (((cube >> b) & 1U) != 0) {
            degree[static_cast<std::size_t>(b)] = 1;
            depends[static_cast<std::size_t>(b)] = std::uint64_t{1} << b;
        }
    }
    std::vector<std::uint64_t> out;
    for (int r = 1; r <= rounds; ++r) {
        std::array<int, 64> next_degree{};
        std::array<std::uint64_t, 64> next_depends{};
        // How many bits of the state may depend on each variable.
        std::array<int, 64> occurs{};
        for (const std::uint64_t v : depends) {
            for (std::uint64_t s = v; s != 0; s &= s - 1) {
                ++occurs[static_cast<std::size_t>(std::countr_zero(s))];
            }
        }
        for (int lane = 0; lane < 4; ++lane) {
            const std::size_t at = 16 * static_cast<std::size_t>(lane);
            // The lane's fresh top: bits a..15 each of degree 1 in a
            // variable of its own, which no other bit of the state involves.
            int fresh_from = 16;
            while (fresh_from > 0) {
                const std::size_t b = at + static_cast<std::size_t>(fresh_from - 1);
                if (degree[b] != 1 || std::popcount(depends[b]) != 1 ||
                    occurs[static_cast<std::size_t>(std::countr_zero(depends[b]))] != 1) {
                    break;
                }
                --fresh_from;
            }
            for (int i = 0; i < 16; ++i) {
                if (i >= fresh_from) {
                    // Bit i of the product is bit i of m * top + c(low
                    // bits), which for each value of the other variables
                    // runs through all values as the top's variables do:
                    // it becomes those variables, renamed, of degree 1.
                    next_degree[at + static_cast<std::size_t>(i)] = 1;
                    next_depends[at + static_cast<std::size_t>(i)] = depends[at + static_cast<std::size_t>(i)];
                    continue;
                }
                const auto bit = static_cast<std::size_t>(i);
                std::uint64_t v = 0;
                for (std::uint32_t s = anf.support[bit]; s != 0; s &= s - 1) {
                    v |= depends[at + static_cast<std::size_t>(std::countr_zero(s))];
                }
                const int cap = std::min(dimension, std::popcount(v));
                int best = 0;
                for (const std::uint16_t w : anf.maximal_monomials[bit]) {
                    int sum = 0;
                    for (std::uint32_t s = w; s != 0; s &= s - 1) {
                        sum += degree[at + static_cast<std::size_t>(std::countr_zero(s))];
                    }
                    best = std::max(best, sum);
                    if (best >= cap) {
                        break;
                    }
                }
                next_degree[at + bit] = std::min(best, cap);
                next_depends[at + bit] = v;
            }
        }
        // Bit j after the right rotation is bit j + rotation before it.
        std::uint64_t balanced = 0;
        for (int j = 0; j < 64; ++j) {
            const auto from = static_cast<std::size_t>((j + rotation) % 64);
            degree[static_cast<std::size_t>(j)] = next_degree[from];
            depends[static_cast<std::size_t>(j)] = next_depends[from];
            if (degree[static_cast<std::size_t>(j)] < dimension) {
                balanced |= std::uint64_t{1} << j;
            }
        }
        out.push_back(balanced);
    }
    return out;
}

int integral_reach(const std::vector<std::uint64_t> &masks)
{
    for (std::size_t r = masks.size(); r > 0; --r) {
        if (masks[r - 1] != 0) {
            return static_cast<int>(r);
        }
    }
    return 0;
}

namespace {

// The top `count` bits of lane `lane`.
std::uint64_t lane_top(int lane, int count)
{
    if (count <= 0) {
        return 0;
    }
    const std::uint64_t bits = count >= 16 ? 0xFFFFU : ((std::uint64_t{1} << count) - 1) << (16 - count);
    return bits << (16 * lane);
}

// The top bits of the lanes listed, `dimension` in all, the first lanes
// taking one more when it does not divide; 0 when a lane would need more
// than 16.
std::uint64_t lane_tops(const std::vector<int> &lanes, int dimension)
{
    const auto n = static_cast<int>(lanes.size());
    if (dimension > 16 * n || dimension < n) {
        return 0;
    }
    std::uint64_t cube = 0;
    for (int i = 0; i < n; ++i) {
        cube |= lane_top(lanes[static_cast<std::size_t>(i)], dimension / n + (i < dimension % n ? 1 : 0));
    }
    return cube;
}

std::uint64_t window(int start, int width)
{
    const std::uint64_t bits = width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    return std::rotl(bits, start);
}

// a better than b: longer reach, then more bits at that round.
bool reaches_further(const std::vector<std::uint64_t> &a, const std::vector<std::uint64_t> &b)
{
    const int ra = integral_reach(a);
    const int rb = integral_reach(b);
    if (ra != rb) {
        return ra > rb;
    }
    return ra > 0 &&
           std::popcount(a[static_cast<std::size_t>(ra - 1)]) > std::popcount(b[static_cast<std::size_t>(ra - 1)]);
}

} // namespace

std::vector<named_cube> structured_cubes(const lane_anf &anf, int rotation, int rounds, int dimension)
{
    std::vector<named_cube> out;
    const auto add = [&out](std::uint64_t cube, std::string family) {
        if (cube == 0) {
            return;
        }
        for (const named_cube &seen : out) {
            if (seen.cube == cube) {
                return;
            }
        }
        out.push_back({cube, std::move(family)});
    };
    add(window(64 - dimension, dimension), "top");
    add(lane_tops({3, 2}, dimension), "tops of lanes 2-3");
    add(lane_tops({3, 2, 1, 0}, dimension), "tops of lanes 0-3");
    int best_start = -1;
    std::vector<std::uint64_t> best;
    for (int start = 64 - dimension; start > 64 - dimension - 64; --start) {
        const int s = (start + 64) % 64;
        std::vector<std::uint64_t> proven = prove_balanced(anf, rotation, window(s, dimension), rounds);
        if (best_start < 0 || reaches_further(proven, best)) {
            best_start = s;
            best = std::move(proven);
        }
    }
    add(window(best_start, dimension),
        "window " + std::to_string(best_start) + "-" + std::to_string((best_start + dimension - 1) % 64));
    return out;
}

integral_search_result search_integral(const integral_search_config &config,
                                       const std::function<void(int dimension, int last)> &progress)
{
    integral_search_result result;
    const lane_anf anf = compute_lane_anf(config.base.variant.multiplier);
    const int rotation = config.base.variant.rotation;
    const int rounds = config.base.variant.rounds;
    result.threads_used = std::max(1U, config.base.threads);
    const auto row_of = [&](int dimension, const named_cube &cube) {
        cube_row row;
        row.dimension = dimension;
        row.cube = cube;
        row.proven = prove_balanced(anf, rotation, cube.cube, rounds);
        row.proven_reach = integral_reach(row.proven);
        return row;
    };
    for (int d = 1; d <= 63; ++d) {
        cube_row best;
        for (const named_cube &cube : structured_cubes(anf, rotation, rounds, d)) {
            cube_row row = row_of(d, cube);
            if (best.dimension == 0 || reaches_further(row.proven, best.proven)) {
                best = std::move(row);
            }
        }
        result.best_proven.push_back(std::move(best));
    }
    std::string last_family;
    for (int d = 1; d <= config.max_dimension; ++d) {
        if (progress) {
            progress(d, config.max_dimension);
        }
        std::vector<named_cube> cubes = structured_cubes(anf, rotation, rounds, d);
        if (d > config.measure_all_up_to) {
            // The family that reached furthest one dimension lower (the
            // proof's window by its kind, not its place).
            const auto kind = [](const std::string &family) {
                return family.compare(0, 7, "window ") == 0 ? std::string("window") : family;
            };
            const auto same = std::find_if(cubes.begin(), cubes.end(),
                                           [&](const named_cube &c) { return kind(c.family) == kind(last_family); });
            cubes = {same != cubes.end() ? *same : cubes.front()};
        }
        cube_row best;
        for (const named_cube &cube : cubes) {
            cube_row row = row_of(d, cube);
            integral_config one = config.base;
            one.cube = cube.cube;
            const integral_measurement measured = measure_integral(one);
            result.threads_used = std::min(result.threads_used, measured.threads_used);
            ++result.cubes_measured;
            row.balanced = measured.balanced;
            row.reach = integral_reach(row.balanced);
            if (best.dimension == 0 || reaches_further(row.balanced, best.balanced)) {
                best = std::move(row);
            }
        }
        last_family = best.cube.family;
        result.best_measured.push_back(std::move(best));
    }
    return result;
}

} // namespace lanemix::analysis
