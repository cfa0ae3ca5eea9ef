// Failures inside the run-time layer travel as std::error_code: the system's
// errors in std::system_category(), and a part's own conditions as an enum of
// a category of its own, which no errno value can equal.  An empty code is
// success.
#pragma once

#include <cerrno>
#include <system_error>

namespace vorn {

// The system's error `number` (an errno value).
inline std::error_code os_error(int number) { return {number, std::system_category()}; }

// The error of the system call that failed last in this thread.
inline std::error_code last_os_error() { return os_error(errno); }

}  // namespace vorn
