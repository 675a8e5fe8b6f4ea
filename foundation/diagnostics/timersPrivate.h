// Test seams of the timers: the tables live for the whole process, so a test program that runs
// many cases in one process needs a way back to the state at start-up.
#pragma once

namespace foundation::detail {

/// Returns the interval timer table to its state at start-up, names included.
void forgetIntervalTimers();

/// Returns every slot of TnestedTimers to its state at start-up: names, callbacks, figures, the
/// call tree, the slot search position and the overhead estimate.
void forgetNestedTimers();

} // namespace foundation::detail
