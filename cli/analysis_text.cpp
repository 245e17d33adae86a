// The text reports of lanemix analyze and of its scan.
#include <algorithm>
#include <cinttypes>
#include <string>
#include <vector>

#include "analysis_render.h"
#include "output.h"

namespace lanemix::cli {

using namespace analysis;

namespace {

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
    text += formatted("Avalanche of multiplier 0x%04X, %s: %" PRIu64 " samples, seed 0x%016" PRIX64
                      ", %u thread%s (%s kernel)\n",
                      config.multiplier, rounds.c_str(), config.samples, config.seed, facts.threads,
                      facts.threads == 1 ? "" : "s", facts.implementation);
    text += formatted("Repeat with: lanemix analyze --multiplier 0x%04X --rounds %d --samples %" PRIu64
                      " --seed 0x%016" PRIX64 "\n\n",
                      config.multiplier, config.rounds, config.samples, config.seed);
    text += "Each sample is a random key and plaintext; each of the 192 input bits (p0-p63 of the\n"
            "plaintext, k0-k127 of the key) is flipped in turn and the state after every round is\n"
            "compared with the unflipped one. A cell is one (input bit, output bit) pair.\n";
    text += formatted("Flip fraction: mean / stddev of the share of the 64 state bits that changed; ideal\n"
                      "0.500000 / 0.062500. Worst: the cell whose flip rate is furthest from 1/2, with its\n"
                      "p-value corrected for all 12,288 cells; noise alone gives a worst bias near %.4f,\n"
                      "and a round passes with no cell that never or always flips and p >= %g (a worst\n"
                      "bias below %.4f).\n\n",
                      noise_bias(config.samples, 0.5), pass_level, noise_bias(config.samples, pass_level));
    text += "round  plaintext flip     key flip           never  always  worst cell    bias      p-value    verdict\n";
    for (const round_verdict &verdict : result.per_round) {
        const std::string cell = cell_name(verdict.worst.input) + formatted(">s%d", verdict.worst.output);
        text += formatted("%5d  %.6f/%.6f  %.6f/%.6f  %5" PRIu64 "  %6" PRIu64 "  %-12s  %.6f  %-9.3g  %s\n",
                          verdict.round, verdict.plaintext_flip.mean, verdict.plaintext_flip.stddev,
                          verdict.key_flip.mean, verdict.key_flip.stddev, verdict.never_flipped, verdict.always_flipped,
                          cell.c_str(), verdict.worst.bias, verdict.worst.p, verdict.passes ? "passes" : "fails");
    }
    text += "\n" + diffusion_verdict(result.full_diffusion_round, config.rounds);
    return text;
}

std::string scan_text(const std::vector<scan_entry> &entries, std::uint64_t samples, std::uint64_t seed,
                      const run_facts &facts)
{
    std::string text;
    text += formatted("Scan of every odd multiplier, rounds 1-16: %" PRIu64 " samples each, seed 0x%016" PRIX64
                      ", %u thread%s (%s kernel)\n",
                      samples, seed, facts.threads, facts.threads == 1 ? "" : "s", facts.implementation);
    text +=
        formatted("Repeat with: lanemix analyze --scan --samples %" PRIu64 " --seed 0x%016" PRIX64 "\n", samples, seed);
    text += formatted("Every multiplier sees the same samples. Worst bias: the largest |flip rate - 1/2| of a\n"
                      "cell at round 16; noise alone gives about %.4f.\n\n",
                      noise_bias(samples, 0.5));

    int by_round[max_rounds + 1] = {};
    int never = 0;
    for (const scan_entry &entry : entries) {
        if (entry.full_diffusion_round) {
            ++by_round[*entry.full_diffusion_round];
        } else {
            ++never;
        }
    }
    text += "Full diffusion from round   multipliers\n";
    for (int round = 1; round <= max_rounds; ++round) {
        text += formatted("%22d   %11d\n", round, by_round[round]);
    }
    text += formatted("%22s   %11d\n\n", "never", never);

    // Earliest full diffusion first, then the smallest worst bias.
    std::vector<const scan_entry *> ranked(entries.size());
    std::transform(entries.begin(), entries.end(), ranked.begin(), [](const scan_entry &entry) { return &entry; });
    const auto key = [](const scan_entry *entry) { return entry->full_diffusion_round.value_or(max_rounds + 1); };
    std::stable_sort(ranked.begin(), ranked.end(), [&](const scan_entry *a, const scan_entry *b) {
        return key(a) != key(b) ? key(a) < key(b) : a->worst_bias < b->worst_bias;
    });
    text += "The ten best (earliest full diffusion, then the smallest worst bias):\n"
            "rank  multiplier  full diffusion  worst bias\n";
    for (std::size_t rank = 0; rank < std::min<std::size_t>(10, ranked.size()); ++rank) {
        const scan_entry &entry = *ranked[rank];
        text +=
            formatted("%4zu      0x%04X  %14s  %.6f\n", rank + 1, entry.multiplier,
                      entry.full_diffusion_round ? formatted("round %d", *entry.full_diffusion_round).c_str() : "never",
                      entry.worst_bias);
    }
    const auto standing =
        std::find_if(ranked.begin(), ranked.end(), [](const scan_entry *entry) { return entry->multiplier == 0x9E37; });
    if (standing != ranked.end()) {
        const scan_entry &entry = **standing;
        const int first = key(&entry);
        const auto earlier =
            std::count_if(ranked.begin(), ranked.end(), [&](const scan_entry *other) { return key(other) < first; });
        text += formatted("\nThe default multiplier 0x9E37: %s, worst bias %.6f at round 16; rank %td of %zu\n"
                          "(%td multipliers reach full diffusion earlier).\n",
                          entry.full_diffusion_round
                              ? formatted("full diffusion from round %d", *entry.full_diffusion_round).c_str()
                              : "no full diffusion",
                          entry.worst_bias, standing - ranked.begin() + 1, ranked.size(), earlier);
    }
    return text;
}

} // namespace lanemix::cli
