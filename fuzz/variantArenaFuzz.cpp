// Fuzzes the variant arena with operation sequences against a shadow model of the live blocks,
// their requested sizes and their contents. The first byte chooses the configuration: release of
// empty pages (bit 0), the tail fast path (bit 1), the fit search limit (bits 2 and 3: 1, 2, 3 or
// none) and, with the second byte, the page size (32 to 4127 bytes). Each following byte picks an
// operation, with the bytes after it as operands: allocate (mostly small sizes, now and then
// larger than a page), release (through either release function, or the heap arena's, which
// routes variant blocks), reallocate, and pre-allocate. After every step the consistency walk
// must find nothing, the allocated bytes must equal the payloads of the live blocks, and every
// new block must lie in a live page, hold at least the requested size and overlap no live block;
// contents are checked on release and reallocation and now and then all together.
#include <foundation/memory/TvariantArena.h>

#include "fuzz/arenaFuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace {

using foundation::detail::FuzzInput;
using foundation::detail::FuzzPageSource;

constexpr int kMaxOperations = 2000;

struct Live {
    unsigned int request;
    unsigned char fill;
};
using Model = std::map<char*, Live>;

std::string where(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

unsigned int payloadOf(void* p) {
    return TvariantArena::sizeOfBlock(p) - TvariantArena::kBlockHeader;
}

void checkContents(const Model& model, char* p) {
    const Live& live = model.at(p);
    for (unsigned int i = 0; i < live.request; ++i)
        FOUNDATION_FUZZ_CHECK(static_cast<unsigned char>(p[i]) == live.fill,
                              "block " + where(p) + " changed at " + std::to_string(i));
}

void admit(Model& model, const FuzzPageSource& source, char* p, unsigned int request,
           unsigned char fill) {
    FOUNDATION_FUZZ_CHECK(p != nullptr, "no block from a page source that never refuses");
    unsigned int payload = payloadOf(p);
    FOUNDATION_FUZZ_CHECK(payload >= request && payload % 8 == 0,
                          "payload " + std::to_string(payload) + " for " + std::to_string(request));
    FOUNDATION_FUZZ_CHECK(source.holds(p - 16, payload + 16),
                          "block " + where(p) + " outside the pages");
    auto after = model.upper_bound(p);
    FOUNDATION_FUZZ_CHECK(after == model.end() || p + payload + 16 <= after->first,
                          "block " + where(p) + " overlaps the next live block");
    if (after != model.begin()) {
        char* before = std::prev(after)->first;
        FOUNDATION_FUZZ_CHECK(before + payloadOf(before) + 16 <= p,
                              "block " + where(p) + " overlaps the block before it");
    }
    std::memset(p, fill, request);
    model[p] = {request, fill};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t config = in.byte();
    unsigned int pageSize = 32 + static_cast<unsigned int>((config >> 4) * 256 + in.byte());
    static const unsigned int kLimits[] = {1, 2, 3, TvariantArena::kNoLimit};
    FuzzPageSource source;
    TvariantArena arena(pageSize, kLimits[(config >> 2) & 3], source, "fuzz", config & 1,
                        (config >> 1) & 1);
    Model model;
    auto randomSize = [&]() -> unsigned int {
        unsigned int bits = static_cast<unsigned int>(in.bits(2));
        return bits & 0x8000 ? 1 + bits % 12000 : 1 + bits % 700;
    };
    auto pick = [&] {
        auto it = model.begin();
        std::advance(it, static_cast<long>(in.bits(2) % model.size()));
        return it;
    };
    for (int op = 0; op < kMaxOperations && !in.empty(); ++op) {
        switch (in.byte() % 8) {
        case 0:
        case 1:
        case 2: {
            unsigned int request = randomSize();
            admit(model, source, static_cast<char*>(arena.allocate(request)), request, in.byte());
            break;
        }
        case 3:
        case 4:
            if (!model.empty()) {
                auto it = pick();
                char* p = it->first;
                checkContents(model, p);
                unsigned int own = payloadOf(p), merged = own;
                switch (in.byte() % 3) {
                case 0: TvariantArena::deallocate(p); break;
                case 1: TvariantArena::deallocate(p, merged); break;
                default: TheapArena::deallocate(p); break;
                }
                FOUNDATION_FUZZ_CHECK(merged >= own, "the merged free block is smaller");
                model.erase(it);
            }
            break;
        case 5:
        case 6:
            if (!model.empty()) {
                auto it = pick();
                char* p = it->first;
                checkContents(model, p);
                Live old = it->second;
                unsigned int request = randomSize();
                char* q = static_cast<char*>(arena.reallocate(p, request));
                FOUNDATION_FUZZ_CHECK(q != nullptr, "reallocation failed");
                model.erase(it);
                unsigned int kept = std::min(old.request, request);
                for (unsigned int i = 0; i < kept; ++i)
                    FOUNDATION_FUZZ_CHECK(static_cast<unsigned char>(q[i]) == old.fill,
                                          "reallocation lost byte " + std::to_string(i));
                admit(model, source, q, request, in.byte());
            }
            break;
        default: {
            unsigned int objectSize = 1 + in.byte() % 200;
            unsigned int count = 1 + in.byte() % 20;
            FOUNDATION_FUZZ_CHECK(arena.preAllocate(objectSize, count) == 0, "preAllocate failed");
            break;
        }
        }
        std::ostringstream faults;
        FOUNDATION_FUZZ_CHECK(arena.checkConsistency(&faults) == 0, faults.str());
        int64_t total = 0;
        for (auto& [p, live] : model)
            total += payloadOf(p);
        FOUNDATION_FUZZ_CHECK(arena.allocatedMemory() == total,
                              "allocated bytes " + std::to_string(arena.allocatedMemory()) +
                                  ", live payloads " + std::to_string(total));
        if (op % 64 == 0)
            for (auto& [p, live] : model)
                checkContents(model, p);
    }
    for (auto& [p, live] : model) {
        checkContents(model, p);
        TvariantArena::deallocate(p);
    }
    FOUNDATION_FUZZ_CHECK(arena.allocatedMemory() == 0, "bytes still counted after releasing all");
    FOUNDATION_FUZZ_CHECK(arena.checkConsistency() == 0, "inconsistent after releasing all");
    return 0;
}
