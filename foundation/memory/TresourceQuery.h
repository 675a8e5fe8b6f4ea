// Figures about the machine and this process that the allocator's estimate and memory reports
// use: free and total memory and swap, the process's memory use, peak resident size and page
// faults, free disk space, the processors, and when the library was loaded.
#pragma once

#include <foundation/core/api.h>

class Tstring;

/// Machine and process figures; all static. Memory figures are in bytes, 0 when the system does
/// not give them.
class FOUNDATION_API TresourceQuery {
public:
    /// Seconds and microseconds, with the fields of the system's timeval (kept apart from the
    /// system header, which callers of this one need not see).
    struct Ttimeval {
        long tv_sec;
        long tv_usec;
    };

    virtual ~TresourceQuery();

    /// Physical memory available to programs without swapping.
    static long getMemoryFree();
    /// Free swap.
    static long getSwapFree();
    /// Total swap.
    static long getSwapMax();
    /// Swap in use: total - free.
    static long getSwapReserved();
    /// Total physical memory.
    static long getSwapLogical();
    /// Memory this process holds, in RAM or in swap.
    static long getMemoryHeap();
    /// Peak resident size of this process.
    static long getMaxResidentSize();
    /// `faults` <- page faults of this process so far, `other` <- 0; either may be null.
    static void getPageFaults(long* faults, long* other);
    /// Both outputs 0; either may be null.
    static void getBlockIO(long* in, long* out);
    /// Bytes free to the caller on the file system holding `path`; 0 when it cannot be examined.
    static long getDiskFree(const char* path);
    /// Number of processors, measured once.
    static long getNumberOfCPUs();
    static long getNumberOfUnrestrictedCPUs();
    /// The processor's name by its type: 386 "Intel 80386", 486 "Intel 80486", 586 "Intel
    /// Pentium(R) Processor or higher", 4000 "MIPS R4000 Processor", 21064 "DEC ALPHA 21604
    /// Processor"; empty for other types. Always true.
    static bool getBoardType(Tstring& name);
    static bool getCpuType(Tstring& name);
    /// The name for a processor type, as above; empty for other types.
    static const char* processorName(long type);
    /// The monotonic clock's reading when the library was loaded.
    static Ttimeval startTime();
};
