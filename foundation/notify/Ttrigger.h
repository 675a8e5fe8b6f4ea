// Named triggers and conditions. A trigger is a server known by name in one process-wide array,
// so that clients can find it, and wait on it, before its owner creates it: `find` with create
// makes a placeholder that holds the waiting clients; the real trigger takes them over (and
// announces itself once it is completely built, so they hear of it: a condition with its state),
// and when the owner destroys it a placeholder takes them back.
// A condition is a trigger with a boolean state that announces each change as an On or Off
// message; clients register for those two exact types. Single-threaded, like all of the
// notification classes.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/core/api.h>
#include <foundation/notify/TclientServer.h>
#include <foundation/string/Tstring.h>

#include <cstdint>

/// Sent by a trigger when it fires.
class FOUNDATION_API TtriggerMsg : public TserverMsg {
    FOUNDATION_TYPED_CLASS(TtriggerMsg)
};
FOUNDATION_METACLASS(TtriggerMsg);

/// The common base of the condition messages; never sent itself, but a delayed server can hold
/// both kinds through it.
class FOUNDATION_API TconditionChangedMsg : public TserverMsg {
    FOUNDATION_TYPED_CLASS(TconditionChangedMsg)
};
FOUNDATION_METACLASS(TconditionChangedMsg);

/// A condition turned on.
class FOUNDATION_API TconditionOnMsg : public TconditionChangedMsg {
    FOUNDATION_TYPED_CLASS(TconditionOnMsg)
};
FOUNDATION_METACLASS(TconditionOnMsg);

/// A condition turned off.
class FOUNDATION_API TconditionOffMsg : public TconditionChangedMsg {
    FOUNDATION_TYPED_CLASS(TconditionOffMsg)
};
FOUNDATION_METACLASS(TconditionOffMsg);

class Ttrigger;
/// The process-wide array of triggers (not owned, but for the placeholders).
FOUNDATION_TYPED_ARRAY(TtriggerPtrArray, Ttrigger*);

/// A named event that clients can find by name.
class FOUNDATION_API Ttrigger : public TclientServer {
    FOUNDATION_TYPED_CLASS(Ttrigger)

    /// A trigger named `name`. A real one (not `temporary`) registers itself: it is appended
    /// when the name is new; it takes over a placeholder of that name (its clients, its slot)
    /// and announces itself (see announce); it stays unregistered when a real trigger of that
    /// name exists already. A temporary one registers nothing itself.
    explicit Ttrigger(const Tstring& name, bool temporary = false);
    explicit Ttrigger(const char* name, bool temporary = false)
        : Ttrigger(Tstring(name), temporary) {}
    Ttrigger(const Ttrigger&) = delete;
    Ttrigger& operator=(const Ttrigger&) = delete;
    /// A registered trigger with clients leaves a placeholder of its name holding them; without
    /// clients it leaves the array.
    ~Ttrigger() override;

    /// Tells the clients: a TtriggerMsg.
    virtual void trigger();

    const Tstring& name() const noexcept { return fName; }
    /// Whether this is a placeholder.
    bool isTemp() const noexcept { return (fFlags & kTemporary) != 0; }

    /// The registered trigger named `name`; when there is none and `create` is set, a new
    /// placeholder of that name, registered; otherwise null.
    static Ttrigger* find(const Tstring& name, bool create = false);
    /// The registered trigger named `name` and its index in the array, or null.
    static Ttrigger* findExisting(const Tstring& name, unsigned& index);
    /// Appends `trigger` to the array; its index.
    static unsigned registerTrigger(Ttrigger* trigger);
    static unsigned numTriggers();
    /// The trigger at `index`, or null beyond the end.
    static Ttrigger* triggerAtIndex(unsigned index);
    /// The array of every registered trigger and placeholder, made on first use; it lives as
    /// long as the process (at its end the library is closing, and placeholders are not
    /// deleted).
    static TtriggerPtrArray& triggerArray();

protected:
    /// Selects the constructors that leave the announcement to the subclass.
    struct DeferAnnouncement {};
    /// For subclasses: registers as the public constructor does, but a placeholder's clients
    /// taken over are told nothing yet; the most derived constructor calls announce() last, when
    /// the object is whole (its type and state are then what the clients see).
    Ttrigger(const Tstring& name, bool temporary, DeferAnnouncement);
    /// Tells the clients taken over from a placeholder that this trigger exists: a TtriggerMsg
    /// and, for a condition, its state (trigger()). Only once, and only after a take-over.
    void announce();

    static constexpr uint32_t kTemporary = 1;
    static constexpr uint32_t kState = 2;
    static constexpr uint32_t kAnnouncePending = 4;
    /// Takes the array slot of a placeholder of this name, or appends this trigger.
    void enroll();
    /// Leaves the array at destruction; `placeholder` (made only when needed) takes the clients
    /// and the slot when there are clients.
    template <class Make> void leave(Make placeholder);

    Tstring fName;
    uint32_t fFlags;
};
FOUNDATION_METACLASS(Ttrigger);

/// A named boolean state that announces its changes.
class FOUNDATION_API Tcondition : public Ttrigger {
    FOUNDATION_TYPED_CLASS(Tcondition)

    /// A condition named `name` with the initial `state`; registers as a trigger does. Clients
    /// taken over from a placeholder hear a TtriggerMsg, then On or Off for `state`.
    explicit Tcondition(const Tstring& name, bool state = false, bool temporary = false);
    explicit Tcondition(const char* name, bool state = false, bool temporary = false)
        : Tcondition(Tstring(name), state, temporary) {}
    /// A registered condition with clients leaves a placeholder condition of its name and state.
    ~Tcondition() override;

    /// Changes the state; a change fires (On or Off), an unchanged state sends nothing.
    void setState(bool state);
    Tcondition& operator=(bool state) {
        setState(state);
        return *this;
    }
    bool state() const noexcept { return (fFlags & kState) != 0; }
    operator unsigned char() const noexcept { return state(); }
    bool operator!() const noexcept { return !state(); }
    bool operator==(bool state) const noexcept { return this->state() == state; }
    bool operator!=(bool state) const noexcept { return this->state() != state; }

    /// Sends TconditionOnMsg when the state is on, TconditionOffMsg when it is off.
    void trigger() override;

    /// The registered trigger named `name` when it is a condition (null when it is another
    /// trigger); when there is none and `create` is set, a new placeholder condition, off.
    static Tcondition* find(const Tstring& name, bool create = false);

protected:
    /// For subclasses, which call announce() at the end of their constructor.
    Tcondition(const Tstring& name, bool state, bool temporary, DeferAnnouncement);
};
FOUNDATION_METACLASS(Tcondition);

/// A condition that can itself watch servers.
class FOUNDATION_API TclientCondition : public Tcondition, public Tclient {
    FOUNDATION_TYPED_CLASS(TclientCondition)

    explicit TclientCondition(const Tstring& name, bool state = false, bool temporary = false)
        : Tcondition(name, state, temporary, DeferAnnouncement{}) {
        announce();
    }
    explicit TclientCondition(const char* name, bool state = false, bool temporary = false)
        : TclientCondition(Tstring(name), state, temporary) {}
};
FOUNDATION_METACLASS(TclientCondition);
