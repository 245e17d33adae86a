/*
 * Reads a command line by a table of rows, one for each option, and renders the same rows as the
 * help text and as troff for a manual page. option_list gathers the rows; option_table::parse()
 * translates them for getopt_long() and passes each option found to its row's `take`. The
 * functions that make `take` return closures that write into variables of the caller, so those
 * must live as long as the rows are parsed with. options_help() lays the rows out in two columns,
 * and manual_options() merges the rows of several commands by long name.
 */
#include "support/option_table.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "support/format.h"

namespace lanemix::support {

namespace {

// The help is wrapped to lines of at most this many characters; a tag
// longer than the tag column has its description on the next line.
constexpr std::size_t help_width = 79;
constexpr std::size_t widest_tag = 22;

// getopt_long()'s code of a long-only row: above every character.
constexpr int long_only_code = 0x100;

// The help row serves the texts alone: it has no `take`, since parse() answers --help and -h
// itself.
const option_row help_row{
    .long_name = "help",
    .short_name = 'h',
    .help = "print this help and exit",
    .man = "Print the usage of the program or of a command and exit.",
};

// The left column of the help: "  -t, --threads T", or "      --progress" without a short name.
// Both prefixes are eight characters wide, so the long names line up.
std::string tag_of(const option_row &row)
{
    std::string tag = row.short_name != 0 ? std::string("  -") + row.short_name + ", --" : "      --";
    tag += row.long_name;
    if (row.argument != nullptr) {
        tag += std::string(" ") + row.argument;
    }
    return tag;
}

// `text` wrapped into lines starting at `column`; the first line goes on
// after `line`, which holds the tag.
void append_wrapped(std::string &out, std::string line, const std::string &text, std::size_t column)
{
    // The tag needs at least one space before the description; otherwise it gets a line of its own
    // and the description starts on the next.
    if (line.size() + 1 > column) {
        out += line + "\n";
        line.clear();
    }
    line.resize(column, ' ');
    bool first = true;
    for (std::size_t at = 0; at < text.size();) {
        // find() gives npos at the last word, which is brought down to the size; `at` then passes
        // the end and stops the loop.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        // Runs of spaces give empty words; dropping them makes one space of each run.
        if (word.empty()) {
            continue;
        }
        // A word is never split. The test on `first` lets one that is too long for any line stand
        // alone instead of breaking before it again.
        if (!first && line.size() + 1 + word.size() > help_width) {
            out += line + "\n";
            line.assign(column, ' ');
            first = true;
        }
        line += (first ? "" : " ") + word;
        first = false;
    }
    out += line + "\n";
}

// A name or value in troff: '-' as the minus sign that the reader types.
std::string troff_name(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        out += c == '-' ? "\\-" : std::string(1, c);
    }
    return out;
}

// The value's name in italics, a separator such as the '/' of K/N upright.
std::string troff_argument(std::string_view argument)
{
    std::string out = "\\fI";
    for (const char c : argument) {
        // K/N becomes \fIK\fR/\fIN\fR: the italics are closed for the separator and opened again
        // after it.
        out += c == '/' || c == '|' ? std::string("\\fR") + c + "\\fI" : troff_name(std::string_view(&c, 1));
    }
    return out + "\\fR";
}

// The tag line of a manual entry. .BR sets its arguments in bold and roman by turns, so the quoted
// ", " and " " come out roman between bold names: .BR \-t ", " \-\-threads " " \fIT\fR. A lone
// long name has nothing to alternate with and takes .B.
std::string man_tag(const option_row &row)
{
    const std::string name = "\\-\\-" + troff_name(row.long_name);
    std::string tag;
    if (row.short_name != 0) {
        tag = ".BR \\-" + troff_name(std::string(1, row.short_name)) + " \", \" " + name;
    } else {
        tag = (row.argument != nullptr ? ".BR " : ".B ") + name;
    }
    if (row.argument != nullptr) {
        tag += " \" \" " + troff_argument(row.argument);
    }
    return tag;
}

// The commands of one text of an entry, as the page says them: listed,
// or where they are most of `all`, those that are not.
std::string command_names(const std::vector<const char *> &names, const std::vector<const char *> &all)
{
    // Joins names as "a", "a and b" or "a, b and c".
    const auto listed = [](const std::vector<const char *> &list) {
        std::string out;
        for (std::size_t i = 0; i < list.size(); ++i) {
            out += (i == 0 ? "" : i + 1 == list.size() ? " and " : ", ") + std::string(list[i]);
        }
        return out;
    };
    // Up to half of the commands are listed by name: of four commands two are listed, but three
    // give "every command but" the fourth.
    if (2 * names.size() <= all.size()) {
        std::string out = listed(names);
        // "(analyze, symmetry)": a list, the last joined by a comma too.
        for (std::size_t at; (at = out.find(" and ")) != std::string::npos;) {
            out.replace(at, 5, ", ");
        }
        return "(" + out + ")";
    }
    std::vector<const char *> others;
    for (const char *name : all) {
        // Compared as text, since equal names need not be the same pointer.
        if (std::find_if(names.begin(), names.end(), [name](const char *n) { return std::string_view(n) == name; }) ==
            names.end()) {
            others.push_back(name);
        }
    }
    return "(every command but " + listed(others) + ")";
}

// troff text refilled to lines of at most `page_width` characters; request
// lines (".B x") stay lines of their own, and no line of text starts with
// '.' or '\'', which would make it one.
constexpr std::size_t page_width = 78;
// A line break in the source counts as a space, so texts may be broken anywhere in the code
// without showing it on the page. Request lines are copied unchanged, whatever their length.
std::string refilled(const std::string &text)
{
    std::string out;
    std::string line;
    const auto end_line = [&] {
        if (!line.empty()) {
            out += line + "\n";
            line.clear();
        }
    };
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string source_line = text.substr(at, end - at);
        at = end + 1;
        if (source_line.rfind('.', 0) == 0) {
            // The text gathered so far has to go out first, or it would land after the request
            // that it precedes.
            end_line();
            out += source_line + "\n";
            continue;
        }
        for (std::size_t from = 0; from < source_line.size();) {
            const std::size_t space = std::min(source_line.find(' ', from), source_line.size());
            const std::string word = source_line.substr(from, space - from);
            from = space + 1;
            if (word.empty()) {
                continue;
            }
            const bool safe_start = word[0] != '.' && word[0] != '\'';
            // A word beginning with '.' or '\'' stays on the current line even if that makes it
            // longer than page_width.
            if (!line.empty() && line.size() + 1 + word.size() > page_width && safe_start) {
                end_line();
            }
            line += (line.empty() ? "" : " ") + word;
        }
    }
    end_line();
    return out;
}

// One option of the manual. `first` points to a row of the caller's list or to help_row and is not
// owned, so those lists must outlive the entry.
struct manual_entry {
    const option_row *first;                                              // the tag's row
    std::vector<std::pair<std::string, std::vector<const char *>>> texts; // each text with its commands
};

// Writes the tag, then the texts as one refilled paragraph. If several texts differ between
// commands, or some command lacks the option, each text is preceded by the names of the commands
// it holds for.
void append_entry(std::string &out, const manual_entry &entry, const std::vector<const char *> &all)
{
    out += ".TP\n" + man_tag(*entry.first) + "\n";
    // One text shared by all the commands needs no names before it.
    const bool everywhere = entry.texts.size() == 1 && entry.texts.front().second.size() == all.size();
    std::string text;
    for (const auto &[one, names] : entry.texts) {
        if (!everywhere) {
            // A request line cannot follow text on its line.
            text += command_names(names, all) + (one.rfind('.', 0) == 0 ? "\n" : " ");
        }
        text += one + "\n";
    }
    out += refilled(text);
}

} // namespace

option_list &option_list::operator+=(option_row row)
{
    rows_.push_back(std::move(row));
    return *this;
}

option_list &option_list::operator+=(const option_list &more)
{
    rows_.insert(rows_.end(), more.rows_.begin(), more.rows_.end());
    return *this;
}

// For changing a row already in the list. The reference lasts until the list grows, which may move
// the rows. An unknown name is an error in the program, not in its input, so it throws.
option_row &option_list::operator[](std::string_view long_name)
{
    for (option_row &row : rows_) {
        if (long_name == row.long_name) {
            return row;
        }
    }
    throw std::logic_error("no option --" + std::string(long_name));
}

// The quiet counterpart of operator[]: nullptr for an unknown name. The pointer, too, lasts until
// the list grows.
const option_row *option_list::find(std::string_view long_name) const
{
    for (const option_row &row : rows_) {
        if (long_name == row.long_name) {
            return &row;
        }
    }
    return nullptr;
}

// A copy for the help and the manual. Without `take` it no longer refers to the variables that the
// closures write into, so it may outlive them, but it is not for parse(), which calls `take`
// unchecked.
option_list option_list::described() const
{
    option_list copy = *this;
    for (option_row &row : copy.rows_) {
        row.take = nullptr;
    }
    return copy;
}

// `given_` has one flag for each row, in the same order. It is sized from rows_ because `rows` has
// been moved from by then, so rows_ must stay declared before it.
option_table::option_table(const char *program, option_list rows)
    : program_(program), rows_(std::move(rows)), given_(rows_.rows().size(), false)
{
}

// Takes the options in the order given and stops at the first that fails, so variables set by
// earlier ones keep their new values. The outcome is help for --help or a row that ends the parse,
// usage for an error, and run otherwise. An option given twice has its `take` called twice.
parse_outcome option_table::parse(int argc, char **argv, std::vector<const char *> *operands)
{
    const std::vector<option_row> &rows = rows_.rows();
    // A leading ':' has getopt_long report a missing value as ':'.
    std::string optstring = ":h";
    std::vector<struct option> long_options;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const option_row &row = rows[index];
        // The code identifies the row when getopt_long() returns it: the short name if there is
        // one, else a number from the index, such as 0x103 for row 3. Two rows with one short name
        // would both lead to the first.
        const int code = row.short_name != 0 ? row.short_name : long_only_code + static_cast<int>(index);
        if (row.short_name != 0) {
            optstring += row.short_name;
            optstring += row.argument != nullptr ? ":" : "";
        }
        // Entry i of long_options is row i; the lookup below turns a position here into an index
        // of `rows`, so nothing may be put in before or between them.
        long_options.push_back(
            {row.long_name, row.argument != nullptr ? required_argument : no_argument, nullptr, code});
    }
    // Two entries follow the rows, help and the zeros that end the table. The search below leaves
    // them out by stopping at end() - 2, so that number must follow any change here.
    long_options.push_back({"help", no_argument, nullptr, 'h'});
    long_options.push_back({nullptr, 0, nullptr, 0});

    // Keeps getopt_long() from printing messages of its own; errors go to getopt_error() below.
    opterr = 0;
    optind = 0; // 0, not 1: glibc then starts afresh, as a second parse in one process needs
    for (int result; (result = getopt_long(argc, argv, optstring.c_str(), long_options.data(), nullptr)) != -1;) {
        if (result == 'h') {
            return parse_outcome::help;
        }
        const auto row = std::find_if(long_options.begin(), long_options.end() - 2,
                                      [result](const struct option &entry) { return entry.val == result; });
        // '?' is an unknown or ambiguous option, ':' one without its value. The last case is a
        // code that belongs to no row.
        if (result == '?' || result == ':' || row == long_options.end() - 2) {
            getopt_error(program_, result, argv, long_options.data());
            return parse_outcome::usage;
        }
        const auto index = static_cast<std::size_t>(row - long_options.begin());
        // The long name is passed on even if the short one was typed, so -t is spoken of as
        // --threads.
        const std::string option = std::string("--") + rows[index].long_name;
        // `take` checks and stores the value, and false ends the parse. `optarg` is null for a row
        // without an argument.
        if (!rows[index].take({program_, option.c_str(), optarg})) {
            return parse_outcome::usage;
        }
        // Marked after `take` has accepted the value, so given() is not true for a refused one.
        given_[index] = true;
        // Such a row has done all the work by itself; the remaining options and the operands are
        // not looked at.
        if (rows[index].ends_parse) {
            return parse_outcome::help;
        }
    }
    if (operands != nullptr) {
        // By default glibc moves the operands behind the options while it parses, so they are what
        // is left from `optind` on. The pointers are those of argv, not copies. A caller that
        // passes no vector accepts no operands.
        operands->assign(argv + optind, argv + argc);
    } else if (!no_operands(program_, argc, argv)) {
        return parse_outcome::usage;
    }
    return parse_outcome::run;
}

// Tells whether the option was on the command line, which its variable cannot show when the value
// given equals the default. A name that is in no row throws instead of passing for an option not
// given.
bool option_table::given(std::string_view long_name) const
{
    const std::vector<option_row> &rows = rows_.rows();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (long_name == rows[index].long_name) {
            return given_[index];
        }
    }
    throw std::logic_error("no option --" + std::string(long_name));
}

// The first pass finds the column and the second writes the rows, with help as the last.
std::string options_help(const option_list &rows)
{
    std::vector<option_row> all = rows.rows();
    all.push_back(help_row);
    std::size_t column = 0;
    for (const option_row &row : all) {
        const std::size_t width = tag_of(row).size();
        // A tag wider than widest_tag does not push the descriptions of all the others to the
        // right. With the tags "  -h, --help" (12) and "  -t, --threads T" (17) the column is 17 +
        // 2 = 19.
        column = width <= widest_tag ? std::max(column, width) : column;
    }
    column += 2;
    std::string out;
    for (const option_row &row : all) {
        append_wrapped(out, tag_of(row), row.help, column);
    }
    return out;
}

void print_help(std::string_view intro, const option_list &rows, std::string_view outro)
{
    const std::string text = std::string(intro) + options_help(rows) + std::string(outro);
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
}

// `note` is put directly before the next sentence, so it has to end with its own line break; an
// empty one is fine, but neither pointer may be null.
std::string output_command_outro(const char *note, const char *examples)
{
    return std::string("\n") + note +
           "Numbers are decimal, or hex after 0x.\n"
           "Exit status: 0 done; 1 an output file could not be written (nothing is left\n"
           "under its name); 2 a usage error (nothing is done).\n\n" +
           examples;
}

// Collects the options of all commands by long name, notes for each different text which commands
// use it, and writes the entries: the commands' options first, then help, then the program's own
// rows.
std::string manual_options(const std::vector<manual_command> &commands, const option_list &program_rows)
{
    // A vector and not a map, so that the entries keep the order in which the options first
    // appear.
    std::vector<std::pair<std::string, manual_entry>> entries;
    // Finds the entry of a row's long name or adds one. The row that adds it provides the tag for
    // every command, so a short name or argument that differs in a later command does not show.
    // The reference is good until the next entry is added.
    const auto entry_of = [&entries](const option_row &row) -> manual_entry & {
        for (auto &[name, entry] : entries) {
            if (name == row.long_name) {
                return entry;
            }
        }
        return entries.emplace_back(row.long_name, manual_entry{&row, {}}).second;
    };
    for (const manual_command &command : commands) {
        for (const option_row &row : command.rows.rows()) {
            auto &texts = entry_of(row).texts;
            // Commands with the same wording share one text. If two commands describe an option
            // alike and a third does not, the entry has two texts, the first with two names and
            // the second with one.
            const auto same =
                std::find_if(texts.begin(), texts.end(), [&row](const auto &text) { return text.first == row.man; });
            if (same == texts.end()) {
                texts.push_back({row.man, {command.name}});
            } else {
                same->second.push_back(command.name);
            }
        }
    }
    std::vector<const char *> everyone;
    everyone.reserve(commands.size());
    for (const manual_command &command : commands) {
        everyone.push_back(command.name);
    }
    std::string out;
    for (const auto &[name, entry] : entries) {
        append_entry(out, entry, everyone);
    }
    // A help row among the program's rows replaces the built-in one.
    const option_row *help = program_rows.find("help");
    help = help != nullptr ? help : &help_row;
    // Naming every command makes append_entry() treat the text as shared by all and leave the
    // names out.
    append_entry(out, {help, {{help->man, everyone}}}, everyone);
    for (const option_row &row : program_rows.rows()) {
        // By address: `help` points into this list if it was found there, and its entry has
        // already been written.
        if (&row != help) {
            append_entry(out, {&row, {{row.man, everyone}}}, everyone);
        }
    }
    return out;
}

// The closure keeps a reference to `target` but copies of the limits. As long as the option is not
// given, `target` keeps the value the caller put there, which is thus the default.
std::function<bool(const option_call &)> take_number(std::uint64_t &target, std::uint64_t min, std::uint64_t max)
{
    return [&target, min, max](const option_call &call) {
        return option_number(call.program, call.option, call.value, min, max, target);
    };
}

std::function<bool(const option_call &)> take_path(std::string &target)
{
    return [&target](const option_call &call) { return option_path(call.program, call.option, call.value, target); };
}

// For rows without an argument: the call's value is not read, and giving the flag again changes
// nothing. No option made with this sets the variable back to false.
std::function<bool(const option_call &)> take_flag(bool &target)
{
    return [&target](const option_call &) {
        target = true;
        return true;
    };
}

// parse_list() puts its reason for refusing the list into `error`, which is shown after the
// option's name.
std::function<bool(const option_call &)> take_list(std::vector<std::uint64_t> &target, std::uint64_t min,
                                                   std::uint64_t max, bool odd)
{
    return [&target, min, max, odd](const option_call &call) {
        std::string error;
        if (!parse_list(call.value, min, max, odd, target, error)) {
            usage_error(call.program, "%s: %s", call.option, error.c_str());
            return false;
        }
        return true;
    };
}

std::function<bool(const option_call &)> take_shard(shard &target)
{
    return [&target](const option_call &call) {
        if (!parse_shard(call.value, 0xFFFFFFFFU, target)) {
            usage_error(call.program, "%s: '%s' is not K/N with 1 <= K <= N", call.option, shown(call.value).c_str());
            return false;
        }
        return true;
    };
}

// Building the row also sets `threads` to its default, so a value assigned before this call is
// lost; one that should count has to be assigned after it and before parse().
option_list threads_option(std::uint64_t &threads)
{
    threads = hardware_threads();
    // The text takes its limit from the same constant as the check in `take`, so the two cannot
    // drift apart.
    const std::string range =
        formatted("1 to %llu (default: the hardware threads)", static_cast<unsigned long long>(max_threads));
    return {{
        .long_name = "threads",
        .short_name = 't',
        .argument = "T",
        .help = "threads, " + range + "; the result is the same for any number",
        .man = "Threads, " + range +
               "; no more are started than there is work for. They change\n"
               "the speed only: the same options give the same result for any number, except\n"
               "figures that a time limit cut short.",
        .take = take_number(threads, 1, max_threads),
    }};
}

// Both rows write the same variable, which is why the last one given decides. Without either,
// `mode` keeps what the caller stored in it.
option_list progress_options(progress_mode &mode)
{
    const auto set = [&mode](progress_mode value) {
        // `value` is copied because it is a parameter that ends when `set` returns; `mode` stays a
        // reference to the caller's variable.
        return [&mode, value](const option_call &) {
            mode = value;
            return true;
        };
    };
    return {
        {
            .long_name = "progress",
            .help = "show the progress line even when standard error is not a terminal",
            .man = "Show the progress line on standard error even when it is not a terminal.",
            .take = set(progress_mode::always),
        },
        {
            .long_name = "quiet",
            .short_name = 'q',
            .help = "never show the progress line",
            .man = "Never show the progress line. Of\n.B \\-\\-progress\nand\n.BR \\-\\-quiet ,\nthe last one given "
                   "counts.",
            .take = set(progress_mode::never),
        },
    };
}

// Any 64-bit number is accepted, 0 included. The default is the caller's present value of `seed`,
// and the two texts have to state it themselves.
option_list seed_option(std::uint64_t &seed, std::string help, std::string man)
{
    return {{
        .long_name = "seed",
        .short_name = 's',
        .argument = "S",
        .help = std::move(help),
        .man = std::move(man),
        .take = take_number(seed, 0, std::numeric_limits<std::uint64_t>::max()),
    }};
}

option_list samples_option(std::uint64_t &samples, std::uint64_t max, const char *defaults, const char *man_defaults)
{
    // Ends with a space, so that the wording of the default can be joined to it directly.
    const std::string range = formatted("1 to %llu ", static_cast<unsigned long long>(max));
    // `defaults` is required. `man_defaults` replaces it on the manual page, where it may hold
    // troff requests; a null one means the same wording in both. The closing full stop is added
    // here, so neither should bring one.
    return {{
        .long_name = "samples",
        .short_name = 'n',
        .argument = "N",
        .help = "samples, " + range + defaults,
        .man = "Samples, " + range + (man_defaults != nullptr ? man_defaults : defaults) + ".",
        .take = take_number(samples, 1, max),
    }};
}

// The rows for a command's output files, which store their values in `paths`; it has to outlive
// the parse.
option_list output_options(output_paths &paths, const char *svg_help, const char *svg_man)
{
    option_list rows = {{
        .long_name = "json",
        .short_name = 'j',
        .argument = "FILE",
        .help = "also write the result as JSON to FILE ('-': standard output, instead of the text report)",
        .man = "Also write the result as JSON;\n.B \\-\nfor standard output, in place of the text report. 64-bit "
               "words are strings\nof hex digits (\"0x8000000000000000\").",
        .take = take_path(paths.json),
    }};
    // A command without a drawing passes null for `svg_help` and gets no --svg at all, so the
    // option is then refused as unknown.
    if (svg_help != nullptr) {
        rows += {
            .long_name = "svg",
            .short_name = 'g',
            .argument = "FILE",
            .help = svg_help,
            .man = svg_man != nullptr ? svg_man : "",
            .take = take_path(paths.svg),
        };
    }
    return rows;
}

} // namespace lanemix::support
