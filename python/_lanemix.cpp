// The compiled part of the lanemix Python module: the cipher on buffers and
// the analyses, each run without the GIL. The package lanemix (beside this
// module) checks the parameters, documents them and wraps the results in
// dataclasses; here the results are dicts of plain values and numpy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis/attack/attack.h"
#include "analysis/attack/kinds.h"
#include "analysis/characteristics/trail_scan.h"
#include "analysis/characteristics/trails.h"
#include "analysis/common/parallel.h"
#include "analysis/component/lane_sbox.h"
#include "analysis/differentials/differentials.h"
#include "analysis/diffusion/avalanche.h"
#include "analysis/integral/integral.h"
#include "analysis/symmetry/symmetry.h"
#include "cipher/blocks.h"
#include "cipher/blocks_variant.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

using namespace lanemix;
using namespace lanemix::analysis;

// Thrown from a progress callback when Python has a signal pending (Ctrl-C):
// the analysis stops taking chunks and unwinds; the Python exception that
// PyErr_CheckSignals() set is raised once the GIL is back.
struct interrupted {};

void check_signals()
{
    const py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {
        throw interrupted{};
    }
}

// Runs `work` without the GIL; an interruption becomes the pending Python
// exception.
template <class Work> auto without_gil(const Work &work)
{
    try {
        const py::gil_scoped_release release;
        return work();
    } catch (const interrupted &) {
        throw py::error_already_set();
    }
}

// ---- The cipher

// Blocks a chunk, between two checks for Ctrl-C: 8 MiB, a few milliseconds.
constexpr std::size_t chunk_blocks = std::size_t{1} << 20;

class cipher {
  public:
    cipher(const py::bytes &key, int rounds, std::uint32_t multiplier, int rotation, const std::string &schedule)
    {
        const std::string bytes = key;
        if (bytes.size() != 16) {
            throw std::invalid_argument("key: " + std::to_string(bytes.size()) + " bytes, not 16");
        }
        const auto kind = key_schedule_from_name(schedule);
        const auto made = make_variant(multiplier, rounds, rotation, kind.value_or(key_schedule_kind::standard));
        if (!kind || !made) {
            throw std::invalid_argument("bad cipher variant"); // the package checks each parameter first
        }
        variant_ = *made;
        std::memcpy(key_, bytes.data(), 16);
        fixed_ = is_default_variant(variant_);
        schedule_ = fixed_ ? schedule_key(key_) : schedule_key_variant(key_, variant_);
    }

    // In place, on `threads` threads (chunks shared through a counter), without the GIL.
    void transform(bool encrypt, unsigned char *bytes, std::size_t count, unsigned threads) const
    {
        if (count == 0) {
            return;
        }
        const std::size_t chunks = (count + chunk_blocks - 1) / chunk_blocks;
        const auto run = [&](std::size_t chunk) {
            const std::size_t first = chunk * chunk_blocks;
            apply(encrypt, bytes + 8 * first, std::min(chunk_blocks, count - first));
        };
        without_gil([&] {
            if (threads <= 1 || chunks == 1) {
                for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
                    if (chunk > 0) {
                        check_signals();
                    }
                    run(chunk);
                }
                return;
            }
            std::atomic<std::size_t> next{0};
            run_on_threads(
                static_cast<unsigned>(std::min<std::size_t>(threads, chunks)),
                [&](unsigned) {
                    for (std::size_t chunk; (chunk = next.fetch_add(1)) < chunks;) {
                        run(chunk);
                    }
                },
                check_signals, [&] { next.store(chunks); });
        });
    }

    [[nodiscard]] std::uint64_t block(bool encrypt, std::uint64_t word) const
    {
        unsigned char bytes[8];
        for (int index = 0; index < 8; ++index) {
            bytes[index] = static_cast<unsigned char>(word >> (8 * index));
        }
        apply(encrypt, bytes, 1);
        std::uint64_t out = 0;
        for (int index = 7; index >= 0; --index) {
            out = out << 8 | bytes[index];
        }
        return out;
    }

    [[nodiscard]] py::dict describe() const
    {
        py::list subkeys;
        for (const std::uint64_t subkey : schedule_.subkey) {
            subkeys.append(subkey);
        }
        return py::dict("key"_a = py::bytes(reinterpret_cast<const char *>(key_), 16), "rounds"_a = variant_.rounds,
                        "multiplier"_a = variant_.multiplier, "rotation"_a = variant_.rotation,
                        "key_schedule"_a = key_schedule_name(variant_.schedule_kind), "default_variant"_a = fixed_,
                        "subkeys"_a = subkeys);
    }

    // The library's call, as a C++ program makes it.
    void apply(bool encrypt, unsigned char *bytes, std::size_t count) const
    {
        if (fixed_) {
            (encrypt ? encrypt_blocks : decrypt_blocks)(schedule_, bytes, count);
        } else {
            (encrypt ? encrypt_blocks_variant : decrypt_blocks_variant)(schedule_, variant_, bytes, count);
        }
    }

  private:
    cipher_variant variant_{};
    key_schedule schedule_{};
    unsigned char key_[16] = {};
    bool fixed_ = true;
};

// A uint64 array holds block words; in memory a block is its little-endian
// bytes, so a big-endian host swaps them around the transform.
void swap_words(unsigned char *bytes, std::size_t count)
{
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t index = 0; index < count; ++index) {
            std::reverse(bytes + 8 * index, bytes + 8 * index + 8);
        }
    } else {
        (void)bytes;
        (void)count;
    }
}

// Transforms a writable C-contiguous buffer in place: a uint64 array (block
// words) or bytes of any other writable buffer (8 a block).
void transform_buffer(const cipher &self, bool encrypt, const py::buffer &target, unsigned threads)
{
    const py::buffer_info info = target.request(true);
    const auto itemsize = static_cast<std::size_t>(info.itemsize);
    const auto size = static_cast<std::size_t>(info.size) * itemsize;
    if (info.ndim > 0) {
        // C-contiguous: the innermost stride is the item, each outer one the product.
        auto expected = static_cast<py::ssize_t>(itemsize);
        for (py::ssize_t dim = info.ndim - 1; dim >= 0; --dim) {
            const auto at = static_cast<std::size_t>(dim);
            if (info.shape[at] > 1 && info.strides[at] != expected) {
                throw std::invalid_argument("the blocks must be contiguous (numpy.ascontiguousarray)");
            }
            expected *= info.shape[at];
        }
    }
    const bool words =
        info.format == py::format_descriptor<std::uint64_t>::format() ||
        (itemsize == 8 && (info.format == "Q" || info.format == "L" || info.format == "<Q" || info.format == "=Q"));
    if (!words && itemsize != 1) {
        throw std::invalid_argument("the blocks must be a uint64 array or bytes (format '" + info.format + "')");
    }
    if (size % 8 != 0) {
        throw std::invalid_argument(std::to_string(size) + " bytes: not a whole number of 8-byte blocks");
    }
    auto *bytes = static_cast<unsigned char *>(info.ptr);
    const std::size_t count = size / 8;
    if (words) {
        swap_words(bytes, count);
    }
    self.transform(encrypt, bytes, count, threads);
    if (words) {
        swap_words(bytes, count);
    }
}

// The speed of the many-block path with no Python between: `rounds` calls
// of encrypt_blocks on one buffer of `count` blocks, in seconds. For the
// benchmark that compares Cipher.encrypt with it.
double time_encrypt_blocks(const cipher &self, std::size_t count, int repeats)
{
    std::vector<unsigned char> bytes(8 * count);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<unsigned char>(index * 131);
    }
    return without_gil([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int repeat = 0; repeat < repeats; ++repeat) {
            self.apply(true, bytes.data(), count);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
}

// ---- The analyses

// A progress function for an analysis that reports (done, total): it only
// checks for Ctrl-C.
template <class... Arguments> std::function<void(Arguments...)> interruptible()
{
    return [](Arguments...) { check_signals(); };
}

template <class T> py::array_t<T> array_of(const std::vector<T> &values, std::vector<py::ssize_t> shape)
{
    py::array_t<T> array(shape);
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

py::dict fraction_dict(const flip_fraction &value)
{
    return py::dict("mean"_a = value.mean, "stddev"_a = value.stddev);
}

// The config of a sampled analysis (avalanche, symmetry) of a variant.
template <class Config> Config sampled_config(std::uint16_t multiplier, int rounds, int rotation,
                                              const std::string &schedule, std::uint64_t samples, std::uint64_t seed,
                                              unsigned threads)
{
    Config config;
    config.variant = *make_variant(multiplier, rounds, rotation, key_schedule_from_name(schedule).value());
    config.samples = samples;
    config.seed = seed;
    config.threads = threads;
    return config;
}

py::dict avalanche(std::uint16_t multiplier, int rotation, const std::string &schedule, int rounds,
                   std::uint64_t samples, std::uint64_t seed, unsigned threads)
{
    const auto config =
        sampled_config<avalanche_config>(multiplier, rounds, rotation, schedule, samples, seed, threads);
    const avalanche_result result =
        without_gil([&] { return analyze_avalanche(config, interruptible<std::uint64_t, std::uint64_t>()); });
    py::list per_round;
    for (const round_verdict &verdict : result.per_round) {
        per_round.append(
            py::dict("round"_a = verdict.round, "plaintext_flip"_a = fraction_dict(verdict.plaintext_flip),
                     "key_flip"_a = fraction_dict(verdict.key_flip), "never_flipped"_a = verdict.never_flipped,
                     "always_flipped"_a = verdict.always_flipped,
                     "worst"_a = py::dict("input"_a = verdict.worst.input, "output"_a = verdict.worst.output,
                                          "bias"_a = verdict.worst.bias, "p"_a = verdict.worst.p),
                     "passes"_a = verdict.passes));
    }
    // Each cell's p-value, corrected as the worst cell's is: for every cell of every round.
    const std::vector<std::uint32_t> &flips = result.tally.flips;
    py::array_t<double> p({py::ssize_t{rounds}, py::ssize_t{input_bits}, py::ssize_t{output_bits}});
    double *out = p.mutable_data();
    for (std::size_t index = 0; index < flips.size(); ++index) {
        out[index] = corrected_p(flips[index], samples, rounds * cells);
    }
    py::object full = py::none();
    if (result.full_diffusion_round) {
        full = py::int_(*result.full_diffusion_round);
    }
    return py::dict("multiplier"_a = multiplier, "rotation"_a = rotation, "key_schedule"_a = schedule,
                    "rounds"_a = rounds, "samples"_a = samples, "seed"_a = seed, "per_round"_a = per_round,
                    "full_diffusion_round"_a = full,
                    "flip_counts"_a = array_of(flips, {rounds, input_bits, output_bits}), "p_values"_a = p,
                    "threads_used"_a = result.threads_used, "implementation"_a = avalanche_implementation());
}

py::array_t<std::uint32_t> pairs_array(const std::vector<lane_pair> &pairs)
{
    py::array_t<std::uint32_t> array({static_cast<py::ssize_t>(pairs.size()), py::ssize_t{2}});
    auto view = array.mutable_unchecked<2>();
    for (std::size_t index = 0; index < pairs.size(); ++index) {
        view(static_cast<py::ssize_t>(index), 0) = pairs[index].input;
        view(static_cast<py::ssize_t>(index), 1) = pairs[index].output;
    }
    return array;
}

py::array_t<std::uint32_t> best_array(const std::vector<lane_best> &best)
{
    py::array_t<std::uint32_t> array({static_cast<py::ssize_t>(best.size()), py::ssize_t{2}});
    auto view = array.mutable_unchecked<2>();
    for (std::size_t index = 0; index < best.size(); ++index) {
        view(static_cast<py::ssize_t>(index), 0) = best[index].count;
        view(static_cast<py::ssize_t>(index), 1) = best[index].partner;
    }
    return array;
}

lane_sbox_facts facts_of(std::uint16_t multiplier, unsigned threads)
{
    return without_gil([&] {
        return compute_lane_sbox_facts({multiplier, lane_bits}, threads, interruptible<std::uint64_t, std::uint64_t>());
    });
}

py::dict component(std::uint16_t multiplier, unsigned threads)
{
    const lane_sbox_facts facts = facts_of(multiplier, threads);
    py::list differential_single;
    for (const single_bit_differential &row : facts.differential_single_bit) {
        differential_single.append(py::dict("input"_a = row.input, "output"_a = row.output, "count"_a = row.count));
    }
    py::list linear_single;
    for (const single_bit_linear &row : facts.linear_single_bit) {
        linear_single.append(py::dict("output"_a = row.output, "input"_a = row.input, "value"_a = row.value));
    }
    return py::dict(
        "multiplier"_a = multiplier, "lane_bits"_a = lane_bits,
        "differential"_a = py::dict(
            "probability_one"_a = pairs_array(facts.probability_one),
            "uniformity"_a = py::dict("count"_a = facts.uniformity, "input"_a = facts.uniformity_at.input,
                                      "output"_a = facts.uniformity_at.output, "pairs"_a = facts.uniformity_pairs),
            "single_bit"_a = differential_single),
        "linear"_a = py::dict("correlation_one"_a = pairs_array(facts.correlation_one),
                              "linearity"_a =
                                  py::dict("value"_a = facts.linearity, "input"_a = facts.linearity_at.input,
                                           "output"_a = facts.linearity_at.output, "pairs"_a = facts.linearity_pairs),
                              "single_bit"_a = linear_single),
        "degree"_a = facts.degree, "ddt_row_best"_a = best_array(facts.ddt_row_best),
        "ddt_column_best"_a = best_array(facts.ddt_column_best), "lat_row_best"_a = best_array(facts.lat_row_best),
        "lat_column_best"_a = best_array(facts.lat_column_best), "threads_used"_a = facts.threads_used);
}

py::array_t<std::uint32_t> ddt_row_of(std::uint16_t multiplier, int bits, std::uint32_t a)
{
    std::vector<std::uint32_t> counts;
    ddt_row({multiplier, bits}, a, counts);
    return array_of(counts, {static_cast<py::ssize_t>(counts.size())});
}

py::array_t<std::int32_t> lat_column_of(std::uint16_t multiplier, int bits, std::uint32_t b)
{
    std::vector<std::int32_t> values;
    lat_column({multiplier, bits}, b, values);
    return array_of(values, {static_cast<py::ssize_t>(values.size())});
}

py::dict trails(std::uint16_t multiplier, int rotation, int rounds, const std::vector<std::string> &kinds,
                unsigned threads, double time_limit)
{
    const lane_sbox_facts facts = facts_of(multiplier, threads);
    trail_config config;
    config.rotation = rotation;
    config.rounds = rounds;
    config.threads = threads;
    config.time_limit = time_limit;
    py::dict out("multiplier"_a = multiplier, "rotation"_a = rotation, "rounds"_a = rounds,
                 "model"_a = "independent subkeys");
    for (const std::string &name : kinds) {
        const trail_kind kind = name == "linear" ? trail_kind::linear : trail_kind::differential;
        const trail_result result = without_gil(
            [&] { return search_trails(facts, kind, config, [](trail_kind, int, double) { check_signals(); }); });
        py::list rows;
        for (std::size_t index = 0; index < result.rounds.size(); ++index) {
            const round_trail &row = result.rounds[index];
            py::dict one("round"_a = row.round, "searched"_a = row.searched, "proven"_a = row.proven,
                         "bound"_a = row.bound, "seconds"_a = row.seconds, "nodes"_a = row.nodes);
            one["weight"] = row.searched ? py::object(py::float_(row.weight)) : py::object(py::none());
            one["characteristic"] = array_of(row.characteristic, {static_cast<py::ssize_t>(row.characteristic.size())});
            rows.append(one);
        }
        out[py::str(name)] =
            py::dict("rounds"_a = rows, "threshold"_a = trail_threshold(kind),
                     "last_usable_round"_a = result.last_usable_round, "margin"_a = result.margin,
                     "time_limit_reached"_a = result.time_limit_reached, "threads_used"_a = result.threads_used);
    }
    return out;
}

py::dict symmetry(std::uint16_t multiplier, int rounds, int rotation, const std::string &schedule,
                  std::uint64_t samples, std::uint64_t seed, unsigned threads)
{
    const auto config = sampled_config<symmetry_config>(multiplier, rounds, rotation, schedule, samples, seed, threads);
    const symmetry_result result =
        without_gil([&] { return analyze_symmetry(config, interruptible<std::uint64_t, std::uint64_t>()); });
    py::list rotational;
    for (const rotational_relation &relation : result.rotational) {
        std::vector<double> agreement;
        for (const std::uint64_t agreeing : relation.agreeing) {
            agreement.push_back(static_cast<double>(agreeing) / (64.0 * static_cast<double>(samples)));
        }
        const auto n = static_cast<py::ssize_t>(relation.exact.size());
        rotational.append(py::dict("t"_a = relation.t, "exact"_a = array_of(relation.exact, {n}),
                                   "agreeing_bits"_a = array_of(relation.agreeing, {n}),
                                   "agreement"_a = array_of(agreement, {n}), "p"_a = array_of(relation.p, {n}),
                                   "verdict"_a = rotational_verdict_name(relation.verdict),
                                   "through_round"_a = relation.through_round));
    }
    py::list weak_keys;
    for (const weak_key_class &weak : result.weak_keys) {
        weak_keys.append(py::dict("t"_a = weak.t, "log2_keys"_a = weak.log2_keys, "commutes"_a = weak.commutes(),
                                  "checked"_a = weak.checked, "held"_a = weak.held));
    }
    py::list relations;
    for (const round_key_relation &relation : result.search.relations) {
        relations.append(
            py::dict("kind"_a = relation_kind_name(relation.kind), "shift"_a = relation.shift,
                     "rotation"_a = relation.rotation, "keys"_a = relation.log2_keys == 128 ? "all" : "class",
                     "log2_keys"_a = relation.log2_keys, "log2_equivalent"_a = relation.log2_equivalent,
                     "implies"_a = relation.implies, "checked"_a = relation.checked, "held"_a = relation.held));
    }
    const relation_search &search = result.search;
    return py::dict("multiplier"_a = multiplier, "rotation"_a = rotation, "rounds"_a = rounds,
                    "key_schedule"_a = schedule, "samples"_a = samples, "seed"_a = seed, "keys"_a = result.groups,
                    "plaintexts_per_key"_a = symmetry_group, "relation_keys"_a = result.relation_keys,
                    "plaintexts_per_check"_a = plaintexts_per_check, "rotational"_a = rotational,
                    "weak_keys"_a = weak_keys, "round_key_relations"_a = relations,
                    "search"_a = py::dict("affine"_a = search.affine, "log2_equivalent"_a = search.log2_equivalent,
                                          "periodic_pairs_all_keys"_a = search.periodic_pairs_all_keys,
                                          "periodic_without_consequence"_a = search.periodic_without_consequence,
                                          "slides_for_some_keys"_a = search.slides_for_some_keys),
                    "threads_used"_a = result.threads_used);
}

py::dict differentials(std::uint16_t multiplier, int rotation, int rounds, const std::vector<std::string> &kinds,
                       std::optional<std::uint64_t> input, std::optional<std::uint64_t> output, int cut,
                       std::uint64_t states, std::uint64_t paths, int trail_time_limit, unsigned threads)
{
    const bool query = input.has_value();
    const lane_sbox sbox{multiplier, lane_bits};
    std::optional<lane_sbox_facts> facts;
    if (!query) {
        facts = facts_of(multiplier, threads);
    }
    differentials_config config;
    config.propagation.rotation = rotation;
    config.propagation.rounds = rounds;
    config.propagation.states = states;
    config.propagation.paths = paths;
    config.propagation.threads = threads;
    config.cut = cut;
    config.trail_time_limit = trail_time_limit;
    if (query) {
        config.pair = {*input, *output};
    }
    const differentials_progress progress{.trails = [](trail_kind, int, double) { check_signals(); },
                                          .propagation = [](std::size_t, std::size_t, int) { check_signals(); }};
    py::dict out("multiplier"_a = multiplier, "rotation"_a = rotation, "rounds"_a = rounds,
                 "model"_a = "independent subkeys", "cut"_a = cut, "states"_a = states, "converged"_a = false,
                 "convergence_states"_a = states * convergence_factor, "paths"_a = paths, "query"_a = query);
    for (const std::string &name : kinds) {
        const trail_kind kind = name == "linear" ? trail_kind::linear : trail_kind::differential;
        differentials_found found;
        without_gil([&] { found = find_differentials(sbox, facts ? &*facts : nullptr, kind, config, progress); });
        py::list list;
        for (const differential_figure &r : found.rows) {
            list.append(py::dict("round"_a = r.round, "input"_a = r.input, "output"_a = r.output,
                                 "log2_value"_a = r.log2_value, "trail_weight"_a = r.trail_weight,
                                 "trail_proven"_a = r.trail_proven));
        }
        out[py::str(name)] =
            py::dict("rows"_a = list, "last_round"_a = found.last_round, "margin"_a = found.margin,
                     "trail_last_round"_a = found.trail_last_round, "trail_margin"_a = found.trail_margin,
                     "trail_cut_short"_a = found.trail_cut_short, "starts"_a = found.starts);
    }
    return out;
}

py::array_t<std::uint64_t> masks_array(const std::vector<std::uint64_t> &masks)
{
    return array_of(masks, {static_cast<py::ssize_t>(masks.size())});
}

py::dict cube_row_dict(const cube_row &row)
{
    return py::dict("dimension"_a = row.dimension, "cube"_a = row.cube.cube, "family"_a = row.cube.family,
                    "measured"_a = !row.balanced.empty(), "balanced"_a = masks_array(row.balanced),
                    "proven"_a = masks_array(row.proven), "reach"_a = row.reach, "proven_reach"_a = row.proven_reach);
}

py::dict integral(std::uint16_t multiplier, int rotation, const std::string &schedule, int rounds,
                  std::optional<std::uint64_t> cube, int max_dimension, int trials, std::uint64_t seed,
                  bool independent_subkeys, unsigned threads)
{
    integral_config config;
    config.variant = *make_variant(multiplier, rounds, rotation, key_schedule_from_name(schedule).value());
    config.cube = cube.value_or(0);
    config.trials = trials;
    config.seed = seed;
    config.independent_subkeys = independent_subkeys;
    config.threads = threads;
    py::dict out("multiplier"_a = multiplier, "rotation"_a = rotation, "rounds"_a = rounds, "key_schedule"_a = schedule,
                 "independent_subkeys"_a = independent_subkeys, "trials"_a = trials, "seed"_a = seed);
    if (cube) {
        std::vector<std::uint64_t> proven;
        const integral_measurement measured = without_gil([&] {
            proven = prove_balanced(compute_lane_anf(multiplier), rotation, *cube, rounds);
            return measure_integral(config, interruptible<std::uint64_t, std::uint64_t>());
        });
        py::array_t<std::uint64_t> sums({static_cast<py::ssize_t>(trials), py::ssize_t{rounds}});
        auto view = sums.mutable_unchecked<2>();
        for (std::size_t t = 0; t < measured.sums.size(); ++t) {
            for (std::size_t r = 0; r < measured.sums[t].size(); ++r) {
                view(static_cast<py::ssize_t>(t), static_cast<py::ssize_t>(r)) = measured.sums[t][r];
            }
        }
        out["cube"] = *cube;
        out["balanced"] = masks_array(measured.balanced);
        out["proven"] = masks_array(proven);
        out["sums"] = sums;
        out["threads_used"] = measured.threads_used;
        return out;
    }
    integral_search_config search;
    search.base = config;
    search.max_dimension = max_dimension;
    const integral_search_result found =
        without_gil([&] { return search_integral(search, [](int, int) { check_signals(); }); });
    py::list best_measured;
    for (const cube_row &row : found.best_measured) {
        best_measured.append(cube_row_dict(row));
    }
    py::list best_proven;
    for (const cube_row &row : found.best_proven) {
        best_proven.append(cube_row_dict(row));
    }
    out["max_dimension"] = max_dimension;
    out["cubes_measured"] = found.cubes_measured;
    out["best_measured"] = best_measured;
    out["best_proven"] = best_proven;
    out["threads_used"] = found.threads_used;
    return out;
}

py::array_t<double> weights_array(const std::vector<std::optional<double>> &weights)
{
    std::vector<double> values;
    for (const std::optional<double> &weight : weights) {
        values.push_back(weight.value_or(NAN));
    }
    return array_of(values, {static_cast<py::ssize_t>(values.size())});
}

py::list trail_scan(const std::vector<std::uint16_t> &multipliers, const std::vector<int> &rotations, int rounds,
                    const std::vector<std::string> &kinds, unsigned threads, double time_limit)
{
    trail_scan_config config;
    config.multipliers = multipliers;
    config.rotations = rotations;
    config.rounds = rounds;
    config.differential = std::find(kinds.begin(), kinds.end(), "differential") != kinds.end();
    config.linear = std::find(kinds.begin(), kinds.end(), "linear") != kinds.end();
    config.threads = threads;
    config.time_limit = time_limit;
    const std::vector<trail_scan_entry> entries =
        without_gil([&] { return scan_trails(config, interruptible<std::uint64_t, std::uint64_t>()); });
    py::list out;
    for (const trail_scan_entry &entry : entries) {
        out.append(py::dict("multiplier"_a = entry.multiplier, "rotation"_a = entry.rotation,
                            "differential"_a = weights_array(entry.differential),
                            "linear"_a = weights_array(entry.linear), "differential_reach"_a = entry.differential_reach,
                            "linear_reach"_a = entry.linear_reach, "score"_a = trail_score(entry)));
    }
    return out;
}

py::bytes key_bytes(const cipher_key &key)
{
    return {reinterpret_cast<const char *>(key.data()), key.size()};
}

// The command's series (analysis/attack/attack.h): its setup, runs, prediction and
// extrapolation.
py::dict attack(std::uint16_t multiplier, int rotation, const std::string &schedule, int rounds,
                const std::string &kind, int keys, std::uint64_t seed, int factor, int budget, int hulls,
                std::optional<std::uint64_t> input, std::optional<std::uint64_t> output, std::optional<double> weight,
                double trail_time_limit, unsigned threads)
{
    attack_series_config config;
    config.variant = *make_variant(multiplier, rounds, rotation, key_schedule_from_name(schedule).value());
    // The package has checked the name.
    config.kind = attack_kind_from_name(kind).value();
    config.settings.factor = factor;
    config.settings.threads = threads;
    config.settings.budget = budget;
    config.settings.hulls = hulls;
    config.keys = keys;
    config.seed = seed;
    config.trail_time_limit = trail_time_limit;
    if (weight) {
        config.given = distinguisher{*input, *output, *weight, rounds - 1};
    }
    attack_series_progress progress;
    progress.note = [](const std::string &) { check_signals(); };
    progress.run = [](int, std::uint64_t) { check_signals(); };
    const attack_series series = without_gil([&] { return run_attack_series(config, progress); });
    const std::vector<attack_run> &runs = series.runs;
    const attack_prediction &predicted = series.predicted;
    const std::vector<extrapolation_row> &extrapolation = series.extrapolation;
    const double rate = series.rate;
    py::list run_list;
    for (const attack_run &run : runs) {
        run_list.append(py::dict("secret_key"_a = key_bytes(run.secret),
                                 "recovered_key"_a = run.recovered ? py::object(key_bytes(*run.recovered)) : py::none(),
                                 "success"_a = run.success, "queries"_a = run.queries, "seconds"_a = run.seconds,
                                 "memory_bytes"_a = run.memory_bytes, "right_rank"_a = run.right_rank,
                                 "distinguishers"_a = run.distinguishers,
                                 "failure"_a = run.failure.empty() ? py::object(py::none()) : py::str(run.failure)));
    }
    py::list rows;
    for (const extrapolation_row &row : extrapolation) {
        rows.append(py::dict("distinguisher"_a = attack_kind_name(row.kind), "rounds"_a = row.rounds,
                             "weight"_a = row.weight, "bound"_a = row.bound, "log2_queries"_a = row.log2_queries,
                             "log2_seconds"_a = row.log2_seconds));
    }
    return py::dict("runs"_a = run_list,
                    "predicted"_a = py::dict("queries"_a = predicted.queries, "success"_a = predicted.success,
                                             "model"_a = predicted.model),
                    "rate"_a = rate, "extrapolation"_a = rows);
}

} // namespace

PYBIND11_MODULE(_lanemix, module)
{
    module.doc() = "The compiled part of lanemix; use the package lanemix.";
    py::class_<cipher>(module, "Cipher")
        .def(py::init<const py::bytes &, int, std::uint32_t, int, const std::string &>(), "key"_a, "rounds"_a,
             "multiplier"_a, "rotation"_a, "key_schedule"_a)
        .def(
            "transform",
            [](const cipher &self, bool encrypt, const py::buffer &target, unsigned threads) {
                transform_buffer(self, encrypt, target, threads);
            },
            "encrypt"_a, "target"_a, "threads"_a)
        .def(
            "block", [](const cipher &self, bool encrypt, std::uint64_t word) { return self.block(encrypt, word); },
            "encrypt"_a, "word"_a)
        .def("describe", &cipher::describe)
        .def("time_encrypt_blocks", &time_encrypt_blocks, "count"_a, "repeats"_a);
    module.def("blocks_implementation", [] { return std::string(blocks_implementation()); });
    module.def("avalanche_implementation", [] { return std::string(avalanche_implementation()); });
    module.def("avalanche", &avalanche);
    module.def("component", &component);
    module.def("ddt_row", &ddt_row_of);
    module.def("lat_column", &lat_column_of);
    module.def("trails", &trails);
    module.def("symmetry", &symmetry);
    module.def("differentials", &differentials);
    module.def("integral", &integral);
    module.def("trail_scan", &trail_scan);
    module.def("attack", &attack);
    // The kinds of key recovery, from the table the program reads too.
    py::class_<attack_kind_entry>(module, "AttackKind")
        .def_property_readonly("name", [](const attack_kind_entry &entry) { return std::string(entry.name); })
        .def_property_readonly("min_rounds", [](const attack_kind_entry &entry) { return entry.min_rounds; })
        .def_property_readonly("takes_given", [](const attack_kind_entry &entry) { return entry.takes_given; });
    module.def("attack_kinds", [] {
        const auto kinds = attack_kinds();
        return std::vector<attack_kind_entry>(kinds.begin(), kinds.end());
    });
    module.def("attack_kind_choices", &attack_kind_choices);
    module.def("hardware_threads", [] { return std::max(1U, std::thread::hardware_concurrency()); });
}
