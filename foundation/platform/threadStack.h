// Where the calling thread's stack lies, so that diagnostics can tell an object on the stack from
// one on the heap by its address. The bounds come from the thread library once per thread and are
// then cached; a replaceable test lets tests decide the answer for chosen addresses.
#pragma once

#include <cstdint>

namespace foundation::platform {

/// The address range [low, high) of a thread's stack.
struct StackBounds {
    uintptr_t low = 0;
    uintptr_t high = 0;
};

/// The bounds of the calling thread's stack; false (and empty bounds) when the thread library
/// cannot tell.
bool currentThreadStack(StackBounds& bounds);

/// Whether `address` lies within the calling thread's stack, by the installed test (below) or
/// else by currentThreadStack. An address on another thread's stack counts as not on the stack.
bool isOnThreadStack(const void* address);

/// A replacement for the stack test, for tests: answers whether `address` is on the stack.
using StackTest = bool (*)(const void* address);

/// Installs `test` (null restores the thread library's answer) and returns the previous one
/// (null when it was the default).
StackTest setStackTest(StackTest test);

} // namespace foundation::platform
