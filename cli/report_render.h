// What lanemix report writes: the summary table as text, the report as JSON,
// and the page as HTML; and each technique's section of the page alone, for
// the Python module's notebooks.
#ifndef LANEMIX_CLI_REPORT_RENDER_H
#define LANEMIX_CLI_REPORT_RENDER_H

#include <string>

#include "analysis/report/evaluation.h"

namespace lanemix::cli {

using analysis::evaluation_report;

std::string report_text(const evaluation_report &report);
std::string report_json(const evaluation_report &report);
std::string report_html(const evaluation_report &report);

// The sections of the page, each an HTML <section> with its id: "summary",
// "diffusion", "characteristics", "differentials", "integral", "symmetry",
// "attacks", "run".
std::string summary_section_html(const evaluation_report &report);
std::string diffusion_section_html(const evaluation_report &report);
std::string characteristics_section_html(const evaluation_report &report);
std::string differentials_section_html(const evaluation_report &report);
std::string integral_section_html(const evaluation_report &report);
std::string symmetry_section_html(const evaluation_report &report);
std::string attacks_section_html(const evaluation_report &report);
std::string run_section_html(const evaluation_report &report);

// The style of the sections (the page adds its body's).
const char *report_style();

// The report's sections with their style, as one <div> to show inside
// another page (a notebook's cell).
std::string report_fragment_html(const evaluation_report &report);

// One result shown alone the way its section shows it: its picture (none
// when `svg` is empty) and its command's text.
std::string result_html(const std::string &title, const std::string &svg, const std::string &text);

} // namespace lanemix::cli

#endif
