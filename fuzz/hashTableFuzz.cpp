// Fuzzes the string and pointer hash tables with operation sequences, checked against
// std::unordered_multimap (the contents) and the plain model of the designed table (bucket
// count, iteration order, which of several equal keys a look-up finds and a removal takes). The
// model hashes strings with its own step-by-step shift-xor, so the string hash is checked too.
// The first byte picks the tables' limits; then each operation is two bytes: an operation code
// (low four bits; the top bit picks the pointer table) and a key. Key bytes below 0xC0 pick a
// key from a pool (equal keys, colliding hashes, the empty string); above, the key is read from
// the input itself (up to 63 bytes).
#include <foundation/string/TptrHashTable.h>
#include <foundation/string/TstringHashTable.h>

#include "fuzz/fuzzSupport.h"
#include "tests/testing/hashTableModel.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using foundation::detail::FuzzInput;
using foundation::detail::fuzzQuote;
using foundation::testing::HashTableModel;

constexpr int kMaxOperations = 2048;

// The designed string hash, one character at a time.
uint32_t referenceHash(const std::string& s) {
    // The empty string gets all ones instead of the 0 the loop below would leave, so it hashes
    // apart from any key whose characters cancel to zero.
    if (s.empty())
        return 0xFFFFFFFFu;
    uint32_t h = 0;
    // Each character is sign-extended before the xor, so a byte of 0xFF adds 0xFFFFFFFF, not 0xFF;
    // "\xff" gives h = 0xFFFFFFFF, and the fold below turns that into 0xFFC00FFF.
    for (char c : s)
        h = (h << 1) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return h ^ (h >> 10) ^ (h >> 20);
}

// The pool is built once and always holds 64 keys: the 14 fixed ones, then "key0" to "key49"; key
// bytes below 0xC0 index it modulo 64, so each key has three byte values.
const std::vector<std::string>& stringPool() {
    static const std::vector<std::string> pool = [] {
        std::vector<std::string> keys = {"", "a", "b", "ab", "ba", "\xff", "\x80\x7f"};
        std::string tail(32, 'q');
        // Each of these keys is one letter followed by the 32-character tail. The 32 left shifts
        // push the letter's bits out of the 32-bit hash, so all six hash the same as the tail
        // pushed on the next line, giving seven colliding keys.
        for (char c : std::string("abcdef"))
            keys.push_back(std::string(1, c).append(tail)); // one hash for all six
        keys.push_back(tail);
        // Fills the pool up to 64 keys with distinct names, none of which repeat a fixed key.
        for (int i = 0; keys.size() < 64; ++i)
            keys.push_back(std::string("key").append(std::to_string(i)));
        return keys;
    }();
    return pool;
}

// `k` arrives as the key byte's low six bits, 0 to 63. Values below 32 give distinct real
// addresses, 32 to 39 all give the same null key, and 40 to 63 give pointers that differ only in
// bits 40 and up.
void* pointerKey(uint8_t k) {
    static int objects[32];
    if (k < 32)
        return &objects[k];
    if (k < 40)
        return nullptr;
    // Equal low 32 bits, different high ones.
    return reinterpret_cast<void*>((uintptr_t{k} << 40) | 0x12345670u);
}

// The header byte modulo 8 picks one {minimum, maximum} pair. Both harnesses pass it to their
// table and their model, and check compares minimumSize and maximumSize against the model.
const unsigned long kLimits[][2] = {{0, 0xFFFFFFFFul}, {8, 64}, {16, 1024}, {0, 0},
                                    {32, 32},          {1, 16}, {8, 4096},  {64, 128}};

// One table with its model and reference. Keys are std::string or void*; string values are
// "v<number>", pointer tables hold no values (the model keeps "").
template <class Table, class Key> struct Harness {
    Table fTable;
    // The model always holds std::string values; the pointer harness stores "" so both harnesses
    // share one model type.
    HashTableModel<Key, std::string> fModel;
    // A multimap, because insert adds a second entry for a key already present.
    std::unordered_multimap<Key, std::string> fReference;
    static constexpr bool kStrings = std::is_same_v<Key, std::string>;

    Harness(unsigned long minimum, unsigned long maximum)
        : fTable(minimum, maximum), fModel(minimum, maximum) {}

    // Built from pointer and length, so a key read from the input that holds zero bytes keeps its
    // full length.
    static Tstring tkey(const std::string& k) { return Tstring(k.c_str(), k.size()); }
    // String keys use the independent referenceHash, so a wrong table hash shows up as a bucket or
    // order mismatch in check. Pointer keys reuse the table's own hash.
    static uint32_t hashOf(const Key& k) {
        if constexpr (kStrings)
            return referenceHash(k);
        else
            return foundation::detail::TptrKeys::hash(k);
    }
    static std::string show(const Key& k) {
        if constexpr (kStrings)
            return fuzzQuote(k);
        else
            return std::to_string(reinterpret_cast<uintptr_t>(k));
    }
    Key keyOf(const typename Table::Iterator& it) const {
        if constexpr (kStrings)
            return std::string(*it.key(), it.key().size());
        else
            return it.key();
    }
    std::string valueOf(const typename Table::Iterator& it) const {
        if constexpr (kStrings)
            return std::string(*it.value(), it.value().size());
        else
            return std::string();
    }

    // Erases exactly one pair matching both key and value, since equal keys may carry different
    // values; the model decides which value the table should have dropped.
    template <class Context> void referenceErase(const Key& k, const std::string& v, Context ctx) {
        auto range = fReference.equal_range(k);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == v) {
                fReference.erase(it);
                return;
            }
        FOUNDATION_FUZZ_CHECK(false, ctx() + ": the reference lacks " + show(k) + " = " + v);
    }

    // The table insert must succeed even for a key already present, and both the model and the
    // reference gain an entry.
    template <class Context> void insert(const Key& k, const std::string& v, Context ctx) {
        bool ok;
        if constexpr (kStrings)
            ok = fTable.insert(tkey(k), Tstring(v.c_str()));
        else
            ok = fTable.insert(k);
        FOUNDATION_FUZZ_CHECK(ok, ctx() + ": insert failed");
        fModel.insert(k, kStrings ? v : std::string(), hashOf(k));
        fReference.emplace(k, kStrings ? v : std::string());
    }

    template <class Context> void insertUnique(const Key& k, const std::string& v, Context ctx) {
        // Presence is read before the table call, because a successful insert would change it.
        bool present = fReference.count(k) != 0;
        bool ok;
        if constexpr (kStrings)
            ok = fTable.insertUnique(tkey(k), Tstring(v.c_str()));
        else
            ok = fTable.insertUnique(k);
        FOUNDATION_FUZZ_CHECK(ok == !present, ctx() + ": insertUnique of " + show(k));
        if (!present) {
            fModel.insert(k, kStrings ? v : std::string(), hashOf(k));
            fReference.emplace(k, kStrings ? v : std::string());
        }
    }

    template <class Context> void insertReplace(const Key& k, const std::string& v, Context ctx) {
        // The pointer table holds no values, so a replace is tested as a plain insert.
        if constexpr (!kStrings) {
            insert(k, v, ctx);
        } else {
            FOUNDATION_FUZZ_CHECK(fTable.insertReplace(tkey(k), Tstring(v.c_str())),
                                  ctx() + ": insertReplace failed");
            // When the model already has the key, its value is replaced in place. The old pair
            // leaves the reference before the new one is added, so the reference count stays the
            // same.
            if (auto* item = fModel.find(k, hashOf(k))) {
                referenceErase(k, item->value, ctx);
                item->value = v;
            } else {
                fModel.insert(k, v, hashOf(k));
            }
            fReference.emplace(k, v);
        }
    }

    template <class Context> void remove(const Key& k, Context ctx) {
        std::string removed;
        // The model removes first and reports which value went. That tells the reference which of
        // several equal-key pairs to erase, and the table must agree on whether anything was
        // removed.
        bool present = fModel.remove(k, hashOf(k), &removed);
        bool ok;
        if constexpr (kStrings)
            ok = fTable.remove(tkey(k));
        else
            ok = fTable.remove(k);
        FOUNDATION_FUZZ_CHECK(ok == present, ctx() + ": remove of " + show(k));
        if (present)
            referenceErase(k, removed, ctx);
    }

    // The value found must be the model's pick among equal keys, while keyCount must match the
    // reference's total for the key.
    template <class Context> void find(const Key& k, Context ctx) {
        auto* item = fModel.find(k, hashOf(k));
        uint32_t count;
        if constexpr (kStrings) {
            Tstring value;
            bool found = fTable.find(tkey(k), value);
            FOUNDATION_FUZZ_CHECK(found == (item != nullptr), ctx() + ": find of " + show(k));
            if (found)
                FOUNDATION_FUZZ_CHECK(std::string(*value, value.size()) == item->value,
                                      ctx() + ": find of " + show(k) + " gave " +
                                          fuzzQuote(std::string(*value, value.size())) +
                                          ", expected " + item->value);
            count = fTable.keyCount(tkey(k));
        } else {
            FOUNDATION_FUZZ_CHECK(fTable.find(k) == (item != nullptr),
                                  ctx() + ": find of " + show(k));
            count = fTable.keyCount(k);
        }
        FOUNDATION_FUZZ_CHECK(count == fReference.count(k), ctx() + ": keyCount of " + show(k));
    }

    // Walks every entry, removing those whose bit in `mask` (cycled) is set.
    template <class Context> void walkRemoving(uint8_t mask, Context ctx) {
        typename Table::Iterator it(fTable);
        // `position` is the current entry's index in the model's order, and `step` counts visited
        // entries to cycle through the mask bits. After a removal the next entry takes the same
        // index, so only `step` moves. With mask 0x05, the 1st, 3rd, 9th and 11th entries are
        // removed.
        size_t position = 0, step = 0;
        while (!it.end()) {
            if (mask & (1u << (step++ % 8))) {
                Key k = keyOf(it);
                std::string v = valueOf(it);
                const uint32_t size = fTable.tableSize();
                // Removing while iterating must never resize the table, or the walk would lose its
                // place.
                it.removeThenNext();
                FOUNDATION_FUZZ_CHECK(fTable.tableSize() == size,
                                      ctx() + ": removeThenNext resized");
                fModel.removeAt(position);
                referenceErase(k, v, ctx);
            } else {
                ++position;
                it.next();
            }
        }
        // Every entry not removed was counted once, so the count left must equal `position`.
        FOUNDATION_FUZZ_CHECK(position == fModel.count(), ctx() + ": walk lost its place");
    }

    // With the size locked: steps past an entry, then removes its key through the table.
    template <class Context> void lockedWalkRemovingByKey(uint8_t mask, Context ctx) {
        fTable.lockSize();
        fModel.lock();
        // Taken after locking, so every entry present at the start must be visited once, even
        // though keys are removed during the walk.
        const size_t expected = fModel.count();
        size_t visited = 0;
        typename Table::Iterator it(fTable);
        while (!it.end()) {
            Key k = keyOf(it);
            // The iterator steps past the entry before its key is removed through the table.
            it.next();
            if (mask & (1u << (visited++ % 8)))
                remove(k, ctx);
        }
        FOUNDATION_FUZZ_CHECK(visited == expected, ctx() + ": locked walk visited " +
                                                       std::to_string(visited) + " of " +
                                                       std::to_string(expected));
        FOUNDATION_FUZZ_CHECK(fTable.unlockSize() && fModel.unlock(), ctx() + ": unlock");
    }

    template <class Context> void appendAll(Context ctx) {
        // A fresh table with the widest limits receives every entry and must end with the same
        // count. Appending a table to itself must report failure.
        Table other(0, 0xFFFFFFFFul);
        typename Table::Iterator it(fTable);
        FOUNDATION_FUZZ_CHECK(it.appendAllTo(other), ctx() + ": appendAllTo failed");
        FOUNDATION_FUZZ_CHECK(other.entryCount() == fTable.entryCount(), ctx() + ": appendAllTo");
        typename Table::Iterator self(fTable);
        FOUNDATION_FUZZ_CHECK(!self.appendAllTo(fTable), ctx() + ": appended to itself");
    }

    template <class Context> void check(bool full, Context ctx) {
        // The cheap checks of count, size, limits and lock count run after every operation.
        FOUNDATION_FUZZ_CHECK(
            fTable.entryCount() == fReference.size() && fTable.entryCount() == fModel.count(),
            ctx() + ": count " + std::to_string(fTable.entryCount()) + ", reference " +
                std::to_string(fReference.size()) + ", model " + std::to_string(fModel.count()));
        FOUNDATION_FUZZ_CHECK(
            fTable.tableSize() == fModel.size() && fTable.minimumSize() == fModel.minimum() &&
                fTable.maximumSize() == fModel.maximum() && fTable.lockCount() == fModel.locks(),
            ctx() + ": size " + std::to_string(fTable.tableSize()) + ", model " +
                std::to_string(fModel.size()));
        // The full walk compares iteration order with the model entry by entry, then the contents
        // with the reference.
        if (!full)
            return;
        auto order = fModel.order();
        size_t i = 0;
        for (typename Table::Iterator it(fTable); !it.end(); it.next(), ++i) {
            FOUNDATION_FUZZ_CHECK(i < order.size(), ctx() + ": extra entry");
            FOUNDATION_FUZZ_CHECK(keyOf(it) == order[i].key && valueOf(it) == order[i].value,
                                  ctx() + ": entry " + std::to_string(i) + " is " +
                                      show(keyOf(it)) + " = " + valueOf(it) + ", expected " +
                                      show(order[i].key) + " = " + order[i].value);
        }
        FOUNDATION_FUZZ_CHECK(i == order.size(), ctx() + ": missing entries");
        std::vector<std::pair<Key, std::string>> ours, theirs(fReference.begin(), fReference.end());
        for (const auto& item : order)
            ours.emplace_back(item.key, item.value);
        // Sorting both lists makes the comparison a multiset comparison, independent of order.
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        FOUNDATION_FUZZ_CHECK(ours == theirs, ctx() + ": contents differ from the reference");
    }

    template <class Context>
    void apply(uint8_t op, const Key& k, uint8_t extra, int step, Context ctx) {
        // A fresh "v<step>" each step makes every inserted pair distinct, so referenceErase always
        // matches exactly one pair.
        std::string v = std::string("v").append(std::to_string(step));
        // Codes 0 to 3 insert and 6 to 7 remove, weighting the mix toward growth; code 15 falls to
        // the default.
        switch (op & 0x0F) {
        case 0:
        case 1:
        case 2:
        case 3: insert(k, v, ctx); break;
        case 4: insertUnique(k, v, ctx); break;
        case 5: insertReplace(k, v, ctx); break;
        case 6:
        case 7: remove(k, ctx); break;
        case 8: find(k, ctx); break;
        case 9: walkRemoving(extra, ctx); break;
        case 10: lockedWalkRemovingByKey(extra, ctx); break;
        case 11:
            // The lock depth is capped at 4 so unlock operations can bring it back to zero.
            if (fModel.locks() < 4) {
                fTable.lockSize();
                fModel.lock();
            }
            break;
        case 12:
            // An unlock with no lock held must fail alike in the table and the model.
            FOUNDATION_FUZZ_CHECK(fTable.unlockSize() == fModel.unlock(), ctx() + ": unlock");
            break;
        case 13:
            FOUNDATION_FUZZ_CHECK(fTable.resize() == fModel.resize(), ctx() + ": resize");
            break;
        case 14:
            // Only one extra value in four resets the tables, so most runs keep their contents
            // long enough to grow.
            if (extra % 4 == 0) {
                fTable.reset();
                fModel.reset();
                fReference.clear();
            }
            break;
        default: appendAll(ctx); break;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t header = input.byte();
    // The header picks the same limits for both harnesses.
    const auto& limits = kLimits[header % std::size(kLimits)];
    Harness<TstringHashTable, std::string> strings(limits[0], limits[1]);
    Harness<TptrHashTable, void*> pointers(limits[0], limits[1]);

    // The loop stops after kMaxOperations or once the input runs out, whichever comes first.
    for (int step = 0; step < kMaxOperations && !input.empty(); ++step) {
        const uint8_t op = input.byte();
        const uint8_t keyByte = input.byte();
        auto ctx = [&] {
            return std::string("step ")
                .append(std::to_string(step))
                .append(" op ")
                .append(std::to_string(op));
        };
        if (op & 0x80) {
            // The pointer key uses the key byte's low six bits, covering every range pointerKey
            // knows, while the whole byte serves as the walk mask.
            pointers.apply(op, pointerKey(keyByte & 0x3F), keyByte, step, ctx);
            // Full checks run while the model holds at most 64 entries, and otherwise only every
            // 16th step, bounding the cost of large tables.
            pointers.check(pointers.fModel.count() <= 64 || step % 16 == 0, ctx);
        } else {
            // A key byte from 0xC0 up takes its low six bits as a length, so 0xC5 reads five bytes
            // from the input and 0xC0 reads an empty key.
            std::string key = keyByte < 0xC0 ? stringPool()[keyByte % stringPool().size()]
                                             : input.take(keyByte & 0x3F);
            strings.apply(op, key, keyByte, step, ctx);
            strings.check(strings.fModel.count() <= 64 || step % 16 == 0, ctx);
        }
    }
    // A full check always runs at the end, whatever the entry counts.
    strings.check(true, [] { return std::string("at the end"); });
    pointers.check(true, [] { return std::string("at the end"); });
    return 0;
}
