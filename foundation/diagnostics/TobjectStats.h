// TobjectStats: per-class counts of objects made and destroyed, split by where the objects live
// (the stack or the heap), with reports of what is still alive as a table row, a "LeakDetector"
// line or a detailed block. Every statistics object registers itself in one process-wide list so
// that all classes can be shown, sized or reset together. Stack objects are told from heap
// objects by whether their address lies within the calling thread's stack.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/core/api.h>

#include <cstdint>
#include <memory>

class TdebugOutput;
class TobjectStats;
class TvoidPtrSortedArray;

/// The registry's array: the statistics objects in registration order.
FOUNDATION_TYPED_ARRAY(TobjectStatsArray, TobjectStats*);

/// Creation and destruction counts of the instances of one class.
class FOUNDATION_API TobjectStats {
public:
    /// How much a report shows: a table row, a leak-detector line, or a detailed block (and, at
    /// construction, whether the live objects are listed).
    enum eDetail : int { kTable = 0, kLeakDetector = 1, kDetailed = 2 };

    /// Statistics for the class `name` (copied; null reads as empty) whose instances have
    /// `objectSize` bytes, registered in fsStats. With kDetailed the live objects are also kept
    /// in lists, which the detailed report counts.
    TobjectStats(const char* name, unsigned int objectSize, eDetail detail = kTable);
    /// Leaves the registry: its slot becomes null, so that the other entries keep their indexes.
    ~TobjectStats();
    TobjectStats(const TobjectStats&) = delete;
    TobjectStats& operator=(const TobjectStats&) = delete;

    /// Counts one more creation of `object`: a stack create when the address lies within the
    /// calling thread's stack, a heap create otherwise. The size argument is accepted for
    /// callers that pass one and not used: every instance counts objectSize() bytes.
    void create(void* object, unsigned int size = 0);
    /// Counts one more destruction of `object`, classified like create.
    void destroy(void* object);
    /// With a null object: the four counts and the extras become 0 and the object lists are
    /// emptied. With an object nothing changes.
    void reset(void* object = nullptr);

    /// Heap creates. (The argument is accepted and not used.)
    uint32_t createCount(unsigned int = 0) const noexcept { return fHeapCreates; }
    /// Stack creates. (The argument is accepted and not used.)
    uint32_t stackCreateCount(unsigned int = 0) const noexcept { return fStackCreates; }
    /// Heap destroys.
    uint32_t destroyCount() const noexcept { return fHeapDestroys; }
    /// Stack destroys.
    uint32_t stackDestroyCount() const noexcept { return fStackDestroys; }
    /// Heap objects created and not yet destroyed, as listed; 0 without lists.
    uint32_t unmatchedCount(unsigned int = 0) const noexcept;
    /// Stack objects created and not yet destroyed, as listed; 0 without lists.
    uint32_t stackUnmatchedCount(unsigned int = 0) const noexcept;
    /// The objects still alive: all creates minus all destroys, or 0 when there were more
    /// destroys.
    uint64_t remaining() const noexcept;

    /// A count kept for the class's own use; printed, never changed by the statistics.
    uint32_t extras() const noexcept { return fExtras; }
    void setExtras(uint32_t extras) noexcept { fExtras = extras; }
    const char* name() const noexcept { return fName.get(); }
    unsigned index() const noexcept { return fIndex; }
    uint32_t objectSize() const noexcept { return fSize; }
    /// Whether the live objects are listed (built with kDetailed).
    bool hasObjectList() const noexcept { return fObjects != nullptr; }

    /// Prints the statistics on `out` at `detail` (see the formats in the source). `object` is
    /// accepted and not used.
    void print(void* object, eDetail detail, TdebugOutput& out) const;
    /// Prints "<size> bytes for <name>" and a line end.
    void printSize(TdebugOutput& out) const;

    /// Appends `stats` to fsStats (creating it) and returns its index.
    static unsigned sRegisterObject(TobjectStats& stats);
    /// Prints every registered entry at `detail` (a header first for kTable), skipping entries
    /// that never created an object unless `showEmpty`, and adds each printed entry's remaining
    /// objects to `remaining` (which the caller initialises). True when every index named an
    /// entry (false when one was destroyed).
    static unsigned char sDisplay(TdebugOutput& out, eDetail detail, unsigned char showEmpty,
                                  unsigned int& remaining);
    /// sDisplay on the standard error sink.
    static unsigned char sDisplay(eDetail detail, unsigned char showEmpty, unsigned int& remaining);
    /// As sDisplay for the entries named `name` (header included for kTable); true when one was
    /// found.
    static unsigned char sDisplayOne(TdebugOutput& out, const char* name, eDetail detail,
                                     unsigned char showEmpty, unsigned int& remaining);
    /// As sDisplay for entry `index`, with no header; false when there is no such entry.
    static unsigned char sDisplayOne(TdebugOutput& out, unsigned int index, eDetail detail,
                                     unsigned char showEmpty, unsigned int& remaining);
    static unsigned char sDisplayOne(const char* name, eDetail detail, unsigned char showEmpty,
                                     unsigned int& remaining);
    static unsigned char sDisplayOne(unsigned int index, eDetail detail, unsigned char showEmpty,
                                     unsigned int& remaining);
    /// printSize of every entry, on `out` or the standard error sink.
    static void sDisplaySizes();
    static void sDisplaySizes(TdebugOutput& out);
    /// printSize of every entry named `name`, or of entry `index`; false when there is none.
    static unsigned char sDisplaySize(const char* name);
    static unsigned char sDisplaySize(unsigned int index);
    static unsigned char sDisplaySize(TdebugOutput& out, const char* name);
    static unsigned char sDisplaySize(TdebugOutput& out, unsigned int index);
    /// reset(null) on every entry.
    static void sReset();
    /// reset(null) on every entry named `name`, or on entry `index`; false when there is none.
    static unsigned char sResetOne(const char* name);
    static unsigned char sResetOne(unsigned int index);

    /// Every statistics object ever registered, by index; a destroyed one leaves a null slot.
    /// Null until the first registration.
    static TobjectStatsArray* fsStats;

private:
    // The entry at `index`, or null.
    static TobjectStats* entry(unsigned index) noexcept;

    std::unique_ptr<char[]> fName;
    unsigned fIndex = 0;
    uint32_t fHeapCreates = 0;
    uint32_t fHeapDestroys = 0;
    uint32_t fStackCreates = 0;
    uint32_t fStackDestroys = 0;
    uint32_t fExtras = 0;
    uint32_t fSize;
    // The live heap and stack objects, by address; present only at kDetailed.
    std::unique_ptr<TvoidPtrSortedArray> fObjects;
    std::unique_ptr<TvoidPtrSortedArray> fStackObjects;
};
