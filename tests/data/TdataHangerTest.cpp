// The named store: each kind stored and read back, overwriting and appending items, kinds that
// replace each other, removal, persistence, and a differential run against a std::map model.
#include <foundation/data/TdataHanger.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The kind each name reports comes from the C++ type passed to set. A double, a long, a plain int
// literal, a Tstring, an unsigned char, a bool and a void pointer map to the kinds listed in the
// table below. "big" is left out of the table and is checked only by reading it back.
TEST(TdataHanger, EachKindStoredAndRead) {
    TdataHanger hanger;
    int target = 0;
    hanger.set("d", 2.5);
    hanger.set("i", 7L);
    hanger.set("big", 0x123456789AL); // kept at the caller's width
    hanger.set("s", Tstring("text"));
    hanger.set("b", static_cast<unsigned char>(1));
    hanger.set("p", static_cast<void*>(&target));
    hanger.set("literal", 3);
    hanger.set("flag", true);

    struct Case {
        const char* name;
        TdataType type;
    };
    const Case cases[] = {{"d", kDataTypeDouble},     {"i", kDataTypeInt32},
                          {"s", kDataTypeString},     {"b", kDataTypeBoolean},
                          {"p", kDataTypePointer},    {"literal", kDataTypeInt32},
                          {"flag", kDataTypeBoolean}, {"absent", kDataTypeNone}};
    // Each name in the table was set once with no index, so it holds exactly one item. The row for
    // "absent" expects kDataTypeNone, exists false and a count of 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hanger.type(c.name), c.type);
        EXPECT_EQ(hanger.exists(c.name), c.type != kDataTypeNone);
        EXPECT_EQ(hanger.itemCount(c.name), c.type != kDataTypeNone ? 1u : 0u);
    }
    double d = 0;
    long i = 0;
    Tstring s;
    unsigned char b = 0;
    void* p = nullptr;
    EXPECT_TRUE(hanger.get("d", d));
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(hanger.get("i", i));
    EXPECT_EQ(i, 7);
    // 0x123456789A needs more than 32 bits. This read passes only if the stored item keeps every
    // bit of the long that was set.
    EXPECT_TRUE(hanger.get("big", i));
    EXPECT_EQ(i, 0x123456789AL);
    EXPECT_TRUE(hanger.get("s", s));
    EXPECT_EQ(std::string(*s), "text");
    EXPECT_TRUE(hanger.get("b", b));
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(hanger.get("p", p));
    EXPECT_EQ(p, &target);

    // Another kind, another index or another name is a miss that leaves the value alone.
    d = -1;
    // "i" holds a long, so a read into a double misses. "d" has only item 0, so index 1 misses.
    // "absent" was never set.
    EXPECT_FALSE(hanger.get("i", d));
    EXPECT_FALSE(hanger.get("d", d, 1));
    EXPECT_FALSE(hanger.get("absent", d));
    EXPECT_EQ(d, -1);
    // Eight names were set: the seven in the table plus "big". The earlier reads of "absent"
    // created no entry.
    EXPECT_EQ(hanger.entryCount(), 8u);
}

// Index rules traced: the first set at 5 still lands at item 0. A set at 0 overwrites. A set at 1
// equals the count, so it appends. A set at 9 is past the end, so it appends as item 2, giving
// three items.
TEST(TdataHanger, ItemsOverwriteAppendAndChangeKind) {
    TdataHanger hanger;
    hanger.set("x", 1.0, 5); // a new name gets item 0 whatever the index
    EXPECT_EQ(hanger.itemCount("x"), 1u);
    hanger.set("x", 2.0, 0);          // overwrite
    hanger.set("x", 3L, 1);           // append
    hanger.set("x", Tstring("s"), 9); // past the end: append
    EXPECT_EQ(hanger.itemCount("x"), 3u);
    double d = 0;
    long l = 0;
    Tstring s;
    EXPECT_TRUE(hanger.get("x", d, 0));
    EXPECT_EQ(d, 2.0);
    EXPECT_TRUE(hanger.get("x", l, 1));
    EXPECT_EQ(l, 3);
    EXPECT_TRUE(hanger.get("x", s, 2));
    // Item 1 changes from a long to a double in place. Items 0 and 2 keep their places, and a long
    // read at index 1 now misses.
    hanger.set("x", 4.5, 1); // another kind replaces the item in place
    EXPECT_EQ(hanger.itemCount("x"), 3u);
    EXPECT_TRUE(hanger.get("x", d, 1));
    EXPECT_EQ(d, 4.5);
    EXPECT_FALSE(hanger.get("x", l, 1));
    hanger.set("x", 7L, 0);
    EXPECT_EQ(hanger.type("x"), kDataTypeInt32);

    // Removing item 1 shifts the string from index 2 down to index 1. Index 2 then no longer
    // exists, so removing it fails.
    EXPECT_TRUE(hanger.removeItem("x", 1));
    EXPECT_EQ(hanger.itemCount("x"), 2u);
    EXPECT_TRUE(hanger.get("x", s, 1));
    EXPECT_FALSE(hanger.removeItem("x", 2));
    EXPECT_FALSE(hanger.removeItem("y", 0));
    EXPECT_TRUE(hanger.removeItem("x", 1));
    // After the two earlier removals only item 0 remains. Removing it drops the whole name, so
    // exists turns false.
    EXPECT_TRUE(hanger.removeItem("x", 0)); // the last item takes the entry with it
    EXPECT_FALSE(hanger.exists("x"));
}

TEST(TdataHanger, RemovalAndPersistence) {
    TdataHanger hanger;
    hanger.set("a", 1.0);
    hanger.set("b", 2.0);
    hanger.set("c", 3.0);
    // Persistence is a flag on each entry and starts false. setPersistent on a missing name
    // returns false and creates nothing.
    EXPECT_FALSE(hanger.persistent("b"));
    EXPECT_TRUE(hanger.setPersistent("b", true));
    EXPECT_TRUE(hanger.persistent("b"));
    EXPECT_FALSE(hanger.setPersistent("none", true));
    EXPECT_FALSE(hanger.persistent("none"));
    for (const char* name : {"c", "a"}) { // the front entry, then the last
        EXPECT_TRUE(hanger.remove(name));
        EXPECT_FALSE(hanger.remove(name));
    }
    // Only "b" is left. Its value and its persistent flag survive the removal of the entries on
    // either side.
    EXPECT_EQ(hanger.entryCount(), 1u);
    double d = 0;
    EXPECT_TRUE(hanger.get("b", d));
    EXPECT_EQ(d, 2.0);
    EXPECT_TRUE(hanger.persistent("b"));
}

// The model mirrors the hanger's index rules. A set on a new name, or at or past the end, appends;
// otherwise it overwrites. removeItem erases the item and drops the name once it is empty. With 10
// names and indices 0 to 4, misses and emptied names come up often in 4000 steps.
TEST(TdataHanger, AgreesWithAMapModel) {
    const unsigned seed = 20240611;
    // The seed is printed with any failure so that the same sequence of steps can be replayed.
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    TdataHanger hanger;
    std::map<std::string, std::vector<long>> model;
    for (int step = 0; step < 4000; ++step) {
        const char names[][4] = {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"};
        const std::string name = names[random() % 10];
        const unsigned index = random() % 5;
        switch (random() % 3) {
        case 0: {
            const long value = long(random() % 1000);
            hanger.set(name.c_str(), value, index);
            auto& items = model[name];
            // model[name] creates an empty vector only for a name that is new. A name emptied by
            // removal was erased, so it is new again and its value goes in at item 0, whatever the
            // index.
            if (items.empty())
                items.push_back(value);
            else if (index < items.size())
                items[index] = value;
            else
                items.push_back(value);
            break;
        }
        case 1: {
            auto found = model.find(name);
            const bool exists = found != model.end() && index < found->second.size();
            // ASSERT stops at the first disagreement. After that the model no longer describes the
            // hanger, and later failures would only be noise.
            ASSERT_EQ(hanger.removeItem(name.c_str(), index), exists);
            if (exists) {
                found->second.erase(found->second.begin() + index);
                if (found->second.empty())
                    model.erase(found);
            }
            break;
        }
        default: {
            auto found = model.find(name);
            ASSERT_EQ(hanger.itemCount(name.c_str()),
                      found == model.end() ? 0u : unsigned(found->second.size()));
            long value = -1;
            const bool exists = found != model.end() && index < found->second.size();
            ASSERT_EQ(hanger.get(name.c_str(), value, index), exists);
            if (exists) {
                ASSERT_EQ(value, found->second[index]);
            }
        }
        }
    }
    // The count of entries matches the model's names only if removing the last item of a name also
    // removes the entry.
    EXPECT_EQ(hanger.entryCount(), unsigned(model.size()));
}

} // namespace
