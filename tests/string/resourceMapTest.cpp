// The resource map: registration by static objects at load time (here and in
// resourceMapStatics.cpp), the two-level look-up with its fallbacks, values of the wrong kind,
// re-registration of a name, and objects leaving their maps when destroyed in either order.
#include <foundation/string/resourceMap.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

extern std::string gResourceSeenAtStartup;

namespace {

CMapStringToRes gLocal(gResourceMap, "ResourceMapTest");
CMappedRes gUnits(gLocal, "units", "millimetres");
CMappedRes gPlaces(gLocal, "places", 3u);

std::string text(const char* s) {
    return s ? std::string(s) : std::string("<null>");
}

} // namespace

TEST(ResourceMap, StaticObjectsRegisterAtLoad) {
    EXPECT_EQ(gResourceSeenAtStartup, "hello");
    EXPECT_EQ(text(GetResourceString("Statics", "greeting", "fallback")), "hello");
    EXPECT_EQ(GetResourceNumber("Statics", "answer", 7), 42u);
    EXPECT_EQ(GetResourceNumber("Statics", "zero", 7), 0u);
    EXPECT_EQ(text(GetResourceString("Statics.other", "path", "")), "/usr/share/quon");
    EXPECT_EQ(text(GetResourceString("ResourceMapTest", "units", "")), "millimetres");
    EXPECT_EQ(GetResourceNumber("ResourceMapTest", "places", 0), 3u);
    EXPECT_EQ(gResourceMap.find("Statics")->count(), 4u);
}

TEST(ResourceMap, MissesAndTheNullSectionGiveTheFallback) {
    struct Case {
        const char* section;
        const char* key;
    };
    const Case cases[] = {
        {nullptr, "greeting"},   // null section: no look-up at all
        {nullptr, nullptr},      //
        {"Statics", nullptr},    // null key
        {"Statics", "nothing"},  // unknown key
        {"Nowhere", "greeting"}, // unknown section
        {"statics", "greeting"}, // names are case-sensitive
        {"", ""},                //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.section) + " / " + text(c.key));
        EXPECT_EQ(text(GetResourceString(c.section, c.key, "fallback")), "fallback");
        EXPECT_EQ(GetResourceString(c.section, c.key, nullptr), nullptr);
        EXPECT_EQ(GetResourceNumber(c.section, c.key, 99), 99u);
        unsigned long value = 123;
        EXPECT_EQ(gResourceMap.GetResource(c.section, c.key, value), 0);
        EXPECT_EQ(value, 123u);
    }
}

TEST(ResourceMap, ValuesOfTheOtherKindGiveTheFallback) {
    // A number read as text would be an address; a text read as a number would be one.
    EXPECT_EQ(text(GetResourceString("Statics", "answer", "fallback")), "fallback");
    EXPECT_EQ(GetResourceNumber("Statics", "greeting", 5), 5u);
    EXPECT_EQ(text(GetResourceString("Statics", "no text", "fallback")), "fallback");
    EXPECT_EQ(GetResourceNumber("Statics", "no text", 5), 5u);
    unsigned long value = 0;
    ASSERT_EQ(gResourceMap.GetResource("Statics", "answer", value), 1);
    EXPECT_EQ(value, 42u);
    ASSERT_EQ(gResourceMap.GetResource("Statics", "greeting", value), 1);
    EXPECT_EQ(text(reinterpret_cast<const char*>(value)), "hello");
}

TEST(ResourceMap, ObjectsLeaveTheirMapsWhenDestroyed) {
    CMapStringToMap sections;
    {
        CMapStringToRes section(sections, "scoped");
        EXPECT_TRUE(section.isRegistered());
        {
            CMappedRes value(section, "key", "value");
            unsigned long stored = 0;
            EXPECT_EQ(sections.GetResource("scoped", "key", stored), 1);
            EXPECT_EQ(section.count(), 1u);
        }
        EXPECT_EQ(section.count(), 0u);
        EXPECT_EQ(section.find("key"), nullptr);
        EXPECT_EQ(sections.count(), 1u);
    }
    EXPECT_EQ(sections.count(), 0u);
    EXPECT_EQ(sections.find("scoped"), nullptr);
}

TEST(ResourceMap, ALaterRegistrationOfANameWins) {
    CMapStringToMap sections;
    auto first = std::make_unique<CMapStringToRes>(sections, "twice");
    CMappedRes older(*first, "key", "older");
    auto newer = std::make_unique<CMappedRes>(*first, "key", "newer");
    EXPECT_FALSE(older.isRegistered());
    EXPECT_EQ(text(first->find("key")->text()), "newer");
    newer.reset(); // leaves the key empty; the detached one does not come back
    EXPECT_EQ(first->find("key"), nullptr);

    CMapStringToRes second(sections, "twice");
    EXPECT_FALSE(first->isRegistered());
    EXPECT_EQ(sections.find("twice"), &second);
    first.reset(); // the detached section must not remove its successor
    EXPECT_EQ(sections.find("twice"), &second);
}

TEST(ResourceMap, MapsMayGoBeforeTheObjectsRegisteredInThem) {
    // Static objects of different files are destroyed in no particular order.
    auto sections = std::make_unique<CMapStringToMap>();
    auto section = std::make_unique<CMapStringToRes>(*sections, "section");
    auto value = std::make_unique<CMappedRes>(*section, "key", 5u);
    sections.reset();
    EXPECT_FALSE(section->isRegistered());
    section.reset();
    EXPECT_FALSE(value->isRegistered());
    EXPECT_EQ(value->number(), 5u);
    EXPECT_FALSE(value->isText());
    value.reset();
}

TEST(ResourceMap, NullNamesRegisterNothing) {
    CMapStringToMap sections;
    CMapStringToRes unnamed(sections, nullptr);
    EXPECT_FALSE(unnamed.isRegistered());
    EXPECT_EQ(sections.count(), 0u);
    CMapStringToRes section(sections, "s");
    CMappedRes keyless(section, nullptr, "text");
    EXPECT_FALSE(keyless.isRegistered());
    EXPECT_EQ(section.count(), 0u);
    CMappedRes nullText(section, "k", static_cast<const char*>(nullptr));
    EXPECT_TRUE(nullText.isText());
    EXPECT_EQ(nullText.text(), nullptr);
    unsigned long value = 1;
    EXPECT_EQ(sections.GetResource("s", "k", value), 1);
    EXPECT_EQ(value, 0u);
}
