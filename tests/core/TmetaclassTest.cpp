// Run-time types: ancestry by pointer and by name, casts through several bases, making instances
// through creators and constructor objects, look-ups, listings and debug dumps; then the type
// dictionary, the start-up baskets and the expandable enumerations. A small typed hierarchy is
// declared here with the library's macros; metaclasses that a case needs in a particular
// registration order are built by hand on the stack or heap.
#include <foundation/container/TobjArray.h>
#include <foundation/core/Texception.h>
#include <foundation/core/TexpandableEnum.h>
#include <foundation/core/TinitBasket.h>
#include <foundation/core/Tmetaclass.h>
#include <foundation/core/TtypeDictionary.h>
#include <foundation/diagnostics/TdebugOutput.h>

#include "tests/testing/strictWeakOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <initializer_list>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using foundation::detail::tagOf;

// ---- a typed hierarchy declared with the macros ----
//
//   TmetaShape (abstract)          TmetaLabel
//     TmetaCircle ----------+---------+
//                           TmetaBadge (tag "BDGE", second base TmetaLabel)
//     TmetaLate (abstract)
//       TmetaEarly               (its metaclass is defined, so registered, before TmetaLate's)
//     TmetaMade                  (made by a constructor object)
//   TmetaPair (abstract) derives from TmetaCircle and TmetaMade, so it holds two TmetaShape
//   sub-objects and is reached from TmetaShape along two paths.

// A named namespace rather than an anonymous one: the macros define members that a given test
// may never call, which must not count as unused functions.
namespace metaclassTest {

// Creator calls, so that a test can tell that a refused construct never reached a creator.
int gCreatorCalls = 0;

template <class Class> void* countingCreator(Tmetaclass* requested) {
    ++gCreatorCalls;
    return foundation::detail::createInstance<Class>(requested);
}

FOUNDATION_METACLASS(TmetaShape);
FOUNDATION_METACLASS(TmetaCircle);
FOUNDATION_METACLASS(TmetaLabel);
FOUNDATION_METACLASS(TmetaBadge);
FOUNDATION_METACLASS(TmetaLate);
FOUNDATION_METACLASS(TmetaEarly);
FOUNDATION_METACLASS(TmetaMade);
FOUNDATION_METACLASS(TmetaPair);

class TmetaShape {
    FOUNDATION_TYPED_ROOT_CLASS(TmetaShape)
    virtual ~TmetaShape() = default;
    int fCorners = 0;
};

class TmetaCircle : public TmetaShape {
    FOUNDATION_TYPED_CLASS(TmetaCircle)
    double fRadius = 1.0;
};

class TmetaLabel {
    FOUNDATION_TYPED_ROOT_CLASS(TmetaLabel)
    virtual ~TmetaLabel() = default;
    char fText[24] = {};
};

class TmetaBadge : public TmetaCircle, public TmetaLabel {
    FOUNDATION_TYPED_CLASS(TmetaBadge)
    int fPin = 7;
};

class TmetaLate : public TmetaShape {
    FOUNDATION_TYPED_CLASS(TmetaLate)
    long fLate = 0;
};

class TmetaEarly : public TmetaLate {
    FOUNDATION_TYPED_CLASS(TmetaEarly)
    long fEarly = 0;
};

class TmetaMade : public TmetaShape {
    FOUNDATION_TYPED_CLASS(TmetaMade)
    explicit TmetaMade(int serial = 0) : fSerial(serial) {}
    int fSerial;
};

class TmetaPair : public TmetaCircle, public TmetaMade {
    FOUNDATION_TYPED_CLASS(TmetaPair)
};

// Makes TmetaMade instances numbered by the call, which a plain creator function could not do.
class MadeFactory : public TconstructorClass {
public:
    void* construct(Tmetaclass* requested) override {
        auto* made = new TmetaMade(++fCalls);
        void* viewed = made->cast(requested);
        if (!viewed)
            delete made;
        return viewed;
    }
    int fCalls = 0;
};
MadeFactory theMadeFactory;

FOUNDATION_DEFINE_TYPED_CLASS(TmetaShape, "TmetaShape", nullptr, 0)
FOUNDATION_DEFINE_TYPED_CLASS(TmetaCircle, "TmetaCircle", &countingCreator<TmetaCircle>, 0,
                              TmetaShape)
FOUNDATION_DEFINE_TYPED_CLASS(TmetaLabel, "TmetaLabel", &countingCreator<TmetaLabel>, 0)
FOUNDATION_DEFINE_TYPED_CLASS(TmetaBadge, "TmetaBadge", &countingCreator<TmetaBadge>, tagOf("BDGE"),
                              TmetaCircle, TmetaLabel)
// Defined ahead of its base, as happens when the linker puts a derived class's file first.
FOUNDATION_DEFINE_TYPED_CLASS(TmetaEarly, "TmetaEarly", &countingCreator<TmetaEarly>, 0, TmetaLate)
FOUNDATION_DEFINE_TYPED_CLASS(TmetaLate, "TmetaLate", nullptr, 0, TmetaShape)
FOUNDATION_DEFINE_TYPED_CLASS(TmetaMade, "TmetaMade", &theMadeFactory, 0, TmetaShape)
FOUNDATION_DEFINE_TYPED_CLASS(TmetaPair, "TmetaPair", nullptr, 0, TmetaCircle, TmetaMade)

} // namespace metaclassTest
using namespace metaclassTest;

namespace {

// ---- metaclasses built by hand ----

// A registered metaclass with the handle its derived classes refer to. Not copyable: a copy of a
// metaclass is not registered.
struct Meta : Tmetaclass {
    // Set after the metaclass is constructed, which is fine: registration never reads it.
    Tmetaclass* fHandle = this;

    explicit Meta(const char* name, std::initializer_list<Tmetaclass**> bases = {},
                  unsigned size = 8, Tmetaclass::Creator creator = nullptr, TiffTag tag = 0)
        : Tmetaclass(&fHandle, name, size, creator, tag.value(), 0, base(bases, 0), base(bases, 1),
                     base(bases, 2), base(bases, 3)) {}
    Meta(const Meta&) = delete;
    Meta& operator=(const Meta&) = delete;

    Tmetaclass** handle() { return &fHandle; }

    static Tmetaclass** base(std::initializer_list<Tmetaclass**> bases, size_t i) {
        return i < bases.size() ? bases.begin()[i] : nullptr;
    }
};

// Room for a metaclass whose handle already holds its address before it is constructed, as a
// static metaclass's handle does while static initialisation has not reached it yet.
class DeferredMeta {
public:
    DeferredMeta() = default;
    DeferredMeta(const DeferredMeta&) = delete;
    DeferredMeta& operator=(const DeferredMeta&) = delete;
    ~DeferredMeta() {
        if (fBuilt)
            fBuilt->~Tmetaclass();
    }

    Tmetaclass** handle() { return &fHandle; }
    Tmetaclass* get() { return fHandle; }
    Tmetaclass& build(const char* name, std::initializer_list<Tmetaclass**> bases = {}) {
        fBuilt = ::new (static_cast<void*>(fRaw))
            Tmetaclass(&fHandle, name, 8, nullptr, 0, 0, Meta::base(bases, 0), Meta::base(bases, 1),
                       Meta::base(bases, 2), Meta::base(bases, 3));
        return *fBuilt;
    }

private:
    alignas(Tmetaclass) unsigned char fRaw[sizeof(Tmetaclass)];
    Tmetaclass* fHandle = reinterpret_cast<Tmetaclass*>(fRaw);
    Tmetaclass* fBuilt = nullptr;
};

void* dummyCreator(Tmetaclass*) {
    ++gCreatorCalls;
    return nullptr;
}

std::vector<std::string> namesOf(const TtypeidArray& classes) {
    std::vector<std::string> names;
    for (Tmetaclass* metaclass : classes)
        names.push_back(metaclass->name());
    return names;
}

std::string debugText(const Tmetaclass& metaclass, unsigned flags, int indent = 0) {
    std::ostringstream text;
    TdebugOutput out(text);
    out.setIndent(indent);
    metaclass.debug(out, flags);
    EXPECT_EQ(out.indent(), indent) << "debug must leave the indentation as it found it";
    return text.str();
}

// Swaps a standard stream's buffer for a string buffer while in scope.
class CaptureStream {
public:
    explicit CaptureStream(std::ostream& stream)
        : fStream(stream), fOld(stream.rdbuf(fText.rdbuf())) {}
    ~CaptureStream() { fStream.rdbuf(fOld); }
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;
    std::string text() const { return fText.str(); }

private:
    std::ostream& fStream;
    std::ostringstream fText;
    std::streambuf* fOld;
};

std::string sizes(size_t extra, size_t size) {
    return ":  +" + std::to_string(extra) + " = " + std::to_string(size);
}

} // namespace

// ---- ancestry ----

TEST(Tmetaclass, IsaByPointerFollowsEveryBase) {
    struct Case {
        const char* what;
        Tmetaclass* metaclass;
        Tmetaclass* other;
        bool expected;
    };
    const Case cases[] = {
        {"itself", TmetaBadgeTmeta, TmetaBadgeTmeta, true},
        {"first base", TmetaBadgeTmeta, TmetaCircleTmeta, true},
        {"base of first base", TmetaBadgeTmeta, TmetaShapeTmeta, true},
        {"second base", TmetaBadgeTmeta, TmetaLabelTmeta, true},
        {"unrelated", TmetaBadgeTmeta, TmetaEarlyTmeta, false},
        {"derived is not a base", TmetaCircleTmeta, TmetaBadgeTmeta, false},
        {"root is not its derived", TmetaShapeTmeta, TmetaCircleTmeta, false},
        {"second root is not the first", TmetaLabelTmeta, TmetaShapeTmeta, false},
        {"root itself", TmetaShapeTmeta, TmetaShapeTmeta, true},
        {"root against null", TmetaShapeTmeta, nullptr, false},
        {"derived against null", TmetaBadgeTmeta, nullptr, false},
        {"sibling", TmetaMadeTmeta, TmetaCircleTmeta, false},
        {"constructor-object class", TmetaMadeTmeta, TmetaShapeTmeta, true},
        {"library class", TmetaBadgeTmeta, TexceptionTmeta, false},
        {"root along two paths", TmetaPairTmeta, TmetaShapeTmeta, true},
        {"second base of a pair", TmetaPairTmeta, TmetaMadeTmeta, true},
        {"not a base of the pair", TmetaPairTmeta, TmetaLabelTmeta, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.metaclass->isa(c.other), c.expected);
        EXPECT_EQ(c.metaclass->isnota(c.other), !c.expected);
        EXPECT_EQ(c.metaclass->isexactlya(c.other), c.metaclass == c.other);
        EXPECT_EQ(c.metaclass->isnotexactlya(c.other), c.metaclass != c.other);
    }
}

TEST(Tmetaclass, IsaHoldsForBaseRegisteredLater) {
    // The static case: TmetaEarly's metaclass was constructed before TmetaLate's.
    ASSERT_LT(TmetaEarlyTmeta->classNumber(), TmetaLateTmeta->classNumber());
    EXPECT_TRUE(TmetaEarlyTmeta->isa(TmetaLateTmeta));
    EXPECT_TRUE(TmetaEarlyTmeta->isa(TmetaShapeTmeta));
    EXPECT_TRUE(TmetaEarlyTmeta->isa("TmetaShape"));
    EXPECT_FALSE(TmetaLateTmeta->isa(TmetaEarlyTmeta));

    // By hand, so that the query is surely the first: the class, then its base, then the base's
    // own base are constructed, each knowing only the handle of the next.
    DeferredMeta grand, base;
    Meta derived("TmetaHandDerived", {base.handle()});
    Meta unrelated("TmetaHandUnrelated");
    base.build("TmetaHandBase", {grand.handle()});
    grand.build("TmetaHandGrand");
    ASSERT_LT(derived.classNumber(), base.get()->classNumber());
    ASSERT_LT(base.get()->classNumber(), grand.get()->classNumber());
    EXPECT_TRUE(derived.isa(grand.get()));
    EXPECT_TRUE(derived.isa(base.get()));
    EXPECT_FALSE(derived.isa(&unrelated));
    EXPECT_TRUE(base.get()->isa(grand.get()));
    EXPECT_FALSE(grand.get()->isa(&derived));
    EXPECT_TRUE(derived.isa("TmetaHandGrand"));
}

TEST(Tmetaclass, ClassWithoutBasesIsOnlyItself) {
    Meta lone("TmetaLone");
    Meta after("TmetaLoneAfter", {lone.handle()});
    EXPECT_EQ(lone.superCount(), 0u);
    EXPECT_EQ(lone.super(0), nullptr);
    EXPECT_TRUE(lone.isa(&lone));
    for (Tmetaclass* other :
         {static_cast<Tmetaclass*>(&after), TmetaShapeTmeta, TexceptionTmeta, TmetaBadgeTmeta}) {
        SCOPED_TRACE(other->name());
        EXPECT_FALSE(lone.isa(other));
    }
    EXPECT_TRUE(lone.isa("TmetaLone"));
    EXPECT_FALSE(lone.isa("TmetaLoneAfter"));
    EXPECT_TRUE(after.isa(&lone));
}

// The bitset spans every class number between the lowest and the highest ancestor, however
// far apart the bases were registered; classes just outside that range, and the fillers
// inside it, are not ancestors.
TEST(Tmetaclass, IsaSpansBasesRegisteredFarApart) {
    struct Case {
        int fillers;        // metaclasses registered between the two bases
        bool secondIsFirst; // base 2 registered before base 1
        bool deepGrand;     // base 2 derives from a class registered before everything
    };
    const Case cases[] = {{0, false, false},  {30, false, false}, {31, false, false},
                          {32, false, false}, {40, true, false},  {63, false, true},
                          {100, true, true},  {64, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("fillers " + std::to_string(c.fillers) + (c.secondIsFirst ? " reversed" : "") +
                     (c.deepGrand ? " grand" : ""));
        std::deque<Meta> all;
        Meta& before = all.emplace_back("TmetaBefore");
        Meta& grand = all.emplace_back("TmetaGrand");
        Meta& early = all.emplace_back("TmetaEarlyBase");
        std::vector<Meta*> fillers;
        for (int i = 0; i < c.fillers; ++i)
            fillers.push_back(&all.emplace_back("TmetaFiller"));
        Meta& late = all.emplace_back(
            "TmetaLateBase", c.deepGrand ? std::initializer_list<Tmetaclass**>{grand.handle()}
                                         : std::initializer_list<Tmetaclass**>{});
        Meta& justBefore = all.emplace_back("TmetaJustBefore");
        Meta& first = c.secondIsFirst ? late : early;
        Meta& second = c.secondIsFirst ? early : late;
        Meta& derived = all.emplace_back(
            "TmetaSpanning", std::initializer_list<Tmetaclass**>{first.handle(), second.handle()});
        Meta& after = all.emplace_back("TmetaAfter");

        EXPECT_TRUE(derived.isa(&first));
        EXPECT_TRUE(derived.isa(&second));
        EXPECT_EQ(derived.isa(&grand), c.deepGrand);
        EXPECT_FALSE(derived.isa(&before));
        EXPECT_FALSE(derived.isa(&justBefore));
        EXPECT_FALSE(derived.isa(&after));
        for (size_t i = 0; i < fillers.size(); ++i) {
            SCOPED_TRACE("filler " + std::to_string(i));
            ASSERT_FALSE(derived.isa(fillers[i]));
        }
        // Asking again answers from the table built by the first query.
        EXPECT_TRUE(derived.isa(&second));
        EXPECT_FALSE(derived.isa(&after));
    }
}

TEST(Tmetaclass, IsaByNameSearchesEveryBase) {
    // The second base's own ancestors are reached too.
    Meta p("TmetaNameP");
    Meta q0("TmetaNameQ0");
    Meta q("TmetaNameQ", {q0.handle()});
    Meta r("TmetaNameR");
    Meta x("TmetaNameX", {p.handle(), q.handle(), r.handle()});

    struct Case {
        Tmetaclass* metaclass;
        const char* name;
        bool isa;
        bool exactly;
    };
    const Case cases[] = {
        {TmetaBadgeTmeta, "TmetaBadge", true, true},
        {TmetaBadgeTmeta, "TmetaCircle", true, false},
        {TmetaBadgeTmeta, "TmetaShape", true, false},
        {TmetaBadgeTmeta, "TmetaLabel", true, false},  // through the second base
        {TmetaBadgeTmeta, "tmetabadge", false, false}, // names compare exactly
        {TmetaBadgeTmeta, "TmetaBadg", false, false},
        {TmetaBadgeTmeta, "", false, false},
        {TmetaLabelTmeta, "TmetaShape", false, false},
        {TmetaEarlyTmeta, "TmetaLate", true, false},
        {&x, "TmetaNameQ0", true, false},
        {&x, "TmetaNameR", true, false},
        {&x, "TmetaNameP", true, false},
        {&q, "TmetaNameX", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.metaclass->name()) + " / \"" + c.name + "\"");
        EXPECT_EQ(c.metaclass->isa(c.name), c.isa);
        EXPECT_EQ(c.metaclass->isnota(c.name), !c.isa);
        EXPECT_EQ(c.metaclass->isexactlya(c.name), c.exactly);
        EXPECT_EQ(c.metaclass->isnotexactlya(c.name), !c.exactly);
    }
}

TEST(Tmetaclass, DescribesItsClass) {
    EXPECT_STREQ(TmetaBadgeTmeta->name(), "TmetaBadge");
    EXPECT_EQ(TmetaBadgeTmeta->size(), sizeof(TmetaBadge));
    EXPECT_EQ(TmetaBadgeTmeta->extraSize(),
              int(sizeof(TmetaBadge) - sizeof(TmetaCircle) - sizeof(TmetaLabel)));
    EXPECT_EQ(TmetaBadgeTmeta->tag(), tagOf("BDGE"));
    EXPECT_EQ(TmetaBadgeTmeta->tag(), TiffTag{0x42444745});
    EXPECT_EQ(TmetaBadgeTmeta->superCount(), 2u);
    EXPECT_EQ(TmetaBadgeTmeta->super(0), TmetaCircleTmeta);
    EXPECT_EQ(TmetaBadgeTmeta->super(1), TmetaLabelTmeta);
    EXPECT_EQ(TmetaBadgeTmeta->super(2), nullptr);
    EXPECT_FALSE(TmetaBadgeTmeta->isAbstract());
    EXPECT_TRUE(TmetaShapeTmeta->isAbstract());
    EXPECT_FALSE(TmetaMadeTmeta->isAbstract());
    EXPECT_EQ(TmetaShapeTmeta->tag(), 0u);

    // Only the leading bases count: a null handle ends the list.
    Meta a("TmetaLeadA");
    Meta b("TmetaLeadB");
    Tmetaclass* handle = nullptr;
    Tmetaclass gap(&handle, "TmetaGap", 24, nullptr, 0, 0, a.handle(), nullptr, b.handle());
    handle = &gap;
    EXPECT_EQ(gap.superCount(), 1u);
    EXPECT_FALSE(gap.isa(&b));
    EXPECT_EQ(gap.extraSize(), 16);

    // Four bases, and a class smaller than its bases.
    Meta c("TmetaLeadC");
    Meta d("TmetaLeadD");
    Meta four("TmetaFour", {a.handle(), b.handle(), c.handle(), d.handle()}, 16);
    EXPECT_EQ(four.superCount(), 4u);
    EXPECT_EQ(four.super(3), &d);
    EXPECT_EQ(four.extraSize(), 16 - 4 * 8);
    for (Tmetaclass* base : {&a, &b, &c, &d})
        EXPECT_TRUE(four.isa(base)) << base->name();
}

// Class numbers follow registration; forcing gives a metaclass constructed again in place a new
// one, otherwise it keeps its old number.
TEST(Tmetaclass, ConstructedAgainKeepsItsNumberUnlessForced) {
    DeferredMeta slot;
    Tmetaclass& first = slot.build("TmetaAgain");
    unsigned number = first.classNumber();
    Meta next("TmetaAgainNext");
    EXPECT_EQ(next.classNumber(), number + 1);

    // Construct over the registered object without destroying it, as a second static
    // construction would.
    Tmetaclass* again = ::new (static_cast<void*>(&first))
        Tmetaclass(slot.handle(), "TmetaAgain", 8, nullptr, 0, 0);
    EXPECT_EQ(again->classNumber(), number);
    Tmetaclass* forced = ::new (static_cast<void*>(&first))
        Tmetaclass(slot.handle(), "TmetaAgain", 8, nullptr, 0, 1);
    EXPECT_GT(forced->classNumber(), next.classNumber());
    // Each construction appended it once more; let its destructor and these removals clear them.
    TtypeidArray& registry = const_cast<TtypeidArray&>(*Tmetaclass::registeredClasses());
    Tmetaclass* self = forced;
    EXPECT_EQ(registry.remove(self), 0);
    EXPECT_EQ(registry.remove(self), 0);
}

// ---- casts and construction ----

TEST(Tmetaclass, CastReturnsTheAdjustedSubObject) {
    TmetaBadge badge;
    TmetaLabel* label = &badge;
    TmetaCircle* circle = &badge;
    ASSERT_NE(static_cast<void*>(label), static_cast<void*>(&badge))
        << "the second base must sit at an offset for this case to mean anything";

    EXPECT_EQ(badge.cast(TmetaBadgeTmeta), static_cast<void*>(&badge));
    EXPECT_EQ(badge.cast(TmetaCircleTmeta), static_cast<void*>(circle));
    EXPECT_EQ(badge.cast(TmetaShapeTmeta), static_cast<void*>(static_cast<TmetaShape*>(&badge)));
    EXPECT_EQ(badge.cast(TmetaLabelTmeta), static_cast<void*>(label));
    EXPECT_EQ(badge.cast(TmetaEarlyTmeta), nullptr);
    EXPECT_EQ(badge.cast(nullptr), nullptr);

    // Through the second base: the virtual cast sees the whole object, so it crosses to the
    // first base's branch.
    EXPECT_EQ(label->typeof(), TmetaBadgeTmeta);
    EXPECT_EQ(label->cast(TmetaCircleTmeta), static_cast<void*>(circle));
    EXPECT_EQ(label->cast(TmetaBadgeTmeta), static_cast<void*>(&badge));
    EXPECT_EQ(circle->cast(TmetaLabelTmeta), static_cast<void*>(label));

    // With the same base along two paths, the first declared base's path answers.
    TmetaPair pair;
    auto* viaCircle = static_cast<TmetaShape*>(static_cast<TmetaCircle*>(&pair));
    auto* viaMade = static_cast<TmetaShape*>(static_cast<TmetaMade*>(&pair));
    ASSERT_NE(viaCircle, viaMade);
    EXPECT_EQ(pair.cast(TmetaShapeTmeta), static_cast<void*>(viaCircle));
    EXPECT_EQ(pair.cast(TmetaMadeTmeta), static_cast<void*>(static_cast<TmetaMade*>(&pair)));
    EXPECT_EQ(viaMade->cast(TmetaShapeTmeta), static_cast<void*>(viaCircle));
    EXPECT_EQ(viaMade->typeof(), TmetaPairTmeta);

    // A plain instance of a base does not cast down.
    TmetaLabel plain;
    EXPECT_EQ(plain.typeof(), TmetaLabelTmeta);
    EXPECT_EQ(plain.cast(TmetaBadgeTmeta), nullptr);
    EXPECT_EQ(plain.cast(TmetaLabelTmeta), static_cast<void*>(&plain));
}

TEST(Tmetaclass, ConstructGivesTheRequestedBase) {
    gCreatorCalls = 0;
    std::unique_ptr<TmetaLabel> label(TmetaLabel::construct(TmetaBadgeTmeta));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(gCreatorCalls, 1);
    EXPECT_EQ(label->typeof(), TmetaBadgeTmeta);
    auto* badge = static_cast<TmetaBadge*>(label->cast(TmetaBadgeTmeta));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(static_cast<TmetaLabel*>(badge), label.get());
    EXPECT_EQ(badge->fPin, 7);

    std::unique_ptr<TmetaShape> shape(TmetaShape::construct(TmetaBadgeTmeta));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->typeof(), TmetaBadgeTmeta);
    EXPECT_EQ(static_cast<TmetaShape*>(static_cast<TmetaBadge*>(shape->cast(TmetaBadgeTmeta))),
              shape.get());

    std::unique_ptr<TmetaLate> late(TmetaLate::construct(TmetaEarlyTmeta));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->typeof(), TmetaEarlyTmeta);
    EXPECT_EQ(gCreatorCalls, 3);

    // The metaclass's own construct, asked directly for the class itself.
    void* raw = TmetaCircleTmeta->construct(TmetaCircleTmeta);
    ASSERT_NE(raw, nullptr);
    std::unique_ptr<TmetaCircle> circle(static_cast<TmetaCircle*>(raw));
    EXPECT_EQ(circle->typeof(), TmetaCircleTmeta);
}

TEST(Tmetaclass, ConstructRefusesWithoutCallingTheCreator) {
    struct Case {
        const char* what;
        TmetaShape* (*construct)(Tmetaclass*);
        Tmetaclass* metaclass;
    };
    // Each of these is asked of a class whose construct must refuse before any creator runs.
    const Case cases[] = {
        {"unrelated class", &TmetaShape::construct, TmetaLabelTmeta},
        {"null metaclass", &TmetaShape::construct, nullptr},
        {"abstract class itself", &TmetaShape::construct, TmetaShapeTmeta},
        {"abstract derived class", &TmetaShape::construct, TmetaLateTmeta},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gCreatorCalls = 0;
        EXPECT_EQ(c.construct(c.metaclass), nullptr);
        EXPECT_EQ(gCreatorCalls, 0);
    }
    gCreatorCalls = 0;
    EXPECT_EQ(TmetaLabel::construct(TmetaCircleTmeta), nullptr); // a base, not a derived class
    EXPECT_EQ(TmetaBadge::construct(TmetaCircleTmeta), nullptr);
    EXPECT_EQ(TmetaCircle::construct(TmetaEarlyTmeta), nullptr);
    EXPECT_EQ(gCreatorCalls, 0);
    EXPECT_EQ(TmetaShapeTmeta->construct(TmetaShapeTmeta), nullptr);

    // Asked directly, a creator that cannot give the requested base makes nothing (and frees
    // what it made: leak checkers see to that).
    EXPECT_EQ(TmetaCircleTmeta->construct(TmetaLabelTmeta), nullptr);
    EXPECT_EQ(gCreatorCalls, 1);
}

TEST(Tmetaclass, ConstructUsesTheConstructorObject) {
    int before = theMadeFactory.fCalls;
    std::unique_ptr<TmetaShape> shape(TmetaShape::construct(TmetaMadeTmeta));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(theMadeFactory.fCalls, before + 1);
    EXPECT_EQ(shape->typeof(), TmetaMadeTmeta);
    EXPECT_EQ(static_cast<TmetaMade*>(shape.get())->fSerial, before + 1);
    std::unique_ptr<TmetaMade> made(TmetaMade::construct(TmetaMadeTmeta));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->fSerial, before + 2);
    EXPECT_EQ(TmetaCircle::construct(TmetaMadeTmeta), nullptr);
    EXPECT_EQ(theMadeFactory.fCalls, before + 2);
}

TEST(Tmetaclass, SetCreatorReplacesTheCreatorFunction) {
    struct Counter : TconstructorClass {
        void* construct(Tmetaclass* requested) override {
            fLast = requested;
            ++fCalls;
            return &fCalls;
        }
        Tmetaclass* fLast = nullptr;
        int fCalls = 0;
    } counter;

    Meta meta("TmetaSettable", {}, 8, &dummyCreator);
    EXPECT_FALSE(meta.isAbstract());
    gCreatorCalls = 0;
    EXPECT_EQ(meta.construct(&meta), nullptr);
    EXPECT_EQ(gCreatorCalls, 1);

    meta.setCreator(&counter);
    EXPECT_FALSE(meta.isAbstract());
    EXPECT_EQ(meta.construct(TmetaShapeTmeta), &counter.fCalls);
    EXPECT_EQ(counter.fCalls, 1);
    EXPECT_EQ(counter.fLast, TmetaShapeTmeta);
    EXPECT_EQ(gCreatorCalls, 1) << "the creator function must be cleared";

    meta.setCreator(nullptr);
    EXPECT_TRUE(meta.isAbstract());
    EXPECT_EQ(meta.construct(&meta), nullptr);
    EXPECT_EQ(counter.fCalls, 1);
    EXPECT_EQ(gCreatorCalls, 1);

    // A metaclass made with a constructor object from the start.
    Tmetaclass* handle = nullptr;
    Tmetaclass withObject(&handle, "TmetaWithObject", 8, &counter);
    handle = &withObject;
    EXPECT_FALSE(withObject.isAbstract());
    EXPECT_EQ(withObject.construct(&withObject), &counter.fCalls);
    EXPECT_EQ(counter.fLast, &withObject);
}

// ---- copies ----

TEST(Tmetaclass, CopyAnswersAloneAfterTheOriginalIsGone) {
    Meta root("TmetaCopyRoot");
    Meta other("TmetaCopyOther");
    Meta middle("TmetaCopyMiddle", {root.handle()});

    // Copied after the original built its table, and copied before.
    auto built = std::make_unique<Tmetaclass>(&middle.fHandle, "TmetaCopied", 16, nullptr, 0, 0,
                                              middle.handle(), other.handle());
    ASSERT_TRUE(built->isa(&root));
    auto fresh = std::make_unique<Tmetaclass>(&middle.fHandle, "TmetaCopiedFresh", 16, nullptr, 0,
                                              0, middle.handle());
    Tmetaclass copyOfBuilt(*built);
    Tmetaclass copyOfFresh(*fresh);
    Meta target("TmetaAssigned", {root.handle()});
    ASSERT_TRUE(target.isa(&root)); // its own table, which assignment must free
    static_cast<Tmetaclass&>(target) = *built;
    unsigned number = built->classNumber();
    built.reset();
    fresh.reset();

    for (Tmetaclass* copy : {&copyOfBuilt, static_cast<Tmetaclass*>(&target)}) {
        SCOPED_TRACE(copy == &copyOfBuilt ? "copy" : "assigned");
        EXPECT_STREQ(copy->name(), "TmetaCopied");
        EXPECT_EQ(copy->classNumber(), number);
        EXPECT_EQ(copy->size(), 16u);
        EXPECT_EQ(copy->superCount(), 2u);
        EXPECT_TRUE(copy->isa(&root));
        EXPECT_TRUE(copy->isa(&middle));
        EXPECT_TRUE(copy->isa(&other));
        EXPECT_FALSE(copy->isa(TmetaShapeTmeta));
    }
    EXPECT_TRUE(copyOfFresh.isa(&root));
    EXPECT_FALSE(copyOfFresh.isa(&other));
    // Copies are not registered: with the originals gone, only the assigned target, registered
    // as itself, answers to the copied name.
    EXPECT_EQ(Tmetaclass::findClass("TmetaCopiedFresh"), nullptr);
    EXPECT_EQ(Tmetaclass::findClass("TmetaCopied"), &target);
    EXPECT_EQ(Tmetaclass::findClass("TmetaAssigned"), nullptr);

    Tmetaclass& self = target;
    self = target; // self-assignment keeps the table
    EXPECT_TRUE(target.isa(&root));
}

// ---- look-ups ----

TEST(Tmetaclass, FindClassByNameAndBase) {
    Meta twinRoot("TmetaTwin");
    Meta twinShape("TmetaTwin", {&TmetaShapeTmeta}, 8);
    Meta twinCircle("TmetaTwin", {&TmetaCircleTmeta}, 8);

    struct Case {
        const char* what;
        Tmetaclass* found;
        Tmetaclass* expected;
    };
    const Case cases[] = {
        {"name only: first registered", Tmetaclass::findClass("TmetaTwin"), &twinRoot},
        {"static class", Tmetaclass::findClass("TmetaBadge"), TmetaBadgeTmeta},
        {"library class", Tmetaclass::findClass("TmemoryException"), TmemoryExceptionTmeta},
        {"case matters", Tmetaclass::findClass("tmetatwin"), nullptr},
        {"prefix is not a name", Tmetaclass::findClass("TmetaTw"), nullptr},
        {"unknown", Tmetaclass::findClass("TmetaNoSuchClass"), nullptr},
        {"null name", Tmetaclass::findClass(static_cast<const char*>(nullptr)), nullptr},
        {"skips the unrelated twin", Tmetaclass::findClass("TmetaTwin", TmetaShapeTmeta),
         &twinShape},
        {"deeper base", Tmetaclass::findClass("TmetaTwin", TmetaCircleTmeta), &twinCircle},
        {"base is the class itself", Tmetaclass::findClass("TmetaTwin", &twinCircle), &twinCircle},
        {"no twin derives from it", Tmetaclass::findClass("TmetaTwin", TmetaLabelTmeta), nullptr},
        {"null base", Tmetaclass::findClass("TmetaTwin", nullptr), nullptr},
        {"name with base", Tmetaclass::findClass("TmetaBadge", TmetaLabelTmeta), TmetaBadgeTmeta},
        {"name not derived from base", Tmetaclass::findClass("TmetaBadge", TmetaLateTmeta),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.found, c.expected);
    }
}

TEST(Tmetaclass, FindClassByTag) {
    Meta untagged("TmetaUntagged");
    Meta first("TmetaDupeFirst", {}, 8, nullptr, tagOf("DUPE"));
    Meta second("TmetaDupeSecond", {}, 8, nullptr, tagOf("DUPE"));
    Meta high("TmetaHighTag", {}, 8, nullptr, 0xFFFFFFFFu);
    EXPECT_EQ(Tmetaclass::findClass(tagOf("BDGE")), TmetaBadgeTmeta);
    EXPECT_EQ(Tmetaclass::findClass(tagOf("DUPE")), &first);
    EXPECT_EQ(Tmetaclass::findClass(TiffTag{0xFFFFFFFFu}), &high);
    EXPECT_EQ(Tmetaclass::findClass(tagOf("NONE")), nullptr);
    // 0 means "no tag", though most classes carry it.
    EXPECT_EQ(Tmetaclass::findClass(TiffTag{0}), nullptr);
    EXPECT_EQ(untagged.tag(), 0u);
}

TEST(Tmetaclass, RegistryDropsDestroyedMetaclasses) {
    const TtypeidArray* registry = Tmetaclass::registeredClasses();
    ASSERT_NE(registry, nullptr);
    unsigned count = registry->length();
    {
        Meta temporary("TmetaTemporary");
        EXPECT_EQ(registry->length(), count + 1);
        EXPECT_EQ((*registry)[count], &temporary);
        EXPECT_EQ(Tmetaclass::findClass("TmetaTemporary"), &temporary);
    }
    EXPECT_EQ(registry->length(), count);
    EXPECT_EQ(Tmetaclass::findClass("TmetaTemporary"), nullptr);
    EXPECT_EQ(registry->find(TmetaBadgeTmeta), 0);
}

// ---- listings ----

// R has children A and B; D derives from both (a diamond), E from A only.
class TmetaclassDiamond : public ::testing::Test {
protected:
    Meta fR{"TmetaR", {}, 8};
    Meta fA{"TmetaA", {fR.handle()}, 16, &dummyCreator};
    Meta fB{"TmetaB", {fR.handle()}, 24, &dummyCreator};
    Meta fD{"TmetaD", {fA.handle(), fB.handle()}, 48, &dummyCreator};
    Meta fE{"TmetaE", {fA.handle()}, 16};
};

TEST_F(TmetaclassDiamond, GetDerivedClassesPutsEachSubtreeAhead) {
    TtypeidArray out(8);
    Tmetaclass::getDerivedClasses(&fR, out);
    EXPECT_EQ(namesOf(out), (std::vector<std::string>{"TmetaD", "TmetaB", "TmetaE", "TmetaD",
                                                      "TmetaA", "TmetaR"}));

    // Inserted ahead of what the array already held.
    TtypeidArray more(8);
    more.addLast(TmetaShapeTmeta);
    Tmetaclass::getDerivedClasses(&fB, more);
    EXPECT_EQ(namesOf(more), (std::vector<std::string>{"TmetaD", "TmetaB", "TmetaShape"}));

    TtypeidArray leaf(8);
    Tmetaclass::getDerivedClasses(&fE, leaf);
    EXPECT_EQ(namesOf(leaf), (std::vector<std::string>{"TmetaE"}));

    TtypeidArray statics(8);
    Tmetaclass::getDerivedClasses(TmetaShapeTmeta, statics);
    EXPECT_EQ(namesOf(statics),
              (std::vector<std::string>{"TmetaPair", "TmetaMade", "TmetaEarly", "TmetaLate",
                                        "TmetaPair", "TmetaBadge", "TmetaCircle", "TmetaShape"}));
}

TEST_F(TmetaclassDiamond, DumpAllClassesDerivedFromListsTheTree) {
    struct Case {
        Tmetaclass* base;
        int depth;
        const char* expected;
    };
    const Case cases[] = {
        {&fR, 0,
         "TmetaR:  +8 = 8    (abstract)\n"
         ". TmetaA:  +8 = 16\n"
         ". . TmetaD:  +8 = 48\n"
         ". . TmetaE:  +0 = 16    (abstract)\n"
         ". TmetaB:  +16 = 24\n"
         ". . TmetaD:  +8 = 48\n"},
        {&fB, 2,
         ". . TmetaB:  +16 = 24\n"
         ". . . TmetaD:  +8 = 48\n"},
        {&fE, 0, "TmetaE:  +0 = 16    (abstract)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base->name());
        std::ostringstream out;
        Tmetaclass::dumpAllClassesDerivedFrom(c.base, c.depth, out);
        EXPECT_EQ(out.str(), c.expected);
    }
    // The form without a stream writes to standard output.
    CaptureStream captured(std::cout);
    Tmetaclass::dumpAllClassesDerivedFrom(&fE, 1);
    EXPECT_EQ(captured.text(), ". TmetaE:  +0 = 16    (abstract)\n");
}

TEST(Tmetaclass, DumpAllClassesDerivedFromShowsStaticClasses) {
    // Sizes depend on the platform, so the expected lines are assembled from sizeof.
    struct Line {
        const char* indent;
        const char* name;
        long extra;
        size_t size;
        bool abstract;
    };
    const long shape = sizeof(TmetaShape), circle = sizeof(TmetaCircle), made = sizeof(TmetaMade);
    const Line lines[] = {
        {"", "TmetaShape", shape, sizeof(TmetaShape), true},
        {". ", "TmetaCircle", circle - shape, sizeof(TmetaCircle), false},
        {". . ", "TmetaBadge", long(sizeof(TmetaBadge)) - circle - long(sizeof(TmetaLabel)),
         sizeof(TmetaBadge), false},
        {". . ", "TmetaPair", long(sizeof(TmetaPair)) - circle - made, sizeof(TmetaPair), true},
        {". ", "TmetaLate", long(sizeof(TmetaLate)) - shape, sizeof(TmetaLate), true},
        {". . ", "TmetaEarly", long(sizeof(TmetaEarly) - sizeof(TmetaLate)), sizeof(TmetaEarly),
         false},
        {". ", "TmetaMade", made - shape, sizeof(TmetaMade), false},
        {". . ", "TmetaPair", long(sizeof(TmetaPair)) - circle - made, sizeof(TmetaPair), true},
    };
    std::string expected;
    for (const Line& line : lines)
        expected += std::string(line.indent) + line.name + ":  +" + std::to_string(line.extra) +
                    " = " + std::to_string(line.size) + (line.abstract ? "    (abstract)" : "") +
                    "\n";
    std::ostringstream out;
    Tmetaclass::dumpAllClassesDerivedFrom(TmetaShapeTmeta, 0, out);
    EXPECT_EQ(out.str(), expected);

    // Every root's tree appears in the full listing, TmetaShape's among them, in one piece;
    // a class with bases never starts a tree of its own.
    std::ostringstream all;
    Tmetaclass::dumpAllClasses(all);
    EXPECT_NE(all.str().find(expected), std::string::npos);
    EXPECT_EQ(all.str().find("\nTmetaCircle"), std::string::npos);
    EXPECT_NE(all.str().find("\nTmetaLabel" + sizes(sizeof(TmetaLabel), sizeof(TmetaLabel)) +
                             "\n. TmetaBadge"),
              std::string::npos);
    CaptureStream captured(std::cout);
    Tmetaclass::dumpAllClasses();
    EXPECT_EQ(captured.text(), all.str());
}

TEST(Tmetaclass, DebugPrintsTheAncestry) {
    Meta r("R");
    Meta a("A", {r.handle()});
    Meta b("B");
    Meta c("C", {a.handle(), b.handle()});
    Meta t("T", {a.handle(), b.handle(), r.handle()});

    struct Case {
        Tmetaclass* metaclass;
        unsigned flags;
        int indent;
        const char* expected;
    };
    const Case cases[] = {
        {&c, 0, 0, "/C\n   /A\n      /R\n   /B\n"},
        {&c, 0x4000, 0, "/C{/A/R, /B}"},
        {&c, 0x4000, 2, "/C{/A/R, /B}"}, // one unindented line
        {&c, 0x4001, 0, "/C{/A/R, /B}"}, // other flag bits change nothing
        {&c, 0x0001, 0, "/C\n   /A\n      /R\n   /B\n"},
        {&c, 0, 1, "   /C\n      /A\n         /R\n      /B\n"},
        {&r, 0, 0, "/R\n"},
        {&r, 0x4000, 0, "/R"},
        {&a, 0x4000, 0, "/A/R"},
        {&t, 0x4000, 0, "/T{/A/R, /B, /R}"},
        {&t, 0, 0, "/T\n   /A\n      /R\n   /B\n   /R\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.metaclass->name()) + " flags " + std::to_string(k.flags) +
                     " indent " + std::to_string(k.indent));
        EXPECT_EQ(debugText(*k.metaclass, k.flags, k.indent), k.expected);
    }

    // debugMe writes to the standard error sink.
    CaptureStream captured(std::cerr);
    Tmetaclass::debugMe(c, 0x4000);
    EXPECT_EQ(captured.text(), "/C{/A/R, /B}");
}

TEST(Tmetaclass, DebugOfStaticClassesUsesTheirRunTimeNames) {
    EXPECT_EQ(debugText(*TmetaBadgeTmeta, 0x4000),
              "/TmetaBadge{/TmetaCircle/TmetaShape, /TmetaLabel}");
    EXPECT_EQ(debugText(*TmetaEarlyTmeta, 0), "/TmetaEarly\n   /TmetaLate\n      /TmetaShape\n");
    EXPECT_EQ(debugText(*TmemoryExceptionTmeta, 0x4000), "/TmemoryException/Texception");
    EXPECT_EQ(debugText(*TmetaPairTmeta, 0x4000),
              "/TmetaPair{/TmetaCircle/TmetaShape, /TmetaMade/TmetaShape}");
}

// ---- the dictionary of a class tree ----

TEST(Tmetaclass, GenerateDictionaryForHoldsTheBaseAndItsDerivedClasses) {
    struct Case {
        Tmetaclass* base;
        std::vector<Tmetaclass*> expected; // in name order
    };
    const Case cases[] = {
        {TmetaShapeTmeta,
         {TmetaBadgeTmeta, TmetaCircleTmeta, TmetaEarlyTmeta, TmetaLateTmeta, TmetaMadeTmeta,
          TmetaPairTmeta, TmetaShapeTmeta}},
        {TmetaMadeTmeta, {TmetaMadeTmeta, TmetaPairTmeta}}, // entered once, not per path
        {TmetaLabelTmeta, {TmetaBadgeTmeta, TmetaLabelTmeta}},
        {TmetaBadgeTmeta, {TmetaBadgeTmeta}},
        {TmetaLateTmeta, {TmetaEarlyTmeta, TmetaLateTmeta}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base->name());
        std::unique_ptr<TtypeDictionary> dictionary(Tmetaclass::generateDictionaryFor(c.base));
        ASSERT_NE(dictionary, nullptr);
        std::vector<Tmetaclass*> walked;
        for (TtypeDictionaryNode* node = dictionary->firstEntry(); node;
             node = TtypeDictionary::next(node)) {
            EXPECT_STREQ(*node->fKey, node->fValue->name());
            walked.push_back(node->fValue);
        }
        EXPECT_EQ(walked, c.expected);
        for (Tmetaclass* metaclass : c.expected)
            EXPECT_EQ(dictionary->find(metaclass->name()), metaclass);
    }

    // A diamond's bottom class is entered once.
    Meta r("TmetaDictR");
    Meta a("TmetaDictA", {r.handle()});
    Meta b("TmetaDictB", {r.handle()});
    Meta d("TmetaDictD", {a.handle(), b.handle()});
    std::unique_ptr<TtypeDictionary> diamond(Tmetaclass::generateDictionaryFor(&r));
    EXPECT_EQ(diamond->count(), 4u);
    EXPECT_EQ(diamond->find("TmetaDictD"), &d);

    // Every exception class is there for the exception root.
    std::unique_ptr<TtypeDictionary> exceptions(Tmetaclass::generateDictionaryFor(TexceptionTmeta));
    for (const char* name : {"Texception", "TmemoryException", "TbadDataCast", "TfileException"})
        EXPECT_EQ(exceptions->find(name), Tmetaclass::findClass(name)) << name;
    EXPECT_EQ(exceptions->find("TmetaShape"), nullptr);
}

TEST(Tmetaclass, GenerateDictionaryForNullIsEmptyNotNull) {
    std::unique_ptr<TtypeDictionary> dictionary(Tmetaclass::generateDictionaryFor(nullptr));
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(dictionary->firstEntry(), nullptr);
    EXPECT_EQ(dictionary->count(), 0u);
    EXPECT_EQ(dictionary->level(), 0);
    EXPECT_EQ(dictionary->find("TmetaShape"), nullptr);
    // Still a working dictionary.
    EXPECT_TRUE(dictionary->insert("TmetaShape", TmetaShapeTmeta));
    EXPECT_EQ(dictionary->find("TmetaShape"), TmetaShapeTmeta);
}

// ---- the exception classes are typed ----

TEST(Texception, EveryClassIsTypedAndAbstract) {
    struct Case {
        Tmetaclass* metaclass;
        const char* name;
    };
    const Case cases[] = {
        {TexceptionTmeta, "Texception"},
        {TmemoryExceptionTmeta, "TmemoryException"},
        {ThandledExceptionTmeta, "ThandledException"},
        {TresourceExceptionTmeta, "TresourceException"},
        {TfailedExceptionTmeta, "TfailedException"},
        {TunimplementedExceptionTmeta, "TunimplementedException"},
        {TfileExceptionTmeta, "TfileException"},
        {TincompatibleDataTmeta, "TincompatibleData"},
        {TbadDataCastTmeta, "TbadDataCast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.metaclass, nullptr);
        EXPECT_STREQ(c.metaclass->name(), c.name);
        EXPECT_TRUE(c.metaclass->isexactlya(c.name));
        EXPECT_EQ(Tmetaclass::findClass(c.name), c.metaclass);
        EXPECT_TRUE(c.metaclass->isa(TexceptionTmeta));
        EXPECT_TRUE(c.metaclass->isa("Texception"));
        bool root = c.metaclass == TexceptionTmeta;
        EXPECT_EQ(c.metaclass->superCount(), root ? 0u : 1u);
        EXPECT_EQ(c.metaclass->super(0), root ? nullptr : TexceptionTmeta);
        EXPECT_EQ(c.metaclass->tag(), 0u);
        EXPECT_TRUE(c.metaclass->isAbstract());
        EXPECT_EQ(c.metaclass->construct(c.metaclass), nullptr);
        EXPECT_EQ(c.metaclass->construct(TexceptionTmeta), nullptr);
        EXPECT_EQ(Texception::construct(c.metaclass), nullptr);
        if (!root) {
            EXPECT_FALSE(TexceptionTmeta->isa(c.metaclass));
        }
        // Siblings are unrelated.
        for (const Case& other : cases) {
            if (other.metaclass != c.metaclass && other.metaclass != TexceptionTmeta) {
                EXPECT_FALSE(c.metaclass->isa(other.metaclass)) << other.name;
            }
        }
    }
    EXPECT_EQ(TmemoryException::construct(TmemoryExceptionTmeta), nullptr);
    EXPECT_EQ(TfileException::construct(TfileExceptionTmeta), nullptr);
}

TEST(Texception, CastOfAMemoryExceptionReachesTheBase) {
    TmemoryException memory;
    Texception& base = memory;
    EXPECT_EQ(memory.typeof(), TmemoryExceptionTmeta);
    EXPECT_EQ(base.typeof(), TmemoryExceptionTmeta);
    EXPECT_EQ(memory.cast(TexceptionTmeta), static_cast<void*>(&base));
    EXPECT_EQ(base.cast(TmemoryExceptionTmeta), static_cast<void*>(&memory));
    EXPECT_EQ(memory.cast(TfileExceptionTmeta), nullptr);
    EXPECT_EQ(memory.cast(TmetaShapeTmeta), nullptr);

    try {
        throw TfailedException(3);
    } catch (Texception& caught) {
        EXPECT_EQ(caught.typeof(), TfailedExceptionTmeta);
        EXPECT_TRUE(caught.typeof()->isa(TexceptionTmeta));
        auto* failed = static_cast<TfailedException*>(caught.cast(TfailedExceptionTmeta));
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->status(), 3);
        EXPECT_EQ(caught.cast(TmemoryExceptionTmeta), nullptr);
    }
}

// ---- the type dictionary ----

TEST(TtypeDictionary, InsertFindRemove) {
    TtypeDictionary dictionary;
    EXPECT_EQ(dictionary.find("TmetaShape"), nullptr);
    EXPECT_FALSE(dictionary.remove("TmetaShape"));
    EXPECT_TRUE(dictionary.insert("TmetaShape", TmetaShapeTmeta));
    EXPECT_TRUE(dictionary.insert("TmetaBadge", TmetaBadgeTmeta));
    // A present name keeps its first value.
    EXPECT_FALSE(dictionary.insert("TmetaShape", TmetaLabelTmeta));
    EXPECT_EQ(dictionary.find("TmetaShape"), TmetaShapeTmeta);
    EXPECT_EQ(dictionary.count(), 2u);
    // Keys are compared, not pointers: another copy of the text finds the entry.
    std::string copy = "TmetaBadge";
    EXPECT_EQ(dictionary.find(copy.c_str()), TmetaBadgeTmeta);
    EXPECT_EQ(dictionary.find("TmetaBadg"), nullptr);
    EXPECT_EQ(dictionary.find("TmetaBadgeX"), nullptr);
    EXPECT_EQ(dictionary.find(""), nullptr);

    EXPECT_TRUE(dictionary.remove(copy.c_str()));
    EXPECT_FALSE(dictionary.remove("TmetaBadge"));
    EXPECT_EQ(dictionary.find("TmetaBadge"), nullptr);
    EXPECT_EQ(dictionary.count(), 1u);
    // A null value and an empty name are entries like any other.
    EXPECT_TRUE(dictionary.insert("", nullptr));
    EXPECT_EQ(dictionary.count(), 2u);
    EXPECT_STREQ(*dictionary.firstEntry()->fKey, "");
    dictionary.reset();
    EXPECT_EQ(dictionary.count(), 0u);
    EXPECT_EQ(dictionary.find("TmetaShape"), nullptr);
}

// Class names whose first bytes run over every value from 0x01 to 0xFF, half of them above 0x7F:
// every one inserted must be found again, and a walk visits them in TcharString order.
TEST(TtypeDictionary, NamesWithEveryFirstByteRoundTrip) {
    std::vector<std::string> names;
    for (int first = 0x01; first <= 0xFF; ++first)
        for (const char* rest : {"", "data", "Tmeta", "\xE9t\xE9"})
            names.push_back(std::string(1, char(first)) + rest);
    std::mt19937 rng(7u);
    std::shuffle(names.begin(), names.end(), rng);
    TtypeDictionary dictionary;
    for (const std::string& name : names)
        ASSERT_TRUE(dictionary.insert(name.c_str(), TmetaShapeTmeta)) << name;
    EXPECT_EQ(dictionary.count(), names.size());
    for (const std::string& name : names) {
        const std::string copy = name; // another pointer to the same text
        EXPECT_EQ(dictionary.find(copy.c_str()), TmetaShapeTmeta)
            << foundation::testing::escapedBytes(name);
    }
    const TtypeDictionaryNode* previous = nullptr;
    for (TtypeDictionaryNode* node = dictionary.firstEntry(); node;
         node = TtypeDictionary::next(node)) {
        if (previous) {
            ASSERT_TRUE(previous->fKey < node->fKey)
                << foundation::testing::escapedBytes(*previous->fKey) << " then "
                << foundation::testing::escapedBytes(*node->fKey);
        }
        previous = node;
    }
    for (const std::string& name : names)
        ASSERT_TRUE(dictionary.remove(name.c_str())) << foundation::testing::escapedBytes(name);
    EXPECT_EQ(dictionary.count(), 0u);
}

// Random insertions, removals and look-ups against a std::map ordered by TcharString, names
// drawn from a pool of near neighbours: case variants, prefixes, punctuation.
TEST(TtypeDictionary, AgreesWithAMapOrderedByTcharString) {
    const std::vector<std::string> pool = {
        "",       "a",       "A",      "ab",     "aB",     "Ab",         "AB",         "abc",
        "abd",    "b",       "B",      "ba",     "Z",      "z",          "zz",         "_",
        "0",      "9",       "a b",    "a-b",    "Tdata",  "tdata",      "TDATA",      "Tdata2",
        "double", "double3", "float2", "matrix", "Matrix", "Int32Array", "int32Array", "~",
        " ",      "aa",      "aaa",    "aaaa",   "T",      "Texception"};
    struct TcharLess {
        bool operator()(const std::string& a, const std::string& b) const {
            return TcharString(a.c_str()) < TcharString(b.c_str());
        }
    };
    // The reference is only meaningful if TcharString orders this pool strictly and totally.
    for (const std::string& a : pool)
        for (const std::string& b : pool) {
            bool less = TcharLess()(a, b), greater = TcharLess()(b, a);
            ASSERT_FALSE(less && greater) << a << " / " << b;
            ASSERT_EQ(!less && !greater, TcharString(a.c_str()) == TcharString(b.c_str()))
                << a << " / " << b;
        }

    const unsigned seed = 20240611u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TtypeDictionary dictionary;
    std::map<std::string, Tmetaclass*, TcharLess> reference;
    Tmetaclass* values[] = {TmetaShapeTmeta, TmetaBadgeTmeta, TexceptionTmeta, nullptr};
    for (int step = 0; step < 4000; ++step) {
        const std::string& name = pool[rng() % pool.size()];
        Tmetaclass* value = values[rng() % 4];
        switch (rng() % 3) {
        case 0: {
            bool inserted = reference.emplace(name, value).second;
            ASSERT_EQ(dictionary.insert(name.c_str(), value), inserted) << "step " << step;
            break;
        }
        case 1:
            ASSERT_EQ(dictionary.remove(name.c_str()), reference.erase(name) == 1)
                << "step " << step;
            break;
        default: {
            auto it = reference.find(name);
            ASSERT_EQ(dictionary.find(name.c_str()), it == reference.end() ? nullptr : it->second)
                << "step " << step;
        }
        }
        if (step % 50 == 0 || step == 3999) {
            std::vector<std::pair<std::string, Tmetaclass*>> walked;
            for (TtypeDictionaryNode* node = dictionary.firstEntry(); node;
                 node = TtypeDictionary::next(node))
                walked.emplace_back(*node->fKey, node->fValue);
            ASSERT_EQ(walked, (std::vector<std::pair<std::string, Tmetaclass*>>(reference.begin(),
                                                                                reference.end())))
                << "step " << step;
            ASSERT_EQ(dictionary.count(), reference.size());
        }
    }
}

TEST(TtypeDictionary, CaseOfKeysFollowsTcharString) {
    TtypeDictionary dictionary;
    ASSERT_TRUE(dictionary.insert("Tdata", TmetaShapeTmeta));
    for (const char* variant : {"tdata", "TDATA", "tDATA"}) {
        SCOPED_TRACE(variant);
        bool same = TcharString(variant) == TcharString("Tdata");
        EXPECT_EQ(dictionary.find(variant), same ? TmetaShapeTmeta : nullptr);
        EXPECT_EQ(dictionary.insert(variant, TmetaBadgeTmeta), !same);
    }
}

TEST(TtypeDictionary, IsTyped) {
    EXPECT_STREQ(TtypeDictionaryTmeta->name(), "TtypeDictionary");
    EXPECT_STREQ(TtypeDictionaryNodeTmeta->name(), "TtypeDictionaryNode");
    EXPECT_EQ(TtypeDictionaryTmeta->super(0), TdictionaryTmeta);
    EXPECT_EQ(TtypeDictionaryNodeTmeta->super(0), TdictionaryNodeTmeta);
    EXPECT_TRUE(TtypeDictionaryTmeta->isa(TdictionaryNodeTmeta));
    EXPECT_FALSE(TtypeDictionaryNodeTmeta->isa(TdictionaryTmeta));

    std::unique_ptr<Tdictionary> made(Tdictionary::construct(TtypeDictionaryTmeta));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->typeof(), TtypeDictionaryTmeta);
    auto* typed = static_cast<TtypeDictionary*>(made->cast(TtypeDictionaryTmeta));
    ASSERT_NE(typed, nullptr);
    EXPECT_TRUE(typed->insert("x", nullptr));
    EXPECT_EQ(TdictionaryNode::construct(TtypeDictionaryNodeTmeta), nullptr);

    TtypeDictionary dictionary;
    dictionary.insert("TmetaShape", TmetaShapeTmeta);
    TtypeDictionaryNode* node = dictionary.firstEntry();
    EXPECT_EQ(node->typeof(), TtypeDictionaryNodeTmeta);
    EXPECT_EQ(node->cast(TdictionaryNodeTmeta),
              static_cast<void*>(static_cast<TdictionaryNode*>(node)));
}

// ---- start-up baskets ----

namespace {
std::vector<int> gInitLog;
template <int N> void logInit() {
    gInitLog.push_back(N);
}
void queueFromInside() {
    gInitLog.push_back(-1);
    TinitBasket(&logInit<99>, kInitFirst);
}

constexpr int kManyLoggers = 600;
template <size_t... I>
constexpr std::array<void (*)(), sizeof...(I)> loggers(std::index_sequence<I...>) {
    return {&logInit<int(I)>...};
}
constexpr auto kLoggers = loggers(std::make_index_sequence<kManyLoggers>());
} // namespace

class TinitBasketQueue : public ::testing::Test {
protected:
    void SetUp() override {
        initialState(); // whatever earlier code queued
        gInitLog.clear();
        ASSERT_EQ(TinitBasket::pending(), 0);
    }
};

TEST_F(TinitBasketQueue, RunsInPriorityOrderOnce) {
    TinitBasket(&logInit<3>, kInitLate);
    TinitBasket(&logInit<1>, kInitFirst);
    TinitBasket(&logInit<5>, static_cast<TinitBasketPriority>(5000));
    TinitBasket(&logInit<2>, kInitNormal);
    TinitBasket(&logInit<0>, static_cast<TinitBasketPriority>(-7));
    TinitBasket(&logInit<4>, kInitLast);
    TinitBasket(nullptr, kInitFirst); // ignored
    EXPECT_EQ(TinitBasket::pending(), 6);
    EXPECT_TRUE(gInitLog.empty()) << "queueing must not run anything";
    initialState();
    EXPECT_EQ(gInitLog, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(TinitBasket::pending(), 0);
    initialState();
    EXPECT_EQ(gInitLog.size(), 6u) << "a second call runs nothing";
}

TEST_F(TinitBasketQueue, EqualPrioritiesRunInQueueingOrder) {
    TinitBasket(&logInit<1>, kInitNormal);
    TinitBasket(&logInit<2>, kInitNormal);
    TinitBasket(&logInit<0>, kInitEarly);
    TinitBasket(&logInit<3>, kInitNormal);
    TinitBasket(&logInit<1>, kInitNormal); // the same function twice runs twice
    initialState();
    EXPECT_EQ(gInitLog, (std::vector<int>{0, 1, 2, 3, 1}));
}

TEST_F(TinitBasketQueue, EmptyQueueDoesNothing) {
    initialState();
    initialState();
    EXPECT_TRUE(gInitLog.empty());
    EXPECT_EQ(TinitBasket::pending(), 0);
}

TEST_F(TinitBasketQueue, FunctionQueuedWhileRunningWaitsForTheNextCall) {
    TinitBasket(&queueFromInside, kInitNormal);
    TinitBasket(&logInit<7>, kInitLast);
    initialState();
    // The new function has the first priority, yet it was not part of this run.
    EXPECT_EQ(gInitLog, (std::vector<int>{-1, 7}));
    EXPECT_EQ(TinitBasket::pending(), 1);
    initialState();
    EXPECT_EQ(gInitLog, (std::vector<int>{-1, 7, 99}));
    EXPECT_EQ(TinitBasket::pending(), 0);
}

TEST_F(TinitBasketQueue, HoldsMoreThanTheTableOf256) {
    // 600 distinct functions over 7 priorities, in an order that mixes them; the run must be
    // the queueing order sorted stably by priority.
    std::vector<std::pair<int, int>> queued; // (priority, function number)
    for (int i = 0; i < kManyLoggers; ++i) {
        int priority = (i * 37) % 7 * 100 - 300;
        TinitBasket(kLoggers[i], static_cast<TinitBasketPriority>(priority));
        queued.emplace_back(priority, i);
    }
    EXPECT_EQ(TinitBasket::pending(), kManyLoggers);
    initialState();
    std::stable_sort(queued.begin(), queued.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<int> expected;
    for (const auto& entry : queued)
        expected.push_back(entry.second);
    EXPECT_EQ(gInitLog, expected);
    EXPECT_EQ(TinitBasket::pending(), 0);
}

// ---- expandable enumerations ----

namespace {
const int kRed = 1, kGreen = 2, kBlue = 3, kCyan = 4;
std::vector<const int*> tokensOf(const TtokenList& list) {
    return std::vector<const int*>(list.begin(), list.end());
}
} // namespace

TEST(TexpandableEnum, StartsAtTheBadValueOfAFreshList) {
    TtokenList list(4);
    TexpandableEnum value(list);
    EXPECT_TRUE(TexpandableEnum::listInitialized);
    EXPECT_EQ(tokensOf(list), (std::vector<const int*>{TexpandableEnum::kBadEnum}));
    EXPECT_TRUE(value == TexpandableEnum::kBadEnum);
    EXPECT_EQ(static_cast<const int*>(value), TexpandableEnum::kBadEnum);
    EXPECT_EQ(*TexpandableEnum::kBadEnum, 0);
    EXPECT_EQ(TexpandableEnum::kBadEnum, &TexpandableEnum::kBadEnumValue);

    // A second value on the same list does not add the bad value again.
    TexpandableEnum other(list);
    EXPECT_EQ(list.length(), 1u);
    // A list that already holds tokens is left as it is.
    TtokenList held(4);
    held.addLast(&kRed);
    TexpandableEnum onHeld(held);
    EXPECT_EQ(tokensOf(held), (std::vector<const int*>{&kRed}));
}

TEST(TexpandableEnum, AddAssignAndCompare) {
    TtokenList list(4);
    TexpandableEnum value(list);
    EXPECT_TRUE(value.addEnum(&kRed));
    EXPECT_TRUE(value.addEnum(&kGreen));
    const std::vector<const int*> expected{TexpandableEnum::kBadEnum, &kRed, &kGreen};
    EXPECT_EQ(tokensOf(list), expected);
    // Adding a token already held changes nothing.
    EXPECT_FALSE(value.addEnum(&kRed));
    EXPECT_FALSE(value.addEnum(TexpandableEnum::kBadEnum));
    EXPECT_EQ(tokensOf(list), expected);

    value = &kGreen;
    EXPECT_TRUE(value == &kGreen);
    EXPECT_FALSE(value != &kGreen);
    EXPECT_FALSE(value == &kRed);
    EXPECT_EQ(static_cast<const int*>(value), &kGreen);
    // A token the list does not hold makes it the bad value.
    value = &kBlue;
    EXPECT_TRUE(value == TexpandableEnum::kBadEnum);
    EXPECT_FALSE(value == &kBlue);
    value = nullptr;
    EXPECT_TRUE(value == TexpandableEnum::kBadEnum);
    value = &kRed;
    EXPECT_TRUE(value == &kRed);
    value = TexpandableEnum::kBadEnum;
    EXPECT_TRUE(value == TexpandableEnum::kBadEnum);
}

TEST(TexpandableEnum, DeleteFromASharedList) {
    TtokenList list(4);
    TexpandableEnum first(list);
    TexpandableEnum second(list);
    for (const int* token : {&kRed, &kGreen, &kBlue})
        ASSERT_TRUE(first.addEnum(token));
    // Tokens added through one value are seen by the other.
    second = &kBlue;
    EXPECT_TRUE(second == &kBlue);
    first = &kGreen;

    // Deleting a token ahead of the current one shifts the list but not the value.
    EXPECT_TRUE(second.deleteEnum(&kRed));
    EXPECT_TRUE(first == &kGreen);
    EXPECT_TRUE(second == &kBlue);
    EXPECT_EQ(tokensOf(list),
              (std::vector<const int*>{TexpandableEnum::kBadEnum, &kGreen, &kBlue}));
    // Absent tokens and the bad value are not deleted.
    EXPECT_FALSE(second.deleteEnum(&kRed));
    EXPECT_FALSE(second.deleteEnum(&kCyan));
    EXPECT_FALSE(first.deleteEnum(TexpandableEnum::kBadEnum));
    EXPECT_EQ(list[0], TexpandableEnum::kBadEnum);
    // Deleting the current token through the other value makes it read as the bad value.
    EXPECT_TRUE(second.deleteEnum(&kGreen));
    EXPECT_TRUE(first == TexpandableEnum::kBadEnum);
    EXPECT_EQ(static_cast<const int*>(first), TexpandableEnum::kBadEnum);
    EXPECT_TRUE(second == &kBlue);
    EXPECT_EQ(tokensOf(list), (std::vector<const int*>{TexpandableEnum::kBadEnum, &kBlue}));
    // A deleted token can no longer be assigned.
    first = &kGreen;
    EXPECT_TRUE(first == TexpandableEnum::kBadEnum);
    EXPECT_TRUE(first.addEnum(&kGreen));
    first = &kGreen;
    EXPECT_TRUE(first == &kGreen);
}
