// lanemix report's renderings. The sections reuse each command's own text
// and picture (its X_text and X_svg), so the page says what the command says.
#include "cli/report_render.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cli/analyze_render.h"
#include "cli/attack_render.h"
#include "cli/differentials_report.h"
#include "cli/integral_render.h"
#include "cli/symmetry_render.h"
#include "cli/trails_render.h"
#include "support/format.h"
#include "support/json_describe.h"
#include "support/progress.h"
#include "support/svg.h"

namespace lanemix::cli {

using namespace support;

namespace {

// HTML text needs the same characters replaced as SVG text, so one function serves both. Apply it
// to plain text once, before the tags are put around it; a second pass would show the entities
// themselves.
std::string escaped(const std::string &text)
{
    return svg_escaped(text);
}

// A picture inline: the HTML parser gives <svg> its namespace, so the
// attribute that names it (a URL in form only) is left out.
std::string inline_svg(std::string svg)
{
    // The leading space is part of the match, so removing it leaves a single space before the next
    // attribute. Only the first match is removed, and a picture that writes the attribute
    // differently is left as it is.
    const std::string xmlns = " xmlns=\"http://www.w3.org/2000/svg\"";
    if (const std::size_t at = svg.find(xmlns); at != std::string::npos) {
        svg.erase(at, xmlns.size());
    }
    return "<figure>" + svg + "</figure>\n";
}

// A command with no line break inside an option or its value ("--" is a
// break opportunity to a browser); copied, it reads as written.
std::string command_html(const std::string &command)
{
    std::string html;
    std::size_t start = 0;
    // Splits at single spaces and wraps each piece in a span that the style keeps on one line,
    // leaving the spaces between the spans as the places to break. "lanemix report --rounds 6"
    // becomes four spans. Two spaces in a row give an empty span between them, so both survive; a
    // space at the very end is dropped.
    while (start < command.size()) {
        std::size_t end = command.find(' ', start);
        if (end == std::string::npos) {
            end = command.size();
        }
        html += (start == 0 ? "" : " ") + std::string("<span class=\"word\">") +
                escaped(command.substr(start, end - start)) + "</span>";
        start = end + 1;
    }
    return html;
}

std::string pre(const std::string &text)
{
    return "<pre>" + escaped(text) + "</pre>\n";
}

// Lists a section's commands without repeats: when several rows share a command, it appears once,
// under the technique of the first. With no command to show the result is empty, so the heading
// line does not appear above an empty list.
std::string commands_list(const evaluation_report &report, const char *section)
{
    std::string html;
    std::vector<std::string> seen;
    for (const analysis::summary_row &row : report.summary) {
        // Compared as strings because both sides may be plain character pointers, where != would
        // compare addresses.
        if (std::string(row.section) != section || row.command.empty() ||
            std::find(seen.begin(), seen.end(), row.command) != seen.end()) {
            continue;
        }
        seen.push_back(row.command);
        html += "<li>" + escaped(row.technique) + ": <code>" + escaped(row.command) + "</code></li>\n";
    }
    return html.empty()
               ? html
               : "<p class=\"commands\">The same figures alone:</p>\n<ul class=\"commands\">\n" + html + "</ul>\n";
}

std::string models_list(const evaluation_report &report, const char *section)
{
    std::string html = "<ul class=\"models\">\n";
    for (const analysis::summary_row &row : report.summary) {
        if (std::string(row.section) == section) {
            // The full stop after the model is added here, so a model's text should not end in
            // one.
            html += "<li><b>" + escaped(row.technique) + "</b> (" + escaped(row.status) + "): " + escaped(row.figure) +
                    ". Model: " + escaped(row.model) + ".</li>\n";
        }
    }
    return html + "</ul>\n";
}

// `body` is taken as finished markup and only the title is escaped. `id` goes in as written and is
// the target of the links in the summary table.
std::string section(const char *id, const std::string &title, const std::string &body)
{
    return formatted("<section id=\"%s\">\n<h2>", id) + escaped(title) + "</h2>\n" + body + "</section>\n";
}

// `id` does two jobs: it names the section for links and selects the summary rows for its lists.
// It must therefore match the `section` that the evaluation gives those rows, or the lists come
// out without them. `text` is plain and gets escaped, while `svg` is markup and is put in as it
// is; an empty one leaves out the figure.
std::string technique_section(const evaluation_report &report, const char *id, const std::string &title,
                              const std::string &text, const std::string &svg)
{
    std::string body = models_list(report, id);
    if (!svg.empty()) {
        body += inline_svg(svg);
    }
    body += commands_list(report, id);
    body += "<details open><summary>The command's report</summary>\n" + pre(text) + "</details>\n";
    return section(id, title, body);
}

std::string variant_line(const evaluation_report &report)
{
    const cipher_variant &v = report.config.variant;
    // The multiplier is padded to four hex digits, so 3 reads 0x0003.
    return formatted("multiplier 0x%04X, rotation %d, %d rounds, %s key schedule", v.multiplier, v.rotation, v.rounds,
                     key_schedule_name(v.schedule_kind));
}

// Explains the number of rounds needed in plain text; the HTML caller escapes it. The sum is not
// computed here: with a largest reach of 5 and a margin of 2 it prints "plus 2 = 7" only because
// rounds_needed already holds 7.
std::string needed_line(const evaluation_report &report)
{
    std::string largest;
    std::string every_round;
    for (const analysis::summary_row &row : report.summary) {
        // Tested before the reach, so that a technique that holds at any number of rounds is named
        // as left out and not among those that set the largest reach. Rows with a smaller reach
        // are not named at all.
        if (row.every_round) {
            every_round += (every_round.empty() ? "" : "; ") + row.technique;
        } else if (row.reach == report.largest_reach) {
            largest += (largest.empty() ? "" : "; ") + row.technique;
        }
    }
    std::string line =
        formatted("Rounds needed for a margin of %d: the largest reach, %d (%s), plus %d = %d; the variant has %d.",
                  report.config.margin, report.largest_reach, largest.c_str(), report.config.margin,
                  report.rounds_needed, report.config.variant.rounds);
    if (!every_round.empty()) {
        line += formatted(" Left out: %s, which hold at any number of rounds; more rounds do not remove them, a "
                          "change of the key schedule does.",
                          every_round.c_str());
    }
    return line;
}

// Tells three cases apart: no value means that convergence does not apply to the row and adds
// nothing, while a value of true or false adds a word. Testing `row.converged` by itself asks only
// whether there is a value. The leading space lets callers append the result directly to the
// status.
std::string converged_word(const analysis::summary_row &row)
{
    if (!row.converged) {
        return "";
    }
    return *row.converged ? " (converged)" : " (not shown to converge)";
}

} // namespace

std::string report_text(const evaluation_report &report)
{
    std::string text = "lanemix report: " + variant_line(report) +
                       formatted("; seed %llu; budget %s on %u threads, %s taken\n\n",
                                 static_cast<unsigned long long>(report.config.seed),
                                 short_duration(report.config.budget_seconds).c_str(), report.config.threads,
                                 short_duration(report.seconds).c_str());
    // The spacing of this heading follows the widths 30, 5 and 6 in the row format below; change
    // them together. A technique name longer than 30 characters is not cut but pushes its columns
    // to the right.
    text += "technique                      reach  margin  status\n";
    for (const analysis::summary_row &row : report.summary) {
        text += formatted("%-30s %5d  %6d  %s%s\n", row.technique.c_str(), row.reach, row.margin, row.status.c_str(),
                          converged_word(row).c_str());
        text += "    " + row.figure + "\n";
    }
    text += "\n" + needed_line(report) + "\n";
    text += "Reach: the last round the technique reaches (a balanced bit, a characteristic or differential above\n"
            "the 2^-64 threshold, a key recovered or extrapolated below 2^64 queries); margin: the rounds left.\n";
    text += "\nShares of the budget:\n";
    for (const analysis::evaluation_share &share : report.shares) {
        // `share` is a fraction, so 0.25 prints as 25%.
        text += formatted("  %-16s %3.0f%%  %8.1f s given, %8.1f s taken: %s\n", share.name, share.share * 100,
                          share.given, share.taken, share.settings.c_str());
    }
    text += "\nEach figure alone:\n";
    for (const analysis::summary_row &row : report.summary) {
        if (!row.command.empty()) {
            text += "  " + row.command + "\n";
        }
    }
    text += "\nlanemix " + report.config.version + " on " + report.config.machine + "\n";
    return text;
}

std::string report_json(const evaluation_report &report)
{
    return described_json(report);
}

// The rules all sit under the class lanemix, so that a fragment placed in another page does not
// restyle the rest of it; whatever includes this must put that class on an enclosing element. The
// other class names are the ones written by the functions of this file. The text contains percent
// signs, so append it to a string and do not pass it through `formatted` as a format.
const char *report_style()
{
    return R"(.lanemix h2 { font-size: 1.25em; border-bottom: 1px solid #bbb; padding-bottom: 0.2em; margin-top: 2em; }
.lanemix table.summary { border-collapse: collapse; width: 100%; font-size: 0.9em; }
.lanemix table.summary th, .lanemix table.summary td { border: 1px solid #ccc; padding: 0.3em 0.5em;
       text-align: left; vertical-align: top; }
.lanemix table.summary th { background: #eef2f7; }
.lanemix td.number { text-align: right; font-variant-numeric: tabular-nums; }
.lanemix td.proven { color: #1f4f8f; font-weight: bold; }
.lanemix td.best { color: #a0561a; }
.lanemix code, .lanemix pre { font-family: "DejaVu Sans Mono", Menlo, monospace; font-size: 0.85em; }
.lanemix pre { background: #f7f7f7; border: 1px solid #e2e2e2; padding: 0.6em; overflow-x: auto; white-space: pre; }
.lanemix figure { margin: 1em 0; }
.lanemix figure svg { max-width: 100%; height: auto; }
.lanemix span.word { white-space: nowrap; }
.lanemix ul.commands code { background: #f3f3f3; padding: 0 0.2em; }
.lanemix p.needed { font-size: 1.1em; font-weight: bold; }
@media print {
  .lanemix figure, .lanemix table.summary tr { break-inside: avoid; }
  .lanemix details > summary { display: none; }
  .lanemix pre { white-space: pre-wrap; font-size: 0.7em; }
}
)";
}

std::string summary_section_html(const evaluation_report &report)
{
    std::string body = "<table class=\"summary\">\n<thead><tr><th scope=\"col\">technique</th><th "
                       "scope=\"col\">reach (rounds)</th><th scope=\"col\">margin</th><th "
                       "scope=\"col\">status</th><th scope=\"col\">figure</th><th scope=\"col\">model</th><th "
                       "scope=\"col\">command</th></tr></thead>\n<tbody>\n";
    for (const analysis::summary_row &row : report.summary) {
        // Picks the colour by the exact words of the status; another status, such as "measured",
        // gets an empty class. If the evaluation words a status differently, the cell loses its
        // colour without an error.
        const char *status_class = row.status == "proven" ? "proven" : row.status == "best found" ? "best" : "";
        // The technique links to the section whose id equals the row's `section`. The texts of the
        // row are escaped and appended beside the formatted pieces, while command_html does its
        // own escaping.
        body += formatted("<tr><th scope=\"row\"><a href=\"#%s\">", row.section) + escaped(row.technique) +
                "</a></th>" +
                formatted("<td class=\"number\">%d</td><td class=\"number\">%d</td>", row.reach, row.margin) +
                formatted("<td class=\"%s\">", status_class) + escaped(row.status + converged_word(row)) + "</td><td>" +
                escaped(row.figure) + "</td><td>" + escaped(row.model) + "</td><td><code>" + command_html(row.command) +
                "</code></td></tr>\n";
    }
    body += "</tbody>\n</table>\n";
    body += "<p class=\"needed\">" + escaped(needed_line(report)) + "</p>\n";
    body += "<p>Reach: the last round the technique reaches (a balanced bit, a characteristic or differential above "
            "the 2<sup>-64</sup> threshold, a key recovered or an attack extrapolated below 2<sup>64</sup> "
            "queries); margin: the variant's rounds minus the reach. <b>Proven</b>: holds for every key under the "
            "model stated; <b>measured</b>: observed through the cipher on the samples stated; <b>best "
            "found</b>: what the search found within its budget, a lower bound on what exists.</p>\n";
    return section("summary", "Summary", body);
}

// The thread count shown is the one the analysis reports having used, which need not be the one
// configured.
std::string diffusion_section_html(const evaluation_report &report)
{
    return technique_section(
        report, "diffusion", "Diffusion",
        analysis_text(report.diffusion, {report.diffusion.threads_used, analysis::avalanche_implementation()}),
        analysis_svg(report.diffusion));
}

std::string characteristics_section_html(const evaluation_report &report)
{
    return technique_section(report, "characteristics", "Differential and linear characteristics",
                             trails_text(report.trails), trails_svg(report.trails));
}

std::string differentials_section_html(const evaluation_report &report)
{
    return technique_section(report, "differentials", "Differentials and linear hulls",
                             differentials_text(report.differentials), differentials_svg(report.differentials));
}

std::string integral_section_html(const evaluation_report &report)
{
    return technique_section(report, "integral", "Integral distinguishers", integral_text(report.integral),
                             integral_svg(report.integral));
}

std::string symmetry_section_html(const evaluation_report &report)
{
    return technique_section(report, "symmetry", "Symmetries",
                             symmetry_text(report.symmetry, report.symmetry.threads_used),
                             symmetry_svg(report.symmetry));
}

// Built apart from technique_section because it covers several attacks, one heading for each, and
// has no picture.
std::string attacks_section_html(const evaluation_report &report)
{
    std::string body = models_list(report, "attacks");
    body += commands_list(report, "attacks");
    for (const analysis::evaluation_attack &attack : report.attacks) {
        const std::string name = analysis::attack_kind_name(attack.kind);
        body += "<h3>The " + escaped(name) + " attack</h3>\n";
        // The note and the report are independent: an attack that was not run can still say why in
        // its note. The full stop is added here, so the note should come without one.
        if (!attack.note.empty()) {
            body += "<p>" + escaped(attack.note) + ".</p>\n";
        }
        if (attack.report) {
            body += "<details open><summary>The command's report</summary>\n" + pre(attack_text(*attack.report)) +
                    "</details>\n";
        }
    }
    return section("attacks", "Key-recovery attacks", body);
}

std::string run_section_html(const evaluation_report &report)
{
    const analysis::evaluation_config &c = report.config;
    std::string body = "<table class=\"summary\">\n<tbody>\n";
    // Appends to `body` by reference and escapes only the value, so `name` must be text that needs
    // no escaping.
    const auto row = [&](const char *name, const std::string &value) {
        body += std::string("<tr><th scope=\"row\">") + name + "</th><td>" + escaped(value) + "</td></tr>\n";
    };
    row("variant", variant_line(report));
    row("seed", std::to_string(c.seed));
    row("budget", short_duration(c.budget_seconds));
    row("threads", std::to_string(c.threads));
    row("machine", c.machine);
    row("time taken", short_duration(report.seconds));
    row("lanemix version", c.version);
    body += "</tbody>\n</table>\n<h3>Shares of the budget</h3>\n<table class=\"summary\">\n<thead><tr><th "
            "scope=\"col\">analysis</th><th scope=\"col\">share</th><th scope=\"col\">seconds given</th><th "
            "scope=\"col\">seconds taken</th><th scope=\"col\">what it bought</th></tr></thead>\n<tbody>\n";
    // Keeps the order of report.shares, which the sentence under the table refers to as the order
    // of the analyses. The settings are appended outside the format and escaped.
    for (const analysis::evaluation_share &share : report.shares) {
        body += formatted("<tr><th scope=\"row\">%s</th><td class=\"number\">%.0f%%</td><td "
                          "class=\"number\">%.1f</td><td class=\"number\">%.1f</td><td>",
                          share.name, share.share * 100, share.given, share.taken) +
                escaped(share.settings) + "</td></tr>\n";
    }
    body += "</tbody>\n</table>\n<p>Each analysis takes its share of what is left of the budget when it starts, in "
            "the order above.</p>\n";
    return section("run", "The run", body);
}

namespace {

// The summary comes first and its links lead to the sections after it. Both the full page and the
// fragment take their content from here, so a section added here appears in both.
std::string sections_html(const evaluation_report &report)
{
    return summary_section_html(report) + diffusion_section_html(report) + characteristics_section_html(report) +
           differentials_section_html(report) + integral_section_html(report) + symmetry_section_html(report) +
           attacks_section_html(report) + run_section_html(report);
}

// For markup that goes into a page made elsewhere: the style travels with the content, and the div
// carries the class that its rules need.
std::string styled(const std::string &body)
{
    return std::string("<div class=\"lanemix\">\n<style>\n") + report_style() + "</style>\n" + body + "</div>\n";
}

} // namespace

// The same sections as the full page, without the document frame, the main heading or the rules
// for the body element.
std::string report_fragment_html(const evaluation_report &report)
{
    return styled(sections_html(report));
}

// Shows the result of one command in the look of the report. `title` and `text` are plain, `svg`
// is markup or empty. The section has no id, so several results can stand in one page without
// clashing.
std::string result_html(const std::string &title, const std::string &svg, const std::string &text)
{
    std::string body = "<section>\n<h2>" + escaped(title) + "</h2>\n";
    if (!svg.empty()) {
        body += inline_svg(svg);
    }
    body += "<details open><summary>The command's report</summary>\n" + pre(text) + "</details>\n</section>\n";
    return styled(body);
}

// Makes a complete document. It does not use `styled`, since the style belongs in the head here
// and the body element itself carries the class lanemix.
std::string report_html(const evaluation_report &report)
{
    // The rules for body and h1 stay here and out of report_style, because in a fragment they
    // would change the page around it.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>lanemix report: " +
        escaped(variant_line(report)) + "</title>\n<style>\n" +
        "body { font-family: \"DejaVu Sans\", Helvetica, Arial, sans-serif; margin: 2em auto; "
        "max-width: 1100px; color: #1a1a1a; line-height: 1.4; padding: 0 1em; }\n"
        "h1 { font-size: 1.6em; margin-bottom: 0.2em; }\n"
        "@media print { body { margin: 0; max-width: none; } }\n" +
        report_style() + "</style>\n</head>\n<body class=\"lanemix\">\n";
    html +=
        "<h1>The security evaluation of a lanemix variant</h1>\n<p>" + escaped(variant_line(report)) +
        formatted("; seed %llu; budget %s on %u threads.</p>\n", static_cast<unsigned long long>(report.config.seed),
                  short_duration(report.config.budget_seconds).c_str(), report.config.threads);
    html += sections_html(report);
    return html + "</body>\n</html>\n";
}

} // namespace lanemix::cli
