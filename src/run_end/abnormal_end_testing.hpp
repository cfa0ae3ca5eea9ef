// Test entry point of the abnormal end, for test and fuzzing harnesses.
#pragma once

namespace vorn {

// A test or fuzzing harness may observe an abnormal end.  The observer runs
// after the units have been flushed and the report written, in the frame where
// the end started (a destructor or the handler of a trapped exception alike),
// so it must neither throw nor return into the run: a harness runs the work in
// a forked child whose observer hands back what it saw and exits.  When the
// observer returns, the abort follows as without one.  An unfinished snapshot
// is removed only after the observer.
using AbnormalEndObserver = void (*)();
void set_abnormal_end_observer(AbnormalEndObserver observer);

}  // namespace vorn
