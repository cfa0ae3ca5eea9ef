/*
 * Builds the benchmarks' capacity grid by running the geometry setup on a copy of its
 * configuration inside a scratch folder, with unit 6 sent to /dev/null meanwhile. OutputToNull
 * points unit 6 at /dev/null for its lifetime and then back at standard output.
 */
#include "capacity_grid.hpp"

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "geometry/init_geometry.hpp"
#include "geometry/records.hpp"
#include "geometry/records_testing.hpp"
#include "units/config_file.hpp"
#include "units/units.hpp"

namespace vorn::bench {

namespace fs = std::filesystem;

// Builds the capacity grid from its configuration in a scratch folder.
void build_capacity_grid() {
    // Clears the records first, since other benchmarks fill them with grids of their own.
    reset_geometry_records();
    const fs::path home = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("vorn_bench_snapshot_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(VORN_SOURCE_DIR) / "bench" / "capacity" / "master_nml", dir / "master_nml",
                  fs::copy_options::overwrite_existing);
    fs::current_path(dir);
    {
        OutputToNull to_null;
        open_config_file();
        init_geometry();
        close_unit(config_unit);
    }
    fs::current_path(home);
    fs::remove_all(dir);
}

OutputToNull::OutputToNull() : fd_(::open("/dev/null", O_WRONLY)) {
    // Flushes first, so that text already buffered for unit 6 still reaches its earlier target
    // before the reconnection.
    text_unit(output_unit).flush();
    text_unit(output_unit).connect(fd_, "/dev/null", false);
}

OutputToNull::~OutputToNull() {
    text_unit(output_unit).flush();
    text_unit(output_unit).connect(STDOUT_FILENO, "stdout", false);
    ::close(fd_);
}

}  // namespace vorn::bench
