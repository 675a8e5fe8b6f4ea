// TnestedTimers: a small call-tree profiler. Code brackets regions with startNested(index) and
// stopNested(); the profiler accumulates time, calls and recursions per timer slot, records in
// which enclosing timer each one ran (a tree of at most 128 nesting nodes), gives a timer that
// runs under a different parent a slot of its own that shares its name (a context slot),
// estimates its own cost per call, and prints flat or nested reports on the standard output.
// All state is process-wide and fixed in size: nothing is allocated while timing.
#pragma once

#include <foundation/core/api.h>

/// The call-tree profiler; every member is static. Not thread safe.
class FOUNDATION_API TnestedTimers {
public:
    /// The report layouts of dump().
    enum TdumpOrder : int {
        kFlat = 0,         ///< one row per named slot, by slot number
        kNested = 1,       ///< the call tree, siblings in the order they were first called
        kNestedSorted = 2, ///< the call tree, siblings by decreasing time, with an OTHER row
        kNestedTotals = 3, ///< top level as kNestedSorted; below it each timer of a subtree once,
                           ///< with the time of all its context slots
    };
    /// A function that writes a description of a timer into a buffer of kDescriptionSize
    /// characters; reports show the description instead of the figures.
    using Tcallback = void (*)(char*);

    /// The number of timer slots and of nesting nodes.
    static constexpr int kSlotCount = 128;
    static constexpr int kNodeCount = 128;
    /// The size of the buffer a callback is given; its last character is always made NUL.
    static constexpr int kDescriptionSize = 256;

    TnestedTimers() = delete;

    /// The slot named `name` (its callback is replaced by `callback`), or a new one as
    /// getNextIndex. -1 when all slots are taken.
    static int getIndex(const char* name, Tcallback callback);
    /// The next free slot, searching from the one after the last given and wrapping; it gets a
    /// copy of `name` and `callback`. A slot given a null name stays free, so it may be given
    /// again. -1 when all 128 slots are taken.
    static int getNextIndex(const char* name, Tcallback callback);

    /// Starts slot `i`, or counts a recursion when it is running. Ignored outside 0..127.
    static void start(int i);
    /// Ends one level of slot `i` and returns the seconds since its start; when the outermost
    /// level ends, the interval and its time are counted. A slot that is not running is left
    /// unchanged and gives 0, as does a slot number outside 0..127.
    static double stop(int i);

    /// Starts slot `i` inside the innermost running nested timer, moving to (or making) the slot
    /// that stands for the same timer under this parent. When no slot or no nesting node is left
    /// for it, this timer and all it encloses run untimed until its matching stopNested.
    /// Ignored outside 0..127.
    static void startNested(int i);
    /// Stops the innermost nested timer, leaving it once its outermost level ends; returns the
    /// seconds of the interval, or 0 when no nested timer runs (or the one stopped was untimed).
    static double stopNested();

    /// Clears the figures of every slot and drops the call tree and the context slots; does
    /// nothing while a nested timer runs.
    static void reset();
    /// Clears the figures of slot `i` (start -1; no time, intervals, recursions; not running).
    static void reset(int i);
    /// Clears the figures of slots `first` to `last`, cut to 0..127.
    static void reset(int first, int last);

    /// The cumulative seconds of slot `i`, with those of all its context slots when
    /// `withContexts` is non-zero. 0 outside 0..127.
    static double getTime(int i, unsigned char withContexts);
    /// The completed intervals of slot `i`, likewise.
    static double getCount(int i, unsigned char withContexts);
    /// The recursions of slot `i`, likewise.
    static double getRecursions(int i, unsigned char withContexts);
    /// The estimated cost of one startNested/stopNested pair in seconds; 0 until a dump has
    /// estimated it.
    static double perCallOverhead();

    /// Prints a report on the standard output. The nested orders print nothing while a nested
    /// timer runs; an order outside 0..3 prints nothing.
    static void dump(TdumpOrder order);
};
