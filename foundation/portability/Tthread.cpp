// Threads, semaphores and events over the standard library. Timeouts are measured on the steady
// clock, so that changing the wall clock neither shortens nor stretches a wait.
#include <foundation/portability/Tthread.h>

#include <chrono>
#include <cmath>
#include <system_error>

namespace {

// A timeout in seconds as a duration: NaN and negative values are no wait at all, and anything
// beyond a year is a year (a steady-clock deadline that far ahead cannot overflow).
std::chrono::steady_clock::duration durationOf(double seconds) {
    // A negated comparison, so that NaN, for which every comparison is false, lands here too.
    if (!(seconds > 0))
        return std::chrono::steady_clock::duration::zero();
    constexpr double kYear = 365.0 * 24 * 3600;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::fmin(seconds, kYear)));
}

} // namespace

Tthread::~Tthread() {
    // Waits for a started thread before the members its lambda reaches through `this` are
    // destroyed.
    join();
}

int Tthread::start() noexcept {
    // Joinable means started and not yet joined: a thread must be joined before it can be started
    // again.
    if (fThread.joinable())
        return -1;
    try {
        // Cleared before the new thread exists, so a flag left by an earlier run cannot be read as
        // this one's.
        fExceptionEscaped = false;
        fThread = std::thread([this] {
            try {
                run();
            } catch (...) {
                // Catching here keeps an escaping exception from terminating the process; only the
                // flag records it.
                fExceptionEscaped = true;
            }
        });
    } catch (const std::system_error&) {
        return -1;
    }
    return 0;
}

int Tthread::join() noexcept {
    // A thread joining itself would deadlock, so that case is refused up front.
    if (!fThread.joinable() || fThread.get_id() == std::this_thread::get_id())
        return -1;
    try {
        fThread.join();
    } catch (const std::system_error&) {
        return -1;
    }
    return 0;
}

unsigned Tthread::hardwareThreads() noexcept {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency answers 0 when the count is unknown.
    return n ? n : 1;
}

void Tthread::sleep(double seconds) noexcept {
    const auto duration = durationOf(seconds);
    if (duration > duration.zero())
        std::this_thread::sleep_for(duration);
}

void Tthread::run() {
    if (fFunction)
        fFunction();
}

Tsemaphore::Tsemaphore(uint32_t initial, uint32_t maximum) noexcept
    : fCount(initial), fMaximum(maximum ? maximum : 1) {
    if (fCount > fMaximum)
        fCount = fMaximum;
}

void Tsemaphore::wait() {
    std::unique_lock<std::mutex> guard(fMutex);
    fChanged.wait(guard, [this] { return fCount > 0; });
    --fCount;
}

int Tsemaphore::wait(double seconds) {
    std::unique_lock<std::mutex> guard(fMutex);
    // With a predicate, wait_for returns the predicate's last value, so false means the time ran
    // out with the count still 0.
    if (!fChanged.wait_for(guard, durationOf(seconds), [this] { return fCount > 0; }))
        return -1;
    --fCount;
    return 0;
}

bool Tsemaphore::tryWait() {
    std::lock_guard<std::mutex> guard(fMutex);
    if (fCount == 0)
        return false;
    --fCount;
    return true;
}

int Tsemaphore::post(uint32_t n) {
    {
        std::lock_guard<std::mutex> guard(fMutex);
        // Subtracting keeps the test free of overflow: with maximum 5 and count 3, posting 3 fails
        // (3 > 2) and nothing is added.
        if (n > fMaximum - fCount)
            return -1;
        fCount += n;
    }
    // One unit wakes one waiter; several wake all, since each waiter takes a single unit. Posting
    // 0 wakes nobody.
    if (n == 1)
        fChanged.notify_one();
    else if (n > 1)
        fChanged.notify_all();
    return 0;
}

uint32_t Tsemaphore::count() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fCount;
}

void Tevent::set() {
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fSet = true;
    }
    // A manual-reset event stays set, so every waiter may pass; an auto-reset one is cleared by
    // the first waiter that wakes.
    if (fManualReset)
        fChanged.notify_all();
    else
        fChanged.notify_one();
}

void Tevent::reset() {
    std::lock_guard<std::mutex> guard(fMutex);
    fSet = false;
}

void Tevent::wait() {
    std::unique_lock<std::mutex> guard(fMutex);
    fChanged.wait(guard, [this] { return fSet; });
    if (!fManualReset)
        fSet = false;
}

int Tevent::wait(double seconds) {
    std::unique_lock<std::mutex> guard(fMutex);
    if (!fChanged.wait_for(guard, durationOf(seconds), [this] { return fSet; }))
        return -1;
    if (!fManualReset)
        fSet = false;
    return 0;
}

bool Tevent::isSet() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fSet;
}
