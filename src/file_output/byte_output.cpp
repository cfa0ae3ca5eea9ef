#include "file_output/byte_output.hpp"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "file_output/file_notes.hpp"
#include "file_output/staged_replacement.hpp"
#include "format/free_format.hpp"
#include "run_end/abnormal_end.hpp"
#include "run_end/end_hooks.hpp"
#include "run_end/os_error.hpp"
#include "run_end/write_all.hpp"
#include "units/units.hpp"

namespace vorn {

namespace {

struct ByteUnit {
    int unit = -1;
    bool connected = false;
    int fd = -1;  // -1 while connected for reading only
    bool writable = false;
    // The file is incomplete: a byte refused because the unit is read-only,
    // or a failed block, flush to the disk, link, close, renaming or writing
    // in place.
    bool failed = false;
    // A byte for a unit that is not connected was refused.
    bool refused_elsewhere = false;
    // Set while a staged file is written to replace the file of the name.
    bool staged = false;
    // The name given at the opening, for the lines on standard error.
    std::string name;
    // The text of the last error line for refused bytes, while no byte has been
    // accepted since.
    std::string_view refusal_reported;
    off_t written = 0;  // bytes handed to the file
    std::size_t used = 0;
    unsigned char buffer[byte_block_size];
} byte_unit;

// 0 when `unit` may take bytes now, else the refusal code.
int refusal(int unit) {
    if (unit < 0) return byte_unit_negative;
    if (unit != byte_unit.unit || !byte_unit.connected) return byte_unit_not_connected;
    if (!byte_unit.writable) return byte_unit_read_only;
    return 0;
}

void report_failed_write() {
    byte_unit.failed = true;
    FreeLine(error_unit) << write_error_text;
}

// An operation on the file the bytes go to, named with where they are staged.
std::string staged_operation(std::string_view operation) {
    return std::string(operation) + std::string(byte_unit.staged ? staging_place() : std::string_view());
}

void fail(std::string_view operation, std::error_code error) {
    tell_file_failure(byte_unit.name, operation, error);
    report_failed_write();
}

// The opening is refused: nothing is connected and the unit counts as failed.
bool refuse(std::string_view text = {}) {
    if (!text.empty()) tell_file(byte_unit.name, "not written: " + std::string(text));
    byte_unit.failed = true;
    return false;
}

bool is_refusal(std::error_code error) { return &error.category() == &output_refusal_category(); }

// Writes the buffered block.
std::error_code write_block() {
    const std::error_code error = write_all(byte_unit.fd, byte_unit.buffer, byte_unit.used);
    // A staged file is flushed to the disk at closing: its blocks start on
    // their way now, so that the flush at closing waits for the last alone.
    if (!error && byte_unit.staged)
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
    if (!byte_unit.failed) tell_file_failure(byte_unit.name, staged_operation("write"), error);
    report_failed_write();
}

// Opens the existing file that the lookup found for writing, else for
// reading (every byte is then refused): the first that succeeds.  A FIFO is
// opened for writing only, so that a reader that quits makes the writes
// fail.  The write error is the opening's, or empty.
std::error_code open_found_file(const OutputTarget& target, const IoStatement& open, Descriptor& into) {
    const std::error_code write_error = open_output_target(target, O_WRONLY, into);
    if (!write_error || is_refusal(write_error)) return write_error;
    if (S_ISFIFO(target.found.st_mode)) abnormal_end_io(open, write_error);
    Descriptor reader;
    const std::error_code read_error = open_output_target(target, O_RDONLY, reader);
    if (is_refusal(read_error)) return read_error;
    if (read_error) abnormal_end_io(open, write_error);
    return write_error;
}

// At an end of the run before the unit is closed: the unfinished staged file
// is removed, so the older file stays as it was.
void abandon_byte_output() {
    if (!byte_unit.staged) return;
    abandon_replacement();
    ::close(byte_unit.fd);
    byte_unit.fd = -1;
    byte_unit.connected = false;
    byte_unit.staged = false;
}

}  // namespace

bool open_byte_output(int unit, std::string_view file_name, const SourceLocation& where) {
    close_byte_output(byte_unit.unit);
    // In place before the staged file takes any name, for a signal meanwhile.
    add_end_hooks({.flush = flush_block, .abandon = abandon_byte_output,
                   .abandon_in_signal = remove_staged_name_now});
    const IoStatement open{Statement::open, unit, file_name, where};
    byte_unit.name = file_name;
    byte_unit.failed = false;
    byte_unit.refused_elsewhere = false;
    byte_unit.refusal_reported = {};
    byte_unit.written = 0;
    byte_unit.used = 0;

    OutputTarget target;
    if (const std::error_code error = look_up_output_target(file_name, target)) {
        if (is_refusal(error)) return refuse(error.message());
        abnormal_end_io(open, error);
    }
    const mode_t type = target.found.st_mode;
    if (target.exists && S_ISDIR(type)) abnormal_end_io(open, os_error(EISDIR));
    // A device holds no data that the run could spoil (/dev/null as standard
    // input and as the snapshot alike); any other file of the run does.
    if (target.exists && !S_ISCHR(type)) {
        const std::string_view held = run_file_named_by(target.found.st_dev, target.found.st_ino);
        if (!held.empty()) return refuse("it leads to " + std::string(held) + ", a file that the run holds");
    }

    Descriptor into;
    const std::error_code write_error = target.exists ? open_found_file(target, open, into) : std::error_code();
    if (is_refusal(write_error)) return refuse(write_error.message());
    if (write_error) tell_file_failure(file_name, "open for writing", write_error);
    const bool staged = (!target.exists || S_ISREG(type)) && !write_error;
    if (staged) {
        Descriptor file;
        const std::error_code error = stage_replacement(std::move(target), std::move(into), file_name, file);
        if (is_refusal(error)) return refuse();  // the scratch folder's line is written
        if (error) abnormal_end_io(open, error);
        into = std::move(file);
    }

    byte_unit.unit = unit;
    byte_unit.connected = true;
    byte_unit.fd = into.release();
    byte_unit.writable = !write_error;
    byte_unit.staged = staged;
    return true;
}

int write_byte(int unit, std::uint8_t byte) { return write_bytes(unit, &byte, 1); }

int write_bytes(int unit, const void* bytes, std::size_t count) {
    if (count == 0) return 0;
    if (int code = refusal(unit)) {
        if (code == byte_unit_read_only) byte_unit.failed = true;
        else byte_unit.refused_elsewhere = true;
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
    if (unit < 0 || unit != byte_unit.unit || !byte_unit.connected) return;
    flush_block(false);
    if (byte_unit.staged) {
        if (!byte_unit.failed && fsync(byte_unit.fd) != 0) fail(staged_operation("fsync"), last_os_error());
        // The report and the error lines are out before the file takes any
        // name: a run that ends, or is killed, meanwhile leaves the older
        // file as it was and no file of its own.
        if (!byte_unit.failed) flush_all_units();
        if (!byte_unit.failed && !complete_replacement(byte_unit.fd, byte_unit.written, byte_unit.buffer))
            report_failed_write();
        abandon_replacement();
        // Every byte is on the disk or the file is given up: nothing is left
        // for the closing to report.
        ::close(byte_unit.fd);
    } else if (byte_unit.fd >= 0 && ::close(byte_unit.fd) != 0) {
        fail("close", last_os_error());
    }
    byte_unit.fd = -1;
    byte_unit.connected = false;
    byte_unit.writable = false;
    byte_unit.staged = false;
}

bool byte_output_failed() { return byte_unit.failed || byte_unit.refused_elsewhere; }


}  // namespace vorn
