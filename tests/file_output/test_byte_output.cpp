// The byte output of unit 10: results, buffering in blocks, the names that
// are refused at the opening, an older file that the run may not write, and
// the failures found when a block is written.
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run_end/abnormal_end.hpp"
#include "run_end/end_hooks.hpp"
#include "support/privileges.hpp"
#include "support/snapshot_file_fixture.hpp"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

using ByteOutput = SnapshotFileTest;

// In a child: the files of the process may not grow beyond `size` bytes, and
// a write beyond fails (EFBIG) rather than ending the process.
void limit_file_size(rlim_t size) {
    const rlimit limit = {size, size};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(95);
    std::signal(SIGXFSZ, SIG_IGN);
}

TEST_F(ByteOutput, BytesReachTheFileInOrder) {
    open_snapshot();
    std::string expected;
    for (int k = 0; k < 300; ++k) {
        ASSERT_EQ(write_byte(snapshot_unit, static_cast<std::uint8_t>(k)), 0);
        expected += static_cast<char>(k);
    }
    ASSERT_EQ(write_bytes(snapshot_unit, "tail", 4), 0);
    ASSERT_EQ(write_bytes(snapshot_unit, nullptr, 0), 0);
    EXPECT_EQ(snapshot_bytes(), expected + "tail");
    EXPECT_FALSE(byte_output_failed());
}

TEST_F(ByteOutput, MoreThanOneBlock) {
    // Three and a half blocks, partly byte by byte across a block boundary.
    std::string data(byte_block_size * 7 / 2, '\0');
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 7919) >> 5);
    open_snapshot();
    const std::size_t head = byte_block_size - 3;
    ASSERT_EQ(write_bytes(snapshot_unit, data.data(), head), 0);
    for (std::size_t k = head; k < head + 10; ++k)
        ASSERT_EQ(write_byte(snapshot_unit, static_cast<std::uint8_t>(data[k])), 0);
    ASSERT_EQ(write_bytes(snapshot_unit, data.data() + head + 10, data.size() - head - 10), 0);
    EXPECT_TRUE(snapshot_bytes() == data);
    EXPECT_TRUE(error_lines().empty());
}

TEST_F(ByteOutput, RefusalCodes) {
    EXPECT_EQ(write_byte(-1, 0), byte_unit_negative);
    EXPECT_EQ(write_byte(snapshot_unit, 0), byte_unit_not_connected);
    open_snapshot();
    EXPECT_EQ(write_byte(11, 0), byte_unit_not_connected);
    EXPECT_EQ(write_bytes(11, "ab", 2), byte_unit_not_connected);
    EXPECT_TRUE(byte_output_failed());
    EXPECT_EQ(write_byte(snapshot_unit, 'x'), 0);
    EXPECT_EQ(snapshot_bytes(), "x");
    // The byte output itself writes no line for a refused byte: that is the caller's.
    EXPECT_TRUE(error_lines().empty());
}

TEST_F(ByteOutput, AnOlderLongerFileIsReplacedWhole) {
    write_file(dir_ / "vorn_geometry.mat", std::string(5000, 'o'));
    open_snapshot("vorn_geometry.mat");
    ASSERT_EQ(write_bytes(snapshot_unit, "new", 3), 0);
    EXPECT_EQ(snapshot_bytes("vorn_geometry.mat"), "new");

    // Opened again with nothing written: empty, not the old text.
    open_snapshot("vorn_geometry.mat");
    EXPECT_EQ(snapshot_bytes("vorn_geometry.mat"), "");
}

TEST_F(ByteOutput, OpeningAnotherFileClosesTheFirst) {
    open_snapshot("first.mat");
    ASSERT_EQ(write_bytes(snapshot_unit, "one", 3), 0);
    open_snapshot("second.mat");
    ASSERT_EQ(write_bytes(snapshot_unit, "two", 3), 0);
    EXPECT_EQ(read_file(dir_ / "first.mat"), "one");
    EXPECT_EQ(snapshot_bytes("second.mat"), "two");
}

// flush_all_units writes the buffer to the staged file, which has no name
// until closing: the older file stands meanwhile, and no other name appears.
TEST_F(ByteOutput, TheStagedFileTakesTheBytesAndTheNameOnlyAtClosing) {
    write_file(dir_ / "out.mat", "older");
    open_snapshot();
    ASSERT_EQ(write_bytes(snapshot_unit, "abc", 3), 0);
    flush_all_units();
    EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"master_error", "out.mat"}));
    EXPECT_EQ(staged_file_size(getpid(), dir_), 3);
    EXPECT_EQ(read_file(dir_ / "out.mat"), "older");
    EXPECT_EQ(snapshot_bytes(), "abc");
    EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"master_error", "out.mat"}));
}

// The file may not grow beyond a block and a half: the second block fails
// part-way, the third whole, and the last part at closing.  A failure is not
// known before its block is written; the reason is said once, each failed
// block has its line in unit 7, and the older file stays with no other file.
TEST_F(ByteOutput, EachFailedBlockHasItsLineAndTheOlderFileStays) {
    write_file(dir_ / "out.mat", "an older snapshot");
    std::string seen;
    const ChildRun run = run_in_child(
        [&] {
            limit_file_size(byte_block_size * 3 / 2);
            open_byte_output(snapshot_unit, "out.mat");
            const std::string data(3 * byte_block_size + 1, 'n');
            write_bytes(snapshot_unit, data.data(), 2 * byte_block_size);
            seen = byte_output_failed() ? "failed;" : "buffered;";
            write_bytes(snapshot_unit, data.data(), data.size() - 2 * byte_block_size);
            close_byte_output(snapshot_unit);
        },
        [&] {
            flush_all_units();
            return seen + (byte_output_failed() ? "failed" : "written");
        });
    EXPECT_TRUE(run.returned) << run.report;
    EXPECT_EQ(run.observed, "buffered;failed");
    EXPECT_EQ(run.report, " out.mat: not written: write failed: EFBIG (File too large)\n");
    EXPECT_EQ(read_file(dir_ / "out.mat"), "an older snapshot");
    EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"master_error", "out.mat"}));
    EXPECT_EQ(error_lines(), std::vector<std::string>(3, error_line));
}

// An abnormal end writes the buffered block, and counts it as failed, without
// a line of its own: the run already ends with its report.
TEST_F(ByteOutput, AnAbnormalEndWritesTheLastBlockQuietly) {
    const ChildRun run = run_in_child(
        [] {
            // Room for the report on standard error, not for the bytes.
            limit_file_size(4096);
            open_byte_output(snapshot_unit, "out.mat");
            const std::string data(8192, 'n');
            write_bytes(snapshot_unit, data.data(), data.size());
            subscript_out_of_range(1, 0, "GR_L", vorn::SourceLocation::current());
        },
        [] { return std::string(byte_output_failed() ? "failed" : "written"); });
    EXPECT_TRUE(run.ended_abnormally);
    EXPECT_EQ(run.observed, "failed");
    EXPECT_EQ(run.report.find("not written"), std::string::npos) << run.report;
    EXPECT_TRUE(error_lines().empty());
}

// A name refused at the opening: the unit stays unconnected, the failure
// state is set, one line on standard error says why, and the folder and the
// file at the name stay as they were.
struct RefusedName {
    std::string name;
    bool other_user;                // the run is another user's, in a shared folder
    std::function<void()> plant;    // in the test's folder, before the run
    std::function<void()> prepare;  // in the child, before the opening
    std::string path;               // given to open_byte_output
    std::string kept;               // a file whose text must stay, or ""
    std::string line;               // on standard error
};

void PrintTo(const RefusedName& row, std::ostream* out) { *out << row.name; }

class RefusedNames : public SnapshotFileTest, public ::testing::WithParamInterface<RefusedName> {};

TEST_P(RefusedNames, LeaveTheUnitUnconnectedAndTheFolderAsItWas) {
    const RefusedName& row = GetParam();
    if (row.other_user) use_shared_folder();
    row.plant();
    const std::vector<std::string> names = names_in_folder();
    const std::string kept = row.kept.empty() ? "" : read_file(dir_ / row.kept);
    std::string seen;
    const ChildRun run = run_in_child(
        [&] {
            row.prepare();
            if (row.other_user && !leave_root()) _exit(91);
            seen = open_byte_output(snapshot_unit, row.path) ? "connected" : "refused";
            if (write_byte(snapshot_unit, 'x') == byte_unit_not_connected) seen += ";not connected";
            close_byte_output(snapshot_unit);
        },
        [&] { return seen + (byte_output_failed() ? ";failed" : ";written"); });
    if (row.other_user) {
        fs::permissions(dir_, fs::perms::all);
        if (fs::exists(dir_ / "locked")) fs::permissions(dir_ / "locked", fs::perms::all);
    }
    EXPECT_EQ(run.observed, "refused;not connected;failed") << run.report;
    // Standard error is the held file itself in one row.
    const std::string said = run.report + (fs::exists(dir_ / "errors.txt") ? read_file(dir_ / "errors.txt") : "");
    EXPECT_EQ(said, row.line + "\n");
    EXPECT_EQ(names_in_folder(), names);
    if (!row.kept.empty()) {
        EXPECT_EQ(read_file(dir_ / row.kept), kept);
    }
    EXPECT_TRUE(error_lines().empty());
}

// In a child: `file` as the standard stream `stream`.
void hold_as(const char* file, int stream) {
    if (dup2(open(file, stream == STDIN_FILENO ? O_RDONLY : O_WRONLY | O_APPEND), stream) < 0) _exit(94);
}

// "out.mat": a second name of `file`, which the child holds after `prepare`.
RefusedName held(const std::string& name, const std::string& file, const std::string& what,
                 const std::function<void()>& prepare) {
    return {name,
            false,
            [file] {
                // Standard error's file starts empty: it takes the refusal's line.
                if (!fs::exists(file)) write_file(file, file == "errors.txt" ? "" : "the text of " + file + "\n");
                fs::create_hard_link(file, "out.mat");
            },
            prepare,
            "out.mat",
            file == "errors.txt" ? "" : file,
            " out.mat: not written: it is " + what + ", a file that the run holds"};
}

const auto nothing = [] {};
const auto an_older_file = [] { write_file("out.mat", "an older snapshot"); };

INSTANTIATE_TEST_SUITE_P(
    Opening, RefusedNames,
    ::testing::Values(
        RefusedName{"Folder", false, [] { fs::create_directory("out.mat"); }, nothing, "out.mat", "",
                    " out.mat: not written: a folder stands at the name"},
        RefusedName{"MissingFolder", false, nothing, nothing, "no_such_folder/out.mat", "",
                    " no_such_folder/out.mat: not written: open failed: ENOENT (No such file or directory)"},
        RefusedName{"PathThroughAFile", false, [] { write_file("plain", "a file"); }, nothing, "plain/out.mat",
                    "plain", " plain/out.mat: not written: open failed: ENOTDIR (Not a directory)"},
        RefusedName{"UnsearchableFolder", true,
                    [] {
                        fs::create_directory("locked");
                        write_file("locked/out.mat", "an older snapshot");
                        fs::permissions("locked", fs::perms(0600));
                    },
                    nothing, "locked/out.mat", "",
                    " locked/out.mat: not written: stat failed: EACCES (Permission denied)"},
        RefusedName{"FolderTakesNoNewFile", true,
                    [] {
                        an_older_file();
                        fs::permissions("out.mat", fs::perms(0666));
                        fs::permissions(".", fs::perms(0555));
                    },
                    nothing, "out.mat", "out.mat", " out.mat: not written: open failed: EACCES (Permission denied)"},
        RefusedName{"NoDescriptorLeft", false, an_older_file,
                    [] {
                        // The folder takes the last descriptor allowed.
                        const int next = dup(STDIN_FILENO);
                        close(next);
                        const rlimit limit = {static_cast<rlim_t>(next + 1), static_cast<rlim_t>(next + 1)};
                        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(95);
                    },
                    "out.mat", "out.mat", " out.mat: not written: open failed: EMFILE (Too many open files)"},
        held("StandardInput", "input.txt", "standard input", [] { hold_as("input.txt", STDIN_FILENO); }),
        held("StandardOutput", "report.txt", "standard output", [] { hold_as("report.txt", STDOUT_FILENO); }),
        held("StandardError", "errors.txt", "standard error", [] { hold_as("errors.txt", STDERR_FILENO); }),
        held("Configuration", "master_nml", "master_nml", [] { open_config_file(); }),
        held("ErrorFile", "master_error", "master_error", nothing)),
    [](const auto& info) { return info.param.name; });

// A file of mode 0444, opened by a run that the mode holds (a user who is not
// root): connected for reading only, every byte refused, one line in unit 7
// for the writer's run of refused bytes, and the file unchanged.
TEST_F(ByteOutput, AnOlderFileThatMayNotBeWrittenIsOpenedForReading) {
    use_shared_folder();
    write_file(dir_ / "older.mat", "older");
    fs::permissions(dir_ / "older.mat", fs::perms(0444));
    const ChildRun run = run_in_child(
        [] {
            if (!leave_root()) _exit(90);
            open_byte_output(snapshot_unit, "older.mat");
        },
        [] {
            std::string seen = write_byte(snapshot_unit, 'x') == byte_unit_read_only ? "refused;" : "taken;";
            const std::int32_t geo_flag = 1;
            saveit(snapshot_unit, &geo_flag, 1, 1, 1, "geo_flag", 8);
            close_byte_output(snapshot_unit);
            seen += byte_output_failed() ? "failed" : "written";
            flush_all_units();
            return seen;
        });
    ASSERT_TRUE(run.returned) << run.report << " exit " << run.exit_status;
    EXPECT_EQ(run.observed, "refused;failed");
    EXPECT_EQ(run.report, " older.mat: not written: the older file may not be written: EACCES (Permission denied)\n");
    EXPECT_EQ(read_file(dir_ / "older.mat"), "older");
    EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"master_error", "older.mat"}));
    EXPECT_EQ(error_lines(), std::vector<std::string>(1, error_line));
}

}  // namespace
}  // namespace vorn::test
