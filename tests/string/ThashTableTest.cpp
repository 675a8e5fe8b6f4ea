// The hashing engine through a bare table whose entries carry hashes chosen by the test (so that
// buckets and chain order are known), and the keyed tables' edge cases: limits and their
// rounding, growth and shrinking at the thresholds, the size lock, rehash order, the failure
// paths (through the allocation seam), duplicate keys, iteration and removal through iterators,
// and the three keyed tables' own members.
#include <foundation/core/Texception.h>
#include <foundation/core/Tmetaclass.h>
#include <foundation/string/Tcrc32.h>
#include <foundation/string/ThashTable.h>
#include <foundation/string/TnameTable.h>
#include <foundation/string/TptrHashTable.h>
#include <foundation/string/TstringHashTable.h>

#include "foundation/string/ThashTablePrivate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- a bare engine table ------------------------------------------------------------------------

struct IdEntry : ThashTableEntry {
    int fId = 0;
};

// Exposes the protected engine operations; the entries live in the test's own storage.
class BareTable : public ThashTable {
public:
    using ThashTable::insertWithHash;
    using ThashTable::reinitializeTable;
    using ThashTable::setTableSize;
    using ThashTable::shrinkTable;
    using ThashTable::ThashTable;

    // Inserts a new entry with id `id` and hash `hash`.
    bool add(int id, uint32_t hash) {
        IdEntry& entry = fStorage.emplace_back();
        entry.fId = id;
        return insertWithHash(&entry, hash);
    }
    // The ids of every chain, front first.
    std::vector<std::vector<int>> chains() const {
        std::vector<std::vector<int>> out(tableSize());
        for (uint32_t b = 0; b < tableSize(); ++b)
            for (ThashTableEntry* e = chainAt(b); e; e = e->fNext)
                out[b].push_back(static_cast<IdEntry*>(e)->fId);
        return out;
    }

private:
    std::deque<IdEntry> fStorage;
};

class BareIterator : public ThashTableIterator {
public:
    explicit BareIterator(BareTable& table) : ThashTableIterator(table) {}
    using ThashTableIterator::_first;
    using ThashTableIterator::_next;
    using ThashTableIterator::_remove;
    int id() const { return fEntry ? static_cast<IdEntry*>(fEntry)->fId : -1; }
    ThashTableEntry* entry() const { return fEntry; }
    uint32_t bucket() const { return fBucket; }
};

// Refuses every allocation of the hash tables while it lives.
class RefuseAllocations {
public:
    RefuseAllocations() {
        fPrevious = foundation::detail::setHashAllocationRefusal([] { return true; });
    }
    ~RefuseAllocations() { foundation::detail::setHashAllocationRefusal(fPrevious); }

private:
    foundation::detail::ThashAllocationRefusal fPrevious;
};

std::string str(const Tstring& s) {
    return std::string(*s, s.size());
}

} // namespace

TEST(ThashTable, ConstructorRoundsTheLimits) {
    struct Case {
        unsigned long minimum, maximum;
        uint32_t expectedMinimum, expectedMaximum;
    };
    const Case cases[] = {
        {0, 0, 8, 8},                      // 0 gives 1, raised to 8
        {1, 1, 8, 8},                      // 1 gives 1
        {0, 0xFFFFFFFFul, 8, 0x80000000u}, // the IFF tag table's limits
        {3, 5, 8, 8},                      // 5 rounds to 8
        {9, 0, 16, 16},                    // the maximum follows the minimum
        {8, 1000, 8, 1024},                //
        {16, 17, 16, 32},                  //
        {100, 50, 128, 128},               // a maximum below the minimum
        {8, 0x80000000ul, 8, 0x80000000u}, // exactly 2^31
        {8, 0x80000001ul, 8, 0x80000000u}, // above 2^31
        {8, ~0ul, 8, 0x80000000u},         // far above 32 bits
        {1024, 1024, 1024, 1024},          //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimum) + ", " + std::to_string(c.maximum));
        BareTable table(c.minimum, c.maximum);
        EXPECT_EQ(table.minimumSize(), c.expectedMinimum);
        EXPECT_EQ(table.maximumSize(), c.expectedMaximum);
        EXPECT_EQ(table.tableSize(), c.expectedMinimum);
        EXPECT_EQ(table.entryCount(), 0u);
        EXPECT_EQ(table.shrinkThreshold(), c.expectedMinimum / 8);
        EXPECT_EQ(table.growThreshold(), c.expectedMinimum * 3 / 8);
        EXPECT_FALSE(table.isSizeLocked());
    }
}

TEST(ThashTable, TableIndexIsTheHashMasked) {
    EXPECT_EQ(ThashTable::tableIndex(8, 0xFFFFFFFFu), 7u);
    EXPECT_EQ(ThashTable::tableIndex(16, 0x12345678u), 8u);
    EXPECT_EQ(ThashTable::tableIndex(0x80000000u, 0xFFFFFFFFu), 0x7FFFFFFFu);
    EXPECT_EQ(ThashTable::tableIndex(1, 0xABCDu), 0u);
}

TEST(ThashTable, ZeroLimitsNeverResize) {
    BareTable table(0, 0);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(table.add(i, static_cast<uint32_t>(i * 2654435761u)));
    EXPECT_EQ(table.tableSize(), 8u);
    EXPECT_EQ(table.entryCount(), 100u);
    EXPECT_TRUE(table.resize());
    EXPECT_EQ(table.tableSize(), 8u);
}

TEST(ThashTable, InsertionPushesOnTheFrontAndDoublesPastTheGrowThreshold) {
    BareTable table(8, 1024);
    // Hashes 0, 8, 16 share bucket 0 of 8: the chain is newest first.
    ASSERT_TRUE(table.add(1, 0));
    ASSERT_TRUE(table.add(2, 8));
    ASSERT_TRUE(table.add(3, 16));
    EXPECT_EQ(table.tableSize(), 8u);
    EXPECT_EQ(table.chains()[0], (std::vector<int>{3, 2, 1}));
    // The fourth passes the threshold of 3: 16 buckets. Rehash takes bucket 0's chain from its
    // front (4, 3, 2, 1) and pushes each entry on the front of its new chain, reversing it.
    ASSERT_TRUE(table.add(4, 24));
    EXPECT_EQ(table.tableSize(), 16u);
    EXPECT_EQ(table.shrinkThreshold(), 2u);
    EXPECT_EQ(table.growThreshold(), 6u);
    auto chains = table.chains();
    EXPECT_EQ(chains[0], (std::vector<int>{1, 3}));
    EXPECT_EQ(chains[8], (std::vector<int>{2, 4}));
}

TEST(ThashTable, RehashGoesBucketByBucketFromTheFrontOfEachChain) {
    BareTable table(32, 32);
    // Bucket 1 holds 10 (front), 11; bucket 9 holds 20 (front); bucket 17 holds 30 (front), 31.
    table.add(11, 1);
    table.add(10, 33);
    table.add(20, 9);
    table.add(31, 17);
    table.add(30, 49);
    ASSERT_TRUE(table.setTableSize(8));
    // Everything lands in bucket 1 of 8, taken in the order 10, 11, 20, 30, 31, each pushed on
    // the front.
    EXPECT_EQ(table.chains()[1], (std::vector<int>{31, 30, 20, 11, 10}));
    EXPECT_EQ(table.shrinkThreshold(), 1u);
    EXPECT_EQ(table.growThreshold(), 3u);
    ASSERT_TRUE(table.setTableSize(8)); // the same size: nothing moves
    EXPECT_EQ(table.chains()[1], (std::vector<int>{31, 30, 20, 11, 10}));
    EXPECT_FALSE(table.setTableSize(12)); // not a power of two
    EXPECT_FALSE(table.setTableSize(0));
    EXPECT_EQ(table.tableSize(), 8u);
}

TEST(ThashTable, NullEntryIsRefusedWithoutTouchingTheTable) {
    BareTable table(8, 64);
    table.add(1, 5);
    EXPECT_FALSE(table.insertWithHash(nullptr, 5));
    EXPECT_EQ(table.entryCount(), 1u);
    EXPECT_EQ(table.chains()[5], (std::vector<int>{1}));
}

TEST(ThashTable, ResizeFitsTheCountAtOnceAndNotWhileLocked) {
    BareTable table(8, 1 << 20);
    table.lockSize();
    for (int i = 0; i < 40; ++i)
        table.add(i, static_cast<uint32_t>(i));
    EXPECT_EQ(table.tableSize(), 8u); // frozen
    EXPECT_FALSE(table.resize());
    EXPECT_TRUE(table.unlockSize());
    // 40 entries: 64 buckets allow 24, 128 allow 48.
    EXPECT_EQ(table.tableSize(), 128u);
    EXPECT_EQ(table.minimumSize(), 8u);
    EXPECT_EQ(table.maximumSize(), 1u << 20);
    EXPECT_FALSE(table.unlockSize()); // not locked any more
}

TEST(ThashTable, LockTwiceUnlockOnceStaysFrozen) {
    BareTable table(8, 1024);
    table.lockSize();
    table.lockSize();
    EXPECT_EQ(table.lockCount(), 2u);
    EXPECT_EQ(table.minimumSize(), 8u);
    EXPECT_EQ(table.maximumSize(), 8u);
    for (int i = 0; i < 20; ++i)
        table.add(i, static_cast<uint32_t>(i));
    EXPECT_TRUE(table.unlockSize());
    EXPECT_TRUE(table.isSizeLocked());
    EXPECT_EQ(table.tableSize(), 8u);
    EXPECT_EQ(table.maximumSize(), 8u);
    table.add(20, 20);
    EXPECT_EQ(table.tableSize(), 8u);
    // The second unlock restores the limits and re-fits: 21 entries need 64 buckets (24).
    EXPECT_TRUE(table.unlockSize());
    EXPECT_FALSE(table.isSizeLocked());
    EXPECT_EQ(table.maximumSize(), 1024u);
    EXPECT_EQ(table.tableSize(), 64u);
}

TEST(ThashTable, ResizeShrinksStepByStepToTheMinimum) {
    BareTable table(16, 1024);
    for (int i = 0; i < 300; ++i)
        table.add(i, static_cast<uint32_t>(i));
    EXPECT_EQ(table.tableSize(), 1024u);
    // Keep 9 entries by unlinking the rest through an iterator (which never resizes).
    BareIterator it(table);
    ASSERT_TRUE(it._first());
    int removed = 0;
    while (removed < 291) {
        ThashTableEntry* entry = it.entry();
        uint32_t bucket = it.bucket();
        it._next();
        ASSERT_TRUE(it._remove(entry, bucket));
        ++removed;
    }
    EXPECT_EQ(table.entryCount(), 9u);
    EXPECT_EQ(table.tableSize(), 1024u);
    // 9 entries: halving stops at the first size s with 9 >= s / 8, that is 64.
    EXPECT_TRUE(table.resize());
    EXPECT_EQ(table.tableSize(), 64u);
    EXPECT_TRUE(table.shrinkTable());
    EXPECT_EQ(table.tableSize(), 64u);
}

TEST(ThashTable, IteratorWalksBucketsInOrderAndRemovesOnlyFromTheGivenChain) {
    BareTable table(8, 8);
    BareIterator empty(table);
    EXPECT_FALSE(empty._first());
    EXPECT_TRUE(empty.end());
    EXPECT_FALSE(empty._next());

    table.add(1, 6);
    table.add(2, 3);
    table.add(3, 11); // bucket 3, in front of 2
    BareIterator it(table);
    std::vector<int> seen;
    for (bool more = it._first(); more; more = it._next())
        seen.push_back(it.id());
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
    EXPECT_TRUE(it.end());

    ThashTableEntry* head = it._first(3u);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(static_cast<IdEntry*>(head)->fId, 3);
    EXPECT_EQ(it._first(0u), nullptr);
    EXPECT_FALSE(it._remove(head, 6));  // not in that chain
    EXPECT_FALSE(it._remove(head, 99)); // no such bucket
    EXPECT_EQ(table.entryCount(), 3u);
    EXPECT_TRUE(it._remove(head, 3));
    EXPECT_EQ(table.entryCount(), 2u);
    EXPECT_EQ(table.chains()[3], (std::vector<int>{2}));
}

TEST(ThashTable, FailedAllocationsLeaveAWorkingTable) {
    {
        RefuseAllocations refuse;
        EXPECT_THROW(BareTable(8, 8), TmemoryException);
    }
    BareTable table(8, 1024);
    for (int i = 0; i < 3; ++i)
        table.add(i, static_cast<uint32_t>(i));
    {
        RefuseAllocations refuse;
        // The doubling cannot get its array: the entry is in, the table keeps its size.
        EXPECT_TRUE(table.add(3, 3));
        EXPECT_EQ(table.entryCount(), 4u);
        EXPECT_EQ(table.tableSize(), 8u);
        EXPECT_FALSE(table.resize());
        EXPECT_FALSE(table.setTableSize(64));
        // The lock record does not come from the refused pools.
        table.lockSize();
        EXPECT_TRUE(table.unlockSize()); // its re-fit fails quietly
        EXPECT_EQ(table.tableSize(), 8u);
    }
    EXPECT_TRUE(table.add(4, 4)); // the next insertion grows
    EXPECT_EQ(table.tableSize(), 16u);
    {
        RefuseAllocations refuse;
        EXPECT_FALSE(table.reinitializeTable()); // emptied in place
        EXPECT_EQ(table.entryCount(), 0u);
        EXPECT_EQ(table.tableSize(), 16u);
        for (const auto& chain : table.chains())
            EXPECT_TRUE(chain.empty());
    }
    EXPECT_TRUE(table.reinitializeTable());
    EXPECT_EQ(table.tableSize(), 8u);
}

// ---- the keyed tables ---------------------------------------------------------------------------

TEST(TstringHashTable, FourthInsertionDoublesAndRemovalsShrinkBack) {
    TstringHashTable table(8, 1024);
    const char* keys[] = {"alpha", "beta", "gamma", "delta"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(table.insert(keys[i], "v"));
    EXPECT_EQ(table.tableSize(), 8u);
    ASSERT_TRUE(table.insert(keys[3], "v"));
    EXPECT_EQ(table.tableSize(), 16u);
    ASSERT_TRUE(table.remove("alpha"));
    ASSERT_TRUE(table.remove("beta"));
    EXPECT_EQ(table.tableSize(), 16u); // 2 entries: not below 16 / 8
    ASSERT_TRUE(table.remove("gamma"));
    EXPECT_EQ(table.tableSize(), 8u);
    EXPECT_FALSE(table.remove("gamma"));
    EXPECT_TRUE(table.find("delta") != nullptr);
}

TEST(TstringHashTable, InsertUniqueKeepsAndInsertReplaceReplaces) {
    TstringHashTable table;
    EXPECT_TRUE(table.insertUnique("key", "old"));
    EXPECT_FALSE(table.insertUnique("key", "new"));
    Tstring value;
    ASSERT_TRUE(table.find("key", value));
    EXPECT_EQ(str(value), "old");
    EXPECT_TRUE(table.insertReplace("key", "replaced"));
    EXPECT_EQ(table.entryCount(), 1u);
    EXPECT_EQ(str(*table.find("key")), "replaced");
    EXPECT_TRUE(table.insertReplace("other", "added"));
    EXPECT_EQ(table.entryCount(), 2u);
    EXPECT_FALSE(table.find("missing", value));
    EXPECT_EQ(str(value), "old"); // untouched by a miss
    EXPECT_EQ(table.find("missing"), nullptr);
}

TEST(TstringHashTable, EqualKeysCoexistAndTheLaterComesFirst) {
    TstringHashTable table;
    table.insert("twin", "first");
    table.insert("twin", "second");
    EXPECT_EQ(table.keyCount("twin"), 2u);
    EXPECT_EQ(str(*table.find("twin")), "second");
    ASSERT_TRUE(table.remove("twin"));
    EXPECT_EQ(str(*table.find("twin")), "first");
    ASSERT_TRUE(table.remove("twin"));
    EXPECT_EQ(table.find("twin"), nullptr);
    EXPECT_EQ(table.entryCount(), 0u);
}

TEST(TstringHashTable, KeysAndValuesAreSharedNotCopied) {
    Tstring key("shared key");
    Tstring value("shared value");
    {
        TstringHashTable table;
        table.insert(key, value);
        EXPECT_EQ(key.shareCount(), 2u);
        EXPECT_EQ(value.shareCount(), 2u);
        TstringHashTable::Iterator it(table);
        EXPECT_TRUE(it.key().sharesWith(key));
        EXPECT_TRUE(it.value().sharesWith(value));
        table.remove("shared key");
        EXPECT_EQ(key.shareCount(), 1u);
        table.insert(key, value);
    }
    EXPECT_EQ(key.shareCount(), 1u); // released by the destructor
    EXPECT_EQ(value.shareCount(), 1u);
}

TEST(TstringHashTable, EmptyStringLivesInTheLastBucket) {
    struct BucketIterator : TstringHashTable::Iterator {
        using Iterator::Iterator;
        uint32_t bucket() const { return fBucket; }
    };
    TstringHashTable table(16, 16);
    table.insert("", "empty");
    table.insert(Tstring(), "null");
    BucketIterator it(table);
    ASSERT_FALSE(it.end());
    EXPECT_EQ(it.bucket(), 15u);
    EXPECT_EQ(str(it.value()), "null"); // the two are equal keys; the later comes first
    EXPECT_EQ(table.keyCount(""), 2u);
    EXPECT_EQ(str(*table.find(Tstring())), "null");
}

TEST(TstringHashTable, IteratorReadsStepsAndStopsAtTheEnd) {
    TstringHashTable table;
    TstringHashTable::Iterator none(table);
    Tstring key("kept"), value("kept");
    EXPECT_TRUE(none.end());
    EXPECT_FALSE(none.getKey(key));
    EXPECT_FALSE(none.getData(value));
    EXPECT_EQ(str(key), "kept");
    EXPECT_TRUE(none.key().isEmpty());
    EXPECT_TRUE(none.value().isEmpty());
    EXPECT_FALSE(none.removeThenNext());
    EXPECT_FALSE(none.next());

    for (int i = 0; i < 10; ++i)
        table.insert(Tstring("k").append(std::to_string(i).c_str()),
                     Tstring("v").append(std::to_string(i).c_str()));
    TstringHashTable::Iterator it(table);
    std::vector<std::string> seen;
    do {
        ASSERT_TRUE(it.getKey(key));
        ASSERT_TRUE(it.getData(value));
        EXPECT_EQ(str(key).substr(1), str(value).substr(1));
        seen.push_back(str(key));
    } while (it.next());
    EXPECT_TRUE(it.end());
    EXPECT_EQ(seen.size(), 10u);
    ASSERT_TRUE(it.first());
    EXPECT_EQ(str(it.key()), seen.front());
}

TEST(TstringHashTable, RemoveThenNextNeverResizes) {
    TstringHashTable table(8, 4096);
    for (int i = 0; i < 200; ++i)
        table.insert(std::to_string(i).c_str(), "v");
    const uint32_t size = table.tableSize();
    ASSERT_EQ(size, 1024u);
    TstringHashTable::Iterator it(table);
    int removed = 0;
    bool more = true;
    while (more) {
        more = it.removeThenNext();
        ++removed;
    }
    EXPECT_EQ(removed, 200);
    EXPECT_EQ(table.entryCount(), 0u);
    EXPECT_EQ(table.tableSize(), size);
    EXPECT_TRUE(table.resize());
    EXPECT_EQ(table.tableSize(), 8u);
    // The pooled entries are reused.
    for (int i = 0; i < 200; ++i)
        table.insert(std::to_string(i).c_str(), "w");
    EXPECT_EQ(table.entryCount(), 200u);
    EXPECT_EQ(str(*table.find("199")), "w");
}

TEST(TstringHashTable, LockedIterationAllowsRemovals) {
    TstringHashTable table(8, 4096);
    for (int i = 0; i < 100; ++i)
        table.insert(std::to_string(i).c_str(), std::to_string(i).c_str());
    const uint32_t size = table.tableSize();
    table.lockSize();
    std::vector<std::string> visited;
    TstringHashTable::Iterator it(table);
    while (!it.end()) {
        Tstring key = it.key();
        visited.push_back(str(key));
        it.next();
        if (std::stoi(str(key)) % 3 != 0) {
            ASSERT_TRUE(table.remove(key)); // the entry just left, never the current one
        }
    }
    EXPECT_EQ(visited.size(), 100u);
    EXPECT_EQ(table.entryCount(), 34u);
    EXPECT_EQ(table.tableSize(), size); // no shrinking while locked
    EXPECT_TRUE(table.unlockSize());
    EXPECT_EQ(table.tableSize(), 256u); // 34 entries: 128 / 8 = 16, 256 / 8 = 32 < 34
    EXPECT_EQ(str(*table.find("99")), "99");
    EXPECT_EQ(table.find("98"), nullptr);
}

TEST(TstringHashTable, AppendAllToCopiesTheRemainingEntries) {
    TstringHashTable source, target;
    for (int i = 0; i < 20; ++i)
        source.insert(std::to_string(i).c_str(), std::to_string(i * i).c_str());
    target.insert("0", "already");
    TstringHashTable::Iterator it(source);
    it.next(); // skip the first entry
    Tstring skipped;
    {
        TstringHashTable::Iterator first(source);
        first.getKey(skipped);
    }
    EXPECT_TRUE(it.appendAllTo(target));
    EXPECT_TRUE(it.end());
    EXPECT_EQ(target.entryCount(), 20u);
    EXPECT_EQ(target.find(skipped) != nullptr, str(skipped) == "0");
    EXPECT_EQ(str(*target.find("19")), "361");
    EXPECT_EQ(source.entryCount(), 20u);
    // Appending a table to itself would rehash under the iterator: refused.
    TstringHashTable::Iterator self(source);
    EXPECT_FALSE(self.appendAllTo(source));
    EXPECT_EQ(source.entryCount(), 20u);
}

TEST(TstringHashTable, ResetEmptiesAndReturnsToTheMinimum) {
    TstringHashTable table(16, 1 << 16);
    for (int i = 0; i < 1000; ++i)
        table.insert(std::to_string(i).c_str(), "v");
    table.reset();
    EXPECT_EQ(table.entryCount(), 0u);
    EXPECT_EQ(table.tableSize(), 16u);
    EXPECT_EQ(table.find("5"), nullptr);
    EXPECT_TRUE(table.insert("again", "v"));
    EXPECT_EQ(table.entryCount(), 1u);
}

TEST(TstringHashTable, FailedEntryAllocationChangesNothing) {
    TstringHashTable table;
    Tstring key("key");
    {
        RefuseAllocations refuse;
        EXPECT_FALSE(table.insert(key, "v"));
        EXPECT_FALSE(table.insertUnique(key, "v"));
        EXPECT_FALSE(table.insertReplace(key, "v"));
    }
    EXPECT_EQ(table.entryCount(), 0u);
    EXPECT_EQ(key.shareCount(), 1u);
    TstringHashTable::Iterator it(table);
    EXPECT_TRUE(it.end());
    EXPECT_TRUE(table.insert(key, "v"));
    EXPECT_EQ(table.entryCount(), 1u);
}

TEST(TstringHashTable, CollidingKeysAreToldApart) {
    // Only the last 32 characters count for the hash, so all these keys share one chain. The
    // "pppppppp" keys also agree in their first and last eight characters, which is all the
    // second check value sees: only their characters tell them apart. A look-up must find each
    // key wherever it sits in the chain (the head, the second, further on).
    const std::string tail(32, 'x');
    const std::vector<std::string> keys = {
        "A" + tail, "B" + tail, tail, "pppppppp1" + tail, "pppppppp2" + tail, "pppppppp3" + tail};
    const std::vector<std::string> absent = {"C" + tail, "pppppppp4" + tail, "pppppppp" + tail};
    for (const std::string& key : keys)
        ASSERT_EQ(Tstring(key.c_str()).hash(), Tstring(tail.c_str()).hash()) << key;
    TstringHashTable table;
    for (const std::string& key : keys)
        table.insert(key.c_str(), ("value of " + key).c_str());
    for (const std::string& key : keys) {
        ASSERT_NE(table.find(key.c_str()), nullptr) << key;
        EXPECT_EQ(str(*table.find(key.c_str())), "value of " + key);
        EXPECT_EQ(table.keyCount(key.c_str()), 1u) << key;
    }
    for (const std::string& key : absent)
        EXPECT_EQ(table.find(key.c_str()), nullptr) << key;
    // Removing from every position leaves the rest findable.
    for (size_t removed = 0; removed < keys.size(); ++removed) {
        EXPECT_TRUE(table.remove(keys[removed].c_str())) << keys[removed];
        EXPECT_EQ(table.find(keys[removed].c_str()), nullptr) << keys[removed];
        for (size_t k = removed + 1; k < keys.size(); ++k)
            EXPECT_NE(table.find(keys[k].c_str()), nullptr) << keys[k];
    }
}

TEST(TnameTable, MapsNamesToMetaclasses) {
    TnameTable table;
    EXPECT_TRUE(table.insert("exception", TexceptionTmeta));
    EXPECT_TRUE(table.insertUnique("memory", TmemoryExceptionTmeta));
    EXPECT_FALSE(table.insertUnique("memory", TexceptionTmeta));
    Tmetaclass* found = nullptr;
    ASSERT_TRUE(table.find("memory", found));
    EXPECT_EQ(found, TmemoryExceptionTmeta);
    EXPECT_TRUE(table.insertReplace("exception", TmemoryExceptionTmeta));
    EXPECT_EQ(*table.find("exception"), TmemoryExceptionTmeta);
    TnameTable other;
    TnameTable::Iterator it(table);
    Tstring name;
    ASSERT_TRUE(it.getKey(name));
    EXPECT_TRUE(it.appendAllTo(other));
    EXPECT_EQ(other.entryCount(), 2u);
    TnameTable::Iterator removal(table);
    while (removal.removeThenNext()) {
    }
    EXPECT_EQ(table.entryCount(), 0u);
    EXPECT_TRUE(other.remove("memory"));
    EXPECT_FALSE(other.find("memory", found));
    other.reset();
    EXPECT_EQ(other.entryCount(), 0u);
}

TEST(TptrHashTable, HashesTheFirstFourBytesAndComparesWholePointers) {
    // Two addresses with the same low 32 bits: one hash, two different keys.
    void* low = reinterpret_cast<void*>(uintptr_t{0x0000001012345678u});
    void* high = reinterpret_cast<void*>(uintptr_t{0x0000002012345678u});
    EXPECT_EQ(foundation::detail::TptrKeys::hash(low), Tcrc32::calc(&low, 4));
    EXPECT_EQ(foundation::detail::TptrKeys::hash(low), foundation::detail::TptrKeys::hash(high));
    TptrHashTable table;
    EXPECT_TRUE(table.insert(low));
    EXPECT_TRUE(table.find(low));
    EXPECT_FALSE(table.find(high));
    EXPECT_TRUE(table.insertUnique(high));
    EXPECT_FALSE(table.insertUnique(high));
    EXPECT_TRUE(table.insert(low));
    EXPECT_EQ(table.keyCount(low), 2u);
    EXPECT_EQ(table.keyCount(high), 1u);
    EXPECT_TRUE(table.remove(low));
    EXPECT_EQ(table.keyCount(low), 1u);
    std::vector<void*> seen;
    for (TptrHashTable::Iterator it(table); !it.end(); it.next())
        seen.push_back(it.key());
    EXPECT_EQ(seen.size(), 2u);
    TptrHashTable::Iterator atEnd(table);
    while (!atEnd.end())
        atEnd.next();
    EXPECT_EQ(atEnd.key(), nullptr);
    EXPECT_FALSE(table.remove(nullptr));
    EXPECT_TRUE(table.insert(nullptr)); // a null pointer is a key like any other
    EXPECT_TRUE(table.find(nullptr));
}

TEST(ThashEntryPool, CarvesDoublingChunksAndReusesReleasedBlocks) {
    foundation::detail::ThashEntryPool pool(24);
    std::vector<char*> blocks;
    for (int i = 0; i < 100; ++i) {
        auto* block = static_cast<char*>(pool.allocate());
        ASSERT_NE(block, nullptr);
        std::memset(block, i, 24); // the whole block is ours (ASan checks the bounds)
        blocks.push_back(block);
    }
    EXPECT_EQ(pool.chunkCount(), 3u); // 16 + 32 + 64 blocks
    for (size_t i = 1; i < 16; ++i)
        EXPECT_EQ(blocks[i], blocks[i - 1] + 24);
    pool.release(blocks[10]);
    pool.release(blocks[50]);
    EXPECT_EQ(pool.allocate(), blocks[50]); // last released, first reused
    EXPECT_EQ(pool.allocate(), blocks[10]);
    {
        RefuseAllocations refuse;
        for (int i = 100; i < 112; ++i)
            EXPECT_NE(pool.allocate(), nullptr); // the third chunk still has room
        EXPECT_EQ(pool.allocate(), nullptr);
    }
    EXPECT_NE(pool.allocate(), nullptr);
    EXPECT_EQ(pool.chunkCount(), 4u);
    pool.releaseAll();
    EXPECT_EQ(pool.chunkCount(), 0u);
    EXPECT_NE(pool.allocate(), nullptr);
}
