// Start-up work queued by client modules: static TinitBasket objects record functions with a
// priority, and initialState() runs them once, in priority order, when the application is ready.
#pragma once

#include <foundation/core/api.h>

#include <cstdint>

/// The order in which queued start-up functions run: lower values first.
enum TinitBasketPriority : int32_t {
    kInitFirst = 0,
    kInitEarly = 100,
    kInitNormal = 500,
    kInitLate = 900,
    kInitLast = 1000
};

/// Queues a start-up function when constructed.
class FOUNDATION_API TinitBasket {
public:
    /// Queues `function` (null is ignored) to run at `priority`.
    TinitBasket(void (*function)(), TinitBasketPriority priority);
    /// The number of functions queued and not yet run.
    static int pending() noexcept;
};

/// Runs every queued function in ascending priority (equal priorities in queueing order), then
/// empties the queue. Functions queued while it runs wait for the next call.
FOUNDATION_API void initialState();

/// A polymorphic base whose initialize() does nothing.
class FOUNDATION_API Tbasket {
public:
    virtual ~Tbasket();
    virtual void initialize();
};
