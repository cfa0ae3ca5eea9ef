#include "run_end/termination_signals.hpp"

#include <pthread.h>
#include <unistd.h>

#include "run_end/end_hooks.hpp"

namespace vorn {

namespace {

// Signals that only come from outside the run; the real-time signals join them.
constexpr int termination_signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2,
                                       SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

// Signals that the run's own faults raise, or another process sends.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

sigset_t termination_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : termination_signals) sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
    return set;
}

extern "C" [[noreturn]] void end_on_termination_signal(int signal) {
    abandon_unfinished_output_in_signal();
    _exit(128 + signal);
}

extern "C" void end_on_fault_signal(int signal, siginfo_t* info, void*) {
    if (pass_sent_signal_to_main_thread(signal, info)) return;
    if (info->si_code <= 0 || getpid() == 1) end_on_termination_signal(signal);
    // The run's own fault: its default action, once the staged file is gone.
    abandon_unfinished_output_in_signal();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// Sets `action` for `signal`, unless the run started with it ignored (nohup,
// a background job), which stays so.
void catch_signal(int signal, struct sigaction& action) {
    struct sigaction inherited;
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) return;
    sigfillset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

void handle_termination_signals() {
    struct sigaction termination = {};
    termination.sa_handler = end_on_termination_signal;
    const sigset_t set = termination_set();
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
        if (sigismember(&set, signal) == 1) catch_signal(signal, termination);
    struct sigaction fault = {};
    fault.sa_sigaction = end_on_fault_signal;
    fault.sa_flags = SA_SIGINFO;
    for (const int signal : fault_signals) catch_signal(signal, fault);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool pass_sent_signal_to_main_thread(int signal, const siginfo_t* info) {
    const pid_t process = getpid();
    if (info->si_code > 0 || gettid() == process) return false;
    tgkill(process, process, signal);
    return true;
}

TerminationSignalsHeld::TerminationSignalsHeld(bool every_signal) {
    sigset_t held = termination_set();
    if (every_signal) sigfillset(&held);
    pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

TerminationSignalsHeld::~TerminationSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace vorn
