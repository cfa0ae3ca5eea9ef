// The ends of the run by a signal, set at its start.
//
// Every catchable signal whose default action ends the process, and that the
// run did not inherit as ignored, removes the unfinished staged file and ends
// the process with status 128 + its number, also as process 1 of a container;
// the run's own faults (SIGSEGV, SIGBUS, ...) then take their default action
// instead, and SIGFPE has its own report (floating_point.hpp).  SIGPIPE and
// SIGXFSZ are ignored: the write fails (EPIPE, EFBIG) and is reported as any.
#pragma once

#include <csignal>

namespace vorn {

void handle_termination_signals();

// In a handler: a signal that another process sent, taken by a worker thread,
// is passed on to the thread that runs the program (which may hold it while
// it names the staged file); true when it was.
bool pass_sent_signal_to_main_thread(int signal, const siginfo_t* info);

// Holds the termination signals back in the calling thread for its lifetime:
// one that comes meanwhile is taken when it ends.  A thread started meanwhile
// keeps them held for good, so that only the starting thread takes them.
// With `every_signal`, every signal that may be held is, the faults that
// another process may send too: for the calls that name the staged file.
class TerminationSignalsHeld {
public:
    explicit TerminationSignalsHeld(bool every_signal = false);
    ~TerminationSignalsHeld();
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    sigset_t saved_;
};

}  // namespace vorn
