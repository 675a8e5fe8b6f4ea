// ThashTable is the library's hashing engine: a separately chained table whose bucket count is a
// power of two (the bucket is the hash masked, never divided) and which doubles and halves itself
// between a minimum and a maximum so that it holds between 1/8 and 3/8 of an entry per bucket.
// Every entry keeps its full hash, so rehashing never recomputes one and a look-up compares
// hashes before keys. A nestable size lock freezes the bucket count while entries are removed
// during iteration. The keyed tables (TstringHashTable, TnameTable, TptrHashTable) are one
// template over this engine; they take their entries from a chunked pool of their own instead of
// one heap block per entry.
#pragma once

#include <foundation/core/api.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

/// The header every hash-table entry begins with.
struct ThashTableEntry {
    ThashTableEntry* fNext; ///< the next entry of the chain, null at its end
    uint32_t fHash;         ///< the entry's full hash

    // Declared so that, under the platform's layout rules, the entries built on this header may
    // place a 32-bit field in its tail padding instead of after it.
    ThashTableEntry() noexcept : fNext(nullptr), fHash(0) {}
};

/// A chained hash table of ThashTableEntry headers. It owns its bucket array; the entries belong
/// to the keyed table built on it, which must destroy them.
class FOUNDATION_API ThashTable {
public:
    /// The largest bucket count: the largest power of two in 32 bits.
    static constexpr uint32_t kLargestSize = 0x80000000u;
    /// The smallest minimum bucket count.
    static constexpr uint32_t kSmallestMinimum = 8;

    /// A table of `minimumSize` buckets that keeps between `minimumSize` and `maximumSize`. Both
    /// are rounded up to a power of two (0 and 1 give 1, anything above 2^31 gives 2^31); then a
    /// minimum below 8 becomes 8 and a maximum below the minimum becomes the minimum. Throws
    /// TmemoryException when the first bucket array cannot be allocated.
    ThashTable(unsigned long minimumSize, unsigned long maximumSize);
    ~ThashTable();
    ThashTable(const ThashTable&) = delete;
    ThashTable& operator=(const ThashTable&) = delete;

    uint32_t entryCount() const noexcept { return fEntryCount; }
    /// The number of buckets.
    uint32_t tableSize() const noexcept { return fTableSize; }
    /// The current limits; while the size is locked both equal the table size.
    uint32_t minimumSize() const noexcept { return fMinimumSize; }
    uint32_t maximumSize() const noexcept { return fMaximumSize; }
    /// Below this count a removal halves the table: size / 8.
    uint32_t shrinkThreshold() const noexcept { return fShrinkThreshold; }
    /// Above this count an insertion doubles the table: size * 3 / 8.
    uint32_t growThreshold() const noexcept { return fGrowThreshold; }
    bool isSizeLocked() const noexcept { return fSizeLock != nullptr; }
    /// How many lockSize calls are still to be undone.
    uint32_t lockCount() const noexcept { return fSizeLock ? fSizeLock->fCount : 0; }

    /// The bucket of `hash` in a table of `size` buckets (a power of two).
    static uint32_t tableIndex(uint32_t size, uint32_t hash) noexcept { return hash & (size - 1); }

    /// Re-fits the bucket count to the entry count at once (as many halvings or doublings as
    /// needed, within the limits). False while the size is locked or when a bucket array cannot
    /// be allocated (the table then keeps its size).
    bool resize();
    /// Freezes the bucket count: the first lock saves the limits and sets both to the current
    /// size; further locks only count. Throws TmemoryException when the lock record cannot be
    /// allocated.
    void lockSize();
    /// Undoes one lockSize; the last one restores the limits and re-fits the table. False when
    /// the size is not locked.
    bool unlockSize();

protected:
    /// Stores `hash` in `entry`, pushes the entry on the front of its bucket's chain and counts
    /// it; doubles the table once when the count passes the grow threshold and the maximum
    /// allows. False for a null entry (a failed entry allocation), which leaves the table as it
    /// was. A doubling that cannot get its bucket array leaves the table at its size and the
    /// insertion stands, so the result is still true.
    bool insertWithHash(ThashTableEntry* entry, unsigned long hash) noexcept {
        if (!entry)
            return false;
        uint32_t h = static_cast<uint32_t>(hash);
        entry->fHash = h;
        ThashTableEntry** head = fBuckets + tableIndex(fTableSize, h);
        entry->fNext = *head;
        *head = entry;
        if (++fEntryCount > fGrowThreshold && fTableSize <= fMaximumSize / 2)
            setTableSize(fTableSize * 2);
        return true;
    }
    /// Rehashes into `size` buckets (a power of two up to 2^31): every entry, bucket by bucket and
    /// each chain from its front, goes onto the front of its new chain. Nothing happens when the
    /// size is unchanged. False, with the table as it was, when `size` is not a power of two or
    /// the new bucket array cannot be allocated.
    bool setTableSize(uint32_t size) noexcept;
    /// After a removal: halves the table once when the count is below the shrink threshold and
    /// half the size is still at least the minimum. False only when a rehash failed.
    bool shrinkTable() noexcept {
        if (fEntryCount < fShrinkThreshold && fTableSize / 2 >= fMinimumSize)
            return setTableSize(fTableSize / 2);
        return true;
    }
    /// For a table whose entries have all been destroyed: count 0 and an empty bucket array of
    /// the minimum size. When that array cannot be allocated the old one is emptied and kept, and
    /// the result is false.
    bool reinitializeTable() noexcept;

    /// The head of the chain that holds `hash`.
    ThashTableEntry*& chainFor(uint32_t hash) const noexcept {
        return fBuckets[tableIndex(fTableSize, hash)];
    }
    /// The head of chain `bucket` (below tableSize()).
    ThashTableEntry*& chainAt(uint32_t bucket) const noexcept { return fBuckets[bucket]; }
    /// Records that an entry has been unlinked by the keyed table.
    void countRemoval() noexcept { --fEntryCount; }

private:
    friend class ThashTableIterator;

    /// The saved limits of a locked table.
    struct TsizeLock {
        uint32_t fCount;
        uint32_t fSavedMinimum;
        uint32_t fSavedMaximum;
    };

    void setThresholds() noexcept {
        fShrinkThreshold = fTableSize / 8;
        // size / 8 * 3 rather than size * 3 / 8: the same for every power of two from 8 on, and
        // it does not overflow 32 bits at 2^31 buckets.
        fGrowThreshold = fTableSize / 8 * 3;
    }

    uint32_t fShrinkThreshold;
    uint32_t fGrowThreshold;
    uint32_t fMinimumSize;
    uint32_t fMaximumSize;
    uint32_t fEntryCount;
    uint32_t fTableSize;
    TsizeLock* fSizeLock;
    ThashTableEntry** fBuckets;
};

/// A position in a ThashTable: the current entry (null at the end), its bucket and the table.
/// Any insertion may rehash and so invalidates iterators; removals are safe while the size is
/// locked, or through the iterator itself.
class FOUNDATION_API ThashTableIterator {
public:
    /// True once the iterator has passed the last entry (or the table is empty).
    bool end() const noexcept { return fEntry == nullptr; }

protected:
    /// An iterator over `table`, at the end until positioned with _first.
    explicit ThashTableIterator(ThashTable& table) noexcept
        : fEntry(nullptr), fBucket(0), fTable(&table) {}

    /// Positions on the first entry of the lowest non-empty bucket; false for an empty table.
    bool _first() noexcept {
        fBucket = 0;
        fEntry = fTable->fBuckets[0];
        return fEntry || nextBucket();
    }
    /// Positions on the head of the chain that holds `hash` and returns it (null for an empty
    /// chain).
    ThashTableEntry* _first(uint32_t hash) noexcept {
        fBucket = ThashTable::tableIndex(fTable->fTableSize, hash);
        fEntry = fTable->fBuckets[fBucket];
        return fEntry;
    }
    /// Follows the chain, then moves to the next non-empty bucket; false at the end.
    bool _next() noexcept {
        if (!fEntry)
            return false;
        fEntry = fEntry->fNext;
        return fEntry || nextBucket();
    }
    /// Unlinks `entry` from chain `bucket` and uncounts it, without resizing; false (and nothing
    /// changed) when the entry is not in that chain.
    bool _remove(ThashTableEntry* entry, uint32_t bucket) noexcept;

    ThashTableEntry* fEntry;
    uint32_t fBucket;
    ThashTable* fTable;

private:
    bool nextBucket() noexcept;
};

namespace foundation::detail {

/// Fixed-size blocks for the entries of one keyed table, carved from chunks that grow
/// geometrically; released blocks go onto a free list and are reused first. Memory goes back to
/// the heap only through releaseAll (a table's reset and destructor).
class FOUNDATION_API ThashEntryPool {
public:
    /// Blocks of `blockSize` bytes (at least a pointer, a multiple of the pointer size).
    explicit ThashEntryPool(uint32_t blockSize) noexcept : fBlockSize(blockSize) {}
    ~ThashEntryPool() { releaseAll(); }
    ThashEntryPool(const ThashEntryPool&) = delete;
    ThashEntryPool& operator=(const ThashEntryPool&) = delete;

    /// A block, or null when memory runs out.
    void* allocate() noexcept {
        if (fFree) {
            void* block = fFree;
            fFree = *static_cast<void**>(block);
            return block;
        }
        if (fCursor != fLimit) {
            void* block = fCursor;
            fCursor += fBlockSize;
            return block;
        }
        return refill();
    }
    /// Takes back a block of this pool (its contents already destroyed).
    void release(void* block) noexcept {
        *static_cast<void**>(block) = fFree;
        fFree = block;
    }
    /// Frees every chunk; every block handed out becomes invalid.
    void releaseAll() noexcept;
    /// The number of chunks held.
    uint32_t chunkCount() const noexcept { return fChunkCount; }

private:
    void* refill() noexcept;

    void* fFree = nullptr;
    char* fCursor = nullptr;
    char* fLimit = nullptr;
    void* fChunks = nullptr;
    uint32_t fBlockSize;
    uint32_t fChunkCount = 0;
};

/// A keyed entry: the header, a second check value of the key (see ThashKeyedTable), the key
/// and the value. The check sits in the header's tail padding, so it costs no memory.
template <class Key, class Value> struct ThashKeyValueEntry : ThashTableEntry {
    uint32_t fCheck;
    Key fKey;
    Value fValue;
    ThashKeyValueEntry(const Key& key, const Value& value, uint32_t check) noexcept
        : fCheck(check), fKey(key), fValue(value) {}
};

/// An entry that is only a key (a multiset).
template <class Key> struct ThashKeyEntry : ThashTableEntry {
    uint32_t fCheck;
    Key fKey;
    ThashKeyEntry(const Key& key, uint32_t check) noexcept : fCheck(check), fKey(key) {}
};

template <class Key, class Value> struct ThashEntryOf {
    using Type = ThashKeyValueEntry<Key, Value>;
};
template <class Key> struct ThashEntryOf<Key, void> { using Type = ThashKeyEntry<Key>; };

template <class Traits> class ThashKeyedIterator;

/// The keyed tables in one template. `Traits` gives `Key`, `Value` (void for a table of keys
/// only, a multiset), `static uint32_t hash(const Key&)` and
/// `static bool equal(const Key&, const Key&)`, and may give `static uint32_t check(const Key&)`,
/// a second, independent value of the key kept in each entry: a look-up compares the stored hash,
/// then the check, and only then the keys, so that keys whose hashes collide are told apart
/// without reading them (a string key's characters are in a block of their own, often not in the
/// cache). Equal keys may coexist; the first equal entry of a chain (the most recently inserted,
/// unless a rehash has reversed the chain since) is the one that look-ups find and removals
/// remove. Entries come from the table's own pool.
template <class Traits> class ThashKeyedTable : public ThashTable {
public:
    using Key = typename Traits::Key;
    using Value = typename Traits::Value;
    using Entry = typename ThashEntryOf<Key, Value>::Type;
    static constexpr bool kHasValue = !std::is_void_v<Value>;
    static constexpr bool kChecked = requires(const Key& key) { Traits::check(key); };
    static_assert(std::is_nothrow_copy_constructible_v<Key>, "keys are copied into entries");

    ThashKeyedTable(unsigned long minimumSize, unsigned long maximumSize)
        : ThashTable(minimumSize, maximumSize), fPool(sizeof(Entry)) {}
    /// Destroys every entry.
    ~ThashKeyedTable() { destroyEntries(); }

    // ---- tables with values ----

    /// Adds an entry, whether or not an equal key is present; false when no entry could be
    /// allocated.
    template <class V = Value>
    bool insert(const Key& key, const std::type_identity_t<V>& value) noexcept requires kHasValue {
        return add(Probe(key), value);
    }
    /// Adds an entry unless an equal key is present (then false, nothing changed).
    template <class V = Value>
    bool insertUnique(const Key& key,
                      const std::type_identity_t<V>& value) noexcept requires kHasValue {
        Probe probe(key);
        return !findEntry(probe) && add(probe, value);
    }
    /// Replaces the value of the first entry with an equal key (true), or adds an entry.
    template <class V = Value>
    bool insertReplace(const Key& key,
                       const std::type_identity_t<V>& value) noexcept requires kHasValue {
        Probe probe(key);
        if (Entry* e = findEntry(probe)) {
            e->fValue = value;
            return true;
        }
        return add(probe, value);
    }
    /// Copies the value of the first entry with an equal key; false when there is none.
    template <class V = Value>
    bool find(const Key& key, std::type_identity_t<V>& value) const noexcept requires kHasValue {
        const Entry* e = findEntry(Probe(key));
        if (!e)
            return false;
        value = e->fValue;
        return true;
    }
    /// The value of the first entry with an equal key, or null.
    template <class V = Value> V* find(const Key& key) noexcept requires kHasValue {
        Entry* e = findEntry(Probe(key));
        return e ? &e->fValue : nullptr;
    }
    template <class V = Value> const V* find(const Key& key) const noexcept requires kHasValue {
        const Entry* e = findEntry(Probe(key));
        return e ? &e->fValue : nullptr;
    }

    // ---- tables of keys only ----

    /// Adds the key, whether or not it is present; false when no entry could be allocated.
    bool insert(const Key& key) noexcept requires(!kHasValue) { return add(Probe(key)); }
    /// Adds the key unless it is present (then false).
    bool insertUnique(const Key& key) noexcept requires(!kHasValue) {
        Probe probe(key);
        return !findEntry(probe) && add(probe);
    }
    /// Whether the key is present.
    bool find(const Key& key) const noexcept requires(!kHasValue) {
        return findEntry(Probe(key)) != nullptr;
    }

    // ---- both ----

    /// How many entries hold a key equal to `key`.
    uint32_t keyCount(const Key& key) const noexcept {
        Probe probe(key);
        uint32_t count = 0;
        for (const ThashTableEntry* e = chainFor(probe.fHash); e; e = e->fNext)
            count += probe.matches(e);
        return count;
    }
    /// Removes the first entry with an equal key, then halves the table when due; false when
    /// there is none.
    bool remove(const Key& key) noexcept {
        Probe probe(key);
        for (ThashTableEntry** link = &chainFor(probe.fHash); *link; link = &(*link)->fNext) {
            ThashTableEntry* e = *link;
            if (probe.matches(e)) {
                *link = e->fNext;
                countRemoval();
                destroyEntry(static_cast<Entry*>(e));
                shrinkTable();
                return true;
            }
        }
        return false;
    }
    /// Destroys every entry, frees their memory and returns to the minimum size (the current
    /// size while the size is locked).
    void reset() noexcept {
        destroyEntries();
        fPool.releaseAll();
        reinitializeTable();
    }

protected:
    /// A key with its hash and check, computed once per operation.
    struct Probe {
        const Key& fKey;
        uint32_t fHash;
        uint32_t fCheck;
        explicit Probe(const Key& key) noexcept
            : fKey(key), fHash(Traits::hash(key)), fCheck(checkOf(key)) {}
        bool matches(const ThashTableEntry* e) const noexcept {
            const Entry* entry = static_cast<const Entry*>(e);
            return e->fHash == fHash && (!kChecked || entry->fCheck == fCheck) &&
                   Traits::equal(entry->fKey, fKey);
        }
    };

    /// The first entry with a key equal to the probe's, or null.
    Entry* findEntry(const Probe& probe) const noexcept {
        ThashTableEntry* head = chainFor(probe.fHash);
        if (!head)
            return nullptr;
        // Keys whose hashes are equal share a chain, and the string hash leaves many such pairs,
        // so the head often has the probe's hash but not its key. Branching on that would be
        // mispredicted and would throw away the look-ups the processor has started ahead of this
        // one; instead pick the head or its successor without a branch, as the one to check.
        const Entry* first = static_cast<const Entry*>(head);
        const bool headLikely =
            head->fHash == probe.fHash && (!kChecked || first->fCheck == probe.fCheck);
        const uintptr_t keep = uintptr_t{0} - uintptr_t{headLikely};
        ThashTableEntry* candidate =
            reinterpret_cast<ThashTableEntry*>((reinterpret_cast<uintptr_t>(head) & keep) |
                                               (reinterpret_cast<uintptr_t>(head->fNext) & ~keep));
        if (candidate && probe.matches(candidate))
            return static_cast<Entry*>(candidate);
        for (ThashTableEntry* e = head; e; e = e->fNext)
            if (probe.matches(e))
                return static_cast<Entry*>(e);
        return nullptr;
    }

private:
    template <class> friend class ThashKeyedIterator;

    static uint32_t checkOf(const Key& key) noexcept {
        if constexpr (kChecked)
            return Traits::check(key);
        else
            return (void)key, 0u;
    }
    template <class V> bool add(const Probe& probe, const V& value) noexcept {
        void* block = fPool.allocate();
        return insertWithHash(
            block ? ::new (block) Entry(probe.fKey, value, probe.fCheck) : nullptr, probe.fHash);
    }
    bool add(const Probe& probe) noexcept {
        void* block = fPool.allocate();
        return insertWithHash(block ? ::new (block) Entry(probe.fKey, probe.fCheck) : nullptr,
                              probe.fHash);
    }
    void destroyEntry(Entry* entry) noexcept {
        entry->~Entry();
        fPool.release(entry);
    }
    void destroyEntries() noexcept {
        if constexpr (!std::is_trivially_destructible_v<Entry>) {
            for (uint32_t b = 0; b < tableSize(); ++b)
                for (ThashTableEntry* e = chainAt(b); e; e = e->fNext)
                    static_cast<Entry*>(e)->~Entry();
        }
    }

    ThashEntryPool fPool;
};

/// The iterator of a keyed table, positioned on the first entry when made.
template <class Traits> class ThashKeyedIterator : public ThashTableIterator {
public:
    using Table = ThashKeyedTable<Traits>;
    using Key = typename Table::Key;
    using Value = typename Table::Value;
    using Entry = typename Table::Entry;

    explicit ThashKeyedIterator(Table& table) noexcept : ThashTableIterator(table) { _first(); }

    /// Back to the first entry; false for an empty table.
    bool first() noexcept { return _first(); }
    /// To the next entry; false at the end.
    bool next() noexcept { return _next(); }

    /// The current key; at the end an empty key (a null string or pointer).
    const Key& key() const noexcept { return fEntry ? current()->fKey : empty<Key>(); }
    /// Copies the current key; false at the end.
    bool getKey(Key& out) const noexcept {
        if (!fEntry)
            return false;
        out = current()->fKey;
        return true;
    }
    /// The current value; at the end an empty value.
    template <class V = Value> const V& value() const noexcept requires Table::kHasValue {
        return fEntry ? current()->fValue : empty<V>();
    }
    /// Copies the current value; false at the end.
    template <class V = Value>
    bool getData(std::type_identity_t<V>& out) const noexcept requires Table::kHasValue {
        if (!fEntry)
            return false;
        out = current()->fValue;
        return true;
    }

    /// Advances, then unlinks and destroys the entry it was on; never resizes the table. The
    /// result is that of the advance: false when the iterator is now at the end (or already
    /// was, and then nothing is removed).
    bool removeThenNext() noexcept {
        if (!fEntry)
            return false;
        Entry* removed = current();
        uint32_t bucket = fBucket;
        bool more = _next();
        _remove(removed, bucket);
        table().destroyEntry(removed);
        return more;
    }

    /// Inserts the current and every following entry into `target` with insert, leaving this
    /// iterator at the end. False when an insertion failed, or when `target` is the table being
    /// walked (whose insertions would rehash under the iterator); nothing is inserted then.
    bool appendAllTo(Table& target) noexcept {
        if (&target == &table())
            return false;
        bool ok = true;
        for (; fEntry; _next()) {
            if constexpr (Table::kHasValue)
                ok = target.insert(current()->fKey, current()->fValue) && ok;
            else
                ok = target.insert(current()->fKey) && ok;
        }
        return ok;
    }

private:
    Entry* current() const noexcept { return static_cast<Entry*>(fEntry); }
    Table& table() const noexcept { return *static_cast<Table*>(fTable); }
    template <class T> static const T& empty() noexcept {
        static const T kEmpty{};
        return kEmpty;
    }
};

} // namespace foundation::detail
