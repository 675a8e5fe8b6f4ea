// Memory figures from /proc and getrusage. The /proc texts are parsed defensively: a line that
// does not read as a number is ignored, and numbers too large for 64 bits saturate, so a strange
// kernel (or a test's hostile text) gives missing figures rather than wrong ones.
#include "foundation/platform/memoryStatus.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace foundation::platform {
namespace {

// Holds the test's fake figures, stored with release and loaded with acquire, so the fields a test
// fills before setFakeMemoryStatus are visible to readers. Null means the real /proc and
// getrusage.
std::atomic<const FakeMemoryStatus*> theFake{nullptr};

// The whole of a /proc file (they report a size of 0, so read until the end); bounded so that a
// runaway file cannot take all memory.
std::optional<std::string> readProcFile(const char* path) {
    // Mode "re" opens the file with close-on-exec (the glibc 'e' flag).
    std::FILE* file = std::fopen(path, "re");
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    size_t got;
    // Reading stops once 4 MiB are held, so the text ends at most one buffer past that.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (4u << 20))
        text.append(buffer, got);
    // A read error yields no text, so every field comes out missing rather than taken from a
    // partial file.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return std::nullopt;
    return text;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t saturatingMultiply(uint64_t a, uint64_t b) {
    // The b != 0 test avoids dividing by zero; any product above UINT64_MAX becomes UINT64_MAX.
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Reads the unsigned decimal number at text[pos...], saturating; false when there is none.
bool readNumber(const std::string& text, size_t& pos, uint64_t& value) {
    // Digits are folded in with saturation. "123 kB" gives 123 with pos on the space, and a
    // 30-digit number gives UINT64_MAX rather than wrapping.
    size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = saturatingAdd(saturatingMultiply(value, 10), static_cast<uint64_t>(text[pos] - '0'));
        ++pos;
    }
    return pos > start;
}

std::optional<uint64_t> field(const std::optional<std::string>& text, const char* name) {
    // A file that could not be read makes every field missing.
    return text ? procField(*text, name) : std::nullopt;
}

} // namespace

// Takes the first line that starts with name directly followed by ':' ("MemTotalX:" does not
// match) and reads "number" or "number kB", with blanks allowed around. "MemTotal:   16 kB" gives
// 16384. Any other unit or trailing text gives nullopt, and the first matching line decides even
// when it fails.
std::optional<uint64_t> procField(const std::string& text, const char* name) {
    const size_t nameLength = std::strlen(name);
    size_t line = 0;
    while (line < text.size()) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos)
            end = text.size();
        // The test end - line > nameLength ensures the ':' lies inside this line.
        if (end - line > nameLength && text.compare(line, nameLength, name) == 0 &&
            text[line + nameLength] == ':') {
            size_t pos = line + nameLength + 1;
            while (pos < end && isBlank(text[pos]))
                ++pos;
            uint64_t value;
            if (!readNumber(text, pos, value) || pos > end)
                return std::nullopt;
            while (pos < end && isBlank(text[pos]))
                ++pos;
            if (pos == end)
                return value;
            if (end - pos == 2 && text.compare(pos, 2, "kB") == 0)
                return saturatingMultiply(value, 1024);
            return std::nullopt;
        }
        line = end + 1;
    }
    return std::nullopt;
}

void setFakeMemoryStatus(const FakeMemoryStatus* fake) noexcept {
    theFake.store(fake, std::memory_order_release);
}

MachineMemory machineMemory() {
    const FakeMemoryStatus* fake = theFake.load(std::memory_order_acquire);
    const std::optional<std::string> meminfo =
        fake ? fake->meminfo : readProcFile("/proc/meminfo");
    MachineMemory m;
    // Figures that are missing or unreadable become 0.
    m.physicalTotal = field(meminfo, "MemTotal").value_or(0);
    if (auto available = field(meminfo, "MemAvailable")) {
        m.physicalAvailable = *available;
    } else {
        // Kernels before 3.14 do not estimate it; free memory and the caches it could reclaim
        // are the closest figure they give.
        m.physicalAvailable =
            saturatingAdd(saturatingAdd(field(meminfo, "MemFree").value_or(0),
                                        field(meminfo, "Buffers").value_or(0)),
                          field(meminfo, "Cached").value_or(0));
    }
    m.swapTotal = field(meminfo, "SwapTotal").value_or(0);
    m.swapFree = field(meminfo, "SwapFree").value_or(0);
    return m;
}

ProcessMemory processMemory() {
    const FakeMemoryStatus* fake = theFake.load(std::memory_order_acquire);
    const std::optional<std::string> status =
        fake ? fake->selfStatus : readProcFile("/proc/self/status");
    bool haveUsage = false;
    uint64_t faults = 0, maxResidentKiB = 0;
    if (fake) {
        haveUsage = fake->hasResourceUsage;
        faults = saturatingAdd(fake->minorFaults, fake->majorFaults);
        maxResidentKiB = fake->maxResidentKiB;
    } else {
        struct rusage usage {};
        if (getrusage(RUSAGE_SELF, &usage) == 0) {
            haveUsage = true;
            faults = static_cast<uint64_t>(usage.ru_minflt) + static_cast<uint64_t>(usage.ru_majflt);
            maxResidentKiB = static_cast<uint64_t>(usage.ru_maxrss);
        }
    }
    ProcessMemory p;
    const uint64_t resident = field(status, "VmRSS").value_or(0);
    p.residentBytes = resident;
    // usedBytes also counts swapped-out pages: VmRSS plus VmSwap.
    p.usedBytes = saturatingAdd(resident, field(status, "VmSwap").value_or(0));
    // VmHWM comes first; otherwise the getrusage peak, in KiB, is scaled to bytes. With neither,
    // peakResidentBytes is not set here.
    if (auto peak = field(status, "VmHWM"))
        p.peakResidentBytes = *peak;
    else if (haveUsage)
        p.peakResidentBytes = saturatingMultiply(maxResidentKiB, 1024);
    // Minor plus major faults; 0 when getrusage failed.
    p.pageFaults = haveUsage ? faults : 0;
    return p;
}

void trimHeap() noexcept {
    // Asks malloc to return free heap memory to the system, keeping no padding.
    malloc_trim(0);
}

unsigned processorCount() noexcept {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; any count of 0 or less falls back to one processor.
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

// Reads only the first line starting "cpu family", which must be the name, blanks, ':', blanks and
// a number. A malformed line or no such line gives 0. Family 3 maps to 386, 4 to 486, 5 and above
// to 586, and others to 0, so "cpu family\t: 6" gives 586.
long processorType() {
    const FakeMemoryStatus* fake = theFake.load(std::memory_order_acquire);
    const std::optional<std::string> cpuinfo = fake ? fake->cpuinfo : readProcFile("/proc/cpuinfo");
    if (!cpuinfo)
        return 0;
    // "cpu family\t: 6": the x86 family number of the first processor listed.
    static constexpr char kName[] = "cpu family";
    const std::string& text = *cpuinfo;
    size_t line = 0;
    while (line < text.size()) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(line, sizeof kName - 1, kName) == 0) {
            size_t pos = line + sizeof kName - 1;
            while (pos < end && isBlank(text[pos]))
                ++pos;
            if (pos >= end || text[pos] != ':')
                return 0;
            ++pos;
            while (pos < end && isBlank(text[pos]))
                ++pos;
            uint64_t family;
            if (!readNumber(text, pos, family) || pos > end)
                return 0;
            if (family == 3)
                return 386;
            if (family == 4)
                return 486;
            return family >= 5 ? 586 : 0;
        }
        line = end + 1;
    }
    return 0;
}

uint64_t diskFreeBytes(const char* path) noexcept {
    struct statvfs fs {};
    if (!path || statvfs(path, &fs) != 0)
        return 0;
    // f_bavail counts blocks free to unprivileged users, in units of f_frsize, and the product
    // saturates. A null path or a failing statvfs gives 0.
    return saturatingMultiply(static_cast<uint64_t>(fs.f_bavail), static_cast<uint64_t>(fs.f_frsize));
}

} // namespace foundation::platform
