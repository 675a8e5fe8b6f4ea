// The stack bounds come from pthread_getattr_np, which for the main thread reads the process's
// memory map: far too slow to ask on every object creation, so each thread asks once and keeps
// the answer. A thread's stack does not move for the life of the thread.
#include "foundation/platform/threadStack.h"

#include <pthread.h>

namespace foundation::platform {
namespace {

StackTest theTest = nullptr;

thread_local bool theBoundsKnown = false;
thread_local StackBounds theBounds;

bool queryStack(StackBounds& bounds) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return false;
    void* low = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attributes, &low, &size) == 0 && low && size;
    pthread_attr_destroy(&attributes);
    if (!ok)
        return false;
    bounds.low = reinterpret_cast<uintptr_t>(low);
    bounds.high = bounds.low + size;
    return true;
}

} // namespace

bool currentThreadStack(StackBounds& bounds) {
    if (!theBoundsKnown) {
        StackBounds found;
        // A failed query is not cached: it leaves empty bounds and is tried again next time.
        if (!queryStack(found)) {
            bounds = StackBounds();
            return false;
        }
        theBounds = found;
        theBoundsKnown = true;
    }
    bounds = theBounds;
    return true;
}

bool isOnThreadStack(const void* address) {
    if (theTest)
        return theTest(address);
    StackBounds bounds;
    if (!currentThreadStack(bounds))
        return false;
    const auto at = reinterpret_cast<uintptr_t>(address);
    return at >= bounds.low && at < bounds.high;
}

StackTest setStackTest(StackTest test) {
    StackTest previous = theTest;
    theTest = test;
    return previous;
}

} // namespace foundation::platform
