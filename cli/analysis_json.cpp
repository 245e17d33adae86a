// The JSON of lanemix analyze and of its scan: fixed keys, integers as
// integers, other numbers to 17 significant digits, no timings.
#include <cinttypes>
#include <cstddef>
#include <string>

#include "cli/analysis_render.h"
#include "support/format.h"
#include "support/json.h"
#include "support/output.h"

namespace lanemix::cli {

using namespace support;

using namespace analysis;

namespace {

// Assembles the JSON of an avalanche result by appending to a single string. analysis_json()
// writes the settings, then an object per round, then the raw flip counts as arrays nested by
// round, input bit and output bit. The small helpers turn a double, an optional round and a
// mean/stddev pair into JSON text. Keys and separators are literals, so each loop has to place its
// own commas.
std::string number(double value)
{
    return json_number(value);
}

// An empty optional becomes the bare token null, so the key is present whether or not a round was
// found.
std::string optional_round(const std::optional<int> &round)
{
    return round ? std::to_string(*round) : "null";
}

std::string fraction(const flip_fraction &value)
{
    return "{\"mean\": " + number(value.mean) + ", \"stddev\": " + number(value.stddev) + "}";
}

} // namespace

std::string analysis_json(const avalanche_result &result)
{
    const avalanche_config &config = result.config;
    std::string json;
    json +=
        formatted("{\"multiplier\": %u, \"rotation\": %d, \"key_schedule\": %s, \"rounds\": %d, \"samples\": %" PRIu64
                  ", \"seed\": %s,\n \"per_round\": [\n",
                  config.multiplier, config.rotation, json_string(key_schedule_name(config.schedule)).c_str(),
                  config.rounds, config.samples, json_hex64(config.seed).c_str());
    for (std::size_t index = 0; index < result.per_round.size(); ++index) {
        const round_verdict &verdict = result.per_round[index];
        json += formatted("  {\"round\": %d, \"plaintext_flip\": ", verdict.round);
        json += fraction(verdict.plaintext_flip) + ", \"key_flip\": " + fraction(verdict.key_flip);
        json += formatted(", \"never_flipped\": %" PRIu64 ", \"always_flipped\": %" PRIu64
                          ", \"worst\": {\"input\": %d, \"output\": %d, \"bias\": ",
                          verdict.never_flipped, verdict.always_flipped, verdict.worst.input, verdict.worst.output);
        json += number(verdict.worst.bias) + ", \"p\": " + number(verdict.worst.p) + "}, \"passes\": ";
        json += verdict.passes ? "true}" : "false}";
        json += index + 1 < result.per_round.size() ? ",\n" : "\n";
    }
    json += " ],\n \"full_diffusion_round\": " + optional_round(result.full_diffusion_round) + ",\n \"flip_counts\": [";
    const std::vector<std::uint32_t> &flips = result.tally.flips;
    // These loops are bounded by config.rounds, not by per_round, so flips must hold rounds *
    // input_bits * output_bits counts.
    for (int round = 0; round < config.rounds; ++round) {
        json += round == 0 ? "\n  [" : ",\n  [";
        for (int input = 0; input < input_bits; ++input) {
            json += input == 0 ? "\n   [" : ",\n   [";
            for (int output = 0; output < output_bits; ++output) {
                // The counts are flat, with the output bit varying fastest. With 192 input and 64
                // output bits, round index 1, input 2, output 3 is at (1 * 192 + 2) * 64 + 3 =
                // 12419.
                const std::size_t at =
                    (static_cast<std::size_t>(round) * input_bits + static_cast<std::size_t>(input)) * output_bits +
                    static_cast<std::size_t>(output);
                if (output > 0) {
                    json += ',';
                }
                json += std::to_string(flips[at]);
            }
            json += "]";
        }
        json += "]";
    }
    json += "]}\n";
    return json;
}

} // namespace lanemix::cli
