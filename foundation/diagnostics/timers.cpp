// The interval timer table is a plain static array: it needs no construction, so the timers
// work from any static constructor, and nothing here allocates except the copy of a name, which
// stays for the life of the process (and, while the timeline records, its events).
#include <foundation/diagnostics/timers.h>

#include <foundation/diagnostics/Ttimeline.h>

#include "foundation/diagnostics/timersPrivate.h"
#include "foundation/platform/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using foundation::detail::kTimerCount;

struct Ttimer {
    double fCumulative;   // seconds of completed intervals
    unsigned fIntervals;  // completed intervals
    const char* fName;    // owned copy, null until first given
    double fStart;        // seconds; -1 after a reset
    unsigned fRecursions; // timerOn calls while already running
    bool fRunning;
    unsigned fDepth; // timerOn calls not yet matched by timerOff
};

Ttimer theTimers[kTimerCount];

bool isTimer(int n) noexcept {
    return n >= 0 && n < kTimerCount;
}

// A caller's range cut to the table; false when nothing of it is left.
bool cutRange(int& first, int& last) noexcept {
    first = std::max(first, 0);
    last = std::min(last, kTimerCount - 1);
    return first <= last;
}

} // namespace

void timerOn(int n) {
    if (!isTimer(n))
        return;
    Ttimer& timer = theTimers[n];
    if (timer.fRunning) {
        ++timer.fRecursions;
        ++timer.fDepth;
        return;
    }
    timer.fRunning = true;
    timer.fDepth = 1;
    timer.fStart = foundation::platform::monotonicSeconds();
}

double timerOff(int n, const char* name) {
    if (!isTimer(n))
        return 0.0;
    Ttimer& timer = theTimers[n];
    // An unmatched timerOff would otherwise count a second interval measured from a stale start
    // (or from the -1 of a reset): ignore it.
    if (!timer.fRunning)
        return 0.0;
    const double end = foundation::platform::monotonicSeconds();
    const double elapsed = end - timer.fStart;
    if (timer.fDepth > 0)
        --timer.fDepth;
    if (timer.fDepth == 0) {
        timer.fRunning = false;
        ++timer.fIntervals;
        timer.fCumulative += elapsed;
        if (!timer.fName && name) {
            const size_t size = std::strlen(name) + 1;
            char* copy = new char[size];
            std::memcpy(copy, name, size);
            timer.fName = copy;
        }
        if (Ttimeline::isRecording()) {
            if (timer.fName) {
                Ttimeline::addInterval("timer", timer.fName, timer.fStart, end);
            } else {
                char label[16];
                std::snprintf(label, sizeof label, "timer %d", n);
                Ttimeline::addInterval("timer", label, timer.fStart, end);
            }
        }
    }
    return elapsed;
}

void timerReset(int first, int last) {
    // The monotonic clock needs no initialisation, unlike the performance counter it replaces.
    if (!cutRange(first, last))
        return;
    for (int i = first; i <= last; ++i) {
        Ttimer& timer = theTimers[i];
        timer.fStart = -1.0;
        timer.fRecursions = 0;
        timer.fRunning = false;
        timer.fIntervals = 0;
        timer.fCumulative = 0.0;
    }
}

void timerShow(int first, int last, const char* title) {
    if (!cutRange(first, last))
        return;
    bool any = false;
    for (int i = first; i <= last && !any; ++i)
        any = theTimers[i].fIntervals > 0;
    if (!any)
        return;
    if (title)
        std::puts(title);
    for (int i = first; i <= last; ++i) {
        const Ttimer& timer = theTimers[i];
        if (timer.fIntervals == 0)
            continue;
        const int position = i - first + 1;
        if (timer.fName)
            std::printf("%10.5f - %6d - %6d - %s | %d\n", timer.fCumulative,
                        static_cast<int>(timer.fIntervals), static_cast<int>(timer.fRecursions),
                        timer.fName, position);
        else
            std::printf("%10.5f - %6d - %6d | %d\n", timer.fCumulative,
                        static_cast<int>(timer.fIntervals), static_cast<int>(timer.fRecursions),
                        position);
    }
}

namespace foundation::detail {

void forgetIntervalTimers() {
    for (Ttimer& timer : theTimers) {
        delete[] timer.fName;
        timer = Ttimer{};
    }
}

} // namespace foundation::detail
