/*
 * Loops write(2) over the buffer, retrying after EINTR and advancing past partial writes, until
 * every byte is taken or an error ends it.
 */
#include "run_end/write_all.hpp"

#include <unistd.h>

#include "run_end/os_error.hpp"

namespace vorn {

std::error_code write_all(int fd, const void* bytes, std::size_t count) {
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(fd, next, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_os_error();
        // A write that takes nothing would never shrink count, so it ends the loop as EIO.
        if (n == 0) return os_error(EIO);
        next += n;
        count -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace vorn
