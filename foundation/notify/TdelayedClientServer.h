// Delayed delivery and the message board. A `TdelayedClientServer` can hold back the messages of
// chosen types (a held type covers its derived types) and deliver them when the hold is released:
// by default one message per type is kept, standing where its latest occurrence was sent, so a
// burst of changes reaches the clients once. Holds nest. `TmessageCenter` is the one process-wide
// board that anything may post to. Single-threaded, like all of the notification classes.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/core/api.h>
#include <foundation/notify/TclientServer.h>

#include <cstdint>

/// A held message type and how many holds are on it.
struct FOUNDATION_API TdelayedMsgType {
    Tmetaclass* fType;
    int32_t fCount;

    void _getFootprint(TfootprintInfo& info) const;
    /// The footprint function of the class (see Tfootprint).
    static bool _sGetFootprint(const void* object, TfootprintInfo& info);
};
FOUNDATION_TYPED_ARRAY(TdelayedMsgTypeArray, TdelayedMsgType);

/// A singly linked list of messages, owned while they are in it, with head and tail.
class FOUNDATION_API TserverMsgPtrList {
public:
    TserverMsgPtrList() noexcept = default;
    TserverMsgPtrList(const TserverMsgPtrList&) = delete;
    TserverMsgPtrList& operator=(const TserverMsgPtrList&) = delete;
    /// Deletes the messages still in the list.
    ~TserverMsgPtrList() { reset(); }

    /// Adds `msg` at the head.
    void insert(TserverMsg* msg);
    /// Adds `msg` at the tail.
    void put(TserverMsg* msg);
    /// Unlinks `msg` (not deleted); false when it is not in the list.
    bool remove(TserverMsg* msg) noexcept;
    /// The first message of exactly `type` from the head, or null.
    TserverMsg* find(Tmetaclass* type) const noexcept;
    /// Moves `msg`, which is in the list, to the tail.
    void move(TserverMsg* msg) noexcept;
    /// Deletes every message.
    void reset() noexcept;
    /// The first message, or null.
    TserverMsg* first() const noexcept { return fHead ? fHead->fMsg : nullptr; }
    /// The first message from the head for which `match(msg)` is true, or null; one walk.
    template <class Match> TserverMsg* findFirst(Match match) const {
        for (Node* node = fHead; node; node = node->fNext)
            if (match(node->fMsg))
                return node->fMsg;
        return nullptr;
    }
    bool isEmpty() const noexcept { return !fHead; }

private:
    struct Node {
        TserverMsg* fMsg;
        Node* fNext;
    };
    Node* fHead = nullptr;
    Node* fTail = nullptr;
};

/// A server that can hold messages back and deliver them later, merged.
class FOUNDATION_API TdelayedClientServer : public TclientServer {
    FOUNDATION_TYPED_CLASS(TdelayedClientServer)

    TdelayedClientServer() noexcept = default;
    /// A copy holds nothing and has no clients (see TclientServer).
    TdelayedClientServer(const TdelayedClientServer& other) noexcept : TclientServer(other) {}
    TdelayedClientServer& operator=(const TdelayedClientServer& other) noexcept {
        TclientServer::operator=(other);
        return *this;
    }
    /// Discards the held messages undelivered, then tells the clients as every server does.
    ~TdelayedClientServer() override;

    /// With `on`, holds `type` (and the types derived from it) once more; without, releases one
    /// hold of exactly `type`. When the last hold goes, the held messages whose types are no
    /// longer held are delivered, in list order, and deleted; a server without clients then
    /// discards them undelivered.
    virtual void delayNotification(Tmetaclass* type, bool on);
    /// Whether messages of `type` are held.
    bool delayed(Tmetaclass* type) const;
    /// Delivers now the first held message of exactly `type`; the hold stays.
    void forceNotification(Tmetaclass* type);
    /// The messages held now, from the oldest position (null when none was ever held).
    const TserverMsgPtrList* heldMessages() const noexcept {
        return fDelay ? &fDelay->fHeld : nullptr;
    }

    void _getFootprint(TfootprintInfo& info) const;
    /// The footprint function of the class: the server with its registration table, and the
    /// record of held types and messages when there is one.
    static bool _sGetFootprint(const void* object, TfootprintInfo& info);

protected:
    /// A held message is merged into the first held one of its exact type that accepts it, which
    /// moves to the tail; otherwise a copy is made through the type system and appended. A held
    /// type whose class cannot be made (no creator) is delivered at once. Other messages go out
    /// at once.
    void notifyClients(const TserverMsg& msg) override;

private:
    struct Delay {
        TdelayedMsgTypeArray fTypes{8};
        TserverMsgPtrList fHeld;
    };
    /// Delivers and deletes, from the head, every held message no longer held; stops when a
    /// callback destroys the server.
    void deliverReleased();
    /// Deletes, undelivered, every held message no longer held.
    void discardReleased();
    /// Delivers `msg`, already out of the list, and deletes it.
    void deliver(TserverMsg* msg);

    Delay* fDelay = nullptr;
};
FOUNDATION_METACLASS(TdelayedClientServer);

/// The process-wide message board.
class FOUNDATION_API TmessageCenter : public TclientServer {
    FOUNDATION_TYPED_CLASS(TmessageCenter)

    /// The board, made on first use. It lives as long as the process.
    static TmessageCenter* messageBoard();
    /// Makes the board if there is none yet.
    static void messageBoardInit();
    /// Delivers `msg` to the board's clients.
    void post(const TserverMsg& msg) { notifyClients(msg); }

private:
    TmessageCenter() noexcept = default;
};
FOUNDATION_METACLASS(TmessageCenter);
