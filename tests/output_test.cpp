// The rules of output files (support/output.h), each tried on a real
// process that writes through output_set: names checked before the work,
// links and modes, interruptions, concurrent writers and a reader that
// goes away.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/child_process.h"
#include "tests/scratch_directory.h"
#include "tests/text_lines.h"

namespace {

const std::string probe = OUTPUT_PROBE_PATH;

child_result probe_run(std::vector<std::string> args, const child_options &options = {})
{
    args.insert(args.begin(), probe);
    return run_child(args, options);
}

unsigned mode_of(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777U : 0U;
}

void expect_one_line(const child_result &run, const std::string &named)
{
    const std::vector<std::string> lines = lines_of(run.errors);
    ASSERT_EQ(lines.size(), 1U) << run.errors;
    EXPECT_NE(lines[0].find(named), std::string::npos) << lines[0];
}

// Two outputs of one file, or an output that is standard output's file:
// exit 2 before anything is written.
TEST(Outputs, OneFileNamedTwiceIsAUsageError)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    write_file(scratch / "old", "old");
    ASSERT_EQ(::link((scratch / "old").c_str(), (scratch / "hard").c_str()), 0);
    ASSERT_EQ(::symlink("old", (scratch / "soft").c_str()), 0);
    ASSERT_EQ(::mkdir((scratch / "sub").c_str(), 0755), 0);
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {scratch / "new", scratch / "new"},        {"-", "-"},
        {scratch / "old", scratch / "hard"},       {scratch / "soft", scratch / "old"},
        {scratch / "sub/../new", scratch / "new"}, {scratch / "sub/../old", scratch / "old"},
    };
    for (const auto &[json, svg] : pairs) {
        SCOPED_TRACE(json + " and " + svg);
        const child_result run = probe_run({"--json", json, "--svg", svg});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "");
        expect_one_line(run, "--json and --svg name the same file");
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"hard", "old", "soft", "sub"}));
        EXPECT_EQ(read_file(scratch / "old"), "old");
    }
    // `--json out > out`: the report would be replaced by the JSON.
    child_options to_file;
    to_file.output = output_to::file;
    to_file.output_file = scratch / "out";
    const child_result same = probe_run({"--json", scratch / "out"}, to_file);
    EXPECT_EQ(same.status, 2);
    expect_one_line(same, "standard output writes to");
    // Devices take any number of writers.
    EXPECT_EQ(probe_run({"--json", "/dev/null", "--svg", "/dev/null"}).status, 0);
}

// A path that cannot be written: exit 1, one line naming it, before the
// work, and nothing left.
TEST(Outputs, AnUnwritablePathFailsBeforeTheWork)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    write_file(scratch / "readonly", "kept");
    ASSERT_EQ(::chmod((scratch / "readonly").c_str(), 0444), 0);
    ASSERT_EQ(::mkdir((scratch / "directory").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("missing/file", (scratch / "dangling_into_nothing").c_str()), 0);
    for (const std::string &path : {scratch / "directory", scratch / "readonly", scratch / "missing/out.json",
                                    scratch / "dangling_into_nothing", scratch / "directory/"}) {
        SCOPED_TRACE(path);
        // --wait: the run would never end if the path were accepted.
        const child_result run = probe_run({"--svg", scratch / "fine.svg", "--json", path, "--wait"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "");
        expect_one_line(run, path);
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"dangling_into_nothing", "directory", "readonly"}));
    }
    EXPECT_EQ(read_file(scratch / "readonly"), "kept");
    EXPECT_EQ(mode_of(scratch / "readonly"), 0444U);
}

// Links are written through and stay links; a file keeps its mode; a hard
// link is split (documented: the whole-file rule comes first).
TEST(Outputs, LinksAndModes)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    write_file(scratch / "target", "old");
    ASSERT_EQ(::chmod((scratch / "target").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("target", (scratch / "link").c_str()), 0);
    ASSERT_EQ(::symlink("link", (scratch / "link_to_link").c_str()), 0);
    ASSERT_EQ(::symlink("created", (scratch / "dangling").c_str()), 0);
    write_file(scratch / "shared", "old");
    ASSERT_EQ(::link((scratch / "shared").c_str(), (scratch / "other_name").c_str()), 0);

    ASSERT_EQ(probe_run({"--json", scratch / "link_to_link", "--size", "5", "--fill", "a"}).status, 0);
    EXPECT_EQ(read_file(scratch / "target"), "aaaaa");
    EXPECT_EQ(mode_of(scratch / "target"), 0640U);
    struct stat info {};
    ASSERT_EQ(::lstat((scratch / "link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::lstat((scratch / "link_to_link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    // A dangling link creates its target, as the shell's '>' does.
    ASSERT_EQ(probe_run({"--svg", scratch / "dangling", "--size", "3", "--fill", "b"}).status, 0);
    EXPECT_EQ(read_file(scratch / "created"), "bbb");
    ASSERT_EQ(::lstat((scratch / "dangling").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    ASSERT_EQ(probe_run({"--json", scratch / "shared", "--size", "2", "--fill", "c"}).status, 0);
    EXPECT_EQ(read_file(scratch / "shared"), "cc");
    EXPECT_EQ(read_file(scratch / "other_name"), "old");

    // A new file gets the mode the shell would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(probe_run({"--json", scratch / "new"}).status, 0);
    EXPECT_EQ(mode_of(scratch / "new"), 0666U & ~mask);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"created", "dangling", "link", "link_to_link", "new",
                                                           "other_name", "shared", "target"}));
}

// An output on standard output takes the place of the report; a reader
// that goes away ends the run quietly.
TEST(Outputs, StandardOutputAndAReaderThatGoes)
{
    const child_result json = probe_run({"--json", "-", "--size", "4"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.output, "xxxx");
    EXPECT_EQ(probe_run({"--size", "4"}).output, "report\n");

    child_options closing;
    closing.read_limit = 10;
    const child_result gone = probe_run({"--json", "-", "--size", "10000000"}, closing);
    EXPECT_EQ(gone.status, 0);
    EXPECT_EQ(gone.errors, "");

    child_options full;
    full.output = output_to::dev_full;
    const child_result failed = probe_run({"--json", "-"}, full);
    EXPECT_EQ(failed.status, 1);
    expect_one_line(failed, "No space left on device");
}

TEST(Outputs, AnInterruptedRunLeavesNoTemporaryFile)
{
    for (const auto &[signal, status, word] :
         {std::tuple{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}}) {
        SCOPED_TRACE(word);
        scratch_directory scratch;
        ASSERT_FALSE(scratch.path.empty());
        write_file(scratch / "old.json", "old");
        child_options options;
        options.signal = signal;
        // Both temporary files beside the old one: the outputs are open.
        options.ready = [&scratch] { return scratch.entries().size() == 3; };
        const child_result run =
            probe_run({"--json", scratch / "old.json", "--svg", scratch / "new.svg", "--wait"}, options);
        EXPECT_EQ(run.status, status);
        expect_one_line(run, word);
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{"old.json"});
        EXPECT_EQ(read_file(scratch / "old.json"), "old");
    }
}

// Two runs writing one path at once: the file is one run's whole output.
TEST(Outputs, ConcurrentWritersLeaveOneWholeFile)
{
    scratch_directory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string path = scratch / "shared.json";
    constexpr std::size_t size = 4 << 20;
    for (int round = 0; round < 5; ++round) {
        std::vector<std::thread> runs;
        runs.reserve(4);
        std::vector<int> statuses(4, -1);
        for (int index = 0; index < 4; ++index) {
            runs.emplace_back([&, index] {
                statuses[static_cast<std::size_t>(index)] =
                    probe_run({"--json", path, "--size", std::to_string(size), "--fill", std::string(1, "abcd"[index])})
                        .status;
            });
        }
        for (std::thread &run : runs) {
            run.join();
        }
        EXPECT_EQ(statuses, std::vector<int>(4, 0));
        const std::string content = read_file(path);
        ASSERT_EQ(content.size(), size);
        EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos) << "a mix of runs";
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{"shared.json"});
    }
}

} // namespace
