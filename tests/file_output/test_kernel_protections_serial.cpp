// The kernel's protections of files in shared sticky folders decide for the
// snapshot's file as they decide for a shell's ">": another user's empty file
// or FIFO planted under the name is refused where fs.protected_regular and
// fs.protected_fifos say so, and the run's output goes to nobody else.  The
// settings belong to the whole system: each test sets one for its own
// duration and puts it back, and these tests run alone.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "support/privileges.hpp"
#include "support/snapshot_file_fixture.hpp"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

// A setting of /proc/sys/fs held at a value for the object's lifetime.
class FsSetting {
public:
    FsSetting(const std::string& name, const std::string& value) : path_("/proc/sys/fs/" + name) {
        std::ifstream(path_) >> old_;
        std::ofstream(path_) << value;
        std::string now;
        std::ifstream(path_) >> now;
        set_ = now == value;
    }
    ~FsSetting() {
        if (!old_.empty()) std::ofstream(path_) << old_;
    }
    FsSetting(const FsSetting&) = delete;
    FsSetting& operator=(const FsSetting&) = delete;
    // "" when the setting holds its value, else what the test needs.
    std::string missing() const { return set_ ? "" : "needs a writable " + path_; }

private:
    std::string path_;
    std::string old_;
    bool set_ = false;
};

using KernelProtections = SnapshotFileTest;

// Another user's file, planted under the name in a sticky folder that
// everyone may write.
fs::path planted(const SharedScratch& shared, bool fifo) {
    const fs::path name = shared.path() / "vorn_geometry.mat";
    if (fifo) mkfifo(name.c_str(), 0666);
    else write_file(name, "");
    chmod(name.c_str(), 0666);
    lchown(name.c_str(), other_user, other_user);
    return name;
}

TEST_F(KernelProtections, AnotherUsersEmptyFileIsNeitherWrittenNorReplacedUnderProtectedRegular) {
    VORN_SKIP_UNLESS(needs_root("plants the file as another user and sets fs.protected_regular"));
    const FsSetting setting("protected_regular", "2");
    VORN_SKIP_UNLESS(setting.missing());
    const SharedScratch shared(true);
    const fs::path name = planted(shared, false);
    const ChildRun run = run_in_child(
        [&] {
            umask(077);
            if (open_byte_output(snapshot_unit, name.string())) write_bytes(snapshot_unit, "new", 3);
            close_byte_output(snapshot_unit);
        },
        [] { return std::string(byte_output_failed() ? "failed" : "written"); });
    EXPECT_EQ(run.observed, "failed");
    EXPECT_EQ(run.report, " " + name.string() + ": open for writing failed: EACCES (Permission denied)\n");
    struct stat status;
    ASSERT_EQ(stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, other_user);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(names_in(shared.path()), std::vector<std::string>{"vorn_geometry.mat"});
}

TEST_F(KernelProtections, AnotherUsersFifoReceivesNothingUnderProtectedFifos) {
    VORN_SKIP_UNLESS(needs_root("plants the FIFO as another user and sets fs.protected_fifos"));
    const FsSetting setting("protected_fifos", "2");
    VORN_SKIP_UNLESS(setting.missing());
    const SharedScratch shared(true);
    const fs::path name = planted(shared, true);
    // A reader is there, so that a permitted open would not wait.
    const int reader = open(name.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string report = abnormal_end_report([&] {
        if (open_byte_output(snapshot_unit, name.string())) write_bytes(snapshot_unit, "new", 3);
        close_byte_output(snapshot_unit);
    });
    EXPECT_NE(report.find(" Error " + std::to_string(EACCES) + ":  " + std::strerror(EACCES) + "\n"),
              std::string::npos) << report;
    char received;
    EXPECT_EQ(read(reader, &received, 1), 0) << "the FIFO received a byte";
    close(reader);
}

}  // namespace
}  // namespace vorn::test
