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
#include <vector>

#include "analysis/attack.h"
#include "analysis/lane_sbox.h"
#include "analysis/trails.h"
#include "cli/attack_render.h"
#include "cli/commands.h"
#include "cli/parsers.h"
#include "cli/variant_options.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"

namespace lanemix::cli {

void print_attack_usage()
{
    (void)std::fputs(R"(Usage: lanemix attack [--kind differential] [--rounds R] [--multiplier M]
                      [--rotation N] [--key-schedule spec|constants] [--keys N]
                      [--seed S] [--factor C] [--input D --output D --weight W]
                      [--threads T] [--json FILE] [--progress | --quiet]

Recovers the key of R rounds of the cipher from an oracle that holds a
random secret key and answers only chosen-plaintext encryptions, for each
of N keys, and reports the queries, time, memory and the rank of the right
last subkey beside the prediction, then what R up to 16 would cost.
Differential: an (R-1)-round differential ranks the 16 bits of the last
subkey that meet each lane through the rotation, over factor/p pairs
filtered by the lanes the differential leaves inactive; the round is
peeled and the subkey before it found the same way; the two give the key up
to its 2^8 equivalent keys, confirmed on fresh plaintexts. The
distinguishers are the characteristics of lanemix trails (searched first)
and their 16-bit rotations, several tried when a key gives one no signal.

  -K, --kind KIND        differential (the only kind so far)
  -r, --rounds R         rounds of the cipher attacked, 2 to 16 (default 5)
  -m, --multiplier M     the odd lane multiplier, 1 to 0xFFFF (default 0x9E37)
      --rotation N       the round's right rotation, 1 to 63 (default 9)
      --key-schedule spec|constants
                         the schedule of the secret keys (default spec)
  -n, --keys N           secret keys attacked, 1 to 100000 (default 8)
  -s, --seed S           64-bit seed of the keys and texts (default 1)
  -c, --factor C         expected right pairs of a distinguisher, 1 to 4096
                         (default 8): the pairs are C / p
  -i, --input D          the input difference of the distinguisher for the
                         last subkey (with --output and --weight)
  -o, --output D         its output difference after R - 1 rounds
  -w, --weight W         its -log2 probability, 0 to 62 (decimal fraction
                         allowed), which sets the pairs
  -t, --threads T        threads, 1 to 1024 (default: the hardware threads)
  -j, --json FILE        also write the result as JSON to FILE ('-': standard
                         output, instead of the text report)
      --progress         show the progress line (queries, rate, time left)
                         even when standard error is not a terminal
  -q, --quiet            never show the progress line
  -h, --help             print this help and exit

Numbers are decimal, or hex after 0x.
Exit status: 0 done (whether or not keys were recovered); 1 an output file
could not be written; 2 a usage error (nothing is done).

Examples:
  lanemix attack --rounds 4 --keys 16
  lanemix attack --rounds 9 --keys 8 --threads 8 --json attack9.json
  lanemix attack --rounds 3 --input 0x8000 --output 0x0080 --weight 0
)",
                     stdout);
}

namespace {

const char *const program = "lanemix attack";

struct attack_arguments {
    variant_options variant;
    std::uint64_t keys = 8;
    std::uint64_t seed = 1;
    std::uint64_t threads = 1;
    std::uint64_t factor = 8;
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    double weight = -1;
    bool input_given = false;
    bool output_given = false;
    std::string json_path;
    progress_mode progress = progress_mode::automatic;
};

// A weight: a decimal number 0 to 62, with an optional fraction.
bool parse_weight(const char *text, double &weight)
{
    char *end = nullptr;
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    weight = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(weight) && weight >= 0 && weight <= 62;
}

parse_outcome parse_attack_arguments(int argc, char **argv, attack_arguments &a)
{
    const option long_options[] = {LANEMIX_VARIANT_SHAPE_OPTIONS,
                                   {"kind", required_argument, nullptr, 'K'},
                                   {"keys", required_argument, nullptr, 'n'},
                                   {"seed", required_argument, nullptr, 's'},
                                   {"factor", required_argument, nullptr, 'c'},
                                   {"input", required_argument, nullptr, 'i'},
                                   {"output", required_argument, nullptr, 'o'},
                                   {"weight", required_argument, nullptr, 'w'},
                                   {"threads", required_argument, nullptr, 't'},
                                   {"json", required_argument, nullptr, 'j'},
                                   LANEMIX_PROGRESS_OPTIONS,
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    a.threads = hardware_threads();
    a.variant.rounds = 5;
    opterr = 0;
    optind = 0;
    for (int result;
         (result = next_option(program, argc, argv, ":r:m:K:n:s:c:i:o:w:t:j:qh", long_options, a.variant)) != -1;) {
        switch (result) {
        case bad_variant_option:
            return parse_outcome::usage;
        case 'K':
            if (std::strcmp(optarg, "differential") != 0) {
                usage_error(program, "--kind: '%s' is not differential (linear key recovery is not built yet)",
                            shown(optarg).c_str());
                return parse_outcome::usage;
            }
            break;
        case 'n':
            if (!option_number(program, "--keys", optarg, 1, 100000, a.keys)) {
                return parse_outcome::usage;
            }
            break;
        case 's':
            if (!option_number(program, "--seed", optarg, 0, ~std::uint64_t{0}, a.seed)) {
                return parse_outcome::usage;
            }
            break;
        case 'c':
            if (!option_number(program, "--factor", optarg, 1, 4096, a.factor)) {
                return parse_outcome::usage;
            }
            break;
        case 'i':
        case 'o':
            if (!option_number(program, result == 'i' ? "--input" : "--output", optarg, 1, ~std::uint64_t{0},
                               result == 'i' ? a.input : a.output)) {
                return parse_outcome::usage;
            }
            (result == 'i' ? a.input_given : a.output_given) = true;
            break;
        case 'w':
            if (!parse_weight(optarg, a.weight)) {
                usage_error(program, "--weight: '%s' is not a number from 0 to 62", shown(optarg).c_str());
                return parse_outcome::usage;
            }
            break;
        case 't':
            if (!option_number(program, "--threads", optarg, 1, 1024, a.threads)) {
                return parse_outcome::usage;
            }
            break;
        case 'j':
            if (!option_path(program, "--json", optarg, a.json_path)) {
                return parse_outcome::usage;
            }
            break;
        case 'h':
            return parse_outcome::help;
        default:
            if (take_progress_option(program, result, a.progress) == option_taken::yes) {
                break;
            }
            getopt_error(program, result, argv, long_options);
            return parse_outcome::usage;
        }
    }
    if (!no_operands(program, argc, argv)) {
        return parse_outcome::usage;
    }
    if (a.variant.rounds < 2) {
        usage_error(program, "--rounds: the attack needs 2 to 16 rounds, not %llu",
                    static_cast<unsigned long long>(a.variant.rounds));
        return parse_outcome::usage;
    }
    const bool any = a.input_given || a.output_given || a.weight >= 0;
    if (any && !(a.input_given && a.output_given && a.weight >= 0)) {
        usage_error(program, "--input, --output and --weight go together: give all three or none");
        return parse_outcome::usage;
    }
    return parse_outcome::run;
}

} // namespace

int attack_command(int argc, char **argv)
{
    attack_arguments a;
    if (const int status = after_parsing(parse_attack_arguments(argc, argv, a), program, print_attack_usage);
        status >= 0) {
        return status;
    }
    output_set files(program);
    files.add("--json", a.json_path);
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();

    attack_report report;
    report.variant = a.variant.variant();
    report.keys = static_cast<int>(a.keys);
    report.seed = a.seed;
    report.threads = static_cast<unsigned>(a.threads);
    report.settings.factor = static_cast<double>(a.factor);
    report.settings.threads = report.threads;
    report.given_distinguisher = a.input_given;

    // The distinguishers: the best characteristics by round count, searched
    // on the lane tables (this is the setup; the attack itself is below).
    const auto setup_start = std::chrono::steady_clock::now();
    progress_line progress(program, "queries", a.progress);
    progress.note("tabulating the lane multiply");
    const analysis::lane_sbox_facts facts = analysis::compute_lane_sbox_facts(
        {report.variant.multiplier, analysis::lane_bits}, report.threads,
        [&](std::uint64_t, std::uint64_t) { progress.note("tabulating the lane multiply"); });
    analysis::trail_config config;
    config.rotation = report.variant.rotation;
    config.rounds = 15;
    config.threads = report.threads;
    config.time_limit = 60;
    const analysis::trail_result trails = analysis::search_trails(
        facts, analysis::trail_kind::differential, config, [&progress](analysis::trail_kind, int round, double) {
            progress.note(formatted("searching characteristics, round %d", round));
        });
    std::vector<std::vector<std::uint64_t>> characteristics;
    std::vector<double> best_weight(16, 0);
    for (const auto &row : trails.rounds) {
        if (row.searched) {
            characteristics.push_back(row.characteristic);
        }
        best_weight[static_cast<std::size_t>(row.round)] = row.searched ? row.weight : row.bound;
    }
    analysis::distinguisher_plan plan =
        analysis::plan_from_characteristics(analysis::attack_kind::differential, report.variant, characteristics);
    const auto last = static_cast<std::size_t>(report.variant.rounds - 1);
    if (a.input_given) {
        const analysis::distinguisher given{a.input, a.output, a.weight, report.variant.rounds - 1};
        plan.by_rounds[last].clear();
        for (int turn = 0; turn < 4; ++turn) {
            plan.by_rounds[last].push_back(analysis::rotated(given, turn));
        }
    }
    report.first_tried = plan.by_rounds[last];
    report.setup_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - setup_start).count();
    report.predicted = analysis::predict(plan, report.variant, report.settings);

    const double total = report.predicted.queries * static_cast<double>(report.keys);
    // The queries of the runs before this one, and of this one so far.
    std::uint64_t finished = 0;
    std::uint64_t in_run = 0;
    int current = 0;
    report.runs = analysis::run_attacks(
        report.variant, plan, report.settings, report.keys, a.seed, [&](int run, std::uint64_t queries) {
            if (run != current) {
                finished += in_run;
                current = run;
            }
            in_run = queries;
            const std::uint64_t done = finished + queries;
            progress.update(done, std::max<std::uint64_t>(done, static_cast<std::uint64_t>(total)));
        });
    progress.clear();
    double queries = 0;
    double seconds = 0;
    for (const auto &run : report.runs) {
        queries += static_cast<double>(run.queries);
        seconds += run.seconds;
    }
    report.rate = seconds > 0 ? queries / seconds : 0;
    report.extrapolation =
        analysis::extrapolate(best_weight, report.settings.factor, report.rate > 0 ? report.rate : 1);
    if (const int status = files.commit("--json", files.wanted("--json") ? attack_json(report) : "")) {
        return status;
    }
    return files.report(attack_text(report));
}

} // namespace lanemix::cli
