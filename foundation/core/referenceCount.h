// Reference counts that objects on several threads may share: atomic read-modify-writes, skipped
// while the process has only ever had one thread, as the standard library's shared_ptr does. A
// single-threaded program so counts at the cost of plain integers, and once a second thread
// starts (which the first one sees, since starting a thread orders everything before it) every
// count is atomic for the rest of the process.
#pragma once

#include <atomic>
#include <cstdint>

// The C library's flag, as the standard library reads it; without it every count is atomic.
#if defined(__GLIBCXX__) && __has_include(<ext/atomicity.h>)
#include <ext/atomicity.h>
#define FOUNDATION_HAS_SINGLE_THREADED_FLAG 1
#endif

namespace foundation::detail {

/// True while the process has only ever had one thread.
inline bool onlyOneThread() noexcept {
#ifdef FOUNDATION_HAS_SINGLE_THREADED_FLAG
    return __gnu_cxx::__is_single_threaded();
#else
    return false;
#endif
}

/// Adds `n` to `count`: a new sharer only needs the count to grow (relaxed).
template <class T> inline void countUp(T& count, T n) noexcept {
    if (onlyOneThread())
        count += n;
    else
        std::atomic_ref<T>(count).fetch_add(n, std::memory_order_relaxed);
}

/// Takes `n` from `count` and returns the value before. Acquire-release, so that whoever drops
/// the last reference sees every write the other sharers made before they let go.
template <class T> inline T countDown(T& count, T n) noexcept {
    if (onlyOneThread()) {
        const T before = count;
        count = before - n;
        return before;
    }
    return std::atomic_ref<T>(count).fetch_sub(n, std::memory_order_acq_rel);
}

/// The count now, with acquire ordering (a sharer that finds itself alone may then change or
/// free what the others let go of).
template <class T> inline T countNow(const T& count) noexcept {
    if (onlyOneThread())
        return count;
    return std::atomic_ref<T>(const_cast<T&>(count)).load(std::memory_order_acquire);
}

/// Replaces `count` with `wanted` when it still holds `expected` (which is updated otherwise).
template <class T> inline bool countExchange(T& count, T& expected, T wanted) noexcept {
    if (onlyOneThread()) {
        if (count != expected) {
            expected = count;
            return false;
        }
        count = wanted;
        return true;
    }
    return std::atomic_ref<T>(count).compare_exchange_weak(
        expected, wanted, std::memory_order_acquire, std::memory_order_relaxed);
}

} // namespace foundation::detail
