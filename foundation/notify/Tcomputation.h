// Long computations and the host's user interface. A computation reports its start, its progress
// and its end, and asks whether the user wants it stopped, through a `TwrapperConnection` that the
// application installs; without one every operation does nothing and every question answers no, so
// library code can ask freely whether or not a user interface is there. Single-threaded, like all
// of the notification classes.
#pragma once

#include <foundation/core/api.h>

class Tcomputation;

/// What a host user interface provides to computations; installed with
/// Tcomputation::setUiConnection, not owned.
class FOUNDATION_API TwrapperConnection {
public:
    virtual ~TwrapperConnection();
    virtual void beginComputation(bool interruptible) = 0;
    virtual void endComputation(Tcomputation* computation) = 0;
    virtual bool isInterruptRequested() = 0;
    virtual void clearInterrupt() = 0;
    virtual void awaitCompletion() = 0;
    virtual bool isActive() = 0;
    /// How far `computation` has come: `fraction` from 0 to 1, and a short text naming the stage
    /// (null when there is none; only valid during the call). Not pure, so that hosts written
    /// before it existed still build; by default it shows nothing.
    virtual void reportProgress(Tcomputation* computation, double fraction, const char* stage);
};

/// A computation that the user may interrupt.
class FOUNDATION_API Tcomputation {
public:
    Tcomputation() noexcept = default;
    virtual ~Tcomputation();
    /// Tells the connection a computation begins (`interruptible`: the user may stop it).
    virtual void beginComputation(bool interruptible);
    /// Tells the connection it ended; clears the wrapper computation when it is this one.
    virtual void endComputation();
    /// Whether the user asked to stop; false without a connection.
    virtual bool isInterruptRequested();
    virtual void clearInterrupt();
    virtual void awaitCompletion();

    /// Tells the connection how far the computation has come (`fraction` is limited to 0 .. 1,
    /// NaN giving 0; `stage` may be null) and answers isInterruptRequested(), so that a loop can
    /// report and ask in one call: `if (work.reportProgress(double(i) / n)) break;`. Without a
    /// connection it does nothing and answers false.
    bool reportProgress(double fraction, const char* stage = nullptr);

    /// beginComputation(true), then this becomes the wrapper computation (unless one is set).
    void beginComputationAndWrap();
    /// Whether the connection is active; false without one.
    static bool isActive();
    /// Installs `connection` (not owned; null removes it).
    static void setUiConnection(TwrapperConnection* connection) noexcept;
    static TwrapperConnection* uiConnection() noexcept;
    /// Sets the computation of the procedural wrapper: a set one is kept unless `c` is null.
    static void setUsedForCWrapper(Tcomputation* c) noexcept;
    static Tcomputation* usedForCWrapper() noexcept;
};
