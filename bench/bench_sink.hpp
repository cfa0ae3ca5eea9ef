// Where a benchmark's bytes go through unit 10: a new file in memory
// (/dev/shm, else the temporary folder), removed at the end of the benchmark,
// so that no disk times the byte output.  Unit 10 replaces whatever stands
// at its name, so the sink is never a device such as /dev/null.
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

#include "file_output/byte_output.hpp"
#include "units/units.hpp"

namespace vorn::bench {

inline std::filesystem::path sink_path(const std::string& label) {
    const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm")
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
    return folder / ("vorn_bench_" + label + "_" + std::to_string(::getpid()));
}

// Unit 10 on a new sink file for its lifetime.
class SnapshotSink {
public:
    explicit SnapshotSink(const std::string& label) : path_(sink_path(label)) {
        open_byte_output(snapshot_unit, path_.string());
    }
    ~SnapshotSink() {
        close_byte_output(snapshot_unit);
        std::filesystem::remove(path_);
    }
    SnapshotSink(const SnapshotSink&) = delete;
    SnapshotSink& operator=(const SnapshotSink&) = delete;

private:
    std::filesystem::path path_;
};

}  // namespace vorn::bench
