/*
 * Implements the buffered text unit. put copies characters into the owner's buffer and flushes
 * when it is full; flush and close write the buffer out and end the run on failure, while
 * flush_quietly writes without reporting. Every write to the file, buffered or direct, passes
 * through write_out. write_out carries out the pending truncation once, before the first bytes, so
 * an older file keeps its text until then.
 */
#include "units/text_unit.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "run_end/abnormal_end.hpp"
#include "run_end/os_error.hpp"
#include "run_end/write_all.hpp"

namespace vorn {

TextUnit::TextUnit(int unit_number, int fd, std::string_view file_name, std::span<char, buffer_size> storage)
    : unit_(unit_number), fd_(fd), buffer_(storage.data()) {
    // The name is cut to 255 characters, so the zeroed member array keeps a terminating NUL.
    std::size_t n = std::min(file_name.size(), sizeof file_name_ - 1);
    std::memcpy(file_name_, file_name.data(), n);
}

void TextUnit::put(std::string_view text) {
    // A block as large as half the buffer goes to the file directly, after
    // what is buffered, rather than copied through the buffer.
    if (text.size() >= buffer_size / 2 && fd_ >= 0) {
        // Flushing first keeps the buffered characters ahead of the block in the file.
        flush();
        if (const std::error_code error = write_out(text.data(), text.size()))
            abnormal_end_io({Statement::write, unit_, file_name_, SourceLocation::current()}, error);
        return;
    }
    while (!text.empty()) {
        // For example, 10 characters with 4 free: 4 are copied, the buffer is flushed, then the
        // other 6 follow.
        if (used_ == buffer_size) flush();
        std::size_t n = std::min(text.size(), buffer_size - used_);
        std::memcpy(buffer_ + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
    }
}

std::error_code TextUnit::write_out() {
    const std::error_code error = write_out(buffer_, used_);
    // The buffer is emptied even when the write failed.
    used_ = 0;
    return error;
}

std::error_code TextUnit::write_out(const char* characters, std::size_t count) {
    if (cut_pending_) {
        cut_pending_ = false;
        // A device (such as a terminal) cannot be cut; only a regular file is.
        struct stat st;
        // The cut is cleared before trying, so it happens at most once; when fstat fails no cut is
        // made.
        if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd_, 0) != 0) return last_os_error();
    }
    return write_all(fd_, characters, count);
}

void TextUnit::flush(const SourceLocation& where) {
    if (used_ == 0) return;
    const IoStatement write{Statement::write, unit_, file_name_, where};
    if (fd_ < 0) {
        // The buffered characters are dropped before the run ends.
        used_ = 0;
        abnormal_end_io(write, unit_not_connected, unit_not_connected_text);
    }
    if (const std::error_code error = write_out()) abnormal_end_io(write, error);
}

void TextUnit::flush_quietly() {
    if (fd_ >= 0 && used_ > 0) write_out();
    used_ = 0;
}

void TextUnit::connect(int fd, std::string_view file_name, bool cut_at_first_write) {
    fd_ = fd;
    cut_pending_ = cut_at_first_write;
    used_ = 0;
    // Clears the old name so a shorter new name leaves no tail behind.
    std::memset(file_name_, 0, sizeof file_name_);
    std::memcpy(file_name_, file_name.data(), std::min(file_name.size(), sizeof file_name_ - 1));
}

void TextUnit::close(const SourceLocation& where) {
    flush(where);
    // Descriptors 0 to 2 are flushed but left open; fd_ is marked unconnected either way.
    if (fd_ > STDERR_FILENO && ::close(fd_) != 0) {
        const std::error_code error = last_os_error();
        fd_ = -1;
        abnormal_end_io({Statement::close, unit_, file_name_, where}, error);
    }
    fd_ = -1;
}

}  // namespace vorn
