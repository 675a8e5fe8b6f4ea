// The observer mechanism: a server (`TclientServer`) notifies the clients (`Tclient`) that
// registered with it for a message type, synchronously, when it changes. Message types are
// classes derived from `TserverMsg`, told apart by their run-time type records. A server keeps a
// table sorted by message type whose entries hold a client list sorted by client address, so a
// client is registered at most once per type, delivery to the clients of one type runs in
// ascending address order, and only the list of the message's exact type is used (registering
// for a base message class hears nothing of derived ones). Clients removed during a delivery are
// only marked, and swept when the outermost delivery of that server returns, so callbacks may
// add, remove, re-add and notify freely; a callback may even destroy the server, and the delivery
// notices and stops (see `TclientServer::DeletionWatch`). Emptied client lists go to a
// process-wide pool of 256 for reuse. Like the rest of the library it is single-threaded: callbacks
// run on the notifying thread and nothing is locked.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/core/Tmetaclass.h>
#include <foundation/core/api.h>

#include <cstdint>

class Tclient;
class TclientServer;
class TserverMsg;
class TfootprintInfo;

/// The callback of a registration: called with the client, the server and the message.
using TclientCallback = void (*)(Tclient* client, TclientServer* server, const TserverMsg& msg);

/// Set once the library is being unloaded (at process exit, or when a program unloads it): from
/// then on servers notify nobody and transfer nothing, since the clients may be gone.
extern FOUNDATION_API bool g_bClosing;

/// A message from a server to its clients. Its exact run-time type selects the clients.
class FOUNDATION_API TserverMsg {
    FOUNDATION_TYPED_ROOT_CLASS(TserverMsg)

    TserverMsg() noexcept = default;
    TserverMsg(const TserverMsg&) noexcept = default;
    TserverMsg& operator=(const TserverMsg&) noexcept = default;
    virtual ~TserverMsg();
    /// Whether `other`, a later message of the same type, may be folded into this held one
    /// (by default yes: one held message stands for all).
    virtual bool merge(const TserverMsg& other);
    /// Takes the contents of `other`, of the same type, into this new message (by default there
    /// is nothing to take).
    virtual void copy(const TserverMsg& other);
    /// True when the message's type is `type` or derives from it.
    bool operator==(Tmetaclass* type) const { return typeof()->isa(type); }
    bool operator!=(Tmetaclass* type) const { return !(*this == type); }
};
FOUNDATION_METACLASS(TserverMsg);

/// Sent by a server to the clients registered for it when the server is destroyed.
class FOUNDATION_API TserverDeletedMsg : public TserverMsg {
    FOUNDATION_TYPED_CLASS(TserverDeletedMsg)
};
FOUNDATION_METACLASS(TserverDeletedMsg);

/// The general "I have changed" message; the default registration is for it.
class FOUNDATION_API TserverModifiedMsg : public TserverMsg {
    FOUNDATION_TYPED_CLASS(TserverModifiedMsg)
};
FOUNDATION_METACLASS(TserverModifiedMsg);

/// A watcher of servers. It holds no data; the servers hold its registrations, and a client that
/// goes away before its servers must remove itself from them.
class FOUNDATION_API Tclient {
    FOUNDATION_TYPED_ROOT_CLASS(Tclient)

    Tclient() noexcept = default;
    Tclient(const Tclient&) noexcept = default;
    Tclient& operator=(const Tclient&) noexcept = default;
    virtual ~Tclient();
    /// The server is being destroyed; it must not be used after this returns. Does nothing.
    virtual void serverDeleted(TclientServer* server, const TserverMsg& msg);
    /// The server has changed. Does nothing.
    virtual void serverModified(TclientServer* server, const TserverMsg& msg);
    /// The registrations with `oldServer` are moving to `newServer`. Does nothing.
    virtual void replaceServer(TclientServer* oldServer, TclientServer* newServer);

    /// The default callback for TserverDeletedMsg: calls the client's serverDeleted.
    static void serverDeletedCB(Tclient* client, TclientServer* server, const TserverMsg& msg);
    /// The default callback for every other type: calls the client's serverModified.
    static void serverModifiedCB(Tclient* client, TclientServer* server, const TserverMsg& msg);

    void _getFootprint(TfootprintInfo& info) const;
    /// The footprint function of the class (see Tfootprint).
    static bool _sGetFootprint(const void* object, TfootprintInfo& info);
};
FOUNDATION_METACLASS(Tclient);

namespace foundation::detail {
class TclientList;
class TmessageArray;
} // namespace foundation::detail

/// An object that clients can watch.
class FOUNDATION_API TclientServer {
    FOUNDATION_TYPED_ROOT_CLASS(TclientServer)

    TclientServer() noexcept = default;
    /// A copy starts with no clients: registrations belong to the server the clients chose, and
    /// two servers never share one table. Only the notify flag is copied.
    TclientServer(const TclientServer& other) noexcept;
    /// Keeps this server's own clients; only the notify flag is taken from `other`.
    TclientServer& operator=(const TclientServer& other) noexcept;
    /// Tells the clients registered for TserverDeletedMsg, then releases the table. The other
    /// clients are not told and the process-wide count is not lowered for them.
    virtual ~TclientServer();

    /// Registers `client` for `type` with `callback` (null: serverDeletedCB for
    /// TserverDeletedMsg, serverModifiedCB otherwise). A client already registered for the type
    /// keeps its first callback; during a delivery a record marked removed is revived. Each new
    /// or revived registration calls addClientHook and raises the process-wide count.
    void addClient(Tclient* client, Tmetaclass* type, TclientCallback callback = nullptr);
    /// Registers `client` for TserverModifiedMsg with the default callback.
    void addClient(Tclient* client) { addClient(client, TserverModifiedMsgTmeta, nullptr); }
    /// Registers up to five (type, callback) pairs in order, stopping at the first null type.
    void addClient(Tclient* client, Tmetaclass* t1, TclientCallback cb1, Tmetaclass* t2,
                   TclientCallback cb2, Tmetaclass* t3 = nullptr, TclientCallback cb3 = nullptr,
                   Tmetaclass* t4 = nullptr, TclientCallback cb4 = nullptr,
                   Tmetaclass* t5 = nullptr, TclientCallback cb5 = nullptr);
    /// Removes `client` from every type (last type first): 0 when it was registered anywhere
    /// (then removeClientHook(client, null) is called once), else -1.
    int removeClient(Tclient* client);
    /// Removes one registration: 0 (after removeClientHook(client, type)), or -1 when the type
    /// or the client is not registered.
    int removeClient(Tclient* client, Tmetaclass* type);
    /// Moves every live registration to `newServer`, telling each client through replaceServer
    /// first. Does nothing while the library is closing.
    void transferClients(TclientServer* newServer);

    /// True when some message type has a client list.
    bool hasClients() const noexcept;
    /// `client` has a live registration for any type.
    bool hasClient(Tclient* client) const { return hasClientMessage(client, nullptr); }
    /// `client` has a live registration for `type`.
    bool hasClient(Tclient* client, Tmetaclass* type) const {
        return hasClientMessage(client, type);
    }
    /// Some client list exists for `type`.
    bool hasMessage(Tmetaclass* type) const { return hasClientMessage(nullptr, type); }
    /// Null means any: with a type, false when the type has no list, true for a null client,
    /// else whether the client's record exists and is live; without a type, whether any type
    /// holds a live record of the client.
    bool hasClientMessage(Tclient* client, Tmetaclass* type) const;
    /// The notify flag is on, and `client` (not null) has an enabled, live record for `type`.
    bool acceptsMessage(Tclient* client, Tmetaclass* type) const;
    /// Sets the server's notify flag; returns the previous value.
    bool setClientNotify(bool on) noexcept;
    /// Sets the enabled flag of every live record of `client`; returns the previous flag of the
    /// last record changed (false when none).
    bool setClientNotify(Tclient* client, bool on);

    /// Notices the destruction of a server for as long as it lives on the stack: code that calls
    /// into clients (a delivery, a subclass's loop over held messages, a caller that changes a
    /// node of a scene graph) asks `serverDeleted()` afterwards and, when it is true, touches
    /// the server no more. Watches nest; each one sees the destruction.
    class FOUNDATION_API DeletionWatch {
    public:
        explicit DeletionWatch(TclientServer& server) noexcept
            : fServer(&server), fOuter(server.fWatches) {
            server.fWatches = this;
        }
        ~DeletionWatch() {
            if (!fDeleted)
                fServer->fWatches = fOuter;
        }
        DeletionWatch(const DeletionWatch&) = delete;
        DeletionWatch& operator=(const DeletionWatch&) = delete;
        /// Whether the server was destroyed since the watch began.
        bool serverDeleted() const noexcept { return fDeleted; }

    private:
        friend class TclientServer;
        TclientServer* fServer;
        DeletionWatch* fOuter;
        bool fDeleted = false;
    };

    /// The registrations of all servers of the process.
    static long totalClients() noexcept { return fsTotalClients; }
    static long fsTotalClients;

    void _getFootprint(TfootprintInfo& info) const;
    /// The footprint function of the class: the server and its registration table; with a
    /// null object, the process-wide count of registrations.
    static bool _sGetFootprint(const void* object, TfootprintInfo& info);

protected:
    /// Calls back every enabled, live client registered for the message's exact type, in
    /// ascending client address; each client registered when the delivery began is called at
    /// most once, whatever the callbacks add or remove. A callback that destroys the server ends
    /// the delivery. Nothing happens while the library closes, without a table or with
    /// notification off.
    virtual void notifyClients(const TserverMsg& msg);
    /// Delivers `msg` to `client` alone, under the same conditions.
    virtual void notifyClient(Tclient* client, const TserverMsg& msg);
    /// Called for every new or revived registration. Does nothing.
    virtual void addClientHook(Tclient* client, Tmetaclass* type);
    /// Called for every removal (type null: the client left every type). Does nothing.
    virtual void removeClientHook(Tclient* client, Tmetaclass* type);

private:
    /// Deletes the records marked removed and the lists they leave empty.
    void sweep();
    /// Removes the type entry at `index`, returning its list to the pool.
    void dropEntry(unsigned index);
    /// Marks or deletes record `at` of the list at table `index`; true when the entry went.
    bool dropRecord(unsigned index, unsigned at);

    foundation::detail::TmessageArray* fTable = nullptr;
    // Nested deliveries of this server; wider than a byte, so that deep re-entry cannot wrap it
    // to 0 and sweep lists that a delivery further out is still walking.
    uint32_t fDepth = 0;
    bool fRemovalPending = false;
    bool fNotify = true;
    // The innermost watch on this server; the destructor marks every one.
    DeletionWatch* fWatches = nullptr;
};
FOUNDATION_METACLASS(TclientServer);

/// Servers, not owned, with find and remove by pointer.
FOUNDATION_TYPED_ARRAY(TclientServerPtrArray, TclientServer*);
