// Every operation forwards to the installed connection; the two process-wide values are plain
// pointers, like the rest of the notification state.
#include <foundation/notify/Tcomputation.h>

namespace {
TwrapperConnection* theConnection = nullptr;
Tcomputation* theWrapperComputation = nullptr;
} // namespace

TwrapperConnection::~TwrapperConnection() = default;

void TwrapperConnection::reportProgress(Tcomputation*, double, const char*) {}

Tcomputation::~Tcomputation() {
    if (theWrapperComputation == this)
        theWrapperComputation = nullptr; // never leave a dangling wrapper computation
}

void Tcomputation::beginComputation(bool interruptible) {
    if (theConnection)
        theConnection->beginComputation(interruptible);
}

void Tcomputation::endComputation() {
    if (theConnection)
        theConnection->endComputation(this);
    if (theWrapperComputation == this)
        theWrapperComputation = nullptr;
}

bool Tcomputation::isInterruptRequested() {
    return theConnection && theConnection->isInterruptRequested();
}

void Tcomputation::clearInterrupt() {
    if (theConnection)
        theConnection->clearInterrupt();
}

void Tcomputation::awaitCompletion() {
    if (theConnection)
        theConnection->awaitCompletion();
}

bool Tcomputation::reportProgress(double fraction, const char* stage) {
    if (!theConnection)
        return false;
    // A host draws a bar from the fraction: hand it one it can draw whatever the arithmetic of
    // the caller gave (negative, past the end, NaN).
    const double bounded = fraction > 0.0 ? (fraction < 1.0 ? fraction : 1.0) : 0.0;
    theConnection->reportProgress(this, bounded, stage);
    return isInterruptRequested();
}

void Tcomputation::beginComputationAndWrap() {
    beginComputation(true);
    setUsedForCWrapper(this);
}

bool Tcomputation::isActive() {
    return theConnection && theConnection->isActive();
}

void Tcomputation::setUiConnection(TwrapperConnection* connection) noexcept {
    theConnection = connection;
}

TwrapperConnection* Tcomputation::uiConnection() noexcept {
    return theConnection;
}

void Tcomputation::setUsedForCWrapper(Tcomputation* c) noexcept {
    if (!c || !theWrapperComputation)
        theWrapperComputation = c;
}

Tcomputation* Tcomputation::usedForCWrapper() noexcept {
    return theWrapperComputation;
}
