/*
 * Builds the global geometry records for tests in two ways. By hand, set_grid_axes fills the axis
 * arrays and set_cells numbers the active cells. From a configuration, build_geometry runs the
 * program's own reader and build steps inside a scratch folder, then puts the working folder back.
 */
#include "support/geometry_setup.hpp"

#include <filesystem>
#include <string>
#include <unistd.h>

#include "geometry/cell_status.hpp"
#include "geometry/frame.hpp"
#include "geometry/grids.hpp"
#include "geometry/init_geometry.hpp"
#include "geometry/records.hpp"
#include "geometry/records_testing.hpp"
#include "geometry/voxels.hpp"
#include "support/test_support.hpp"
#include "units/config_file.hpp"
#include "units/units.hpp"

namespace vorn::test {

namespace {

template <class Axis>
int fill_axis(Axis& axis, std::initializer_list<double> values) {
    int n = 0;
    // Axes are indexed from 1: values {0.5, 1, 2} go to axis(1), axis(2) and axis(3), and the
    // count 3 is returned.
    for (double value : values) axis(++n) = value;
    return n;
}

}  // namespace

void set_grid_axes(std::initializer_list<double> p, std::initializer_list<double> q,
                   std::initializer_list<double> l) {
    GrGrid& g = gr_grid;
    g.gr_np = fill_axis(g.gr_p, p);
    g.gr_nq = fill_axis(g.gr_q, q);
    g.gr_nl = fill_axis(g.gr_l, l);
}

void set_cells(const std::function<int(int ip, int iq, int il)>& kind) {
    GrGrid& g = gr_grid;
    int voxels = 0;
    // Cells lie between consecutive axis points, so an axis of n points has n - 1 cells.
    for (int il = 1; il <= g.gr_nl - 1; ++il)
        for (int ip = 1; ip <= g.gr_np - 1; ++ip)
            for (int iq = 1; iq <= g.gr_nq - 1; ++iq) {
                const int status = kind(ip, iq, il);
                // A positive kind takes the next voxel number and any other kind is stored as
                // given: kinds 1, a non-positive code, 1 store 1, that code, 2.
                g.gr_stat(ip, iq, il) = status > 0 ? ++voxels : status;
            }
    cmn_g_voxel.g_v_dimension = voxels;
}

CornerFaces round_corner_faces(int v, int k) {
    const CmnGVoxel& x = cmn_g_voxel;
    // Corners 2 and 3 take the high p face, corners 3 and 4 the high q face, and corner 1 takes
    // both low faces.
    const bool high_p = k == 2 || k == 3;
    const bool high_q = k == 3 || k == 4;
    return {high_p ? x.g_v_face_ph(v) : x.g_v_face_pl(v), high_q ? x.g_v_face_qh(v) : x.g_v_face_ql(v)};
}

std::string test_config(std::string_view name) {
    return read_file(std::filesystem::path(VORN_SOURCE_DIR) / "tests" / "configs" / (std::string(name) + ".nml"));
}

void build_geometry(std::string_view config, BuildStep last) {
    namespace fs = std::filesystem;
    reset_geometry_records();
    // Saved so that the working folder can be restored once the configuration has been read from
    // the scratch folder.
    const fs::path home = fs::current_path();
    // A folder of this process's own: ctest runs the test programs side by side.
    const fs::path dir = scratch_dir("geometry_setup_" + std::to_string(::getpid()));
    write_file(dir / "master_nml", config);
    fs::current_path(dir);
    open_config_file();
    read_gr_input();
    // Rewound after NML_GR_INPUT is read, so later reads of unit 1 start from the file's
    // beginning.
    rewind_config_file();
    set_mag(cmn_gr_input.GR_I_MAG_TYPE);
    // BuildStep values run frame < grid < status < voxels, so each step runs only when last
    // reaches it; set_mag runs for every value.
    if (last >= BuildStep::grid) create_grid();
    if (last >= BuildStep::status) set_status();
    if (last >= BuildStep::voxels) create_voxel();
    close_unit(config_unit);
    fs::current_path(home);
}

}  // namespace vorn::test
