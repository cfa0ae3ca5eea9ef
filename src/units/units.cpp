/*
 * Owns the two text units, standard output (unit 6) and the error file (unit 7), in their static
 * buffers, and routes unit numbers to them. text_unit picks the unit to write on, open_error_file
 * connects unit 7, and close_unit sends each unit to its closing step. flush_text_units is
 * registered as an end hook during static initialisation, so every end of the run flushes both
 * units, quietly when asked. run_file_named_by matches a device and inode against the files the
 * run holds.
 */
#include "units/units.hpp"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "run_end/abnormal_end.hpp"
#include "run_end/end_hooks.hpp"
#include "run_end/os_error.hpp"
#include "units/config_file.hpp"
#include "units/descriptors.hpp"

namespace vorn {

namespace {

char standard_output_buffer[TextUnit::buffer_size];
char error_file_buffer[TextUnit::buffer_size];
TextUnit standard_output(output_unit, STDOUT_FILENO, "stdout", standard_output_buffer);
// Starts unconnected (descriptor -1) until open_error_file connects it.
TextUnit error_file(error_unit, -1, error_file_name, error_file_buffer);

void flush_text_units(bool quiet) {
    if (quiet) {
        standard_output.flush_quietly();
        error_file.flush_quietly();
        return;
    }
    standard_output.flush();
    // Unit 6 is always flushed, and unit 7 only while it is open.
    if (error_file.connected()) error_file.flush();
}

// Units 6 and 7 take part in every end of the run from the start.
[[maybe_unused]] const bool text_units_end_hooks = (set_end_hooks(RunPart::text_units, {.flush = flush_text_units}), true);

}  // namespace

TextUnit& text_unit(int unit, const SourceLocation& where) {
    if (unit == output_unit) return standard_output;
    if (unit == error_unit && error_file.connected()) return error_file;
    // Unit 7 before opening is reported with its file name, any other number with none.
    abnormal_end_io({Statement::write, unit, unit == error_unit ? error_file_name : std::string_view(), where},
                    unit_not_connected, unit_not_connected_text);
}

void open_error_file(const SourceLocation& where) {
    const std::string name(error_file_name);
    const IoStatement open{Statement::open, error_unit, error_file_name, where};
    // A link is not followed, and a FIFO with no reader is refused (ENXIO)
    // rather than holding the run; written with waits as any file.
    const int fd = open_descriptor(name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP)
        abnormal_end_io(open, ELOOP,
                        "Too many levels of symbolic links: master_error is a symbolic link, and the run writes its "
                        "error lines only into a file of its own folder");
    // The flags are read and written back with O_NONBLOCK removed; an open failure other than
    // ELOOP, or a failure here, ends the run with the system error.
    if (fd < 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) abnormal_end_io(open, last_os_error());
    // Passing true defers the truncation to the unit's first write_out.
    error_file.connect(fd, error_file_name, true);
}

void close_unit(int unit, const SourceLocation& where) {
    if (unit == config_unit) {
        close_config_file(where);
        return;
    }
    if (unit == error_unit) {
        if (error_file.connected()) error_file.close(where);
        return;
    }
    // Unit 6 is only flushed, never closed; any other number does nothing.
    if (unit == output_unit) standard_output.flush(where);
}

std::string_view run_file_named_by(dev_t device, ino_t inode) {
    struct HeldFile {
        int fd;
        std::string_view name;
    };
    // A negative descriptor (unit 1 or 7 not open) is skipped by the loop.
    const HeldFile held[] = {{STDIN_FILENO, "standard input"},
                             {STDOUT_FILENO, "standard output"},
                             {STDERR_FILENO, "standard error"},
                             {config_file_descriptor(), config_file_name},
                             {error_file.descriptor(), error_file_name}};
    for (const HeldFile& file : held) {
        struct stat status;
        // Identity is device plus inode, so another path or a link to the same file still matches.
        if (file.fd >= 0 && fstat(file.fd, &status) == 0 && status.st_dev == device && status.st_ino == inode)
            return file.name;
    }
    return {};
}

}  // namespace vorn
