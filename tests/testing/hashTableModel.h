// The hash tables' designed behaviour written out plainly, for checking the real tables against
// it: chains as vectors whose element 0 is the front, insertion at the front, rehashing bucket by
// bucket and each chain from its front onto the front of the new chain, growth and shrinking by
// one step at the thresholds size / 8 and size * 3 / 8, the re-fit of resize, and the size lock.
// It records every entry's key, value and hash, so a test can compare iteration order, which
// entry a look-up finds and which one a removal takes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace foundation::testing {

template <class Key, class Value> class HashTableModel {
public:
    struct Item {
        Key key;
        Value value;
        uint32_t hash;
    };

    HashTableModel(unsigned long minimum, unsigned long maximum)
        : fMinimum(round(minimum)), fMaximum(round(maximum)) {
        if (fMinimum < 8)
            fMinimum = 8;
        if (fMaximum < fMinimum)
            fMaximum = fMinimum;
        fChains.assign(fMinimum, {});
    }

    static uint32_t round(unsigned long n) {
        if (n > 0x80000000ul)
            return 0x80000000u;
        uint32_t p = 1;
        while (p < n)
            p *= 2;
        return p;
    }

    uint32_t size() const { return static_cast<uint32_t>(fChains.size()); }
    uint32_t count() const { return fCount; }
    uint32_t minimum() const { return fMinimum; }
    uint32_t maximum() const { return fMaximum; }
    bool locked() const { return fLocks > 0; }
    uint32_t locks() const { return fLocks; }

    void insert(const Key& key, const Value& value, uint32_t hash) {
        auto& chain = fChains[hash & (size() - 1)];
        chain.insert(chain.begin(), Item{key, value, hash});
        ++fCount;
        if (fCount > size() / 8 * 3 && size() <= fMaximum / 2)
            rehash(size() * 2);
    }

    /// The first entry of the key's chain with an equal key, or null.
    Item* find(const Key& key, uint32_t hash) {
        for (Item& item : fChains[hash & (size() - 1)])
            if (item.hash == hash && item.key == key)
                return &item;
        return nullptr;
    }

    uint32_t keyCount(const Key& key, uint32_t hash) const {
        uint32_t n = 0;
        for (const Item& item : fChains[hash & (size() - 1)])
            n += item.hash == hash && item.key == key;
        return n;
    }

    /// Removes the first equal entry, then shrinks one step when due; false when absent.
    bool remove(const Key& key, uint32_t hash, Value* removed = nullptr) {
        auto& chain = fChains[hash & (size() - 1)];
        for (auto it = chain.begin(); it != chain.end(); ++it) {
            if (it->hash == hash && it->key == key) {
                if (removed)
                    *removed = it->value;
                chain.erase(it);
                --fCount;
                if (fCount < size() / 8 && size() / 2 >= fMinimum)
                    rehash(size() / 2);
                return true;
            }
        }
        return false;
    }

    /// Removes the entry at position `index` of the iteration order, never resizing.
    void removeAt(size_t index) {
        for (auto& chain : fChains) {
            if (index < chain.size()) {
                chain.erase(chain.begin() + static_cast<long>(index));
                --fCount;
                return;
            }
            index -= chain.size();
        }
    }

    void reset() {
        fChains.assign(fMinimum, {});
        fCount = 0;
    }

    void lock() {
        if (fLocks++ == 0) {
            fSavedMinimum = fMinimum;
            fSavedMaximum = fMaximum;
            fMinimum = fMaximum = size();
        }
    }

    bool unlock() {
        if (fLocks == 0)
            return false;
        if (--fLocks == 0) {
            fMinimum = fSavedMinimum;
            fMaximum = fSavedMaximum;
            resize();
        }
        return true;
    }

    bool resize() {
        if (fLocks)
            return false;
        uint32_t s = size();
        if (fCount < s / 8) {
            while (s / 2 >= fMinimum && fCount < s / 8)
                s /= 2;
        } else if (fCount > s / 8 * 3 && s <= fMaximum / 2) {
            while (fCount > s / 8 * 3 && s <= fMaximum / 2)
                s *= 2;
        }
        rehash(s);
        return true;
    }

    /// Every entry in iteration order: bucket 0 upwards, each chain from its front.
    std::vector<Item> order() const {
        std::vector<Item> out;
        for (const auto& chain : fChains)
            out.insert(out.end(), chain.begin(), chain.end());
        return out;
    }

private:
    void rehash(uint32_t n) {
        if (n == size())
            return;
        std::vector<std::vector<Item>> fresh(n);
        for (auto& chain : fChains)
            for (Item& item : chain) {
                auto& to = fresh[item.hash & (n - 1)];
                to.insert(to.begin(), std::move(item));
            }
        fChains = std::move(fresh);
    }

    std::vector<std::vector<Item>> fChains;
    uint32_t fMinimum, fMaximum;
    uint32_t fCount = 0;
    uint32_t fLocks = 0;
    uint32_t fSavedMinimum = 0, fSavedMaximum = 0;
};

} // namespace foundation::testing
