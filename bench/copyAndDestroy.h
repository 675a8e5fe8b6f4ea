// The copy-and-destroy loop that every string peer of stringBench runs, so that the peers differ
// only in their string type. It is a template compiled into each translation unit that uses it,
// including the one built in the old library ABI, and therefore does not rely on Google
// Benchmark (whose interface passes std::string and is built in the new ABI).
#pragma once

#include <cstddef>

namespace foundation::detail {

/// Makes the compiler treat `value` as read by unknown code that may also read or write any
/// memory reachable from it: a value passed here must really be computed, and pending stores
/// must really be made. The same barrier as benchmark::DoNotOptimize.
template <class T> inline __attribute__((always_inline)) void keepValue(const T& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

/// Copy-constructs and destroys `source` `count` times. Each copy hands the address of its
/// characters, obtained through const access, to keepValue: a reference count cannot be raised
/// and lowered in one step, and a heap copy cannot be dropped or moved to the stack, because
/// the barrier may read the characters. Kept out of line so that every peer runs the same
/// standalone loop.
template <class String, class ConstChars>
[[gnu::noinline]] void copyAndDestroy(const String& source, std::size_t count,
                                      ConstChars constChars) {
    for (std::size_t i = 0; i < count; ++i) {
        const String copy(source);
        keepValue(constChars(copy));
    }
}

} // namespace foundation::detail
