// Counts the calls of the global operator new, and the bytes they ask for, in a test program that
// links allocationCounter.cpp, which replaces the global allocation functions.
#pragma once

#include <cstdint>

namespace foundation::testing {

/// The number of calls of any replaceable form of operator new so far in this thread.
uint64_t allocationCount() noexcept;
/// The bytes asked of any replaceable form of operator new so far in this thread (never
/// decreased by releases).
uint64_t allocatedBytes() noexcept;

} // namespace foundation::testing
