#include <foundation/string/Tcrc32.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(Tcrc32, CheckValueIsTheComplementOfTheUsualOne) {
    EXPECT_EQ(Tcrc32::calc("123456789", 9), 0x340BC6D9u);
    EXPECT_EQ(~Tcrc32::calc("123456789", 9), 0xCBF43926u);
}

TEST(Tcrc32, NoDataGivesTheStartingValue) {
    EXPECT_EQ(Tcrc32::calc(nullptr, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Tcrc32::startingCRC(), 0xFFFFFFFFu);
}

TEST(Tcrc32, Calc4EqualsCalcOfTheSameBytes) {
    const unsigned char bytes[][4] = {{0, 0, 0, 0}, {1, 2, 3, 4}, {0xFF, 0xFE, 0x80, 0x7F}};
    for (const auto& four : bytes)
        EXPECT_EQ(Tcrc32::calc4(four), Tcrc32::calc(four, 4));
}

TEST(Tcrc32, ContinuingEqualsOnePass) {
    const char* text = "The quick brown fox jumps over the lazy dog, twice over.";
    unsigned length = static_cast<unsigned>(std::strlen(text));
    uint32_t whole = Tcrc32::calc(text, length);
    for (unsigned split = 0; split <= length; ++split) {
        SCOPED_TRACE(split);
        EXPECT_EQ(Tcrc32::continueCalc(Tcrc32::calc(text, split), text + split, length - split),
                  whole);
    }
}
