// The files of the integral attack run in shards and steps (lanemix attack
// --kind integral --shard K/N): a shard's file of its shares of the
// parity tables a step asks for, and the state a merge leaves between two
// steps (the whole tables so far). Both are shard files (shard_file.h)
// whose words hold the attack's plan, then for each key its seconds and
// its tables.
#ifndef LANEMIX_CLI_ATTACK_STEPS_H
#define LANEMIX_CLI_ATTACK_STEPS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/attack/attack.h"
#include "analysis/attack/integral.h"
#include "support/shard_file.h"

namespace lanemix::cli {

// The steps a run may take: each needs its tables whole before it decides
// (two or three in practice: each subkey's planned structures, and more
// only where the guesses left need them).
inline constexpr std::uint64_t max_shard_steps = 1024;

// What every file of one run holds alike (the merge compares them).
struct attack_step_run {
    cipher_variant variant{};
    int keys = 1;
    std::uint64_t seed = 1;
    std::uint64_t factor = 8;
    std::uint64_t budget = 256;
    std::uint64_t hulls = 16;
    std::uint64_t trail_time_limit = 20;
};

bool same_run(const attack_step_run &a, const attack_step_run &b);
bool same_plan(const analysis::distinguisher_plan &a, const analysis::distinguisher_plan &b);

struct attack_step_file {
    attack_step_run run;
    bool state = false;        // a merge's state, else a shard's shares
    std::uint64_t step = 1;    // 1, 2, ...: the step whose tables the file holds last
    std::uint64_t resumed = 0; // a shard: the digest of the state it resumed from (0: step 1)
    unsigned shard = 1;        // a shard: K of N
    unsigned shards = 1;
    unsigned threads = 1; // a shard's; a state: its first shard's
    // The attack's plan, made once by the first step's shards (each the
    // same) and read back by every later step and merge.
    analysis::distinguisher_plan plan;
    // By key: a shard, `counted` (its shares) and `used` (the tables it
    // replayed, the state's); a state, `tables`; both, `seconds`.
    std::vector<analysis::integral_record> records;
};

// The digest a shard names the state it resumed from by: of the tables'
// own digests, key by key.
std::uint64_t attack_state_digest(const std::vector<analysis::integral_record> &records);

std::string attack_step_bytes(const attack_step_file &file);

// True when `file` (read as a shard file) is of the attack's steps, a
// shard's or a state; then false with `error` set when its content is not
// a run's (parameters out of range, tables that do not fit).
bool is_attack_step_file(const support::shard_file &file);
bool attack_step_from(const support::shard_file &file, attack_step_file &out, std::string &error);
// The file's bytes: an intact shard file (shard_file.h) of the steps.
bool read_attack_step(std::string_view bytes, attack_step_file &out, std::string &error);

// The series a run's parameters describe (threads: `threads`).
analysis::attack_series_config attack_step_config(const attack_step_run &run, unsigned threads);

} // namespace lanemix::cli

#endif
