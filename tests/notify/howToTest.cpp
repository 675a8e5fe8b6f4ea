// The how-to of docs/notify.md, compiled and run: a server subclass with a message class of its
// own, a client, held messages merged through merge() and copy(), deleting a server from inside
// its own delivery, and a computation that reports progress. The last case checks that every code
// block of the page is a run of lines of this file, so the page cannot drift from code that
// builds and passes.
#include <foundation/notify/Tcomputation.h>
#include <foundation/notify/TdelayedClientServer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// [how-to: message]
// A message of one's own: the type record, the type members, and a creator, so that a server
// holding messages back can make a copy of it through the type system.
FOUNDATION_METACLASS(TnodeMovedMsg);

class TnodeMovedMsg : public TserverMsg {
    FOUNDATION_TYPED_CLASS(TnodeMovedMsg)
    TnodeMovedMsg() = default;
    TnodeMovedMsg(double from, double to) : fFrom(from), fTo(to) {}

    // While held, a later move folds into the one already waiting: it keeps where the node
    // started and takes where it ended.
    bool merge(const TserverMsg& later) override {
        fTo = static_cast<const TnodeMovedMsg&>(later).fTo;
        return true;
    }
    // A held message is a new one made by the type system and filled from the sent one.
    void copy(const TserverMsg& sent) override {
        const auto& moved = static_cast<const TnodeMovedMsg&>(sent);
        fFrom = moved.fFrom;
        fTo = moved.fTo;
    }

    double fFrom = 0;
    double fTo = 0;
};

FOUNDATION_DEFINE_TYPED_CLASS(TnodeMovedMsg, "TnodeMovedMsg", FOUNDATION_CREATOR(TnodeMovedMsg), 0,
                              TserverMsg)
// [end]

// [how-to: server]
// A server: anything that others watch. A TdelayedClientServer can also hold messages back.
class Tnode : public TdelayedClientServer {
public:
    double position() const { return fPosition; }
    void moveTo(double position) {
        const TnodeMovedMsg moved(fPosition, position);
        fPosition = position;
        notifyClients(moved); // synchronous: every client has heard it when this returns
    }

private:
    double fPosition = 0;
};
// [end]

// [how-to: client]
// A client: it hears the messages it registered for, by exact type, through a callback.
class Tviewer : public Tclient {
public:
    explicit Tviewer(Tnode& node) : fNode(&node) {
        node.addClient(this, TnodeMovedMsgTmeta, moved);
        node.addClient(this, TserverDeletedMsgTmeta, nullptr); // calls serverDeleted
    }
    // A client that goes first must leave its server.
    ~Tviewer() override {
        if (fNode)
            fNode->removeClient(this);
    }
    void serverDeleted(TclientServer*, const TserverMsg&) override { fNode = nullptr; }

    static void moved(Tclient* client, TclientServer*, const TserverMsg& msg) {
        const auto& move = static_cast<const TnodeMovedMsg&>(msg);
        static_cast<Tviewer*>(client)->fSeen.push_back({move.fFrom, move.fTo});
    }

    Tnode* fNode;
    std::vector<std::pair<double, double>> fSeen;
};
// [end]

namespace {

TEST(notifyHowTo, AServerAClientAndAMessageOfOnesOwn) {
    // [how-to: use]
    Tnode node;
    Tviewer viewer(node);
    node.moveTo(1.0);
    node.moveTo(2.0);
    // viewer.fSeen is {0, 1}, {1, 2}
    // [end]
    EXPECT_EQ(viewer.fSeen, (std::vector<std::pair<double, double>>{{0, 1}, {1, 2}}));
}

TEST(notifyHowTo, HeldMessagesMerge) {
    Tnode node;
    Tviewer viewer(node);
    // [how-to: hold]
    node.delayNotification(TnodeMovedMsgTmeta, true); // holds nest: each needs its release
    node.moveTo(1.0);
    node.moveTo(5.0);
    node.moveTo(3.0);
    node.delayNotification(TnodeMovedMsgTmeta, false);
    // viewer.fSeen is {0, 3}: one message, merged, delivered at the release
    // [end]
    EXPECT_EQ(viewer.fSeen, (std::vector<std::pair<double, double>>{{0, 3}}));
}

TEST(notifyHowTo, DeletingAServerFromItsOwnDelivery) {
    // [how-to: delete]
    // A client may delete the server it hears from: the delivery stops there, and the clients
    // registered for TserverDeletedMsg are told. Code that goes on using a server after calling
    // into clients watches it.
    auto* node = new Tnode;
    Tviewer viewer(*node);
    Tclient remover;
    node->addClient(&remover, TnodeMovedMsgTmeta,
                    [](Tclient*, TclientServer* server, const TserverMsg&) { delete server; });
    const TclientServer::DeletionWatch watch(*node);
    node->moveTo(4.0);
    if (!watch.serverDeleted())
        node->moveTo(5.0); // not reached: the node is gone
    // [end]
    EXPECT_TRUE(watch.serverDeleted());
    EXPECT_EQ(viewer.fNode, nullptr);
}

// [how-to: progress]
// A long computation tells the host how far it is and learns whether to stop, in one call.
int sumUpTo(int n, Tcomputation& work) {
    int sum = 0;
    work.beginComputation(true);
    for (int i = 0; i < n; ++i) {
        if (work.reportProgress(double(i) / n, "summing"))
            break; // the user asked to stop
        sum += i;
    }
    work.endComputation();
    return sum;
}
// [end]

class StopAtHalf : public TwrapperConnection {
public:
    void beginComputation(bool) override {}
    void endComputation(Tcomputation*) override {}
    bool isInterruptRequested() override { return fLast >= 0.5; }
    void clearInterrupt() override {}
    void awaitCompletion() override {}
    bool isActive() override { return true; }
    void reportProgress(Tcomputation*, double fraction, const char*) override { fLast = fraction; }
    double fLast = 0;
};

TEST(notifyHowTo, ComputationsReportProgress) {
    Tcomputation work;
    EXPECT_EQ(sumUpTo(10, work), 45) << "no host: nothing stops it";
    StopAtHalf host;
    Tcomputation::setUiConnection(&host);
    EXPECT_EQ(sumUpTo(10, work), 0 + 1 + 2 + 3 + 4);
    Tcomputation::setUiConnection(nullptr);
}

/// The lines of `text`, each without its leading blanks.
std::vector<std::string> strippedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(std::min(line.find_first_not_of(' '), line.size())));
    return lines;
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(notifyHowTo, ThePageShowsThisCode) {
    // The test data folder is named even where it does not exist: take the root from its name.
    const std::string data = FOUNDATION_TEST_DATA;
    const std::string root = data.substr(0, data.rfind("/tests/"));
    const std::string page = contentsOf(root + "/docs/notify.md");
    const std::vector<std::string> source =
        strippedLines(contentsOf(root + "/tests/notify/howToTest.cpp"));
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(source.empty());
    unsigned blocks = 0;
    for (size_t at = page.find("```cpp\n"); at != std::string::npos;
         at = page.find("```cpp\n", at)) {
        const size_t begin = at + 7;
        const size_t end = page.find("```", begin);
        ASSERT_NE(end, std::string::npos);
        const std::vector<std::string> block = strippedLines(page.substr(begin, end - begin));
        SCOPED_TRACE(block.empty() ? std::string() : block.front());
        bool found = false;
        for (size_t i = 0; !found && i + block.size() <= source.size(); ++i)
            found = std::equal(block.begin(), block.end(), source.begin() + long(i));
        EXPECT_TRUE(found) << "a code block of docs/notify.md is not in howToTest.cpp";
        ++blocks;
        at = end + 3;
    }
    EXPECT_GE(blocks, 7u);
}

} // namespace
