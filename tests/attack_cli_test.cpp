// Runs lanemix attack: usage errors, and a run whose JSON reads back with
// keys that encrypt as the secret ones.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cipher/blocks_variant.h"
#include "support/json_reader.h"
#include "tests/cli_run.h"
#include "tests/usage_cases.h"

namespace {

using lanemix::support::json_reader;
using lanemix::support::json_value;

TEST(CliAttack, UsageErrorsExitTwoWithOneLineAndNoOutput)
{
    // Each row pairs the arguments with the word to be blamed. Many numbers lie one step outside
    // the limits in support/ranges.h: 17 rounds, factor 4097, 65 hulls, weight 63. One round is
    // within rounds_range, so that row checks a narrower limit of the attack, as do the rows with
    // a kind and 2 or 3 rounds.
    const std::vector<usage_case> cases = {
        {{"attack", "--rounds", "1"}, "--rounds"},
        {{"attack", "--rounds", "17"}, "--rounds"},
        {{"attack", "--kind", "quadratic"}, "--kind"},
        {{"attack", "--kind", "truncated", "--rounds", "2"}, "--rounds"},
        {{"attack", "--kind", "integral", "--rounds", "3"}, "--rounds"},
        {{"attack", "--kind", "truncated", "--input", "0x8000", "--output", "0x40", "--weight", "1"}, "--kind"},
        {{"attack", "--trail-time-limit", "0"}, "--trail-time-limit"},
        {{"attack", "--keys", "0"}, "--keys"},
        {{"attack", "--factor", "0"}, "--factor"},
        {{"attack", "--factor", "4097"}, "--factor"},
        {{"attack", "--hulls", "0"}, "--hulls"},
        {{"attack", "--kind", "linear", "--hulls", "65"}, "--hulls"},
        {{"attack", "--input", "0x8000"}, "--input"},
        {{"attack", "--input", "0x8000", "--output", "0x40", "--weight", "63"}, "--weight"},
        {{"attack", "--input", "0x8000", "--output", "0x40", "--weight", "-1"}, "--weight"},
        {{"attack", "--input", "0x8000", "--output", "0x40", "--weight", "1e3"}, "--weight"},
        {{"attack", "--input", "0", "--output", "0x40", "--weight", "1"}, "--input"},
        {{"attack", "--multiplier", "2"}, "--multiplier"},
        {{"attack", "--key", "000102030405060708090a0b0c0d0e0f"}, "--key"},
        {{"attack", "--threads", "0"}, "--threads"},
        {{"attack", "--json", ""}, "--json"},
        {{"attack", "operand"}, "operand"},
    };
    expect_usage_errors(lanemix_program, cases);
}

// Turns a key of 32 hex digits from the JSON into its subkeys under the variant. Any other length
// yields nullopt before the loop could cut pairs past the end.
std::optional<lanemix::key_schedule> schedule_of(const std::string &hex, const lanemix::cipher_variant &variant)
{
    if (hex.size() != 32) {
        return std::nullopt;
    }
    unsigned char key[16];
    for (std::size_t i = 0; i < 16; ++i) {
        // Base 16 must be given: the pair "10" is the byte 16, not ten.
        key[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return lanemix::schedule_key_variant(key, variant);
}

// Compares subkeys, not key bytes: a recovered key that differs from the secret one still passes
// when it gives the same subkeys, since encryption then agrees.
TEST(CliAttack, TheJsonReadsBackWithKeysThatEncryptAsTheSecretOnes)
{
    const child_result run = run_child({lanemix_program, "attack", "--rounds", "3", "--keys", "2", "--threads", "4",
                                        "--trail-time-limit", "1", "--json", "-"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value()) << run.output.substr(0, 300);
    EXPECT_EQ((*json)["kind"].text, "differential");
    EXPECT_EQ((*json)["rounds"].number, 3);
    EXPECT_EQ((*json)["key_schedule"].text, "standard");
    EXPECT_EQ((*json)["keys"].number, 2);
    // The command line names no multiplier, so these values have to match the program's default
    // and the --rounds above; otherwise the subkeys below would belong to a different cipher.
    const auto variant = *lanemix::make_variant(0x9E37, 3);
    const json_value &runs = (*json)["runs"];
    ASSERT_EQ(runs.items.size(), 2U);
    int successes = 0;
    for (const json_value &one : runs.items) {
        const auto secret = schedule_of(one["secret_key"].text, variant);
        ASSERT_TRUE(secret.has_value());
        // A run without a key fails here with its reason, before any text is parsed as a key.
        ASSERT_EQ(one["recovered_key"].type, json_value::kind::string) << one["failure"].text;
        const auto found = schedule_of(one["recovered_key"].text, variant);
        ASSERT_TRUE(found.has_value());
        // Three rounds have four subkeys to compare, 0 to 3, hence the inclusive bound.
        for (int i = 0; i <= 3; ++i) {
            EXPECT_EQ(found->subkey[i], secret->subkey[i]);
        }
        EXPECT_GT(one["queries"].number, 0);
        EXPECT_GE(one["right_rank"].number, 1);
        // Success is tallied, not demanded, so that the summary's count can be checked against the
        // runs.
        successes += one["success"].boolean ? 1 : 0;
    }
    EXPECT_EQ((*json)["successes"].number, successes);
    EXPECT_GT((*json)["predicted"]["queries"].number, 0);
    // Both kinds, R = 2..16 each; the differential costs grow with R.
    const json_value &rows = (*json)["extrapolation"];
    ASSERT_EQ(rows.items.size(), 30U);
    // Row R - 2 holds R rounds of the differential kind, so 14 is its last row and 15 the first
    // linear one.
    EXPECT_EQ(rows.items[14]["rounds"].number, 16);
    EXPECT_EQ(rows.items[14]["distinguisher"].text, "differential");
    EXPECT_EQ(rows.items[15]["distinguisher"].text, "linear");
    // Stays below 15, so the first linear row is never compared with the last differential one.
    // Equal neighbours are allowed.
    for (std::size_t i = 1; i < 15; ++i) {
        EXPECT_GE(rows[i]["log2_queries"].number, rows[i - 1]["log2_queries"].number);
    }
}

// Makes the same subkey comparison for the linear kind, here with success demanded of each run.
TEST(CliAttack, LinearRecoversKeysFromKnownPlaintexts)
{
    const child_result run = run_child({lanemix_program, "attack", "--kind", "linear", "--rounds", "3", "--keys", "2",
                                        "--threads", "4", "--trail-time-limit", "1", "--json", "-"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<json_value> json = json_reader(run.output).read();
    ASSERT_TRUE(json.has_value()) << run.output.substr(0, 300);
    EXPECT_EQ((*json)["kind"].text, "linear");
    const auto variant = *lanemix::make_variant(0x9E37, 3);
    for (const json_value &one : (*json)["runs"].items) {
        ASSERT_EQ(one["recovered_key"].type, json_value::kind::string) << one["failure"].text;
        const auto secret = schedule_of(one["secret_key"].text, variant);
        const auto found = schedule_of(one["recovered_key"].text, variant);
        // Both are checked before the loop dereferences them, which on an empty optional would be
        // undefined behaviour.
        ASSERT_TRUE(secret.has_value() && found.has_value());
        for (int i = 0; i <= 3; ++i) {
            EXPECT_EQ(found->subkey[i], secret->subkey[i]);
        }
        EXPECT_TRUE(one["success"].boolean);
    }
    EXPECT_EQ((*json)["successes"].number, 2);
    // Only a lower bound: the test fixes the outcome for two keys, not the exact estimate.
    EXPECT_GT((*json)["predicted"]["success"].number, 0.5);
}

} // namespace
