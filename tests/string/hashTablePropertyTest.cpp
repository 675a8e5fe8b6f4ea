// Random operation sequences on TstringHashTable and TptrHashTable, checked after every step
// against std::unordered_multimap (the contents) and against the plain model of the designed
// table (bucket count, iteration order, which of several equal keys a look-up finds and a
// removal takes). The sequences mix insertions of every kind, removals, look-ups, walks that
// remove entries through the iterator, with the size locked or not, removals by key during a
// locked walk, re-fits, resets and appends. Keys come from a small pool, so equal keys pile up;
// the string pool holds the empty string and long keys that share their last 32 characters,
// whose hashes collide; the pointer pool holds addresses that differ only above their low 32
// bits. Each sequence has a fixed seed, printed on failure.
#include <foundation/string/TptrHashTable.h>
#include <foundation/string/TstringHashTable.h>

#include "tests/testing/hashTableModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using foundation::testing::HashTableModel;

// ---- the two tables behind one face ----

struct StringKind {
    using Table = TstringHashTable;
    using Key = std::string;
    using Value = std::string;

    static std::vector<Key> keyPool() {
        std::vector<Key> keys = {"", "a", "b", "ab", "ba", "abc", "key", "Key", "\xff", "\x80zz"};
        for (int i = 0; i < 30; ++i)
            keys.push_back(std::string("k").append(std::to_string(i * 7919)));
        const std::string tail(32, 't'); // same last 32 characters: same hash
        for (char c : std::string("xyzw"))
            keys.push_back(std::string(1, c).append(tail));
        keys.push_back(tail);
        // Same last 32 characters and same first and last eight: the hash and the check value
        // both agree, so only the characters tell these apart.
        for (char c : std::string("123"))
            keys.push_back(std::string(8, 'p').append(1, c).append(tail));
        return keys;
    }
    static Tstring tkey(const Key& k) { return Tstring(k.c_str(), k.size()); }
    static uint32_t hash(const Key& k) { return tkey(k).hash(); }

    static bool insert(Table& t, const Key& k, const Value& v) {
        return t.insert(tkey(k), Tstring(v.c_str()));
    }
    static bool insertUnique(Table& t, const Key& k, const Value& v) {
        return t.insertUnique(tkey(k), Tstring(v.c_str()));
    }
    static bool insertReplace(Table& t, const Key& k, const Value& v) {
        return t.insertReplace(tkey(k), Tstring(v.c_str()));
    }
    static bool remove(Table& t, const Key& k) { return t.remove(tkey(k)); }
    // The value found, or "<none>".
    static Value find(const Table& t, const Key& k) {
        Tstring value;
        if (!t.find(tkey(k), value))
            return "<none>";
        const Tstring* pointer = t.find(tkey(k));
        if (!pointer || *pointer != value)
            return "<find disagrees with itself>";
        return std::string(*value, value.size());
    }
    static uint32_t keyCount(const Table& t, const Key& k) { return t.keyCount(tkey(k)); }
    static Key keyOf(const Table::Iterator& it) { return std::string(*it.key(), it.key().size()); }
    static Value valueOf(const Table::Iterator& it) {
        Tstring v;
        if (!it.getData(v))
            return "<end>";
        return std::string(*v, v.size());
    }
};

struct PointerKind {
    using Table = TptrHashTable;
    using Key = void*;
    using Value = std::string; // always "": the table holds keys only

    static std::vector<Key> keyPool() {
        static int objects[24];
        std::vector<Key> keys = {nullptr};
        for (int& object : objects)
            keys.push_back(&object);
        // Equal low 32 bits, different high bits: one hash, distinct keys.
        for (uintptr_t high = 1; high <= 4; ++high)
            keys.push_back(reinterpret_cast<void*>((high << 36) | 0xABCD1230u));
        return keys;
    }
    static uint32_t hash(Key k) { return foundation::detail::TptrKeys::hash(k); }

    static bool insert(Table& t, Key k, const Value&) { return t.insert(k); }
    static bool insertUnique(Table& t, Key k, const Value&) { return t.insertUnique(k); }
    static bool insertReplace(Table& t, Key k, const Value& v) { return insert(t, k, v); }
    static bool remove(Table& t, Key k) { return t.remove(k); }
    static Value find(const Table& t, Key k) { return t.find(k) ? "" : "<none>"; }
    static uint32_t keyCount(const Table& t, Key k) { return t.keyCount(k); }
    static Key keyOf(const Table::Iterator& it) { return it.key(); }
    static Value valueOf(const Table::Iterator&) { return ""; }
};

template <class Kind> std::string show(const typename Kind::Key& k) {
    if constexpr (std::is_same_v<typename Kind::Key, std::string>)
        return "\"" + k + "\"";
    else
        return std::to_string(reinterpret_cast<uintptr_t>(k));
}

// ---- one sequence ----

template <class Kind> class Sequence {
public:
    using Key = typename Kind::Key;
    using Value = typename Kind::Value;
    using Table = typename Kind::Table;
    using Model = HashTableModel<Key, Value>;

    Sequence(unsigned seed, unsigned long minimum, unsigned long maximum)
        : fRng(seed), fTable(minimum, maximum), fModel(minimum, maximum), fKeys(Kind::keyPool()) {}

    void run(int steps) {
        for (int step = 0; step < steps; ++step) {
            fStep = step;
            operate();
            check();
            if (::testing::Test::HasFatalFailure())
                return;
        }
        while (fTable.isSizeLocked()) {
            ASSERT_TRUE(fTable.unlockSize());
            ASSERT_TRUE(fModel.unlock());
            check();
        }
    }

private:
    const Key& randomKey() { return fKeys[fRng() % fKeys.size()]; }
    Value freshValue() {
        if constexpr (std::is_same_v<Kind, PointerKind>)
            return "";
        else
            return std::string("v").append(std::to_string(fNextValue++));
    }

    void referenceErase(const Key& k, const Value& v) {
        auto range = fReference.equal_range(k);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == v) {
                fReference.erase(it);
                return;
            }
        ADD_FAILURE() << "the reference holds no " << show<Kind>(k) << " = " << v;
    }

    void operate() {
        const Key& k = randomKey();
        const uint32_t h = Kind::hash(k);
        const unsigned op = fRng() % 100;
        if (op < 30) { // insert
            Value v = freshValue();
            ASSERT_TRUE(Kind::insert(fTable, k, v));
            fModel.insert(k, v, h);
            fReference.emplace(k, v);
        } else if (op < 38) { // insertUnique
            Value v = freshValue();
            bool present = fReference.count(k) != 0;
            ASSERT_EQ(Kind::insertUnique(fTable, k, v), !present) << show<Kind>(k);
            if (!present) {
                fModel.insert(k, v, h);
                fReference.emplace(k, v);
            }
        } else if (op < 46) { // insertReplace
            Value v = freshValue();
            ASSERT_TRUE(Kind::insertReplace(fTable, k, v));
            auto* item = fModel.find(k, h);
            if (item && !std::is_same_v<Kind, PointerKind>) {
                referenceErase(k, item->value);
                item->value = v;
            } else {
                fModel.insert(k, v, h);
            }
            fReference.emplace(k, v);
        } else if (op < 66) { // remove
            Value removed;
            bool present = fModel.remove(k, h, &removed);
            ASSERT_EQ(Kind::remove(fTable, k), present) << show<Kind>(k);
            if (present)
                referenceErase(k, removed);
        } else if (op < 80) { // find and count
            auto* item = fModel.find(k, h);
            ASSERT_EQ(Kind::find(fTable, k), item ? item->value : Value("<none>")) << show<Kind>(k);
            ASSERT_EQ(Kind::keyCount(fTable, k), fReference.count(k)) << show<Kind>(k);
        } else if (op < 88) {
            walkRemovingThroughTheIterator();
        } else if (op < 92) {
            if (fTable.isSizeLocked())
                walkRemovingByKey();
            else
                walkRemovingThroughTheIterator();
        } else if (op < 96) { // lock or unlock
            if (fModel.locks() < 3 && fRng() % 2) {
                fTable.lockSize();
                fModel.lock();
            } else {
                ASSERT_EQ(fTable.unlockSize(), fModel.unlock());
            }
        } else if (op < 98) {
            ASSERT_EQ(fTable.resize(), fModel.resize());
        } else if (op < 99) {
            appendToAnotherTable();
        } else if (fRng() % 4 == 0) {
            fTable.reset();
            fModel.reset();
            fReference.clear();
        }
    }

    // Walks the whole table, removing about one entry in three with removeThenNext.
    void walkRemovingThroughTheIterator() {
        typename Table::Iterator it(fTable);
        size_t position = 0; // in the model's order, which loses the removed entries
        while (!it.end()) {
            if (fRng() % 3 == 0) {
                Key k = Kind::keyOf(it);
                Value v = Kind::valueOf(it);
                it.removeThenNext();
                fModel.removeAt(position);
                referenceErase(k, v);
            } else {
                ++position;
                it.next();
            }
        }
        ASSERT_EQ(position, fModel.count());
    }

    // With the size locked: steps past an entry, then removes its key through the table (which
    // takes the first equal entry of the chain, never the iterator's new position).
    void walkRemovingByKey() {
        typename Table::Iterator it(fTable);
        size_t visited = 0;
        const size_t expected = fModel.count();
        while (!it.end()) {
            Key k = Kind::keyOf(it);
            it.next();
            ++visited;
            if (fRng() % 2 == 0) {
                Value removed;
                ASSERT_TRUE(fModel.remove(k, Kind::hash(k), &removed));
                ASSERT_TRUE(Kind::remove(fTable, k));
                referenceErase(k, removed);
            }
        }
        ASSERT_EQ(visited, expected);
    }

    void appendToAnotherTable() {
        Table other(0, 0xFFFFFFFFul);
        typename Table::Iterator it(fTable);
        ASSERT_TRUE(it.appendAllTo(other));
        ASSERT_EQ(other.entryCount(), fTable.entryCount());
        for (const auto& [k, v] : fReference)
            ASSERT_EQ(Kind::keyCount(other, k), fReference.count(k));
    }

    void check() {
        SCOPED_TRACE("step " + std::to_string(fStep));
        ASSERT_EQ(fTable.entryCount(), fReference.size());
        ASSERT_EQ(fTable.entryCount(), fModel.count());
        ASSERT_EQ(fTable.tableSize(), fModel.size());
        ASSERT_EQ(fTable.minimumSize(), fModel.minimum());
        ASSERT_EQ(fTable.maximumSize(), fModel.maximum());
        ASSERT_EQ(fTable.lockCount(), fModel.locks());
        // Iteration order, entry by entry.
        auto order = fModel.order();
        size_t i = 0;
        for (typename Table::Iterator it(fTable); !it.end(); it.next(), ++i) {
            ASSERT_LT(i, order.size());
            ASSERT_EQ(Kind::keyOf(it), order[i].key) << "at " << i;
            ASSERT_EQ(Kind::valueOf(it), order[i].value) << "at " << i;
        }
        ASSERT_EQ(i, order.size());
        // The contents as multisets.
        std::vector<std::pair<Key, Value>> ours, theirs(fReference.begin(), fReference.end());
        for (const auto& item : order)
            ours.emplace_back(item.key, item.value);
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        ASSERT_TRUE(ours == theirs);
        // The load stays within its bounds when nothing suspends them.
        if (!fTable.isSizeLocked() && fTable.tableSize() < fTable.maximumSize()) {
            ASSERT_LE(fTable.entryCount(), fTable.growThreshold());
        }
    }

    std::mt19937 fRng;
    Table fTable;
    Model fModel;
    std::unordered_multimap<Key, Value> fReference;
    std::vector<Key> fKeys;
    int fStep = 0;
    int fNextValue = 0;
};

struct Limits {
    unsigned long minimum, maximum;
};
const Limits kLimits[] = {{0, 0xFFFFFFFFul}, {8, 64}, {16, 1024}, {0, 0}, {32, 32}};

template <class Kind> void runSequences() {
    for (unsigned seed = 1; seed <= 10; ++seed) {
        const Limits& limits = kLimits[seed % std::size(kLimits)];
        SCOPED_TRACE("seed " + std::to_string(seed) + ", limits " + std::to_string(limits.minimum) +
                     ", " + std::to_string(limits.maximum));
        Sequence<Kind> sequence(seed, limits.minimum, limits.maximum);
        sequence.run(2500);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace

TEST(TstringHashTable, RandomOperationsAgreeWithTheModelAndStdMultimap) {
    runSequences<StringKind>();
}

TEST(TptrHashTable, RandomOperationsAgreeWithTheModelAndStdMultimap) {
    runSequences<PointerKind>();
}
