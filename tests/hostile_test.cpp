// The command line tried as a hostile user would: a row a try, each checked
// for its exit status, what standard output holds, one line on standard
// error (with no control byte in it), and what is left in the directory.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/child_process.h"
#include "tests/scratch_directory.h"
#include "tests/text_lines.h"

namespace {

// Runs the real program once for each row of a table and compares what it did with what the row
// expects. A row goes through an optional setup in a fresh scratch directory, the substitution of
// its placeholders, and a child process that may be sent a signal. Then its exit status, standard
// output, standard error and the names left in the directory are checked. The helpers above the
// table build argument lists and child options, so that a row states little beyond what is special
// to it.
const std::string lanemix = LANEMIX_PATH;
// Sixteen bytes in hex. The ciphertext expected by the standard input rows belongs to this key, so
// changing it means changing them too.
const std::string key = "000102030405060708090a0b0c0d0e0f";

// What standard output must hold.
enum class out_rule {
    empty,  // nothing
    kept,   // not looked at (it went elsewhere, or a reader stopped)
    equals, // exactly out_text
    has     // out_text somewhere in it
};

// The defaults describe a quiet success: exit 0, nothing printed, nothing left in the directory. A
// row therefore names only its differences. Designated initializers must follow the order of these
// members, so moving one breaks the table.
struct row {
    const char *what; // the try and what must happen, also the test's name
    // "{dir}" stands for the row's directory; a row starting with /bin/sh
    // runs through a shell, with "{lanemix}" the program.
    std::vector<std::string> args;
    // Runs before the program, and before the directory is first listed, so what it creates is not
    // taken for output.
    std::function<void(const scratch_directory &)> setup = nullptr;
    int status = 0; // 130 and 143: the signal is sent once the work has begun
    out_rule out = out_rule::empty;
    std::string out_text = {};
    const char *error = nullptr;         // in the one line on standard error; null: nothing on it
    // Compared as a whole with scratch.entries(), so the names must stand in the order it lists
    // them, and files made by setup are included.
    std::vector<std::string> files = {}; // the directory afterwards
    child_options options = {};          // standard input and output
    bool stdout_to_file = false;         // standard output into the row's out.txt
};

// The text is taken by value and edited in place. With /tmp/a as the directory, "{dir}/./x"
// becomes "/tmp/a/./x".
std::string substituted(std::string text, const std::string &directory)
{
    // Each search starts again from the front, so it ends only if the replacement does not itself
    // contain the placeholder. The 5 here and the 9 below are the placeholders' lengths.
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) {
        text.replace(at, 5, directory);
    }
    for (std::size_t at; (at = text.find("{lanemix}")) != std::string::npos;) {
        text.replace(at, 9, lanemix);
    }
    return text;
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro under -fsanitize=address; Clang is asked through __has_feature in the
// next branch.
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test has an #if of its own because a preprocessor without __has_feature could not
// parse the call, even behind a defined() in the same condition.
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

child_options with_input(const std::string &input)
{
    child_options options;
    options.input = input;
    return options;
}

// The default limit, -1 converted to size_t, is the largest size there is, which amounts to
// reading everything. The row with a reader that stops passes 10 instead.
child_options with_output(output_to where, std::size_t limit = static_cast<std::size_t>(-1))
{
    child_options options;
    options.output = where;
    options.read_limit = limit;
    return options;
}

// The target is stored as written, so a relative one such as "result.json" is looked up from the
// link's own directory and needs no "{dir}". ASSERT_EQ returns from the function it stands in,
// hence the void return type.
void make_link(const scratch_directory &scratch, const char *target, const char *name)
{
    ASSERT_EQ(::symlink(target, (scratch / name).c_str()), 0);
}

// Takes a copy of the first list, so the callers can pass a braced list and get it back extended.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Small runs of analyze and symmetry, with more options.
std::vector<std::string> analyze(const std::vector<std::string> &more)
{
    // The row's options come last so that they can repeat one from here: the row on 64-bit seeds
    // passes a second --seed and expects that one in the JSON.
    return with({"analyze", "--rounds", "1", "--samples", "2", "--seed", "1"}, more);
}

// Two rounds and 50 samples keep these runs short, since the rows look at options and output files
// and not at the figures.
std::vector<std::string> symmetry(const std::vector<std::string> &more)
{
    return with({"symmetry", "--rounds", "2", "--samples", "50", "--seed", "1"}, more);
}

// A run that the work keeps busy until a signal ends it or a check refuses it.
std::vector<std::string> endless_analyze(const std::vector<std::string> &more)
{
    // The sample count is 2^32 - 1. Rows that expect a refusal before the work use it too: a check
    // made only after the work would keep them waiting instead of passing late.
    return with({"analyze", "--samples", "4294967295"}, more);
}

// Only the file loses its write permission. The directory stays writable, so the system would
// still allow another file to be renamed over it, and the row needs the program itself to refuse.
void read_only_file(const scratch_directory &s)
{
    write_file(s / "kept.json", "old");
    ASSERT_EQ(::chmod((s / "kept.json").c_str(), 0444), 0);
}

// The table is built once, on the first call, and handed out by reference. It uses the key defined
// above in this same file, which is initialized earlier because of that order.
const std::vector<row> &rows()
{
    // A status of 130 or 143 does more than state an expectation: it makes the test send the
    // signal. Rows with stdout_to_file get an out.txt even when the program refuses, so they list
    // it among their files. In rows that name {lanemix} in a shell script, exec replaces the
    // shell, so the status seen is the program's own.
    static const std::vector<row> table = {
        // Output files named twice, or standard output's own file.
        {.what = "analyze --json and --svg naming one file",
         .args = analyze({"--json", "{dir}/x", "--svg", "{dir}/./x"}),
         .status = 2,
         .error = "--json and --svg name the same file"},
        {.what = "symmetry --json and --svg naming one file",
         .args = symmetry({"--json", "{dir}/same", "--svg", "{dir}/same"}),
         .status = 2,
         .error = "--json and --svg name the same file"},
        {.what = "trails --json - --svg -: standard output twice",
         .args = {"trails", "--rounds", "1", "--json", "-", "--svg", "-"},
         .status = 2,
         .error = "--json and --svg name the same file"},
        {.what = "symmetry --json - --svg -: standard output twice",
         .args = symmetry({"--json", "-", "--svg", "-"}),
         .status = 2,
         .error = "--json and --svg name the same file"},
        {.what = "two names of one file, a hard link, are one file",
         .args = symmetry({"--json", "{dir}/a", "--svg", "{dir}/b"}),
         .setup =
             [](const scratch_directory &s) {
                 // The file has to exist first, as link() gives a second name to an existing one.
                 write_file(s / "a", "old");
                 // After this, a and b are two directory entries of one inode. Comparing the paths
                 // as text would not notice it, unlike the rows where the spelling alone gives it
                 // away.
                 ASSERT_EQ(::link((s / "a").c_str(), (s / "b").c_str()), 0);
             },
         .status = 2,
         .error = "name the same file",
         .files = {"a", "b"}},
        {.what = "--json /dev/stdout into a pipe is standard output's own file: use -",
         .args = symmetry({"--json", "/dev/stdout"}),
         .status = 2,
         .error = "standard output writes to"},
        {.what = "analyze --json FILE > FILE is refused before the work",
         .args = analyze({"--json", "{dir}/out.txt"}),
         .status = 2,
         .out = out_rule::kept,
         .error = "standard output writes to",
         .files = {"out.txt"},
         .stdout_to_file = true},
        {.what = "symmetry --json FILE > FILE is refused before the work",
         .args = symmetry({"--json", "{dir}/out.txt"}),
         .status = 2,
         .out = out_rule::kept,
         .error = "standard output writes to",
         .files = {"out.txt"},
         .stdout_to_file = true},

        // Output files that cannot be written fail before the work.
        {.what = "component --json into a directory fails before the work",
         .args = {"component", "--json", "{dir}"},
         .status = 1,
         .error = "it is a directory"},
        {.what = "analyze --svg into a directory fails before the work",
         .args = endless_analyze({"--svg", "{dir}"}),
         .status = 1,
         .error = "directory"},
        {.what = "a read-only file is refused and kept",
         .args = endless_analyze({"--json", "{dir}/kept.json"}),
         .setup = read_only_file,
         .status = 1,
         .error = "read-only",
         .files = {"kept.json"}},
        {.what = "a link into a missing directory fails before the work",
         .args = endless_analyze({"--json", "{dir}/latest.json"}),
         .setup = [](const scratch_directory &s) { make_link(s, "missing/result.json", "latest.json"); },
         .status = 1,
         .error = "latest.json",
         .files = {"latest.json"}},
        {.what = "a dangling link is written through: its target is created, the link stays",
         .args = analyze({"--json", "{dir}/latest.json"}),
         .setup = [](const scratch_directory &s) { make_link(s, "result.json", "latest.json"); },
         .out = out_rule::has,
         .out_text = "Avalanche of multiplier",
         .files = {"latest.json", "result.json"}},

        // Standard output as an output file.
        {.what = "analyze --svg - takes the place of the text report",
         .args = analyze({"--svg", "-"}),
         .out = out_rule::has,
         .out_text = "<svg xmlns"},
        {.what = "symmetry --svg - takes the place of the text report",
         .args = symmetry({"--svg", "-"}),
         .out = out_rule::has,
         .out_text = "<svg xmlns"},
        {.what = "--json - into a reader that stops: quiet, exit 0",
         .args = {"analyze", "--rounds", "4", "--samples", "100", "--seed", "1", "--json", "-"},
         .out = out_rule::kept,
         .options = with_output(output_to::pipe, 10)},
        {.what = "a 64-bit seed is a hex string in the JSON, exact for any reader",
         .args = analyze({"--seed", "6640693597475620583", "--json", "-"}),
         .out = out_rule::has,
         .out_text = "\"seed\": \"0x5c287ba49bbec6e7\""},

        // Interruptions remove every unfinished output.
        {.what = "SIGINT in the middle of the work: exit 130, no temporary file",
         .args = endless_analyze({"--threads", "2", "--json", "{dir}/out.json", "--svg", "{dir}/out.svg"}),
         .status = 130,
         .error = "SIGINT"},
        {.what = "SIGTERM in the middle of the work: exit 143, no temporary file",
         .args = endless_analyze({"--threads", "2", "--json", "{dir}/out.json"}),
         .status = 143,
         .error = "SIGTERM"},
        {.what = "SIGINT in the middle of a report: exit 130, neither its page nor its JSON left",
         .args = {"report", "--rounds", "4", "--budget", "100000", "--threads", "2", "--html", "{dir}/page.html",
                  "--json", "{dir}/out.json"},
         .status = 130,
         .error = "SIGINT"},

        // Threads.
        {.what = "threads the system refuses: the work runs on those that started, and says so",
         .args = {"/bin/sh", "-c",
                  "ulimit -v 600000; exec {lanemix} symmetry --rounds 4 --samples 100000 --seed 1 --threads 1024 "
                  "--json {dir}/out.json"},
         .out = out_rule::has,
         .out_text = "Symmetries of multiplier",
         .error = "the system started",
         .files = {"out.json"}},
        {.what = "--threads 1000 for one chunk of work: one thread, no refusal",
         .args = {"/bin/sh", "-c",
                  "ulimit -v 600000; exec {lanemix} analyze --rounds 2 --samples 100 --seed 1 --threads 1000"},
         .out = out_rule::has,
         .out_text = "1 thread"},

        // Options.
        {.what = "the short option inside a cluster is the one named",
         .args = {"encrypt", "--key", key, "--rounds=5", "-Zq"},
         .status = 2,
         .error = "'-Z'"},
        {.what = "the short option inside a cluster is the one named, in stream",
         .args = {"stream", "--rounds=5", "-Zq"},
         .status = 2,
         .error = "'-Z'"},
        {.what = "--help takes no value",
         .args = {"encrypt", "--help=1"},
         .status = 2,
         .error = "--help takes no value"},
        {.what = "--help takes no value, before a command",
         .args = {"--help=1"},
         .status = 2,
         .error = "--help takes no value"},
        {.what = "an ambiguous prefix lists what it could mean",
         .args = {"stream", "--r", "3"},
         .status = 2,
         .error = "ambiguous: it could be --rounds, --rotation"},
        {.what = "an ambiguous prefix of analyze lists what it could mean",
         .args = {"analyze", "--s", "1"},
         .status = 2,
         .error = "it could be --samples, --seed, --svg, --scan, --shard"},
        {.what = "a help that cannot be written says so",
         .args = {"--help"},
         .status = 1,
         .out = out_rule::kept,
         .error = "cannot write the help",
         .options = with_output(output_to::dev_full)},
        {.what = "a command's help that cannot be written says so",
         .args = {"stream", "--help"},
         .status = 1,
         .out = out_rule::kept,
         .error = "cannot write the help",
         .options = with_output(output_to::dev_full)},

        // What messages show of the input.
        {.what = "control bytes are escaped",
         .args = {"encrypt", "--key", "\x1b]0;owned\x07\x1b[2J"},
         .status = 2,
         .error = "\\x1b]0;owned\\x07\\x1b[2J"},
        {.what = "bytes that are not UTF-8 are escaped, UTF-8 is kept",
         .args = {"stream", "--offset", "\xff\xfe caf\xc3\xa9"},
         .status = 2,
         .error = "\\xff\\xfe caf\xc3\xa9"},
        {.what = "merge escapes the name of a file it cannot read",
         .args = {"merge", "{dir}/\x1b[2Jmissing.json"},
         .status = 1,
         .error = "\\x1b[2Jmissing.json"},
        {.what = "a very long value is shortened",
         .args = {"stream", "--bytes", std::string(131000, '7')},
         .status = 2,
         .error = "(131000 bytes)"},
        {.what = "a very long path is shortened",
         .args = analyze({"--json", std::string(131000, 'p').insert(0, "{dir}/")}),
         .status = 1,
         .error = "bytes)"},

        // Standard input of encrypt and decrypt.
        {.what = "a blank line at the end of standard input is ignored",
         .args = {"encrypt", "-k", key},
         .out = out_rule::equals,
         .out_text = "cd54b4b745d45e3f\n",
         .options = with_input("0001020304050607\n\n")},
        {.what = "a blank line before another is reported with its number",
         .args = {"encrypt", "-k", key},
         .status = 1,
         .out = out_rule::equals,
         .out_text = "cd54b4b745d45e3f\n",
         .error = "line 2: a blank line",
         .options = with_input("0001020304050607\n\n0001020304050607\n")},

        // Verdicts and the manual.
        {.what = "one round's chance failure does not undo the verdict",
         .args = {"analyze", "-n", "200000", "--seed", "1"},
         .out = out_rule::has,
         .out_text = "Full diffusion from round 10 of 16"},
        {.what = "the built manual page renders with man and gives the threads' range as --help does",
         // Where man is missing, the page itself is read.
         .args = {"/bin/sh", "-c",
                  "page=" LANEMIX_MAN_DIR "/lanemix.1; command -v man >/dev/null || exec cat \"$page\"; "
                  "MANWIDTH=100 man --warnings -l \"$page\" | col -b"},
         .out = out_rule::has,
         .out_text = "Threads, 1 to 1024"},
    };
    return table;
}

// Failures name the row by its description.
void PrintTo(const row &entry, std::ostream *out)
{
    *out << entry.what;
}

// The fixture holds no state; a row is its whole input, and each test makes its own scratch
// directory.
class Hostile : public testing::TestWithParam<row> {};

TEST_P(Hostile, HasItsSoundBehaviour)
{
    // A copy, because the options are completed below with paths and a signal that are not known
    // when the table is built.
    row entry = GetParam();
    SCOPED_TRACE(entry.what);
    // The script is the last argument of a shell row, so that is where the limit is looked for.
    // AddressSanitizer reserves far more address space than the 600000 KiB those scripts allow,
    // and the program could not even start.
    if (entry.args.front() == "/bin/sh" && entry.args.back().find("ulimit -v") != std::string::npos &&
        address_sanitizer) {
        GTEST_SKIP() << "a sanitizer's shadow memory fits no address-space limit";
    }
    scratch_directory scratch;
    // Stops the test here, since an empty path would turn "{dir}/out.json" into "/out.json",
    // outside any scratch directory.
    ASSERT_FALSE(scratch.path.empty());
    if (entry.setup) {
        entry.setup(scratch);
    }
    // Standard output goes to the very file that the row's --json names, which is the clash these
    // rows are about.
    if (entry.stdout_to_file) {
        entry.options.output = output_to::file;
        entry.options.output_file = scratch / "out.txt";
    }
    // Listed after setup, so that the wait for a signal counts only what the program adds.
    const std::vector<std::string> before = scratch.entries();
    std::vector<std::string> args;
    // An ordinary row starts with the command, so the program's path is put in front. A shell row
    // already starts with its own executable.
    if (entry.args.front() != "/bin/sh") {
        args.push_back(lanemix);
    }
    std::transform(entry.args.begin(), entry.args.end(), std::back_inserter(args),
                   [&scratch](const std::string &arg) { return substituted(arg, scratch.path); });
    if (entry.status == 130 || entry.status == 143) {
        // Shells report death by a signal as 128 plus its number, and the table uses the same
        // figures: 130 gives 2 (SIGINT) and 143 gives 15 (SIGTERM).
        entry.options.signal = entry.status - 128;
        // Every output's temporary file exists: the work has begun.
        const std::size_t outputs = static_cast<std::size_t>(std::count(args.begin(), args.end(), "--json") +
                                                             std::count(args.begin(), args.end(), "--svg") +
                                                             std::count(args.begin(), args.end(), "--html"));
        // The report row has one --html and one --json, so it is ready once the directory holds
        // two more entries than before. The count is captured by value because its block ends
        // before run_child calls this; the two references are to objects that outlive the call.
        entry.options.ready = [&scratch, outputs, &before] {
            return scratch.entries().size() == before.size() + outputs;
        };
    }
    const child_result run = run_child(args, entry.options);
    // A failure here does not end the test, so the output and the directory are still examined;
    // the error text is added because it usually tells why.
    EXPECT_EQ(run.status, entry.status) << run.errors;
    switch (entry.out) {
    case out_rule::empty:
        EXPECT_EQ(run.output, "");
        break;
    case out_rule::kept:
        break;
    case out_rule::equals:
        EXPECT_EQ(run.output, entry.out_text);
        break;
    case out_rule::has:
        // Only the first 300 bytes are shown on failure, as a JSON or SVG document would flood the
        // log.
        EXPECT_NE(run.output.find(entry.out_text), std::string::npos) << run.output.substr(0, 300);
        break;
    }
    // Without an expected message, standard error must be entirely empty, so a stray warning or
    // progress line fails the row as well.
    if (entry.error == nullptr) {
        EXPECT_EQ(run.errors, "");
    } else {
        const std::vector<std::string> lines = lines_of(run.errors);
        // Must be an ASSERT: the checks below read lines[0], which does not exist if nothing was
        // printed.
        ASSERT_EQ(lines.size(), 1U) << run.errors.substr(0, 500);
        EXPECT_NE(lines[0].find(entry.error), std::string::npos) << lines[0];
        // Holds the message down even for the rows that pass a value of 131000 bytes, which must
        // be shortened to fit.
        EXPECT_LT(lines[0].size(), 1000U);
        for (const char c : lines[0]) {
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
            // there, fall below 0x20 and be taken for a control byte.
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << lines[0];
        }
    }
    // The list must match exactly, so a forgotten temporary file fails the row just as a missing
    // result does.
    EXPECT_EQ(scratch.entries(), entry.files);
}

// The test's name: the row's description in letters, digits and underscores.
std::string name_of(const testing::TestParamInfo<row> &info)
{
    std::string name;
    for (const char *c = info.param.what; *c != '\0'; ++c) {
        // The cast is required, as isalnum is undefined for a negative value other than EOF.
        const bool word = std::isalnum(static_cast<unsigned char>(*c)) != 0;
        if (word) {
            // Runs of other characters shrink to one underscore, and none is put at the front:
            // "--help takes no value" becomes "help_takes_no_value". GoogleTest wants unique
            // names, so two descriptions must differ in more than punctuation.
            name += *c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    // Removes the underscore left by closing punctuation, and copes with a name that is empty.
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Tries, Hostile, testing::ValuesIn(rows()), name_of);

} // namespace
