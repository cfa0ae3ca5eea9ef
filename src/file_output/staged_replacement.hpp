// The snapshot's file: its name replaced by a complete new regular file in
// one rename, or nothing changes.  The name is never followed and never
// written through: whatever stands there is replaced, and what a link led
// to, or the other names of a hard-linked file, are not touched.
//
// The new file is staged in the name's folder: without a name (O_TMPFILE)
// where the file system makes one and the kernel will name it later, created
// 0666 so that the kernel applies the umask and any default ACL as for a
// shell's ">"; else under a hidden name ".<name>.<16 hex digits>", created
// O_EXCL 0600 and given 0666 less the umask at the end.  A regular file of
// the run's user, in the group of the new file, hands on its permission bits.
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace vorn {

// A file descriptor that closes itself.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A failed step: the system call and its error, and where the error alone
// would not tell a user why the name is left as it was, the reason in words.
struct FileFailure {
    std::string_view call = {};
    std::error_code error = {};
    std::string reason = {};
    explicit operator bool() const { return static_cast<bool>(error); }
};

// What stands at a name, looked at without following it.
struct NameEntry {
    Descriptor folder;
    std::string name;  // the last part of the path
    bool exists = false;
    struct stat status = {};
};

FileFailure look_at_name(std::string_view path, NameEntry& entry);

// Starts the replacement of `entry`'s name: the staged file on `staged`.
FileFailure stage_replacement(NameEntry entry, Descriptor& staged);

// Puts the complete staged file, already on the disk, in place of the name.
FileFailure complete_replacement(int staged);

// Ends the replacement, removing a hidden name still standing; returns that
// name where it cannot be removed (an append-only folder), else empty.
// `staged` is the caller's to close.
std::string abandon_replacement();

// For the end of the run by a signal, in its handler: removes a hidden name
// still standing.  Async-signal-safe.
void remove_staged_name_now();

}  // namespace vorn
