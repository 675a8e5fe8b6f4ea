// Numbered resource texts: the installed resource library and the 510-character limit.
#include <foundation/string/TmessageId.h>
#include <foundation/string/Tstring.h>
#include <foundation/string/TstringId.h>

#include "foundation/platform/resourceStrings.h"
#include "resources/QuonRes.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

// Builds the std::string from the characters and the size, so the comparison does not depend on a
// terminating zero.
std::string str(const Tstring& s) {
    return std::string(*s, s.size());
}

// Installs a table of its own for the test's lifetime.
struct TableOverride {
    // The table must outlive the override; the tests pass static arrays for that reason.
    explicit TableOverride(const QuonResTable* table) {
        foundation::platform::setResourceTable(table);
    }
    // Sets the table back to null when the test leaves, also when a failed assertion ends it
    // early.
    ~TableOverride() { foundation::platform::setResourceTable(nullptr); }
};

} // namespace

TEST(Resources, LibraryHoldsEveryMessageNumberTheLibraryUses) {
    const QuonResTable* table = foundation::platform::resourceTable();
    ASSERT_NE(table, nullptr) << "the resource library did not load";
    // Each of these numbers must load a text that is not empty; a missing one loads as an empty
    // text and fails here.
    const int used[] = {1669, 1670, 1671, 1676, 1677, 1678, 1679, 1680, 1681, 1682, 1683, 1684,
                        1685, 1686, 1687, 1688, 1689, 1690, 1691, 1692, 1694, 1695, 1696, 1697,
                        1698, 1699, 1700, 1701, 1703, 1704, 1705, 1709, 1710, 1714, 1717};
    for (int n : used) {
        SCOPED_TRACE(n);
        EXPECT_GT(Tstring(TstringId(n)).size(), 0u);
    }
    for (int n = 1718; n <= 1752; ++n) {
        SCOPED_TRACE(n);
        EXPECT_GT(Tstring(TstringId(n)).size(), 0u);
    }
    // Neighbours must rise strictly, which also rules out a number appearing twice; a table of
    // zero or one entries makes no comparison.
    for (uint32_t i = 1; i < table->count; ++i)
        EXPECT_LT(table->entries[i - 1].number, table->entries[i].number) << "table unsorted";
}

TEST(Resources, LoadingAppendingAndMissingNumbers) {
    EXPECT_EQ(str(Tstring(TstringId(1718))), "mm");
    Tstring s("unit: ");
    s.append(TstringId(1730));
    EXPECT_EQ(str(s), "unit: millimetres");
    // A number the table lacks gives an empty text and replaces the earlier contents rather than
    // keeping them.
    s.set(TstringId(999999)); // missing: empty
    EXPECT_EQ(s.size(), 0u);
    // Filled again so the next set must overwrite text that is not empty.
    s = "kept";
    TstringId catalogue("catalogue", 1718);
    EXPECT_FALSE(catalogue.isCatalog()); // a named identifier loads by number
    s.set(catalogue);
    EXPECT_EQ(str(s), "mm");
}

TEST(Resources, TextsAreCutAt510Characters) {
    // Static so that c_str() stays valid for as long as the table points at it.
    static const std::string longText(700, 'r');
    static const QuonResEntry entries[] = {{1, "short"}, {2, longText.c_str()}};
    static const QuonResTable table = {2, entries};
    TableOverride use(&table);
    EXPECT_EQ(str(Tstring(TstringId(1))), "short");
    // The 700 characters come back as the first 510.
    EXPECT_EQ(Tstring(TstringId(2)).size(), 510u);
    EXPECT_EQ(Tstring(TstringId(3)).size(), 0u);
}

TEST(TstringId, KindsCopiesAndEquality) {
    TstringId numeric(5);
    EXPECT_TRUE(numeric.isNumeric());
    EXPECT_EQ(TstringId().number(), 0);
    TstringId named("cat", 5);
    EXPECT_EQ(named.kind(), TstringId::kNamed);
    TstringId copy(named);
    EXPECT_STREQ(copy.name(), "cat");
    // The copy holds its own copy of the name, at a different address from the original's.
    EXPECT_NE(copy.name(), named.name());
    EXPECT_TRUE(copy == named);
    EXPECT_FALSE(named == numeric);
    // Two identifiers without names are equal when their numbers match; a name against no name is
    // not.
    EXPECT_TRUE(TstringId(nullptr, 5) == TstringId(nullptr, 5));
    EXPECT_FALSE(TstringId("a", 5) == TstringId(nullptr, 5));
    EXPECT_FALSE(TstringId("a", 5) == TstringId("b", 5));
    TstringId assigned;
    assigned = named;
    EXPECT_TRUE(assigned == named);
    TstringId& alias = assigned;
    // Self-assignment through a reference must keep the name readable.
    assigned = alias;
    EXPECT_STREQ(assigned.name(), "cat");
}

TEST(Resources, NamedMessageNumbersMatchTheTableOfTexts) {
    // Every text of the resource library has its named constant, and every constant names a
    // text: the installed header stays in step with the table.
    const QuonResTable* table = foundation::platform::resourceTable();
    ASSERT_NE(table, nullptr) << "the resource library did not load";
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < table->count; ++i)
        numbers.push_back(table->entries[i].number);
    // The constants must list the table's numbers in the same order and the same count, so adding
    // a text without its constant, or the reverse, fails here.
    EXPECT_EQ(std::vector<int32_t>(std::begin(TmessageId::kAll), std::end(TmessageId::kAll)),
              numbers);
    // A few names against their texts.
    EXPECT_EQ(str(Tstring(TstringId(TmessageId::kCannotOpenTheFile))), "Cannot open the file");
    EXPECT_EQ(str(Tstring(TstringId(TmessageId::kUnitNameMetres))), "metres");
    EXPECT_EQ(str(Tstring(TstringId(TmessageId::kDirectoryErrorFormat))),
              "Directory error: ^1s: ^2s");
}

TEST(Resources, AMissingNumberIsToldFromAnEmptyText) {
    static const QuonResEntry entries[] = {{1, ""}, {2, "two"}};
    static const QuonResTable table = {2, entries};
    TableOverride use(&table);
    // exists() tells an entry with an empty text (number 1) apart from a number that is absent
    // (number 3), which load the same empty string.
    EXPECT_TRUE(TstringId(1).exists());
    EXPECT_EQ(Tstring(TstringId(1)).size(), 0u); // empty, but there
    EXPECT_TRUE(TstringId(2).exists());
    EXPECT_FALSE(TstringId(3).exists());
    EXPECT_EQ(Tstring(TstringId(3)).size(), 0u);     // empty because missing
    EXPECT_TRUE(TstringId("catalogue", 2).exists()); // a named identifier loads its number
}
