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
#include "analysis/attack/kinds.h"
#include "analysis/characteristics/trails.h"
#include "analysis/component/lane_sbox.h"
#include "cli/attack_render.h"
#include "cli/commands.h"
#include "cli/lane_tables.h"
#include "cli/parsers.h"
#include "cli/variant_options.h"
#include "support/defaults.h"
#include "support/format.h"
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

// The marker @KINDS@ is replaced by print_attack_usage with the names from the table of kinds. It
// has to stay in this text, spelt the same way in both places.
const char *const intro =
    R"(Usage: lanemix attack [--rounds R] [--multiplier M] [--rotation N]
                      [--kind @KINDS@] [--key-schedule standard|constants]
                      [--keys N] [--seed S]
                      [--factor C] [--budget B] [--hulls H]
                      [--input D --output D --weight W]
                      [--trail-time-limit SECONDS] [--threads T] [--json FILE]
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
could not be written; 2 a usage error (nothing is done).

Examples:
  lanemix attack --rounds 4 --keys 16
  lanemix attack --rounds 9 --keys 8 --threads 8 --json attack9.json
  lanemix attack --rounds 3 --input 0x8000 --output 0x0080 --weight 0
  lanemix attack --kind linear --rounds 6 --keys 8 --threads 8
  lanemix attack --kind truncated --rounds 9 --keys 8 --threads 4
)";

// Numbers are kept as 64-bit integers because the option rows write through references of that
// type. run_attack narrows or converts them to what the analysis takes, so the ranges in the rows
// are also what keeps those conversions exact.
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
    // A negative weight means that no distinguisher was given. Zero cannot serve for that, since
    // weight 0 is a legal value (probability 1) and appears in one of the examples.
    double weight = -1;
    std::uint64_t trail_time_limit = support::defaults::attack::trail_time_limit;
    output_paths outputs;
    progress_mode progress = progress_mode::automatic;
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

// The rows keep references into a, so a has to outlive the returned list and must not be moved
// while the list is in use.
option_list attack_options(attack_arguments &a)
{
    // Sets this command's own default number of rounds before parsing starts, so that a --rounds
    // on the command line still overrides it.
    a.variant.rounds = support::defaults::attack::rounds;
    option_list rows = variant_rows(a.variant, variant_shape);
    // The shared variant rows describe the rounds in general terms for several uses; the help is
    // replaced here to name what the number means for an attack. This assignment changes the text
    // alone, not the values that the row accepts.
    rows["rounds"].help = "rounds of the cipher attacked, 2 to 16 (default 5)";
    rows += {.long_name = "kind",
             .short_name = 'K',
             .argument = "KIND",
             .help = kind_help(),
             .man = kind_man(),
             .take = [&a](const option_call &call) {
                 // An unknown name gives an empty result. The error then lists the valid choices,
                 // and a.kind keeps its former value because it is assigned after the test.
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
    // For a differential of probability 2^-20 and C = 8 this asks for 8 * 2^20 = 2^23 pairs. A
    // linear attack whose weakest lane hull has c^2 = 2^-20 starts with the same number of known
    // plaintexts.
    rows += {.long_name = "factor",
             .short_name = 'c',
             .argument = "C",
             .help = "expected right pairs of a distinguisher, 1 to 4096 (default 8): the pairs are C / p (linear: "
                     "C / c^2 known plaintexts to start with)",
             .man = "The right pairs expected of a distinguisher of probability p, 1 to 4096 (default 8): "
                    "the attack encrypts C/p pairs for it; linear: it starts with C/c^2 known plaintexts, c^2 the "
                    "weakest lane hull's ELP.",
             .take = take_number(a.factor, factor_range.min, factor_range.max)};
    // The default of 256 is 2^8: if the first distinguisher needs 2^23 pairs, one subkey may use
    // up to 2^31. For the linear kind it leaves room for eight doublings of the first set of
    // plaintexts.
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
    // This option, --output and --weight describe one distinguisher together. Each row sees its
    // own value alone, so how they combine is a matter for check_attack, after parsing.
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
                 // Weights may have a fraction, so this row has its own parser instead of
                 // take_number, which fills the integer fields. The parsed value goes straight
                 // into a.weight, and the error quotes max_weight so that the message follows the
                 // limit.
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
    rows += output_options(a.outputs);
    rows += progress_options(a.progress);
    return rows;
}

// What the table cannot check alone.
std::string check_attack(const option_table &table, const attack_arguments &a)
{
    // Passes which options were given as well as the values, because a value cannot tell: --input
    // 0 leaves the same 0 in the field as no --input at all. The table entry of the kind goes
    // along, so that the check can depend on the kind chosen.
    return support::check_attack_parameters(options_given(table), analysis::attack_kind_info(a.kind), a.variant.rounds);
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

int run_attack(attack_arguments &a)
{
    // The output files are opened before the long setup and the attack itself, so a path that
    // cannot be written ends the command at once instead of after the work is done. A non-zero
    // status becomes the exit status.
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
    // The conversions to int here and for the hulls lose nothing within the documented ranges,
    // 100000 keys and 64 hulls at most.
    config.keys = static_cast<int>(a.keys);
    config.seed = a.seed;
    config.trail_time_limit = static_cast<double>(a.trail_time_limit);
    // The weight decides whether a distinguisher was given. It covers one round less than the
    // attack, the last round being the one peeled: with --rounds 3 --input 0x8000 --output 0x0080
    // --weight 0 it becomes {0x8000, 0x0080, 0, 2}.
    if (a.weight >= 0) {
        config.given = analysis::distinguisher{a.input, a.output, a.weight, config.variant.rounds - 1};
    }
    progress_line progress(program, "queries", a.progress);
    // The queries of the runs before this one, and of this one so far.
    std::uint64_t finished = 0;
    std::uint64_t in_run = 0;
    int current = 0;
    double total = 0;
    // The callbacks capture the locals of this function by reference, config among them, so they
    // must not be kept beyond the call of run_attack_report.
    analysis::attack_series_progress callbacks;
    callbacks.note = [&](const std::string &what) { progress.note(what); };
    callbacks.predicted = [&](const analysis::attack_prediction &predicted) {
        // The prediction is for one key, hence the product with the number of keys. Until it
        // arrives total stays 0 and the progress line uses the queries done as its total.
        total = predicted.queries * static_cast<double>(config.keys);
    };
    callbacks.run = [&](int run, std::uint64_t queries) {
        // queries counts from the start of its run, so the last count of a run is added to
        // finished when the run number changes. If one run reports 100 and then 300, and the next
        // reports 50, done becomes 350. This relies on runs being reported one after another;
        // going back to an earlier run would count queries twice.
        if (run != current) {
            finished += in_run;
            current = run;
        }
        in_run = queries;
        const std::uint64_t done = finished + queries;
        // A run can need more queries than predicted. The total is raised to at least the number
        // done, so that the line does not pass its own end.
        progress.update(done, std::max<std::uint64_t>(done, static_cast<std::uint64_t>(total)));
    };
    config.lane_tables = lane_tables_cache(program);
    const attack_report report = analysis::run_attack_report(config, callbacks);
    // The progress line has to go before the report is written, or the two would mix on a
    // terminal.
    progress.clear();
    // The null pointer fills the place of a renderer that this command does not have: an attack is
    // reported as text and JSON.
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
