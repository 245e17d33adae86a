// Verdicts from the integer tallies of the avalanche: flip fractions, the
// worst cell and its corrected p-value, and the round from which diffusion
// is complete.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "analysis/diffusion/avalanche.h"

namespace lanemix::analysis {

namespace {

// Mean and population standard deviation of changed / 64 over `words`
// differences, from the sum of the changed bits and of their squares.
flip_fraction fraction(std::uint64_t changed, std::uint64_t squares, std::uint64_t words)
{
    const double n = static_cast<double>(words);
    const double mean = static_cast<double>(changed) / 64.0 / n;
    const double mean_square = static_cast<double>(squares) / 4096.0 / n;
    const double variance = mean_square - mean * mean;
    return {mean, variance > 0 ? std::sqrt(variance) : 0.0};
}

} // namespace

std::vector<round_verdict> judge_rounds(const avalanche_tally &tally, std::uint64_t samples, int rounds_judged)
{
    const int cells_tested = (rounds_judged > 0 ? rounds_judged : tally.rounds) * cells;
    std::vector<round_verdict> verdicts;
    for (int round = 1; round <= tally.rounds; ++round) {
        const std::uint32_t *counts = &tally.flips[static_cast<std::size_t>(round - 1) * cells];
        round_verdict verdict;
        verdict.round = round;
        // Sums and the largest distance |2 count - N| first, in loops without
        // a chain from cell to cell; then the first cell at that distance
        // (the lowest input, then the lowest output).
        std::uint64_t changed[2] = {0, 0};
        std::uint64_t never = 0;
        std::uint64_t always = 0;
        std::uint64_t worst_distance = 0;
        const auto distance = [samples](std::uint64_t count) {
            const std::uint64_t twice = 2 * count;
            return twice > samples ? twice - samples : samples - twice;
        };
        // Four cells at a time into four accumulators of each kind, so that
        // no cell waits for the one before it.
        for (int category = 0; category < 2; ++category) {
            std::uint64_t sum[4] = {};
            std::uint64_t zero[4] = {};
            std::uint64_t full[4] = {};
            std::uint64_t largest[4] = {};
            const int end = category == 0 ? 64 * output_bits : cells;
            for (int at = category == 0 ? 0 : 64 * output_bits; at < end; at += 4) {
                for (int lane = 0; lane < 4; ++lane) {
                    const std::uint64_t count = counts[at + lane];
                    sum[lane] += count;
                    zero[lane] += count == 0 ? 1U : 0U;
                    full[lane] += count == samples ? 1U : 0U;
                    largest[lane] = std::max(largest[lane], distance(count));
                }
            }
            for (int lane = 0; lane < 4; ++lane) {
                changed[category] += sum[lane];
                never += zero[lane];
                always += full[lane];
                worst_distance = std::max(worst_distance, largest[lane]);
            }
        }
        int worst_at = 0;
        while (distance(counts[worst_at]) != worst_distance) {
            ++worst_at;
        }
        verdict.never_flipped = never;
        verdict.always_flipped = always;
        // The first cell with the largest distance: the lowest input, then
        // the lowest output.
        verdict.worst.input = worst_at / output_bits;
        verdict.worst.output = worst_at % output_bits;
        verdict.worst.bias = static_cast<double>(worst_distance) / (2.0 * static_cast<double>(samples));
        verdict.worst.p = corrected_p(counts[worst_at], samples, cells_tested);
        verdict.plaintext_flip = fraction(changed[0], tally.changed_squares[round - 1][0], samples * 64);
        verdict.key_flip = fraction(changed[1], tally.changed_squares[round - 1][1], samples * 128);
        verdict.passes = never == 0 && always == 0 && verdict.worst.p >= pass_level;
        verdicts.push_back(verdict);
    }
    return verdicts;
}

std::optional<int> full_diffusion_round(const std::vector<round_verdict> &per_round)
{
    std::optional<int> from;
    for (auto verdict = per_round.rbegin(); verdict != per_round.rend() && verdict->passes; ++verdict) {
        from = verdict->round;
    }
    return from;
}

} // namespace lanemix::analysis
