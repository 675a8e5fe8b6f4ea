// Threads and their synchronisation for client code: a thread object that runs a function or its
// own run(), a lock with a scoped guard, a read-write lock, a counting semaphore and an event.
// They are thin classes over the standard library's threads, mutexes and condition variables, in
// the library's conventions: status results (0, or -1 for a failure or a timeout), timeouts in
// seconds, and destructors that never leave a thread running unseen. The library itself takes
// none of these locks.
#pragma once

#include <foundation/core/api.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

/// A thread of the client's. It runs `run()`, which calls the function it was made with;
/// subclasses may override `run()` instead. A subclass that overrides `run()` must join in its
/// own destructor (the base destructor comes too late: the subclass's members are gone by then).
class FOUNDATION_API Tthread {
public:
    using Function = std::function<void()>;

    /// A thread that will run the subclass's `run()`.
    Tthread() noexcept = default;
    /// A thread that will run `function`.
    explicit Tthread(Function function) noexcept : fFunction(std::move(function)) {}
    /// Joins the thread when it was started and not joined yet.
    virtual ~Tthread();
    Tthread(const Tthread&) = delete;
    Tthread& operator=(const Tthread&) = delete;

    /// Starts the thread. 0, or -1 when it was started before or the system gives no thread.
    int start() noexcept;
    /// Waits until the thread has finished. 0; -1 when it was never started, was joined already,
    /// or this is the thread itself.
    int join() noexcept;
    /// Started and not joined yet (it may have finished running).
    bool isJoinable() const noexcept { return fThread.joinable(); }
    /// Whether an exception left `run()`: it is caught there, so that it cannot end the process.
    /// Read it after join().
    bool exceptionEscaped() const noexcept { return fExceptionEscaped; }

    /// The number of threads the machine runs at once (1 when unknown).
    static unsigned hardwareThreads() noexcept;
    /// Lets another thread run.
    static void yield() noexcept { std::this_thread::yield(); }
    /// Sleeps for `seconds` (nothing for zero, negative or NaN).
    static void sleep(double seconds) noexcept;

protected:
    /// The work of the thread: the function, when one was given.
    virtual void run();

private:
    Function fFunction;
    std::thread fThread;
    bool fExceptionEscaped = false;
};

/// A lock that one thread holds at a time (not recursive).
class FOUNDATION_API Tlock {
public:
    Tlock() noexcept = default;
    Tlock(const Tlock&) = delete;
    Tlock& operator=(const Tlock&) = delete;

    void lock() { fMutex.lock(); }
    void unlock() noexcept { fMutex.unlock(); }
    /// Takes the lock when it is free; false when another thread holds it.
    bool tryLock() noexcept { return fMutex.try_lock(); }

private:
    std::mutex fMutex;
};

/// Holds a lock for its scope.
class FOUNDATION_API TlockGuard {
public:
    explicit TlockGuard(Tlock& lock) : fLock(lock) { fLock.lock(); }
    ~TlockGuard() { fLock.unlock(); }
    TlockGuard(const TlockGuard&) = delete;
    TlockGuard& operator=(const TlockGuard&) = delete;

private:
    Tlock& fLock;
};

/// A lock that many readers or one writer hold at a time.
class FOUNDATION_API TreadWriteLock {
public:
    TreadWriteLock() noexcept = default;
    TreadWriteLock(const TreadWriteLock&) = delete;
    TreadWriteLock& operator=(const TreadWriteLock&) = delete;

    void readLock() { fMutex.lock_shared(); }
    void readUnlock() noexcept { fMutex.unlock_shared(); }
    bool tryReadLock() noexcept { return fMutex.try_lock_shared(); }
    void writeLock() { fMutex.lock(); }
    void writeUnlock() noexcept { fMutex.unlock(); }
    bool tryWriteLock() noexcept { return fMutex.try_lock(); }

private:
    std::shared_mutex fMutex;
};

/// Holds a read-write lock for reading for its scope.
class FOUNDATION_API TreadGuard {
public:
    explicit TreadGuard(TreadWriteLock& lock) : fLock(lock) { fLock.readLock(); }
    ~TreadGuard() { fLock.readUnlock(); }
    TreadGuard(const TreadGuard&) = delete;
    TreadGuard& operator=(const TreadGuard&) = delete;

private:
    TreadWriteLock& fLock;
};

/// Holds a read-write lock for writing for its scope.
class FOUNDATION_API TwriteGuard {
public:
    explicit TwriteGuard(TreadWriteLock& lock) : fLock(lock) { fLock.writeLock(); }
    ~TwriteGuard() { fLock.writeUnlock(); }
    TwriteGuard(const TwriteGuard&) = delete;
    TwriteGuard& operator=(const TwriteGuard&) = delete;

private:
    TreadWriteLock& fLock;
};

/// A counting semaphore with a maximum count.
class FOUNDATION_API Tsemaphore {
public:
    /// Starts at `initial` (cut to `maximum`); `maximum` 0 counts as 1.
    explicit Tsemaphore(uint32_t initial = 0, uint32_t maximum = UINT32_MAX) noexcept;
    Tsemaphore(const Tsemaphore&) = delete;
    Tsemaphore& operator=(const Tsemaphore&) = delete;

    /// Waits until the count is positive, then lowers it by one.
    void wait();
    /// As wait, giving up after `seconds`: 0, or -1 on timeout (the count unchanged).
    int wait(double seconds);
    /// Lowers a positive count by one; false when it is zero.
    bool tryWait();
    /// Raises the count by `n`, waking as many waiters. 0; -1 with the count unchanged when it
    /// would pass the maximum.
    int post(uint32_t n = 1);
    /// The count now (already stale when other threads use the semaphore).
    uint32_t count() const;

private:
    mutable std::mutex fMutex;
    std::condition_variable fChanged;
    uint32_t fCount;
    uint32_t fMaximum;
};

/// An event that threads wait for. A manual-reset event stays set, releasing every waiter, until
/// reset(); an automatic one releases one waiter and clears itself.
class FOUNDATION_API Tevent {
public:
    explicit Tevent(bool manualReset = false, bool initiallySet = false) noexcept
        : fManualReset(manualReset), fSet(initiallySet) {}
    Tevent(const Tevent&) = delete;
    Tevent& operator=(const Tevent&) = delete;

    /// Sets the event: wakes every waiter (manual) or one (automatic).
    void set();
    /// Clears the event.
    void reset();
    /// Waits until the event is set (an automatic event is then cleared).
    void wait();
    /// As wait, giving up after `seconds`: 0, or -1 on timeout.
    int wait(double seconds);
    /// Whether the event is set now.
    bool isSet() const;

private:
    mutable std::mutex fMutex;
    std::condition_variable fChanged;
    bool fManualReset;
    bool fSet;
};
