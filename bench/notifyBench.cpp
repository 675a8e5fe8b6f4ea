// Change notification beside its peers, in one binary so that every ratio comes from one run:
//  - one notifyClients to 1, 10 and 1,000 clients (each client counts the message through its
//    virtual serverModified, reached by the default callback) beside a broadcast over a
//    std::vector<std::function<void(const Msg&)>> and a boost::signals2 signal whose slots call
//    the same virtual member through a Tclient pointer (so that the compiler cannot inline the
//    counting into the peers alone); items are delivered messages, so the rates compare per
//    delivery;
//  - registering and then removing n clients of one server in random order, n = 1k, 10k and
//    100k, beside the same through a std::set of pointers, to show how each grows with n (the
//    client list is a sorted array: insertion and removal move the tail).
#include <foundation/notify/TclientServer.h>

#include <benchmark/benchmark.h>
#include <boost/signals2.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

class Counter : public Tclient {
public:
    void serverModified(TclientServer*, const TserverMsg&) override { ++fCount; }
    uint64_t fCount = 0;
};

/// The clients as the peers see them: through the base, as a server does.
std::vector<Tclient*> asClients(std::vector<Counter>& clients) {
    std::vector<Tclient*> out;
    for (Counter& c : clients)
        out.push_back(&c);
    benchmark::DoNotOptimize(out.data());
    return out;
}

class Server : public TclientServer {
public:
    using TclientServer::notifyClients;
};

void BM_notifyClients(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    std::vector<Counter> clients(n);
    Server server;
    for (Counter& c : clients)
        server.addClient(&c);
    const TserverModifiedMsg msg;
    Server* through = &server; // a virtual call, as from code that does not know the server
    benchmark::DoNotOptimize(through);
    for (auto _ : state)
        through->notifyClients(msg);
    benchmark::DoNotOptimize(clients.front().fCount);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    for (Counter& c : clients)
        server.removeClient(&c);
}
BENCHMARK(BM_notifyClients)->Arg(1)->Arg(10)->Arg(1000);

void BM_vectorOfFunctions(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    std::vector<Counter> clients(n);
    std::vector<std::function<void(const TserverMsg&)>> slots;
    for (Tclient* c : asClients(clients))
        slots.emplace_back([c](const TserverMsg& msg) { c->serverModified(nullptr, msg); });
    const TserverModifiedMsg msg;
    for (auto _ : state)
        for (const auto& slot : slots)
            slot(msg);
    benchmark::DoNotOptimize(clients.front().fCount);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_vectorOfFunctions)->Arg(1)->Arg(10)->Arg(1000);

void BM_signals2(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    std::vector<Counter> clients(n);
    boost::signals2::signal<void(const TserverMsg&)> signal;
    for (Tclient* c : asClients(clients))
        signal.connect([c](const TserverMsg& msg) { c->serverModified(nullptr, msg); });
    const TserverModifiedMsg msg;
    for (auto _ : state)
        signal(msg);
    benchmark::DoNotOptimize(clients.front().fCount);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_signals2)->Arg(1)->Arg(10)->Arg(1000);

/// The floor of the design: delivery is a virtual member function of the server, which finds
/// the list of the message's run-time type in a short table and calls each record's callback,
/// which reaches the client's virtual member. Here that and nothing more: no depth, no closing
/// or notify flags, no deferred removal. Beside BM_notifyClients it shows what the bookkeeping
/// costs, beside the vector peer what the design itself costs.
struct BareRecord {
    Tclient* fClient;
    TclientCallback fCallback;
    uint8_t fRemoved, fEnabled;
};
struct BareEntry {
    Tmetaclass* fType;
    std::vector<BareRecord>* fRecords;
};
class BareServerBase {
public:
    virtual ~BareServerBase() = default;
    virtual void notify(const TserverMsg& msg) = 0;
};
class BareServer final : public BareServerBase {
public:
    std::vector<BareEntry> fTable;
    __attribute__((noinline)) void notify(const TserverMsg& msg) override {
        Tmetaclass* type = msg.typeof();
        for (const BareEntry& entry : fTable)
            if (entry.fType == type) {
                for (const BareRecord& r : *entry.fRecords)
                    if (r.fEnabled && !r.fRemoved)
                        r.fCallback(r.fClient, nullptr, msg);
                return;
            }
    }
};

void BM_bareLayout(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    std::vector<Counter> clients(n);
    std::vector<BareRecord> records;
    for (Tclient* c : asClients(clients))
        records.push_back({c, Tclient::serverModifiedCB, 0, 1});
    BareServer server;
    server.fTable = {{TserverModifiedMsgTmeta, &records}};
    BareServerBase* base = &server;
    benchmark::DoNotOptimize(base);
    const TserverModifiedMsg msg;
    for (auto _ : state)
        base->notify(msg);
    benchmark::DoNotOptimize(clients.front().fCount);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_bareLayout)->Arg(1)->Arg(10)->Arg(1000);

/// The clients of one round, and two random orders over them.
struct Orders {
    std::vector<Counter> fClients;
    std::vector<Counter*> fAdd, fRemove;
    explicit Orders(size_t n) : fClients(n) {
        for (Counter& c : fClients)
            fAdd.push_back(&c);
        fRemove = fAdd;
        std::mt19937 rng(42u);
        std::shuffle(fAdd.begin(), fAdd.end(), rng);
        std::shuffle(fRemove.begin(), fRemove.end(), rng);
    }
};

void BM_registerAndRemove(benchmark::State& state) {
    Orders orders(size_t(state.range(0)));
    for (auto _ : state) {
        Server server;
        for (Counter* c : orders.fAdd)
            server.addClient(c);
        for (Counter* c : orders.fRemove)
            server.removeClient(c);
        benchmark::DoNotOptimize(server.hasClients());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_registerAndRemove)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_registerAndRemoveStdSet(benchmark::State& state) {
    Orders orders(size_t(state.range(0)));
    for (auto _ : state) {
        std::set<Counter*> clients;
        for (Counter* c : orders.fAdd)
            clients.insert(c);
        for (Counter* c : orders.fRemove)
            clients.erase(c);
        benchmark::DoNotOptimize(clients.empty());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_registerAndRemoveStdSet)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
