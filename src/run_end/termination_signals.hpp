// The ends of the run by a signal from outside, set at its start.
//
// Each catchable termination signal (SIGHUP, SIGINT, SIGQUIT, SIGTERM,
// SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU) that the run did not inherit as ignored
// removes the unfinished staged file and ends the process with status 128 +
// the signal's number, also as process 1 of a container.  SIGPIPE and SIGXFSZ
// are ignored: a write to a pipe that nobody reads, or beyond the file-size
// limit, fails (EPIPE, EFBIG) and is reported as any failed write.  The
// handlers do only what a signal handler may: they remove a name and end.
#pragma once

#include <csignal>

namespace vorn {

void handle_termination_signals();

// Holds the termination signals back in the calling thread for its lifetime:
// one that comes meanwhile is taken when it ends.  A thread started meanwhile
// keeps them held for good, so that only the starting thread takes them.
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld();
    ~TerminationSignalsHeld();
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    sigset_t saved_;
};

}  // namespace vorn
