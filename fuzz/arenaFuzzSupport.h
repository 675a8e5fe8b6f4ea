// What the arena fuzz targets share: a page source that serves pages from the heap, knows which
// addresses lie in a live page, and checks that every page comes back once with its own size.
#pragma once

#include <foundation/memory/Tallocator.h>

#include "fuzz/fuzzSupport.h"

#include <cstdlib>
#include <iterator>
#include <map>

namespace foundation::detail {

class FuzzPageSource : public Tallocator {
public:
    ~FuzzPageSource() override {
        FOUNDATION_FUZZ_CHECK(fLive.empty(), "pages were never given back");
    }
    void* allocate(unsigned int size, const char*) override {
        void* page = std::malloc(size);
        if (page)
            fLive[page] = size;
        return page;
    }
    void free(void* page, unsigned int size) override {
        auto entry = fLive.find(page);
        FOUNDATION_FUZZ_CHECK(entry != fLive.end(), "a page given back that was not handed out");
        FOUNDATION_FUZZ_CHECK(entry->second == size, "a page given back with another size");
        fLive.erase(entry);
        std::free(page);
    }
    /// Whether [p, p + n) lies inside one live page.
    bool holds(const void* p, size_t n) const {
        auto entry = fLive.upper_bound(const_cast<void*>(p));
        if (entry == fLive.begin())
            return false;
        --entry;
        auto* start = static_cast<const char*>(entry->first);
        auto* at = static_cast<const char*>(p);
        return at >= start && at + n <= start + entry->second;
    }

private:
    std::map<void*, unsigned int> fLive;
};

} // namespace foundation::detail
