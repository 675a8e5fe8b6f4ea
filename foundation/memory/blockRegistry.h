// The allocator's block registry: a hash table from block address to its Tmmap record, kept in
// open addressing with linear probing so that registering and removing a block cost no heap call
// of their own (the allocator's overhead per small block is one insertion and one removal).
// Removal shifts the following records back instead of leaving tombstones, so the table never
// degrades under the allocate-and-release churn it is made for. Not locked: the allocator
// serialises access.
#pragma once

#include <foundation/memory/Tallocator.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace foundation::detail {

class BlockRegistry {
public:
    constexpr BlockRegistry() = default;
    BlockRegistry(const BlockRegistry&) = delete;
    BlockRegistry& operator=(const BlockRegistry&) = delete;
    // No destructor: the allocator's registry lives until the process ends, because blocks are
    // still released by static destructors after every other object of the library is gone.

    size_t count() const { return fCount; }

    /// Forgets every record and frees the table.
    void dispose() {
        std::free(fSlots);
        fSlots = nullptr;
        fCapacity = fMask = fCount = 0;
        fShift = 64;
    }

    /// The record of `address`, or null. The pointer is valid until the next change.
    Tmmap* find(const void* address) const {
        if (!fSlots || !address)
            return nullptr;
        for (size_t i = slotOf(address);; i = (i + 1) & fMask) {
            Tmmap& slot = fSlots[i];
            if (slot.fAddress == address)
                return &slot;
            if (!slot.fAddress)
                return nullptr;
        }
    }

    /// The slot for `address`, found in one probe: its record when the address is registered
    /// (`fresh` false), else an empty slot now counted and holding only the address (`fresh`
    /// true), which the caller fills in. Null when the table would have to grow and cannot.
    Tmmap* claim(void* address, bool& fresh) {
        if (fSlots) {
            for (size_t i = slotOf(address);; i = (i + 1) & fMask) {
                Tmmap& slot = fSlots[i];
                if (slot.fAddress == address) {
                    fresh = false;
                    return &slot;
                }
                if (!slot.fAddress) {
                    if ((fCount + 1) * 2 > fCapacity)
                        break; // the table grows first, which moves the slot
                    fresh = true;
                    slot.fAddress = address;
                    ++fCount;
                    return &slot;
                }
            }
        }
        if (!grow())
            return nullptr;
        fresh = true;
        Tmmap& slot = fSlots[emptySlotFor(address)];
        slot.fAddress = address;
        ++fCount;
        return &slot;
    }

    /// Adds a record for a new address; false when the table cannot grow (nothing changed) or
    /// the address is already registered (use find to replace it).
    bool insert(const Tmmap& record) {
        bool fresh = false;
        Tmmap* slot = claim(record.fAddress, fresh);
        if (!slot || !fresh)
            return false;
        *slot = record;
        return true;
    }

    /// Removes the record `found` (a result of find).
    void erase(Tmmap* found) {
        size_t hole = static_cast<size_t>(found - fSlots);
        // Backward-shift deletion: move up every following record of the run whose home slot
        // does not lie (cyclically) between the hole and its present slot.
        for (size_t i = (hole + 1) & fMask; fSlots[i].fAddress; i = (i + 1) & fMask) {
            size_t home = slotOf(fSlots[i].fAddress);
            bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
            if (!stays) {
                fSlots[hole] = fSlots[i];
                hole = i;
            }
        }
        fSlots[hole] = Tmmap{};
        --fCount;
    }

    /// Calls visit(const Tmmap&) for every record, in slot order.
    template <typename Visit> void forEach(Visit visit) const {
        for (size_t i = 0; i < fCapacity; ++i)
            if (fSlots[i].fAddress)
                visit(fSlots[i]);
    }

private:
    size_t slotOf(const void* address) const {
        // Blocks are 16-aligned and no two live ones start in the same 16 bytes, so the address
        // in 16-byte units, taken modulo the table size, puts blocks made one after another (as
        // the heap hands them out) in slots one after another: a batch of registrations and
        // releases walks the table in order instead of missing the cache at every step. The
        // higher parts of the address are folded in, table size by table size, so that blocks
        // spaced by a large power of two (mappings) still spread over the whole table.
        // (Addresses have at most 48 bits, 44 units; tables have at least 2^10 slots.)
        const uint64_t unit = reinterpret_cast<uintptr_t>(address) >> 4;
        const unsigned bits = 64 - fShift;
        uint64_t folded = unit ^ (unit >> bits) ^ (unit >> std::min(2 * bits, 63u));
        if (bits < 16)
            folded ^= unit >> 3 * bits;
        return static_cast<size_t>(folded & fMask);
    }

    /// The first empty slot of the run that starts at the home slot of `address` (which is not
    /// in the table).
    size_t emptySlotFor(const void* address) const {
        size_t i = slotOf(address);
        while (fSlots[i].fAddress)
            i = (i + 1) & fMask;
        return i;
    }

    bool grow() {
        size_t capacity = fCapacity ? fCapacity * 2 : 1024;
        unsigned shift = 64;
        for (size_t c = capacity; c > 1; c >>= 1)
            --shift;
        // The table comes from the C heap directly, never from the allocator it serves.
        auto* slots = static_cast<Tmmap*>(std::calloc(capacity, sizeof(Tmmap)));
        if (!slots)
            return false;
        Tmmap* old = fSlots;
        size_t oldCapacity = fCapacity;
        fSlots = slots;
        fCapacity = capacity;
        fMask = capacity - 1;
        fShift = shift;
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (!old[i].fAddress)
                continue;
            fSlots[emptySlotFor(old[i].fAddress)] = old[i];
        }
        std::free(old);
        return true;
    }

    Tmmap* fSlots = nullptr;
    size_t fCapacity = 0;
    size_t fMask = 0;
    unsigned fShift = 64;
    size_t fCount = 0;
};

} // namespace foundation::detail
