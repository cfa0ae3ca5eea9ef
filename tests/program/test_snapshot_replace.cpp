// The built program putting a new regular file, whole, at "vorn_geometry.mat",
// or leaving what stood there as it was: a write that fails part-way, a run
// paused while another one writes in the same folder, a run ended by a
// signal, and the names that the run refuses or cannot replace.  A failure
// ends with status 1 and its reason on standard error, writes a few lines on
// "master_error" and leaves no staged file.  (Each kind of entry at the name,
// in-process: tests/file_output.)
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/geometry_setup.hpp"
#include "support/privileges.hpp"
#include "support/test_support.hpp"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

const std::string write_error_line = " Error in writing the output file.";
const std::vector<std::string> run_files = {"master_error", "master_nml", "vorn_geometry.mat"};
const std::string older_snapshot = "an older snapshot";
const std::string earlier_error_line = " an earlier run's line, longer than this run's lines" + std::string(200, '.');

// The snapshot that `config` gives, from a run of its own.
std::string snapshot_of(const std::string& config, const std::string& name) {
    const fs::path dir = scratch_dir("snapshot_replace_reference_" + name);
    write_file(dir / "master_nml", config);
    const RunResult run = run_program(dir);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return read_file(dir / "vorn_geometry.mat");
}

// Starts `program` in `dir`, its output in `out_dir`, after `prepare` has
// set up the child's limits, privileges or mounts.
pid_t start_program(const fs::path& dir, const fs::path& out_dir, const std::function<void()>& prepare = {},
                    const fs::path& program = VORN_PROGRAM) {
    const int out = open((out_dir / "run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open((out_dir / "run.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = start_in(dir, out, err, [&] {
        if (prepare) prepare();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    });
    close(out);
    close(err);
    return pid;
}

// Waits until the run `pid` has a staged file with bytes in `dir`; false
// when it ended first.
bool staged_bytes_written(pid_t pid, const fs::path& dir) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0)
        if (staged_file_size(pid, dir) > 0) return true;
    return false;
}

int exit_status_of(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every entry of `dir` but "master_error", with its type and permission
// bits, owner, and size and digest (a link: where it leads), so that a run
// that changed, added or removed one shows.
std::string entries_of(const fs::path& dir) {
    const std::hash<std::string> hash;
    std::string text;
    for (const std::string& name : names_in(dir)) {
        const fs::path path = dir / name;
        struct stat s;
        if (name == "master_error" || lstat(path.c_str(), &s) != 0) continue;
        text += name + " " + std::to_string(s.st_mode) + " " + std::to_string(s.st_uid) + " " +
                (S_ISLNK(s.st_mode)   ? "-> " + fs::read_symlink(path).string()
                 : S_ISREG(s.st_mode) ? std::to_string(s.st_size) + " " + std::to_string(hash(read_file(path)))
                                      : "") + "\n";
    }
    return text;
}

class FailedWrite : public ::testing::TestWithParam<bool> {};

// At the name an older snapshot, or a link to a file that is not there.  No
// file of the run may grow beyond 3 MB, so that the snapshot fails part-way
// (the report, which would fail first, goes to a device, which the limit does
// not hold).  The next run puts a regular file at the name, none at the link's end.
TEST_P(FailedWrite, LeavesWhatStoodAtTheNameUntilARunSucceeds) {
    const bool link = GetParam();
    const fs::path dir = scratch_dir(std::string("snapshot_replace_failed_write_") + (link ? "link" : "file"));
    const fs::path work = dir / "work";
    fs::create_directory(work);
    write_file(work / "master_nml", example_config());
    if (link) fs::create_symlink("lost.mat", work / "vorn_geometry.mat");
    else write_file(work / "vorn_geometry.mat", older_snapshot);
    const std::string before = entries_of(work);
    const int status = exit_status_of(start_program(work, dir, [] {
        const rlimit limit = {3 << 20, 3 << 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO) < 0) _exit(124);
        std::signal(SIGXFSZ, SIG_IGN);
    }));
    const std::string err = read_file(dir / "run.err");
    EXPECT_EQ(status, 1) << err;
    EXPECT_TRUE(err.starts_with(" vorn_geometry.mat: not written: write failed: EFBIG (File too large)\n")) << err;
    EXPECT_EQ(entries_of(work), before) << "what stood at the name changed, or a file was left beside it";
    const std::vector<std::string> errors = split_lines(read_file(work / "master_error"));
    EXPECT_TRUE(!errors.empty() && errors.size() <= 4) << errors.size() << " error lines";
    for (const std::string& line : errors) EXPECT_EQ(line, write_error_line);

    EXPECT_EQ(exit_status_of(start_program(work, dir)), 0) << read_file(dir / "run.err");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work / "vorn_geometry.mat")));
    EXPECT_TRUE(read_file(work / "vorn_geometry.mat") == snapshot_of(example_config(), link ? "link" : "file"))
        << "not the run's snapshot";
    EXPECT_EQ(names_in(work), run_files) << "a file at the link's end, or a staged file";
}

INSTANTIATE_TEST_SUITE_P(OlderEntries, FailedWrite, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DanglingLink" : "OlderSnapshot"; });

TEST(SnapshotReplace, ARunPausedWhileAnotherOneWritesEndsWithItsOwnWholeFile) {
    const std::string first_config = example_config();
    const std::string second_config = test_config("single_longitude_geographic");
    const std::string first = snapshot_of(first_config, "first");
    const std::string second = snapshot_of(second_config, "second");
    const fs::path dir = scratch_dir("snapshot_replace_two_runs");
    const fs::path work = dir / "work";
    fs::create_directory(work);
    // The first run is stopped once its first block has reached its staged
    // file; a run that ends before that is tried again.
    bool paused = false;
    for (int attempt = 0; attempt < 5 && !paused; ++attempt) {
        fs::remove(work / "vorn_geometry.mat");
        write_file(work / "master_nml", first_config);
        const pid_t run = start_program(work, dir);
        paused = staged_bytes_written(run, work) && kill(run, SIGSTOP) == 0;
        if (!paused) continue;
        write_file(work / "master_nml", second_config);
        const RunResult second_run = run_program(work);
        EXPECT_EQ(second_run.exit_status, 0) << second_run.err;
        EXPECT_TRUE(read_file(work / "vorn_geometry.mat") == second) << "not the second run's snapshot";

        kill(run, SIGCONT);
        EXPECT_EQ(exit_status_of(run), 0) << read_file(dir / "run.err");
        EXPECT_TRUE(read_file(work / "vorn_geometry.mat") == first) << "not the first run's snapshot";
        EXPECT_EQ(names_in(work), run_files);
    }
    EXPECT_TRUE(paused) << "the first run always ended before it could be paused";
}

// The run's own handler of the termination signals: the staged file goes
// with the run (the signals and kinds of staged file: tests/file_output).
TEST(SnapshotReplace, ASignalWhileTheSnapshotIsWrittenLeavesNothingBehind) {
    const fs::path dir = scratch_dir("snapshot_replace_signal");
    const fs::path work = dir / "work";
    fs::create_directory(work);
    // The run is stopped once its first block has reached its staged file,
    // then asked to end; a run that ends before that is tried again.
    bool paused = false;
    for (int attempt = 0; attempt < 5 && !paused; ++attempt) {
        write_file(work / "vorn_geometry.mat", older_snapshot);
        write_file(work / "master_nml", example_config());
        const pid_t run = start_program(work, dir);
        paused = staged_bytes_written(run, work) && kill(run, SIGSTOP) == 0;
        if (!paused) continue;
        kill(run, SIGTERM);
        kill(run, SIGCONT);
        EXPECT_EQ(exit_status_of(run), 128 + SIGTERM) << read_file(dir / "run.err");
        EXPECT_EQ(read_file(work / "vorn_geometry.mat"), older_snapshot);
        EXPECT_EQ(names_in(work), run_files);
    }
    EXPECT_TRUE(paused) << "the run always ended before it could be paused";
}

// A name that the run refuses at the opening, or cannot replace at its end.
enum class Refusal { folder, read_only, mounted, sticky };

struct RefusedCase {
    std::string name;
    Refusal refusal;
    std::string reason;                    // after " vorn_geometry.mat: not written: "
    std::vector<std::string> error_lines;  // "master_error" after the run
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedName : public ::testing::TestWithParam<RefusedCase> {};

// The read-only file is its runner's own, with mode 0444: root's run would
// write it, so root's test runs it as another user.  The sticky folder's file
// is another user's, with mode 0666, and its run a third user's.  Each run is
// made from a copy of the program in a folder that every user may reach.
TEST_P(RefusedName, EndsWithStatusOneAndLeavesTheNameAsItWas) {
    const RefusedCase& c = GetParam();
    VORN_SKIP_UNLESS(c.refusal == Refusal::mounted  ? needs_namespaces()
                     : c.refusal == Refusal::sticky ? needs_root("gives the older snapshot another owner")
                                                    : "");
    const uid_t runner = c.refusal == Refusal::sticky                        ? third_user
                         : c.refusal == Refusal::read_only && geteuid() == 0 ? other_user
                                                                             : geteuid();
    const uid_t owner = c.refusal == Refusal::sticky ? other_user : runner;
    const bool mounted = c.refusal == Refusal::mounted, change_user = runner != geteuid();
    const fs::path dir = scratch_dir("snapshot_replace_refused_" + c.name);
    const SharedScratch shared(c.refusal == Refusal::sticky);
    const fs::path& work = shared.path();
    const fs::path program = work / "vorn_create_geo";
    fs::copy_file(VORN_PROGRAM, program);
    fs::permissions(program, fs::perms(0755));
    write_file(work / "master_nml", example_config());
    fs::permissions(work / "master_nml", fs::perms(0644));
    write_file(work / "master_error", earlier_error_line + "\n");
    ASSERT_EQ(chown((work / "master_error").c_str(), runner, static_cast<gid_t>(-1)), 0);
    const fs::path older = work / (mounted ? "mounted.mat" : "vorn_geometry.mat");
    if (c.refusal == Refusal::folder) fs::create_directory(older);
    else write_file(older, older_snapshot);
    ASSERT_EQ(chown(older.c_str(), owner, static_cast<gid_t>(-1)), 0);
    fs::permissions(older, fs::perms(c.refusal == Refusal::read_only ? 0444 : 0666));
    if (mounted) write_file(work / "vorn_geometry.mat", "");
    const std::string before = entries_of(work);
    const auto prepare = [&] {
        if ((mounted && (!enter_namespaces() ||
                         mount("mounted.mat", "vorn_geometry.mat", nullptr, MS_BIND, nullptr) != 0)) ||
            (change_user && !become_user(runner)))
            _exit(124);
    };
    const int status = exit_status_of(start_program(work, dir, prepare, program));
    const std::string err = read_file(dir / "run.err");
    EXPECT_EQ(status, 1) << err;
    EXPECT_TRUE(err.starts_with(" vorn_geometry.mat: not written: " + c.reason + "\n")) << err;
    EXPECT_NE(err.find("IEEE floating-point exception traps enabled"), std::string::npos) << "no orderly end: " << err;
    EXPECT_TRUE(read_file(dir / "run.out").ends_with(" Writing using file vorn_geometry.mat\n"));
    EXPECT_EQ(entries_of(work), before) << "what stood at the name changed, or a file was left beside it";
    EXPECT_EQ(split_lines(read_file(work / "master_error")), c.error_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedName,
    ::testing::Values(
        // Nothing is written, so "master_error" keeps its older text.
        RefusedCase{"Folder", Refusal::folder, "a folder stands at the name", {earlier_error_line}},
        // One line for each run of refused bytes with the same text, not one per byte.
        RefusedCase{"ReadOnly", Refusal::read_only,
                    "the older file may not be written: EACCES (Permission denied)",
                    {write_error_line, " saveit_3d:Error in writing the output file.", write_error_line,
                     " snap_geo: Error in writing the output file."}},
        RefusedCase{"Mounted", Refusal::mounted, "a file is mounted on the name", {write_error_line}},
        RefusedCase{"Sticky", Refusal::sticky,
                    "the folder does not let this user replace it (another user's file in a sticky folder, or an "
                    "append-only folder)",
                    {write_error_line}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vorn::test
