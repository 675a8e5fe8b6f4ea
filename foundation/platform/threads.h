// What the C library knows about the process's threads.
#pragma once

#include <sys/single_threaded.h>

namespace foundation::platform {

/// True while the process has only ever had one thread (the C library clears the flag when the
/// first thread is started and, in this version, never sets it again). Code that only guards
/// against other threads may skip its locking while this holds.
inline bool singleThreaded() noexcept {
    return __libc_single_threaded != 0;
}

/// Holds `lock` for a scope, unless the process has only ever had one thread: then nobody can
/// contend, and the section costs one load and a branch, so single-threaded programs keep the
/// speed they had before the library took locks. A guarded section must never start a thread
/// (the flag would change under it).
template <class Lock> class ProcessGuard {
public:
    explicit ProcessGuard(Lock& lock) noexcept : fLock(lock), fTaken(!singleThreaded()) {
        if (fTaken)
            fLock.lock();
    }
    ~ProcessGuard() {
        if (fTaken)
            fLock.unlock();
    }
    ProcessGuard(const ProcessGuard&) = delete;
    ProcessGuard& operator=(const ProcessGuard&) = delete;

private:
    Lock& fLock;
    bool fTaken;
};

} // namespace foundation::platform
