// The hash tables' allocation seam: a test installs a function that is asked before every bucket
// array and entry chunk is allocated and may refuse it, so that the paths taken when memory runs
// out can be exercised without exhausting memory.
#pragma once

namespace foundation::detail {

/// Asked before each bucket-array or entry-chunk allocation of the hash tables; answering true
/// makes that allocation fail. Null (the default) never refuses.
using ThashAllocationRefusal = bool (*)();

/// Installs `refusal` (null removes it) and returns the one it replaces.
ThashAllocationRefusal setHashAllocationRefusal(ThashAllocationRefusal refusal) noexcept;

} // namespace foundation::detail
