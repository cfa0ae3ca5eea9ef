// Test entry point of the worker threads: a fixed number of workers, for
// tests whose outputs must not depend on the machine's processors.
#pragma once

namespace vorn {

// The number of workers of the sections from now on (1 to max_workers); 0
// gives back the count of the affinity mask.
void set_worker_count_for_testing(int count);

}  // namespace vorn
