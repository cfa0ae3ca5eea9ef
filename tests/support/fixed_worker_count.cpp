// Linked into the program for the tests that run it on a fixed number of
// worker threads (VORN_TEST_WORKERS), whatever the machine: the count is set
// before main starts.
#include "workers/parallel_testing.hpp"

namespace {

[[maybe_unused]] const bool worker_count_set = (vorn::set_worker_count_for_testing(VORN_TEST_WORKERS), true);

}  // namespace
