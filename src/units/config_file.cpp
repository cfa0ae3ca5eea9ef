/*
 * Reads unit 1, the configuration file, line by line through one static 64 KiB block.
 * open_config_file checks the name and connects the descriptor, and read_config_line hands out
 * lines split at newlines, refilling the block as it empties. rewind_config_file returns to the
 * start, and close_config_file releases the descriptor. The descriptor, block fill level, read
 * position and end flag are shared by all four, so open and rewind reset them. Each failure ends
 * the run through abnormal_end_io, naming the statement and the unit.
 */
#include "units/config_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run_end/abnormal_end.hpp"
#include "run_end/os_error.hpp"
#include "units/descriptors.hpp"

namespace vorn {

namespace {

// Unit 1: the configuration file, read in blocks.
struct ConfigInput {
    // -1 means no file is connected; read_config_line then returns false with an empty line.
    int fd = -1;
    char block[1 << 16];
    std::size_t size = 0;
    // next never passes size; next == size means the block is used up and the next read refills
    // it.
    std::size_t next = 0;
    // Set once read returns 0, so later calls return at once without reading again.
    bool at_end = false;
} config;

constexpr int config_line_too_long = 5002;

}  // namespace

void open_config_file(const SourceLocation& where) {
    const std::string name(config_file_name);
    const IoStatement open{Statement::open, config_unit, config_file_name, where};
    struct stat link_status;
    struct stat target_status;
    // 1018 only for a name that is not there; a folder that may not be
    // searched, for one, is the system's refusal.
    if (lstat(name.c_str(), &link_status) != 0) {
        if (errno == ENOENT) abnormal_end_io(open, 1018, "can't find 'old' file");
        abnormal_end_io(open, last_os_error());
    }
    if (stat(name.c_str(), &target_status) != 0) {
        if (S_ISLNK(link_status.st_mode) && errno == ENOENT)
            abnormal_end_io(open, 1149, "status is 'OLD' and the file is a dangling symbolic link");
        abnormal_end_io(open, last_os_error());
    }
    if (S_ISDIR(target_status.st_mode)) abnormal_end_io(open, 1148, "attempting to open a directory");
    int fd = open_descriptor(name.c_str(), O_RDONLY);
    if (fd < 0) abnormal_end_io(open, last_os_error());
    // Opening the connected unit again (a harness that reads file after file)
    // replaces its file rather than leaking the descriptor.
    if (config.fd >= 0) ::close(config.fd);
    config.fd = fd;
    config.size = config.next = 0;
    config.at_end = false;
}

bool read_config_line(std::string& line, const SourceLocation& where) {
    line.clear();
    if (config.fd < 0) return false;
    const IoStatement read{Statement::read, config_unit, config_file_name, where};
    bool any = false;
    for (;;) {
        if (config.next == config.size) {
            // A final line without a newline is returned true with its text; the call after that
            // returns false with an empty line, and an empty file gives false at once.
            if (config.at_end) return any;
            ssize_t n;
            // Retried while a signal interrupts the read.
            do n = ::read(config.fd, config.block, sizeof config.block);
            while (n < 0 && errno == EINTR);
            if (n < 0) abnormal_end_io(read, last_os_error());
            if (n == 0) {
                config.at_end = true;
                return any;
            }
            config.size = static_cast<std::size_t>(n);
            config.next = 0;
        }
        any = true;
        const char* start = config.block + config.next;
        const void* newline = std::memchr(start, '\n', config.size - config.next);
        // n counts this block's part of the line, without the newline.
        const std::size_t n = newline != nullptr ? static_cast<const char*>(newline) - start : config.size - config.next;
        // The line is refused before it grows past the bound.
        if (n > max_config_line_length - line.size())
            abnormal_end_io(read, config_line_too_long,
                            "line longer than " + std::to_string(max_config_line_length) + " characters");
        line.append(start, n);
        if (newline != nullptr) {
            // Steps past the newline so the next call starts after it; a line spanning blocks has
            // already been joined across refills.
            config.next += n + 1;
            return true;
        }
        // No newline yet, so the rest of the block is taken and reading goes on.
        config.next = config.size;
    }
}

void rewind_config_file(const SourceLocation& where) {
    // With no file connected only the block state is reset.
    if (config.fd >= 0 && lseek(config.fd, 0, SEEK_SET) < 0)
        abnormal_end_io({Statement::rewind, config_unit, config_file_name, where}, last_os_error());
    config.size = config.next = 0;
    config.at_end = false;
}

void close_config_file(const SourceLocation& where) {
    if (config.fd >= 0 && ::close(config.fd) != 0) {
        // Marked unconnected even when close fails.
        config.fd = -1;
        abnormal_end_io({Statement::close, config_unit, config_file_name, where}, last_os_error());
    }
    config.fd = -1;
}

// -1 while no file is connected; run_file_named_by skips it then.
int config_file_descriptor() { return config.fd; }

}  // namespace vorn
