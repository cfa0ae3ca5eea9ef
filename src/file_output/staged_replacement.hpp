// The snapshot's file: the lookup of its name, the opening of an existing
// file for writing into it, and the replacement of a regular file by a
// complete new one through a staged file of mode 0600 that takes its name only
// when complete.  Links are followed by the kernel alone, under its own
// protections; docs/file-behaviour.md gives the whole behaviour (owner and
// mode, writing in place, the scratch folder, signals).
//
// Failures are std::error_code values: the system's errors, or an
// OutputRefusal.
#pragma once

#include <span>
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

// Why the layer leaves a file unwritten on its own account.
enum class OutputRefusal {
    name_changed = 1,  // the name led to another file when it was opened
    link_end_unknown,  // a link whose end the system cannot show (no /proc)
    scratch_refused,   // the scratch folder took no file; its line is written
};

const std::error_category& output_refusal_category();
std::error_code make_error_code(OutputRefusal refusal);

}  // namespace vorn

template <>
struct std::is_error_code_enum<vorn::OutputRefusal> : std::true_type {};

namespace vorn {

// What the lookup of a name found.
struct OutputTarget {
    std::string path;      // the name as given
    bool exists = false;   // a file is there, described by `found`
    struct stat found = {};
    // A regular file's folder and its name there, or the folder and name
    // where a new file goes.
    Descriptor folder;
    std::string name;
};

// Looks `path` up as an open follows it.  For a dangling link the kernel
// makes the file at the link's end, shows where, and the file is removed at
// once: the new file appears there when complete.
std::error_code look_up_output_target(std::string_view path, OutputTarget& target);

// Opens the file found, by its path, as a shell's ">" opens it (O_CREAT with
// O_WRONLY, so the kernel's protections of shared folders decide), and checks
// that it is that file (OutputRefusal::name_changed otherwise).
std::error_code open_output_target(const OutputTarget& target, int flags, Descriptor& opened);

// Starts the replacement of `target`, whose older file (if any) is open on
// `into` for writing in place, and gives the staged file on `staged`.
// `shown_name` names the file in the lines on standard error.
std::error_code stage_replacement(OutputTarget target, Descriptor into, std::string_view shown_name,
                                  Descriptor& staged);

// Where the bytes are staged, for the lines of a failed write: empty in the
// target's folder, else " in the scratch folder <folder> (<why>)".
std::string_view staging_place();

// Puts the complete staged file, `length` bytes on `staged` and already on
// the disk, in the target's place (copying through `buffer` where it is
// written in place).  False after a failure, whose line is written; the
// older file is then as it was, except after a failure while it is written
// in place.
bool complete_replacement(int staged, long long length, std::span<unsigned char> buffer);

// Ends the replacement: a hidden name still standing is removed and the
// older file and the folder are let go.  `staged` is the caller's to close.
void abandon_replacement();

// For the end of the run by a signal, in its handler: removes a hidden name
// still standing.  Async-signal-safe.
void remove_staged_name_now();

}  // namespace vorn
