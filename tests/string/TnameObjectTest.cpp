// Named objects: private and reserved names, uniqueness, and the iterator over reserved names
// (checked against a plain filter and sort of every object). Names start with "to" so that
// they meet no other test's names in the process-wide table.
#include <foundation/string/TnameObject.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

// A TnameObject subclass with its own metaclass, so the iterator can be filtered by type and
// objects whose names clean to nothing have a class name to fall back on.
class TestShape : public TnameObject {
    FOUNDATION_TYPED_CLASS(TestShape)
    using TnameObject::TnameObject;
};
FOUNDATION_METACLASS(TestShape);
// Registers the type under "TestShape" with TnameObject as parent; the last test expects reserved
// names that clean to nothing to begin with this string.
FOUNDATION_DEFINE_TYPED_CLASS(TestShape, "TestShape", nullptr, 0, TnameObject)

namespace {

// True only while some object holds the name reserved in the process-wide table; a private name
// never puts an entry there.
bool inTable(const char* name) {
    return Tname::nameTable().findNode(TnameString(name)) != nullptr;
}

// Takes item() first and then next() until null, without resetting, so walking the same iterator
// again needs reset() first.
std::vector<TnameObject*> walk(TnameObjectIterator& it) {
    std::vector<TnameObject*> out;
    for (TnameObject* o = it.item(); o; o = it.next())
        out.push_back(o);
    return out;
}

TEST(TnameObject, ReservingTwiceAndMakingUnique) {
    TnameObject first("toBall");
    TnameObject second("toBall");
    EXPECT_FALSE(inTable("toBall")); // private names stay out of the table
    first.reserveName();
    second.reserveName();
    // Both objects reserved the same entry, so it has two holders and neither name is unique yet.
    EXPECT_EQ(first.reservedName().holderCount(), 2);
    EXPECT_FALSE(first.hasUniqueName());
    // Only the object asked is renamed, to the next free version; the first keeps the base name,
    // and each entry then has a single holder.
    second.makeNameUnique();
    EXPECT_STREQ(*first.name(), "toBall");
    EXPECT_STREQ(*second.name(), "toBall1");
    EXPECT_TRUE(first.hasUniqueName());
    EXPECT_TRUE(second.hasUniqueName());
    // Each object is on its own entry's list.
    ASSERT_NE(second.reservedName().objects(), nullptr);
    EXPECT_EQ(second.reservedName().objects()->fObject, &second);
    // A null fNext shows the second object left the "toBall" list rather than joining a second
    // one.
    EXPECT_EQ(second.reservedName().objects()->fNext, nullptr);
    EXPECT_EQ(first.reservedName().objects()->fObject, &first);
}

TEST(TnameObject, SetNameAndRelease) {
    TnameObject object;
    object.setName("to set!"); // private: kept as given
    EXPECT_STREQ(*object.name(), "to set!");
    object.reserveName();
    // Reserving cleans the text the way convertName does: the space becomes an underscore and the
    // "!" is dropped.
    EXPECT_STREQ(*object.name(), "to_set");
    // While reserved, setName moves the reservation: "to_set" loses its only holder and leaves the
    // table, and "toOther" enters it.
    object.setName("toOther");
    EXPECT_FALSE(inTable("to_set"));
    EXPECT_TRUE(inTable("toOther"));
    EXPECT_EQ(object.reservedName().objects()->fObject, &object);
    // Releasing keeps the text but gives up the entry; with no other holder the entry goes.
    object.releaseName();
    EXPECT_FALSE(object.isNameReserved());
    EXPECT_STREQ(*object.name(), "toOther");
    EXPECT_FALSE(inTable("toOther"));
    object.setName("");
    EXPECT_TRUE(object.name().isEmpty());
    {
        TnameObject reserved("toGone");
        reserved.reserveName();
        EXPECT_TRUE(inTable("toGone"));
    }
    // The destructor released the reservation, so the entry left with its last holder.
    EXPECT_FALSE(inTable("toGone"));
}

TEST(TnameObject, PrivateNamesMeasuredAgainstReservedOnes) {
    TnameObject reserved("toNode");
    reserved.reserveName();
    TnameObject loose("toNode");
    // A private name counts as taken when a reserved object holds it, even though it is not in the
    // table itself.
    EXPECT_FALSE(loose.hasUniqueName());
    loose.makeNameUnique();
    EXPECT_STREQ(*loose.name(), "toNode1");
    EXPECT_FALSE(loose.isNameReserved());
    EXPECT_TRUE(loose.hasUniqueName());
    EXPECT_FALSE(inTable("toNode1")); // held only while the change was made
    TnameObject spaced("to spaced");
    spaced.makeNameUnique(); // unique already: only cleaned
    EXPECT_STREQ(*spaced.name(), "to_spaced");
    // Copying does not reserve: the copy gets the text only, so the original stays the entry's
    // single holder.
    TnameObject copy(reserved);
    EXPECT_FALSE(copy.isNameReserved());
    EXPECT_STREQ(*copy.name(), "toNode");
    EXPECT_TRUE(reserved.hasUniqueName());
}

TEST(TnameObjectIterator, PatternsPrefixesAndTypes) {
    TnameObject a1("toIterA1"), a2("toIterA2"), a10("toIterA10"), b("toIterB"), a1again("toIterA1");
    TestShape shape("toIterA2");
    TnameObject hidden("toIterA3"); // never reserved
    // The loop reserves shape after a2, which puts shape before a2 in the walks below.
    for (TnameObject* o : {&a1, &a2, &a10, &b, &a1again, static_cast<TnameObject*>(&shape)})
        o->reserveName();

    struct Case {
        const char* pattern;
        Tmetaclass* type;
        std::vector<TnameObject*> expected;
    };
    // Expected order is natural order of names (A1, A2, A10), and within one name the latest
    // reserved first; "?" matches one character, so A10 fails "*IterA?"; the backslash before "t"
    // still matches that character; the type filter keeps only shape; a never-reserved name and
    // the empty pattern yield nothing.
    const Case cases[] = {
        {"toIterA*", nullptr, {&a1again, &a1, &shape, &a2, &a10}},
        {"toIterA1*", nullptr, {&a1again, &a1, &a10}}, // ball2 lies between ball1 and ball10
        {"*IterA?", nullptr, {&a1again, &a1, &shape, &a2}},
        {"toIterB", nullptr, {&b}},
        {"\\toIterB", nullptr, {&b}},
        {"toIterA*", TestShapeTmeta, {&shape}},
        {"toIterA3", nullptr, {}},
        {"", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        TnameObjectIterator it(c.pattern, c.type);
        EXPECT_EQ(walk(it), c.expected);
        // Past the end next() stays null, and reset() replays exactly the same sequence.
        EXPECT_EQ(it.next(), nullptr);
        it.reset();
        EXPECT_EQ(walk(it), c.expected);
    }
    // A default-constructed iterator has no pattern and yields nothing from either call.
    TnameObjectIterator idle;
    EXPECT_EQ(idle.item(), nullptr);
    EXPECT_EQ(idle.next(), nullptr);
}

TEST(TnameObjectIterator, MatchesAFilterOfEveryObject) {
    const unsigned seed = 1213;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Only the first five characters are drawn (rng() % 5), never the terminating NUL.
    static const char kChars[] = "ab019";
    std::vector<std::unique_ptr<TnameObject>> objects;
    for (int i = 0; i < 300; ++i) {
        std::string name = "toq";
        // Zero to four extra characters, so names run from "toq" to seven characters and repeat
        // often, which exercises the latest-first order within a name.
        for (size_t k = rng() % 5; k > 0; --k)
            name += kChars[rng() % 5];
        objects.push_back(std::make_unique<TnameObject>(name.c_str()));
        objects.back()->reserveName();
    }
    // The expected walk: names in table order, within a name the latest reserved first.
    std::vector<std::pair<std::string, TnameObject*>> named;
    for (auto& o : objects)
        named.emplace_back(*o->name(), o.get());
    auto expected = [&](const char* pattern) {
        std::vector<std::pair<std::string, TnameObject*>> matching;
        for (auto& entry : named)
            if (Tstring(entry.first.c_str()).matches(pattern))
                matching.push_back(entry);
        // stable_sort keeps creation order among equal names; the loop below then reverses each
        // run of equal names.
        std::stable_sort(matching.begin(), matching.end(), [](const auto& x, const auto& y) {
            return TnameString::strnumcmp(x.first.c_str(), y.first.c_str()) < 0;
        });
        std::vector<TnameObject*> out;
        // For example, three objects named "toqa" created in the order p, q, r come out r, q, p.
        for (auto from = matching.begin(); from != matching.end();) {
            auto to = from;
            while (to != matching.end() && to->first == from->first)
                ++to;
            for (auto it = to; it != from;)
                out.push_back((--it)->second);
            from = to;
        }
        return out;
    };
    for (int i = 0; i < 200; ++i) {
        // The pattern starts from an existing name, so most patterns match at least that object.
        std::string pattern = std::string(*objects[rng() % objects.size()]->name());
        // With "toqa1" and at = 3: case 0 gives "toq*a1", case 1 "toq*", case 2 "toq?1", default
        // "*a1"; at equal to the size appends the wildcard to the whole name.
        const size_t at = rng() % (pattern.size() + 1);
        // A wildcard inserted, ending the pattern, replacing a character, or starting it.
        std::string edited(pattern, 0, at);
        switch (rng() % 4) {
        case 0:
            edited.push_back('*');
            edited.append(pattern, at, std::string::npos);
            break;
        case 1: edited.push_back('*'); break;
        case 2:
            edited.push_back('?');
            if (at < pattern.size())
                edited.append(pattern, at + 1, std::string::npos);
            break;
        default:
            edited.assign(1, '*');
            edited.append(pattern, at, std::string::npos);
            break;
        }
        pattern.swap(edited);
        SCOPED_TRACE(pattern);
        TnameObjectIterator it(pattern.c_str());
        // ASSERT stops at the first mismatch, with the seed and the pattern in the trace.
        ASSERT_EQ(walk(it), expected(pattern.c_str()));
    }
}

} // namespace

TEST(TnameObject, NamesThatCleanToNothingTakeTheClassNameAsBase) {
    // Each text has no letter or underscore; such objects must still settle on unique names
    // (the loop below never ended while they held the empty name).
    const char* texts[] = {"123", "#", "---", "4 2#"};
    // In the private pass the names are only checked for uniqueness; they are not collected.
    for (bool reserve : {true, false}) {
        SCOPED_TRACE(reserve ? "reserved" : "private");
        std::vector<std::unique_ptr<TestShape>> shapes;
        for (const char* text : texts)
            for (int copy = 0; copy < 2; ++copy) {
                shapes.push_back(std::make_unique<TestShape>());
                // Two shapes per text, so each cleaned name is held twice and at least one must
                // move.
                shapes.back()->setName(text);
                if (reserve)
                    shapes.back()->reserveName();
            }
        std::vector<std::string> names;
        for (auto& shape : shapes) {
            // Bounded at 100 steps so a name that never settles fails the assertion below instead
            // of looping forever.
            for (int step = 0; step < 100 && !shape->hasUniqueName(); ++step)
                shape->makeNameUnique();
            ASSERT_TRUE(shape->hasUniqueName()) << *shape->name();
            if (reserve) {
                ASSERT_FALSE(shape->name().isEmpty());
                // rfind at position 0 tests for the prefix: it returns 0 only when the name starts
                // with "TestShape".
                EXPECT_EQ(std::string(*shape->name()).rfind("TestShape", 0), 0u) << *shape->name();
                names.push_back(*shape->name());
            }
        }
        std::sort(names.begin(), names.end());
        // After sorting, no two adjacent names are equal, so every reserved shape settled on a
        // distinct name.
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    }
}
