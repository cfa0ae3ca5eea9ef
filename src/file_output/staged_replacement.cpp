#include "file_output/staged_replacement.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "file_output/file_notes.hpp"
#include "run_end/os_error.hpp"
#include "run_end/termination_signals.hpp"
#include "run_end/write_all.hpp"
#include "units/descriptors.hpp"

namespace vorn {

namespace {

// Room left in a file name for the staged name's dot and random part.
constexpr std::size_t staged_base_length = 200;
// Random names tried before the making of a staged name counts as failed.
constexpr int fresh_name_attempts = 100;
constexpr const char* default_scratch_folder = "/tmp";
// Every staged file: its owner's alone until it is complete.
constexpr mode_t staged_mode = 0600;

enum class Staging { none, unnamed, hidden, scratch };

// The replacement under way.  The handler of termination signals reads the
// hidden name, so `named` is set only once the name is complete.
struct Replacement {
    Staging staging = Staging::none;
    OutputTarget target;
    Descriptor into;  // the older file, open for writing in place
    std::string shown_name;
    std::string place;  // staging_place()
    Descriptor scratch_folder;
    int name_folder = -1;      // the folder of the hidden name
    char hidden[NAME_MAX + 1] = {};
    std::atomic<bool> named{false};
} replacement;
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");

class OutputRefusalCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "snapshot file"; }
    std::string message(int refusal) const override {
        switch (static_cast<OutputRefusal>(refusal)) {
            case OutputRefusal::name_changed: return "it changed while the run looked it up";
            case OutputRefusal::link_end_unknown: return "the system does not show where its link leads (no /proc)";
            case OutputRefusal::scratch_refused: return "the scratch folder takes no file";
        }
        return "refused";
    }
};

// "a/b/c": the folder "a/b" and the last part "c"; "c": "." and "c"; "/c":
// "/" and "c".
std::string folder_part(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string last_part(std::string_view path) { return std::string(path.substr(path.find_last_of('/') + 1)); }

int open_folder(const std::string& path) { return open_descriptor(path.c_str(), O_PATH | O_DIRECTORY); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string descriptor_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The path at which the kernel found the file open on `fd`, where it is a
// path of this process's view; empty without /proc.
std::string found_path(int fd) {
    char path[PATH_MAX];
    const ssize_t n = readlink(descriptor_link(fd).c_str(), path, sizeof path);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof path || path[0] != '/') return {};
    return std::string(path, static_cast<std::size_t>(n));
}

// The folder of the regular file open on `fd` (target.found) and its name
// there: where the kernel found it, else (without /proc) the path itself
// where it is no link.  That folder must hold that very file under that name.
std::error_code locate_found_file(int fd, OutputTarget& target) {
    const std::string where = found_path(fd);
    const std::string_view path = where.empty() ? std::string_view(target.path) : std::string_view(where);
    Descriptor folder(open_folder(folder_part(path)));
    if (folder.get() < 0) return last_os_error();
    const std::string name = last_part(path);
    struct stat named = {};
    if (!name.empty() && fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT)
        return last_os_error();
    if (name.empty() || !same_file(named, target.found))
        return where.empty() && S_ISLNK(named.st_mode) ? OutputRefusal::link_end_unknown
                                                        : OutputRefusal::name_changed;
    target.folder = std::move(folder);
    target.name = name;
    return {};
}

// A dangling link: the kernel makes the file at the link's end (as an open
// with O_CREAT, under its protections of links) and shows where it is; the
// file is removed at once, before a signal may end the run.
std::error_code look_up_link_end(OutputTarget& target) {
    const TerminationSignalsHeld held;
    const Descriptor made(open_descriptor(target.path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK, staged_mode));
    if (made.get() < 0 || fstat(made.get(), &target.found) != 0) return last_os_error();
    if (const std::error_code error = locate_found_file(made.get(), target)) return error;
    if (unlinkat(target.folder.get(), target.name.c_str(), 0) != 0) return last_os_error();
    return {};
}

// A hidden name for the target with a random part, so that no file left by
// an earlier run (of any process number) stands in its way.
void draw_hidden_name() {
    static std::uint64_t drawn = 0;
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        bits = (static_cast<std::uint64_t>(getpid()) << 40) ^ (static_cast<std::uint64_t>(now.tv_nsec) << 8) ^
               static_cast<std::uint64_t>(now.tv_sec) ^ ++drawn;
    }
    const std::string& base = replacement.target.name;
    std::snprintf(replacement.hidden, sizeof replacement.hidden, ".%.*s.%016llx",
                  static_cast<int>(std::min(base.size(), staged_base_length)), base.data(),
                  static_cast<unsigned long long>(bits));
}

// Gives the staged file a hidden name in `folder` with `make` (which fails
// with EEXIST where the name is taken), drawing fresh names.  The name is
// recorded before a termination signal may end the run.
template <class Make>
std::error_code with_fresh_name(int folder, const Make& make) {
    for (int attempt = 0; attempt < fresh_name_attempts; ++attempt) {
        draw_hidden_name();
        const TerminationSignalsHeld held;
        if (make(replacement.hidden)) {
            replacement.name_folder = folder;
            replacement.named = true;
            return {};
        }
        if (errno != EEXIST) return last_os_error();
    }
    return os_error(EEXIST);
}

void remove_hidden_name() {
    if (!replacement.named) return;
    unlinkat(replacement.name_folder, replacement.hidden, 0);
    replacement.named = false;
}

// A new file of mode 0600 in `folder`: with no name where the file system
// makes one (and, when it is to take a name, /proc can link it), else under
// a hidden name.
std::error_code create_staged_file(int folder, bool to_be_named, Descriptor& staged) {
    staged.reset(open_descriptor_at(folder, ".", O_TMPFILE | O_RDWR, staged_mode));
    if (staged.get() >= 0 && (!to_be_named || access(descriptor_link(staged.get()).c_str(), F_OK) == 0)) return {};
    staged.reset();
    return with_fresh_name(folder, [&](const char* name) {
        staged.reset(open_descriptor_at(folder, name, O_RDWR | O_CREAT | O_EXCL, staged_mode));
        return staged.get() >= 0;
    });
}

// The staged file in the scratch folder, for an existing file whose folder
// takes no new file: with no name, or a hidden one removed at once.
std::error_code stage_in_scratch_folder(Descriptor& staged) {
    const char* tmpdir = std::getenv("TMPDIR");
    const bool from_tmpdir = tmpdir != nullptr && *tmpdir != '\0';
    const std::string path = from_tmpdir ? tmpdir : default_scratch_folder;
    replacement.place = " in the scratch folder " + path + (from_tmpdir ? " (TMPDIR)" : " (TMPDIR is not set)");
    replacement.scratch_folder.reset(open_folder(path));
    const std::error_code error = replacement.scratch_folder.get() < 0
                                      ? last_os_error()
                                      : create_staged_file(replacement.scratch_folder.get(), false, staged);
    if (error) {
        tell_file_failure(replacement.shown_name, "open" + replacement.place, error,
                          "; the file's own folder takes no new file");
        return OutputRefusal::scratch_refused;
    }
    remove_hidden_name();
    replacement.staging = Staging::scratch;
    return {};
}

bool fail(std::string_view operation, std::error_code error) {
    tell_file_failure(replacement.shown_name, operation, error);
    return false;
}

// Whether the target's name still leads to the older file, looked up without
// following a link; a line says so where it does not.
bool still_the_older_file() {
    const OutputTarget& target = replacement.target;
    struct stat named;
    if (fstatat(target.folder.get(), target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(named, target.found))
        return true;
    tell_file(replacement.shown_name, "not written: it no longer leads to the file that the run looked up");
    return false;
}

// The older file's owner, group and permission bits where its owner is the
// run's user or the owner of its folder (who decide what that folder holds),
// else the run's user and mode 0666 less the umask; never a set-ID or sticky
// bit.
bool give_final_owner_and_mode(int staged) {
    const OutputTarget& target = replacement.target;
    const mode_t mask = umask(0);
    umask(mask);
    struct stat folder;
    mode_t mode = 0666 & ~mask;
    if (target.exists && fstat(target.folder.get(), &folder) == 0 &&
        (target.found.st_uid == geteuid() || target.found.st_uid == folder.st_uid)) {
        if (fchown(staged, target.found.st_uid, target.found.st_gid) != 0 && errno != EPERM)
            return fail("fchown", last_os_error());
        mode = target.found.st_mode & 0777;
    }
    return fchmod(staged, mode) == 0 || fail("fchmod", last_os_error());
}

// Writes the complete staged file into the older file itself.
bool write_in_place(int staged, long long length, std::span<unsigned char> buffer) {
    if (!still_the_older_file()) return false;
    const int into = replacement.into.get();
    for (long long done = 0; done < length;) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<long long>(
            static_cast<long long>(buffer.size()), length - done));
        const ssize_t n = pread(staged, buffer.data(), wanted, done);
        if (n <= 0) return fail("read", n < 0 ? last_os_error() : os_error(EIO));
        if (const std::error_code error = write_all(into, buffer.data(), static_cast<std::size_t>(n)))
            return fail("write", error);
        done += n;
    }
    if (ftruncate(into, length) != 0) return fail("ftruncate", last_os_error());
    if (fsync(into) != 0) return fail("fsync", last_os_error());
    if (::close(replacement.into.release()) != 0) return fail("close", last_os_error());
    return true;
}

}  // namespace

void Descriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

const std::error_category& output_refusal_category() {
    static const OutputRefusalCategory category;
    return category;
}

std::error_code make_error_code(OutputRefusal refusal) {
    return {static_cast<int>(refusal), output_refusal_category()};
}

std::error_code look_up_output_target(std::string_view path, OutputTarget& target) {
    target.path = path;
    const Descriptor found(open_descriptor(target.path.c_str(), O_PATH));
    if (found.get() >= 0) {
        if (fstat(found.get(), &target.found) != 0) return last_os_error();
        target.exists = true;
        // Devices and FIFOs are written into, by their path.
        return S_ISREG(target.found.st_mode) ? locate_found_file(found.get(), target) : std::error_code();
    }
    if (errno != ENOENT) return last_os_error();
    struct stat link;
    if (fstatat(AT_FDCWD, target.path.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
        return look_up_link_end(target);
    target.folder.reset(open_folder(folder_part(path)));
    if (target.folder.get() < 0) return last_os_error();
    target.name = last_part(path);
    return target.name.empty() ? os_error(ENOENT) : std::error_code();
}

std::error_code open_output_target(const OutputTarget& target, int flags, Descriptor& opened) {
    const bool writes = (flags & O_ACCMODE) != O_RDONLY;
    opened.reset(open_descriptor(target.path.c_str(), flags | O_NOCTTY | (writes ? O_CREAT : 0)));
    if (opened.get() < 0) return last_os_error();
    struct stat status;
    if (fstat(opened.get(), &status) != 0) return last_os_error();
    if (!same_file(status, target.found)) {
        opened.reset();
        return OutputRefusal::name_changed;
    }
    return {};
}

std::error_code stage_replacement(OutputTarget target, Descriptor into, std::string_view shown_name,
                                  Descriptor& staged) {
    abandon_replacement();
    replacement.target = std::move(target);
    replacement.into = std::move(into);
    replacement.shown_name = shown_name;
    const std::error_code error = create_staged_file(replacement.target.folder.get(), true, staged);
    if (!error) {
        replacement.staging = replacement.named ? Staging::hidden : Staging::unnamed;
        return {};
    }
    // A folder that takes no new file (read-only, or not the user's) around
    // a file that may be written: the bytes are staged elsewhere.
    const int why = error.value();
    if (!replacement.target.exists || (why != EACCES && why != EPERM && why != EROFS)) return error;
    return stage_in_scratch_folder(staged);
}

std::string_view staging_place() { return replacement.place; }

bool complete_replacement(int staged, long long length, std::span<unsigned char> buffer) {
    if (replacement.staging == Staging::scratch) {
        tell_file(replacement.shown_name, "the folder takes no new file; the file is written in place");
        return write_in_place(staged, length, buffer);
    }
    const OutputTarget& target = replacement.target;
    if (target.exists && !still_the_older_file()) return false;
    if (!give_final_owner_and_mode(staged)) return false;
    if (replacement.staging == Staging::unnamed) {
        const std::string link = descriptor_link(staged);
        const int folder = target.folder.get();
        const std::error_code error = with_fresh_name(folder, [&](const char* name) {
            return linkat(AT_FDCWD, link.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0;
        });
        if (error) return fail("linkat", error);
    }
    if (renameat(replacement.name_folder, replacement.hidden, target.folder.get(), target.name.c_str()) == 0) {
        replacement.named = false;
        return true;
    }
    const std::error_code error = last_os_error();
    remove_hidden_name();
    if (!target.exists || (error.value() != EBUSY && error.value() != EPERM)) return fail("rename", error);
    tell_file_failure(replacement.shown_name, "rename", error, "; the file is written in place");
    return write_in_place(staged, length, buffer);
}

void abandon_replacement() {
    remove_hidden_name();
    replacement.staging = Staging::none;
    replacement.target = OutputTarget{};
    replacement.into.reset();
    replacement.scratch_folder.reset();
    replacement.place.clear();
}

void remove_staged_name_now() {
    if (replacement.named.load()) unlinkat(replacement.name_folder, replacement.hidden, 0);
}

}  // namespace vorn
