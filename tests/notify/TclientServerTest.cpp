// Clients and servers: default callbacks, delivery by exact type in ascending client address,
// registration rules and their counts, removal and revival during a delivery, nested deliveries,
// per-client and per-server switches, transfer, copies, destruction, the closing flag, and a
// random run against a model built on std::map and std::set.
#include <foundation/notify/TclientServer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

/// What the clients heard, in order: "<client>:<what>".
std::vector<std::string> theLog;

class Recorder : public Tclient {
public:
    explicit Recorder(std::string name = "c") : fName(std::move(name)) {}
    void serverDeleted(TclientServer*, const TserverMsg&) override {
        theLog.push_back(fName + ":deleted");
    }
    void serverModified(TclientServer*, const TserverMsg& msg) override {
        theLog.push_back(fName + ":" + msg.typeof()->name());
        if (fOnModified)
            fOnModified();
    }
    void replaceServer(TclientServer* oldServer, TclientServer* newServer) override {
        fReplaced.push_back({oldServer, newServer});
    }
    std::string fName;
    std::function<void()> fOnModified;
    std::vector<std::pair<TclientServer*, TclientServer*>> fReplaced;
};

/// A server whose deliveries and hooks the tests can reach.
class Server : public TclientServer {
public:
    using TclientServer::notifyClient;
    using TclientServer::notifyClients;
    void modified() { notifyClients(TserverModifiedMsg()); }
    void addClientHook(Tclient*, Tmetaclass* type) override {
        fHooks.push_back(std::string("add ") + (type ? type->name() : "all"));
    }
    void removeClientHook(Tclient*, Tmetaclass* type) override {
        fHooks.push_back(std::string("remove ") + (type ? type->name() : "all"));
    }
    std::vector<std::string> fHooks;
};

void logCallback(Tclient* client, TclientServer*, const TserverMsg& msg) {
    theLog.push_back(static_cast<Recorder*>(client)->fName + ":cb " + msg.typeof()->name());
}

/// Recorders laid out in one array, so that their addresses ascend with their index.
std::vector<Recorder> recorders(int n) {
    std::vector<Recorder> out;
    for (int i = 0; i < n; ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'c'); // not "c" + ...: g++ 12 warns wrongly on that at -O3
        out.emplace_back(name);
    }
    return out;
}

class TclientServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        theLog.clear();
        fStartCount = TclientServer::totalClients();
    }
    long added() const { return TclientServer::totalClients() - fStartCount; }
    long fStartCount = 0;
};

} // namespace

TEST_F(TclientServerTest, DefaultCallbacksAndExactTypes) {
    Recorder modified("m"), deleted("d"), base("b");
    {
        Server s;
        s.addClient(&modified);
        s.addClient(&deleted, TserverDeletedMsgTmeta, nullptr);
        s.addClient(&base, TserverMsgTmeta, nullptr);
        EXPECT_EQ(added(), 3);
        s.modified();
        EXPECT_EQ(theLog, std::vector<std::string>{"m:TserverModifiedMsg"});
        s.notifyClients(TserverMsg());
        EXPECT_EQ(theLog.back(), "b:TserverMsg");
        theLog.clear();
    }
    // Only the client registered for the deleted message hears of the destruction, and the
    // count is not lowered for the clients of a destroyed server.
    EXPECT_EQ(theLog, std::vector<std::string>{"d:deleted"});
    EXPECT_EQ(added(), 3);
}

TEST_F(TclientServerTest, OneRecordPerTypeKeepingTheFirstCallback) {
    Recorder c("c");
    Server s;
    s.addClient(&c, TserverModifiedMsgTmeta, logCallback);
    s.addClient(&c, TserverModifiedMsgTmeta, nullptr);
    s.addClient(&c);
    EXPECT_EQ(added(), 1);
    EXPECT_EQ(s.fHooks, std::vector<std::string>{"add TserverModifiedMsg"});
    s.modified();
    EXPECT_EQ(theLog, std::vector<std::string>{"c:cb TserverModifiedMsg"});
    EXPECT_EQ(s.removeClient(&c), 0);
    EXPECT_EQ(added(), 0);
}

TEST_F(TclientServerTest, FivePairsStopAtTheFirstNullType) {
    Recorder c;
    Server s;
    s.addClient(&c, TserverModifiedMsgTmeta, nullptr, TserverDeletedMsgTmeta, nullptr,
                TserverMsgTmeta, logCallback, nullptr, nullptr, TclientTmeta, nullptr);
    EXPECT_EQ(added(), 3);
    EXPECT_TRUE(s.hasClient(&c, TserverMsgTmeta));
    EXPECT_FALSE(s.hasMessage(TclientTmeta));
    // Removal from every type goes last type first, with one hook call.
    s.fHooks.clear();
    EXPECT_EQ(s.removeClient(&c), 0);
    EXPECT_EQ(s.fHooks, std::vector<std::string>{"remove all"});
    EXPECT_EQ(s.removeClient(&c), -1);
    EXPECT_EQ(s.removeClient(&c, TserverMsgTmeta), -1);
    EXPECT_FALSE(s.hasClients());
    EXPECT_EQ(added(), 0);
}

TEST_F(TclientServerTest, DeliveryFollowsAscendingClientAddress) {
    std::vector<Recorder> clients = recorders(12);
    Server s;
    std::vector<int> order(clients.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(5u));
    for (int i : order)
        s.addClient(&clients[size_t(i)]);
    s.modified();
    ASSERT_EQ(theLog.size(), clients.size());
    for (size_t i = 0; i < clients.size(); ++i)
        EXPECT_EQ(theLog[i], clients[i].fName + ":TserverModifiedMsg");
    for (Recorder& c : clients)
        s.removeClient(&c);
}

TEST_F(TclientServerTest, RemovalDuringDeliveryIsImmediateButSweptLater) {
    std::vector<Recorder> clients = recorders(3);
    Server s;
    for (Recorder& c : clients)
        s.addClient(&c);
    // c0 removes itself and c1: neither hears anything more in this round.
    clients[0].fOnModified = [&] {
        EXPECT_EQ(s.removeClient(&clients[0]), 0);
        EXPECT_EQ(s.removeClient(&clients[1], TserverModifiedMsgTmeta), 0);
        EXPECT_FALSE(s.hasClient(&clients[0]));
        EXPECT_FALSE(s.acceptsMessage(&clients[1], TserverModifiedMsgTmeta));
        EXPECT_EQ(s.removeClient(&clients[0]), -1) << "already removed";
        EXPECT_TRUE(s.hasMessage(TserverModifiedMsgTmeta)) << "swept only after the delivery";
    };
    s.modified();
    EXPECT_EQ(theLog, (std::vector<std::string>{"c0:TserverModifiedMsg", "c2:TserverModifiedMsg"}));
    EXPECT_EQ(added(), 1);
    s.removeClient(&clients[2]);
    EXPECT_FALSE(s.hasMessage(TserverModifiedMsgTmeta));
    EXPECT_FALSE(s.hasClients());
}

TEST_F(TclientServerTest, RemoveAndAddAgainDuringDeliveryRevives) {
    std::vector<Recorder> clients = recorders(2);
    Server s;
    s.addClient(&clients[1], TserverModifiedMsgTmeta, logCallback);
    s.addClient(&clients[0]);
    clients[0].fOnModified = [&] {
        s.removeClient(&clients[1]);
        s.addClient(&clients[1], TserverModifiedMsgTmeta, nullptr); // revived, callback kept
        clients[0].fOnModified = nullptr;
    };
    s.modified();
    EXPECT_EQ(theLog,
              (std::vector<std::string>{"c0:TserverModifiedMsg", "c1:cb TserverModifiedMsg"}));
    EXPECT_EQ(added(), 2);
    EXPECT_TRUE(s.hasClient(&clients[1]));
    s.removeClient(&clients[0]);
    s.removeClient(&clients[1]);
}

TEST_F(TclientServerTest, NestedDeliveriesAndClientsAddedDuringOne) {
    std::vector<Recorder> clients = recorders(3);
    Server s;
    s.addClient(&clients[0]);
    s.addClient(&clients[1]);
    int rounds = 0;
    clients[0].fOnModified = [&] {
        if (++rounds == 1) {
            s.addClient(&clients[2]); // beyond the count of this round
            s.modified();             // a nested round sees it
        }
    };
    clients[1].fOnModified = [&] {
        if (rounds == 2)
            s.removeClient(&clients[1]); // in the nested round: swept after the outer one
    };
    s.modified();
    EXPECT_EQ(theLog, (std::vector<std::string>{"c0:TserverModifiedMsg", "c0:TserverModifiedMsg",
                                                "c1:TserverModifiedMsg", "c2:TserverModifiedMsg"}));
    EXPECT_FALSE(s.hasClient(&clients[1]));
    EXPECT_EQ(added(), 2);
    s.removeClient(&clients[0]);
    s.removeClient(&clients[2]);
}

TEST_F(TclientServerTest, SwitchesAndSingleDelivery) {
    std::vector<Recorder> clients = recorders(2);
    Server s;
    for (Recorder& c : clients)
        s.addClient(&c);
    EXPECT_TRUE(s.setClientNotify(false));
    s.modified();
    EXPECT_TRUE(theLog.empty());
    EXPECT_FALSE(s.acceptsMessage(&clients[0], TserverModifiedMsgTmeta));
    EXPECT_FALSE(s.setClientNotify(true));

    EXPECT_TRUE(s.setClientNotify(&clients[0], false));
    EXPECT_FALSE(s.setClientNotify(&clients[0], false));
    EXPECT_FALSE(s.acceptsMessage(&clients[0], TserverModifiedMsgTmeta));
    EXPECT_TRUE(s.acceptsMessage(&clients[1], TserverModifiedMsgTmeta));
    EXPECT_FALSE(s.acceptsMessage(nullptr, TserverModifiedMsgTmeta));
    s.modified();
    EXPECT_EQ(theLog, std::vector<std::string>{"c1:TserverModifiedMsg"});
    theLog.clear();
    s.notifyClient(&clients[0], TserverModifiedMsg());
    EXPECT_TRUE(theLog.empty());
    s.notifyClient(&clients[1], TserverModifiedMsg());
    s.notifyClient(&clients[1], TserverMsg()); // not registered for it
    EXPECT_EQ(theLog, std::vector<std::string>{"c1:TserverModifiedMsg"});
    EXPECT_FALSE(s.setClientNotify(nullptr, true));
    for (Recorder& c : clients)
        s.removeClient(&c);
}

TEST_F(TclientServerTest, TransferMovesEveryLiveRegistration) {
    std::vector<Recorder> clients = recorders(3);
    Server from, to;
    from.addClient(&clients[0], TserverModifiedMsgTmeta, logCallback);
    from.addClient(&clients[1], TserverModifiedMsgTmeta, nullptr, TserverDeletedMsgTmeta, nullptr);
    from.addClient(&clients[2]);
    to.addClient(&clients[2]); // already there: kept as it was
    from.transferClients(&to);
    EXPECT_FALSE(from.hasClients());
    EXPECT_EQ(added(), 4);
    for (Recorder& c : clients) {
        EXPECT_TRUE(to.hasClient(&c)) << c.fName;
        ASSERT_FALSE(c.fReplaced.empty()) << c.fName;
        EXPECT_EQ(c.fReplaced[0].first, &from);
        EXPECT_EQ(c.fReplaced[0].second, &to);
    }
    EXPECT_EQ(clients[1].fReplaced.size(), 2u) << "once per registration";
    EXPECT_TRUE(to.hasClient(&clients[1], TserverDeletedMsgTmeta));
    to.modified();
    EXPECT_EQ(theLog, (std::vector<std::string>{"c0:cb TserverModifiedMsg", "c1:TserverModifiedMsg",
                                                "c2:TserverModifiedMsg"}));
    for (Recorder& c : clients)
        to.removeClient(&c);
    EXPECT_EQ(added(), 0);
}

TEST_F(TclientServerTest, CopiesNeverShareRegistrations) {
    Recorder c;
    Server original;
    original.addClient(&c);
    original.setClientNotify(false);
    {
        Server copy(original);
        EXPECT_FALSE(copy.hasClients());
        EXPECT_FALSE(copy.setClientNotify(true)) << "the notify flag is copied";
        Server assigned;
        Recorder other("o");
        assigned.addClient(&other);
        assigned = original;
        EXPECT_TRUE(assigned.hasClient(&other)) << "assignment keeps its own clients";
        assigned.removeClient(&other);
    }
    EXPECT_TRUE(original.hasClient(&c));
    original.removeClient(&c);
    EXPECT_EQ(added(), 0);
}

TEST_F(TclientServerTest, NothingIsDeliveredWhileTheLibraryCloses) {
    Recorder c, d("d");
    Server s, t;
    s.addClient(&c);
    s.addClient(&d, TserverDeletedMsgTmeta, nullptr);
    g_bClosing = true;
    s.modified();
    s.transferClients(&t);
    g_bClosing = false;
    EXPECT_TRUE(theLog.empty());
    EXPECT_TRUE(s.hasClient(&c));
    EXPECT_FALSE(t.hasClients());
    s.removeClient(&c);
    s.removeClient(&d);
}

// Random registrations, removals and deliveries on a few servers against a model: per server and
// type, a set of clients, delivered to in the set's (address) order.
TEST_F(TclientServerTest, AgreesWithAModelOfSetsPerType) {
    const unsigned seed = 20261213u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Tmetaclass* types[] = {TserverModifiedMsgTmeta, TserverMsgTmeta, TserverDeletedMsgTmeta};
    std::vector<Recorder> clients = recorders(40);
    std::vector<Server> servers(3);
    std::map<std::pair<Server*, Tmetaclass*>, std::set<Recorder*>> model;
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        Server& s = servers[rng() % servers.size()];
        Recorder* c = &clients[rng() % clients.size()];
        Tmetaclass* type = types[rng() % 3];
        auto& registered = model[{&s, type}];
        switch (rng() % 4) {
        case 0:
        case 1:
            s.addClient(c, type, logCallback);
            registered.insert(c);
            break;
        case 2: {
            const int expected = registered.erase(c) ? 0 : -1;
            ASSERT_EQ(s.removeClient(c, type), expected);
            break;
        }
        default: {
            theLog.clear();
            if (type == TserverModifiedMsgTmeta)
                s.notifyClients(TserverModifiedMsg());
            else if (type == TserverMsgTmeta)
                s.notifyClients(TserverMsg());
            else
                s.notifyClients(TserverDeletedMsg());
            std::vector<std::string> expected;
            for (Recorder* r : registered) // std::less orders the pointers as addresses
                expected.push_back(r->fName + ":cb " + type->name());
            ASSERT_EQ(theLog, expected);
        }
        }
        ASSERT_EQ(s.hasMessage(type), !registered.empty());
        ASSERT_EQ(s.hasClient(c, type), registered.count(c) == 1);
    }
    long total = 0;
    for (const auto& entry : model)
        total += long(entry.second.size());
    EXPECT_EQ(added(), total);
    for (Server& s : servers)
        for (Recorder& c : clients)
            s.removeClient(&c);
    EXPECT_EQ(added(), 0);
}

// A callback that adds or removes clients of the type being delivered: every client registered
// when the round began hears it once, a client added beyond the last of them waits for the next
// round, one added between the current client and the last is heard in this round.
TEST_F(TclientServerTest, ClientsAddedOrRemovedDuringADeliveryShiftNothing) {
    enum class Change { kAdd, kRemove };
    const struct {
        std::vector<int> fRegistered;
        int fActor;
        Change fChange;
        int fTarget;
        std::vector<std::string> fHeard;
    } cases[] = {
        {{1, 2}, 1, Change::kAdd, 0, {"c1", "c2"}},
        {{1, 2}, 2, Change::kAdd, 0, {"c1", "c2"}},
        {{1, 3}, 1, Change::kAdd, 0, {"c1", "c3"}},
        {{0, 2}, 0, Change::kAdd, 1, {"c0", "c1", "c2"}},
        {{0, 1}, 0, Change::kAdd, 2, {"c0", "c1"}},
        {{0, 1, 2}, 1, Change::kRemove, 0, {"c0", "c1", "c2"}},
        {{0, 1, 2}, 0, Change::kRemove, 1, {"c0", "c2"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE("actor c" + std::to_string(row.fActor) + " target c" +
                     std::to_string(row.fTarget));
        theLog.clear();
        std::vector<Recorder> clients = recorders(4);
        Server s;
        for (int i : row.fRegistered)
            s.addClient(&clients[size_t(i)]);
        bool done = false;
        clients[size_t(row.fActor)].fOnModified = [&] {
            if (std::exchange(done, true))
                return;
            if (row.fChange == Change::kAdd)
                s.addClient(&clients[size_t(row.fTarget)]);
            else
                s.removeClient(&clients[size_t(row.fTarget)]);
        };
        s.modified();
        std::vector<std::string> heard;
        for (const std::string& line : theLog)
            heard.push_back(line.substr(0, line.find(':')));
        EXPECT_EQ(heard, row.fHeard);
        // The next round reaches exactly the clients registered now.
        theLog.clear();
        s.modified();
        size_t expected = row.fRegistered.size() + (row.fChange == Change::kAdd ? 1 : size_t(0)) -
                          (row.fChange == Change::kRemove ? 1 : size_t(0));
        EXPECT_EQ(theLog.size(), expected);
        for (Recorder& c : clients)
            s.removeClient(&c);
    }
}

// Scene graphs delete nodes in reaction to their events: a server destroyed by one of its
// clients, in a delivery or in one nested inside it, ends every delivery of it at once (run under
// the address sanitizer, a delivery that went on would read the freed table).
TEST_F(TclientServerTest, AServerDestroyedDuringItsDeliveryStopsIt) {
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "in a nested delivery" : "in the delivery");
        theLog.clear();
        std::vector<Recorder> clients = recorders(4);
        auto* s = new Server;
        for (Recorder& c : clients)
            s->addClient(&c);
        s->addClient(&clients[3], TserverDeletedMsgTmeta, nullptr);
        bool nestedOnce = false;
        clients[0].fOnModified = [&] {
            if (nested && !std::exchange(nestedOnce, true))
                s->modified();
        };
        clients[1].fOnModified = [&] { delete s; };
        {
            const TclientServer::DeletionWatch watch(*s);
            s->modified();
            EXPECT_TRUE(watch.serverDeleted());
        }
        const std::vector<std::string> expected =
            nested ? std::vector<std::string>{"c0:TserverModifiedMsg", "c0:TserverModifiedMsg",
                                              "c1:TserverModifiedMsg", "c3:deleted"}
                   : std::vector<std::string>{"c0:TserverModifiedMsg", "c1:TserverModifiedMsg",
                                              "c3:deleted"};
        EXPECT_EQ(theLog, expected);
        // The lists went back to the pool whole: a new server uses them soundly.
        Server t;
        t.addClient(&clients[2]);
        t.modified();
        EXPECT_EQ(theLog.back(), "c2:TserverModifiedMsg");
        t.removeClient(&clients[2]);
    }
}

TEST_F(TclientServerTest, AWatchOutlivesNoDeletion) {
    Server s;
    const TclientServer::DeletionWatch outer(s);
    {
        const TclientServer::DeletionWatch inner(s);
        EXPECT_FALSE(inner.serverDeleted());
    }
    auto* gone = new Server;
    const TclientServer::DeletionWatch watch(*gone);
    delete gone;
    EXPECT_TRUE(watch.serverDeleted());
    EXPECT_FALSE(outer.serverDeleted());
}
