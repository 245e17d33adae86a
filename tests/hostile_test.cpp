// The command line tried as a hostile user would: one row per finding, each
// checked for its exit status, what standard output holds, one line on
// standard error (with no control byte in it), and what is left in the
// directory. Item numbers are those of the list of findings.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/child_process.h"
#include "tests/scratch_directory.h"
#include "tests/text_lines.h"

namespace {

const std::string lanemix = LANEMIX_PATH;
const std::string key = "000102030405060708090a0b0c0d0e0f";

enum class out_rule { empty, kept, equals, has };

struct row {
    int item;
    const char *what;
    std::vector<std::string> args; // "{dir}" stands for the row's directory
    std::function<void(const scratch_directory &)> setup;
    int status;
    out_rule out;
    std::string out_text;           // for equals and has
    const char *error;              // in the one line on standard error; null: nothing on it
    std::vector<std::string> files; // the directory afterwards
    child_options options;
};

// "{dir}" is the row's directory, "{lanemix}" the program (for rows run
// through a shell).
std::string substituted(std::string text, const std::string &directory)
{
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) {
        text.replace(at, 5, directory);
    }
    for (std::size_t at; (at = text.find("{lanemix}")) != std::string::npos;) {
        text.replace(at, 9, lanemix);
    }
    return text;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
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

child_options with_output(output_to where, std::size_t limit = static_cast<std::size_t>(-1))
{
    child_options options;
    options.output = where;
    options.read_limit = limit;
    return options;
}

void make_link(const scratch_directory &scratch, const char *target, const char *name)
{
    ASSERT_EQ(::symlink(target, (scratch / name).c_str()), 0);
}

std::vector<row> rows()
{
    const std::vector<std::string> small = {"analyze", "--rounds", "1", "--samples", "2", "--seed", "1"};
    const auto analyze = [&](std::vector<std::string> more) {
        std::vector<std::string> args = small;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::vector<std::string> tiny = {"symmetry", "--rounds", "2", "--samples", "50", "--seed", "1"};
    const auto symmetry = [&](std::vector<std::string> more) {
        std::vector<std::string> args = tiny;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    return {
        {14,
         "one round's chance failure does not undo the verdict",
         {"analyze", "-n", "200000", "--seed", "1"},
         nullptr,
         0,
         out_rule::has,
         "Full diffusion from round 10 of 16",
         nullptr,
         {},
         {}},
        {16,
         "the built manual page renders with man and gives the threads' range as --help does",
         // Where man is missing, the page itself is read.
         {"/bin/sh", "-c",
          "page=" LANEMIX_MAN_DIR "/lanemix.1; command -v man >/dev/null || exec cat \"$page\"; "
          "MANWIDTH=100 man --warnings -l \"$page\" | col -b"},
         nullptr,
         0,
         out_rule::has,
         "Threads, 1 to 1024",
         nullptr,
         {},
         {}},
        {1,
         "--json /dev/stdout into a pipe is standard output's own file: use '-'",
         symmetry({"--json", "/dev/stdout"}),
         nullptr,
         2,
         out_rule::empty,
         "",
         "standard output writes to",
         {},
         {}},
        {2,
         "threads the system refuses: the work runs on those that started, and says so",
         {"/bin/sh", "-c",
          "ulimit -v 600000; exec {lanemix} symmetry --rounds 4 --samples 100000 --seed 1 --threads 1024 --json "
          "{dir}/out.json"},
         nullptr,
         0,
         out_rule::has,
         "Symmetries of multiplier",
         "the system started",
         {"out.json"},
         {}},
        {3,
         "two outputs of analyze naming one file",
         analyze({"--json", "{dir}/x", "--svg", "{dir}/./x"}),
         nullptr,
         2,
         out_rule::empty,
         "",
         "--json and --svg name the same file",
         {},
         {}},
        {3,
         "two outputs of trails naming one file",
         {"trails", "--rounds", "1", "--json", "-", "--svg", "-"},
         nullptr,
         2,
         out_rule::empty,
         "",
         "--json and --svg name the same file",
         {},
         {}},
        {6,
         "analyze --svg - takes the place of the text report",
         analyze({"--svg", "-"}),
         nullptr,
         0,
         out_rule::has,
         "<svg xmlns",
         nullptr,
         {},
         {}},
        {10,
         "analyze --json FILE > FILE is refused before the work",
         analyze({"--json", "{dir}/out.txt"}),
         nullptr,
         2,
         out_rule::kept,
         "",
         "standard output writes to",
         {"out.txt"},
         {}},
        {4,
         "component --json into a directory fails before the work",
         {"component", "--json", "{dir}"},
         nullptr,
         1,
         out_rule::empty,
         "",
         "it is a directory",
         {},
         {}},
        {11,
         "an ambiguous prefix of analyze lists what it could mean",
         {"analyze", "--s", "1"},
         nullptr,
         2,
         out_rule::empty,
         "",
         "it could be --samples, --seed, --svg, --scan, --shard",
         {},
         {}},
        {12,
         "merge escapes the name of a file it cannot read",
         {"merge", "{dir}/\x1b[2Jmissing.json"},
         nullptr,
         1,
         out_rule::empty,
         "",
         "\\x1b[2Jmissing.json",
         {},
         {}},
        {13,
         "--threads 1000 for one chunk of work: one thread, no refusal",
         {"/bin/sh", "-c", "ulimit -v 600000; exec {lanemix} analyze --rounds 2 --samples 100 --seed 1 --threads 1000"},
         nullptr,
         0,
         out_rule::has,
         "1 thread",
         nullptr,
         {},
         {}},
        {0,
         "part 4: a 64-bit seed is a hex string in the JSON, exact for any reader",
         analyze({"--seed", "6640693597475620583", "--json", "-"}),
         nullptr,
         0,
         out_rule::has,
         "\"seed\": \"0x5c287ba49bbec6e7\"",
         nullptr,
         {},
         {}},
        {3,
         "two outputs naming one file",
         symmetry({"--json", "{dir}/same", "--svg", "{dir}/same"}),
         nullptr,
         2,
         out_rule::empty,
         "",
         "--json and --svg name the same file",
         {},
         {}},
        {3,
         "'-' twice",
         symmetry({"--json", "-", "--svg", "-"}),
         nullptr,
         2,
         out_rule::empty,
         "",
         "--json and --svg name the same file",
         {},
         {}},
        {3,
         "two names of one file (a hard link)",
         symmetry({"--json", "{dir}/a", "--svg", "{dir}/b"}),
         [](const scratch_directory &s) {
             write_file(s / "a", "old");
             ASSERT_EQ(::link((s / "a").c_str(), (s / "b").c_str()), 0);
         },
         2,
         out_rule::empty,
         "",
         "name the same file",
         {"a", "b"},
         {}},
        {6,
         "--svg - takes the place of the text report",
         symmetry({"--svg", "-"}),
         nullptr,
         0,
         out_rule::has,
         "<svg xmlns",
         nullptr,
         {},
         {}},
        {10,
         "--json FILE > FILE is refused before the work",
         symmetry({"--json", "{dir}/out.txt"}),
         nullptr,
         2,
         out_rule::kept,
         "",
         "standard output writes to",
         {"out.txt"},
         {}},
        {1,
         "a dangling link is written through: its target is created, the link stays",
         analyze({"--json", "{dir}/latest.json"}),
         [](const scratch_directory &s) { make_link(s, "result.json", "latest.json"); },
         0,
         out_rule::has,
         "Avalanche of multiplier",
         nullptr,
         {"latest.json", "result.json"},
         {}},
        {1,
         "a link into a missing directory fails before the work",
         analyze({"--samples", "4294967295", "--json", "{dir}/latest.json"}),
         [](const scratch_directory &s) { make_link(s, "missing/result.json", "latest.json"); },
         1,
         out_rule::empty,
         "",
         "latest.json",
         {"latest.json"},
         {}},
        {4,
         "a read-only file is refused and kept",
         analyze({"--samples", "4294967295", "--json", "{dir}/kept.json"}),
         [](const scratch_directory &s) {
             write_file(s / "kept.json", "old");
             ASSERT_EQ(::chmod((s / "kept.json").c_str(), 0444), 0);
         },
         1,
         out_rule::empty,
         "",
         "read-only",
         {"kept.json"},
         {}},
        {4,
         "a directory is refused before the work",
         analyze({"--samples", "4294967295", "--svg", "{dir}"}),
         nullptr,
         1,
         out_rule::empty,
         "",
         "directory",
         {},
         {}},
        {5,
         "SIGINT in the middle of the work: exit 130, no temporary file",
         analyze({"--samples", "4294967295", "--threads", "2", "--json", "{dir}/out.json", "--svg", "{dir}/out.svg"}),
         nullptr,
         130,
         out_rule::empty,
         "",
         "SIGINT",
         {},
         {}},
        {5,
         "SIGTERM in the middle of the work: exit 143, no temporary file",
         analyze({"--samples", "4294967295", "--threads", "2", "--json", "{dir}/out.json"}),
         nullptr,
         143,
         out_rule::empty,
         "",
         "SIGTERM",
         {},
         {}},
        {8,
         "--json - into a reader that stops: quiet, exit 0",
         {"analyze", "--rounds", "4", "--samples", "100", "--seed", "1", "--json", "-"},
         nullptr,
         0,
         out_rule::kept,
         "",
         nullptr,
         {},
         with_output(output_to::pipe, 10)},
        {9,
         "the short option inside a cluster is the one named",
         {"encrypt", "--key", key, "--rounds=5", "-Zq"},
         nullptr,
         2,
         out_rule::empty,
         "",
         "'-Z'",
         {},
         {}},
        {9, "the same for stream", {"stream", "--rounds=5", "-Zq"}, nullptr, 2, out_rule::empty, "", "'-Z'", {}, {}},
        {11,
         "--help takes no value",
         {"encrypt", "--help=1"},
         nullptr,
         2,
         out_rule::empty,
         "",
         "--help takes no value",
         {},
         {}},
        {11,
         "--help takes no value, before a command",
         {"--help=1"},
         nullptr,
         2,
         out_rule::empty,
         "",
         "--help takes no value",
         {},
         {}},
        {11,
         "an ambiguous prefix lists what it could mean",
         {"stream", "--r", "3"},
         nullptr,
         2,
         out_rule::empty,
         "",
         "ambiguous: it could be --rounds, --rotation",
         {},
         {}},
        {11,
         "a help that cannot be written says so",
         {"--help"},
         nullptr,
         1,
         out_rule::kept,
         "",
         "cannot write the help",
         {},
         with_output(output_to::dev_full)},
        {11,
         "a command's help too",
         {"stream", "--help"},
         nullptr,
         1,
         out_rule::kept,
         "",
         "cannot write the help",
         {},
         with_output(output_to::dev_full)},
        {12,
         "control bytes are escaped",
         {"encrypt", "--key", "\x1b]0;owned\x07\x1b[2J"},
         nullptr,
         2,
         out_rule::empty,
         "",
         "\\x1b]0;owned\\x07\\x1b[2J",
         {},
         {}},
        {12,
         "bytes that are not UTF-8 are escaped, UTF-8 is kept",
         {"stream", "--offset", "\xff\xfe caf\xc3\xa9"},
         nullptr,
         2,
         out_rule::empty,
         "",
         "\\xff\\xfe caf\xc3\xa9",
         {},
         {}},
        {12,
         "a very long value is shortened",
         {"stream", "--bytes", std::string(131000, '7')},
         nullptr,
         2,
         out_rule::empty,
         "",
         "(131000 bytes)",
         {},
         {}},
        {12,
         "a very long path is shortened",
         analyze({"--json", std::string(131000, 'p').insert(0, "{dir}/")}),
         nullptr,
         1,
         out_rule::empty,
         "",
         "bytes)",
         {},
         {}},
        {15,
         "a blank line at the end of standard input is ignored",
         {"encrypt", "-k", key},
         nullptr,
         0,
         out_rule::equals,
         "cd54b4b745d45e3f\n",
         nullptr,
         {},
         with_input("0001020304050607\n\n")},
        {15,
         "a blank line before another is reported with its number",
         {"encrypt", "-k", key},
         nullptr,
         1,
         out_rule::equals,
         "cd54b4b745d45e3f\n",
         "line 2: a blank line",
         {},
         with_input("0001020304050607\n\n0001020304050607\n")},
    };
}

// Standard output into the row's directory, for item 10.
void stdout_into(row &entry, const scratch_directory &scratch)
{
    if (entry.item == 10) {
        entry.options.output = output_to::file;
        entry.options.output_file = scratch / "out.txt";
    }
}

TEST(Hostile, EachFindingHasItsSoundBehaviour)
{
    for (row entry : rows()) {
        SCOPED_TRACE("item " + std::to_string(entry.item) + ": " + entry.what);
        if (entry.args.front() == "/bin/sh" && address_sanitizer) {
            continue; // a sanitizer's shadow memory fits no address-space limit
        }
        scratch_directory scratch;
        ASSERT_FALSE(scratch.path.empty());
        if (entry.setup) {
            entry.setup(scratch);
        }
        stdout_into(entry, scratch);
        const std::vector<std::string> before = scratch.entries();
        std::vector<std::string> args;
        if (entry.args.front() != "/bin/sh") {
            args.push_back(lanemix);
        }
        std::transform(entry.args.begin(), entry.args.end(), std::back_inserter(args),
                       [&scratch](const std::string &arg) { return substituted(arg, scratch.path); });
        if (entry.status == 130 || entry.status == 143) {
            entry.options.signal = entry.status - 128;
            // Every output's temporary file exists: the work has begun.
            const std::size_t outputs = static_cast<std::size_t>(std::count(args.begin(), args.end(), "--json") +
                                                                 std::count(args.begin(), args.end(), "--svg"));
            entry.options.ready = [&scratch, outputs, &before] {
                return scratch.entries().size() == before.size() + outputs;
            };
        }
        const child_result run = run_child(args, entry.options);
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
            EXPECT_NE(run.output.find(entry.out_text), std::string::npos) << run.output.substr(0, 300);
            break;
        }
        if (entry.error == nullptr) {
            EXPECT_EQ(run.errors, "");
        } else {
            const std::vector<std::string> lines = lines_of(run.errors);
            ASSERT_EQ(lines.size(), 1U) << run.errors.substr(0, 500);
            EXPECT_NE(lines[0].find(entry.error), std::string::npos) << lines[0];
            EXPECT_LT(lines[0].size(), 1000U);
            for (const char c : lines[0]) {
                EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << lines[0];
            }
        }
        EXPECT_EQ(scratch.entries(), entry.files);
    }
}

} // namespace
