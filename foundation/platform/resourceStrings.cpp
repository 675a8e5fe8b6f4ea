// Loads the resource library with dlopen so that a missing or damaged installation costs the
// texts, not the program: every look-up then answers an empty string.
#include "foundation/platform/resourceStrings.h"

#include "resources/QuonRes.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace foundation::platform {
namespace {

const char kLibraryName[] = FOUNDATION_RESOURCE_LIBRARY;

// Messages are looked up on any thread: the override (a test seam) is an atomic pointer, and the
// library is loaded once, by the first thread that asks, through a local static.
std::atomic<const QuonResTable*> theOverride{nullptr};

void* openNear(const std::string& directory) {
    std::string path = directory + "/" + kLibraryName;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

const QuonResTable* loadTable() {
    void* handle = nullptr;
    // The resource library is installed beside the foundation library; executables that link
    // the objects directly live in a bin directory next to lib.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&loadResourceString), &info) != 0 && info.dli_fname) {
        std::string self = info.dli_fname;
        std::string::size_type slash = self.rfind('/');
        std::string directory = slash == std::string::npos ? "." : self.substr(0, slash);
        handle = openNear(directory);
        if (!handle)
            handle = openNear(directory + "/../lib");
    }
    if (!handle)
        handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    using Entry = const QuonResTable* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "getQuonReshInstance"));
    return entry ? entry() : nullptr;
}

} // namespace

const QuonResTable* resourceTable() {
    if (const QuonResTable* table = theOverride.load(std::memory_order_acquire))
        return table;
    // Loaded once, by the first thread that asks (the others wait for it), and kept.
    static const QuonResTable* const loaded = loadTable();
    return loaded;
}

void setResourceTable(const QuonResTable* table) {
    theOverride.store(table, std::memory_order_release);
}

bool hasResourceString(int32_t number) {
    const QuonResTable* table = resourceTable();
    if (!table || !table->entries)
        return false;
    const QuonResEntry* begin = table->entries;
    const QuonResEntry* end = begin + table->count;
    const QuonResEntry* found = std::lower_bound(
        begin, end, number, [](const QuonResEntry& e, int32_t n) { return e.number < n; });
    return found != end && found->number == number && found->text;
}

size_t loadResourceString(int32_t number, char* buffer, size_t limit) {
    if (!buffer || limit == 0)
        return 0;
    buffer[0] = '\0';
    const QuonResTable* table = resourceTable();
    if (!table || !table->entries)
        return 0;
    const QuonResEntry* begin = table->entries;
    const QuonResEntry* end = begin + table->count;
    const QuonResEntry* found = std::lower_bound(
        begin, end, number, [](const QuonResEntry& e, int32_t n) { return e.number < n; });
    if (found == end || found->number != number || !found->text)
        return 0;
    size_t length = std::min(std::strlen(found->text), limit - 1);
    std::memcpy(buffer, found->text, length);
    buffer[length] = '\0';
    return length;
}

} // namespace foundation::platform
