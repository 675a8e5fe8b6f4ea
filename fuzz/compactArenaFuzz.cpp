// Fuzzes the compact arena with operation sequences against a shadow model of the live blocks
// and their contents. The first byte chooses the block size (1 to 64 bytes), the second the
// blocks per page (1 to 64, so that pages fill, empty and become the spare often). Each following
// byte picks an operation, with the bytes after it as operands: allocate, release (through the
// arena or a sibling of the same name pointer, which must find the block), pre-allocate a run,
// release an address no longer live (a release twice, which must change nothing that is live),
// release a live block through an arena of another name (which must leave it alone), reset, and
// purge. After every step the page counts must add up to the live blocks, the spare must be
// empty, every new block must lie in a live page and overlap no live block; contents are checked
// on release and now and then all together.
#include <foundation/memory/TcompactArena.h>

#include "fuzz/arenaFuzzSupport.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using foundation::detail::FuzzInput;
using foundation::detail::FuzzPageSource;

constexpr int kMaxOperations = 3000;

struct Model {
    std::map<char*, unsigned char> live; // block -> fill byte
    std::vector<char*> dead;             // released addresses, for releases twice
};

std::string where(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

void checkContents(const Model& model, char* p, unsigned int size) {
    unsigned char fill = model.live.at(p);
    for (unsigned int i = 0; i < size; ++i)
        FOUNDATION_FUZZ_CHECK(static_cast<unsigned char>(p[i]) == fill,
                              "block " + where(p) + " changed at " + std::to_string(i));
}

void admit(Model& model, const FuzzPageSource& source, char* p, unsigned int size,
           unsigned char fill) {
    FOUNDATION_FUZZ_CHECK(p != nullptr, "no block from a page source that never refuses");
    FOUNDATION_FUZZ_CHECK(source.holds(p, size), "block " + where(p) + " outside the pages");
    auto after = model.live.lower_bound(p);
    FOUNDATION_FUZZ_CHECK(after == model.live.end() || after->first >= p + size,
                          "block " + where(p) + " overlaps a live block");
    if (after != model.live.begin())
        FOUNDATION_FUZZ_CHECK(std::prev(after)->first + size <= p,
                              "block " + where(p) + " overlaps the block before it");
    std::memset(p, fill, size);
    model.live[p] = fill;
    std::erase(model.dead, p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    unsigned int blockSize = 1 + in.byte() % 64;
    unsigned int perPage = 1 + in.byte() % 64;
    static const char kName[] = "fuzz";
    static const char kOtherName[] = "fuzz"; // the same text, another pointer
    FuzzPageSource source;
    TcompactArena arena(blockSize, 80 + perPage * ((blockSize + 7) & ~7u), source, kName);
    TcompactArena sibling(32, 1024, source, kName);
    TcompactArena stranger(8, 1024, source, kOtherName);
    const unsigned int inner = arena.blockSize();
    Model model;
    auto pick = [&]() -> std::map<char*, unsigned char>::iterator {
        auto it = model.live.begin();
        std::advance(it, static_cast<long>(in.bits(2) % model.live.size()));
        return it;
    };
    for (int op = 0; op < kMaxOperations && !in.empty(); ++op) {
        switch (in.byte() % 8) {
        case 0:
        case 1: admit(model, source, static_cast<char*>(arena.allocate()), inner, in.byte()); break;
        case 2:
        case 3:
            if (!model.live.empty()) {
                auto it = pick();
                char* p = it->first;
                checkContents(model, p, inner);
                bool viaSibling = in.byte() & 1;
                bool found = viaSibling ? sibling.deallocate(p) : arena.deallocate(p);
                FOUNDATION_FUZZ_CHECK(found, "live block " + where(p) + " not found");
                model.live.erase(it);
                model.dead.push_back(p);
            }
            break;
        case 4: {
            unsigned int count = 1 + in.byte() % 40;
            char* run = static_cast<char*>(arena.preAllocate(count));
            for (unsigned int i = 0; i < count; ++i)
                admit(model, source, run + size_t{inner} * i, inner, static_cast<unsigned char>(i));
            break;
        }
        case 5:
            // A release twice: whatever it answers, nothing live may change (checked below). Only
            // while the arena still holds the page: a page given back is the heap's again.
            if (!model.dead.empty()) {
                char* p = model.dead[in.bits(2) % model.dead.size()];
                if (arena.holds(p))
                    arena.deallocate(p);
            }
            break;
        case 6:
            if (!model.live.empty()) {
                char* p = pick()->first;
                FOUNDATION_FUZZ_CHECK(!stranger.deallocate(p),
                                      "an arena of another name released " + where(p));
            } else if (in.byte() % 4 == 0) {
                arena.reset();
                model.dead.clear(); // addresses of kept pages: released twice, not tracked
            }
            break;
        default: TcompactArena::purge(); break;
        }
        unsigned long counted = 0;
        for (auto* page = arena.firstPage(); page;
             page = static_cast<TcompactArena::TcompactPage*>(page->next())) {
            FOUNDATION_FUZZ_CHECK(page->allocationCount() <= page->blockCount(),
                                  "a page counts more blocks than it has");
            counted += page->allocationCount();
        }
        FOUNDATION_FUZZ_CHECK(counted == model.live.size(),
                              "pages count " + std::to_string(counted) + " blocks, " +
                                  std::to_string(model.live.size()) + " live");
        FOUNDATION_FUZZ_CHECK(!arena.sparePage() || arena.sparePage()->allocationCount() == 0,
                              "the spare page holds blocks");
        FOUNDATION_FUZZ_CHECK(!sibling.firstPage() && !stranger.firstPage(),
                              "a release reached an arena without blocks");
        if (op % 64 == 0)
            for (auto& [p, fill] : model.live)
                checkContents(model, p, inner);
    }
    for (auto& [p, fill] : model.live) {
        checkContents(model, p, inner);
        FOUNDATION_FUZZ_CHECK(arena.deallocate(p), "live block " + where(p) + " not found");
    }
    FOUNDATION_FUZZ_CHECK(arena.firstPage() == nullptr, "a page stayed active with no blocks");
    return 0;
}
