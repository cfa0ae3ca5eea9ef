// examples/plot_grid.py: the geometry its meridian panel rests on, the
// picture with the altitude shell, a grid without voxels, and the one line
// that answers a file it cannot use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <future>
#include <numbers>
#include <string>
#include <vector>

#include "snapshot/mat_file_walk.hpp"
#include "support/geometry_setup.hpp"
#include "support/test_support.hpp"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

// The script run in `where` with these arguments; after a picture it prints
// how many axes the figure holds: the two panels and one per colour bar.
RunResult draw(const fs::path& where, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                     "import sys; sys.path.insert(0, sys.argv.pop(1)); import plot_grid; "
                                     "plot_grid.main(); import matplotlib.pyplot as plt; "
                                     "print(len(plt.gcf().axes), 'axes')",
                                     VORN_SOURCE_DIR "/examples"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_command(where, argv);
}

std::vector<double> elements(const MatFileWalk& file, std::string_view name) {
    const MatRecord* record = file.find(name);
    if (record == nullptr) ADD_FAILURE() << "no variable " << name;
    std::vector<double> values;
    for (std::size_t k = 0; record != nullptr && k < record->elements; ++k)
        values.push_back(file.float64_at(*record, k));
    return values;
}

struct InPlane {
    double from_axis, height;
};

bool inside(const std::array<InPlane, 4>& outline, InPlane point) {
    bool in = false;
    for (std::size_t i = 0, j = 3; i < 4; j = i++) {
        const InPlane a = outline[i], b = outline[j];
        if ((a.height > point.height) != (b.height > point.height) &&
            point.from_axis < b.from_axis + (point.height - b.height) * (a.from_axis - b.from_axis) / (a.height - b.height))
            in = !in;
    }
    return in;
}

class GridPicture : public ::testing::TestWithParam<std::string> {};

// The meridian panel draws corners 1 to 4 of each voxel in the meridian
// plane of its cell's low longitude, as they go round the voxel's face there.
// The magnetic centre lies mid-cell; turned into that plane it falls inside
// their outline.  The picture, with the master_nml beside the snapshot,
// names the shell and has a colour bar for each panel.
TEST_P(GridPicture, OutlinesVoxelsInTheirMeridianPlane) {
    const fs::path dir = scratch_dir("grid_picture_" + GetParam());
    write_file(dir / "master_nml", test_config(GetParam()));
    ASSERT_EQ(run_program(dir).exit_status, 0);
    const MatFileWalk file = walk_mat_file(read_file(dir / "vorn_geometry.mat"));
    const MatRecord* stat = file.find("gr_stat");
    ASSERT_NE(stat, nullptr);
    const std::vector<double> l = elements(file, "gr_l"), rotate = elements(file, "d_rotate"),
                              corners = elements(file, "agrid");
    const std::array<std::vector<double>, 3> centre_g = {elements(file, "g_v_g_x"), elements(file, "g_v_g_y"),
                                                         elements(file, "g_v_g_z")},
                                             centre_m = {elements(file, "g_v_m_x"), elements(file, "g_v_m_y"),
                                                         elements(file, "g_v_m_z")};
    ASSERT_EQ(rotate.size(), 9u);

    int voxels = 0, failures = 0;
    for (int il = 0; il < stat->ncols; ++il) {
        const double c = std::cos(l.at(il) * std::numbers::pi / 180), s = std::sin(l.at(il) * std::numbers::pi / 180);
        for (int cell = 0; cell < stat->mrows; ++cell) {
            const int voxel = file.int32_at(*stat, static_cast<std::size_t>(il) * stat->mrows + cell);
            if (voxel <= 0) continue;
            ++voxels;
            const std::size_t k = static_cast<std::size_t>(voxel - 1);
            // Into the magnetic frame from the voxel's own centre, which the
            // file holds in both frames: the eccentric dipole's shift drops out.
            std::array<InPlane, 4> outline;
            double off_plane = 0.0;  // Earth radii
            for (std::size_t corner = 0; corner < 4; ++corner) {
                std::array<double, 3> m;
                for (std::size_t j = 0; j < 3; ++j) {
                    m[j] = centre_m[j].at(k);
                    for (std::size_t i = 0; i < 3; ++i)
                        m[j] += rotate[i + 3 * j] * (corners.at(24 * k + 3 * corner + i) - centre_g[i].at(k));
                }
                off_plane = std::max(off_plane, std::abs(c * m[1] - s * m[0]) / 6371200.0);
                outline[corner] = {c * m[0] + s * m[1], m[2]};
            }
            const bool centre_inside =
                inside(outline, {std::hypot(centre_m[0].at(k), centre_m[1].at(k)), centre_m[2].at(k)});
            // Rounding leaves some 1e-16.
            if ((off_plane > 1e-12 || !centre_inside) && ++failures <= 5)
                ADD_FAILURE() << "voxel " << voxel << ": corners up to " << off_plane
                              << " Earth radii off the plane of longitude " << l.at(il)
                              << (centre_inside ? "" : "; its centre outside their outline");
        }
    }
    EXPECT_GT(voxels, 0);
    EXPECT_EQ(failures, 0);

    const RunResult run = draw(dir, {"vorn_geometry.mat"});
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\naltitude shell 90 to 2000 km (master_nml); voxel centres from "), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n4 axes\n"), std::string::npos) << run.out;
    EXPECT_EQ(read_file(dir / "grid.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

INSTANTIATE_TEST_SUITE_P(Configs, GridPicture, ::testing::Values("full_circle_dipole", "polar_eccentric"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A lower boundary above the field lines leaves no voxel.  The shell is
// written as the program reads it too: names in any case, D exponents, and a
// comment that names an item.
TEST(GridPictureWithoutVoxels, SaysSoAndDrawsNoColourBar) {
    const fs::path dir = scratch_dir("grid_picture_without_voxels");
    std::string config = example_config();
    for (const auto& [item, written] :
         {std::pair<std::string, std::string>{"GR_I_GALT_LOWBDRY = 90.0E3", "gr_i_galt_lowbdry = 2.5D6"},
          {"GR_I_GALT_HICUTOFF = 2000.0E3", "Gr_I_Galt_HiCutoff = 2.0d6 ! not GR_I_GALT_HICUTOFF = 9.0E6"}}) {
        ASSERT_NE(config.find(item), std::string::npos) << item;
        config.replace(config.find(item), item.size(), written);
    }
    write_file(dir / "master_nml", config);
    ASSERT_EQ(run_program(dir).exit_status, 0);

    const RunResult run = draw(dir, {"vorn_geometry.mat"});
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\naltitude shell 2500 to 2000 km (master_nml); no voxels\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n2 axes\n"), std::string::npos) << run.out;
}

// Each file the script cannot use ends the run with a line that names it; a
// master_nml beside the snapshot without the shell costs a warning only.
TEST(GridPictureOfBadInput, EndsInOneLineNamingTheFile) {
    const fs::path dir = scratch_dir("grid_picture_bad_input");
    write_file(dir / "master_nml", test_config("single_longitude_geographic"));
    ASSERT_EQ(run_program(dir).exit_status, 0);
    const MatFileWalk file = walk_mat_file(read_file(dir / "vorn_geometry.mat"));
    ASSERT_NE(file.find("d_rotate"), nullptr);
    ASSERT_NE(file.find("agrid"), nullptr);
    fs::create_directory(dir / "folder");
    write_file(dir / "text.mat", "not a snapshot\n");
    write_file(dir / "empty.mat", "");
    write_file(dir / "cut.mat", file.bytes.substr(0, file.find("agrid")->data_offset + 800));
    write_file(dir / "preamble.mat", file.bytes.substr(0, file.find("d_rotate")->offset));  // whole records
    write_file(dir / "no_shell_nml", "&NML_GR_INPUT\n  GR_I_GALT_LOWBDRY = 90.0E3\n/\n");
    fs::create_directory(dir / "beside");
    fs::copy_file(dir / "vorn_geometry.mat", dir / "beside" / "vorn_geometry.mat");
    fs::copy_file(dir / "no_shell_nml", dir / "beside" / "master_nml");

    struct BadInput {
        std::vector<std::string> arguments;
        std::string named;
        bool drawn = false;
    };
    const std::vector<BadInput> inputs = {
        {{"missing.mat"}, "missing.mat"},
        {{"folder"}, "folder"},
        {{"text.mat"}, "text.mat"},
        {{"empty.mat"}, "empty.mat"},
        {{"cut.mat"}, "cut.mat"},
        {{"preamble.mat"}, "preamble.mat"},
        {{"vorn_geometry.mat", "text.mat/grid.png"}, "text.mat/grid.png"},
        {{"vorn_geometry.mat", "--nml", "missing_nml"}, "missing_nml"},
        {{"vorn_geometry.mat", "--nml", "no_shell_nml"}, "no_shell_nml"},
        {{"beside/vorn_geometry.mat"}, "beside/master_nml", true},
    };
    // Side by side: most of each run is the interpreter's start.
    std::vector<std::future<RunResult>> runs;
    for (const BadInput& input : inputs)
        runs.push_back(std::async(std::launch::async, [&] { return draw(dir, input.arguments); }));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const RunResult run = runs[i].get();
        SCOPED_TRACE(inputs[i].arguments.back());
        EXPECT_EQ(run.exit_status == 0, inputs[i].drawn) << run.exit_status;
        const std::size_t lines = split_lines(run.err).size();
        EXPECT_TRUE(lines == 1 || lines == 2) << run.err;
        EXPECT_EQ(run.err.find("Traceback"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(inputs[i].named + ": "), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace vorn::test
