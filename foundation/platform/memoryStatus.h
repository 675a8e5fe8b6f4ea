// What the allocator and its reports need to know about memory: how much the machine has free
// (physical memory and swap, from /proc/meminfo), how much this process holds (resident size, its
// peak and page faults, from /proc/self/status and getrusage), the processors, free disk space,
// and a way to hand freed heap memory back to the system. The texts and figures can be replaced
// by a test, so that reports built on them come out the same on every machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace foundation::platform {

/// Memory of the whole machine, in bytes; 0 where the system does not say.
struct MachineMemory {
    uint64_t physicalTotal = 0;
    /// Memory that can be given to programs without swapping (MemAvailable; MemFree + Buffers +
    /// Cached on kernels that do not report it).
    uint64_t physicalAvailable = 0;
    uint64_t swapTotal = 0;
    uint64_t swapFree = 0;
};

/// Memory of this process; 0 where the system does not say.
struct ProcessMemory {
    /// Resident set size now (VmRSS).
    uint64_t residentBytes = 0;
    /// Peak resident set size (VmHWM, else the maximum resident size of getrusage).
    uint64_t peakResidentBytes = 0;
    /// Memory the process holds in RAM or in swap (VmRSS + VmSwap).
    uint64_t usedBytes = 0;
    /// Page faults so far, minor and major (getrusage).
    uint64_t pageFaults = 0;
};

MachineMemory machineMemory();
ProcessMemory processMemory();

/// Gives the unused top and free pages of the C heap back to the system (malloc_trim).
void trimHeap() noexcept;

/// Number of processors online, at least 1.
unsigned processorCount() noexcept;

/// The processor type in the numbering the callers use: 386, 486 or 586 (Pentium or later) for
/// x86 processors by their family, 0 when unknown or not x86.
long processorType();

/// Bytes of the file system holding `path` that an unprivileged caller may use; 0 when the path
/// cannot be examined.
uint64_t diskFreeBytes(const char* path) noexcept;

/// Readings that replace the system's, for tests. Each text stands for the whole of the named
/// file; a missing text is a file that cannot be read.
struct FakeMemoryStatus {
    std::optional<std::string> meminfo;    ///< /proc/meminfo
    std::optional<std::string> selfStatus; ///< /proc/self/status
    std::optional<std::string> cpuinfo;    ///< /proc/cpuinfo
    bool hasResourceUsage = false;         ///< whether getrusage answers
    uint64_t minorFaults = 0, majorFaults = 0;
    uint64_t maxResidentKiB = 0;           ///< getrusage's ru_maxrss
};

/// Makes the functions above read `fake` (not copied; it must outlive its use) instead of the
/// system; null restores the system.
void setFakeMemoryStatus(const FakeMemoryStatus* fake) noexcept;

/// The value of the field `name` of a /proc text of "Name:  value kB" lines, in bytes (a value
/// without the kB unit is taken as a count). Null when the field is missing or unreadable;
/// values beyond 64 bits saturate.
std::optional<uint64_t> procField(const std::string& text, const char* name);

} // namespace foundation::platform
