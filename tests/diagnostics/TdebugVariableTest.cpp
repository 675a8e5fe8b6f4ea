// The debug variable table: entries keep their names, types and addresses in order, and the
// table stops at 100 entries.
#include <foundation/diagnostics/TdebugVariable.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// The table is shared by the whole process, so the test works from the count it finds and needs
// four free slots.
TEST(TdebugVariable, EntriesAndTheHundredEntryLimit) {
    static unsigned char flag = 1;
    static int32_t count = 2;
    static double scale = 3.5;
    const unsigned start = TdebugVariable::sCount();
    ASSERT_LE(start + 4, TdebugVariable::kMaxVariables);

    // The entry's type follows the pointer's type: unsigned char gives kDvUInt8, int32_t gives
    // kDvInt32 and double gives kDvDouble.
    TdebugVariable::sAdd("flag", &flag);
    TdebugVariable::sAdd("count", &count);
    TdebugVariable::sAdd("scale", &scale);
    // A null name reads back as an empty name, and the null address is kept as it is.
    TdebugVariable::sAddDebugVariable(nullptr, TdebugVariable::kDvInt32, nullptr);
    struct Expected {
        const char* name;
        TdebugVariable::eDvType type;
        void* address;
    };
    const Expected expected[] = {
        {"flag", TdebugVariable::kDvUInt8, &flag},
        {"count", TdebugVariable::kDvInt32, &count},
        {"scale", TdebugVariable::kDvDouble, &scale},
        {"", TdebugVariable::kDvInt32, nullptr},
    };
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TdebugVariable::sName(start + i), expected[i].name);
        EXPECT_EQ(TdebugVariable::sType(start + i), expected[i].type);
        EXPECT_EQ(TdebugVariable::sAddress(start + i), expected[i].address);
    }
    // The type values are pinned to 0, 1 and 2.
    EXPECT_EQ(static_cast<int>(TdebugVariable::kDvUInt8), 0);
    EXPECT_EQ(static_cast<int>(TdebugVariable::kDvInt32), 1);
    EXPECT_EQ(static_cast<int>(TdebugVariable::kDvDouble), 2);

    // Fill the table; the 101st registration is ignored.
    static double filler[TdebugVariable::kMaxVariables];
    // The loop starts at the current count, so it fills exactly the free slots and names each one
    // "v" followed by its slot number.
    for (unsigned i = TdebugVariable::sCount(); i < TdebugVariable::kMaxVariables; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "v%u", i);
        TdebugVariable::sAdd(name, &filler[i]);
    }
    ASSERT_EQ(TdebugVariable::sCount(), TdebugVariable::kMaxVariables);
    // The name is copied before the extra registration, so the check below can see whether the
    // last entry was overwritten.
    const std::string lastName = *TdebugVariable::sName(TdebugVariable::kMaxVariables - 1);
    static unsigned char extra = 0;
    // This is one past the limit: the registration is dropped, and the count and the last entry's
    // name and address stay as they were.
    TdebugVariable::sAdd("extra", &extra);
    EXPECT_EQ(TdebugVariable::sCount(), TdebugVariable::kMaxVariables);
    EXPECT_EQ(TdebugVariable::sName(TdebugVariable::kMaxVariables - 1), lastName.c_str());
    EXPECT_EQ(TdebugVariable::sAddress(TdebugVariable::kMaxVariables - 1),
              &filler[TdebugVariable::kMaxVariables - 1]);

    // Beyond the count there is nothing.
    EXPECT_EQ(TdebugVariable::sName(TdebugVariable::kMaxVariables), "");
    EXPECT_EQ(TdebugVariable::sAddress(TdebugVariable::kMaxVariables), nullptr);
}
