// The text reports of lanemix analyze and of its scan.
#include <algorithm>
#include <cinttypes>
#include <string>
#include <vector>

#include "cli/analysis_render.h"
#include "support/format.h"
#include "support/output.h"

namespace lanemix::cli {

using namespace support;

using namespace analysis;

namespace {

// Writes the plain-text report of an avalanche result. analysis_text() prints the settings and a
// command that repeats the run, explains the figures, then prints a table with a row per round and
// closes with the sentence from diffusion_verdict(). Input bits are numbered through plaintext and
// key together, and cell_name() splits them again: 63 is p63, 64 is k0. The thresholds quoted in
// the explanation are computed from the same sample and cell counts as the run.
std::string cell_name(int input)
{
    if (input < 64) {
        return formatted("p%d", input);
    }
    return formatted("k%d", input - 64);
}

std::string diffusion_verdict(const std::optional<int> &from, int rounds)
{
    if (!from) {
        return formatted("No full diffusion within %d round%s.\n", rounds, rounds == 1 ? "" : "s");
    }
    // The margin counts the rounds after the first fully diffused one: from round 5 of 16 it is
    // 11, and it is 0 when only the last round qualifies.
    const int margin = rounds - *from;
    return formatted("Full diffusion from round %d of %d: a margin of %d round%s.\n", *from, rounds, margin,
                     margin == 1 ? "" : "s");
}

} // namespace

std::string analysis_text(const avalanche_result &result, const run_facts &facts)
{
    const avalanche_config &config = result.config;
    std::string text;
    const std::string rounds = config.rounds == 1 ? std::string("round 1") : formatted("rounds 1-%d", config.rounds);
    const bool constants = config.schedule == key_schedule_kind::constants;
    text += formatted("Avalanche of multiplier 0x%04X, rotation %d%s, %s: %" PRIu64 " samples, seed 0x%016" PRIX64
                      ", %u thread%s (%s kernel)\n",
                      config.multiplier, config.rotation, constants ? ", key schedule with round constants" : "",
                      rounds.c_str(), config.samples, config.seed, facts.threads, facts.threads == 1 ? "" : "s",
                      facts.implementation);
    // The seed is printed in full, so a run whose seed was not chosen by the user can be repeated
    // too. The key schedule appears only when it is the constants one.
    text += formatted("Repeat with: lanemix analyze --multiplier 0x%04X --rotation %d%s --rounds %d --samples %" PRIu64
                      " --seed 0x%016" PRIX64 "\n\n",
                      config.multiplier, config.rotation, constants ? " --key-schedule constants" : "", config.rounds,
                      config.samples, config.seed);
    text += "Each sample is a random key and plaintext; each of the 192 input bits (p0-p63 of the\n"
            "plaintext, k0-k127 of the key) is flipped in turn and the state after every round is\n"
            "compared with the unflipped one. A cell is one (input bit, output bit) pair.\n";
    // Every cell of every round counts as one test. With 192 * 64 = 12288 cells, 16 rounds give
    // 196608, and both noise_bias() calls below need this total rather than the cells of one
    // round.
    const int tested = config.rounds * cells;
    text += formatted("Flip fraction: mean / stddev of the share of the 64 state bits that changed; ideal\n"
                      "0.500000 / 0.062500. Worst: the cell whose flip rate is furthest from 1/2, with its\n"
                      "p-value corrected for all %s cells of the %d round%s tested, so that noise alone\n"
                      "fails a round of the run with probability %g; noise gives a worst bias near %.4f,\n"
                      "and a round passes with no cell that never or always flips and p >= %g (a worst\n"
                      "bias below %.4f). Diffusion is full from the first round r such that r and every\n"
                      "later round pass.\n\n",
                      grouped(static_cast<std::uint64_t>(tested)).c_str(), config.rounds, config.rounds == 1 ? "" : "s",
                      pass_level, noise_bias(config.samples, 0.5, tested), pass_level,
                      noise_bias(config.samples, pass_level, tested));
    // The column widths here are matched by hand to the row format in the loop, so a change to one
    // needs the same change in the other.
    text += "round  plaintext flip     key flip           never  always  worst cell    bias      p-value    verdict\n";
    for (const round_verdict &verdict : result.per_round) {
        // The name is joined before formatting so that %-12s can pad it as a unit; the longest,
        // k127>s63, takes 8 characters.
        const std::string cell = cell_name(verdict.worst.input) + formatted(">s%d", verdict.worst.output);
        text += formatted("%5d  %.6f/%.6f  %.6f/%.6f  %5" PRIu64 "  %6" PRIu64 "  %-12s  %.6f  %-9.3g  %s\n",
                          verdict.round, verdict.plaintext_flip.mean, verdict.plaintext_flip.stddev,
                          verdict.key_flip.mean, verdict.key_flip.stddev, verdict.never_flipped, verdict.always_flipped,
                          cell.c_str(), verdict.worst.bias, verdict.worst.p, verdict.passes ? "passes" : "fails");
    }
    text += "\n" + diffusion_verdict(result.full_diffusion_round, config.rounds);
    return text;
}

} // namespace lanemix::cli
