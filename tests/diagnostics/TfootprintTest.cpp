// Memory footprints: the counting rules on a small graph of test classes (held, embedded,
// repeated, unregistered and ignored parts, the three kinds of array), NDX as the order in which
// a tree counted its objects, the visited set against std::unordered_map, the bound on nesting, the
// footprint functions of the library's classes, the registrar, and the reports against golden
// files with the addresses masked.
#include <foundation/diagnostics/Tfootprint.h>

#include "foundation/diagnostics/TfootprintPrivate.h"

#include <foundation/container/Tarray.h>
#include <foundation/container/TobjArray.h>
#include <foundation/diagnostics/TdbTrace.h>
#include <foundation/notify/TdelayedClientServer.h>
#include <foundation/string/TnameObject.h>
#include <foundation/units/TanimTime.h>

#include "tests/testing/golden.h"
#include "tests/testing/stringSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using foundation::testing::golden;
using foundation::testing::StringSink;

struct FpLeaf {
    int32_t fValue;
};

struct FpNode {
    FpLeaf* fLeft;
    FpLeaf* fRight;
    FpLeaf fInner;
    const void* fMystery;
    const TserverMsg* fMessage;
};

bool leafFootprint(const void* object, TfootprintInfo& info) {
    if (object)
        info.setSize(sizeof(FpLeaf));
    return true;
}

bool nodeFootprint(const void* object, TfootprintInfo& info) {
    if (!object)
        return true;
    const auto* node = static_cast<const FpNode*>(object);
    info.setSize(sizeof(FpNode));
    info.addPtr("FpLeaf", node->fLeft);
    info.addPtr("FpLeaf", node->fRight);               // the same leaf: counted once
    info.addObject("FpLeaf", &node->fInner);           // embedded: its bytes are the node's
    info.addPtr("FpMystery", node->fMystery);          // registered nowhere, typed nowhere
    info.addPtr("TserverModifiedMsg", node->fMessage); // unregistered, but a typed class
    info.addPtr("void", node);                         // ignored
    info.addPtr("FpLeaf", nullptr);                    // ignored
    return true;
}

// A singly linked chain: each link holds the next.
struct FpLink {
    const FpLink* fNext;
};

bool linkFootprint(const void* object, TfootprintInfo& info) {
    if (object) {
        info.setSize(sizeof(FpLink));
        info.addPtr("FpLink", static_cast<const FpLink*>(object)->fNext);
    }
    return true;
}

const TfootprintRegistration theLeaf("FpLeaf", sizeof(FpLeaf), leafFootprint);
const TfootprintRegistration theNode("FpNode", sizeof(FpNode), nodeFootprint);
const TfootprintRegistration theLink("FpLink", sizeof(FpLink), linkFootprint);

// Every object of one measurement in one block, so that their addresses, and hence the
// positions in the visited set, come in member order.
struct Graph {
    FpNode fNode{};
    FpLeaf fLeaves[3]{};
    TserverModifiedMsg fMessage;
    Graph() {
        fNode.fLeft = fNode.fRight = &fLeaves[0];
        fNode.fMystery = &fLeaves[2];
        fNode.fMessage = &fMessage;
    }
};

// FULL is SIZE and the FULL of the children; UNK is the node's own unknown and the children's.
void expectConsistentTotals(const TfootprintInfo& info, unsigned ownUnknown = 0) {
    SCOPED_TRACE(*info.name());
    uint64_t full = info.size(), unknown = 0;
    for (unsigned i = 0; i < info.childCount(); ++i) {
        full += info.child(i).full();
        unknown += info.child(i).unknown();
        expectConsistentTotals(info.child(i),
                               Tfootprint::sFindFootprint(*info.child(i).name()) ? 0 : 1);
    }
    EXPECT_EQ(info.full(), full);
    EXPECT_GE(info.unknown(), unknown);
    EXPECT_LE(info.unknown(), unknown + ownUnknown);
}

// Counts the records named `name` in a tree.
unsigned countNamed(const TfootprintInfo& info, const char* name) {
    unsigned n = info.name() == name;
    for (unsigned i = 0; i < info.childCount(); ++i)
        n += countNamed(info.child(i), name);
    return n;
}

std::string masked(const std::string& text) {
    return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "0x#");
}

TEST(Tfootprint, CountingRulesOnAGraph) {
    Graph graph;
    Tfootprint footprint;
    footprint.addObject("FpNode", &graph.fNode);
    ASSERT_EQ(footprint.recordCount(), 1u);
    const TfootprintInfo& root = footprint.record(0);
    EXPECT_EQ(root.size(), sizeof(FpNode));
    EXPECT_EQ(root.full(), sizeof(FpNode) + sizeof(FpLeaf) + sizeof(TserverModifiedMsg));
    EXPECT_EQ(root.unknown(), 2u);
    EXPECT_EQ(root.index(), 0);
    EXPECT_EQ(root.object(), &graph.fNode);

    // Newest first: the typed message, the mystery, the embedded leaf, the left leaf. NDX
    // counts the objects in the order the tree met them, the root first.
    struct Expected {
        const char* name;
        uint32_t size;
        uint32_t unknown;
        const void* object;
        int32_t index;
    };
    const Expected children[] = {
        {"TserverModifiedMsg", sizeof(TserverModifiedMsg), 1, &graph.fMessage, 4},
        {"FpMystery", 0, 1, &graph.fLeaves[2], 3},
        {"FpLeaf", 0, 0, &graph.fNode.fInner, 2},
        {"FpLeaf", sizeof(FpLeaf), 0, &graph.fLeaves[0], 1},
    };
    ASSERT_EQ(root.childCount(), std::size(children));
    for (unsigned i = 0; i < root.childCount(); ++i) {
        SCOPED_TRACE(i);
        const TfootprintInfo& child = root.child(i);
        EXPECT_EQ(child.name(), children[i].name);
        EXPECT_EQ(child.size(), children[i].size);
        EXPECT_EQ(child.full(), children[i].size);
        EXPECT_EQ(child.unknown(), children[i].unknown);
        EXPECT_EQ(child.object(), children[i].object);
        EXPECT_EQ(child.index(), children[i].index);
        EXPECT_EQ(child.childCount(), 0u);
    }
    expectConsistentTotals(root);
    EXPECT_EQ(footprint.totalSize(), root.full());

    // A second top-level measurement has a visited set of its own: counted again.
    footprint.addObject("FpLeaf", &graph.fLeaves[0]);
    EXPECT_EQ(footprint.record(0).full(), sizeof(FpLeaf));
    EXPECT_EQ(footprint.totalSize(), root.full() + sizeof(FpLeaf));
    EXPECT_NE(footprint.record(0), footprint.record(1));
}

TEST(Tfootprint, UnknownAndIgnoredObjects) {
    Graph graph;
    TfootprintInfo info(nullptr);
    EXPECT_TRUE(info.getFootprint("FpMystery", &graph.fLeaves[1], 1));
    EXPECT_EQ(info.size(), 0u);
    EXPECT_EQ(info.full(), 0u);
    EXPECT_EQ(info.unknown(), 1u);
    // A repeat of the same object in the same tree is refused.
    TfootprintInfo again = info;
    EXPECT_FALSE(again.getFootprint("FpLeaf", &graph.fLeaves[1], 1));
    EXPECT_EQ(again, info);

    TfootprintInfo parent(nullptr);
    parent.addPtr("void", &graph);
    parent.addObject("FpLeaf", nullptr);
    parent.addPtr(nullptr, &graph);
    EXPECT_EQ(parent.childCount(), 0u);
    EXPECT_EQ(parent.full(), 0u);
    parent.addSize(-5); // stays at 0
    EXPECT_EQ(parent.size(), 0u);
}

TEST(Tfootprint, Arrays) {
    Graph graph;
    TptrArray<FpLeaf> pointers;
    pointers.addLast(&graph.fLeaves[0]);
    pointers.addLast(nullptr);
    pointers.addLast(&graph.fLeaves[1]);
    pointers.addLast(&graph.fLeaves[0]); // again: once
    TobjArrayOf<FpLeaf> objects;
    objects.addLast(FpLeaf{1});
    objects.addLast(FpLeaf{2});
    TvoidPtrArray voids;
    voids.addLast(&graph.fLeaves[2]);
    Tint32Array narrow; // elements narrower than a pointer are not followed
    narrow.addLast(7);
    narrow.addLast(8);
    TsortedArrayOf<uint64_t> sorted;
    sorted.insert(5);

    TfootprintInfo info(nullptr);
    info.addTarray("Pointers", &pointers, "FpLeaf");
    info.addTobjArray("Objects", &objects, "FpLeaf", 0);
    info.addTobjPtrArray("Voids", &voids, "FpLeaf");
    info.addTarray("Narrow", &narrow, "FpLeaf");
    info.addTsortedArray("Sorted", &sorted, "FpMystery");
    info.addTarray("Null", static_cast<const Tarray*>(nullptr), "FpLeaf");
    const FpLeaf* block[] = {&graph.fLeaves[0], nullptr, &graph.fLeaves[2]};
    info.addArray("BlockBySize", block, 3, 16u);
    info.addArray("BlockByClass", block, 3, "FpLeaf");

    struct Expected {
        const char* name;
        size_t size;
        unsigned children;
        uint32_t unknown;
    };
    const uint32_t leaf = sizeof(FpLeaf);
    const Expected expected[] = {
        // The slots only: their elements were all counted before.
        {"BlockByClass", 3 * sizeof(void*), 0, 0},
        {"BlockBySize", 3 * sizeof(void*), 0, 0},
        {"Sorted", sorted.physicalSize() * 8 + sizeof(TobjArray), 1, 1},
        {"Narrow", narrow.physicalSize() * 4 + sizeof(Tarray), 0, 0},
        {"Voids", voids.physicalSize() * 8 + sizeof(TobjArray), 1, 0},
        {"Objects", objects.physicalSize() * leaf + sizeof(TobjArray), 2, 0},
        {"Pointers", pointers.physicalSize() * 8 + sizeof(Tarray), 2, 0},
    };
    ASSERT_EQ(info.childCount(), std::size(expected));
    for (unsigned i = 0; i < info.childCount(); ++i) {
        const Expected& e = expected[i];
        const TfootprintInfo& child = info.child(i);
        SCOPED_TRACE(e.name);
        EXPECT_EQ(child.name(), e.name);
        EXPECT_EQ(child.childCount(), e.children);
        EXPECT_EQ(child.unknown(), e.unknown);
        EXPECT_EQ(child.index(), -1);
        EXPECT_EQ(child.size(), e.size);
    }
    // Elements are visited last first: the leaf of the last element is the oldest child, and
    // its repeat in the first element adds nothing.
    const TfootprintInfo& pointerArray = info.child(6);
    EXPECT_EQ(pointerArray.child(0).object(), &graph.fLeaves[1]);
    EXPECT_EQ(pointerArray.child(1).object(), &graph.fLeaves[0]);
    EXPECT_EQ(pointerArray.full(), pointerArray.size() + 2 * leaf);
    // Embedded elements: their bytes are the storage's.
    EXPECT_EQ(info.child(5).full(), info.child(5).size());
    EXPECT_EQ(info.child(5).child(0).object(), &objects[0]);
    expectConsistentTotals(info);

    TfootprintInfo fresh(nullptr);
    fresh.addArray("BlockBySize", block, 3, 16u);
    EXPECT_EQ(fresh.child(0).size(), 3 * sizeof(void*) + 2 * 16);
}

// NDX is the order of counting, whatever the order of the addresses: a block of pointers to
// leaves in shuffled address order, with repeats, is measured (last slot first) and each record's
// NDX is checked against the order in which a std::unordered_map first saw its address.
TEST(Tfootprint, IndexIsTheOrderOfCounting) {
    constexpr unsigned kLeaves = 300, kSlots = 1000;
    const unsigned seed = 20240611;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::vector<FpLeaf> leaves(kLeaves);
    std::vector<const FpLeaf*> block(kSlots);
    for (const FpLeaf*& slot : block)
        slot = &leaves[random() % kLeaves];

    TfootprintInfo root(nullptr);
    root.addArray("Block", block.data(), kSlots, "FpLeaf");
    std::unordered_map<const void*, int32_t> reference;
    std::vector<const void*> counted; // the slots that made a record, oldest first
    for (unsigned i = kSlots; i-- > 0;)
        if (reference.emplace(block[i], int32_t(reference.size())).second)
            counted.push_back(block[i]);
    ASSERT_EQ(root.childCount(), 1u);
    const TfootprintInfo& array = root.child(0);
    EXPECT_EQ(array.index(), -1);
    ASSERT_EQ(array.childCount(), counted.size());
    for (unsigned i = 0; i < array.childCount(); ++i) {
        const TfootprintInfo& leaf = array.child(i);
        const void* object = counted[counted.size() - 1 - i];
        ASSERT_EQ(leaf.object(), object) << i;
        EXPECT_EQ(leaf.index(), reference.at(object)) << i;
    }
    // The repeat of an object gets the NDX it was counted with and compares equal to its
    // record; records of other objects, or of another tree, do not.
    const TfootprintInfo& newest = array.child(0);
    TfootprintInfo repeat = newest;
    EXPECT_FALSE(repeat.getFootprint("FpLeaf", newest.object(), 1));
    EXPECT_EQ(repeat.index(), newest.index());
    EXPECT_EQ(repeat, newest);
    EXPECT_NE(array.child(1), newest);
    const TfootprintInfo& oldest = array.child(array.childCount() - 1);
    TfootprintInfo elsewhere(nullptr);
    ASSERT_TRUE(elsewhere.getFootprint("FpLeaf", oldest.object(), 1));
    EXPECT_EQ(elsewhere.index(), oldest.index());
    EXPECT_NE(elsewhere, oldest);
}

// The visited set against std::unordered_map: addresses in sequence, on page boundaries (whose
// low bits are all zero) and at random, through many growths of the table.
TEST(TfootprintVisited, EntersEachAddressOnceWithItsOrdinal) {
    const unsigned seed = 97;
    SCOPED_TRACE(seed);
    std::mt19937_64 random(seed);
    std::vector<uintptr_t> addresses;
    for (uintptr_t i = 1; i <= 5000; ++i) {
        addresses.push_back(0x10000 + 8 * i);
        addresses.push_back(0x7f0000000000 + 4096 * i);
        addresses.push_back((random() | 1) & 0x7fffffffffff);
    }
    for (unsigned i = 0; i < 3000; ++i) // repeats
        addresses.push_back(addresses[random() % addresses.size()]);
    std::shuffle(addresses.begin(), addresses.end(), random);

    foundation::detail::TfootprintVisited visited;
    std::unordered_map<uintptr_t, uint32_t> reference;
    EXPECT_EQ(visited.find(reinterpret_cast<const void*>(addresses[0])), -1);
    for (uintptr_t address : addresses) {
        const auto* pointer = reinterpret_cast<const void*>(address);
        const auto [at, isNew] = reference.emplace(address, uint32_t(reference.size()));
        const auto entry = visited.enter(pointer);
        ASSERT_EQ(entry.fNew, isNew) << address;
        ASSERT_EQ(entry.fOrdinal, at->second) << address;
    }
    EXPECT_EQ(visited.count(), reference.size());
    for (const auto& [address, ordinal] : reference)
        ASSERT_EQ(visited.find(reinterpret_cast<const void*>(address)), int64_t{ordinal});
    for (uintptr_t absent : {uintptr_t{0x10000}, uintptr_t{0x7f0000000000}, uintptr_t{3}})
        EXPECT_EQ(visited.find(reinterpret_cast<const void*>(absent)), -1);
}

// A chain far deeper than the bound measures without exhausting the stack: the links within the
// bound are followed, the first one past it is counted by its registered size and as unknown,
// and nothing below it is visited.
TEST(Tfootprint, DeepChainsStopAtTheDepthLimit) {
    constexpr unsigned kLinks = 20 * TfootprintInfo::kDepthLimit;
    std::vector<FpLink> chain(kLinks);
    for (unsigned i = 0; i + 1 < kLinks; ++i)
        chain[i].fNext = &chain[i + 1];
    chain[kLinks - 1].fNext = nullptr;

    constexpr unsigned kFollowed = TfootprintInfo::kDepthLimit;
    TfootprintInfo root(nullptr);
    root.addPtr("FpLink", &chain[0]);
    EXPECT_EQ(root.full(), (kFollowed + 1) * sizeof(FpLink));
    EXPECT_EQ(root.unknown(), 1u);
    const TfootprintInfo* link = &root;
    for (unsigned depth = 0; depth < kFollowed; ++depth) {
        ASSERT_EQ(link->childCount(), 1u) << depth;
        link = &link->child(0);
        ASSERT_EQ(link->object(), &chain[depth]);
        ASSERT_EQ(link->index(), int32_t(depth));
        ASSERT_EQ(link->unknown(), 1u) << depth;
        ASSERT_EQ(link->full(), (kFollowed + 1 - depth) * sizeof(FpLink)) << depth;
    }
    ASSERT_EQ(link->childCount(), 1u);
    const TfootprintInfo& last = link->child(0);
    EXPECT_EQ(last.object(), &chain[kFollowed]);
    EXPECT_EQ(last.size(), sizeof(FpLink));
    EXPECT_EQ(last.full(), sizeof(FpLink));
    EXPECT_EQ(last.unknown(), 1u);
    EXPECT_EQ(last.childCount(), 0u);

    // The bound is on nesting, not on the tree's size: a part added to the root afterwards is
    // followed as deep again, from the first link not yet counted.
    root.addPtr("FpLink", &chain[kFollowed + 1]);
    ASSERT_EQ(root.childCount(), 2u);
    EXPECT_EQ(root.child(0).full(), (kFollowed + 1) * sizeof(FpLink));
    EXPECT_EQ(root.child(0).index(), int32_t(kFollowed + 1));

    // An array is a level too: a chain measured below one is followed one level less far.
    TfootprintInfo holder(nullptr);
    const FpLink* first = &chain[0];
    holder.addArray("Links", &first, 1, "FpLink");
    EXPECT_EQ(holder.full(), sizeof(void*) + kFollowed * sizeof(FpLink));
    EXPECT_EQ(holder.unknown(), 1u);
}

TEST(Tfootprint, Registrar) {
    unsigned size = 0;
    EXPECT_FALSE(Tfootprint::sRegisterFootprint("FpLeaf", 99, nodeFootprint));
    EXPECT_EQ(Tfootprint::sFindFootprint("FpLeaf", &size), &leafFootprint);
    EXPECT_EQ(size, sizeof(FpLeaf));
    EXPECT_EQ(Tfootprint::sFindFootprint("FpNothing", &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(Tfootprint::sRegisterFootprint(nullptr, 1, leafFootprint));
    for (const char* name :
         {"TanimTime", "Tclient", "TclientServer", "TmessageData", "TclientData",
          "TdelayedClientServer", "TdelayedMsgType", "TnameObject", "Tstring", "Tname"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(Tfootprint::sFindFootprint(name), nullptr);
    }

    // The registrar's listing: every entry, in the natural order of the names.
    StringSink sink;
    Tfootprint footprint;
    footprint.debug(sink.out, 0x8000);
    const std::string text = masked(sink.take());
    std::vector<std::string> lines;
    for (size_t from = 0, to; (to = text.find('\n', from)) != std::string::npos; from = to + 1)
        lines.push_back(text.substr(from, to - from));
    const unsigned n = Tfootprint::sRegisteredCount();
    ASSERT_EQ(lines.size(), n + 6);
    EXPECT_EQ(lines[0], "Footprint 0x#");
    EXPECT_EQ(lines[2], "   Footprint shows " + std::to_string(n) + " classes registered");
    EXPECT_EQ(lines[lines.size() - 1], "}");
    std::vector<std::string> names;
    for (unsigned i = 0; i < n; ++i)
        names.push_back(lines[4 + i].substr(6, lines[4 + i].find(" : ") - 6));
    for (unsigned i = 1; i < n; ++i)
        EXPECT_LT(TnameString::strnumcmp(names[i - 1].c_str(), names[i].c_str()), 0);
    EXPECT_NE(text.find("\n      FpLeaf : size 4 (call 0x#)\n"), std::string::npos);
}

TEST(Tfootprint, Reports) {
    Graph graph;
    Tfootprint footprint;
    footprint.addObject("FpLeaf", &graph.fLeaves[1]);
    footprint.addObject("FpNode", &graph.fNode);
    footprint.addObject("FpMystery", &graph);
    StringSink sink;
    footprint.debug(sink.out, 0);
    EXPECT_EQ(masked(sink.take()), golden("footprintList.txt"));
    footprint.debug(sink.out, 1);
    EXPECT_EQ(masked(sink.take()), golden("footprintTree.txt"));
    footprint.record(1).debug(sink.out, 0);
    EXPECT_EQ(sink.take(), "FpNode: NDX:0, SIZE:" + std::to_string(sizeof(FpNode)) + ", FULL:" +
                               std::to_string(footprint.record(1).full()) + ", UNK:2\n");

    // debugMe writes to the output of the level-1 trace "footprint", a file sink by default.
    TdbTraceArray traces;
    TdbTrace::sGetMatches(traces, 1, Tstring("footprint"));
    ASSERT_EQ(traces.length(), 1u);
    TdbTrace* trace = traces[0];
    char name[TdebugOutput::kNameCapacity];
    trace->output()->getName(name);
    EXPECT_STREQ(name, "_Footprint");
    TdebugOutput* file = trace->storedOutput();
    trace->setOutput(&sink.out, false);
    Tfootprint::debugMe(footprint, 0);
    TfootprintInfo::debugMe(footprint.record(1), 0);
    trace->setOutput(file, false);
    EXPECT_EQ(masked(sink.take()), golden("footprintList.txt") +
                                       "FpNode: NDX:0, SIZE:" + std::to_string(sizeof(FpNode)) +
                                       ", FULL:" + std::to_string(footprint.record(1).full()) +
                                       ", UNK:2\n");
}

TEST(Tfootprint, ServersAndClients) {
    Tclient a, b; // outlive the servers, which tell them of their end
    TclientServer empty;
    Tfootprint footprint;
    footprint.addObject("TclientServer", &empty);
    const TfootprintInfo& bare = footprint.record(0);
    EXPECT_EQ(bare.size(), sizeof(TclientServer));
    EXPECT_EQ(bare.full(), sizeof(TclientServer));
    EXPECT_EQ(bare.unknown(), 0u);
    EXPECT_EQ(bare.childCount(), 0u);

    TclientServer server;
    server.addClient(&a);
    server.addClient(&b);
    server.addClient(&a, TserverDeletedMsgTmeta);
    footprint.addObject("TclientServer", &server);
    const TfootprintInfo& root = footprint.record(0);
    expectConsistentTotals(root);
    EXPECT_EQ(root.unknown(), 0u);
    ASSERT_EQ(root.childCount(), 1u);
    const TfootprintInfo& table = root.child(0);
    EXPECT_EQ(table.name(), "TmessageArray");
    ASSERT_EQ(table.childCount(), 2u);
    EXPECT_EQ(countNamed(root, "TmessageData"), 2u);
    EXPECT_EQ(countNamed(root, "TclientData"), 3u);
    EXPECT_EQ(countNamed(root, "Tclient"), 2u); // a is registered twice, counted once
    for (unsigned i = 0; i < table.childCount(); ++i)
        EXPECT_EQ(table.child(i).size(), 0u); // entries are the table's storage

    TdelayedClientServer delayed;
    delayed.addClient(&a);
    delayed.delayNotification(TserverModifiedMsgTmeta, true);
    footprint.addObject("TdelayedClientServer", &delayed);
    const TfootprintInfo& held = footprint.record(0);
    expectConsistentTotals(held);
    EXPECT_EQ(countNamed(held, "TmessageArray"), 1u);
    EXPECT_EQ(countNamed(held, "TdelayedMsgTypeArray"), 1u);
    EXPECT_EQ(countNamed(held, "TdelayedMsgType"), 0u); // held inline, not behind pointers
    EXPECT_EQ(held.unknown(), 1u);                      // the message list
    EXPECT_GT(held.size(), sizeof(TdelayedClientServer));
    delayed.delayNotification(TserverModifiedMsgTmeta, false);

    // The class's static storage.
    footprint.addObject("TclientServer", nullptr);
    EXPECT_EQ(footprint.record(0).full(), sizeof(long));
    footprint.addObject("TanimTime", nullptr);
    EXPECT_EQ(footprint.record(0).full(), 3 * sizeof(TanimTime));
    EXPECT_EQ(footprint.record(0).childCount(), 3u);
}

TEST(Tfootprint, NamesAndStringsAreCountedOnce) {
    struct Pair {
        TnameObject fFirst{"fpShared"};
        TnameObject fSecond{"fpShared"};
        Tstring fText{"shared text"};
        Tstring fCopy{fText};
    } pair;
    pair.fFirst.reserveName();
    pair.fSecond.reserveName();
    TfootprintInfo info(nullptr);
    info.addPtr("TnameObject", &pair.fFirst);
    info.addPtr("TnameObject", &pair.fSecond);
    info.addPtr("Tstring", &pair.fText);
    info.addPtr("Tstring", &pair.fCopy);
    expectConsistentTotals(info);
    EXPECT_EQ(info.unknown(), 0u);
    EXPECT_EQ(countNamed(info, "TnameDictionaryNode"), 1u);
    // Two blocks: the entry's key and the shared text.
    EXPECT_EQ(countNamed(info, "TstringData"), 2u);
    EXPECT_EQ(info.child(3).size(), sizeof(TnameObject));
    EXPECT_EQ(info.full(), 2 * sizeof(TnameObject) + 2 * sizeof(Tstring) +
                               info.child(3).child(1).child(0).full() + // the entry
                               info.child(1).child(0).full());          // the text's block
}

} // namespace
