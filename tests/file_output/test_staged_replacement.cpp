// The snapshot's staged file and the one rename that puts it in place of the
// name: whatever stands at the name is replaced and what it led to is not
// touched, the new file's mode, the file with no name or with a hidden one,
// folders that do not let the run replace the name, failed steps, and the
// ends of a run by a signal that leave nothing behind.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <regex>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "format/free_format.hpp"
#include "run_end/abnormal_end_testing.hpp"
#include "run_end/floating_point.hpp"
#include "run_end/termination_signals.hpp"
#include "support/privileges.hpp"
#include "support/snapshot_file_fixture.hpp"
#include "support/system_call_faults.hpp"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

const std::string older = "an older snapshot, longer than the new bytes";
const std::vector<std::string> older_only = {"master_error", "out.mat"};

// Writes a block and a half to "out.mat", as the writers do: the first block
// reaches the staged file.
void write_a_block_and_a_half() {
    open_byte_output(snapshot_unit, "out.mat");
    const std::string data(byte_block_size * 3 / 2, 'n');
    write_bytes_reporting(snapshot_unit, data.data(), data.size());
}

// The child's last word: whether the file was written, once unit 7 is out.
std::string outcome() {
    flush_all_units();
    return byte_output_failed() ? "failed" : "written";
}

enum class Staging { unnamed, hidden };

std::string staging_name(Staging staging) { return staging == Staging::unnamed ? "Unnamed" : "Hidden"; }

void PrintTo(Staging staging, std::ostream* out) { *out << staging_name(staging); }

// In a child: a file system that makes no file without a name, for `hidden`.
void stage(Staging staging) {
    if (staging == Staging::hidden && !refuse_unnamed_files(EOPNOTSUPP)) _exit(90);
}

const auto both_stagings = ::testing::Values(Staging::unnamed, Staging::hidden);

// A run in a child that stages as asked and writes "out.mat" under `mask`;
// its stat afterwards, the child's outcome checked.
struct stat written_in_child(Staging staging, mode_t mask) {
    const ChildRun run = run_in_child(
        [&] {
            stage(staging);
            umask(mask);
            write_a_block_and_a_half();
            close_byte_output(snapshot_unit);
        },
        outcome);
    EXPECT_EQ(run.observed, "written") << run.report;
    struct stat status = {};
    EXPECT_EQ(stat("out.mat", &status), 0);
    return status;
}

// A row of a table prints as its name, which also names its test.
template <class Row>
    requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

const auto by_name = [](const auto& info) { return info.param.name; };

using StagedFile = SnapshotFileTest;

// --- What stands at the name ------------------------------------------------

// An entry at "out.mat", planted with what it leads to in the folder "store":
// there the older text in a file of one name, or nothing.
struct StandingEntry {
    std::string name;
    bool needs_root;
    std::function<void()> plant;
};

class WhatStandsAtTheName : public SnapshotFileTest, public ::testing::WithParamInterface<StandingEntry> {};

TEST_P(WhatStandsAtTheName, IsReplacedByARegularFileAndWhatItLedToIsUntouched) {
    if (GetParam().needs_root) {
        VORN_SKIP_UNLESS(needs_root("makes a device node"));
    }
    fs::create_directory(dir_ / "store");
    GetParam().plant();
    const std::vector<std::string> store = names_in(dir_ / "store");
    std::string seen;
    const ChildRun run = run_in_child(
        [&] {
            alarm(60);  // an entry opened by mistake (a FIFO) would hold the run
            write_a_block_and_a_half();
            seen = names_in(dir_ / "store") == store ? "store unchanged;" : "store changed;";
            close_byte_output(snapshot_unit);
        },
        [&] { return seen + outcome(); });
    EXPECT_EQ(run.observed, "store unchanged;written") << run.report << " signal " << run.signal;
    EXPECT_EQ(run.report, "");
    struct stat status;
    ASSERT_EQ(lstat("out.mat", &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, static_cast<off_t>(byte_block_size * 3 / 2));
    EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"master_error", "out.mat", "store"}));
    EXPECT_EQ(names_in(dir_ / "store"), store);
    for (const std::string& name : store) {
        EXPECT_EQ(read_file(dir_ / "store" / name), older);
        ASSERT_EQ(stat(("store/" + name).c_str(), &status), 0);
        EXPECT_EQ(status.st_nlink, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, WhatStandsAtTheName,
    ::testing::Values(
        StandingEntry{"RegularFile", false, [] { write_file("out.mat", older); }},
        StandingEntry{"LinkToAFileOutside", false,
                      [] {
                          write_file("store/older.mat", older);
                          fs::create_symlink(fs::absolute("store/older.mat"), "out.mat");
                      }},
        StandingEntry{"LinkToAFolder", false, [] { fs::create_symlink(fs::absolute("store"), "out.mat"); }},
        // Nothing is made at the end of a dangling link (the store stays empty).
        StandingEntry{"DanglingLink", false, [] { fs::create_symlink("store/new.mat", "out.mat"); }},
        StandingEntry{"OneNameOfAHardLinkedFile", false,
                      [] {
                          write_file("store/older.mat", older);
                          fs::create_hard_link("store/older.mat", "out.mat");
                      }},
        StandingEntry{"Fifo", false, [] { ASSERT_EQ(mkfifo("out.mat", 0666), 0); }},
        StandingEntry{"Socket", false,
                      [] {
                          sockaddr_un address = {};
                          address.sun_family = AF_UNIX;
                          std::strcpy(address.sun_path, "out.mat");
                          const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                          ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                          close(fd);
                      }},
        StandingEntry{"DeviceNode", true, [] { ASSERT_EQ(mknod("out.mat", S_IFCHR | 0666, makedev(1, 7)), 0); }}),
    by_name);

// --- The new file's mode ------------------------------------------------------

// The older file at the name, and the new file's permission bits with umask
// 027: a regular file of the run's user, in the group that the new file gets,
// hands on its bits (less set-ID and sticky bits); any other older file, or
// none, gives a new file's mode.  The new file is the run's.
struct OlderFile {
    std::string name;
    bool needs_root;
    bool exists;
    uid_t owner;  // -1: the run's user
    gid_t group;  // -1: the run's group
    mode_t mode;
    mode_t new_mode;
};

constexpr uid_t runs_user = static_cast<uid_t>(-1);
constexpr gid_t runs_group = static_cast<gid_t>(-1);

class NewFileMode : public SnapshotFileTest, public ::testing::WithParamInterface<std::tuple<OlderFile, Staging>> {};

TEST_P(NewFileMode, KeepsOnlyTheBitsOfTheRunsOwnFile) {
    const auto& [file, staging] = GetParam();
    if (file.needs_root) {
        VORN_SKIP_UNLESS(needs_root("gives the older file another owner or group"));
    }
    if (file.exists) {
        write_file("out.mat", older);
        ASSERT_EQ(chown("out.mat", file.owner, file.group), 0);
        ASSERT_EQ(chmod("out.mat", file.mode), 0);
    }
    const struct stat status = written_in_child(staging, 027);
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_EQ(status.st_gid, getegid());
    EXPECT_EQ(status.st_mode & 07777, file.new_mode);
    EXPECT_EQ(status.st_size, static_cast<off_t>(byte_block_size * 3 / 2));
    EXPECT_EQ(names_in_folder(), older_only);
}

INSTANTIATE_TEST_SUITE_P(
    Older, NewFileMode,
    ::testing::Combine(
        ::testing::Values(OlderFile{"None", false, false, runs_user, runs_group, 0, 0640},
                          OlderFile{"OwnFile", false, true, runs_user, runs_group, 0600, 0600},
                          OlderFile{"OwnFileWithSetIdBits", false, true, runs_user, runs_group, 06751, 0751},
                          OlderFile{"OwnReadOnlyFileOfRoot", true, true, runs_user, runs_group, 0444, 0444},
                          OlderFile{"OwnFileWithoutPermissionsOfRoot", true, true, runs_user, runs_group, 0, 0},
                          OlderFile{"OwnFileOfAnotherGroup", true, true, runs_user, other_user, 0600, 0640},
                          OlderFile{"AnotherUsersFile", true, true, other_user, other_user, 0606, 0640}),
        both_stagings),
    [](const auto& info) { return std::get<0>(info.param).name + staging_name(std::get<1>(info.param)); });

// A set-group-ID folder of another group gives the new file that group: an
// older file of the run's user in the same group hands on its bits, so a
// snapshot made private in a shared group folder stays private.
using SetGroupIdFolder = SnapshotFileTest;

TEST_F(SetGroupIdFolder, AFileOfTheRunsUserInTheFoldersGroupKeepsItsBits) {
    VORN_SKIP_UNLESS(needs_root("gives the folder another group"));
    ASSERT_EQ(chown(dir_.c_str(), static_cast<uid_t>(-1), other_user), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 02755), 0);
    write_file("out.mat", older);
    ASSERT_EQ(chown("out.mat", static_cast<uid_t>(-1), other_user), 0);
    ASSERT_EQ(chmod("out.mat", 0600), 0);
    for (const Staging staging : {Staging::unnamed, Staging::hidden}) {
        const struct stat status = written_in_child(staging, 022);
        EXPECT_EQ(status.st_gid, other_user) << staging_name(staging);
        EXPECT_EQ(status.st_mode & 07777, 0600u) << staging_name(staging);
    }
}

// An ACL in its extended attribute's form: version 2, then tag, permissions
// and id of each entry, lowest byte first.
std::string acl_attribute(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string attribute = le32(2);
    for (const auto& [tag, permissions, id] : entries)
        attribute += le32(tag | (permissions << 16)) + le32(static_cast<std::int64_t>(id));
    return attribute;
}

std::string access_acl(const char* path) {
    char value[256];
    const ssize_t size = getxattr(path, "system.posix_acl_access", value, sizeof value);
    return size < 0 ? "" : std::string(value, static_cast<std::size_t>(size));
}

// A folder's default ACL gives the new file the mode and access ACL of any
// file made there with mode 0666, whatever the umask.
TEST_F(StagedFile, TheFoldersDefaultAclGivesTheModeAndAclOfAFileMadeThere) {
    fs::create_directory("acl");
    constexpr std::uint32_t user_obj = 0x01, user = 0x02, group_obj = 0x04, mask = 0x10, other = 0x20, none = ~0u;
    const std::string acl = acl_attribute(
        {{user_obj, 6, none}, {user, 6, other_user}, {group_obj, 4, none}, {mask, 6, none}, {other, 0, none}});
    if (setxattr("acl", "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the file system keeps no default ACL: " << std::strerror(errno);
    const mode_t saved = umask(077);
    close(open("acl/reference", O_WRONLY | O_CREAT | O_EXCL, 0666));
    open_snapshot("acl/out.mat");
    write_bytes(snapshot_unit, "new", 3);
    EXPECT_EQ(snapshot_bytes("acl/out.mat"), "new");
    umask(saved);
    struct stat made, reference;
    ASSERT_EQ(stat("acl/out.mat", &made), 0);
    ASSERT_EQ(stat("acl/reference", &reference), 0);
    EXPECT_EQ(made.st_mode & 07777, reference.st_mode & 07777);
    EXPECT_NE(reference.st_mode & 0777, 0600u) << "the default ACL gave nothing beyond the umask";
    EXPECT_FALSE(access_acl("acl/reference").empty());
    EXPECT_EQ(access_acl("acl/out.mat"), access_acl("acl/reference"));
}

// --- The hidden name -----------------------------------------------------------

// Where no file without a name can be made, or the kernel will not name one,
// the staged file gets a hidden name, its owner's alone (0600) while it is
// written whatever the umask, and the result is the same.
struct UnnamedFileRefusal {
    std::string name;
    long call;
    int error;
    std::uint32_t flag;
    unsigned flags_argument;
};

class HiddenName : public SnapshotFileTest, public ::testing::WithParamInterface<UnnamedFileRefusal> {};

TEST_P(HiddenName, IsPrivateWhileWrittenAndGoneOnceTheFileTakesTheName) {
    write_file(dir_ / "out.mat", older);
    struct stat before;
    ASSERT_EQ(stat("out.mat", &before), 0);
    std::string while_written;
    const ChildRun run = run_in_child(
        [&] {
            const UnnamedFileRefusal& refusal = GetParam();
            if (!refuse_system_call(refusal.call, refusal.error, refusal.flag, refusal.flags_argument)) _exit(90);
            umask(0);
            write_a_block_and_a_half();
            for (const std::string& name : names_in_folder()) {
                struct stat status;
                if (stat(name.c_str(), &status) != 0) continue;
                while_written += name;
                if (name.starts_with(".")) while_written += " " + std::to_string(status.st_mode & 07777);
                while_written += "\n";
            }
            close_byte_output(snapshot_unit);
        },
        [&] { return while_written + outcome(); });
    ASSERT_TRUE(run.returned) << run.report;
    const std::regex hidden_then_older(R"(\.out\.mat\.[0-9a-f]{16} 384\nmaster_error\nout\.mat\nwritten)");
    EXPECT_TRUE(std::regex_match(run.observed, hidden_then_older)) << run.observed;
    struct stat after;
    ASSERT_EQ(stat("out.mat", &after), 0);
    EXPECT_EQ(after.st_size, static_cast<off_t>(byte_block_size * 3 / 2));
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(names_in_folder(), older_only);
    EXPECT_EQ(run.report, "");
}

INSTANTIATE_TEST_SUITE_P(
    Refused, HiddenName,
    ::testing::Values(UnnamedFileRefusal{"NoFileWithoutAName", SYS_openat, EOPNOTSUPP, O_TMPFILE, 2},
                      UnnamedFileRefusal{"KernelWillNotNameIt", SYS_linkat, ENOENT, AT_EMPTY_PATH, 4}),
    by_name);

// --- Folders that do not let the run replace the name -------------------------

const std::string not_replaceable =
    ": not written: the folder does not let this user replace it (another user's file in a sticky folder, or an "
    "append-only folder)\n";

// Another user's empty file of mode 0666 planted under the name in a sticky
// folder, with a second name elsewhere, for a run of a third user: neither
// written nor replaced, and no staged file is left.
TEST_F(StagedFile, AnotherUsersFileInAStickyFolderIsNeitherWrittenNorReplaced) {
    VORN_SKIP_UNLESS(needs_root("plants a file as another user for a run of a third"));
    use_shared_folder(true);
    const SharedScratch elsewhere;
    write_file("vorn_geometry.mat", "");
    ASSERT_EQ(chmod("vorn_geometry.mat", 0666), 0);
    ASSERT_EQ(chown("vorn_geometry.mat", other_user, other_user), 0);
    fs::create_hard_link("vorn_geometry.mat", elsewhere.path() / "second_name");
    const ChildRun run = run_in_child(
        [] {
            if (!become_user(third_user)) _exit(91);
            if (open_byte_output(snapshot_unit, "vorn_geometry.mat")) write_bytes(snapshot_unit, "new", 3);
            close_byte_output(snapshot_unit);
        },
        outcome);
    EXPECT_EQ(run.observed, "failed");
    EXPECT_EQ(run.report, " vorn_geometry.mat" + not_replaceable);
    struct stat status;
    ASSERT_EQ(stat("vorn_geometry.mat", &status), 0);
    EXPECT_EQ(status.st_uid, other_user);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(status.st_nlink, 2u);
    EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"master_error", "vorn_geometry.mat"}));
    EXPECT_EQ(error_lines(), std::vector<std::string>{error_line});
}

// A folder in which names may be added but none removed: the older file
// stays, and the staged file, which cannot be removed, is named as left.
TEST_F(StagedFile, AnAppendOnlyFolderKeepsTheOlderFileAndNamesTheStagedFileLeft) {
    VORN_SKIP_UNLESS(needs_root("makes a folder append-only"));
    write_file(dir_ / "out.mat", older);
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    ASSERT_EQ(ioctl(folder, FS_IOC_GETFLAGS, &flags), 0);
    const int plain = flags;
    flags |= FS_APPEND_FL;
    if (ioctl(folder, FS_IOC_SETFLAGS, &flags) != 0) {
        close(folder);
        GTEST_SKIP() << "the file system makes no folder append-only: " << std::strerror(errno);
    }
    const ChildRun run = run_in_child(
        [] {
            write_a_block_and_a_half();
            close_byte_output(snapshot_unit);
        },
        outcome);
    flags = plain;
    ioctl(folder, FS_IOC_SETFLAGS, &flags);
    close(folder);
    EXPECT_EQ(run.observed, "failed");
    const std::string refusal = " out.mat" + not_replaceable;
    ASSERT_TRUE(run.report.starts_with(refusal)) << run.report;
    const std::string rest = run.report.substr(refusal.size());
    std::smatch left;
    ASSERT_TRUE(std::regex_match(
        rest, left, std::regex(R"( out\.mat: its staged file (\.out\.mat\.[0-9a-f]{16}) is left in the folder\n)")))
        << run.report;
    EXPECT_EQ(read_file(dir_ / "out.mat"), older);
    EXPECT_EQ(names_in_folder(), (std::vector<std::string>{left[1], "master_error", "out.mat"}));
    EXPECT_EQ(error_lines(), std::vector<std::string>{error_line});
}

// --- A failed step at closing ---------------------------------------------------

// How a step is made to fail in the child, and its line on standard error.
struct FailedStep {
    std::string name;
    bool needs_namespaces;
    std::function<void()> bring_about;
    std::string line;
};

class FailedStepAtClosing : public SnapshotFileTest, public ::testing::WithParamInterface<FailedStep> {};

TEST_P(FailedStepAtClosing, IsNamedWithItsReasonAndLeavesTheOlderFile) {
    if (GetParam().needs_namespaces) {
        VORN_SKIP_UNLESS(needs_namespaces());
    }
    write_file(dir_ / "out.mat", older);
    write_file(dir_ / "mounted.mat", "a mounted file");
    const ChildRun run = run_in_child(
        [] {
            GetParam().bring_about();
            write_a_block_and_a_half();
            close_byte_output(snapshot_unit);
        },
        outcome);
    EXPECT_EQ(run.observed, "failed");
    EXPECT_EQ(run.report, " out.mat: not written: " + GetParam().line + "\n");
    EXPECT_EQ(read_file(dir_ / "out.mat"), older);
    EXPECT_EQ(read_file(dir_ / "mounted.mat"), "a mounted file");
    EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"master_error", "mounted.mat", "out.mat"}));
    EXPECT_EQ(error_lines(), std::vector<std::string>{error_line});
}

void refuse(long call, int error) {
    if (!refuse_system_call(call, error)) _exit(95);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedStepAtClosing,
    ::testing::Values(
        FailedStep{"Fsync", false, [] { refuse(SYS_fsync, EIO); }, "fsync failed: EIO (Input/output error)"},
        FailedStep{"Rename", false, [] { refuse(rename_system_call, EXDEV); },
                   "rename failed: EXDEV (Invalid cross-device link)"},
        FailedStep{"HiddenRename", false,
                   [] {
                       stage(Staging::hidden);
                       refuse(rename_system_call, EIO);
                   },
                   "rename failed: EIO (Input/output error)"},
        FailedStep{"MountedFile", true,
                   [] {
                       if (!enter_namespaces() || mount("mounted.mat", "out.mat", nullptr, MS_BIND, nullptr) != 0)
                           _exit(94);
                   },
                   "a file is mounted on the name"}),
    by_name);

// --- Ends of the run ----------------------------------------------------------

// The run's own abnormal end, here for a report that cannot be written,
// removes the staged file before the file takes the name.
class AbnormalEnd : public SnapshotFileTest, public ::testing::WithParamInterface<Staging> {};

TEST_P(AbnormalEnd, WhileTheReportIsWrittenLeavesTheOlderFile) {
    write_file(dir_ / "out.mat", older);
    const ChildRun run = run_in_child([] {
        set_abnormal_end_observer(nullptr);
        stage(GetParam());
        dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
        FreeLine(output_unit) << "the report's last line";
        write_a_block_and_a_half();
        close_byte_output(snapshot_unit);
    });
    EXPECT_EQ(run.signal, SIGABRT);
    EXPECT_NE(run.report.find(" Error 28:  No space left on device\n"), std::string::npos) << run.report;
    EXPECT_NE(run.report.find(" Unit:  6\n"), std::string::npos) << run.report;
    EXPECT_EQ(read_file(dir_ / "out.mat"), older);
    EXPECT_EQ(names_in_folder(), older_only);
}

INSTANTIATE_TEST_SUITE_P(Staged, AbnormalEnd, both_stagings, [](const auto& info) { return staging_name(info.param); });

// A SIGFPE that another process sends while the hidden name stands ends the
// run abnormally with its fixed report, and the hidden file is gone.
TEST_F(StagedFile, ASentSigfpeEndsTheRunAbnormallyAndLeavesNoFile) {
    write_file(dir_ / "out.mat", older);
    const ChildRun run = run_in_child([this] {
        stage(Staging::hidden);
        start_floating_point_mode();
        write_a_block_and_a_half();
        if (names_in_folder().size() != older_only.size() + 1) _exit(96);
        kill(getpid(), SIGFPE);
    });
    EXPECT_EQ(run.signal, SIGABRT) << "exit status " << run.exit_status;
    EXPECT_NE(run.report.find(" Floating-point exception:  SIGFPE sent by another process"), std::string::npos)
        << run.report;
    EXPECT_EQ(read_file(dir_ / "out.mat"), older);
    EXPECT_EQ(names_in_folder(), older_only);
}

std::string signal_name(int signal) {
    return signal >= SIGRTMIN ? "RTMIN" + std::to_string(signal - SIGRTMIN) : sigabbrev_np(signal);
}

class SignalEnd : public SnapshotFileTest, public ::testing::WithParamInterface<std::tuple<int, Staging>> {};

TEST_P(SignalEnd, RemovesTheStagedFileAndEndsWith128AndItsNumber) {
    const auto [signal, staging] = GetParam();
    write_file(dir_ / "out.mat", older);
    const ChildRun run = run_in_child([signal, staging] {
        stage(staging);
        handle_termination_signals();
        write_a_block_and_a_half();
        raise(signal);
    });
    EXPECT_EQ(run.exit_status, 128 + signal) << "killed by " << run.signal;
    EXPECT_EQ(read_file(dir_ / "out.mat"), older);
    EXPECT_EQ(names_in_folder(), older_only);
}

// A signal due in the instant the call that names the staged file returns:
// every signal is held while the name is made and recorded, so the name is
// removed.
TEST_P(SignalEnd, DueAsTheStagedFileTakesItsNameLeavesNoFile) {
    const auto [signal, staging] = GetParam();
    write_file(dir_ / "out.mat", older);
    const bool unnamed = staging == Staging::unnamed;
    const int status = signal_as_call_returns(unnamed ? SYS_linkat : SYS_openat, unnamed ? 0 : O_EXCL, signal,
                                              [staging] {
                                                  stage(staging);
                                                  handle_termination_signals();
                                                  write_a_block_and_a_half();
                                                  close_byte_output(snapshot_unit);
                                              });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) << "wait status " << status;
    EXPECT_EQ(read_file(dir_ / "out.mat"), older);
    EXPECT_EQ(names_in_folder(), older_only);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnd,
                         ::testing::Combine(::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPROF, SIGSEGV, SIGRTMIN + 1),
                                            both_stagings),
                         [](const auto& info) {
                             return signal_name(std::get<0>(info.param)) + staging_name(std::get<1>(info.param));
                         });

TEST_F(StagedFile, ASignalEndsProcessOneOfAContainerToo) {
    VORN_SKIP_UNLESS(needs_namespaces());
    write_file(dir_ / "out.mat", older);
    // Process 1 of a new process namespace takes no signal's default action.
    const ChildRun run = run_in_child([] {
        exit_as_process_one([] {
            stage(Staging::hidden);
            handle_termination_signals();
            write_a_block_and_a_half();
            raise(SIGTERM);
        });
    });
    EXPECT_EQ(run.exit_status, 128 + SIGTERM);
    EXPECT_EQ(read_file(dir_ / "out.mat"), older);
    EXPECT_EQ(names_in_folder(), older_only);
}

TEST_F(StagedFile, ASignalIgnoredFromTheStartStaysIgnoredAsSigpipeIs) {
    const ChildRun run = run_in_child([] {
        std::signal(SIGHUP, SIG_IGN);
        handle_termination_signals();
        raise(SIGHUP);
        raise(SIGPIPE);
    });
    EXPECT_TRUE(run.returned) << "exit status " << run.exit_status << ", signal " << run.signal;
}

}  // namespace
}  // namespace vorn::test
