// Holding, merging and releasing messages, and the message board. The release walk starts again
// from the head after every delivery, because a client's callback may post, hold, release or
// force messages of the same server while it runs, or destroy the server (then the walk stops).
// A release finds the server without clients: the released messages are discarded, since nobody
// can hear them now and keeping them would deliver them out of turn at some later release.
#include <foundation/notify/TdelayedClientServer.h>

#include <foundation/diagnostics/Tfootprint.h>

#include <memory>

FOUNDATION_DEFINE_TYPED_CLASS(TdelayedClientServer, "TdelayedClientServer",
                              FOUNDATION_CREATOR(TdelayedClientServer), 0, TclientServer)
FOUNDATION_DEFINE_TYPED_CLASS(TmessageCenter, "TmessageCenter", nullptr, 0, TclientServer)

void TserverMsgPtrList::insert(TserverMsg* msg) {
    fHead = new Node{msg, fHead};
    if (!fTail)
        fTail = fHead;
}

void TserverMsgPtrList::put(TserverMsg* msg) {
    Node* node = new Node{msg, nullptr};
    if (fTail)
        fTail->fNext = node;
    else
        fHead = node;
    fTail = node;
}

bool TserverMsgPtrList::remove(TserverMsg* msg) noexcept {
    Node* previous = nullptr;
    for (Node* node = fHead; node; previous = node, node = node->fNext) {
        if (node->fMsg != msg)
            continue;
        (previous ? previous->fNext : fHead) = node->fNext;
        if (fTail == node)
            fTail = previous;
        delete node;
        return true;
    }
    return false;
}

TserverMsg* TserverMsgPtrList::find(Tmetaclass* type) const noexcept {
    return findFirst([type](TserverMsg* msg) { return msg->typeof() == type; });
}

void TserverMsgPtrList::move(TserverMsg* msg) noexcept {
    if (fTail && fTail->fMsg == msg)
        return;
    Node* previous = nullptr;
    for (Node* node = fHead; node; previous = node, node = node->fNext) {
        if (node->fMsg != msg)
            continue;
        (previous ? previous->fNext : fHead) = node->fNext;
        node->fNext = nullptr;
        fTail->fNext = node;
        fTail = node;
        return;
    }
}

void TserverMsgPtrList::reset() noexcept {
    while (Node* node = fHead) {
        fHead = node->fNext;
        delete node->fMsg;
        delete node;
    }
    fTail = nullptr;
}

TdelayedClientServer::~TdelayedClientServer() {
    delete fDelay;
}

void TdelayedClientServer::delayNotification(Tmetaclass* type, bool on) {
    if (!type)
        return;
    if (!fDelay)
        fDelay = new Delay;
    TdelayedMsgTypeArray& types = fDelay->fTypes;
    unsigned exact = types.length();
    for (unsigned i = 0; i < types.length(); ++i)
        if (types[i].fType == type) {
            exact = i;
            break;
        }
    if (on) {
        if (exact < types.length()) {
            ++types[exact].fCount;
            return;
        }
        // Ahead of the first entry that covers it, so that the narrower hold is met first.
        unsigned at = types.length();
        for (unsigned i = 0; i < types.length(); ++i)
            if (type->isa(types[i].fType)) {
                at = i;
                break;
            }
        types.insert(TdelayedMsgType{type, 1}, at);
        return;
    }
    if (exact == types.length() || types[exact].fCount == 0)
        return;
    if (--types[exact].fCount > 0)
        return;
    types.removeAt(exact);
    if (hasClients())
        deliverReleased();
    else
        discardReleased();
}

bool TdelayedClientServer::delayed(Tmetaclass* type) const {
    if (!fDelay || !type)
        return false;
    for (const TdelayedMsgType& entry : fDelay->fTypes)
        if (type->isa(entry.fType))
            return true;
    return false;
}

void TdelayedClientServer::deliverReleased() {
    for (;;) {
        TserverMsg* msg =
            fDelay->fHeld.findFirst([this](TserverMsg* m) { return !delayed(m->typeof()); });
        if (!msg)
            return;
        fDelay->fHeld.remove(msg);
        const DeletionWatch watch(*this);
        deliver(msg);
        if (watch.serverDeleted())
            return;
    }
}

void TdelayedClientServer::discardReleased() {
    while (TserverMsg* msg =
               fDelay->fHeld.findFirst([this](TserverMsg* m) { return !delayed(m->typeof()); })) {
        fDelay->fHeld.remove(msg);
        delete msg;
    }
}

void TdelayedClientServer::deliver(TserverMsg* msg) {
    // Owned here from the moment it left the list, whatever the callbacks do.
    const std::unique_ptr<TserverMsg> owned(msg);
    TclientServer::notifyClients(*owned);
}

void TdelayedClientServer::forceNotification(Tmetaclass* type) {
    if (!fDelay)
        return;
    TserverMsg* msg = fDelay->fHeld.find(type);
    if (!msg)
        return;
    fDelay->fHeld.remove(msg);
    deliver(msg);
}

void TdelayedClientServer::notifyClients(const TserverMsg& msg) {
    Tmetaclass* type = msg.typeof();
    if (!delayed(type)) {
        TclientServer::notifyClients(msg);
        return;
    }
    TserverMsgPtrList& held = fDelay->fHeld;
    if (TserverMsg* kept = held.findFirst(
            [type, &msg](TserverMsg* m) { return m->typeof() == type && m->merge(msg); })) {
        held.move(kept);
        return;
    }
    TserverMsg* copy = TserverMsg::construct(type);
    if (!copy) { // a message class the type system cannot make cannot wait either
        TclientServer::notifyClients(msg);
        return;
    }
    copy->copy(msg);
    held.put(copy);
}

TmessageCenter* TmessageCenter::messageBoard() {
    // Made once and never destroyed: destroying it at exit would call clients that are gone.
    static TmessageCenter* const board = new TmessageCenter;
    return board;
}

void TmessageCenter::messageBoardInit() {
    messageBoard();
}

// ----- Footprints -----

namespace {
const TfootprintRegistration theServerRegistration("TdelayedClientServer",
                                                   sizeof(TdelayedClientServer),
                                                   &TdelayedClientServer::_sGetFootprint);
const TfootprintRegistration theTypeRegistration("TdelayedMsgType", sizeof(TdelayedMsgType),
                                                 &TdelayedMsgType::_sGetFootprint);
} // namespace

bool TdelayedMsgType::_sGetFootprint(const void* object, TfootprintInfo& info) {
    if (object)
        info.setSize(sizeof(TdelayedMsgType));
    return true;
}

void TdelayedMsgType::_getFootprint(TfootprintInfo& info) const {
    _sGetFootprint(this, info);
}

// The registration table is measured as for every server. The held types are stored in the
// type array itself, not behind pointers, so the array is measured without following its
// elements (their first word is a metaclass, which is not theirs to count). The held messages
// are in a list of no registered class.
bool TdelayedClientServer::_sGetFootprint(const void* object, TfootprintInfo& info) {
    if (!object)
        return true;
    const auto* self = static_cast<const TdelayedClientServer*>(object);
    TclientServer::_sGetFootprint(static_cast<const TclientServer*>(self), info);
    info.setSize(sizeof(TdelayedClientServer));
    const Delay* delay = self->fDelay;
    if (!delay)
        return true;
    info.addSize(long(sizeof(Delay)));
    info.addTarray("TdelayedMsgTypeArray", &delay->fTypes, "void");
    info.addObject("TserverMsgPtrList", &delay->fHeld);
    return true;
}

void TdelayedClientServer::_getFootprint(TfootprintInfo& info) const {
    _sGetFootprint(this, info);
}
