// A page source for the arena tests: it records every request and release, checks that each page
// comes back once with the size it was requested with, and can be told to refuse requests.
#pragma once

#include <foundation/memory/Tallocator.h>
#include <foundation/memory/TbaseArena.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace foundation::testing {

class RecordingAllocator : public Tallocator {
public:
    struct Request {
        unsigned int size;
        std::string name; // "(null)" for a null name
    };

    ~RecordingAllocator() override {
        EXPECT_TRUE(live.empty()) << live.size() << " pages were never given back";
        for (auto& [page, size] : live)
            std::free(page);
    }
    void* allocate(unsigned int size, const char* name) override {
        requests.push_back({size, name ? name : "(null)"});
        if (refuse)
            return nullptr;
        void* page = std::malloc(size);
        live[page] = size;
        return page;
    }
    void free(void* page, unsigned int size) override {
        auto entry = live.find(page);
        ASSERT_NE(entry, live.end()) << "a page given back that was not handed out";
        EXPECT_EQ(entry->second, size) << "a page given back with another size";
        releases.push_back(size);
        live.erase(entry);
        std::free(page);
    }
    /// Bytes handed out and not given back.
    uint64_t liveBytes() const {
        uint64_t total = 0;
        for (auto& [page, size] : live)
            total += size;
        return total;
    }
    /// Whether [p, p + n) lies inside one live page.
    bool holds(const void* p, size_t n) const {
        auto entry = live.upper_bound(const_cast<void*>(p));
        if (entry == live.begin())
            return false;
        --entry;
        auto* start = static_cast<const char*>(entry->first);
        auto* at = static_cast<const char*>(p);
        return at >= start && at + n <= start + entry->second;
    }

    bool refuse = false;
    std::vector<Request> requests;
    std::vector<unsigned int> releases;
    std::map<void*, unsigned int> live;
};

/// Turns purify mode on for its lifetime.
struct PurifyScope {
    PurifyScope() { TpureArena::sPurifyInUse = 1; }
    ~PurifyScope() { TpureArena::sPurifyInUse = 0; }
};

} // namespace foundation::testing
