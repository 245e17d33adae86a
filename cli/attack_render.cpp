// The text and JSON of lanemix attack.
#include "cli/attack_render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string>

#include "analysis/attack/integral.h"
#include "support/format.h"
#include "support/json_describe.h"
#include "support/output.h"

namespace lanemix::cli {

using namespace support;

namespace {

// Turns a finished attack report into the text shown to the user and into JSON. attack_text builds
// the report from top to bottom; what differs by kind of attack, the description of the setup and
// the caveat on the model, comes from a constant table that text_of searches. The setup functions
// read the report and return strings, and share no changing state, so they can be called in any
// order. Much of the wording states figures of the attack in prose, so a change to the attack may
// need a change here.
std::string key_hex(const analysis::cipher_key &key)
{
    std::string text;
    for (const unsigned char byte : key) {
        // Two digits with a leading zero keep the width the same for every key: byte 0x0a prints
        // as "0a". The columns of the run table depend on this.
        text += formatted("%02x", byte);
    }
    return text;
}

using analysis::largest_below_codebook;
using summary = analysis::attack_summary;
using analysis::summarise;

// What the text report says of one kind alone: how its texts are chosen
// and its setup, and what its model leaves out.
struct kind_text {
    analysis::attack_kind kind;
    // Called by attack_text without a test for null, so a kind with nothing to say needs a
    // function that returns an empty string.
    std::string (*setup)(const attack_report &report);
    // Appended as it stands and not used as a format, so a percent sign in it needs no doubling.
    // It must not be null; an empty string means no caveat.
    const char *caveat;
};

// Writes the general paragraph in each case, then one on the distinguishers: the given one, or
// else the searched characteristics. With no distinguisher tried, the general paragraph stands
// alone.
std::string differential_setup(const attack_report &report)
{
    const cipher_variant &v = report.variant;
    std::string text;
    // The factor is passed twice, once as the numerator of the pair count and once as the expected
    // right pairs, since C / p pairs hold C right ones on average. A factor of 8 and weight 10
    // mean 8 * 1024 = 8192 pairs.
    text += formatted("Pairs: factor / p = %g / p for each distinguisher (at least %llu), so that about %g right pairs "
                      "are expected:\nthe filter leaves almost no wrong pairs, and a handful of right ones lift the "
                      "right value of a lane above\nthe 2^15 others (a lane counts as found when its best count is "
                      "below %g false alarms under noise alone).\n",
                      report.settings.factor, static_cast<unsigned long long>(report.settings.min_texts),
                      report.settings.factor, report.settings.false_alarm);
    // Both branches test for an empty list before front(), which is undefined on one. A given
    // distinguisher has a text of its own because the sentence about searched characteristics
    // would not describe it.
    if (report.given_distinguisher && !report.first_tried.empty()) {
        const auto &d = report.first_tried.front();
        text += formatted("Distinguisher for subkey %d: 0x%016llx -> 0x%016llx, weight %.3f as given, with its "
                          "16-bit rotations.\n",
                          v.rounds, static_cast<unsigned long long>(d.in), static_cast<unsigned long long>(d.out),
                          d.weight);
    } else if (!report.first_tried.empty()) {
        // The weight of the first entry is printed as the start of the range, so first_tried is
        // expected to have its lightest distinguisher in front.
        text += formatted("Distinguishers for subkey %d: the %d-round characteristics of lanemix trails (independent "
                          "subkeys) and the\nruns of rounds of longer ones, by weight from %.3f, each with its 16-bit "
                          "rotations; tried until the four\nlanes are found (at most %d, within %.0f bits of the "
                          "best, %.0f times the first one's pairs in all).\nSetup (tables and characteristics): "
                          "%.1f s.\n",
                          v.rounds, v.rounds - 1, report.first_tried.front().weight, report.settings.max_distinguishers,
                          report.settings.weight_spread, report.settings.budget, report.setup_seconds);
    }
    return text;
}

std::string linear_setup(const attack_report &report)
{
    const cipher_variant &v = report.variant;
    std::string text;
    // The 65536 and the counts 16 and 4 of values kept are typed into the sentence, while the
    // factor, budget, hulls, spread and false alarms are read from the settings. A change of the
    // typed ones in the attack has to be repeated here.
    text += formatted("Known plaintexts: factor / c^2 = %g / ELP of the weakest lane's best hull (at least 65536), "
                      "doubled while a\nlane shows no signal, up to %g times. Each lane's statistic sums the squared "
                      "normalised biases of\nup to %d lane hulls (within %g bit of weight of its best; chi-square "
                      "with as many degrees under a\nwrong value); a lane counts as found when its best statistic "
                      "is below %g false alarms over its\ncandidates. The 16 best values of each lane of the last "
                      "subkey are tried one round down, and the 4\nbest of each lane there against the key "
                      "schedule and the fresh plaintexts.\n",
                      report.settings.factor, report.settings.budget, report.settings.hulls,
                      report.settings.hull_spread, report.settings.false_alarm);
    if (!report.first_tried.empty()) {
        const auto &d = report.first_tried.front();
        // The weight is -log2 of the correlation, and the ELP is its square, hence -2 * weight as
        // the exponent: a weight of 10.5 prints as ELP 2^-21.00.
        text += formatted("Best lane hull for subkey %d: 0x%016llx . plaintext -> 0x%016llx . state, weight %.3f "
                          "(ELP 2^%.2f)%s,\nwith its 16-bit rotations for the other lanes.\nSetup (tables, "
                          "characteristics, trails, hulls): %.1f s.\n",
                          v.rounds, static_cast<unsigned long long>(d.in), static_cast<unsigned long long>(d.out),
                          d.weight, -2 * d.weight,
                          report.given_distinguisher ? " as given"
                                                     : ", summed over the trails kept backwards from a one-lane "
                                                       "mask (independent subkeys)",
                          report.setup_seconds);
    }
    return text;
}

// Unlike the differential and linear texts, this one prints a line for each entry of first_tried,
// because the lanes of a subkey have their own truncated differentials. An empty list leaves just
// the opening paragraph and the setup time.
std::string truncated_setup(const attack_report &report)
{
    const cipher_variant &v = report.variant;
    std::string text;
    text += formatted(
        "Structures of chosen plaintexts that differ in one lane (65536 texts, 2^31 pairs, fewer texts where a\n"
        "structure leaves too many pairs to count); truncated differentials two rounds before each subkey: the\n"
        "lanes a structure leaves inactive, measured under %d random keys of the attacker's own (%d structures\n"
        "each); each lane counted over the structures its model needs, then doubled while it shows no signal, up\n"
        "to %g times (a lane counts as found when its best count is below %g false alarms under noise alone).\n",
        analysis::truncated_plan_keys, analysis::truncated_plan_structures, report.settings.budget,
        report.settings.false_alarm);
    for (const auto &d : report.first_tried) {
        // The lane that the line names is not stored in the entry; it is worked out from the
        // inactive output bits and the rotation.
        const auto mask = analysis::truncated_condition(d.out, v.rotation);
        const auto r = static_cast<std::size_t>(d.rounds);
        // The measured spread is indexed by the number of rounds. Where the table has no entry for
        // that number, the entry's own weight stands for both ends, so the range printed shrinks
        // to a single value instead of reading past the table.
        const auto [low, high] = r < report.truncated_spread.size() ? report.truncated_spread[r]
                                                                    : std::pair<double, double>{d.weight, d.weight};
        // The subkey is two rounds past the differential, so a differential over 7 rounds serves
        // subkey 9. The spread is in weights, and a larger weight is a smaller share, so high is
        // printed first: weights 3 and 4 read "2^-4.00 to 2^-3.00". The random share comes from
        // the number of inactive bits: 32 bits that must all agree do so by chance with
        // probability 2^-32.
        text += formatted("Subkey %d, lane %d: structure 0x%016llx -> inactive 0x%016llx after %d rounds, share "
                          "2^-%.2f of the pairs (2^-%.2f to 2^-%.2f by key; random 2^-%d).\n",
                          d.rounds + 2, mask.guessed, static_cast<unsigned long long>(d.in),
                          static_cast<unsigned long long>(d.out), d.rounds, d.weight, high, low, std::popcount(d.out));
    }
    text +=
        formatted("Setup (tables, characteristics, trails, truncated differentials): %.1f s.\n", report.setup_seconds);
    return text;
}

// The cube, the balanced bits one round before each subkey, the
// structures the model asks for, and the time it predicts.
std::string integral_setup(const attack_report &report)
{
    const cipher_variant &v = report.variant;
    // Without balanced bits there is no cube to describe, and front() below would be undefined, so
    // the text ends here with the reason.
    if (report.first_tried.empty()) {
        return formatted("No cube of up to %d top bits leaves a lane's bit 15 balanced after %d rounds, nor a bit "
                         "two rounds before a subkey\nthat settles its lane.\n",
                         analysis::integral_max_dimension, v.rounds - 1);
    }
    const auto &d = report.first_tried.front();
    // The set bits of d.in are the plaintext bits that run through all values, so their number
    // gives the size of a structure: 16 set bits make 2^16 = 65536 texts.
    const int dimension = std::popcount(d.in);
    // Rounds between the balanced bits and the end of the cipher. An attack on 5 rounds with bits
    // balanced after 4 peels one round, after 3 it peels two. The text below has one wording for 1
    // and uses the wording for two rounds otherwise.
    const int peeled = v.rounds - d.rounds;
    std::string text = formatted(
        "Structures: the top %d plaintext bits (cube 0x%016llx) through all 2^%d values, the others fixed at random,\n"
        "on the cube and its three rotations by whole lanes.",
        dimension, static_cast<unsigned long long>(d.in), dimension);
    if (peeled == 1) {
        // A key bit that merely flips bit b flips it in each text of a structure, and the number
        // of texts is even, so the sum stays the same and says nothing of that bit. That is why a
        // balance at bit b settles bits 0..b-1, and why bit 15, the highest of a lane, is left to
        // the key schedule.
        text += formatted(
            " One round is peeled for each subkey: a bit balanced\n"
            "at bit b of a lane needs bits 0..b of that lane of rotl(c, %d) and determines bits 0..b-1 of the same "
            "lane\nof rotl(K, %d) (bit b only XORs a constant in); every value of bits 0..14 of each lane is kept "
            "while every\nbalanced bit sums to zero over every structure (partial sums: a parity table of the lane, "
            "folded for all\nvalues at once by Walsh-Hadamard transforms). Bit 15 of each lane and the values left "
            "are settled by\nthe key schedule and the fresh plaintexts.\n",
            v.rotation, v.rotation);
    } else {
        text += formatted(
            " Two rounds are peeled for each subkey: a bit balanced\n"
            "two rounds before it needs a run of bits of one lane of the state a round on, hence bits 0..t of that "
            "lane\nof rotl(c, %d); its sums guess the determined bits of that lane of rotl(K, %d) and of the subkey "
            "before\n(partial sums: the lane's parity table folded for each guess of the first into a table of the "
            "run, then\nsummed for each guess of the second). Every guess is kept while every balanced bit sums to "
            "zero over\nevery structure. Bit 15 of each lane, bits of 0..14 no sum determines, and the values left are "
            "settled\nby the key schedule and the fresh plaintexts.\n",
            v.rotation, v.rotation);
    }
    // peeled was computed from the first entry and is applied to the others too, so the entries
    // are expected to share the same distance to their subkey. With one round peeled, bits
    // balanced after 4 rounds belong to subkey 5, and those after 3 to subkey 4.
    for (const auto &b : report.first_tried) {
        // The weight serves as a flag here: above 0 the balance was observed in trials, 0 means
        // that it was proven. The "16 of 16" is part of the wording and not read from the report.
        text += formatted("Subkey %d: balanced after %d rounds 0x%016llx (%d bits, %s), %d structure(s) of each "
                          "rotation planned.\n",
                          b.rounds + peeled, b.rounds, static_cast<unsigned long long>(b.out), std::popcount(b.out),
                          b.weight > 0 ? "measured in 16 of 16 trials under the attacker's own keys"
                                       : "proven by the degree bound, every key",
                          analysis::attack_detail::integral_planned_structures(b, peeled, v.rotation));
    }
    text += formatted("Setup (tables, characteristics, trails, balanced bits): %.1f s.\n", report.setup_seconds);
    // A rate of 0 means that there is no measured speed to divide by, so the prediction is left
    // out. For example, 2^32 queries on 8 rounds at 10^9 full queries a second take 2^32 / (10^9 *
    // 16 / 8), about 2.15 s.
    if (report.rate > 0) {
        // Encryption alone: R rounds cost R/16 of the measured 16-round query.
        text += formatted("Predicted time a key, encryption alone at the measured rate scaled to %d rounds (a lower "
                          "bound: the\nparity tables and folds come on top): %.3g s.\n",
                          v.rounds, report.predicted.queries / (report.rate * 16.0 / v.rounds));
    }
    return text;
}

// Looked up by kind, so the order of the rows does not matter. A new kind needs a row here to get
// its own setup and caveat; without one the report still prints, lacking those two parts.
const kind_text kind_texts[] = {
    {analysis::attack_kind::differential, differential_setup,
     "The model assumes independent subkeys, under which every key has the distinguisher's mean "
     "probability; under a\nfixed key a differential of this cipher has probability 0 or a multiple of "
     "the mean, so the measured\nrate shows how many keys the distinguishers reach.\n"},
    {analysis::attack_kind::linear, linear_setup,
     "The model takes the key dependence as a normal spread of each hull's correlation around 0 "
     "(its variance\nthe ELP, independent subkeys); it leaves out that hulls of one lane share "
     "trails (their correlations\nunder a key are not independent) and the neighbours of the right "
     "value that lead under some keys.\n"},
    {analysis::attack_kind::truncated, truncated_setup,
     "The model's figures are the mean over the attacker's own keys; a truncated differential sums "
     "over many\ncharacteristics, and its share of pairs varies little from key to key.\n"},
    {analysis::attack_kind::integral, integral_setup,
     "Balanced bits hold for every key (proven) or in every trial measured; the right value then "
     "survives\nevery structure, and only the wrong values' survival is a matter of chance.\n"},
};

// Stands in where a kind has no setup text, so that the function pointer can be called without a
// test.
std::string no_setup(const attack_report & /*report*/)
{
    return {};
}

// Returns a copy, not a reference, because the entry for an unlisted kind is made on the spot and
// would not outlive the call. The copy is cheap: a kind and two pointers.
kind_text text_of(analysis::attack_kind kind)
{
    const auto *found = std::find_if(std::begin(kind_texts), std::end(kind_texts),
                                     [kind](const kind_text &entry) { return entry.kind == kind; });
    // A kind without words of its own gets none.
    return found != std::end(kind_texts) ? *found : kind_text{kind, no_setup, ""};
}

} // namespace

std::string attack_text(const attack_report &report)
{
    const cipher_variant &v = report.variant;
    std::string text = formatted(
        "lanemix attack: %s key recovery on %d rounds, multiplier 0x%04x, rotation %d, %s key schedule; %d random "
        "keys from seed %llu; %u threads\n",
        analysis::attack_kind_name(report.kind), v.rounds, v.multiplier, v.rotation, key_schedule_name(v.schedule_kind),
        report.keys, static_cast<unsigned long long>(report.seed), report.threads);
    // Looked up once and used twice: the setup comes before the table of runs, the caveat after
    // the prediction it qualifies.
    const kind_text particular = text_of(report.kind);
    text += particular.setup(report);
    // Several keys give the same subkeys, and the one shown has its last byte set to 0. The two
    // key columns can therefore differ in a run that succeeded, which this sentence explains to
    // the reader.
    text += "Recovered keys are the equivalent key (same subkeys) whose last byte is 0.\n";
    // The spacing of this heading is matched by hand to the widths in the format of the rows
    // below; change them together.
    text += "\nrun  secret key                        recovered key                     log2 queries  seconds  "
            "memory MB  rank  tried  result\n";
    for (std::size_t i = 0; i < report.runs.size(); ++i) {
        const auto &run = report.runs[i];
        // A run ends in one of three ways: the right key, a key that is wrong, or no key, in which
        // case the reason for the failure is printed and a dash fills the key column. The optional
        // is dereferenced after its test. Queries are raised to at least 1, so that a run which
        // made none prints 0.00 and not minus infinity. Memory is in units of 10^6 bytes.
        text += formatted("%3zu  %s  %-32s  %12.2f  %7.2f  %9.1f  %4d  %5d  %s\n", i + 1, key_hex(run.secret).c_str(),
                          run.recovered ? key_hex(*run.recovered).c_str() : "-",
                          std::log2(static_cast<double>(std::max<std::uint64_t>(run.queries, 1))), run.seconds,
                          static_cast<double>(run.memory_bytes) / 1e6, run.right_rank, run.distinguishers,
                          run.success ? "recovered" : (run.recovered ? "WRONG KEY" : run.failure.c_str()));
    }
    const summary s = summarise(report);
    // With no runs the rate is set to 0 to avoid dividing by zero. Both counts become double
    // first, since an integer division would turn 6 of 8 into 0 instead of 0.75.
    const double rate =
        report.runs.empty() ? 0 : static_cast<double>(s.successes) / static_cast<double>(report.runs.size());
    text += formatted("\nRecovered %d of %d keys (%.0f%%); median queries 2^%.2f, median time %.2f s", s.successes,
                      static_cast<int>(report.runs.size()), 100 * rate, std::log2(std::max(s.median_queries, 1.0)),
                      s.median_seconds);
    // A median over the recovered keys exists if at least one was recovered; otherwise the
    // sentence simply ends.
    text += s.successes > 0 ? formatted(" (of the recovered: 2^%.2f queries).\n", std::log2(s.median_success_queries))
                            : ".\n";
    // The prediction is for one key, as are the medians above it, so the two can be compared
    // directly.
    text += formatted("Predicted: 2^%.2f queries and success %.3f a key.\nModel: %s.\n",
                      std::log2(std::max(report.predicted.queries, 1.0)), report.predicted.success,
                      report.predicted.model.c_str());
    text += particular.caveat;
    // These lines are printed whichever kind was attacked. As an example of the two formulas, a
    // factor of 8 and a weight of 20 give 2 * 2 * 8 * 2^20 = 2^25 chosen plaintexts for the
    // differential and 8 * 2^40 = 2^43 known plaintexts for the linear kind.
    text += "\nExtrapolation (not run), both kinds: R rounds from the best (R-1)-round characteristic (trail) of\n"
            "lanemix trails, weight w (independent subkeys; a bound where the search ran out of time): differential\n"
            "about 2 * 2 * factor * 2^w chosen plaintexts (two rotations cover the four lanes), linear factor * 2^2w\n"
            "known plaintexts (shared by the lanes; a hull is stronger than its best trail, a one-lane hull weaker).\n"
            "The subkey before costs less. Time at the rate of 16-round queries measured on this run's threads";
    text += formatted(" (%.3g a second):\n", report.rate);
    text += "kind          rounds    weight  log2 queries  log2 seconds\n";
    for (const auto &row : report.extrapolation) {
        // The mark after the weight is either b or a blank, so that rows with and without a bound
        // stay aligned.
        text += formatted("%-12s  %6d  %6.2f%s  %12.2f  %12.2f%s\n", analysis::attack_kind_name(row.kind), row.rounds,
                          row.weight, row.bound ? "b" : " ", row.log2_queries, row.log2_seconds,
                          row.log2_queries >= 64 ? "  (more than the 2^64 plaintexts)" : "");
    }
    // Asks for the differential and the linear limit by name, independent of report.kind, to match
    // the rows of the extrapolation, which covers both.
    text += formatted("Below 2^64 queries: a differential attack of this kind up to %d rounds, a linear one up to %d "
                      "(of the rows\nwhose weight was found; b: a lower bound on the weight, where the search ran out "
                      "of time).\n",
                      largest_below_codebook(report, analysis::attack_kind::differential),
                      largest_below_codebook(report, analysis::attack_kind::linear));
    return text;
}

// Hands the whole report to the shared JSON writer and uses none of the text functions above, so a
// change to their wording leaves the JSON as it is.
std::string attack_json(const attack_report &report)
{
    return described_json(report);
}

} // namespace lanemix::cli
