// The resource figures, each read fresh from the platform (except the processor count, which
// does not change under a running process in any way the callers could use).
#include <foundation/memory/TresourceQuery.h>

#include <foundation/string/Tstring.h>

#include "foundation/platform/clock.h"
#include "foundation/platform/memoryStatus.h"

#include <climits>
#include <cstdint>

namespace platform = foundation::platform;

namespace {

// Saturates a 64-bit count to LONG_MAX instead of letting the cast wrap; where long is 32 bits, 5
// GiB gives LONG_MAX rather than a negative figure.
long clamp(uint64_t n) {
    return n > static_cast<uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(n);
}

// Read while the library loads, before any caller can ask.
const double theStartSeconds = platform::monotonicSeconds();

} // namespace

TresourceQuery::~TresourceQuery() = default;

long TresourceQuery::getMemoryFree() {
    return clamp(platform::machineMemory().physicalAvailable);
}

long TresourceQuery::getSwapFree() {
    return clamp(platform::machineMemory().swapFree);
}

long TresourceQuery::getSwapMax() {
    return clamp(platform::machineMemory().swapTotal);
}

// One reading serves both fields, so the difference is taken from a single snapshot; total 8 GiB
// with 3 GiB free gives 5 GiB.
long TresourceQuery::getSwapReserved() {
    const platform::MachineMemory m = platform::machineMemory();
    // A torn or odd /proc reading must not give a negative figure.
    return m.swapTotal > m.swapFree ? clamp(m.swapTotal - m.swapFree) : 0;
}

long TresourceQuery::getSwapLogical() {
    return clamp(platform::machineMemory().physicalTotal);
}

long TresourceQuery::getMemoryHeap() {
    return clamp(platform::processMemory().usedBytes);
}

long TresourceQuery::getMaxResidentSize() {
    return clamp(platform::processMemory().peakResidentBytes);
}

// Either pointer may be null and is then skipped; `other` is always set to 0.
void TresourceQuery::getPageFaults(long* faults, long* other) {
    if (faults)
        *faults = clamp(platform::processMemory().pageFaults);
    if (other)
        *other = 0;
}

// Null pointers are skipped; both figures are always 0.
void TresourceQuery::getBlockIO(long* in, long* out) {
    if (in)
        *in = 0;
    if (out)
        *out = 0;
}

long TresourceQuery::getDiskFree(const char* path) {
    return clamp(platform::diskFreeBytes(path));
}

// The static local is initialized once, on the first call, and the language makes that
// initialization thread-safe; later calls return the stored value.
long TresourceQuery::getNumberOfCPUs() {
    static const long count = static_cast<long>(platform::processorCount());
    return count;
}

long TresourceQuery::getNumberOfUnrestrictedCPUs() {
    return getNumberOfCPUs();
}

// Unknown type codes give an empty string, not null, so callers can assign the result straight
// into a Tstring.
const char* TresourceQuery::processorName(long type) {
    switch (type) {
    case 386:
        return "Intel 80386";
    case 486:
        return "Intel 80486";
    case 586:
        return "Intel Pentium(R) Processor or higher";
    case 4000:
        return "MIPS R4000 Processor";
    case 21064:
        return "DEC ALPHA 21604 Processor";
    default:
        return "";
    }
}

// Always returns true, even when the type is unknown and the name comes out empty.
bool TresourceQuery::getBoardType(Tstring& name) {
    name = processorName(platform::processorType());
    return true;
}

bool TresourceQuery::getCpuType(Tstring& name) {
    return getBoardType(name);
}

// Splits the monotonic reading taken at library load; 12.25 seconds gives tv_sec 12 and tv_usec
// 250000, with the fraction truncated.
TresourceQuery::Ttimeval TresourceQuery::startTime() {
    Ttimeval t{};
    const double seconds = theStartSeconds;
    t.tv_sec = static_cast<long>(seconds);
    t.tv_usec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e6);
    return t;
}
