#include "run_end/end_hooks.hpp"

namespace vorn {

namespace {

// Constant-initialized, so that a part may set its hooks during static
// initialization, whatever the order of the translation units.
constinit EndHooks end_hooks[static_cast<int>(RunPart::count)] = {};

// Calls `hook` of each part that has one, the last part of the run first.
template <class Hook, class... Arguments>
void run_hooks(Hook EndHooks::*hook, Arguments... arguments) {
    for (int i = static_cast<int>(RunPart::count) - 1; i >= 0; --i)
        if (end_hooks[i].*hook != nullptr) (end_hooks[i].*hook)(arguments...);
}

}  // namespace

void set_end_hooks(RunPart part, const EndHooks& hooks) { end_hooks[static_cast<int>(part)] = hooks; }

void hand_over_end(RunEnd end, const void* context) { run_hooks(&EndHooks::hand_over, end, context); }
void flush_all_units(bool quiet) { run_hooks(&EndHooks::flush, quiet); }
void abandon_unfinished_output() { run_hooks(&EndHooks::abandon); }
void abandon_unfinished_output_in_signal() { run_hooks(&EndHooks::abandon_in_signal); }

}  // namespace vorn
