// The whole security evaluation of a variant (lanemix report): every
// analysis run on it within a time budget, and the summary table that reads
// their results: for each technique the last round it reaches, the margin
// that leaves, whether the figure is proven, measured or only the best
// found, its model, and the command that gives the same figure alone.
// Computations only; no I/O.
//
// The budget is shared out in fixed proportions (evaluation_shares), each
// analysis taking its share of what is left when it starts, so that an
// analysis that ends early leaves its time to the later ones. A share sets
// the analysis's size (samples, states, seconds of search, cube sizes, the
// attacks' rounds) from a short measured pilot or from a time limit, never
// which rows there are: a small budget gives smaller runs, not a shorter
// page.
#ifndef LANEMIX_ANALYSIS_REPORT_EVALUATION_H
#define LANEMIX_ANALYSIS_REPORT_EVALUATION_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/attack/attack_report.h"
#include "analysis/characteristics/trails_report.h"
#include "analysis/common/describe.h"
#include "analysis/differentials/differentials_report.h"
#include "analysis/diffusion/avalanche.h"
#include "analysis/integral/integral_report.h"
#include "analysis/symmetry/symmetry.h"
#include "cipher/blocks_variant.h"

namespace lanemix::analysis {

// The margin that the rounds needed add to the largest reach.
inline constexpr int default_security_margin = 4;
// The keys each attack series runs on.
inline constexpr int evaluation_attack_keys = 2;

struct evaluation_config {
    cipher_variant variant{};
    double budget_seconds = 600;
    std::uint64_t seed = 1;
    unsigned threads = 1;
    int margin = default_security_margin;
    lane_tables_source lane_tables;
    // Facts of the run that the caller knows (the computation does no I/O).
    std::string version;
    std::string machine;
};

// An analysis's part of the budget.
struct evaluation_share {
    const char *name;     // the section's name
    double share;         // of the whole budget
    double given = 0;     // seconds it was given when it started
    double taken = 0;     // seconds it took
    std::string settings; // what the share bought ("20000 samples")
};

// The shares, in the order the analyses run.
std::vector<evaluation_share> evaluation_shares();

// A row of the summary table.
struct summary_row {
    std::string technique;
    const char *section = ""; // the analysis it reads
    int reach = 0;            // the last round the technique reaches (0: not even round 1)
    int margin = 0;           // the variant's rounds minus the reach
    std::string status;       // "proven", "measured" or "best found"
    std::string figure;       // what it found, in words
    std::string model;
    std::string command; // the command that gives the figure alone
    // A figure that depends on how much the run kept: whether it was shown
    // to have converged.
    std::optional<bool> converged;
    // The property holds at any number of rounds (a rotational relation of
    // the key schedule, a weak-key class that commutes with a rotation):
    // more rounds do not remove it, so it is left out of the rounds needed.
    bool every_round = false;
};

// One attack kind as run: the largest rounds it ran to the end within its
// time (the report of that series), or why none ran.
struct evaluation_attack {
    attack_kind kind = attack_kind::differential;
    std::optional<attack_report> report;
    int recovered_rounds = 0; // the most rounds with a key recovered (0: none)
    int tried_rounds = 0;     // the rounds of the last series begun
    bool out_of_time = false; // the series of tried_rounds was stopped at the end of the share
    std::string note;
};

struct evaluation_report {
    evaluation_config config;
    std::vector<evaluation_share> shares;
    std::vector<summary_row> summary;
    int largest_reach = 0;
    int rounds_needed = 0;
    avalanche_result diffusion;
    trails_report trails;
    differentials_report differentials;
    integral_report integral;
    symmetry_result symmetry;
    std::vector<evaluation_attack> attacks; // by kind, in the order of attack_kinds()
    double attack_trail_seconds = 0;        // of each kind's search to 15 rounds, for the attacks
    double seconds = 0;
};

// What the run is doing and the seconds left of the budget; from the
// calling thread, often. May throw to cancel.
using evaluation_progress = std::function<void(const std::string &what, double seconds_left)>;

evaluation_report run_evaluation(const evaluation_config &config, const evaluation_progress &progress = {});

// The summary rows of a report's analyses (run_evaluation fills them).
std::vector<summary_row> summary_rows(const evaluation_report &report);

// The variant's options as each command takes them: "--multiplier 0x9e37
// --rotation 9 --rounds 16 --key-schedule standard".
std::string variant_arguments(const cipher_variant &variant);

// ---- The description

template <class Visitor> void describe(const evaluation_share &share, Visitor &v)
{
    v.field("analysis", share.name);
    v.field("share", share.share);
    v.field("seconds_given", share.given);
    v.field("seconds_taken", share.taken);
    v.field("settings", share.settings);
}

template <class Visitor> void describe(const summary_row &row, Visitor &v)
{
    v.field("technique", row.technique);
    v.field("section", row.section);
    v.field("reach", row.reach);
    v.field("margin", row.margin);
    v.field("status", row.status);
    v.field("figure", row.figure);
    v.field("model", row.model);
    v.field("command", row.command);
    v.field("converged", row.converged);
    v.field("every_round", row.every_round);
}

template <class Visitor> void describe(const evaluation_attack &attack, Visitor &v)
{
    v.field("kind", attack_kind_name(attack.kind));
    v.field("recovered_rounds", attack.recovered_rounds);
    v.field("tried_rounds", attack.tried_rounds);
    v.field("out_of_time", attack.out_of_time);
    v.field("note", attack.note);
    v.field("report", attack.report);
}

template <class Visitor> void describe(const evaluation_report &report, Visitor &v)
{
    const evaluation_config &c = report.config;
    v.field("multiplier", c.variant.multiplier);
    v.field("rotation", c.variant.rotation);
    v.field("rounds", c.variant.rounds);
    v.field("key_schedule", key_schedule_name(c.variant.schedule_kind));
    v.field("seed", c.seed);
    v.field("budget_seconds", c.budget_seconds);
    v.field("threads", c.threads);
    v.field("machine", c.machine);
    v.field("version", c.version);
    v.field("seconds", report.seconds);
    v.line(1);
    v.field("security_margin", c.margin);
    v.field("largest_reach", report.largest_reach);
    v.field("rounds_needed", report.rounds_needed);
    v.line(1);
    v.field("summary", report.summary, {lines(2)});
    v.line(1);
    v.field("shares", report.shares, {lines(2)});
    v.line(1);
    v.field("diffusion", report.diffusion);
    v.line(1);
    v.field("characteristics", report.trails);
    v.line(1);
    v.field("differentials", report.differentials);
    v.line(1);
    v.field("integral", report.integral);
    v.line(1);
    v.field("symmetry", report.symmetry);
    v.line(1);
    v.field("attacks", report.attacks, {lines(2)});
}

} // namespace lanemix::analysis

#endif
