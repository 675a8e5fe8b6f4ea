// Long computations and the host's user interface. A computation reports its start and end and
// asks whether the user wants it stopped through a `TwrapperConnection` that the application
// installs; without one every operation does nothing and every question answers no, so library
// code can ask freely whether or not a user interface is there. Single-threaded, like all of the
// notification classes.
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
