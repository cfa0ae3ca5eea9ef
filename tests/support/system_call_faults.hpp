// System calls as a forked child meets them where the kernel or a file
// system refuses or misbehaves: a call that fails (a seccomp filter that
// answers it with an error, for the rest of the process and the programs it
// starts), and a signal that arrives as a call returns (the child traced by
// its parent).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <csignal>
#include <functional>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn::test {

#if defined(__x86_64__)
inline constexpr std::uint32_t host_audit_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t host_audit_arch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this host"
#endif

// The call behind renameat(): renameat2 where the host has no renameat call.
#ifdef SYS_renameat
inline constexpr long rename_system_call = SYS_renameat;
#else
inline constexpr long rename_system_call = SYS_renameat2;
#endif

// The system call `number` fails with `error` from now on; with `flag_bits`,
// only where its argument of index `argument` (the flags: the third of
// openat, the fifth of linkat) holds all of them.  Returns false when the
// filter could not be set.
inline bool refuse_system_call(long number, int error, std::uint32_t flag_bits = 0, unsigned argument = 2) {
    // The low word of that argument, whatever the byte order.
    const std::uint32_t flags_word = static_cast<std::uint32_t>(offsetof(seccomp_data, args) +
                                                                argument * sizeof(std::uint64_t)) +
                                     (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
    const std::uint32_t refused = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, host_audit_arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags_word),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, flag_bits),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, flag_bits, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refused),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// A file system that makes no file without a name: opening with O_TMPFILE
// fails with `error` (EOPNOTSUPP, or EISDIR or EINVAL on older kernels).
inline bool refuse_unnamed_files(int error) { return refuse_system_call(SYS_openat, error, O_TMPFILE); }

// Runs `work` in a forked child and sends it `signal` as the first system
// call `number` whose third argument holds all of `flag_bits` returns
// without an error: the signal is due in the instant the call's result
// reaches the child, before its next instruction.  Returns the child's wait
// status.
inline int signal_as_call_returns(long number, std::uint32_t flag_bits, int signal, const std::function<void()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        work();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool watched = false;
    bool sent = false;
    int passed_on = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, child, nullptr, passed_on);
        passed_on = 0;
        if (waitpid(child, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) return status;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            passed_on = WSTOPSIG(status);  // a signal for the child: delivered as it comes
            continue;
        }
        __ptrace_syscall_info call = {};
        ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call);
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY)
            watched = !sent && static_cast<long>(call.entry.nr) == number &&
                      (call.entry.args[2] & flag_bits) == flag_bits;
        else if (call.op == PTRACE_SYSCALL_INFO_EXIT && watched && call.exit.is_error == 0)
            sent = kill(child, signal) == 0;
    }
}

}  // namespace vorn::test
