// The page machinery of the arena base as the arena kinds use it: pushing and unlinking pages,
// the figures it keeps, reset and destruction, through a small arena kind made for the test.
#include <foundation/memory/TbaseArena.h>

#include "tests/memory/arenaTestSupport.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

using foundation::testing::RecordingAllocator;

namespace {

// An arena kind of bare pages, each of `size` data bytes behind a 40-byte header. By default it
// calls itself a stack arena, whose reset is the plain one of the base (the base hands a variant
// arena's reset to that arena).
class PageArena : public TbaseArena {
public:
    explicit PageArena(Tallocator& source, TpageType type = kStack) : TbaseArena(type, source) {}
    ~PageArena() { destroyPages(kVariantPageHeader); }
    Tpage* makePage(unsigned int size) {
        void* memory = allocatePage(size + kVariantPageHeader, "pages");
        return memory ? new (memory) Tpage(this, size) : nullptr;
    }
    void unlink(Tpage* page) { unlinkPage(page); }
    void release(Tpage* page) { freePage(page, page->size() + kVariantPageHeader); }
    Tpage* head() { return firstPage(); }
    Tpage* kept() const { return freePages(); }
};

std::vector<TbaseArena::Tpage*> walk(TbaseArena::Tpage* head) {
    std::vector<TbaseArena::Tpage*> pages;
    TbaseArena::Tpage* prev = nullptr;
    for (TbaseArena::Tpage* page = head; page; page = page->next()) {
        EXPECT_EQ(page->prev(), prev);
        pages.push_back(page);
        prev = page;
    }
    return pages;
}

} // namespace

TEST(TbaseArena, PagesArePushedAtTheHeadAndUnlinkedAnywhere) {
    RecordingAllocator source;
    PageArena arena(source);
    EXPECT_FALSE(arena.canFreeMemory());
    auto* a = arena.makePage(64);
    auto* b = arena.makePage(128);
    auto* c = arena.makePage(256);
    auto* d = arena.makePage(512);
    EXPECT_EQ(walk(arena.head()), (std::vector<TbaseArena::Tpage*>{d, c, b, a}));
    EXPECT_EQ(a->arena(), &arena);
    EXPECT_TRUE(a->isStack());
    EXPECT_FALSE(a->isFixed() || a->isVariant() || a->isCompact());
    // The page kind is the owning arena's.
    PageArena variantKind(source, TbaseArena::kVariant);
    EXPECT_TRUE(variantKind.canFreeMemory());
    auto* v = variantKind.makePage(8);
    EXPECT_TRUE(v->isVariant());
    EXPECT_FALSE(v->isFixed() || v->isStack() || v->isCompact());
    EXPECT_EQ(source.requests[1].size, 168u);
    EXPECT_EQ(source.requests[1].name, "pages");
    EXPECT_EQ(arena.allocatedPageMemory(), 960u + 4 * 40);
    EXPECT_EQ(variantKind.allocatedPageMemory(), 8u + 40);
    EXPECT_EQ(arena.footPrint(), 960u + 4 * 40);
    arena.unlink(c); // middle
    EXPECT_EQ(walk(arena.head()), (std::vector<TbaseArena::Tpage*>{d, b, a}));
    EXPECT_EQ(c->prev(), nullptr);
    EXPECT_EQ(c->next(), nullptr);
    arena.unlink(d); // head
    EXPECT_EQ(walk(arena.head()), (std::vector<TbaseArena::Tpage*>{b, a}));
    arena.unlink(a); // tail
    EXPECT_EQ(walk(arena.head()), (std::vector<TbaseArena::Tpage*>{b}));
    // Unlinked pages are no longer the arena's to give back.
    for (auto* page : {a, c, d})
        arena.release(page);
    EXPECT_EQ(arena.allocatedPageMemory(), 128u + 40);
    b->incrementAllocationCount();
    b->incrementAllocationCount();
    b->decrementAllocationCount();
    EXPECT_EQ(b->allocationCount(), 1u);
    arena.reset();
    EXPECT_EQ(arena.head(), nullptr);
    EXPECT_EQ(arena.kept(), b);
    EXPECT_EQ(arena.footPrint(), 0u);
    EXPECT_EQ(arena.allocatedPageMemory(), 128u + 40);
}

TEST(TbaseArena, RefusedPagesAreNotCounted) {
    RecordingAllocator source;
    PageArena arena(source);
    source.refuse = true;
    EXPECT_EQ(arena.makePage(1000), nullptr);
    EXPECT_EQ(arena.allocatedPageMemory(), 0u);
    EXPECT_EQ(arena.head(), nullptr);
}
