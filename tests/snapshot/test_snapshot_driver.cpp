// The snapshot driver: description and flags, the default file name, the
// preamble, and a file that is refused or may not be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "snapshot/snapshot_fixture.hpp"
#include "support/privileges.hpp"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

// Ten preamble records: the three times first, then the seven flags in the argument order of
// init_snap_shot.
const std::vector<std::string> preamble_names = {"e_t_c",   "p_ut",     "p_sod",      "geo_flag",  "ph_flag",
                                                 "eq_flag", "st_flag",  "cov_flag",   "co_st_flag", "innov_flag"};

// Drops trailing blanks; for an all-blank name find_last_not_of gives npos, and npos + 1 wraps to
// 0, so the result is empty.
std::string trimmed(const FileName& name) {
    std::string text(name.begin(), name.end());
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Seconds from 2000-01-01 12:00:00 to 10000-01-01 12:00:00: 20 Gregorian
// cycles of 146097 days.
constexpr double year_10000 = 20.0 * 146097.0 * 86400.0;

// Time 0.0 is 2000-01-01 12:00:00, and the name is blank-padded to 255 characters, of which
// "vorn_state_pql_20000101_120000.mat" takes 34; 3600.5 seconds shows as 13:00:00, the half second
// not appearing.
TEST(TimestampFilename, LabelDateAndTimeOfDayBlankPadded) {
    const FileName name = timestamp_filename("vorn_state_pql", 0.0);
    EXPECT_EQ(std::string(name.begin(), name.end()),
              "vorn_state_pql_20000101_120000.mat" + std::string(255 - 34, ' '));
    EXPECT_EQ(trimmed(timestamp_filename("vorn_state_pql", 1.0e9)), "vorn_state_pql_20310909_134640.mat");
    EXPECT_EQ(trimmed(timestamp_filename("vorn_state_pql", -1.0e9)), "vorn_state_pql_19680424_101320.mat");
    EXPECT_EQ(trimmed(timestamp_filename("vorn_state_pql", 3600.5)), "vorn_state_pql_20000101_130000.mat");
}

// A label of "run", two blanks, a nul and a blank keeps only "run"; 43200 seconds is half a day
// past noon, so the name falls on the next midnight; an empty label leaves the name starting with
// its underscore.
TEST(TimestampFilename, LabelLosesTrailingBlanksAndNuls) {
    EXPECT_EQ(trimmed(timestamp_filename(std::string_view("run  \0 ", 7), 43200.0)), "run_20000102_000000.mat");
    EXPECT_EQ(trimmed(timestamp_filename("", 0.0)), "_20000101_120000.mat");
}

// Year 10000 needs five digits, so the year field becomes four asterisks; one day earlier is
// 9999-12-31, which still fits.
TEST(TimestampFilename, YearBeyondFourDigitsIsAsterisks) {
    EXPECT_EQ(trimmed(timestamp_filename("vorn_state_pql", year_10000)), "vorn_state_pql_****0101_120000.mat");
    EXPECT_EQ(trimmed(timestamp_filename("vorn_state_pql", year_10000 - 86400.0)),
              "vorn_state_pql_99991231_120000.mat");
}

using InitSnapShot = SnapshotTest;

// A count of 25 is stored as 20 and only 20 characters are copied; the next call with count 8
// overwrites the first 8 and leaves "ijklmnopqrst" from before.
TEST_F(InitSnapShot, CountIsCutToTwentyCharacters) {
    const std::int32_t none[7] = {};
    init_snap_shot("abcdefghijklmnopqrstuvwxy", 25, none);
    EXPECT_EQ(cmn_snap_shot.snap_shot_spec_len, 20);
    EXPECT_EQ(std::string(cmn_snap_shot.snap_shot_spec.data(), 20), "abcdefghijklmnopqrst");

    init_snap_shot("geometry  ", 8, none);
    EXPECT_EQ(cmn_snap_shot.snap_shot_spec_len, 8);
    EXPECT_EQ(std::string(cmn_snap_shot.snap_shot_spec.data(), 20), "geometryijklmnopqrst");
}

// Counts of 0 and -3 are stored as given, but no character is copied, so the earlier "geometry"
// stays in the description.
TEST_F(InitSnapShot, CountOfZeroOrBelowIsKeptAndCopiesNothing) {
    const std::int32_t none[7] = {};
    init_snap_shot("geometry", 8, none);
    init_snap_shot("XXXXXXXX", 0, none);
    EXPECT_EQ(cmn_snap_shot.snap_shot_spec_len, 0);
    init_snap_shot("XXXXXXXX", -3, none);
    EXPECT_EQ(cmn_snap_shot.snap_shot_spec_len, -3);
    EXPECT_EQ(std::string(cmn_snap_shot.snap_shot_spec.data(), 8), "geometry");
}

// Each pass sets exactly one argument to 1 and expects its own field alone to be 1, so a swapped
// pair of flags shows up as two failures naming the argument and field.
TEST_F(InitSnapShot, EachArgumentSetsItsOwnFlag) {
    // Argument order geo, ph, eq, st, cov, co_st, innov.
    const std::int32_t* const fields[7] = {&cmn_snap_shot.geo_flag, &cmn_snap_shot.ph_flag,
                                           &cmn_snap_shot.eq_flag,  &cmn_snap_shot.st_flag,
                                           &cmn_snap_shot.cov_flag, &cmn_snap_shot.co_st_flag,
                                           &cmn_snap_shot.innov_flag};
    for (int k = 0; k < 7; ++k) {
        std::int32_t flags[7] = {};
        flags[k] = 1;
        init_snap_shot("x", 1, flags);
        for (int j = 0; j < 7; ++j) EXPECT_EQ(*fields[j], j == k ? 1 : 0) << "argument " << k << ", flag " << j;
    }
}

// After all seven were 1, values of 2 and -1 give 0 just like 0 does, and only the arguments equal
// to 1 (eq and innov) leave their flags on.
TEST_F(InitSnapShot, OnlyExactlyOneSwitchesOnAndEveryCallReplacesAllFlags) {
    const std::int32_t all[7] = {1, 1, 1, 1, 1, 1, 1};
    init_snap_shot("x", 1, all);
    const std::int32_t odd[7] = {2, -1, 1, 0, 2, -1, 1};
    init_snap_shot("x", 1, odd);
    const CmnSnapShot& s = cmn_snap_shot;
    EXPECT_EQ(s.geo_flag, 0);
    EXPECT_EQ(s.ph_flag, 0);
    EXPECT_EQ(s.eq_flag, 1);
    EXPECT_EQ(s.st_flag, 0);
    EXPECT_EQ(s.cov_flag, 0);
    EXPECT_EQ(s.co_st_flag, 0);
    EXPECT_EQ(s.innov_flag, 1);
}

using SnapShot = SnapshotTest;

// After the reset every flag is 0, so no section follows the ten preamble records, and the chosen
// name is echoed on standard output.
TEST_F(SnapShot, WithoutInitTheFileIsThePreambleAlone) {
    const std::string out = take_snapshot("plain.mat");
    EXPECT_EQ(out, " Writing using file plain.mat\n");
    const MatFileWalk file = walk("plain.mat");
    ASSERT_EQ(file.problem, "");
    EXPECT_EQ(file.names(), preamble_names);
}

// The name comes from pi_begin_utc plus p_sod: 1.0e9 - 100 + 100 = 1.0e9, which is 2031-09-09
// 13:46:40 as in the timestamp test; the empty name takes this default.
TEST_F(SnapShot, PreambleHoldsTimesAndFlags) {
    e_equation.e_t_c = 5.25;
    cmn_physics_input.pi_begin_utc = 1.0e9 - 100.0;
    cmn_physics_input.p_sod = 100.0;
    const std::int32_t flags[7] = {0, 0, 0, 0, 1, 0, 0};  // cov_flag alone selects no section
    const std::string out = take_snapshot("", flags);
    const std::string name = "vorn_state_pql_20310909_134640.mat";
    EXPECT_EQ(out, " Writing using file " + name + "\n");

    const MatFileWalk file = walk(name);
    ASSERT_EQ(file.problem, "");
    ASSERT_EQ(file.names(), preamble_names);
    // The second time, p_ut, is that same sum, 1.0e9, written beside e_t_c and p_sod.
    const double times[3] = {5.25, 1.0e9, 100.0};
    for (int k = 0; k < 10; ++k) {
        const MatRecord& r = file.records[static_cast<std::size_t>(k)];
        // Times are written as type 0 with 64-bit floats, and flags as type 20 with 32-bit
        // integers, each as a 1 by 1 matrix.
        EXPECT_EQ(r.type, k < 3 ? 0 : 20) << r.name;
        EXPECT_EQ(r.mrows, 1);
        EXPECT_EQ(r.ncols, 1);
        if (k < 3) EXPECT_EQ(file.float64_at(r, 0), times[k]) << r.name;
        else EXPECT_EQ(file.int32_at(r, 0), r.name == "cov_flag" ? 1 : 0) << r.name;
    }
}

TEST_F(SnapShot, PreambleListsTheFlagsInArgumentOrder) {
    // Values other than 1 call no section, so each field can carry its own mark.
    CmnSnapShot& s = cmn_snap_shot;
    s.geo_flag = 2;
    s.ph_flag = 3;
    s.eq_flag = 4;
    s.st_flag = 5;
    s.cov_flag = 6;
    s.co_st_flag = 7;
    s.innov_flag = 8;
    take_snapshot("marks.mat");
    const MatFileWalk file = walk("marks.mat");
    ASSERT_EQ(file.records.size(), 10u);
    // Records 3 to 9 must carry the marks 2 to 8 in the same order as the fields were set.
    for (int k = 0; k < 7; ++k) EXPECT_EQ(file.int32_at(file.records[static_cast<std::size_t>(3 + k)], 0), 2 + k);
}

// An empty name, a name of blanks, one of blanks and nuls, or one starting with a tab or a nul is
// unusable; the default then uses time 0, and "given.mat" must never be created from the rest of
// such a name.
TEST_F(SnapShot, UnusableNamesTakeTheDefault) {
    const std::string default_name = "vorn_state_pql_20000101_120000.mat";
    const std::string_view unusable[] = {"", "      ", std::string_view(" \0  \0", 5), "\tgiven.mat",
                                         std::string_view("\0given.mat", 10)};
    for (std::string_view name : unusable) {
        const std::string out = take_snapshot(name);
        EXPECT_EQ(out, " Writing using file " + default_name + "\n");
        ASSERT_TRUE(fs::exists(dir_ / default_name));
        EXPECT_EQ(walk(default_name).records.size(), 10u);
        fs::remove(dir_ / default_name);
        EXPECT_FALSE(fs::exists(dir_ / "given.mat"));
    }
}

// With p_sod at 0, the default name for year 10000 has asterisks in place of the year, and a
// single blank counts as no name.
TEST_F(SnapShot, DefaultNameOfAYearBeyond9999) {
    cmn_physics_input.pi_begin_utc = year_10000;
    take_snapshot(" ");
    EXPECT_TRUE(fs::exists(dir_ / "vorn_state_pql_****0101_120000.mat"));
}

// Leading blanks stay in the name, trailing blanks are dropped both in the file name and in the
// echoed line, and a 300-character name is cut to its first 255.
TEST_F(SnapShot, GivenNameIsUsedWholeWithItsLeadingBlanks) {
    EXPECT_EQ(take_snapshot(" lead.mat"), " Writing using file  lead.mat\n");
    EXPECT_TRUE(fs::exists(dir_ / " lead.mat"));
    EXPECT_FALSE(fs::exists(dir_ / "lead.mat"));

    EXPECT_EQ(take_snapshot("trail.mat   "), " Writing using file trail.mat\n");
    EXPECT_TRUE(fs::exists(dir_ / "trail.mat"));

    const std::string long_name(300, 'n');
    take_snapshot(long_name);
    EXPECT_TRUE(fs::exists(dir_ / long_name.substr(0, 255)));
}

// The older file is 100000 bytes long; the last record ending at the new file size shows that the
// leftover bytes were cut off.
TEST_F(SnapShot, OlderLongerFileLeavesNoTrailingBytes) {
    write_file(dir_ / "old.mat", std::string(100000, 'x'));
    take_snapshot("old.mat");
    const MatFileWalk file = walk("old.mat");
    EXPECT_EQ(file.problem, "");
    ASSERT_EQ(file.records.size(), 10u);
    EXPECT_EQ(file.records.back().end(), file.bytes.size());
    EXPECT_TRUE(snap_shot_written());
}

// The same state written twice gives identical bytes, so a second call replaces the file rather
// than appending to it.
TEST_F(SnapShot, EveryCallWritesTheWholeFileAgain) {
    cmn_physics_input.p_sod = 1.5;
    take_snapshot("again.mat");
    const std::string first = read_file(dir_ / "again.mat");
    take_snapshot("again.mat");
    EXPECT_EQ(read_file(dir_ / "again.mat"), first);
}

// A file that the run's user may not write (0444, for a user who is not root;
// root may write it, and so replaces it): every byte of the snapshot is
// refused, with one error line for the preamble, the file stays as it was,
// and the next snapshot, to a name that may be written, counts as written
// again.  Played in a child that leaves root, in a folder it may reach.
TEST_F(SnapShot, FileThatMayNotBeWrittenReportsAnErrorLineAndFailure) {
    const SharedScratch shared;
    const fs::path older = shared.path() / "read_only.mat";
    write_file(older, "an older snapshot");
    fs::permissions(older, fs::perms(0444));
    // The child's own file, which root's child is not.
    ASSERT_EQ(chown(older.c_str(), geteuid() == 0 ? other_user : geteuid(), static_cast<gid_t>(-1)), 0);
    std::string written;  // in the child: whether each snapshot counts as written
    // The second lambda hands the child's written string back as run.observed.
    const ChildRun run = run_in_child(
        [&] {
            const int none = open("/dev/null", O_WRONLY);
            // If leaving root, changing folder or silencing standard output fails, the child
            // returns with written empty, and the "01" check fails.
            if (!leave_root() || chdir(shared.path().c_str()) != 0 || dup2(none, STDOUT_FILENO) < 0) return;
            snap_shot("read_only.mat");
            written += snap_shot_written() ? '1' : '0';
            snap_shot("fine.mat");
            written += snap_shot_written() ? '1' : '0';
            flush_all_units();
        },
        [&] { return written; });
    ASSERT_TRUE(run.returned) << run.report;
    EXPECT_EQ(run.observed, "01");
    EXPECT_EQ(run.report,
              " read_only.mat: not written: the older file may not be written: EACCES (Permission denied)\n");
    EXPECT_EQ(error_lines(), std::vector<std::string>{error_line});
    EXPECT_EQ(read_file(older), "an older snapshot");
    EXPECT_EQ(walk_mat_file(read_file(shared.path() / "fine.mat")).names(), preamble_names);
    // Only the two named files remain in the folder, so the refused write left no other file
    // behind.
    EXPECT_EQ(names_in(shared.path()), (std::vector<std::string>{"fine.mat", "read_only.mat"}));
}

// A folder at the name is refused at the opening: no byte is written, so no
// error line either, the folder keeps what it holds, and the snapshot counts
// as not written.
TEST_F(SnapShot, FolderAtTheNameIsRefusedAndNothingIsWritten) {
    // A file inside the folder lets the test check that the refused snapshot neither removed nor
    // replaced what the folder holds.
    fs::create_directory(dir_ / "folder.mat");
    write_file(dir_ / "folder.mat" / "inside", "kept");
    ::testing::internal::CaptureStderr();
    const std::string out = take_snapshot("folder.mat");
    // The refusal goes to standard error, while standard output still shows the chosen name.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), " folder.mat: not written: a folder stands at the name\n");
    EXPECT_EQ(out, " Writing using file folder.mat\n");
    EXPECT_FALSE(snap_shot_written());
    EXPECT_EQ(error_lines(), std::vector<std::string>{});
    EXPECT_EQ(names_in(dir_ / "folder.mat"), std::vector<std::string>{"inside"});
    EXPECT_EQ(read_file(dir_ / "folder.mat" / "inside"), "kept");
}

}  // namespace
}  // namespace vorn::test
