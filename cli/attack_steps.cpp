#include "cli/attack_steps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "analysis/attack/kinds.h"
#include "cipher/blocks_variant.h"
#include "support/format.h"

namespace lanemix::cli {

namespace {

const char *const shard_kind = "integral-attack";
const char *const state_kind = "integral-state";
constexpr std::size_t parameter_count = 12;
constexpr std::uint64_t max_keys = 100000;
constexpr std::uint64_t max_views = 64;
constexpr std::size_t table_words = std::tuple_size_v<analysis::integral_parity>;
constexpr std::uint64_t max_plan_entries = 1024;

std::uint64_t mix(std::uint64_t h, std::uint64_t w)
{
    // FNV-1a over the word's bytes: the order of the words counts.
    for (int b = 0; b < 8; ++b) {
        h = (h ^ ((w >> (8 * b)) & 0xFFU)) * 0x100000001B3ULL;
    }
    return h;
}

std::vector<std::uint64_t> run_parameters(const attack_step_run &r)
{
    return {r.variant.multiplier,
            static_cast<std::uint64_t>(r.variant.rotation),
            static_cast<std::uint64_t>(r.variant.rounds),
            r.variant.schedule_kind == key_schedule_kind::constants ? 1U : 0U,
            static_cast<std::uint64_t>(r.keys),
            r.seed,
            r.factor,
            r.budget,
            r.hulls,
            r.trail_time_limit};
}

} // namespace

bool same_run(const attack_step_run &a, const attack_step_run &b)
{
    return run_parameters(a) == run_parameters(b);
}

bool same_plan(const analysis::distinguisher_plan &a, const analysis::distinguisher_plan &b)
{
    for (std::size_t r = 0; r < a.by_rounds.size(); ++r) {
        const auto &x = a.by_rounds[r];
        const auto &y = b.by_rounds[r];
        if (!std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto &d, const auto &e) {
                return d.in == e.in && d.out == e.out && d.weight == e.weight && d.rounds == e.rounds;
            })) {
            return false;
        }
    }
    return a.kind == b.kind;
}

std::uint64_t attack_state_digest(const std::vector<analysis::integral_record> &records)
{
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (const analysis::integral_record &r : records) {
        h = mix(h, r.tables.size());
        for (const auto &t : r.tables) {
            h = mix(h, t.digest);
        }
    }
    return h;
}

std::string attack_step_bytes(const attack_step_file &file)
{
    support::shard_file out;
    out.kind = file.state ? state_kind : shard_kind;
    out.shard = file.state ? 1 : file.shard;
    out.shards = file.state ? 1 : file.shards;
    out.parameters = run_parameters(file.run);
    out.parameters.push_back(file.step);
    out.parameters.push_back(file.state ? 0 : file.resumed);
    out.information = {file.threads};
    for (const auto &list : file.plan.by_rounds) {
        out.words.push_back(list.size());
        for (const analysis::distinguisher &d : list) {
            out.words.insert(out.words.end(), {d.in, d.out, std::bit_cast<std::uint64_t>(d.weight),
                                               static_cast<std::uint64_t>(d.rounds)});
        }
    }
    for (const analysis::integral_record &record : file.records) {
        const auto &tables = file.state ? record.tables : record.counted;
        out.words.push_back(std::bit_cast<std::uint64_t>(record.seconds));
        out.words.push_back(file.state ? 0 : record.used);
        out.words.push_back(tables.size());
        for (const auto &t : tables) {
            out.words.push_back(t.digest);
            out.words.push_back(t.lanes);
            out.words.push_back(t.views.size());
            for (const analysis::integral_lane_parities &view : t.views) {
                for (std::size_t l = 0; l < view.size(); ++l) {
                    if (((t.lanes >> l) & 1U) != 0) {
                        out.words.insert(out.words.end(), view[l].begin(), view[l].end());
                    }
                }
            }
        }
    }
    return support::write_shard_file(out);
}

bool is_attack_step_file(const support::shard_file &file)
{
    return file.kind == shard_kind || file.kind == state_kind;
}

bool attack_step_from(const support::shard_file &file, attack_step_file &out, std::string &error)
{
    const std::vector<std::uint64_t> &p = file.parameters;
    if (!is_attack_step_file(file) || p.size() != parameter_count || file.information.size() != 1) {
        error = "not a file of lanemix attack's shards (kind " + file.kind + ")";
        return false;
    }
    out.state = file.kind == state_kind;
    const auto variant =
        p[3] <= 1 && p[1] <= 63 && p[2] >= 3 && p[2] <= 16 && p[0] <= 0xFFFF && (p[0] & 1U) == 1
            ? make_variant(static_cast<std::uint32_t>(p[0]), static_cast<int>(p[2]), static_cast<int>(p[1]),
                           p[3] == 1 ? key_schedule_kind::constants : key_schedule_kind::standard)
            : std::nullopt;
    if (!variant || p[4] < 1 || p[4] > max_keys || p[10] < 1 || p[10] > max_shard_steps) {
        error = "its parameters are not those of a run (multiplier, rotation, rounds, key schedule, keys or step out "
                "of range)";
        return false;
    }
    out.run.variant = *variant;
    out.run.keys = static_cast<int>(p[4]);
    out.run.seed = p[5];
    out.run.factor = p[6];
    out.run.budget = p[7];
    out.run.hulls = p[8];
    out.run.trail_time_limit = p[9];
    out.step = p[10];
    out.resumed = p[11];
    out.shard = static_cast<unsigned>(file.shard);
    out.shards = static_cast<unsigned>(file.shards);
    out.threads = static_cast<unsigned>(std::clamp<std::uint64_t>(file.information[0], 1, 1024));
    out.records.assign(static_cast<std::size_t>(out.run.keys), {});
    const std::span<const std::uint64_t> w = file.words;
    std::size_t at = 0;
    const auto take = [&](std::uint64_t &value) {
        if (at >= w.size()) {
            return false;
        }
        value = w[at++];
        return true;
    };
    out.plan = {};
    out.plan.kind = analysis::attack_kind::integral;
    for (std::size_t r = 0; r < out.plan.by_rounds.size(); ++r) {
        std::uint64_t count = 0;
        if (!take(count) || count > max_plan_entries || 4 * count > w.size() - at) {
            error = "its plan is cut short or too long";
            return false;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            analysis::distinguisher d;
            std::uint64_t weight = 0;
            std::uint64_t rounds = 0;
            (void)(take(d.in) && take(d.out) && take(weight) && take(rounds));
            d.weight = std::bit_cast<double>(weight);
            d.rounds = static_cast<int>(std::min<std::uint64_t>(rounds, 99));
            // A cube of the top d bits, as the plan makes them.
            const int size = std::popcount(d.in);
            if (size < 1 || size > analysis::integral_max_dimension || d.in != ~std::uint64_t{0} << (64 - size) ||
                rounds != r || !std::isfinite(d.weight) || d.weight < 0) {
                error = support::formatted("its plan's cube or balanced bits after %zu rounds are not a plan's", r);
                return false;
            }
            out.plan.by_rounds[r].push_back(d);
        }
    }
    for (std::size_t k = 0; k < out.records.size(); ++k) {
        analysis::integral_record &record = out.records[k];
        std::uint64_t seconds = 0;
        std::uint64_t used = 0;
        std::uint64_t count = 0;
        if (!take(seconds) || !take(used) || !take(count)) {
            error = support::formatted("its tables end before key %zu's", k + 1);
            return false;
        }
        const double s = std::bit_cast<double>(seconds);
        record.seconds = std::isfinite(s) && s > 0 ? s : 0;
        record.used = static_cast<std::size_t>(std::min<std::uint64_t>(used, w.size()));
        if (count > w.size() - at) {
            error = support::formatted("key %zu's %llu tables do not fit in the file", k + 1,
                                       static_cast<unsigned long long>(count));
            return false;
        }
        auto &tables = out.state ? record.tables : record.counted;
        tables.resize(static_cast<std::size_t>(count));
        for (auto &t : tables) {
            std::uint64_t lanes = 0;
            std::uint64_t views = 0;
            if (!take(t.digest) || !take(lanes) || !take(views) || lanes == 0 || lanes > 15 || views < 1 ||
                views > max_views) {
                error = support::formatted(
                    "key %zu has a table that is not one (lanes or views out of range, or cut short)", k + 1);
                return false;
            }
            t.lanes = static_cast<unsigned>(lanes);
            const std::size_t need =
                static_cast<std::size_t>(views) * static_cast<std::size_t>(std::popcount(lanes)) * table_words;
            if (need > w.size() - at) {
                error = support::formatted("key %zu's tables are cut short", k + 1);
                return false;
            }
            t.views.assign(static_cast<std::size_t>(views), analysis::integral_lane_parities{});
            for (auto &view : t.views) {
                for (std::size_t l = 0; l < view.size(); ++l) {
                    if (((lanes >> l) & 1U) != 0) {
                        std::copy_n(w.begin() + static_cast<std::ptrdiff_t>(at), table_words, view[l].begin());
                        at += table_words;
                    }
                }
            }
        }
    }
    if (at != w.size()) {
        error = support::formatted("%zu words after the last key's tables", w.size() - at);
        return false;
    }
    return true;
}

bool read_attack_step(std::string_view bytes, attack_step_file &out, std::string &error)
{
    support::shard_file file;
    return support::read_shard_file(bytes, file, error) && attack_step_from(file, out, error);
}

analysis::attack_series_config attack_step_config(const attack_step_run &run, unsigned threads)
{
    analysis::attack_series_config config;
    config.variant = run.variant;
    config.kind = analysis::attack_kind::integral;
    config.settings.factor = static_cast<double>(run.factor);
    config.settings.budget = static_cast<double>(run.budget);
    config.settings.hulls = static_cast<int>(run.hulls);
    config.settings.threads = threads;
    config.keys = run.keys;
    config.seed = run.seed;
    config.trail_time_limit = static_cast<double>(run.trail_time_limit);
    return config;
}

} // namespace lanemix::cli
