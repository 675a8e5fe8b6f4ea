// The tracked allocator and the exported mmap functions. Small blocks come from the C heap, large
// ones (31744 bytes and more) from anonymous mappings, which arrive zero-filled and are resized by
// mremap without copying. Every block is registered (address -> size, label, source), which is
// what lets a block be released and resized by its address alone and what the per-label reports
// are made from. The allocator opens itself at its first use rather than while the library loads,
// so that its switches are read from the settings store only when a program actually allocates;
// before that nothing has been handed out, so no block can outlive a change of mode.
//
// The registry and the counters are guarded by one spin lock, which keeps threads that each own
// their own arrays from corrupting the shared table; while the process has only one thread it is
// not taken at all (see Guard). No system or heap call is made while it is held, except the
// registry's own table growth.
#include <foundation/memory/Tallocator.h>

#include <foundation/container/TstringArray.h>
#include <foundation/core/Texception.h>
#include <foundation/core/Treporter.h>
#include <foundation/memory/TresourceQuery.h>
#include <foundation/memory/mmap.h>
#include <foundation/string/Tstring.h>

#include "foundation/environment/TQuonRegNTPrivate.h"
#include "foundation/memory/TallocatorPrivate.h"
#include "foundation/memory/blockRegistry.h"
#include "foundation/platform/clock.h"
#include "foundation/platform/memoryStatus.h"
#include "foundation/platform/standardError.h"
#include "foundation/platform/threads.h"
#include "foundation/platform/virtualMemory.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace platform = foundation::platform;
using foundation::detail::BlockRegistry;
using foundation::detail::TmallocAllocatorAccess;

namespace {

class SpinLock {
public:
    void lock() noexcept {
        while (fTaken.exchange(true, std::memory_order_acquire))
            while (fTaken.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    void unlock() noexcept { fTaken.store(false, std::memory_order_release); }

private:
    std::atomic<bool> fTaken{false};
};

// Holds the lock for a scope, unless the process has only ever had one thread: then nobody can
// contend for it, and the atomic exchange, which also stops the processor from overlapping the
// cache misses of one call with those of the next, is skipped (as the C library does for its own
// heap). A section under the lock never starts a thread, so a process that is single-threaded
// when the section begins still is when it ends.
class Guard {
public:
    explicit Guard(SpinLock& lock) noexcept : fLock(lock), fTaken(!platform::singleThreaded()) {
        if (fTaken)
            fLock.lock();
    }
    ~Guard() {
        if (fTaken)
            fLock.unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    SpinLock& fLock;
    const bool fTaken;
};

// The allocator's state. Constant-initialised and never destroyed: arrays are released by static
// destructors of other libraries and programs, after any object of ours could have gone.
struct State {
    SpinLock lock;
    BlockRegistry blocks;
    uint64_t largeBytes = 0;     // live bytes from mapped memory
    uint64_t peakLargeBytes = 0; // their peak since the last report
    uint64_t heapAtPeak = 0;     // memory use of the process when that peak was reached
    uint64_t reportedFaults = 0; // page faults at the last report
    uint64_t reportedPeakResident = 0;
    bool measured = false; // whether the free memory was measured since opening
};
constinit State theState;

std::atomic<bool> theOpened{false};
constinit std::mutex theOpening;

// Process-wide settings of the allocator (what the class publishes through its accessors).
unsigned char fsUseMalloc = 1;
unsigned int fsPageSize = 16;
unsigned int fsMask = 15;
long fsTotalFree = 0;
long fsTotalMemory = 0;
long fsLastFreeMemQueryTime = 0;
Tmmap* fsMapZeroedMemory = nullptr;
Tmmap* fsMapDiskFile = nullptr;

// The handle that marks blocks from mapped memory.
Tmmap theZeroedMemory{};

// A disk-backed mapping: its handle, its open file and the temporary file's name.
struct DiskFileMap {
    Tmmap handle{};
    std::FILE* file = nullptr;
    std::string path;
};
DiskFileMap* theDiskFileMap = nullptr;

constexpr char kRule[] = "====================================\n";

// What the new-handler throws: a TmemoryException, which is what the library's callers catch,
// that is also a std::bad_alloc, which is all that the standard lets a new-handler throw (the
// non-throwing forms of operator new catch it and answer null instead of terminating).
class NewHandlerFailure : public TmemoryException, public std::bad_alloc {};

[[noreturn]] void throwMemoryException() {
    throw NewHandlerFailure();
}

// The new-handler is installed while the library loads, unless the program already has one.
struct NewHandlerInstaller {
    NewHandlerInstaller() {
        if (!std::get_new_handler())
            std::set_new_handler(throwMemoryException);
    }
} theNewHandlerInstaller;

void ensureOpen() {
    if (!theOpened.load(std::memory_order_acquire))
        TmallocAllocatorAccess::ensureOpen();
}

// A refusal of the C heap: the new-handler decides, as it does for operator new; it normally
// throws TmemoryException. Without one, TmemoryException.
void* heapAllocate(size_t size) {
    for (;;) {
        if (void* block = std::malloc(size))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw TmemoryException();
        handler();
    }
}

long nowSeconds() {
    double seconds = platform::monotonicSeconds();
    return seconds >= static_cast<double>(LONG_MAX) ? LONG_MAX : static_cast<long>(seconds);
}

// Whether `bytes` lies below the estimate `free` (which may have gone negative).
bool below(uint64_t bytes, long free) {
    return free > 0 && bytes < static_cast<uint64_t>(free);
}

long clampToLong(uint64_t n) {
    return n > static_cast<uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(n);
}

__attribute__((format(printf, 2, 3))) void appendf(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0)
        out.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n)
                                                                  : sizeof buffer - 1);
}

double megabytes(uint64_t bytes) {
    return static_cast<double>(bytes) / 1000000.0;
}

void writeErrorText(const std::string& text) {
    std::FILE* out = platform::errorStream();
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

void reportClash(const void* block) {
    std::string text;
    appendf(text, "Invalid entry in mmapAlloc %lx\n",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block)));
    writeErrorText(text);
}

// Registers a new block, under the lock. An address that is registered already belonged to a
// block that was released behind the allocator's back: the clash is reported and the stale record
// is replaced, since keeping it would later release the new block as the old one was made.
// False when the registry cannot grow.
bool registerLocked(const Tmmap& record, bool& clash) {
    bool fresh = false;
    Tmmap* slot = theState.blocks.claim(record.fAddress, fresh);
    if (!slot)
        return false;
    if (!fresh) {
        clash = true;
        if (slot->fMapping == fsMapZeroedMemory && slot->fMapping) {
            theState.largeBytes -= slot->fSize;
            fsTotalFree += clampToLong(slot->fSize);
        }
    }
    *slot = record;
    return true;
}

// Registers a heap block; a block that cannot be registered is given back and refused.
void* registerHeapBlock(void* block, size_t size, const char* label) {
    bool clash = false, registered;
    {
        Guard guard(theState.lock);
        registered = registerLocked(Tmmap{size, block, label, nullptr, size}, clash);
    }
    if (clash)
        reportClash(block);
    if (!registered) {
        std::free(block);
        throw TmemoryException();
    }
    return block;
}

// Bytes past `keep` in the last page of a shrunk mapping would come back when it grows again;
// clear them so that grown bytes read as zero, as in a fresh mapping.
void clearTail(void* block, size_t oldSize, size_t keep) {
    if (keep >= oldSize)
        return;
    size_t page = platform::pageSize();
    size_t pageEnd = (keep + page - 1) & ~(page - 1);
    size_t end = pageEnd < oldSize ? pageEnd : oldSize;
    if (end > keep)
        std::memset(static_cast<char*>(block) + keep, 0, end - keep);
}

// Adds `delta` bytes of mapped memory to the counters, under the lock; true when the peak rose.
bool countLargeLocked(int64_t delta) {
    theState.largeBytes += static_cast<uint64_t>(delta);
    fsTotalFree -= static_cast<long>(delta);
    if (theState.largeBytes > theState.peakLargeBytes) {
        theState.peakLargeBytes = theState.largeBytes;
        return true;
    }
    return false;
}

void notePeak() {
    uint64_t used = static_cast<uint64_t>(TresourceQuery::getMemoryHeap());
    Guard guard(theState.lock);
    theState.heapAtPeak = used;
}

std::string statisticsReport();
long measureFreeMemory(bool force);

// Exhaustion of a large request: a report and TmemoryException, unless the setting says that
// callers test for null.
void outOfMemory(size_t size) {
    if (foundation::detail::peekSetting("QUON_NO_MEMORY_EXCEPTION"))
        return;
    if (theErrorHandler)
        theErrorHandler->reportError(Tstring("Free memory is low. Memory exception thrown"));
    std::string text;
    text += kRule;
    text += "Cause of memory exception\n";
    text += kRule;
    appendf(text, "%8.3f Mb\tFree Memory\n",
            megabytes(static_cast<uint64_t>(TresourceQuery::getMemoryFree())));
    appendf(text, "%8.3f Mb\tFree Swap\n",
            megabytes(static_cast<uint64_t>(TresourceQuery::getSwapFree())));
    appendf(text, "%8.3f Mb\tSize of alloc\n", megabytes(size));
    appendf(text, "%8.3f Mb\tLow Memory Threshold\n",
            megabytes(TmallocAllocator::kLowMemoryThreshold));
    text += kRule;
    text += "Memory use when exception was thrown\n";
    text += kRule;
    text += statisticsReport();
    writeErrorText(text);
    throw TmemoryException();
}

void* allocateLarge(size_t size, const char* label) {
    const size_t rounded = TmallocAllocator::pageAlign(size);
    if (!below(rounded, TmallocAllocator::setFreeMemory(0))) {
        platform::trimHeap();
        if (!below(rounded, TmallocAllocator::setFreeMemory(1)))
            outOfMemory(rounded);
    }
    void* block = platform::mapZeroed(rounded);
    if (!block) {
        int code = errno;
        writeErrorText(std::string("mmap: ") + std::strerror(code) + "\n");
        outOfMemory(rounded);
        return nullptr;
    }
    bool clash = false, registered, peak = false;
    {
        Guard guard(theState.lock);
        registered = registerLocked(Tmmap{rounded, block, label, fsMapZeroedMemory, size}, clash);
        if (registered)
            peak = countLargeLocked(static_cast<int64_t>(rounded));
    }
    if (clash)
        reportClash(block);
    if (!registered) {
        platform::unmap(block, rounded);
        outOfMemory(rounded);
        return nullptr;
    }
    if (peak)
        notePeak();
    return block;
}

// The registry's labels with the bytes under each, in the registry's order. Blocks allocated
// without a label are listed together under kUnlabelled, so that the lines add up to every
// registered byte.
std::vector<std::pair<const char*, uint64_t>> bytesByLabel() {
    std::vector<std::pair<const char*, uint64_t>> labels;
    Guard guard(theState.lock);
    theState.blocks.forEach([&](const Tmmap& record) {
        const char* named = record.fLabel ? record.fLabel : TmallocAllocator::kUnlabelled;
        for (auto& [label, bytes] : labels) {
            if (label == named || std::strcmp(label, named) == 0) {
                bytes += record.fSize;
                return;
            }
        }
        labels.emplace_back(named, record.fSize);
    });
    return labels;
}

std::vector<std::string> statisticsLines() {
    std::vector<std::string> lines;
    const auto labels = bytesByLabel();
    std::string line;
    appendf(line, "%8.3f Mb\tCurrent\n",
            megabytes(static_cast<uint64_t>(TresourceQuery::getMemoryHeap())));
    lines.push_back(std::move(line));
    for (const auto& [label, bytes] : labels) {
        line.clear();
        appendf(line, "%8.3f Mb\t", megabytes(bytes));
        line += label;
        line += '\n';
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string statisticsReport() {
    ensureOpen();
    std::string text = kRule;
    const platform::ProcessMemory process = platform::processMemory();
    uint64_t heapAtPeak, peak;
    bool faultsGrew, peakResidentChanged;
    uint64_t faultGrowth;
    {
        Guard guard(theState.lock);
        faultsGrew = process.pageFaults > theState.reportedFaults;
        faultGrowth = process.pageFaults - theState.reportedFaults;
        theState.reportedFaults = process.pageFaults;
        peakResidentChanged = process.peakResidentBytes != theState.reportedPeakResident;
        theState.reportedPeakResident = process.peakResidentBytes;
        heapAtPeak = theState.heapAtPeak;
        peak = theState.peakLargeBytes;
        theState.peakLargeBytes = theState.largeBytes;
    }
    if (faultsGrew)
        appendf(text, "%8llu\tPage faults\n", static_cast<unsigned long long>(faultGrowth));
    if (peakResidentChanged)
        appendf(text, "%8.3f Mb\tMax resident size\n", megabytes(process.peakResidentBytes));
    appendf(text, "%8.3f Mb\tPeak total size(Estimated)\n", megabytes(heapAtPeak));
    appendf(text, "%8.3f Mb\tPeak arena size\n", megabytes(peak));
    text += kRule;
    for (const std::string& line : statisticsLines())
        text += line;
    text += kRule;
    platform::trimHeap();
    return text;
}

} // namespace

namespace foundation::detail {

void TmallocAllocatorAccess::ensureOpen() {
    std::lock_guard<std::mutex> guard(theOpening);
    if (theOpened.load(std::memory_order_relaxed))
        return;
    fsMapZeroedMemory = TmallocAllocator::open(nullptr);
    theOpened.store(true, std::memory_order_release);
}

void TmallocAllocatorAccess::reopen() {
    std::lock_guard<std::mutex> guard(theOpening);
    theOpened.store(false, std::memory_order_release);
    Guard lock(theState.lock);
    fsUseMalloc = 1;
    fsMapZeroedMemory = nullptr;
    theState.measured = false;
    theState.reportedFaults = 0;
    theState.reportedPeakResident = 0;
    theState.heapAtPeak = 0;
    theState.peakLargeBytes = theState.largeBytes;
}

std::optional<Tmmap> TmallocAllocatorAccess::registered(const void* block) {
    Guard guard(theState.lock);
    if (const Tmmap* record = theState.blocks.find(block))
        return *record;
    return std::nullopt;
}

size_t TmallocAllocatorAccess::registeredCount() {
    Guard guard(theState.lock);
    return theState.blocks.count();
}

uint64_t TmallocAllocatorAccess::largeBlockBytes() {
    Guard guard(theState.lock);
    return theState.largeBytes;
}

uint64_t TmallocAllocatorAccess::peakLargeBlockBytes() {
    Guard guard(theState.lock);
    return theState.peakLargeBytes;
}

void TmallocAllocatorAccess::adoptDiskFile(std::FILE* file, const char* path) {
    TmallocAllocator::purge();
    theDiskFileMap = new DiskFileMap;
    theDiskFileMap->file = file;
    theDiskFileMap->path = path ? path : "";
    fsMapDiskFile = &theDiskFileMap->handle;
}

} // namespace foundation::detail

Tallocator::~Tallocator() = default;

TmallocAllocator sMallocAllocator;

Tmmap* TmallocAllocator::open(const char*) {
    fsUseMalloc = foundation::detail::peekSetting("QUON_USE_MALLOC") ? 1 : 0;
    const platform::MachineMemory machine = platform::machineMemory();
    fsTotalMemory = clampToLong(machine.swapTotal + machine.physicalTotal);
    measureFreeMemory(true);
    if (fsUseMalloc)
        return nullptr;
    fsPageSize = 16;
    fsMask = 15;
    return &theZeroedMemory;
}

void* TmallocAllocator::allocate(unsigned int size, const char* name) {
    return alloc(size, name ? name : kDefaultLabel);
}

void TmallocAllocator::free(void* block, unsigned int) {
    mmapFree(block);
}

void* TmallocAllocator::alloc(size_t size, const char* name) {
    ensureOpen();
    if (fsUseMalloc) {
        void* block = std::malloc(size);
        return block || size == 0 ? block : heapAllocate(size);
    }
    if (size == 0)
        return nullptr;
    if (size < kLargeBlockBytes)
        return registerHeapBlock(heapAllocate(size), size, name);
    return allocateLarge(size, name);
}

void* TmallocAllocator::realloc(void* block, size_t size, const char* name) {
    return mmapRealloc(block, size, name);
}

void TmallocAllocator::purge() {
    if (!fsMapDiskFile)
        return;
    if (theDiskFileMap->file)
        std::fclose(theDiskFileMap->file);
    if (!theDiskFileMap->path.empty())
        std::remove(theDiskFileMap->path.c_str());
    delete theDiskFileMap;
    theDiskFileMap = nullptr;
    fsMapDiskFile = nullptr;
}

long TmallocAllocator::setFreeMemory(unsigned char force) {
    ensureOpen();
    return measureFreeMemory(force != 0);
}

namespace {

long measureFreeMemory(bool force) {
    const long now = nowSeconds();
    {
        Guard guard(theState.lock);
        // A measurement is trusted for its lifetime from when it was made; a read from the cache
        // does not renew it, or a steady stream of requests would never see the machine change.
        if (!force && theState.measured && now >= fsLastFreeMemQueryTime &&
            now - fsLastFreeMemQueryTime < TmallocAllocator::kFreeMemoryLifetime)
            return fsTotalFree;
    }
    const platform::MachineMemory machine = platform::machineMemory();
    uint64_t free = machine.physicalAvailable + machine.swapFree;
    if (free < machine.physicalAvailable)
        free = UINT64_MAX;
    const uint64_t reserve = static_cast<uint64_t>(TmallocAllocator::kLowMemoryThreshold);
    Guard guard(theState.lock);
    fsTotalFree = free <= reserve ? 0 : clampToLong(free - reserve);
    fsLastFreeMemQueryTime = now;
    theState.measured = true;
    return fsTotalFree;
}

} // namespace

long TmallocAllocator::freeMemory() {
    ensureOpen();
    Guard guard(theState.lock);
    return fsTotalFree;
}

bool TmallocAllocator::checkFreeMemory(long n) {
    ensureOpen();
    return n < setFreeMemory(0);
}

long TmallocAllocator::adjustFreeMemory(long delta) {
    ensureOpen();
    Guard guard(theState.lock);
    fsTotalFree += delta;
    return fsTotalFree;
}

long TmallocAllocator::totalMemory() {
    ensureOpen();
    return fsTotalMemory;
}

unsigned int TmallocAllocator::pageSize() {
    return fsPageSize;
}

unsigned int TmallocAllocator::mask() {
    return fsMask;
}

size_t TmallocAllocator::pageAlign(size_t n) {
    if (n > SIZE_MAX - fsMask)
        return SIZE_MAX;
    return (n + fsMask) & ~static_cast<size_t>(fsMask);
}

bool TmallocAllocator::useMalloc() {
    ensureOpen();
    return fsUseMalloc != 0;
}

Tmmap* TmallocAllocator::mapZeroedMemory() {
    ensureOpen();
    return fsMapZeroedMemory;
}

Tmmap* TmallocAllocator::mapDiskFile() {
    return fsMapDiskFile;
}

void TmallocAllocator::printStatistics(std::ostream& os) {
    os << statisticsReport();
}

void TmallocAllocator::getStatistics(TstringArray& lines) {
    ensureOpen();
    for (const std::string& line : statisticsLines())
        lines.addLast(Tstring(line.c_str()));
}

void TmallocAllocator::printFootPrint(std::ostream& os, const char*) {
    printStatistics(os);
}

// ---- the exported functions ----

void* mmapAlloc(size_t size, const char* label) {
    return TmallocAllocator::alloc(size, label);
}

size_t mmapFree(void* block) {
    ensureOpen();
    if (fsUseMalloc) {
        std::free(block);
        return 0;
    }
    if (!block)
        return 0;
    Tmmap record;
    {
        Guard guard(theState.lock);
        Tmmap* found = theState.blocks.find(block);
        if (!found)
            return 0;
        record = *found;
        theState.blocks.erase(found);
        if (record.fMapping)
            countLargeLocked(-static_cast<int64_t>(record.fSize));
    }
    if (record.fMapping)
        platform::unmap(block, record.fSize);
    else
        std::free(block);
    return record.fSize;
}

void* mmapRealloc(void* block, size_t size, const char* label) {
    ensureOpen();
    // A block resized to nothing keeps one byte: the C heap would release it and answer null,
    // which callers take for a refusal that left the old block in place.
    if (fsUseMalloc)
        return std::realloc(block, size ? size : 1);
    if (!block)
        return TmallocAllocator::alloc(size, label);
    if (size == 0)
        size = 1;
    Tmmap old;
    {
        Guard guard(theState.lock);
        Tmmap* found = theState.blocks.find(block);
        if (!found)
            return nullptr;
        old = *found;
    }
    const bool oldLarge = old.fMapping != nullptr;
    const bool newLarge = size >= TmallocAllocator::kLargeBlockBytes;

    if (!oldLarge && !newLarge) {
        // The record leaves the registry while the heap may release the old address, so that
        // another thread that is given that address meanwhile does not find it taken.
        {
            Guard guard(theState.lock);
            theState.blocks.erase(theState.blocks.find(block));
        }
        void* moved = std::realloc(block, size);
        if (!moved) {
            Guard guard(theState.lock);
            theState.blocks.insert(old); // its slot was just freed, so this cannot fail
            return nullptr;
        }
        return registerHeapBlock(moved, size, moved == block ? old.fLabel : label);
    }
    if (!oldLarge) {
        void* fresh = TmallocAllocator::alloc(size, label);
        if (!fresh)
            return nullptr;
        std::memcpy(fresh, block, old.fSize);
        {
            Guard guard(theState.lock);
            if (Tmmap* found = theState.blocks.find(block))
                theState.blocks.erase(found);
        }
        std::free(block);
        return fresh;
    }
    if (!newLarge) {
        void* fresh = std::malloc(size);
        if (!fresh)
            return nullptr;
        std::memcpy(fresh, block, size);
        mmapFree(block);
        return registerHeapBlock(fresh, size, label);
    }
    const size_t rounded = TmallocAllocator::pageAlign(size);
    if (rounded == SIZE_MAX)
        return nullptr;
    {
        Guard guard(theState.lock);
        theState.blocks.erase(theState.blocks.find(block));
    }
    void* moved = platform::remap(block, old.fSize, rounded, true);
    if (!moved) {
        Guard guard(theState.lock);
        theState.blocks.insert(old);
        return nullptr;
    }
    clearTail(moved, old.fSize, size);
    bool clash = false, peak;
    {
        Guard guard(theState.lock);
        registerLocked(
            Tmmap{rounded, moved, moved == block ? old.fLabel : label, fsMapZeroedMemory, size},
            clash);
        peak = countLargeLocked(static_cast<int64_t>(rounded) - static_cast<int64_t>(old.fSize));
    }
    if (clash)
        reportClash(moved);
    if (peak)
        notePeak();
    return moved;
}

bool mmapGrow(void* block, size_t size) {
    ensureOpen();
    if (fsUseMalloc || !block || size < TmallocAllocator::kLargeBlockBytes)
        return false;
    Tmmap old;
    {
        Guard guard(theState.lock);
        Tmmap* found = theState.blocks.find(block);
        if (!found || !found->fMapping)
            return false;
        old = *found;
    }
    const size_t rounded = TmallocAllocator::pageAlign(size);
    if (rounded == SIZE_MAX)
        return false;
    if (rounded > old.fSize && !below(rounded - old.fSize, TmallocAllocator::setFreeMemory(0)))
        return false;
    if (!platform::remap(block, old.fSize, rounded, false))
        return false;
    clearTail(block, old.fSize, size);
    bool peak;
    {
        Guard guard(theState.lock);
        Tmmap* found = theState.blocks.find(block);
        found->fSize = rounded;
        found->fRequested = size;
        peak = countLargeLocked(static_cast<int64_t>(rounded) - static_cast<int64_t>(old.fSize));
    }
    if (peak)
        notePeak();
    return true;
}

size_t mmapSize(const void* block) {
    ensureOpen();
    Guard guard(theState.lock);
    const Tmmap* found = theState.blocks.find(block);
    return found ? found->fRequested : 0;
}
