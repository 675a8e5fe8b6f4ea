// Delayed delivery (holds, merging into the latest position, nesting, forcing, release during a
// release, destruction), the message board, triggers and conditions by name with placeholders
// that keep waiting clients across the owner's life, and computations with and without a user
// interface connection. Trigger names are unique per test: the trigger array is process-wide.
#include <foundation/notify/Tcomputation.h>
#include <foundation/notify/TdelayedClientServer.h>
#include <foundation/notify/Ttrigger.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// Declares the type record that the tests below use as TnumberMsgTmeta when registering callbacks,
// holding messages and casting.
FOUNDATION_METACLASS(TnumberMsg);

/// A message with a payload that is held one per occurrence (it never merges).
class TnumberMsg : public TserverMsg {
    FOUNDATION_TYPED_CLASS(TnumberMsg)
    TnumberMsg() = default;
    explicit TnumberMsg(int n) : fNumber(n) {}
    // Returning false keeps every held TnumberMsg as its own entry, so a release hands back each
    // payload in the order it was sent; a merging type would keep only one entry per type.
    bool merge(const TserverMsg&) override { return false; }
    // A held message is a new object made through the type system and filled here from the sent
    // one; without copying fNumber, every released message would carry 0.
    void copy(const TserverMsg& other) override {
        fNumber = static_cast<const TnumberMsg&>(other).fNumber;
    }
    // The payload that hear() appends to the log, so TnumberMsg(7) is logged as "TnumberMsg 7".
    int fNumber = 0;
};
// The creator lets a holding server make the blank copy that copy() then fills.
FOUNDATION_DEFINE_TYPED_CLASS(TnumberMsg, "TnumberMsg", FOUNDATION_CREATOR(TnumberMsg), 0,
                              TserverMsg)

namespace {

// A shared log of every callback and serverDeleted call, cleared by the fixture before each test,
// so each test compares the exact sequence its own calls produced.
std::vector<std::string> theHeard;

// Logs the message's type name, plus a blank and the payload when the message casts to TnumberMsg.
// A TserverModifiedMsg logs "TserverModifiedMsg", and TnumberMsg(7) logs "TnumberMsg 7". cast is
// called on a non-const reference, which is why the const is removed.
void hear(Tclient*, TclientServer*, const TserverMsg& msg) {
    std::string text = msg.typeof()->name();
    if (const auto* number =
            static_cast<const TnumberMsg*>(const_cast<TserverMsg&>(msg).cast(TnumberMsgTmeta)))
        text.append(1, ' ').append(std::to_string(number->fNumber));
    theHeard.push_back(text);
}

// Logs "deleted" when a server it registered with for TserverDeletedMsg is destroyed;
// DestructionDiscardsHeldMessages registers it that way with a null callback.
class Listener : public Tclient {
public:
    void serverDeleted(TclientServer*, const TserverMsg&) override {
        theHeard.push_back("deleted");
    }
};

// The using-declaration makes notifyClients callable from the test bodies, so messages can be
// posted without writing a server subclass.
class Delayed : public TdelayedClientServer {
public:
    using TdelayedClientServer::notifyClients;
};

/// Registers `client` with `server` for every message type these tests send.
void listen(TclientServer& server, Tclient& client) {
    // addClient takes pairs of message type and callback. TserverDeletedMsg is not among them, so
    // a plain listen never logs "deleted".
    server.addClient(&client, TserverModifiedMsgTmeta, hear, TnumberMsgTmeta, hear,
                     TtriggerMsgTmeta, hear, TconditionOnMsgTmeta, hear, TconditionOffMsgTmeta,
                     hear);
}

class notify : public ::testing::Test {
protected:
    void SetUp() override { theHeard.clear(); }
};

} // namespace

// Three identical held messages merge into one entry, and a type that is not held goes out at
// once.
TEST_F(notify, HeldMessagesMergeAndWaitForTheRelease) {
    Delayed s;
    Listener c;
    listen(s, c);
    s.delayNotification(TserverModifiedMsgTmeta, true);
    EXPECT_TRUE(s.delayed(TserverModifiedMsgTmeta));
    for (int i = 0; i < 3; ++i)
        s.notifyClients(TserverModifiedMsg());
    s.notifyClients(TnumberMsg(7)); // not held: at once
    EXPECT_EQ(theHeard, std::vector<std::string>{"TnumberMsg 7"});
    // Releasing the only hold delivers the one merged TserverModifiedMsg after the TnumberMsg that
    // was already heard.
    s.delayNotification(TserverModifiedMsgTmeta, false);
    EXPECT_EQ(theHeard, (std::vector<std::string>{"TnumberMsg 7", "TserverModifiedMsg"}));
    EXPECT_TRUE(s.heldMessages()->isEmpty());
    // c is destroyed before s, being declared later, so it must leave s first or the server would
    // keep a pointer to a dead client.
    s.removeClient(&c);
}

TEST_F(notify, HoldsNestAndCoverDerivedTypes) {
    Delayed s;
    Listener c;
    listen(s, c);
    // Holding the base holds both condition messages; a merged message moves to the latest
    // position, so the release delivers Off, then On.
    s.delayNotification(TconditionChangedMsgTmeta, true);
    // A second hold on the same type nests, so two releases are needed before anything is
    // delivered.
    s.delayNotification(TconditionChangedMsgTmeta, true);
    s.notifyClients(TconditionOnMsg());
    s.notifyClients(TconditionOffMsg());
    s.notifyClients(TconditionOnMsg());
    s.delayNotification(TconditionOnMsgTmeta, false); // no exact hold of it: nothing
    s.delayNotification(TconditionChangedMsgTmeta, false);
    EXPECT_TRUE(theHeard.empty()) << "one of two holds released";
    s.delayNotification(TconditionChangedMsgTmeta, false);
    EXPECT_EQ(theHeard, (std::vector<std::string>{"TconditionOffMsg", "TconditionOnMsg"}));
    s.delayNotification(TconditionChangedMsgTmeta, false); // nothing left to release
    s.removeClient(&c);
}

TEST_F(notify, UnmergedMessagesKeepTheirOrderAndPayload) {
    Delayed s;
    Listener c;
    listen(s, c);
    s.delayNotification(TnumberMsgTmeta, true);
    s.delayNotification(TserverModifiedMsgTmeta, true);
    s.notifyClients(TnumberMsg(1));
    s.notifyClients(TserverModifiedMsg());
    // The held list is now TnumberMsg 1, TserverModifiedMsg, TnumberMsg 2.
    s.notifyClients(TnumberMsg(2));
    // Forcing delivers the first held message of the type; the hold stays.
    s.forceNotification(TnumberMsgTmeta);
    EXPECT_EQ(theHeard, std::vector<std::string>{"TnumberMsg 1"});
    // The TnumberMsg hold is still in place, so 3 is held behind 2 and nothing new is heard.
    s.notifyClients(TnumberMsg(3));
    EXPECT_EQ(theHeard.size(), 1u);
    // Releasing one type delivers only its messages; the others stay where they are.
    s.delayNotification(TnumberMsgTmeta, false);
    // The held TserverModifiedMsg stays in the list, because its own type is still held.
    EXPECT_EQ(theHeard, (std::vector<std::string>{"TnumberMsg 1", "TnumberMsg 2", "TnumberMsg 3"}));
    s.delayNotification(TserverModifiedMsgTmeta, false);
    EXPECT_EQ(theHeard.back(), "TserverModifiedMsg");
    s.removeClient(&c);
}

// Nobody can hear a release without clients; kept, the messages would reach clients added
// later out of turn, at the release of some other type.
TEST_F(notify, AReleaseWithoutClientsDiscardsTheMessages) {
    // No client is registered yet, so the first release has no one to deliver to.
    Delayed s;
    s.delayNotification(TnumberMsgTmeta, true);
    s.delayNotification(TserverModifiedMsgTmeta, true);
    s.notifyClients(TnumberMsg(5));
    s.notifyClients(TserverModifiedMsg());
    s.delayNotification(TnumberMsgTmeta, false);
    // Only the TnumberMsg 5 was dropped; the TserverModifiedMsg is still first in the list.
    ASSERT_NE(s.heldMessages()->first(), nullptr);
    EXPECT_EQ(s.heldMessages()->first()->typeof(), TserverModifiedMsgTmeta)
        << "a type still held keeps its message";
    Listener c;
    listen(s, c);
    // Holding TnumberMsg again before posting 6 puts 6 in the list behind the held
    // TserverModifiedMsg.
    s.delayNotification(TnumberMsgTmeta, true);
    s.notifyClients(TnumberMsg(6));
    // This release delivers only TserverModifiedMsg; the dropped 5 does not come back.
    s.delayNotification(TserverModifiedMsgTmeta, false);
    EXPECT_EQ(theHeard, std::vector<std::string>{"TserverModifiedMsg"});
    s.delayNotification(TnumberMsgTmeta, false);
    EXPECT_EQ(theHeard, (std::vector<std::string>{"TserverModifiedMsg", "TnumberMsg 6"}));
    EXPECT_TRUE(s.heldMessages()->isEmpty());
    s.removeClient(&c);
}

// A client that destroys the server while held messages are released or forced ends the walk:
// the rest are discarded with the server (under the address sanitizer, a walk that went on would
// read the freed list).
TEST_F(notify, AServerDestroyedDuringAReleaseStopsIt) {
    // The same scenario runs twice, once delivering through a release and once through
    // forceNotification.
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced" : "released");
        theHeard.clear();
        // Allocated on the heap because the callback deletes the server; c outlives it and needs
        // no removeClient.
        auto* s = new Delayed;
        Listener c;
        // The callback logs the message and then deletes its own server, so only TnumberMsg 1 may
        // ever be heard, even though 2 is still held.
        s->addClient(&c, TnumberMsgTmeta,
                     [](Tclient*, TclientServer* server, const TserverMsg& msg) {
                         hear(nullptr, server, msg);
                         delete static_cast<Delayed*>(server);
                     });
        s->delayNotification(TnumberMsgTmeta, true);
        s->notifyClients(TnumberMsg(1));
        s->notifyClients(TnumberMsg(2));
        // The watch is made before the call that may delete the server, and afterwards the test
        // reads only the watch, never s.
        const TclientServer::DeletionWatch watch(*s);
        if (force)
            s->forceNotification(TnumberMsgTmeta);
        else
            s->delayNotification(TnumberMsgTmeta, false);
        EXPECT_TRUE(watch.serverDeleted());
        EXPECT_EQ(theHeard, std::vector<std::string>{"TnumberMsg 1"});
    }
}

TEST_F(notify, CallbacksMayPostDuringARelease) {
    Delayed s;
    Listener c;
    s.addClient(&c, TnumberMsgTmeta, [](Tclient*, TclientServer* server, const TserverMsg& msg) {
        hear(nullptr, server, msg);
        auto* self = static_cast<Delayed*>(server);
        const int n = static_cast<const TnumberMsg&>(msg).fNumber;
        // The bound stops the recursion: 11 and 12 are not below 3, so they post nothing further.
        if (n < 3) {
            self->delayNotification(TnumberMsgTmeta, true); // hold again while releasing
            // Delivering 1 holds 11 behind the already held 2, so the nested release below hears 2
            // first. Delivering 2 then holds 12 behind 11, and the release after it hears 11 and
            // then 12.
            self->notifyClients(TnumberMsg(n + 10));
            self->delayNotification(TnumberMsgTmeta, false);
        }
    });
    s.delayNotification(TnumberMsgTmeta, true);
    s.notifyClients(TnumberMsg(1));
    s.notifyClients(TnumberMsg(2));
    s.delayNotification(TnumberMsgTmeta, false);
    // Each nested release delivers the held list in its order: 2 was held before 11.
    EXPECT_EQ(theHeard, (std::vector<std::string>{"TnumberMsg 1", "TnumberMsg 2", "TnumberMsg 11",
                                                  "TnumberMsg 12"}));
    s.removeClient(&c);
}

TEST_F(notify, DestructionDiscardsHeldMessages) {
    // Declared outside the block so that it outlives the server and can record the deletion.
    Listener c;
    {
        Delayed s;
        listen(s, c);
        // A null callback for TserverDeletedMsg routes the notice to Listener::serverDeleted.
        s.addClient(&c, TserverDeletedMsgTmeta, nullptr);
        s.delayNotification(TserverModifiedMsgTmeta, true);
        // This held message is never delivered: leaving the block destroys s, and the only entry
        // logged is "deleted".
        s.notifyClients(TserverModifiedMsg());
    }
    EXPECT_EQ(theHeard, std::vector<std::string>{"deleted"});
}

TEST_F(notify, TheMessageBoardIsOneServer) {
    TmessageCenter* board = TmessageCenter::messageBoard();
    // Initialising again must not replace the board that messageBoard already returned.
    TmessageCenter::messageBoardInit();
    EXPECT_EQ(TmessageCenter::messageBoard(), board);
    Listener c;
    board->addClient(&c, TnumberMsgTmeta, hear);
    board->post(TnumberMsg(4));
    EXPECT_EQ(theHeard, std::vector<std::string>{"TnumberMsg 4"});
    board->removeClient(&c);
    // Making a board through its metaclass returns null, so the board from messageBoard stays the
    // only one.
    EXPECT_EQ(TmessageCenter::construct(TmessageCenterTmeta), nullptr) << "one board only";
}

TEST_F(notify, ClientsWaitOnAConditionBeforeItExists) {
    // Passing true makes a placeholder when no trigger of that name exists, so clients can
    // register before the real object is made.
    Tcondition* placeholder = Tcondition::find("waitForMe", true);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isTemp());
    EXPECT_EQ(Tcondition::find("waitForMe"), placeholder);
    Listener c;
    listen(*placeholder, c);
    {
        // The real condition takes the name and the placeholder's clients, and announces itself to
        // them once: a trigger message, then its current state, here off.
        Tcondition real("waitForMe");
        EXPECT_FALSE(real.isTemp());
        EXPECT_EQ(Tcondition::find("waitForMe"), &real);
        EXPECT_EQ(theHeard, (std::vector<std::string>{"TtriggerMsg", "TconditionOffMsg"}))
            << "announced once, with its state";
        theHeard.clear();
        // Assigning a bool sets the state, and only a change is announced.
        real = true;
        real.setState(true); // unchanged: nothing
        real = false;
        EXPECT_EQ(theHeard, (std::vector<std::string>{"TconditionOnMsg", "TconditionOffMsg"}));
        real = true;
        // The comparison and negation operators read the current state.
        EXPECT_TRUE(real == true);
        EXPECT_FALSE(!real);
    }
    // The owner went; a placeholder holds the client, with the last state.
    Tcondition* again = Tcondition::find("waitForMe");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isTemp());
    EXPECT_TRUE(again->state());
    EXPECT_TRUE(again->hasClient(&c));
    theHeard.clear();
    // The placeholder can still change state and notify the client it kept.
    again->setState(false);
    EXPECT_EQ(theHeard, std::vector<std::string>{"TconditionOffMsg"});
    again->removeClient(&c);
}

// What the clients waiting on a placeholder meet when the real one is announced: the complete
// object, its type and its state.
TEST_F(notify, ARealTriggerAnnouncesItselfWhole) {
    // Static so that the lambda below can reach it without capturing anything.
    static std::vector<std::string> met;
    // Logs the message type, the sending server's type and, for conditions, the server's state,
    // for example "TtriggerMsg Tcondition on".
    const auto look = [](Tclient*, TclientServer* server, const TserverMsg& msg) {
        std::string text = msg.typeof()->name();
        text += std::string(" ") + server->typeof()->name();
        // A plain Ttrigger does not cast to Tcondition, so its entry has no state suffix.
        if (auto* condition = static_cast<Tcondition*>(server->cast(TconditionTmeta)))
            text += condition->state() ? " on" : " off";
        met.push_back(text);
    };
    const struct {
        const char* fName;
        std::function<void()> fMake;
        std::vector<std::string> fMet;
    } cases[] = {
        {"announceTrigger", [] { Ttrigger t("announceTrigger"); }, {"TtriggerMsg Ttrigger"}},
        {"announceOn",
         [] { Tcondition t("announceOn", true); },
         {"TtriggerMsg Tcondition on", "TconditionOnMsg Tcondition on"}},
        {"announceOff",
         [] { Tcondition t("announceOff", false); },
         {"TtriggerMsg Tcondition off", "TconditionOffMsg Tcondition off"}},
        {"announceClient",
         [] { TclientCondition t("announceClient", true); },
         {"TtriggerMsg TclientCondition on", "TconditionOnMsg TclientCondition on"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.fName);
        met.clear();
        // Each row uses its own name, because a placeholder left behind by one row would otherwise
        // be found by the next.
        Ttrigger* placeholder = Ttrigger::find(row.fName, true);
        Listener c;
        placeholder->addClient(&c, TtriggerMsgTmeta, look, TconditionOnMsgTmeta, look,
                               TconditionOffMsgTmeta, look);
        row.fMake(); // made and destroyed: a placeholder takes the client back
        EXPECT_EQ(met, row.fMet);
        // After the real object is gone, find returns the placeholder that took the client back.
        Ttrigger* again = Ttrigger::find(row.fName);
        ASSERT_NE(again, nullptr);
        again->removeClient(&c);
    }
}

TEST_F(notify, TriggersByName) {
    // Triggers and placeholders left by earlier tests stay in the process-wide array, so counts
    // are taken relative to this value.
    const unsigned before = Ttrigger::numTriggers();
    EXPECT_EQ(Ttrigger::find("neverMade"), nullptr);
    Listener c;
    {
        Ttrigger first("redraw");
        Ttrigger second("redraw"); // the first keeps the name
        EXPECT_EQ(Ttrigger::find("redraw"), &first);
        // Only one entry is added: the second trigger with the same name does not enter the array.
        EXPECT_EQ(Ttrigger::numTriggers(), before + 1);
        EXPECT_EQ(Ttrigger::triggerAtIndex(before), &first);
        EXPECT_EQ(Ttrigger::triggerAtIndex(before + 1), nullptr);
        EXPECT_EQ(Tcondition::find("redraw"), nullptr) << "not a condition";
        first.addClient(&c, TtriggerMsgTmeta, hear);
        first.trigger();
        EXPECT_EQ(theHeard, std::vector<std::string>{"TtriggerMsg"});
    }
    // Destroying the trigger that had a client leaves a placeholder under its name, and the count
    // does not change.
    Ttrigger* placeholder = Ttrigger::find("redraw");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isTemp());
    EXPECT_EQ(Ttrigger::numTriggers(), before + 1);
    // The placeholder stays in the array after its last client leaves, as the final count of
    // before + 1 shows.
    placeholder->removeClient(&c);
    {
        // A trigger with no clients adds an entry while it lives.
        Ttrigger lonely("lonely");
        EXPECT_EQ(Ttrigger::numTriggers(), before + 2);
    }
    EXPECT_EQ(Ttrigger::find("lonely"), nullptr) << "without clients it leaves the array";
    EXPECT_EQ(Ttrigger::numTriggers(), before + 1);
}

TEST_F(notify, ClientConditionsWatchServers) {
    TclientCondition watcher("watcher");
    TclientServer server;
    server.addClient(&watcher);
    EXPECT_TRUE(server.hasClient(&watcher));
    // A TclientCondition is both a client and a condition, and cast returns the matching base
    // pointer for each.
    EXPECT_EQ(watcher.cast(TclientTmeta), static_cast<Tclient*>(&watcher));
    EXPECT_EQ(watcher.cast(TconditionTmeta), static_cast<Tcondition*>(&watcher));
    EXPECT_EQ(Tcondition::find("watcher"), &watcher);
    server.removeClient(&watcher);
}

namespace {
// A connection that logs each call it cares about. fInterrupt starts as true, so
// isInterruptRequested answers yes until clearInterrupt resets it.
class FakeConnection : public TwrapperConnection {
public:
    void beginComputation(bool interruptible) override {
        fLog.push_back(interruptible ? "begin interruptible" : "begin");
    }
    void endComputation(Tcomputation*) override { fLog.push_back("end"); }
    bool isInterruptRequested() override { return fInterrupt; }
    void clearInterrupt() override { fInterrupt = false; }
    void awaitCompletion() override { fLog.push_back("await"); }
    bool isActive() override { return true; }
    // The fraction is logged as a truncated percentage with the stage appended, so 0.5 with
    // "meshing" logs "progress 50 meshing".
    void reportProgress(Tcomputation*, double fraction, const char* stage) override {
        fLog.push_back("progress " + std::to_string(int(fraction * 100)) +
                       (stage ? std::string(" ") + stage : std::string()));
    }
    std::vector<std::string> fLog;
    bool fInterrupt = true;
};
} // namespace

TEST_F(notify, ComputationsForwardToTheConnection) {
    Tcomputation work;
    // With no connection set, there is nothing to ask, and the answer is no interrupt.
    EXPECT_FALSE(work.isInterruptRequested());
    EXPECT_FALSE(Tcomputation::isActive());
    work.beginComputation(true); // nothing to tell
    FakeConnection ui;
    Tcomputation::setUiConnection(&ui);
    EXPECT_TRUE(Tcomputation::isActive());
    // Begins the computation and records work as the computation that usedForCWrapper returns.
    work.beginComputationAndWrap();
    EXPECT_EQ(Tcomputation::usedForCWrapper(), &work);
    Tcomputation other;
    Tcomputation::setUsedForCWrapper(&other);
    EXPECT_EQ(Tcomputation::usedForCWrapper(), &work) << "a set wrapper is kept";
    // Forwarded to the fake connection, whose fInterrupt is still true.
    EXPECT_TRUE(work.isInterruptRequested());
    work.clearInterrupt();
    EXPECT_FALSE(work.isInterruptRequested());
    work.awaitCompletion();
    // Ending the computation clears the recorded wrapper.
    work.endComputation();
    EXPECT_EQ(Tcomputation::usedForCWrapper(), nullptr);
    // The begin at the start never reached ui, since no connection was set then; interrupt queries
    // and clears are not logged.
    EXPECT_EQ(ui.fLog, (std::vector<std::string>{"begin interruptible", "await", "end"}));
    Tcomputation::setUiConnection(nullptr);
}

namespace {
/// A host of the older kind, which knows nothing of progress.
class SilentConnection : public TwrapperConnection {
public:
    // reportProgress is not overridden here, so the base connection's version is used.
    // ComputationsReportProgress shows that such a call still works and answers false.
    void beginComputation(bool) override {}
    void endComputation(Tcomputation*) override {}
    bool isInterruptRequested() override { return false; }
    void clearInterrupt() override {}
    void awaitCompletion() override {}
    bool isActive() override { return true; }
};
} // namespace

TEST_F(notify, ComputationsReportProgress) {
    Tcomputation work;
    EXPECT_FALSE(work.reportProgress(0.5)) << "without a connection: nothing, no interrupt";
    FakeConnection ui;
    // With no interrupt pending, every report below answers false.
    ui.fInterrupt = false;
    Tcomputation::setUiConnection(&ui);
    const struct {
        double fFraction;
        const char* fStage;
        const char* fHeard;
    } cases[] = {
        {0.25, nullptr, "progress 25"},        {0.5, "meshing", "progress 50 meshing"},
        {-1.0, nullptr, "progress 0"},         {7.0, "done", "progress 100 done"},
        {std::nan(""), nullptr, "progress 0"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.fHeard);
        EXPECT_FALSE(work.reportProgress(row.fFraction, row.fStage));
        EXPECT_EQ(ui.fLog.back(), row.fHeard);
    }
    ui.fInterrupt = true;
    // The return value follows the connection's isInterruptRequested.
    EXPECT_TRUE(work.reportProgress(0.75)) << "the answer is whether to stop";
    SilentConnection old;
    Tcomputation::setUiConnection(&old);
    EXPECT_FALSE(work.reportProgress(0.9));
    Tcomputation::setUiConnection(nullptr);
}
