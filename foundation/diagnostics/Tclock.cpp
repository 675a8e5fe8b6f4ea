// Every operation reads the tick counter once (through a fresh TosTime) and does all its
// arithmetic in TosTime's wrapping milliseconds.
#include <foundation/diagnostics/Tclock.h>

#include <ostream>

Tclock::Tclock() noexcept : fState(kRunning) {
    reset();
}

Tclock::~Tclock() = default;

void Tclock::reset() noexcept {
    fStart = TosTime();
    fEnd = 0;
    fAccumulated = 0;
}

void Tclock::start() noexcept {
    fStart = TosTime();
    fEnd = 0;
    if (fState != kPaused)
        fAccumulated = 0;
    fState = kRunning;
}

void Tclock::stop() noexcept {
    if (fState == kRunning) {
        fEnd = TosTime();
        fAccumulated += fEnd - fStart;
    }
    fState = kStopped;
}

void Tclock::pause() noexcept {
    fEnd = TosTime();
    if (fState == kRunning)
        fAccumulated += fEnd - fStart;
    fStart = 0;
    fState = kPaused;
}

unsigned long Tclock::elapsedTicks() const noexcept {
    if (fState == kRunning)
        return (TosTime() - fStart + fAccumulated).ticks();
    return fAccumulated.ticks();
}

double Tclock::elapsedSeconds() const noexcept {
    return static_cast<double>(elapsedTicks()) * 0.001;
}

std::ostream& Tclock::operator<<(std::ostream& out) const {
    const char* state = fState == kStopped   ? "STOPPED"
                        : fState == kRunning ? "RUNNING"
                        : fState == kPaused  ? "PAUSED"
                                             : "UNKNOWN";
    // One reading serves both figures, so that the seconds are the ticks of the same line.
    const unsigned long ticks = elapsedTicks();
    out << "Tclock (" << static_cast<const void*>(this) << ")\n";
    out << "\t--- " << state << " ---\n";
    out << "\tStart   : " << fStart << "\n";
    out << "\tEnd     : " << fEnd << "\n";
    out << "\tElapsed : " << ticks << " ticks, " << static_cast<double>(ticks) * 0.001
        << " seconds\n";
    return out;
}
