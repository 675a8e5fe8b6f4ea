// Memory footprints: how many bytes a graph of library objects occupies. Classes register, at
// library load, a footprint function and their own size under their class name. A measurement
// starts from one object and its class name; the class's function states the object's own bytes
// and hands each owned part back to the service, which follows parts recursively, counts every
// object once (a visited set of addresses is shared by a whole measurement tree) and records a
// tree of `TfootprintInfo` nodes with each node's own size (SIZE), the size of its subtree
// (FULL), the number of objects of unregistered classes below it (UNK) and the ordinal of its
// object in the tree (NDX: 0 for the first object counted, 1 for the next...).
#pragma once

#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

#include <cstdint>

class Tarray;
class TdebugOutput;
class TobjArray;
class TsortedArray;
class TfootprintInfo;

namespace foundation::detail {
class TfootprintVisited;
class TfpiArrayStorage;
} // namespace foundation::detail

/// A footprint function: states the bytes of `object` on `info` and adds its parts; with a null
/// object it reports the class's process-wide storage. Returns true.
using TfootprintFunction = bool (*)(const void* object, TfootprintInfo& info);

/// One node of a footprint tree.
class FOUNDATION_API TfootprintInfo {
public:
    /// All counts 0, no visited set, NDX -1.
    TfootprintInfo() noexcept;
    /// A record on the visited set `visited`; null makes a new empty set owned by the tree.
    explicit TfootprintInfo(foundation::detail::TfootprintVisited* visited);
    /// Copies the counts, the set, NDX, the name and the child list.
    TfootprintInfo(const TfootprintInfo& other);
    TfootprintInfo& operator=(const TfootprintInfo& other);
    ~TfootprintInfo();

    /// Equal when both share one visited set and have the same NDX: within a tree, records of
    /// the same object (or both of no object).
    bool operator==(const TfootprintInfo& other) const noexcept;
    bool operator!=(const TfootprintInfo& other) const noexcept { return !(*this == other); }

    Tstring& name() noexcept { return fName; }
    const Tstring& name() const noexcept { return fName; }
    void setName(const char* name);
    void setName(const Tstring& name);
    void setSize(unsigned size) noexcept { fSize = size; }
    /// Adds `bytes` (which may be negative) to SIZE, staying within 0 and 2^32 - 1.
    void addSize(long bytes) noexcept;
    /// Empties the child list; FULL, UNK and SIZE 0; the name cleared.
    void reset();

    uint32_t size() const noexcept { return fSize; }
    uint32_t full() const noexcept { return fFull; }
    uint32_t unknown() const noexcept { return fUnknown; }
    int32_t index() const noexcept { return fIndex; }
    /// The object measured into this record (null for an array or a null object); NDX is its
    /// ordinal in the tree.
    const void* object() const noexcept { return fObject; }
    /// The number of children.
    unsigned childCount() const noexcept;
    /// Child `i` in list order (newest first).
    const TfootprintInfo& child(unsigned i) const;

    /// Records of one tree nested deeper than this (objects and arrays inside one another) are
    /// not followed further: an object met there is counted with its registered size (when held)
    /// and as unknown, and its parts are not visited. This bounds the stack a measurement uses:
    /// a level takes about 256 bytes in an optimised build and 1.4 KB under the address
    /// sanitizer: 2000 levels fit a 1 MB thread stack when optimised and leave most of an 8 MB
    /// stack free under the sanitizer.
    static constexpr unsigned kDepthLimit = 2000;

    /// Measures `object` of class `className` into this record; `held` is false for an object
    /// embedded in its owner. False when the object was already counted in this tree.
    unsigned char getFootprint(const char* className, const void* object, unsigned char held);
    /// A part held by pointer.
    void addPtr(const char* className, const void* object);
    /// A part embedded in its owner (its own bytes are already in the owner's size).
    void addObject(const char* className, const void* object);
    void addTarray(const char* label, const Tarray* array, const char* elementClass);
    void addTobjArray(const char* label, const TobjArray* array, const char* elementClass,
                      unsigned char pointers);
    void addTobjPtrArray(const char* label, const TobjArray* array, const char* elementClass) {
        addTobjArray(label, array, elementClass, 1);
    }
    void addTsortedArray(const char* label, const TsortedArray* array, const char* elementClass);
    /// A plain block of `count` pointer-sized slots, each element `elementSize` bytes.
    void addArray(const char* label, const void* start, unsigned count, unsigned elementSize);
    /// A plain block of `count` pointers to objects of `elementClass`.
    void addArray(const char* label, const void* start, unsigned count, const char* elementClass);

    void debug(TdebugOutput& out, unsigned flags) const;
    static void debugMe(const TfootprintInfo& info, unsigned flags);

private:
    friend class Tfootprint;
    // The visited set, made when a measurement needs one.
    foundation::detail::TfootprintVisited& visited();
    // The child list, unshared from any copy of this record first.
    foundation::detail::TfpiArrayStorage& children();
    // Attaches `child` as the newest child and adds its totals.
    void adopt(const TfootprintInfo& child);
    // Adds the totals of `child` without attaching it.
    void addTotals(const TfootprintInfo& child) noexcept;
    // Attaches a child named `label` on this tree's visited set, filled by `measure(child)`,
    // whose FULL then takes in its own SIZE.
    template <class Measure> void addArrayPart(const char* label, Measure measure);

    uint32_t fSize = 0;
    uint32_t fFull = 0;
    uint32_t fUnknown = 0;
    foundation::detail::TfootprintVisited* fVisited = nullptr;
    // Shared by copies of the record (a copy attached to a parent is the tree below it).
    foundation::detail::TfpiArrayStorage* fChildren = nullptr;
    int32_t fIndex = -1;
    Tstring fName;
    const void* fObject = nullptr;
};

/// A set of top-level measurements.
class FOUNDATION_API Tfootprint {
public:
    Tfootprint() noexcept = default;
    Tfootprint(const Tfootprint&) = delete;
    Tfootprint& operator=(const Tfootprint&) = delete;
    ~Tfootprint();

    /// Measures `object` of class `className` on a visited set of its own.
    void addObject(const char* className, const void* object);
    /// The sum of FULL over the top-level records.
    unsigned totalSize() const;
    unsigned recordCount() const noexcept;
    const TfootprintInfo& record(unsigned i) const;

    void debug(TdebugOutput& out, unsigned flags) const;
    static void debugMe(const Tfootprint& footprint, unsigned flags);

    /// Registers `function` and `size` under `className`; false (and nothing changes) when the
    /// name is already registered.
    static unsigned char sRegisterFootprint(const char* className, unsigned size,
                                            TfootprintFunction function);
    /// The number of registered classes.
    static unsigned sRegisteredCount();
    /// The registered function of `className`, or null.
    static TfootprintFunction sFindFootprint(const char* className, unsigned* size = nullptr);

private:
    foundation::detail::TfpiArrayStorage* fRecords = nullptr;
};

/// A class's registration object: `static TfootprintRegistration fsRegister{"Tname", size, fn}`.
struct FOUNDATION_API TfootprintRegistration {
    TfootprintRegistration(const char* className, unsigned size, TfootprintFunction function) {
        Tfootprint::sRegisterFootprint(className, size, function);
    }
};
