// lanemix trails: the best differential and linear characteristics round by
// round, proven or best found, and the rounds left beyond the last usable
// one: parse and run (the renderings: trails_render.cpp).
#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/lane_sbox.h"
#include "analysis/trails.h"
#include "cli/commands.h"
#include "cli/parsers.h"
#include "cli/trails_render.h"
#include "cli/trails_scan.h"
#include "cli/variant_options.h"
#include "support/format.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"

namespace lanemix::cli {

using namespace support;

namespace {

// Long-only options.
enum : int { scan_option = 0x1000, multipliers_option, rotations_option, shard_option };

} // namespace

void print_trails_usage()
{
    (void)std::fputs(R"(Usage: lanemix trails [--multiplier M] [--rotation N] [--rounds R] [--kind KIND]
                      [--threads T] [--time-limit SECONDS] [--verify] [--seed S]
                      [--key-schedule spec|constants] [--json FILE] [--svg FILE]
                      [--progress | --quiet]
       lanemix trails --scan [--multipliers LIST] [--rotations LIST] [--rounds R]
                      [--kind KIND] [--threads T] [--time-limit SECONDS]
                      [--shard K/N] [--json FILE] [--svg FILE]

Finds, for r = 1 to R rounds, the differential and the linear characteristic
of least weight, by branch and bound over the exact tables of the lane
multiply (see lanemix component). Model: a Markov cipher with independent
subkeys; differences pass the subkey XOR unchanged, masks with a sign, and
the initial whitening is ignored. A differential characteristic's weight is
-log2 of its probability, a linear one's -log2 of its |correlation|. Each
round's figure is proven (the search was exhaustive) or, after the time
limit, only the best found. A kind stops once its proven weight reaches its
threshold (64 differential: no use with 2^64 pairs; 32 linear: about
2^(2 weight) texts needed); later rounds get the lower bound that blocks of
consecutive rounds add up to. The margin is the number of rounds, up to R,
after the last round that may still have a characteristic below the
threshold.

  -m, --multiplier M     the odd lane multiplier, 1 to 0xFFFF (default 0x9E37)
      --rotation N       the round's right rotation, 1 to 63 (default 9)
  -r, --rounds R         rounds 1 to R, R from 1 to 16 (default 16)
  -K, --kind KIND        differential, linear or both (default both)
  -t, --threads T        threads, 1 to 1024 (default: the hardware threads);
                         a proven result is the same for any number
  -T, --time-limit SECONDS
                         stop each kind's search after SECONDS, 1 to 1000000
                         (default: none); the round it was on is reported as
                         best found, not proven, and later rounds by bounds
  -V, --verify           check the characteristics against the cipher: each
                         differential one of weight w <= 24 with 2^(w+6) pairs,
                         each linear one of weight w <= 12 with 2^(2w+6) texts
                         under each of 64 keys, with the key schedule and with
                         independent subkeys, all random
  -s, --seed S           64-bit seed of the keys and texts of --verify (default 1)
      --key-schedule spec|constants
                         the key schedule of --verify's keys (default spec);
                         the search assumes independent subkeys
  -j, --json FILE        also write the result as JSON to FILE ('-': standard
                         output, instead of the text report)
  -g, --svg FILE         also draw the weight by round as SVG
      --progress         show the progress line (the kind, round and weight
                         in hand, and the time so far) even when standard
                         error is not a terminal
  -q, --quiet            never show the progress line
  -h, --help             print this help and exit

Numbers are decimal, or hex after 0x.
Exit status: 0 done; 1 an output file could not be written (nothing is left
under its name); 2 a usage error (nothing is done).

With --scan, every variant of the lists (multiplier, then rotation order; the
tables of a multiplier computed once for all its rotations) by its proven
least weights of rounds 1 to R (default 8): the best and worst variants by
the smaller of their two margins, and the default's rank.
      --scan             scan the variants of --multipliers and --rotations
      --multipliers LIST the scan's multipliers (default 1-0xFFFF: every odd one)
      --rotations LIST   the scan's rotations (default 9)
      --shard K/N        do only part K of N of the scan (the multipliers whose
                         index is K-1 modulo N, with all their rotations) and
                         write it as JSON (--json needed) for lanemix merge
LIST: values and ranges, comma-separated: 3,9,0x9E37 or 1-63 or 5-15,40-47. A
range of multipliers (odd ends) takes the odd values in it; a value given
twice is refused.

Examples:
  lanemix trails --threads 8 --json trails.json --svg trails.svg
  lanemix trails --rounds 6 --verify
  lanemix trails --multiplier 3 --kind linear --time-limit 60
  lanemix trails --scan --multipliers 1-0x3F --rotations 1-63 --svg margins.svg
)",
                     stdout);
}

namespace {

using analysis::trail_kind;
using analysis::trail_result;

const char *const program = "lanemix trails";

constexpr double differential_check_weight = 24;
constexpr double linear_check_weight = 12;

std::optional<std::vector<trail_kind>> kinds_from_name(const char *name)
{
    if (std::strcmp(name, "both") == 0) {
        return std::vector<trail_kind>{trail_kind::differential, trail_kind::linear};
    }
    if (std::strcmp(name, "differential") == 0) {
        return std::vector<trail_kind>{trail_kind::differential};
    }
    if (std::strcmp(name, "linear") == 0) {
        return std::vector<trail_kind>{trail_kind::linear};
    }
    return std::nullopt;
}

// The characteristics of low weight, against the variant path.
std::vector<trail_round_check> check_rounds(const trail_result &result, const trails_run &chosen)
{
    std::vector<trail_round_check> checks(result.rounds.size());
    for (std::size_t i = 0; i < result.rounds.size(); ++i) {
        const auto &row = result.rounds[i];
        if (!row.searched) {
            continue;
        }
        const auto variant = make_variant(chosen.multiplier, row.round, chosen.rotation, chosen.schedule);
        const std::uint64_t seed = chosen.seed + static_cast<std::uint64_t>(row.round);
        if (result.kind == trail_kind::differential && row.weight <= differential_check_weight) {
            const auto pairs = static_cast<std::uint64_t>(std::ceil(std::exp2(row.weight + 6)));
            checks[i].differential =
                analysis::check_differential(*variant, row.characteristic, row.weight, pairs, seed, chosen.threads);
        } else if (result.kind == trail_kind::linear && row.weight <= linear_check_weight) {
            const auto texts = static_cast<std::uint64_t>(std::ceil(std::exp2(2 * row.weight + 6)));
            // As lanemix differentials measures a hull: c^2 spreads widely
            // over keys, so 64 keys, of both kinds.
            for (int s = 0; s < 2; ++s) {
                checks[i].linear[s] = analysis::measure_hull(
                    *variant, s == 0 ? analysis::subkey_source::schedule : analysis::subkey_source::independent,
                    row.characteristic.front(), row.characteristic.back(), analysis::hull_measurement_keys, texts, seed,
                    chosen.threads);
            }
        }
    }
    return checks;
}

} // namespace

parse_outcome parse_trails_arguments(int argc, char **argv, trails_arguments &arguments)
{
    const option long_options[] = {LANEMIX_VARIANT_SHAPE_OPTIONS,
                                   {"kind", required_argument, nullptr, 'K'},
                                   {"threads", required_argument, nullptr, 't'},
                                   {"time-limit", required_argument, nullptr, 'T'},
                                   {"verify", no_argument, nullptr, 'V'},
                                   {"seed", required_argument, nullptr, 's'},
                                   {"json", required_argument, nullptr, 'j'},
                                   {"svg", required_argument, nullptr, 'g'},
                                   LANEMIX_PROGRESS_OPTIONS,
                                   {"scan", no_argument, nullptr, scan_option},
                                   {"multipliers", required_argument, nullptr, multipliers_option},
                                   {"rotations", required_argument, nullptr, rotations_option},
                                   {"shard", required_argument, nullptr, shard_option},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    trails_arguments &a = arguments;
    a.threads = hardware_threads();
    // No valid value: what is left after parsing says which were given.
    a.variant.rounds = 0;
    a.variant.multiplier = 0;
    a.variant.rotation = 0;
    opterr = 0;
    optind = 0;
    for (int result;
         (result = next_option(program, argc, argv, ":r:m:K:t:T:Vs:j:g:qh", long_options, a.variant)) != -1;) {
        switch (result) {
        case bad_variant_option:
            return parse_outcome::usage;
        case 'K':
            if (const auto named = kinds_from_name(optarg)) {
                a.kinds = *named;
                break;
            }
            usage_error(program, "--kind: '%s' is not differential, linear or both", shown(optarg).c_str());
            return parse_outcome::usage;
        case 't':
            if (!option_number(program, "--threads", optarg, 1, 1024, a.threads)) {
                return parse_outcome::usage;
            }
            break;
        case 'T':
            if (!option_number(program, "--time-limit", optarg, 1, 1000000, a.time_limit)) {
                return parse_outcome::usage;
            }
            break;
        case 'V':
            a.verify = true;
            break;
        case 's':
            if (!option_number(program, "--seed", optarg, 0, ~std::uint64_t{0}, a.seed)) {
                return parse_outcome::usage;
            }
            break;
        case 'j':
        case 'g':
            if (!option_path(program, result == 'j' ? "--json" : "--svg", optarg,
                             result == 'j' ? a.json_path : a.svg_path)) {
                return parse_outcome::usage;
            }
            break;
        case 'h':
            return parse_outcome::help;
        case scan_option:
            a.scan = true;
            break;
        case multipliers_option:
        case rotations_option: {
            const bool multipliers = result == multipliers_option;
            std::string why;
            if (!parse_list(optarg, 1, multipliers ? 0xFFFF : 63, multipliers,
                            multipliers ? a.multipliers : a.rotations, why)) {
                usage_error(program, "%s: %s", multipliers ? "--multipliers" : "--rotations", why.c_str());
                return parse_outcome::usage;
            }
            break;
        }
        case shard_option:
            if (!parse_shard(optarg, 0xFFFFFFFFU, a.part)) {
                usage_error(program, "--shard: '%s' is not K/N with 1 <= K <= N", shown(optarg).c_str());
                return parse_outcome::usage;
            }
            a.shard_given = true;
            break;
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
    const bool rounds_given = a.variant.rounds != 0;
    const bool multiplier_given = a.variant.multiplier != 0;
    const bool rotation_given = a.variant.rotation != 0;
    const variant_options defaults;
    a.variant.rounds = rounds_given ? a.variant.rounds : a.scan ? 8 : defaults.rounds;
    a.variant.multiplier = multiplier_given ? a.variant.multiplier : defaults.multiplier;
    a.variant.rotation = rotation_given ? a.variant.rotation : defaults.rotation;
    // Values that one mode would silently ignore are refused.
    const char *problem = nullptr;
    if (a.scan && (multiplier_given || rotation_given)) {
        problem = "--scan takes --multipliers and --rotations, not --multiplier or --rotation";
    } else if (a.scan && a.verify) {
        problem = "--verify checks one variant's characteristics; drop it with --scan";
    } else if (!a.scan && (!a.multipliers.empty() || !a.rotations.empty() || a.shard_given)) {
        problem = "--rotations, --multipliers and --shard belong to --scan";
    } else if (a.shard_given && (a.json_path.empty() || !a.svg_path.empty())) {
        problem = "--shard writes its part as JSON only: give --json FILE and no --svg";
    }
    if (problem != nullptr) {
        usage_error(program, "%s", problem);
        return parse_outcome::usage;
    }
    return parse_outcome::run;
}

int trails_command(int argc, char **argv)
{
    trails_arguments arguments;
    if (const int status = after_parsing(parse_trails_arguments(argc, argv, arguments), program, print_trails_usage);
        status >= 0) {
        return status;
    }
    if (arguments.scan) {
        analysis::trail_scan_config config;
        config.multipliers.clear();
        if (arguments.multipliers.empty()) {
            for (std::uint32_t m = 1; m <= 0xFFFF; m += 2) {
                config.multipliers.push_back(static_cast<std::uint16_t>(m));
            }
        } else {
            config.multipliers.assign(arguments.multipliers.begin(), arguments.multipliers.end());
        }
        config.rotations = {cipher_variant{}.rotation};
        if (!arguments.rotations.empty()) {
            config.rotations.assign(arguments.rotations.begin(), arguments.rotations.end());
        }
        config.rounds = static_cast<int>(arguments.variant.rounds);
        config.differential = std::find(arguments.kinds.begin(), arguments.kinds.end(), trail_kind::differential) !=
                              arguments.kinds.end();
        config.linear =
            std::find(arguments.kinds.begin(), arguments.kinds.end(), trail_kind::linear) != arguments.kinds.end();
        config.threads = static_cast<unsigned>(arguments.threads);
        config.time_limit = static_cast<double>(arguments.time_limit);
        config.shard = static_cast<unsigned>(arguments.part.index);
        config.shards = static_cast<unsigned>(arguments.part.count);
        return run_trail_scan(program, config, arguments.shard_given, {arguments.json_path, arguments.svg_path},
                              arguments.progress);
    }
    const variant_options &chosen = arguments.variant;
    const std::uint64_t threads = arguments.threads;
    const std::uint64_t time_limit = arguments.time_limit;
    const std::uint64_t seed = arguments.seed;
    const bool verify = arguments.verify;
    const std::vector<trail_kind> &kinds = arguments.kinds;
    output_set files(program);
    files.add("--json", arguments.json_path);
    files.add("--svg", arguments.svg_path);
    if (const int status = files.open()) {
        return status;
    }
    ignore_broken_pipes();

    trails_run report;
    report.multiplier = static_cast<std::uint16_t>(chosen.multiplier);
    report.rotation = static_cast<int>(chosen.rotation);
    report.rounds = static_cast<int>(chosen.rounds);
    report.threads = static_cast<unsigned>(threads);
    report.time_limit = time_limit;
    report.verify = verify;
    report.seed = seed;
    report.schedule = chosen.schedule_kind;

    // One line for both steps: the tabulation (of a known size), then the
    // search (of unknown size).
    progress_line progress(program, "table rows of the lane multiply", arguments.progress);
    const analysis::lane_sbox_facts facts = analysis::compute_lane_sbox_facts({report.multiplier, analysis::lane_bits},
                                                                              report.threads, progress.callback());
    analysis::trail_config config;
    config.rotation = report.rotation;
    config.rounds = report.rounds;
    config.threads = report.threads;
    config.time_limit = static_cast<double>(time_limit);
    for (const trail_kind kind : kinds) {
        trail_kind_report one;
        one.result = analysis::search_trails(facts, kind, config, [&progress](trail_kind k, int round, double limit) {
            progress.note(formatted("%s, round %d, weights up to %.3f", trail_kind_name(k), round, limit));
        });
        if (verify) {
            progress.note(formatted("checking the %s characteristics", trail_kind_name(kind)));
            one.checks = check_rounds(one.result, report);
        } else {
            one.checks.resize(one.result.rounds.size());
        }
        report_threads_started(program, one.result.threads_wanted, one.result.threads_used);
        report.kinds.push_back(std::move(one));
    }
    progress.clear();
    if (const int status = files.commit("--json", files.wanted("--json") ? trails_json(report) : "")) {
        return status;
    }
    if (const int status = files.commit("--svg", files.wanted("--svg") ? trails_svg(report) : "")) {
        return status;
    }
    return files.report(trails_text(report));
}

} // namespace lanemix::cli
