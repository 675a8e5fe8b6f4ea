// The visited set of a footprint measurement: the objects one measurement tree has counted, each
// with its ordinal (0 for the first object the tree counted, 1 for the next...). An open-addressing
// hash table keeps entering an address at constant cost, so a measurement stays linear in the
// number of objects; an ordinal, unlike a position among sorted addresses, never changes once
// given, so a record's NDX names its object for as long as the tree lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace foundation::detail {

class TfootprintVisited {
public:
    /// What `enter` found.
    struct Entry {
        /// The ordinal of the address.
        uint32_t fOrdinal;
        /// True when the address was entered now, false when the tree had counted it before.
        bool fNew;
    };

    TfootprintVisited() = default;
    TfootprintVisited(const TfootprintVisited&) = delete;
    TfootprintVisited& operator=(const TfootprintVisited&) = delete;

    /// Enters `address` (not null) unless it is there; either way gives its ordinal. Throws
    /// std::bad_alloc when the table cannot grow, leaving the set as it was.
    Entry enter(const void* address);
    /// The ordinal of `address`, or -1 when the set does not hold it.
    int64_t find(const void* address) const noexcept;
    /// The number of addresses entered.
    uint32_t count() const noexcept { return fCount; }

    /// The records that refer to the set; the last one to go deletes it.
    uint32_t fShares = 1;
    /// The records of this tree now being filled, one inside another: what bounds the recursion.
    unsigned fDepth = 0;

private:
    // An empty slot has address 0: null is never entered.
    struct Slot {
        uintptr_t fAddress;
        uint32_t fOrdinal;
    };

    // The slot where the search for `address` starts.
    size_t home(uintptr_t address) const noexcept;
    // Doubles the table (or makes the first one) and enters every address again.
    void grow();

    std::unique_ptr<Slot[]> fSlots;
    size_t fCapacity = 0; // a power of two, or 0 before the first entry
    unsigned fShift = 64; // 64 - log2(fCapacity): the hash keeps the product's top bits
    uint32_t fCount = 0;
};

} // namespace foundation::detail
