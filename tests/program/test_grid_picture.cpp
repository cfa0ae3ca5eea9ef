// examples/plot_grid.py on the snapshot of each test configuration: the
// picture is written, and the meridian panel outlines every voxel of its
// longitude, no more and no fewer, as counted here from gr_stat of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "snapshot/mat_file_walk.hpp"
#include "support/geometry_setup.hpp"
#include "support/test_support.hpp"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> config_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(VORN_SOURCE_DIR) / "tests" / "configs"))
        if (entry.path().extension() == ".nml") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The voxels of longitude column il (from 1): the positive cells of column il
// of gr_stat, which holds one column of (gr_np - 1)(gr_nq - 1) cells per il.
int voxels_in_column(const MatFileWalk& file, int il) {
    const MatRecord& stat = *file.find("gr_stat");
    int count = 0;
    for (int k = 0; k < stat.mrows; ++k)
        if (file.int32_at(stat, static_cast<std::size_t>(il - 1) * stat.mrows + k) > 0) ++count;
    return count;
}

struct Drawn {
    int outlines = -1;
    int column = -1;
};

// The script's line "drew N voxel outlines at longitude L (index il); ...".
Drawn drawn(const std::string& out) {
    std::smatch line;
    if (!std::regex_search(out, line, std::regex("drew (\\d+) voxel outlines at longitude \\S+ \\(index (\\d+)\\)")))
        return {};
    return {std::stoi(line[1]), std::stoi(line[2])};
}

// The script run in `where` with these arguments.
RunResult draw(const fs::path& where, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/python3", VORN_SOURCE_DIR "/examples/plot_grid.py"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_command(where, argv);
}

void expect_png(const fs::path& picture) {
    ASSERT_TRUE(fs::is_regular_file(picture)) << picture;
    const std::string bytes = read_file(picture);
    EXPECT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

class GridPicture : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // ctest runs the tests side by side: a folder for each test.
        dir_ = scratch_dir(std::string("grid_picture_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        write_file(dir_ / "master_nml", test_config(GetParam()));
        const RunResult run = run_program(dir_);
        ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
        file_ = walk_mat_file(read_file(dir_ / "vorn_geometry.mat"));
        ASSERT_EQ(file_.problem, "");
        ASSERT_NE(file_.find("gr_stat"), nullptr);
        ASSERT_NE(file_.find("gr_l"), nullptr);
    }

    fs::path dir_;
    MatFileWalk file_;
};

// By default the first longitude, and the picture beside the snapshot, not in
// the folder the script runs in.
TEST_P(GridPicture, FirstLongitudeBesideTheSnapshot) {
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directory(elsewhere);
    const RunResult run = draw(elsewhere, {"../vorn_geometry.mat"});
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    expect_png(dir_ / "grid.png");
    EXPECT_FALSE(fs::exists(elsewhere / "grid.png"));
    const Drawn seen = drawn(run.out);
    EXPECT_EQ(seen.column, 1) << run.out;
    EXPECT_EQ(seen.outlines, voxels_in_column(file_, 1)) << run.out;
}

// --longitude a little east of the middle column's start takes that column.
TEST_P(GridPicture, NearestLongitudeToTheOneAsked) {
    const MatRecord& l = *file_.find("gr_l");
    const int columns = l.ncols - 1;
    const int middle = (columns + 1) / 2;
    const double start = file_.float64_at(l, middle - 1);
    const double step = file_.float64_at(l, middle) - start;
    const RunResult run = draw(dir_, {"vorn_geometry.mat", "middle.png", "--longitude", std::to_string(start + 0.3 * step)});
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    expect_png(dir_ / "middle.png");
    const Drawn seen = drawn(run.out);
    EXPECT_EQ(seen.column, middle) << run.out;
    EXPECT_EQ(seen.outlines, voxels_in_column(file_, middle)) << run.out;
}

// A lower boundary above the cut-off leaves a grid without voxels: the
// picture still shows the Earth and the field lines.
TEST(GridPictureWithoutVoxels, DrawsNoOutline) {
    const fs::path dir = scratch_dir("grid_picture_without_voxels");
    std::string config = test_config("regional_geographic");
    const std::string boundary = "GR_I_GALT_LOWBDRY = 100.0E3";
    ASSERT_NE(config.find(boundary), std::string::npos);
    config.replace(config.find(boundary), boundary.size(), "GR_I_GALT_LOWBDRY = 1600.0E3");
    write_file(dir / "master_nml", config);
    ASSERT_EQ(run_program(dir).exit_status, 0);
    const RunResult run = draw(dir, {"vorn_geometry.mat"});
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    expect_png(dir / "grid.png");
    EXPECT_EQ(drawn(run.out).outlines, 0) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Configs, GridPicture, ::testing::ValuesIn(config_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace vorn::test
