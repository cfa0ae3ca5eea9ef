#include "file_output/byte_output.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "file_output/staged_replacement.hpp"
#include "format/free_format.hpp"
#include "run_end/end_hooks.hpp"
#include "run_end/os_error.hpp"
#include "run_end/write_all.hpp"
#include "units/units.hpp"

namespace vorn {

namespace {

struct ByteUnit {
    int unit = -1;  // -1 while no unit is connected
    int fd = -1;  // the staged file; -1 while connected for reading only
    // The file is incomplete: a byte refused because the unit is read-only,
    // or a failed block, flush to the disk or replacement.
    bool failed = false;
    bool refused_unconnected = false;  // a byte for a unit not connected
    // The name given at the opening, for the lines on standard error.
    std::string name;
    // The text of the last error line for refused bytes, while no byte has been
    // accepted since.
    std::string_view refusal_reported;
    off_t written = 0;  // bytes handed to the file
    std::size_t used = 0;
    unsigned char buffer[byte_block_size];
} byte_unit;

// " <name>: <text>" on standard error, at once and unbuffered, so that it
// stands before anything that a later failure writes.
void tell_file(std::string_view text) {
    const std::string line = " " + byte_unit.name + ": " + std::string(text) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// "EACCES (Permission denied)"
std::string system_error_text(std::error_code error) {
    const char* symbol = strerrorname_np(error.value());
    return (symbol != nullptr ? std::string(symbol) : "error " + std::to_string(error.value())) + " (" +
           std::strerror(error.value()) + ")";
}

void tell_not_written(const FileFailure& failure) {
    tell_file("not written: " + (failure.reason.empty()
                                     ? std::string(failure.call) + " failed: " + system_error_text(failure.error)
                                     : failure.reason));
}

void report_failed_write() {
    byte_unit.failed = true;
    FreeLine(error_unit) << write_error_text;
}

// 0 when `unit` may take bytes now, else the refusal code.
int refusal(int unit) {
    if (unit < 0) return byte_unit_negative;
    if (unit != byte_unit.unit) return byte_unit_not_connected;
    if (byte_unit.fd < 0) return byte_unit_read_only;
    return 0;
}

// Writes the buffered block.  Its bytes start on their way to the disk now,
// so that the flush at closing waits for the last block alone.
std::error_code write_block() {
    const std::error_code error = write_all(byte_unit.fd, byte_unit.buffer, byte_unit.used);
    if (!error)
        sync_file_range(byte_unit.fd, byte_unit.written, static_cast<off_t>(byte_unit.used), SYNC_FILE_RANGE_WRITE);
    byte_unit.written += static_cast<off_t>(byte_unit.used);
    byte_unit.used = 0;
    return error;
}

void flush_block(bool quiet) {
    if (byte_unit.fd < 0 || byte_unit.used == 0) return;
    const std::error_code error = write_block();
    if (!error) return;
    if (quiet) {
        byte_unit.failed = true;
        return;
    }
    // The reason once: a full disk refuses every block that follows.
    if (!byte_unit.failed) tell_not_written({"write", error});
    report_failed_write();
}

// Ends the replacement and disconnects the unit; a staged file that cannot be
// removed is named.  Also every end of the run: an unfinished staged file is
// removed, so the name stays as it was.
void disconnect() {
    const std::string left = abandon_replacement();
    if (!left.empty()) tell_file("its staged file " + left + " is left in the folder");
    if (byte_unit.fd >= 0) ::close(byte_unit.fd);
    byte_unit.fd = -1;
    byte_unit.unit = -1;
}

// The opening is refused: nothing is connected and the unit counts as failed.
bool refuse(const FileFailure& failure) {
    tell_not_written(failure);
    byte_unit.failed = true;
    return false;
}

}  // namespace

bool open_byte_output(int unit, std::string_view file_name) {
    close_byte_output(byte_unit.unit);
    // In place before the staged file takes any name, for a signal meanwhile.
    set_end_hooks(RunPart::snapshot_file,
                  {.flush = flush_block, .abandon = disconnect, .abandon_in_signal = remove_staged_name_now});
    byte_unit.name = file_name;
    byte_unit.failed = false;
    byte_unit.refused_unconnected = false;
    byte_unit.refusal_reported = {};
    byte_unit.written = 0;
    byte_unit.used = 0;

    NameEntry entry;
    if (const FileFailure failure = look_at_name(file_name, entry)) return refuse(failure);
    bool read_only = false;
    if (entry.exists) {
        // A rename would take the file away from under the run.
        const std::string_view held = run_file_named_by(entry.status.st_dev, entry.status.st_ino);
        if (!held.empty()) return refuse({.reason = "it is " + std::string(held) + ", a file that the run holds"});
        // A result that its user made read-only stays so: the unit is
        // connected for reading only, and every byte is refused.
        read_only = S_ISREG(entry.status.st_mode) &&
                    faccessat(entry.folder.get(), entry.name.c_str(), W_OK, AT_EACCESS) != 0;
        if (read_only) {
            tell_file("not written: the older file may not be written: " + system_error_text(last_os_error()));
            byte_unit.failed = true;
        }
    }
    Descriptor staged;
    if (!read_only)
        if (const FileFailure failure = stage_replacement(std::move(entry), staged)) return refuse(failure);
    byte_unit.unit = unit;
    byte_unit.fd = staged.release();
    return true;
}

int write_byte(int unit, std::uint8_t byte) { return write_bytes(unit, &byte, 1); }

int write_bytes(int unit, const void* bytes, std::size_t count) {
    if (count == 0) return 0;
    if (int code = refusal(unit)) {
        if (code == byte_unit_read_only) byte_unit.failed = true;
        else byte_unit.refused_unconnected = true;
        return code;
    }
    byte_unit.refusal_reported = {};
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        if (byte_unit.used == byte_block_size) flush_block(false);
        std::size_t n = std::min(count, byte_block_size - byte_unit.used);
        std::memcpy(byte_unit.buffer + byte_unit.used, next, n);
        byte_unit.used += n;
        next += n;
        count -= n;
    }
    return 0;
}

void write_bytes_reporting(int unit, const void* bytes, std::size_t count, std::string_view error_text) {
    if (write_bytes(unit, bytes, count) == 0 || byte_unit.refusal_reported == error_text) return;
    byte_unit.refusal_reported = error_text;
    FreeLine(error_unit) << error_text;
}

void close_byte_output(int unit) {
    if (unit < 0 || unit != byte_unit.unit) return;
    flush_block(false);
    if (byte_unit.fd >= 0 && !byte_unit.failed) {
        FileFailure failure;
        if (fsync(byte_unit.fd) != 0) failure = {"fsync", last_os_error()};
        // The report and the error lines are out before the file takes its
        // name: a run that ends, or is killed, meanwhile leaves the name as
        // it was and no file of its own.
        if (!failure) {
            flush_all_units();
            failure = complete_replacement(byte_unit.fd);
        }
        if (failure) {
            tell_not_written(failure);
            report_failed_write();
        }
    }
    disconnect();
}

bool byte_output_failed() { return byte_unit.failed || byte_unit.refused_unconnected; }

}  // namespace vorn
