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

} // namespace foundation::platform
