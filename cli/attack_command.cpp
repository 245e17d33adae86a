// lanemix attack: key recovery on reduced rounds, run against an oracle of
// a random secret key, with the measured cost beside the predicted one and
// the extrapolation to the full rounds.
#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/attack/attack.h"
#include "analysis/attack/integral.h"
#include "analysis/attack/kinds.h"
#include "analysis/characteristics/trails.h"
#include "analysis/component/lane_sbox.h"
#include "cli/attack_render.h"
#include "cli/attack_steps.h"
#include "cli/commands.h"
#include "cli/lane_tables.h"
#include "cli/parsers.h"
#include "cli/variant_options.h"
#include "support/defaults.h"
#include "support/format.h"
#include "support/input.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"
#include "support/ranges.h"

namespace lanemix::cli {

namespace {

using namespace support;

// Parses the command line of the attack, runs the series of key recoveries and writes its report.
// One builder, attack_options, ties each option to a field of attack_arguments by reference; the
// parser, the help and the described option list all start from it, so the three stay in step.
// Parsed values pass through a check across options, then run_attack opens the output files,
// copies the arguments into the series configuration and starts the series. While that runs,
// callbacks feed the progress line; afterwards the line is cleared and the report goes out through
// the renderers.
const char *const program = "lanemix attack";

const char *const intro =
    R"(Usage: lanemix attack [--rounds R] [--multiplier M] [--rotation N]
                      [--kind @KINDS@] [--key-schedule standard|constants]
                      [--keys N] [--seed S]
                      [--factor C] [--budget B] [--hulls H]
                      [--input D --output D --weight W]
                      [--trail-time-limit SECONDS] [--threads T] [--json FILE]
                      [--shard K/N --parities FILE [--resume STATE]]
                      [--progress | --quiet]

Recovers the key of R rounds of the cipher from an oracle that holds a
random secret key and answers only encryptions, for each of N keys, and
reports the queries, time, memory and the rank of the right last subkey
beside the prediction, then what R up to 16 would cost.
Differential (chosen plaintexts): an (R-1)-round differential ranks the 16
bits of the last subkey that meet each lane through the rotation, over C/p
pairs filtered by the lanes the differential leaves inactive. Linear (known
plaintexts): an (R-1)-round hull whose output mask lies on one lane ranks
that lane's 16 subkey bits by the bias of a table of counts, lane by lane.
Either way the round is peeled and the subkey before it found the same way;
the two give the key up to its 2^8 equivalent keys, confirmed on fresh
plaintexts. The distinguishers: the characteristics of lanemix trails
(differential) or the lane hulls propagated backwards from a few one-lane
masks (linear), with their 16-bit rotations; the setup searches the
characteristics and trails of both kinds (for the extrapolation), about a
minute.

)";

const char *const outro = R"(
Numbers are decimal, or hex after 0x.
Exit status: 0 done (whether or not keys were recovered); 1 an output file
could not be written, or the --resume state was refused (one line says
why); 2 a usage error (nothing is done).

Examples:
  lanemix attack --rounds 4 --keys 16
  lanemix attack --rounds 9 --keys 8 --threads 8 --json attack9.json
  lanemix attack --rounds 3 --input 0x8000 --output 0x0080 --weight 0
  lanemix attack --kind linear --rounds 6 --keys 8 --threads 8
  lanemix attack --kind truncated --rounds 9 --keys 8 --threads 4
  lanemix attack --kind integral --rounds 12 --keys 8 --threads 8

In shards (integral), step by step until the merge writes the report:
  for k in 1 2 3; do lanemix attack --kind integral --rounds 8 --keys 2 \
      --shard $k/3 --parities s1-$k.bin; done
  lanemix merge --next state1.bin --json attack.json s1-*.bin
  for k in 1 2 3; do lanemix attack --kind integral --rounds 8 --keys 2 \
      --shard $k/3 --resume state1.bin --parities s2-$k.bin; done
  lanemix merge --next state2.bin --json attack.json state1.bin s2-*.bin
  (and so on while the merge writes a state; tools/integral-attack runs
  the steps as Slurm job arrays)
)";

struct attack_arguments {
    variant_options variant;
    analysis::attack_kind kind = analysis::attack_kind::differential;
    std::uint64_t keys = support::defaults::attack::keys;
    std::uint64_t seed = support::defaults::attack::seed;
    std::uint64_t threads = 1;
    std::uint64_t factor = support::defaults::attack::factor;
    std::uint64_t budget = support::defaults::attack::budget;
    std::uint64_t hulls = support::defaults::attack::hulls;
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    double weight = -1;
    std::uint64_t trail_time_limit = support::defaults::attack::trail_time_limit;
    output_paths outputs;
    progress_mode progress = progress_mode::automatic;
    shard part;
    std::string parities;
    std::string resume;
};

// The --kind row's help and manual text, from the table of kinds.
std::string kind_help()
{
    // The separator goes before each entry: nothing before the first, " or " before the last, a
    // comma otherwise. Three kinds give "a (..), b (..) or c (..)". The test for the first entry
    // comes first, so a table with one kind gets no stray " or ".
    std::string text;
    const auto kinds = analysis::attack_kinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        text += i == 0 ? "" : i + 1 == kinds.size() ? " or " : ", ";
        text += formatted("%s (%s)", kinds[i].name, kinds[i].summary);
    }
    return text;
}

// Same list as kind_help, but marked up for the manual page, where the separator follows the entry
// instead of preceding it.
std::string kind_man()
{
    std::string text = "The kind of key recovery:";
    const auto kinds = analysis::attack_kinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // The .B request must begin a line, hence the newline in front of each name. With three
        // kinds, i = 0 ends in a comma, i = 1 in " or" because i + 2 is 3, and i = 2 in a full
        // stop. No blank is needed after the separator, as the next entry starts with its own
        // newline.
        text += formatted("\n.B %s\n(%s)%s", kinds[i].name, kinds[i].man,
                          i + 1 == kinds.size()   ? "."
                          : i + 2 == kinds.size() ? " or"
                                                  : ",");
    }
    return text;
}

option_list attack_options(attack_arguments &a)
{
    a.variant.rounds = support::defaults::attack::rounds;
    option_list rows = variant_rows(a.variant, variant_shape);
    rows["rounds"].help = "rounds of the cipher attacked, 2 to 16 (default 5)";
    rows += {.long_name = "kind",
             .short_name = 'K',
             .argument = "KIND",
             .help = kind_help(),
             .man = kind_man(),
             .take = [&a](const option_call &call) {
                 const auto kind = analysis::attack_kind_from_name(call.value);
                 if (!kind) {
                     usage_error(call.program, "%s: '%s' is not %s", call.option, shown(call.value).c_str(),
                                 analysis::attack_kind_choices().c_str());
                     return false;
                 }
                 a.kind = *kind;
                 return true;
             }};
    rows += {.long_name = "keys",
             .short_name = 'n',
             .argument = "N",
             .help = "secret keys attacked, 1 to 100000 (default 8)",
             .man = "The random secret keys attacked, 1 to 100000 (default 8), one run each.",
             .take = take_number(a.keys, keys_range.min, keys_range.max)};
    rows += seed_option(a.seed, "64-bit seed of the secret keys and of the attack's texts (default 1)",
                        "The seed of the secret keys and of the attack's texts (default 1).");
    rows += {.long_name = "factor",
             .short_name = 'c',
             .argument = "C",
             .help = "expected right pairs of a distinguisher, 1 to 4096 (default 8): the pairs are C / p (linear: "
                     "C / c^2 known plaintexts to start with)",
             .man = "The right pairs expected of a distinguisher of probability p, 1 to 4096 (default 8): "
                    "the attack encrypts C/p pairs for it; linear: it starts with C/c^2 known plaintexts, c^2 the "
                    "weakest lane hull's ELP.",
             .take = take_number(a.factor, factor_range.min, factor_range.max)};
    rows += {.long_name = "budget",
             .short_name = 'b',
             .argument = "B",
             .help = "pairs for one subkey at most B times the first distinguisher's, 1 to 65536 (default 256): "
                     "how far to go on when a key gives the first ones no signal (linear: the known plaintexts, "
                     "doubled while a lane shows none)",
             .man = "(attack) The pairs spent on one subkey, at most\n.I B\ntimes those of its first "
                    "distinguisher, 1 to 65536 (default 256): how far the attack goes on with other "
                    "distinguishers when a key gives the first ones no signal; linear: the known plaintexts, "
                    "doubled while a lane shows no signal, at most B times the first ones.",
             .take = take_number(a.budget, budget_range.min, budget_range.max)};
    rows += {.long_name = "hulls",
             .short_name = 'H',
             .argument = "H",
             .help = "linear: the lane hulls combined in each lane's statistic, 1 to 64 (default 16): the sum of "
                     "their squared biases, at most H hulls within 1 bit of weight of the lane's best",
             .man = "The lane hulls combined in each lane's statistic of the linear attack, 1 to 64 (default 16): the "
                    "sum of their squared normalised biases, over at most\n.I H\nhulls whose output mask lies on "
                    "the lane, within 1 bit of weight of its best; 1 is the attack with one hull a lane.",
             .take = take_number(a.hulls, hulls_range.min, hulls_range.max)};
    rows += {.long_name = "input",
             .short_name = 'i',
             .argument = "D",
             .help = "the input difference (linear: mask) of the distinguisher for the last subkey (with --output "
                     "and --weight)",
             .man = "The input difference (linear: the plaintext mask) of the distinguisher used for the last "
                    "subkey, with\n.B "
                    "\\-\\-output\nand\n.BR \\-\\-weight ;\nits 16-bit rotations are tried as well.",
             .take = take_number(a.input, difference_range.min, difference_range.max)};
    rows += {.long_name = "output",
             .short_name = 'o',
             .argument = "D",
             .help = "its output difference (linear: a mask on one lane) after R - 1 rounds",
             .man = "The output difference (linear: a mask on one lane) of that distinguisher after R \\- 1 "
                    "rounds.",
             .take = take_number(a.output, difference_range.min, difference_range.max)};
    rows += {.long_name = "weight",
             .short_name = 'w',
             .argument = "W",
             .help = "its -log2 probability (linear: -log2 |c|), 0 to 62 (a decimal fraction allowed), which sets "
                     "the texts",
             .man = "The \\-log2 probability (linear: \\-log2 of the correlation) of that distinguisher, 0 to 62, "
                    "which sets the texts.",
             .take = [&a](const option_call &call) {
                 if (!parse_weight(call.value, a.weight)) {
                     usage_error(call.program, "%s: '%s' is not a number from 0 to %g", call.option,
                                 shown(call.value).c_str(), max_weight);
                     return false;
                 }
                 return true;
             }};
    rows += {.long_name = "trail-time-limit",
             .argument = "SECONDS",
             .help = "the time of the search for linear trails, which give the linear extrapolation, 1 to "
                     "1000000 (default 20; the differential characteristics are searched for up to 60 s)",
             .man = "The time of the search for linear trails, which give the linear extrapolation, 1 to "
                    "1000000 (default 20; the differential characteristics are searched for up to 60 s).",
             .take = take_number(a.trail_time_limit, seconds_range.min, seconds_range.max)};
    rows += threads_option(a.threads);
    rows +=
        {.long_name = "shard",
         .argument = "K/N",
         .help = "integral: count only part K of N of each structure's texts for one step of the attack "
                 "(1 <= K <= N <= 1048576) and write it with --parities, for lanemix merge; no --json",
         .man = "For the integral kind: count only part\n.I K\nof\n.I N\nof the texts of each structure that one step "
                "of the attack asks for, and write the counts with\n.BR \\-\\-parities .\nA step ends "
                "where the attack decides from the counts (more structures, the next subkey);\n.B lanemix "
                "merge\nXORs the N parts, and writes the report, or the state the next step resumes from\n"
                ".RB ( \\-\\-next ).",
         .take = take_shard(a.part)};
    rows += {.long_name = "parities",
             .argument = "FILE",
             .help = "with --shard: the file of the shard's counts (binary, checked on merge)",
             .man = "With\n.BR \\-\\-shard :\nthe file of the shard's counts (binary, with the run's parameters "
                    "and a\nchecksum, checked by the merge).",
             .take = take_path(a.parities)};
    rows += {.long_name = "resume",
             .argument = "STATE",
             .help = "with --shard: the state a merge left (lanemix merge --next) for the next step; without it "
                     "the first step",
             .man = "With\n.BR \\-\\-shard :\nthe state a merge wrote with\n.BR \\-\\-next ;\nthe shard "
                    "replays the attack over its tables and counts the next step's share. Without it, the first "
                    "step.",
             .take = take_path(a.resume)};
    rows += output_options(a.outputs);
    rows += progress_options(a.progress);
    return rows;
}

// What the table cannot check alone.
std::string check_attack(const option_table &table, const attack_arguments &a)
{
    if (std::string problem = support::check_attack_parameters(options_given(table), analysis::attack_kind_info(a.kind),
                                                               a.variant.rounds);
        !problem.empty()) {
        return problem;
    }
    if (table.given("shard") != table.given("parities")) {
        return "--shard and --parities go together: a shard writes its counts to the file";
    }
    if (table.given("resume") && !table.given("shard")) {
        return "--resume is a shard's: give --shard K/N and --parities too";
    }
    if (table.given("shard") && a.kind != analysis::attack_kind::integral) {
        return "--shard: only the integral attack runs in shards (--kind integral)";
    }
    if (table.given("shard") && !a.outputs.json.empty()) {
        return "--shard writes --parities only (lanemix merge writes the report and its --json)";
    }
    if (a.part.count > support::max_shard_count) {
        return "--shard: at most 1048576 shards";
    }
    return {};
}

parse_outcome parse_attack_arguments(int argc, char **argv, attack_arguments &a)
{
    return parse_checked(argc, argv, program, a, attack_options, check_attack);
}

} // namespace

void print_attack_usage()
{
    // The usage line names the kinds of the table.
    std::string kinds;
    // Joins the names with a bar, as in "a|b|c"; the empty string marks the first entry, which
    // takes no bar.
    for (const analysis::attack_kind_entry &entry : analysis::attack_kinds()) {
        kinds += kinds.empty() ? "" : "|";
        kinds += entry.name;
    }
    std::string text = intro;
    const std::string_view placeholder = "@KINDS@";
    // If the marker were not in the text, find would return npos and replace would throw
    // std::out_of_range, so asking for help would fail. The first occurrence alone is replaced.
    text.replace(text.find(placeholder), placeholder.size(), kinds);
    print_help(text, described_options(attack_options), outro);
}

// attack_options is local to this file; this function gives other code the same rows without
// exposing attack_arguments.
support::option_list attack_described_options()
{
    return described_options(attack_options);
}

namespace {

// One step of the integral attack in shards: the plan, then each key's
// recovery replayed over the state's tables, this shard's share of the
// tables past them counted, into the parity file.
int run_attack_shard(attack_arguments &a)
{
    output_set files(program);
    files.add("--parities", a.parities);
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();
    attack_step_file out;
    out.run.variant = a.variant.variant();
    out.run.keys = static_cast<int>(a.keys);
    out.run.seed = a.seed;
    out.run.factor = a.factor;
    out.run.budget = a.budget;
    out.run.hulls = a.hulls;
    out.run.trail_time_limit = a.trail_time_limit;
    out.shard = static_cast<unsigned>(a.part.index);
    out.shards = static_cast<unsigned>(a.part.count);
    out.threads = static_cast<unsigned>(a.threads);
    out.records.assign(static_cast<std::size_t>(a.keys), {});
    if (!a.resume.empty()) {
        std::string content;
        std::string error;
        attack_step_file state;
        if (!read_input(a.resume, content, error)) {
            return refused(program, error);
        }
        if (!read_attack_step(content, state, error)) {
            return refused(program, "--resume " + shown(a.resume) + ": " + error);
        }
        if (!state.state) {
            return refused(program, "--resume " + shown(a.resume) +
                                        ": a shard's counts, not a merge's state (lanemix merge "
                                        "--next writes it)");
        }
        out.step = state.step + 1;
        out.resumed = attack_state_digest(state.records);
        if (!same_run(state.run, out.run)) {
            return refused(program, "--resume " + shown(a.resume) +
                                        ": the state of another run (rounds, variant, keys, seed "
                                        "or other parameters differ)");
        }
        if (out.step > max_shard_steps) {
            return refused(program, "--resume " + shown(a.resume) + ": the state of a run past its last step");
        }
        for (std::size_t k = 0; k < out.records.size(); ++k) {
            out.records[k].tables = std::move(state.records[k].tables);
        }
        out.plan = state.plan;
    }
    for (auto &record : out.records) {
        record.shard = out.shard;
        record.shards = out.shards;
    }
    const analysis::attack_series_config config = attack_step_config(out.run, out.threads);
    progress_line progress(program, "queries", a.progress);
    if (a.resume.empty()) {
        progress.note("measuring the balanced bits of the cubes under the attacker's own keys");
        out.plan = analysis::plan_integral_attack(config.variant, config.settings.threads, config.seed);
    }
    const auto runs = analysis::run_attacks(
        config.variant, out.plan, config.settings, config.keys, config.seed,
        [&](int run, std::uint64_t queries) {
            progress.note(formatted("key %d, %llu queries", run + 1, static_cast<unsigned long long>(queries)));
        },
        out.records);
    progress.clear();
    std::size_t counted = 0;
    std::size_t open = 0;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        analysis::integral_record &record = out.records[k];
        if (record.mismatch || record.used != record.tables.size()) {
            return refused(program, formatted("--resume %s: key %zu's tables are not those this run asks for",
                                              shown(a.resume).c_str(), k + 1));
        }
        record.seconds = runs[k].seconds;
        counted += record.counted.size();
        open += record.stopped ? 1U : 0U;
    }
    if (const int status = files.commit("--parities", attack_step_bytes(out))) {
        return status;
    }
    return files.report(formatted("Shard %u/%u of step %llu: %zu tables counted, for %zu of %llu keys; merge the "
                                  "shards with lanemix merge.\n",
                                  out.shard, out.shards, static_cast<unsigned long long>(out.step), counted, open,
                                  static_cast<unsigned long long>(a.keys)));
}

int run_attack(attack_arguments &a)
{
    if (!a.parities.empty()) {
        return run_attack_shard(a);
    }
    output_set files(program, a.outputs);
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();

    analysis::attack_series_config config;
    config.variant = a.variant.variant();
    config.kind = a.kind;
    config.settings.factor = static_cast<double>(a.factor);
    config.settings.threads = static_cast<unsigned>(a.threads);
    config.settings.budget = static_cast<double>(a.budget);
    config.settings.hulls = static_cast<int>(a.hulls);
    config.keys = static_cast<int>(a.keys);
    config.seed = a.seed;
    config.trail_time_limit = static_cast<double>(a.trail_time_limit);
    if (a.weight >= 0) {
        config.given = analysis::distinguisher{a.input, a.output, a.weight, config.variant.rounds - 1};
    }
    progress_line progress(program, "queries", a.progress);
    // The queries of the runs before this one, and of this one so far.
    std::uint64_t finished = 0;
    std::uint64_t in_run = 0;
    int current = 0;
    double total = 0;
    analysis::attack_series_progress callbacks;
    callbacks.note = [&](const std::string &what) { progress.note(what); };
    callbacks.predicted = [&](const analysis::attack_prediction &predicted) {
        total = predicted.queries * static_cast<double>(config.keys);
    };
    callbacks.run = [&](int run, std::uint64_t queries) {
        if (run != current) {
            finished += in_run;
            current = run;
        }
        in_run = queries;
        const std::uint64_t done = finished + queries;
        progress.update(done, std::max<std::uint64_t>(done, static_cast<std::uint64_t>(total)));
    };
    config.lane_tables = lane_tables_cache(program);
    const attack_report report = analysis::run_attack_report(config, callbacks);
    progress.clear();
    return commit_report(files, attack_json, nullptr, attack_text, report);
}

} // namespace

int attack_command(int argc, char **argv)
{
    // Joins the steps above for the shared driver: arguments to parse, usage to print, and the run
    // that gives the exit status.
    return parsed_command(argc, argv, program, parse_attack_arguments, print_attack_usage, run_attack);
}

} // namespace lanemix::cli
