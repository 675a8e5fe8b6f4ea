// Registration tables, delivery by exact message type, deferred removal and the pool of client
// lists. Delivery walks the client list by index; when a callback inserts records (removals only
// mark during a delivery, so the list never shrinks under it) the index is found again from the
// current client's address, and the end from the last client of the round, so that every client
// registered when the delivery began is called once and records added beyond the last one wait
// for the next round. A callback may destroy the server: the destructor marks every watch on it,
// and a delivery that finds its watch marked returns without touching the server again.
#include <foundation/notify/TclientServer.h>

#include <foundation/container/TobjArray.h>
#include <foundation/diagnostics/Tfootprint.h>

#include <cstdlib>
#include <functional>
#include <type_traits>
#include <utility>

namespace foundation::detail {

/// Orders entries by the address held in their member `Field`.
template <class Entry, auto Field> struct ByAddress {
    bool operator()(const Entry& a, const Entry& b) const noexcept {
        return std::less<>()(a.*Field, b.*Field);
    }
};

/// Entries kept in ascending order of the address in `Field`, found by it.
template <class Entry, auto Field>
class TaddressSortedArray : public TsortedArrayOf<Entry, ByAddress<Entry, Field>> {
public:
    using Key = std::remove_cvref_t<decltype(std::declval<Entry&>().*Field)>;

    TaddressSortedArray() : TsortedArrayOf<Entry, ByAddress<Entry, Field>>(false, 8) {}
    /// Whether `key` has an entry; `index` is its place, or where it would go.
    bool search(Key key, unsigned& index) const {
        Entry probe{};
        probe.*Field = key;
        return this->find(probe, index) == 0;
    }
    /// The index of `key`'s entry, or -1.
    long indexOf(Key key) const {
        unsigned index;
        return search(key, index) ? long(index) : -1;
    }
};

/// A registration: the client, its callback, and the removed and enabled flags.
struct TclientRecord {
    Tclient* fClient;
    TclientCallback fCallback;
    uint8_t fRemoved;
    uint8_t fEnabled;
};

/// The clients of one message type, in ascending address.
class TclientList : public TaddressSortedArray<TclientRecord, &TclientRecord::fClient> {};

/// A message type and its client list.
struct TmessageEntry {
    Tmetaclass* fType;
    TclientList* fClients;
};

/// A server's table: message types in ascending address, each with its client list.
class TmessageArray : public TaddressSortedArray<TmessageEntry, &TmessageEntry::fType> {
public:
    /// The index of `type`'s entry, or -1. A server has few message types: a short table is
    /// scanned, which beats the bisection's branches on every delivery.
    long indexOf(Tmetaclass* type) const {
        const unsigned n = length();
        if (n > 8)
            return TaddressSortedArray::indexOf(type);
        const TmessageEntry* entries = begin();
        for (unsigned i = 0; i < n; ++i)
            if (entries[i].fType == type)
                return long(i);
        return -1;
    }
};

} // namespace foundation::detail

using foundation::detail::TclientList;
using foundation::detail::TclientRecord;
using foundation::detail::TmessageArray;
using foundation::detail::TmessageEntry;

bool g_bClosing = false;
long TclientServer::fsTotalClients = 0;

namespace {

// Emptied client lists wait here for the next type that needs one. Plain storage with no
// destructor: servers destroyed late in the process may still return lists to it.
constexpr unsigned kPoolSize = 256;
TclientList* thePool[kPoolSize];
unsigned thePooled = 0;

TclientList* takeList() {
    if (thePooled > 0)
        return thePool[--thePooled];
    return new TclientList;
}

void returnList(TclientList* list) {
    list->reset();
    if (thePooled < kPoolSize)
        thePool[thePooled++] = list;
    else
        delete list;
}

// The library counts as closing from the first exit handler that runs after the mechanism was
// first used. Handlers and static destructors run in reverse order of registration, so every
// object that existed before the first registration is destroyed after the flag is set, when
// its clients may already be gone.
void markClosing() {
    g_bClosing = true;
}

void watchForClosing() {
    static const bool registered = std::atexit(markClosing) == 0;
    (void)registered;
}

} // namespace

FOUNDATION_DEFINE_TYPED_CLASS(TserverMsg, "TserverMsg", FOUNDATION_CREATOR(TserverMsg), 0)
FOUNDATION_DEFINE_TYPED_CLASS(TserverDeletedMsg, "TserverDeletedMsg",
                              FOUNDATION_CREATOR(TserverDeletedMsg), 0, TserverMsg)
FOUNDATION_DEFINE_TYPED_CLASS(TserverModifiedMsg, "TserverModifiedMsg",
                              FOUNDATION_CREATOR(TserverModifiedMsg), 0, TserverMsg)
FOUNDATION_DEFINE_TYPED_CLASS(Tclient, "Tclient", FOUNDATION_CREATOR(Tclient), 0)
FOUNDATION_DEFINE_TYPED_CLASS(TclientServer, "TclientServer", FOUNDATION_CREATOR(TclientServer), 0)

TserverMsg::~TserverMsg() = default;

bool TserverMsg::merge(const TserverMsg&) {
    return true;
}

void TserverMsg::copy(const TserverMsg&) {}

Tclient::~Tclient() = default;

void Tclient::serverDeleted(TclientServer*, const TserverMsg&) {}

void Tclient::serverModified(TclientServer*, const TserverMsg&) {}

void Tclient::replaceServer(TclientServer*, TclientServer*) {}

void Tclient::serverDeletedCB(Tclient* client, TclientServer* server, const TserverMsg& msg) {
    client->serverDeleted(server, msg);
}

void Tclient::serverModifiedCB(Tclient* client, TclientServer* server, const TserverMsg& msg) {
    client->serverModified(server, msg);
}

TclientServer::TclientServer(const TclientServer& other) noexcept : fNotify(other.fNotify) {}

TclientServer& TclientServer::operator=(const TclientServer& other) noexcept {
    fNotify = other.fNotify;
    return *this;
}

TclientServer::~TclientServer() {
    if (fTable && !g_bClosing) {
        const TserverDeletedMsg deleted;
        TclientServer::notifyClients(deleted);
    }
    // Deliveries and loops further out on the stack (this server may be destroyed by one of its
    // own clients) learn of it here and leave the freed table alone.
    for (DeletionWatch* watch = fWatches; watch; watch = watch->fOuter)
        watch->fDeleted = true;
    if (!fTable)
        return;
    for (TmessageEntry& entry : *fTable)
        returnList(entry.fClients);
    delete fTable;
}

void TclientServer::addClient(Tclient* client, Tmetaclass* type, TclientCallback callback) {
    if (!type)
        return;
    if (!callback)
        callback =
            type == TserverDeletedMsgTmeta ? Tclient::serverDeletedCB : Tclient::serverModifiedCB;
    watchForClosing();
    if (!fTable)
        fTable = new TmessageArray;
    unsigned index;
    if (!fTable->search(type, index))
        fTable->insert(TmessageEntry{type, takeList()}, index);
    TclientList& list = *(*fTable)[index].fClients;
    unsigned at;
    if (list.search(client, at)) {
        TclientRecord& record = list[at];
        if (!record.fRemoved)
            return;
        record.fRemoved = 0; // removed earlier in this delivery: revived, first callback kept
    } else {
        list.insert(TclientRecord{client, callback, 0, 1}, at);
    }
    ++fsTotalClients;
    addClientHook(client, type);
}

void TclientServer::addClient(Tclient* client, Tmetaclass* t1, TclientCallback cb1, Tmetaclass* t2,
                              TclientCallback cb2, Tmetaclass* t3, TclientCallback cb3,
                              Tmetaclass* t4, TclientCallback cb4, Tmetaclass* t5,
                              TclientCallback cb5) {
    const struct {
        Tmetaclass* fType;
        TclientCallback fCallback;
    } pairs[] = {{t1, cb1}, {t2, cb2}, {t3, cb3}, {t4, cb4}, {t5, cb5}};
    for (const auto& pair : pairs) {
        if (!pair.fType)
            break;
        addClient(client, pair.fType, pair.fCallback);
    }
}

bool TclientServer::dropRecord(unsigned index, unsigned at) {
    --fsTotalClients;
    TclientList& list = *(*fTable)[index].fClients;
    if (fDepth > 0) {
        list[at].fRemoved = 1;
        fRemovalPending = true;
        return false;
    }
    list.removeAt(at);
    if (list.length() > 0)
        return false;
    dropEntry(index);
    return true;
}

void TclientServer::dropEntry(unsigned index) {
    returnList((*fTable)[index].fClients);
    fTable->removeAt(index);
}

int TclientServer::removeClient(Tclient* client) {
    if (!fTable)
        return -1;
    bool found = false;
    for (unsigned index = fTable->length(); index-- > 0;) {
        const long at = (*fTable)[index].fClients->indexOf(client);
        if (at >= 0 && !(*(*fTable)[index].fClients)[unsigned(at)].fRemoved) {
            dropRecord(index, unsigned(at));
            found = true;
        }
    }
    if (!found)
        return -1;
    removeClientHook(client, nullptr);
    return 0;
}

int TclientServer::removeClient(Tclient* client, Tmetaclass* type) {
    if (!fTable)
        return -1;
    const long index = fTable->indexOf(type);
    if (index < 0)
        return -1;
    const long at = (*fTable)[unsigned(index)].fClients->indexOf(client);
    if (at < 0 || (*(*fTable)[unsigned(index)].fClients)[unsigned(at)].fRemoved)
        return -1;
    dropRecord(unsigned(index), unsigned(at));
    removeClientHook(client, type);
    return 0;
}

void TclientServer::transferClients(TclientServer* newServer) {
    if (g_bClosing || !fTable || !newServer || newServer == this)
        return;
    // Last type first, last record first; the callbacks may change the tables, so every index is
    // checked again before it is used.
    for (unsigned index = fTable->length(); index-- > 0;) {
        if (index >= fTable->length())
            continue;
        Tmetaclass* type = (*fTable)[index].fType;
        for (unsigned at = (*fTable)[index].fClients->length(); at-- > 0;) {
            const long current = fTable->indexOf(type);
            if (current < 0)
                break;
            TclientList& list = *(*fTable)[unsigned(current)].fClients;
            if (at >= list.length() || list[at].fRemoved)
                continue;
            const TclientRecord record = list[at];
            const DeletionWatch watch(*this);
            record.fClient->replaceServer(this, newServer);
            if (watch.serverDeleted())
                return;
            newServer->addClient(record.fClient, type, record.fCallback);
            removeClient(record.fClient, type);
        }
    }
}

bool TclientServer::hasClients() const noexcept {
    return fTable && fTable->length() > 0;
}

bool TclientServer::hasClientMessage(Tclient* client, Tmetaclass* type) const {
    if (!fTable)
        return false;
    if (type) {
        const long index = fTable->indexOf(type);
        if (index < 0)
            return false;
        if (!client)
            return true;
        const TclientList& list = *(*fTable)[unsigned(index)].fClients;
        const long at = list.indexOf(client);
        return at >= 0 && !list[unsigned(at)].fRemoved;
    }
    if (!client)
        return hasClients();
    for (const TmessageEntry& entry : *fTable) {
        const long at = entry.fClients->indexOf(client);
        if (at >= 0 && !(*entry.fClients)[unsigned(at)].fRemoved)
            return true;
    }
    return false;
}

bool TclientServer::acceptsMessage(Tclient* client, Tmetaclass* type) const {
    if (!fNotify || !client || !fTable)
        return false;
    const long index = fTable->indexOf(type);
    if (index < 0)
        return false;
    const TclientList& list = *(*fTable)[unsigned(index)].fClients;
    const long at = list.indexOf(client);
    return at >= 0 && list[unsigned(at)].fEnabled && !list[unsigned(at)].fRemoved;
}

bool TclientServer::setClientNotify(bool on) noexcept {
    const bool previous = fNotify;
    fNotify = on;
    return previous;
}

bool TclientServer::setClientNotify(Tclient* client, bool on) {
    bool previous = false;
    if (!fTable)
        return previous;
    for (TmessageEntry& entry : *fTable) {
        const long at = entry.fClients->indexOf(client);
        if (at < 0)
            continue;
        TclientRecord& record = (*entry.fClients)[unsigned(at)];
        if (record.fRemoved)
            continue;
        previous = record.fEnabled != 0;
        record.fEnabled = on;
    }
    return previous;
}

void TclientServer::notifyClients(const TserverMsg& msg) {
    if (g_bClosing || !fTable || !fNotify)
        return;
    const long index = fTable->indexOf(msg.typeof());
    if (index < 0)
        return;
    // Lists are never freed while the depth is raised (but by the server's destruction, which
    // the watch reports), so the pointer outlives the callbacks even when they add types and the
    // table moves.
    TclientList& list = *(*fTable)[unsigned(index)].fClients;
    unsigned end = list.length();
    if (end == 0)
        return;
    Tclient* const last = list[end - 1].fClient;
    const DeletionWatch watch(*this);
    // Lowered on every way out (a callback may throw), unless the server is gone.
    struct Depth {
        TclientServer& fServer;
        const DeletionWatch& fWatch;
        explicit Depth(TclientServer& server, const DeletionWatch& w) : fServer(server), fWatch(w) {
            ++fServer.fDepth;
        }
        ~Depth() {
            if (!fWatch.serverDeleted() && --fServer.fDepth == 0 && fServer.fRemovalPending)
                fServer.sweep();
        }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    } depth(*this, watch);
    for (unsigned i = 0; i < end; ++i) {
        // A copy: a callback may insert records and move the storage.
        const TclientRecord record = list[i];
        if (!record.fEnabled || record.fRemoved)
            continue;
        const unsigned before = list.length();
        record.fCallback(record.fClient, this, msg);
        if (watch.serverDeleted())
            return;
        if (list.length() != before) {
            // Records went in below the current one or the last one: both are still there (a
            // removal only marks them), so their addresses find their new places.
            unsigned at;
            if (list.search(record.fClient, at))
                i = at;
            if (list.search(last, at))
                end = at + 1;
        }
    }
}

void TclientServer::notifyClient(Tclient* client, const TserverMsg& msg) {
    if (g_bClosing || !fTable || !fNotify)
        return;
    const long index = fTable->indexOf(msg.typeof());
    if (index < 0)
        return;
    const TclientList& list = *(*fTable)[unsigned(index)].fClients;
    const long at = list.indexOf(client);
    if (at < 0)
        return;
    const TclientRecord record = list[unsigned(at)];
    if (record.fEnabled && !record.fRemoved)
        record.fCallback(record.fClient, this, msg);
}

void TclientServer::sweep() {
    for (unsigned index = fTable->length(); index-- > 0;) {
        TclientList& list = *(*fTable)[index].fClients;
        for (unsigned at = list.length(); at-- > 0;)
            if (list[at].fRemoved)
                list.removeAt(at);
        if (list.length() == 0)
            dropEntry(index);
    }
    fRemovalPending = false;
}

void TclientServer::addClientHook(Tclient*, Tmetaclass*) {}

void TclientServer::removeClientHook(Tclient*, Tmetaclass*) {}

// ----- Footprints -----

namespace {

// A registration record, embedded in its client list: the record and the client it names.
bool clientDataFootprint(const void* object, TfootprintInfo& info) {
    if (!object)
        return true;
    const auto* record = static_cast<const TclientRecord*>(object);
    info.addSize(long(sizeof(TclientRecord)));
    info.addPtr("Tclient", record->fClient);
    return true;
}

// A message type's entry, embedded in the table: the entry and its client list.
bool messageDataFootprint(const void* object, TfootprintInfo& info) {
    if (!object)
        return true;
    const auto* entry = static_cast<const TmessageEntry*>(object);
    info.addSize(long(sizeof(TmessageEntry)));
    info.addTsortedArray("TclientArray", entry->fClients, "TclientData");
    return true;
}

const TfootprintRegistration theClientRegistration("Tclient", sizeof(Tclient),
                                                   &Tclient::_sGetFootprint);
const TfootprintRegistration theServerRegistration("TclientServer", sizeof(TclientServer),
                                                   &TclientServer::_sGetFootprint);
const TfootprintRegistration theMessageDataRegistration("TmessageData", sizeof(TmessageEntry),
                                                        messageDataFootprint);
const TfootprintRegistration theClientDataRegistration("TclientData", sizeof(TclientRecord),
                                                       clientDataFootprint);

} // namespace

bool Tclient::_sGetFootprint(const void* object, TfootprintInfo& info) {
    if (object)
        info.setSize(sizeof(Tclient));
    return true;
}

void Tclient::_getFootprint(TfootprintInfo& info) const {
    _sGetFootprint(this, info);
}

bool TclientServer::_sGetFootprint(const void* object, TfootprintInfo& info) {
    if (!object) {
        info.addSize(long(sizeof(fsTotalClients)));
        return true;
    }
    info.addSize(long(sizeof(TclientServer)));
    info.addTsortedArray("TmessageArray", static_cast<const TclientServer*>(object)->fTable,
                         "TmessageData");
    return true;
}

void TclientServer::_getFootprint(TfootprintInfo& info) const {
    _sGetFootprint(this, info);
}
