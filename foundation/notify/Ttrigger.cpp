// The trigger array and the hand-over of waiting clients between placeholders and real triggers.
// The array is made once and never destroyed: it is still needed by triggers destroyed late in
// the process, and at the end of the process the library is closing, when placeholders are kept.
#include <foundation/notify/Ttrigger.h>

#include "foundation/platform/threads.h"

#include <mutex>

namespace {
// Threads may make, find and destroy named triggers at once: one lock guards the array. It is
// recursive because replacing a placeholder deletes it, which leaves the array again. Made on
// first use and never destroyed, like the array.
std::recursive_mutex& triggersLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}
using Guard = foundation::platform::ProcessGuard<std::recursive_mutex>;
} // namespace

FOUNDATION_DEFINE_TYPED_CLASS(TtriggerMsg, "TtriggerMsg", FOUNDATION_CREATOR(TtriggerMsg), 0,
                              TserverMsg)
FOUNDATION_DEFINE_TYPED_CLASS(TconditionChangedMsg, "TconditionChangedMsg",
                              FOUNDATION_CREATOR(TconditionChangedMsg), 0, TserverMsg)
FOUNDATION_DEFINE_TYPED_CLASS(TconditionOnMsg, "TconditionOnMsg",
                              FOUNDATION_CREATOR(TconditionOnMsg), 0, TconditionChangedMsg)
FOUNDATION_DEFINE_TYPED_CLASS(TconditionOffMsg, "TconditionOffMsg",
                              FOUNDATION_CREATOR(TconditionOffMsg), 0, TconditionChangedMsg)
FOUNDATION_DEFINE_TYPED_CLASS(Ttrigger, "Ttrigger", nullptr, 0, TclientServer)
FOUNDATION_DEFINE_TYPED_CLASS(Tcondition, "Tcondition", nullptr, 0, Ttrigger)
FOUNDATION_DEFINE_TYPED_CLASS(TclientCondition, "TclientCondition", nullptr, 0, Tcondition, Tclient)

Ttrigger::Ttrigger(const Tstring& name, bool temporary)
    : Ttrigger(name, temporary, DeferAnnouncement{}) {
    announce();
}

Ttrigger::Ttrigger(const Tstring& name, bool temporary, DeferAnnouncement)
    : fName(name), fFlags(temporary ? kTemporary : 0) {
    if (!temporary)
        enroll();
}

// Called from the most derived constructor: a virtual call made while a base part is being built
// would reach the base's trigger(), and the clients would meet an object whose type and state do
// not exist yet.
void Ttrigger::announce() {
    if (!(fFlags & kAnnouncePending))
        return;
    fFlags &= ~kAnnouncePending;
    const DeletionWatch watch(*this);
    notifyClients(TtriggerMsg());
    if (!watch.serverDeleted() && cast(TconditionTmeta))
        trigger();
}

void Ttrigger::enroll() {
    Guard guard(triggersLock());
    unsigned index;
    Ttrigger* existing = findExisting(fName, index);
    if (!existing) {
        registerTrigger(this);
        return;
    }
    if (!existing->isTemp())
        return; // the first real trigger keeps the name
    existing->transferClients(this);
    triggerArray()[index] = this;
    delete existing;            // placeholders in the array belong to it
    fFlags |= kAnnouncePending; // the waiting clients hear of it once the object is whole
}

template <class Make> void Ttrigger::leave(Make placeholder) {
    Guard guard(triggersLock());
    TtriggerPtrArray& array = triggerArray();
    unsigned index;
    if (array.find(this, index) != 0)
        return;
    if (!hasClients()) {
        array.removeAt(index);
        return;
    }
    Ttrigger* stand = placeholder();
    transferClients(stand);
    array[index] = stand;
}

Ttrigger::~Ttrigger() {
    leave([this] { return new Ttrigger(fName, true); });
}

void Ttrigger::trigger() {
    notifyClients(TtriggerMsg());
}

Ttrigger* Ttrigger::find(const Tstring& name, bool create) {
    Guard guard(triggersLock());
    unsigned index;
    if (Ttrigger* existing = findExisting(name, index))
        return existing;
    if (!create)
        return nullptr;
    Ttrigger* placeholder = new Ttrigger(name, true);
    registerTrigger(placeholder);
    return placeholder;
}

Ttrigger* Ttrigger::findExisting(const Tstring& name, unsigned& index) {
    Guard guard(triggersLock());
    TtriggerPtrArray& array = triggerArray();
    for (index = 0; index < array.length(); ++index)
        if (array[index]->fName == name)
            return array[index];
    return nullptr;
}

unsigned Ttrigger::registerTrigger(Ttrigger* trigger) {
    Guard guard(triggersLock());
    TtriggerPtrArray& array = triggerArray();
    array.addLast(trigger);
    return array.length() - 1;
}

unsigned Ttrigger::numTriggers() {
    Guard guard(triggersLock());
    return triggerArray().length();
}

Ttrigger* Ttrigger::triggerAtIndex(unsigned index) {
    Guard guard(triggersLock());
    TtriggerPtrArray& array = triggerArray();
    return index < array.length() ? array[index] : nullptr;
}

TtriggerPtrArray& Ttrigger::triggerArray() {
    static TtriggerPtrArray* const array = new TtriggerPtrArray(8);
    return *array;
}

Tcondition::Tcondition(const Tstring& name, bool state, bool temporary)
    : Tcondition(name, state, temporary, DeferAnnouncement{}) {
    announce();
}

Tcondition::Tcondition(const Tstring& name, bool state, bool temporary, DeferAnnouncement)
    : Ttrigger(name, temporary, DeferAnnouncement{}) {
    if (state)
        fFlags |= kState;
}

Tcondition::~Tcondition() {
    leave([this] { return new Tcondition(fName, state(), true); });
}

void Tcondition::setState(bool on) {
    if (on == state())
        return;
    fFlags = on ? fFlags | kState : fFlags & ~kState;
    trigger();
}

void Tcondition::trigger() {
    if (state())
        notifyClients(TconditionOnMsg());
    else
        notifyClients(TconditionOffMsg());
}

Tcondition* Tcondition::find(const Tstring& name, bool create) {
    unsigned index;
    if (Ttrigger* existing = findExisting(name, index))
        return static_cast<Tcondition*>(existing->cast(TconditionTmeta));
    if (!create)
        return nullptr;
    Tcondition* placeholder = new Tcondition(name, false, true);
    registerTrigger(placeholder);
    return placeholder;
}
