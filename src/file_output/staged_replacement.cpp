#include "file_output/staged_replacement.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/random.h>
#include <unistd.h>

#include "run_end/os_error.hpp"
#include "run_end/termination_signals.hpp"
#include "units/descriptors.hpp"

namespace vorn {

namespace {

// Room left in a file name for the hidden name's dots and random part.
constexpr std::size_t hidden_base_length = 200;
// Random names tried before the making of a hidden name counts as failed.
constexpr int fresh_name_attempts = 100;
constexpr std::string_view folder_at_name = "a folder stands at the name";

// The replacement under way.  The handler of termination signals reads the
// hidden name, so `named` is set only once the name is complete.
struct Replacement {
    NameEntry entry;
    std::optional<mode_t> final_mode;  // none: the mode the file was created with
    char hidden[NAME_MAX + 1] = {};
    std::atomic<bool> named{false};
} replacement;
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");

FileFailure failed(std::string_view call) { return {call, last_os_error()}; }

// A hidden name with a random part, so that no file left by an earlier run
// (of any process number) stands in its way; where the system has no random
// bits yet, the clock and the process number stand in.
void draw_hidden_name() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t bits = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(getpid()) << 32);
    getrandom(&bits, sizeof bits, GRND_NONBLOCK);
    const std::string& base = replacement.entry.name;
    std::snprintf(replacement.hidden, sizeof replacement.hidden, ".%.*s.%016llx",
                  static_cast<int>(std::min(base.size(), hidden_base_length)), base.data(),
                  static_cast<unsigned long long>(bits));
}

// Gives the staged file a hidden name with `make` (which fails with EEXIST
// where the name is taken), drawing fresh names.  Every signal is held while
// the name is made and recorded, so that an end of the run always finds it.
template <class Make>
FileFailure with_fresh_name(std::string_view call, const Make& make) {
    for (int attempt = 0; attempt < fresh_name_attempts; ++attempt) {
        draw_hidden_name();
        const TerminationSignalsHeld held(true);
        if (make(replacement.hidden)) {
            replacement.named = true;
            return {};
        }
        if (errno != EEXIST) return failed(call);
    }
    return {call, os_error(EEXIST)};
}

// Whether the kernel will give the file without a name on `staged` a name:
// a link to "." fails with EEXIST where it would, and with ENOENT where only
// a privileged process may name such a file (Linux before 6.10).
bool kernel_names_unnamed_file(int staged) {
    return linkat(staged, "", replacement.entry.folder.get(), ".", AT_EMPTY_PATH) != 0 && errno == EEXIST;
}

FileFailure create_staged_file(Descriptor& staged) {
    const int folder = replacement.entry.folder.get();
    staged.reset(open_descriptor_at(folder, ".", O_TMPFILE | O_RDWR, 0666));
    replacement.final_mode.reset();
    if (staged.get() >= 0 && kernel_names_unnamed_file(staged.get())) return {};
    staged.reset();
    const mode_t mask = umask(0);
    umask(mask);
    replacement.final_mode = 0666 & ~mask;
    return with_fresh_name("open", [&](const char* name) {
        staged.reset(open_descriptor_at(folder, name, O_RDWR | O_CREAT | O_EXCL, 0600));
        return staged.get() >= 0;
    });
}

// Removes the hidden name still standing; false where it cannot be removed.
bool remove_hidden_name() {
    if (!replacement.named) return true;
    const bool removed = unlinkat(replacement.entry.folder.get(), replacement.hidden, 0) == 0 || errno == ENOENT;
    replacement.named = false;
    return removed;
}

}  // namespace

void Descriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

FileFailure look_at_name(std::string_view path, NameEntry& entry) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string_view::npos ? "."
                               : slash == 0                     ? "/"
                                                                : std::string(path.substr(0, slash));
    entry.name = path.substr(slash + 1);
    entry.folder.reset(open_descriptor(folder.c_str(), O_PATH | O_DIRECTORY));
    if (entry.folder.get() < 0) return failed("open");
    if (entry.name.empty()) return {"open", os_error(ENOENT)};
    entry.exists = fstatat(entry.folder.get(), entry.name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!entry.exists && errno != ENOENT) return failed("stat");
    if (entry.exists && S_ISDIR(entry.status.st_mode)) return {"rename", os_error(EISDIR), std::string(folder_at_name)};
    return {};
}

FileFailure stage_replacement(NameEntry entry, Descriptor& staged) {
    abandon_replacement();
    replacement.entry = std::move(entry);
    if (const FileFailure failure = create_staged_file(staged)) return failure;
    // A regular file of the run's user in the group that the new file gets
    // (the folder's, in a set-group-ID folder) hands on its permission bits.
    const struct stat& older = replacement.entry.status;
    struct stat created;
    if (replacement.entry.exists && S_ISREG(older.st_mode) && older.st_uid == geteuid() &&
        fstat(staged.get(), &created) == 0 && created.st_gid == older.st_gid)
        replacement.final_mode = older.st_mode & 0777;
    return {};
}

FileFailure complete_replacement(int staged) {
    if (replacement.final_mode && fchmod(staged, *replacement.final_mode) != 0) return failed("fchmod");
    const int folder = replacement.entry.folder.get();
    if (!replacement.named) {
        const FileFailure failure = with_fresh_name("linkat", [&](const char* name) {
            return linkat(staged, "", folder, name, AT_EMPTY_PATH) == 0;
        });
        if (failure) return failure;
    }
    const TerminationSignalsHeld held(true);
    if (renameat(folder, replacement.hidden, folder, replacement.entry.name.c_str()) == 0) {
        replacement.named = false;
        return {};
    }
    FileFailure failure = failed("rename");
    switch (failure.error.value()) {
        case EPERM:
            failure.reason = "the folder does not let this user replace it (another user's file in a sticky "
                             "folder, or an append-only folder)";
            break;
        case EBUSY: failure.reason = "a file is mounted on the name"; break;
        case EISDIR: failure.reason = folder_at_name; break;
    }
    return failure;
}

std::string abandon_replacement() {
    std::string left;
    if (!remove_hidden_name()) left = replacement.hidden;
    replacement.entry = NameEntry{};
    return left;
}

void remove_staged_name_now() {
    if (replacement.named.load()) unlinkat(replacement.entry.folder.get(), replacement.hidden, 0);
}

}  // namespace vorn
