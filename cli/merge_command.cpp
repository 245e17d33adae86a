// lanemix merge: the shards of a scan back into the whole run's report,
// JSON and SVG, the same bytes as the run without shards; and the parity
// files of integral's shards, XORed into the cube's report.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/attack/attack_report.h"
#include "analysis/attack/integral.h"
#include "analysis/diffusion/avalanche.h"
#include "cli/attack_render.h"
#include "cli/attack_steps.h"
#include "cli/commands.h"
#include "cli/integral_render.h"
#include "cli/lane_tables.h"
#include "cli/parsers.h"
#include "cli/scan_render.h"
#include "cli/trails_render.h"
#include "cli/trails_scan.h"
#include "support/format.h"
#include "support/input.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"
#include "support/shard_file.h"

namespace lanemix::cli {

using namespace support;

namespace {

// Reads the first shard file to tell which of four merges applies, then reads and checks the given
// files, combines them and writes a report through an output set opened beforehand. Scan shards,
// read as JSON, are sorted and their entries dealt back into one list, while integral shards are
// XORed into one set of sums. The attack's shards are XORed into new tables behind those of a
// saved state, and a replay decides between the final report and another state. Shard numbers are
// checked for repeats and gaps before anything is committed, since a shard XORed in twice would
// cancel itself.
const char *const program = "lanemix merge";

// Goes above the options in print_help(), with outro below them. The options themselves are
// described in merge_options(), so a new option needs its help there and a mention here only in
// the usage line.
const char *const intro = R"(Usage: lanemix merge [--json FILE] [--svg FILE] [--next STATE] SHARD...

Reads the JSON of every shard of one scan (lanemix analyze --scan --shard K/N
--json SHARD.json, for K = 1..N) and writes the whole scan's report, and its
JSON and SVG when asked: byte for byte what the scan without --shard writes
with the same parameters. The shards may come in any order.

Or the parity files of every shard of one cube's measurement (lanemix
integral --shard K/N --parities SHARD.bin): their sums XORed together give
the cube's report, its JSON and SVG byte for byte those of the run without
--shard (the text's time and threads are the shards' sums).

Or the parity files of every shard of one step of the integral attack
(lanemix attack --kind integral --shard K/N --parities SHARD.bin), with the
state the step resumed from (none for the first): the counts XORed into
whole tables, the attack replayed over them. When every key is done, the
attack's report and JSON, those of the run without --shard on a shard's
threads but for the times (the shards' sums with the merge's) and the
rate, measured here; when a key needs another step, the state for its
shards (--resume) to --next, and nothing else.

)";

const char *const outro = R"(
Refused, with one line naming the file and the reason (exit 1, nothing
written): a file that cannot be read, is truncated, damaged (a parity file's
checksum) or is not a shard; shards of different runs (other parameters or
shard count); a shard given twice; a missing shard.
Exit status: 0 done; 1 the shards were refused or an output could not be
written; 2 a usage error. The attack's merge exits 0 with the state written
when another step is due (and 1 without --next to write it to).

Example:
  for k in 1 2 3 4; do lanemix analyze --scan --rotations 1-63 --seed 1 \
      --shard $k/4 --json part$k.json; done
  lanemix merge --json scan.json --svg scan.svg part*.json
)";

// One JSON scan shard in memory, with its path kept for messages. This name hides the binary
// files' type of the same name inside this namespace, which is why those are written
// support::shard_file below.
template <class Config, class Entry> struct shard_file {
    std::string path;
    Config config;
    std::vector<Entry> entries;
};

// The name of the first field that differs, or nothing.
const char *first_difference(std::initializer_list<std::pair<const char *, bool>> fields)
{
    for (const auto &[name, differs] : fields) {
        if (differs) {
            return name;
        }
    }
    return nullptr;
}

// Which parameter two runs differ in, or nothing.
const char *difference(const analysis::scan_config &a, const analysis::scan_config &b)
{
    return first_difference({{"samples", a.samples != b.samples},
                             {"seed", a.seed != b.seed},
                             {"key_schedule", a.schedule != b.schedule},
                             {"rotations", a.rotations != b.rotations},
                             {"multipliers", a.multipliers != b.multipliers},
                             {"shard count", a.shards != b.shards}});
}

// Both search flags are reported under the one name "kind". As in the overload above, the shard's
// own number is not compared.
const char *difference(const analysis::trail_scan_config &a, const analysis::trail_scan_config &b)
{
    return first_difference({{"rounds", a.rounds != b.rounds},
                             {"kind", a.differential != b.differential || a.linear != b.linear},
                             {"time_limit", a.time_limit != b.time_limit},
                             {"rotations", a.rotations != b.rotations},
                             {"multipliers", a.multipliers != b.multipliers},
                             {"shard count", a.shards != b.shards}});
}

} // namespace

// Builds the one table that both the parser and the usage text use, with each option bound to its
// place in `arguments`.
support::option_list merge_options(merge_arguments &arguments)
{
    option_list rows = output_options(arguments.outputs, "also draw the scan's heat map as SVG to FILE",
                                      "Also draw the scan's heat map as SVG.");
    // Replaces only the help text that output_options() gave the row; its other fields stay as
    // they were.
    rows["json"].help = "also write the whole scan as JSON to FILE ('-': standard output, instead of the text report)";
    rows += {.long_name = "next",
             .argument = "STATE",
             .help = "the integral attack's shards: where a key needs another step, write the state its shards "
                     "resume from (lanemix attack --resume) to STATE",
             .man = "For the integral attack's shards: where a key needs another step, the state its shards "
                    "resume from\n.RB ( \"lanemix attack \\-\\-resume\" );\nnothing is written there when the "
                    "merge finishes the attack.",
             .take = take_path(arguments.next)};
    rows += progress_options(arguments.progress);
    return rows;
}

void print_merge_usage()
{
    print_help(intro, described_options(merge_options), outro);
}

// Arguments that are not options are collected as the shard paths. An empty list is refused here,
// and run_merge() and the merges rely on that when they take the front of the list without testing
// it.
parse_outcome parse_merge_arguments(int argc, char **argv, merge_arguments &arguments)
{
    std::vector<const char *> files;
    // Anything but `run` goes back to the caller as it is, before the files are looked at, so
    // asking for help does not fail for want of shards.
    if (const parse_outcome outcome = option_table(program, merge_options(arguments)).parse(argc, argv, &files);
        outcome != parse_outcome::run) {
        return outcome;
    }
    if (files.empty()) {
        usage_error(program, "no shard files given");
        return parse_outcome::usage;
    }
    arguments.shards.assign(files.begin(), files.end());
    return parse_outcome::run;
}

namespace {

// Needs the shards sorted by number and complete, each with its full share of entries, and a
// config set back to the whole run. With 5 variants and 2 shards, shard 1 holds variants 0, 2, 4
// and shard 2 holds 1, 3; the loop takes them in turn as 0, 1, 2, 3, 4.
std::vector<analysis::scan_entry>
merged(const analysis::scan_config &config,
       const std::vector<shard_file<analysis::scan_config, analysis::scan_entry>> &shards)
{
    // Shard k holds the variants k - 1, k - 1 + N, ...: dealt back in turn.
    const std::size_t count = shards.size();
    std::vector<analysis::scan_entry> entries;
    entries.reserve(analysis::scan_size(config));
    // One read position per shard. It moves on only when that shard is drawn from, so it counts
    // the rounds of dealing done so far.
    std::vector<std::size_t> next(count, 0);
    for (std::size_t index = 0; index < analysis::scan_size(config); ++index) {
        const std::size_t k = index % count;
        entries.push_back(shards[k].entries[next[k]++]);
    }
    return entries;
}

// Hands the entries on with their shard numbers and leaves the order to merged_trail_scan(). The
// number must come from the shard's own config, because `config` is already that of the whole run.
std::vector<analysis::trail_scan_entry>
merged(const analysis::trail_scan_config &config,
       const std::vector<shard_file<analysis::trail_scan_config, analysis::trail_scan_entry>> &shards)
{
    std::vector<std::pair<unsigned, std::vector<analysis::trail_scan_entry>>> parts;
    parts.reserve(shards.size());
    for (const auto &shard : shards) {
        parts.emplace_back(shard.config.shard, shard.entries);
    }
    return merged_trail_scan(config, parts);
}

// How a kind of scan reads a shard and renders the whole.
template <class Config, class Entry> struct scan_kind {
    // The bool reference reports whether the file was a shard at all: a whole scan can be read
    // successfully and still be refused by the caller.
    bool (*read)(std::string_view, Config &, std::vector<Entry> &, bool &, std::string &);
    std::string (*json)(const Config &, const std::vector<Entry> &);
    std::string (*svg)(const Config &, const std::vector<Entry> &);
    std::string (*text)(const Config &, const std::vector<Entry> &);
};

// The lambda captures nothing, so it converts to the plain two-argument function pointer that the
// table holds.
const scan_kind<analysis::scan_config, analysis::scan_entry> diffusion_scan{
    read_scan_json, [](const auto &c, const auto &e) { return scan_json(c, e); }, scan_svg, scan_text};
const scan_kind<analysis::trail_scan_config, analysis::trail_scan_entry> trail_scan{
    read_trail_scan_json, [](const auto &c, const auto &e) { return trail_scan_json(c, e); }, trail_scan_svg,
    trail_scan_text};

// Every shard read and checked before anything is written; the first
// file's content read already.
template <class Config, class Entry> int merge_shards(const scan_kind<Config, Entry> &kind,
                                                      const merge_arguments &arguments, output_set &outputs,
                                                      progress_mode mode, const std::string &first_content)
{
    const auto files = static_cast<std::uint64_t>(arguments.shards.size());
    std::vector<shard_file<Config, Entry>> shards;
    progress_line progress(program, "shards read", mode);
    for (const std::string &path : arguments.shards) {
        shard_file<Config, Entry> shard;
        shard.path = path;
        std::string content;
        std::string error;
        // The first file was read by run_merge() to find its kind, and its content is reused,
        // since a pipe could not be read a second time. Should the same path be listed again, the
        // same content is used and the repeat is caught below as a shard given twice.
        if (path != arguments.shards.front() || first_content.empty()) {
            if (!read_input(shard.path, content, error)) {
                return refused(program, error);
            }
        } else {
            content = first_content;
        }
        bool sharded = false;
        if (!kind.read(content, shard.config, shard.entries, sharded, error)) {
            return refused(program, shown(shard.path) + ": " + error);
        }
        if (!sharded) {
            return refused(program, shown(shard.path) + ": not a shard (no \"shard\" field): a whole scan already");
        }
        if (!shards.empty()) {
            // Comparing with the first shard is enough: if every file agrees with it, they all
            // agree with one another.
            if (const char *differs = difference(shards.front().config, shard.config)) {
                return refused(program, shown(shard.path) + ": from a different run than " +
                                            shown(shards.front().path) + " (" + differs + " differs)");
            }
        }
        // Runs after the parameters and the shard count are known to match, so an equal number
        // really means the same part of the same run.
        const auto twice = std::find_if(shards.begin(), shards.end(),
                                        [&](const auto &other) { return other.config.shard == shard.config.shard; });
        if (twice != shards.end()) {
            return refused(program,
                           shown(shard.path) + formatted(": shard %u/%u given twice (also %s)", shard.config.shard,
                                                         shard.config.shards, shown(twice->path).c_str()));
        }
        shards.push_back(std::move(shard));
        progress.update(shards.size(), files);
    }
    progress.clear();
    // In shard order; no number is there twice, so the first gap, if any,
    // is the first missing shard.
    std::sort(shards.begin(), shards.end(),
              [](const auto &a, const auto &b) { return a.config.shard < b.config.shard; });
    const unsigned count = shards.front().config.shards;
    // Runs one position past the end, so that a missing last shard is found too. Given shards 1, 2
    // and 4 of 4, position 2 expects 3 and finds 4, so 3/4 is missing; given 1, 2 and 3, position
    // 3 is past the end and 4/4 is missing. With a complete set, k passes the count and the loop
    // stops.
    for (std::size_t at = 0; at <= shards.size(); ++at) {
        const auto k = static_cast<unsigned>(at + 1);
        if (k > count) {
            break;
        }
        if (at == shards.size() || shards[at].config.shard != k) {
            return refused(program, formatted("shard %u/%u is missing (%zu of %u given, the first %s)", k, count,
                                              shards.size(), count, shown(arguments.shards.front()).c_str()));
        }
    }

    Config config = shards.front().config;
    // Makes the config that of a run without shards before merged() and the renderers see it,
    // which the promise of identical bytes depends on.
    config.shard = 1;
    config.shards = 1;
    const std::vector<Entry> entries = merged(config, shards);
    return commit_report(outputs, kind.json, kind.svg, kind.text, config, entries);
}

// The shards' numbers, `count` of each: one line naming what is wrong
// (given twice, missing), or nothing.
std::string shard_numbers_problem(const std::vector<std::pair<std::uint64_t, std::string>> &given, std::uint64_t count)
{
    // Sorts a copy: `given` keeps the order of the command line, so the message can name the file
    // the user gave first. Entries with equal numbers are ordered by path.
    std::vector<std::pair<std::uint64_t, std::string>> sorted = given;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].first == sorted[i - 1].first) {
            return shown(sorted[i].second) + formatted(": shard %llu/%llu given twice (also %s)",
                                                       static_cast<unsigned long long>(sorted[i].first),
                                                       static_cast<unsigned long long>(count),
                                                       shown(sorted[i - 1].second).c_str());
        }
    }
    for (std::uint64_t k = 1; k <= count; ++k) {
        // The size is tested first, so the index stays in range. It also ends the loop at the
        // first number beyond the files given, however large the count a file states. For shards 2
        // and 3 of 3, k = 1 finds 2 in the first place and reports 1/3 missing.
        if (k > sorted.size() || sorted[k - 1].first != k) {
            return formatted("shard %llu/%llu is missing (%zu of %llu given, the first %s)",
                             static_cast<unsigned long long>(k), static_cast<unsigned long long>(count), given.size(),
                             static_cast<unsigned long long>(count), shown(given.front().second).c_str());
        }
    }
    return {};
}

// integral's shards: each file read and checked as untrusted, the runs'
// parameters compared, the sums XORed, the report written.
int merge_integral_shards(const merge_arguments &arguments, output_set &outputs, progress_mode mode,
                          const std::string &first_content)
{
    const auto files = static_cast<std::uint64_t>(arguments.shards.size());
    progress_line progress(program, "shards read", mode);
    support::shard_file first;
    analysis::integral_config config;
    std::vector<std::vector<std::uint64_t>> sums;
    std::vector<std::pair<std::uint64_t, std::string>> numbers;
    double seconds = 0;
    unsigned threads = 0;
    for (const std::string &path : arguments.shards) {
        std::string content;
        std::string error;
        // No number is recorded until a file has passed its checks, so an empty list means that
        // this is the first file, whose content is already at hand.
        if (numbers.empty()) {
            content = first_content;
        } else if (!read_input(path, content, error)) {
            return refused(program, error);
        }
        support::shard_file file;
        analysis::integral_config its;
        std::vector<std::vector<std::uint64_t>> part;
        // The container is read first, and its parameters and sums are decoded only if that
        // succeeded; either step leaves its reason in `error`.
        if (!support::read_shard_file(content, file, error) || !integral_shard_parts(file, its, part, error)) {
            return refused(program, shown(path) + ": " + error);
        }
        if (numbers.empty()) {
            first = file;
            config = its;
            // The total starts as zeros in the shape of the first part, so the loop below treats
            // the first file like the others. Later files have equal parameters and so are taken
            // to have the same shape.
            sums.assign(part.size(), std::vector<std::uint64_t>(part.empty() ? 0 : part.front().size(), 0));
        } else if (file.parameters != first.parameters || file.shards != first.shards) {
            return refused(program, shown(path) + ": from a different run than " + shown(arguments.shards.front()) +
                                        " (" + (file.shards != first.shards ? "shard count" : "parameters") +
                                        " differ)");
        }
        for (std::size_t t = 0; t < part.size(); ++t) {
            for (std::size_t r = 0; r < part[t].size(); ++r) {
                // The parity of a whole is the XOR of the parities of its separate parts, so the
                // order of the files does not matter. Sums of 0110 and 0011 in binary give 0101.
                sums[t][r] ^= part[t][r];
            }
        }
        // The time is stored as the bits of a double. A value that is negative, infinite or not a
        // number counts as zero, so that one file cannot spoil the total.
        const double s = std::bit_cast<double>(file.information[0]);
        seconds += std::isfinite(s) && s > 0 ? s : 0;
        // Limited before the cast, so that a large 64-bit value is not cut down to some unrelated
        // small number. Three shards of 4 threads are reported as 12.
        threads += static_cast<unsigned>(std::min<std::uint64_t>(file.information[1], max_threads));
        numbers.emplace_back(file.shard, path);
        progress.update(numbers.size(), files);
    }
    progress.clear();
    if (const std::string problem = shard_numbers_problem(numbers, first.shards); !problem.empty()) {
        return refused(program, problem);
    }
    const integral_report report = analysis::integral_cube_report(config, std::move(sums), seconds, threads);
    return commit_report(outputs, integral_json, integral_svg, integral_text, report);
}

// A step of the integral attack's shards: the files read and checked as
// untrusted, the shares XORed onto the state's tables, the attack replayed;
// the report when every key is done, else the state for the next step.
int merge_attack_steps(const merge_arguments &arguments, output_set &outputs, progress_mode mode,
                       const std::string &first_content)
{
    const auto files = static_cast<std::uint64_t>(arguments.shards.size());
    progress_line progress(program, "files read", mode);
    std::optional<attack_step_file> state;
    std::string state_path;
    std::vector<attack_step_file> shards;
    std::vector<std::string> paths;
    for (const std::string &path : arguments.shards) {
        std::string content;
        std::string error;
        // The content already read serves only until the first file has been stored; the same path
        // listed again is read again and then refused as a second state or a repeated shard.
        if (path == arguments.shards.front() && shards.empty() && !state) {
            content = first_content;
        } else if (!read_input(path, content, error)) {
            return refused(program, error);
        }
        attack_step_file step;
        if (!read_attack_step(content, step, error)) {
            return refused(program, shown(path) + ": " + error);
        }
        if (step.state) {
            if (state) {
                return refused(program, shown(path) + ": a second state (also " + shown(state_path) +
                                            "): give the one the shards resumed from");
            }
            state = std::move(step);
            state_path = path;
        } else {
            // The run, the step, the state resumed from, the shard count and the plan must all
            // match. Thread counts may differ, and the shard numbers are checked together after
            // the loop.
            if (!shards.empty() && (!same_run(step.run, shards.front().run) || step.step != shards.front().step ||
                                    step.resumed != shards.front().resumed || step.shards != shards.front().shards ||
                                    !same_plan(step.plan, shards.front().plan))) {
                return refused(program, shown(path) + ": from a different run or step than " + shown(paths.front()));
            }
            shards.push_back(std::move(step));
            paths.push_back(path);
        }
        progress.update(shards.size() + (state ? 1 : 0), files);
    }
    progress.clear();
    // At least one file was read, so if none was a shard then one was the state, and state_path is
    // set for the message.
    if (shards.empty()) {
        return refused(program, "no shard's counts given, only the state " + shown(state_path));
    }
    // A reference into `shards`, which must not grow from here on.
    const attack_step_file &first = shards.front();
    std::vector<std::pair<std::uint64_t, std::string>> numbers;
    for (std::size_t i = 0; i < shards.size(); ++i) {
        numbers.emplace_back(shards[i].shard, paths[i]);
    }
    if (const std::string problem = shard_numbers_problem(numbers, first.shards); !problem.empty()) {
        return refused(program, problem);
    }
    // Only the first step starts from nothing. Shards of a later step hold just that step's new
    // tables, so the earlier ones have to come from the state.
    if (!state && first.step != 1) {
        return refused(program, formatted("the shards are of step %llu: give the state they resumed from",
                                          static_cast<unsigned long long>(first.step)));
    }
    // A state of step 2 goes with shards of step 3. The digest ties the shards to the very tables
    // they resumed from, and it has to be computed before the tables are moved out of the state
    // below.
    if (state && (!same_run(state->run, first.run) || state->step + 1 != first.step ||
                  attack_state_digest(state->records) != first.resumed || !same_plan(state->plan, first.plan))) {
        return refused(program,
                       shown(state_path) + ": not the state the shards resumed from (" + shown(paths.front()) + ")");
    }
    std::vector<analysis::integral_record> records(static_cast<std::size_t>(first.run.keys));
    for (std::size_t k = 0; k < records.size(); ++k) {
        analysis::integral_record &record = records[k];
        if (state) {
            record.tables = std::move(state->records[k].tables);
            record.seconds = state->records[k].seconds;
        }
        // The number of tables the state brought for this key. New tables go behind them: with 2
        // from the state, the shards' table t = 0 lands at index 2 and is called table 3 in
        // messages.
        const std::size_t before = record.tables.size();
        for (std::size_t i = 0; i < shards.size(); ++i) {
            const analysis::integral_record &part = shards[i].records[k];
            const auto &mine = part.counted;
            // Every shard must have replayed exactly the state's tables for this key and counted
            // as many new ones as the first shard. The second test also keeps the index into
            // record.tables within range.
            if (part.used != before || mine.size() != shards.front().records[k].counted.size()) {
                return refused(program,
                               shown(paths[i]) + formatted(": key %zu's tables do not follow the state's", k + 1));
            }
            record.seconds += part.seconds;
            for (std::size_t t = 0; t < mine.size(); ++t) {
                // The first shard's tables are copied in as the starting value and the later
                // shards' are XORed onto them. Only this branch makes the vector grow, so the
                // reference taken below stays valid.
                if (i == 0) {
                    record.tables.push_back(mine[t]);
                    continue;
                }
                analysis::integral_record::table &whole = record.tables[before + t];
                // The digest here is compared between shards whose counts differ, so it has to be
                // the same for every share of one structure. XORing shares of different structures
                // would give parities of neither.
                if (whole.digest != mine[t].digest || whole.lanes != mine[t].lanes ||
                    whole.views.size() != mine[t].views.size()) {
                    return refused(program,
                                   shown(paths[i]) + formatted(": key %zu's table %zu is of another structure than "
                                                               "in %s",
                                                               k + 1, before + t + 1, shown(paths.front()).c_str()));
                }
                for (std::size_t v = 0; v < whole.views.size(); ++v) {
                    for (std::size_t l = 0; l < whole.views[v].size(); ++l) {
                        for (std::size_t w = 0; w < whole.views[v][l].size(); ++w) {
                            whole.views[v][l][w] ^= mine[t].views[v][l][w];
                        }
                    }
                }
            }
        }
    }
    analysis::attack_series_config config = attack_step_config(first.run, first.threads);
    // The plan is taken from the files, so that the replay asks for the same tables as the shards
    // counted.
    config.plan = first.plan;
    // A replay on copies first: whether every key is done.
    progress_line work(program, "queries", mode);
    work.note("replaying the attack over the tables");
    // The attack writes its outcome into the records it is given. `records` must stay as merged,
    // because it goes either into the next state or into the final run.
    std::vector<analysis::integral_record> replay = records;
    (void)analysis::run_attacks(config.variant, *config.plan, config.settings, config.keys, config.seed, {}, replay);
    work.clear();
    std::size_t open = 0;
    for (std::size_t k = 0; k < replay.size(); ++k) {
        // A key that did not stop must have used up all its tables; any left over mean that they
        // belong to another attack. A stopped key is one that ran out of tables and waits for the
        // next step.
        if (replay[k].mismatch || (!replay[k].stopped && replay[k].used != replay[k].tables.size())) {
            return refused(
                program,
                formatted("key %zu's tables are not those the attack asks for (shards of another run?)", k + 1));
        }
        open += replay[k].stopped ? 1U : 0U;
    }
    if (open > 0) {
        // Refused rather than dropped: without a place for the state, the merged tables would be
        // lost.
        if (arguments.next.empty()) {
            return refused(program, formatted("%zu of %zu keys need another step: give --next STATE for the state its "
                                              "shards resume from",
                                              open, records.size()));
        }
        attack_step_file next;
        next.run = first.run;
        next.state = true;
        // The state carries the number of the step just merged, and its shards will carry the next
        // one, as the check further up expects.
        next.step = first.step;
        next.threads = first.threads;
        next.plan = first.plan;
        // The merged records are saved, not the replayed copies, and finished keys are kept with
        // the open ones. `records` is empty after this, so the message below counts next.records.
        next.records = std::move(records);
        if (const int status = outputs.commit("--next", attack_step_bytes(next))) {
            return status;
        }
        return outputs.report(formatted("Step %llu merged: %zu of %zu keys need another step; run its shards with "
                                        "--resume %s.\n",
                                        static_cast<unsigned long long>(first.step), open, next.records.size(),
                                        shown(arguments.next).c_str()));
    }
    // Every key has its tables now, so this second run goes through to the end and yields the full
    // report.
    config.records = records;
    progress_line last(program, "queries", mode);
    analysis::attack_series_progress callbacks;
    // Holds a reference to `last`, which therefore has to outlive the run below.
    callbacks.note = [&](const std::string &what) { last.note(what); };
    config.lane_tables = lane_tables_cache(program);
    const attack_report report = analysis::run_attack_report(config, callbacks);
    last.clear();
    // There is no SVG renderer to pass: run_merge() turns down --svg before it comes here.
    return commit_report(outputs, attack_json, nullptr, attack_text, report);
}

// Shared by the two paths that cannot produce a state, so that --next is refused instead of being
// left without effect.
int next_not_applicable()
{
    usage_error(program, "--next: only the integral attack's shards leave a state for a next step");
    return exit_usage;
}

int run_merge(merge_arguments &arguments)
{
    // The outputs are opened first, so that a path that cannot be written
    // fails before the shards are read.
    output_set outputs(program, arguments.outputs);
    // Added before open(), so the state's path is tried along with the other outputs, whether or
    // not a state turns out to be needed.
    outputs.add("--next", arguments.next);
    if (const int status = outputs.open()) {
        return status;
    }
    ignore_broken_pipes();
    const progress_mode mode = arguments.progress;

    // The first file says which kind of scan the shards are of.
    std::string first_content;
    std::string error;
    if (!read_input(arguments.shards.front(), first_content, error)) {
        return refused(program, error);
    }
    if (support::is_shard_file(first_content)) {
        support::shard_file file;
        // A file that starts like a shard file but cannot be read is not refused here. It goes on
        // to merge_integral_shards(), which reads it again and reports the reason with the file's
        // name.
        if (support::read_shard_file(first_content, file, error) && is_attack_step_file(file)) {
            if (!arguments.outputs.svg.empty()) {
                usage_error(program, "--svg: the attack's report has no picture (--json and the text only)");
                return exit_usage;
            }
            return merge_attack_steps(arguments, outputs, mode, first_content);
        }
        if (!arguments.next.empty()) {
            return next_not_applicable();
        }
        return merge_integral_shards(arguments, outputs, mode, first_content);
    }
    if (!arguments.next.empty()) {
        return next_not_applicable();
    }
    if (is_trail_scan_json(first_content)) {
        return merge_shards(trail_scan, arguments, outputs, mode, first_content);
    }
    // The fallback for whatever was not recognised above: a file that is no scan at all is refused
    // by the diffusion reader with its own reason.
    return merge_shards(diffusion_scan, arguments, outputs, mode, first_content);
}

} // namespace

int merge_command(int argc, char **argv)
{
    return parsed_command(argc, argv, program, parse_merge_arguments, print_merge_usage, run_merge);
}

} // namespace lanemix::cli
