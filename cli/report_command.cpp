// lanemix report: every analysis of a variant within a time budget, the
// summary table first (the renderings: report_render.cpp).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "analysis/report/evaluation.h"
#include "cli/commands.h"
#include "cli/lane_tables.h"
#include "cli/parsers.h"
#include "cli/report_render.h"
#include "cli/variant_options.h"
#include "support/format.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/output.h"
#include "support/progress.h"
#include "support/ranges.h"

#ifndef LANEMIX_VERSION
// Used when the build defines no version itself. The text goes into config.version, which the
// renderings print as the last line of the summary and in the page's table about the run.
#define LANEMIX_VERSION "unknown"
#endif

namespace lanemix::cli {

using namespace support;

namespace {

const char *const program = "lanemix report";

// Goes to print_help ahead of the options, whose descriptions come from report_options. The usage
// lines here are typed by hand, so an option added, renamed or removed in that table has to be
// changed here as well.
const char *const intro = R"(Usage: lanemix report [--multiplier M] [--rotation N] [--rounds R]
                      [--key-schedule standard|constants] [--budget MINUTES]
                      [--margin M] [--seed S] [--threads T]
                      [--html FILE] [--json FILE] [--progress | --quiet]

The security evaluation of a variant on one page: runs every analysis on it
(diffusion, differential and linear characteristics, differentials and
linear hulls, integral distinguishers, symmetries, and each kind of key
recovery at the rounds that fit) within the budget, and writes the summary
table: for each technique the last round it reaches, the margin that leaves
against the variant's rounds, whether the figure is proven, measured or only
the best found, and the command that gives it alone. The rounds needed are
the largest reach plus the margin M. Each analysis takes a fixed share of
what is left of the budget when it starts; a small budget makes each run
smaller, never the table shorter. The HTML page adds a section a technique
(its figures, its picture, its model and commands) and the run itself.

)";

const char *const outro = R"(
Numbers are decimal, or hex after 0x; MINUTES may have a fraction.
Exit status: 0 done; 1 an output file could not be written (nothing is left
under its name); 2 a usage error (nothing is done).

Examples:
  lanemix report --budget 10 --html report.html
  lanemix report --multiplier 0x25B3 --rotation 29 --budget 10 --html variant.html
  lanemix report --rounds 6 --budget 0.1 --json report.json
)";

// Filled by the parsers that report_options builds, then read by run_report. The budget stays in
// minutes, as typed, until run_report turns it into seconds. An empty html or json means that the
// file was not asked for.
struct report_arguments {
    variant_options variant;
    double budget = 10;
    std::uint64_t margin = analysis::default_security_margin;
    std::uint64_t seed = 1;
    std::uint64_t threads = 1;
    std::string html;
    std::string json;
    progress_mode progress = progress_mode::automatic;
};

// The parsers in these rows hold references into `a`, so the rows must not parse anything once `a`
// is gone. That is why the help and the described options go through described_options, which
// builds the rows on a local object and drops the parsers before returning.
option_list report_options(report_arguments &a)
{
    option_list rows = variant_rows(a.variant, variant_shape);
    rows += {
        .long_name = "budget",
        .short_name = 'b',
        .argument = "MINUTES",
        .help = formatted("the time of the whole run in minutes, %g to %g, a fraction allowed (default 10)",
                          min_budget_minutes, max_budget_minutes),
        .man = formatted("The time of the whole run in minutes, %g to %g, a fraction\nallowed "
                         "(default 10), shared among the analyses as the page states.",
                         min_budget_minutes, max_budget_minutes),
        .take =
            [&a](const option_call &call) {
                // Stays null when strtod is not called, which the test below takes as a refusal.
                char *end = nullptr;
                const char *text = call.value;
                // strtod alone would also take leading blanks, a sign, "inf" and "nan", so the
                // first character must be a digit: "0.5" is read, while ".5" and "+5" are refused.
                const double value = (text[0] >= '0' && text[0] <= '9') ? std::strtod(text, &end) : -1;
                // The whole text must be used up, so "10min" fails at the "m". A value too large
                // for a double, such as "1e999", comes back as infinity and fails the isfinite
                // test. Both ends of the range are themselves allowed.
                if (end == nullptr || end == text || *end != '\0' || !std::isfinite(value) ||
                    value < min_budget_minutes || value > max_budget_minutes) {
                    usage_error(call.program, "%s: '%s' is not a number of minutes from %g to %g", call.option,
                                shown(call.value).c_str(), min_budget_minutes, max_budget_minutes);
                    return false;
                }
                // Written only after all the tests, so a refused value leaves the earlier budget
                // in place.
                a.budget = value;
                return true;
            },
    };
    // The limits enforced come from margin_range, but the "0 to 16" in both texts is typed out. A
    // change of the range must be made in the texts too.
    rows += {
        .long_name = "margin",
        .argument = "M",
        .help = formatted("the rounds added to the largest reach for the rounds needed, 0 to 16 (default %d)",
                          analysis::default_security_margin),
        .man = formatted("The rounds added to the largest reach of any technique for the rounds\nneeded, 0 to 16 "
                         "(default %d).",
                         analysis::default_security_margin),
        .take = take_number(a.margin, margin_range.min, margin_range.max),
    };
    rows += seed_option(a.seed, "64-bit seed of every analysis's samples, keys and texts (default 1)",
                        "The seed of every analysis's samples, keys and texts (default 1).");
    rows += threads_option(a.threads);
    // The budget buys more on more threads: the sizes of the runs, and so the
    // figures, follow the threads and the machine.
    rows["threads"].help = formatted("threads, 1 to %llu (default: the hardware threads); the budget buys larger runs "
                                     "on more threads, so the figures may differ with them (each row's command "
                                     "repeats its own)",
                                     static_cast<unsigned long long>(max_threads));
    // Both replacements look the row up by its long name, so they have to follow the
    // threads_option call that adds it. They change the wording only; the parser and its limits
    // stay those of threads_option.
    rows["threads"].man = formatted("Threads, 1 to %llu (default: the hardware threads). The budget buys larger\n"
                                    "runs on more threads, so the figures may differ with them; each row's\n"
                                    "command repeats its own figure.",
                                    static_cast<unsigned long long>(max_threads));
    rows += {
        .long_name = "html",
        .argument = "FILE",
        .help = "also write the whole report as one self-contained HTML page ('-': standard output, instead of "
                "the summary)",
        .man = "Also write the whole report as one HTML page with its pictures and style\ninline and no script: it "
               "opens offline and prints;\n.B \\-\nfor standard output, in place of the summary.",
        .take = take_path(a.html),
    };
    rows += {
        .long_name = "json",
        .short_name = 'j',
        .argument = "FILE",
        .help = "also write the report as JSON to FILE: the summary rows and each analysis's own JSON under its "
                "name ('-': standard output, instead of the summary)",
        .man = "Also write the report as JSON: the summary rows, the shares of the\nbudget and each "
               "analysis's own JSON under its name;\n.B \\-\nfor standard output, in place of the summary.",
        .take = take_path(a.json),
    };
    rows += progress_options(a.progress);
    return rows;
}

// No option of this command depends on another, so there is nothing to refuse. parse_checked still
// needs a check to call, and the empty string tells it to go on to the run.
std::string check_report(const option_table & /*table*/, const report_arguments & /*arguments*/)
{
    return {};
}

parse_outcome parse_report_arguments(int argc, char **argv, report_arguments &arguments)
{
    return parse_checked(argc, argv, program, arguments, report_options, check_report);
}

// Does the work once the arguments are parsed, and returns the exit status. The outputs are opened
// first, so that a path that cannot be opened ends the command before the budget is spent, and
// they are written only when the whole evaluation is finished.
int run_report(report_arguments &a)
{
    output_set files(program);
    files.add("--json", a.json);
    files.add("--html", a.html);
    if (const int status = files.open()) {
        return status;
    }
    // Must come before the first write to standard output: a reader that has gone then shows up as
    // a failed write with EPIPE, where the signal would end the process.
    ignore_broken_pipes();

    analysis::evaluation_config config;
    config.variant = a.variant.variant();
    // Minutes to seconds: the default of 10 gives 600, and 0.1 gives 6.
    config.budget_seconds = a.budget * 60;
    config.seed = a.seed;
    // The parsers have already bounded both numbers, so the narrowing casts here and on the next
    // line lose nothing.
    config.threads = static_cast<unsigned>(a.threads);
    config.margin = static_cast<int>(a.margin);
    config.lane_tables = lane_tables_cache(program);
    config.version = LANEMIX_VERSION;
    config.machine = machine_name();

    progress_line progress(program, "", a.progress);
    // The callback holds `progress` by reference and is called with the name of the step and the
    // seconds left, which short_duration makes readable.
    const analysis::evaluation_report report =
        analysis::run_evaluation(config, [&progress](const std::string &what, double left) {
            progress.note(what + ", " + short_duration(left) + " left of the budget");
        });
    // Takes the progress line off the terminal before the results or an error message are printed.
    progress.clear();
    // Rendered only when asked for; otherwise commit gets an empty string for an output that is
    // not wanted. A failure here returns before the HTML is rendered or committed.
    if (const int status = files.commit("--json", files.wanted("--json") ? report_json(report) : "")) {
        return status;
    }
    if (const int status = files.commit("--html", files.wanted("--html") ? report_html(report) : "")) {
        return status;
    }
    // The summary gives way when the JSON or the page went to standard output, so that the two are
    // not mixed in one stream. report is still called then, with an empty text, and its result is
    // the exit status.
    return files.report(files.has_standard_output() ? "" : report_text(report));
}

} // namespace

void print_report_usage()
{
    print_help(intro, described_options(report_options), outro);
}

support::option_list report_described_options()
{
    return described_options(report_options);
}

// Asking for help or making a usage error ends inside parsed_command with its own status;
// run_report is reached only when the parse says to run.
int report_command(int argc, char **argv)
{
    return parsed_command(argc, argv, program, parse_report_arguments, print_report_usage, run_report);
}

} // namespace lanemix::cli
