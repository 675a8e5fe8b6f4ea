// Typed data in formatted files: values written with writeASCII read back from the file with the
// reading counterpart (wrapped lines, quoted words over several lines, one value per logical
// line), numbers that stay the same whatever locale the program installs, and integer elements
// in the user's unit rounded, not truncated, both ways.
#include <foundation/data/TargList.h>
#include <foundation/data/Tdata.h>
#include <foundation/data/TdataArray.h>
#include <foundation/data/TdataColor.h>
#include <foundation/data/TdataCompound.h>
#include <foundation/data/TdataMatrix.h>
#include <foundation/data/TdataUnknown.h>
#include <foundation/file/Tfile.h>
#include <foundation/units/Tunit.h>

#include "tests/testing/dataChunks.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using foundation::testing::TempDirectory;

/// A locale that groups thousands with commas, as en_US and its kin do (the test machine may
/// have no such locale installed, so the facet is made here).
class GroupingPunct : public std::numpunct<char> {
protected:
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

/// Installs `locale` as the program's global locale for the life of the object.
class GlobalLocale {
public:
    explicit GlobalLocale(const std::locale& locale) : fPrevious(std::locale::global(locale)) {}
    ~GlobalLocale() { std::locale::global(fPrevious); }
    GlobalLocale(const GlobalLocale&) = delete;
    GlobalLocale& operator=(const GlobalLocale&) = delete;

private:
    std::locale fPrevious;
};

Tdata doubleArray(unsigned n) {
    auto* letter = new TdataDoubleArray;
    letter->array().changeLogicalSizeTo(n);
    for (unsigned i = 0; i < n; ++i)
        letter->array()[i] = 0.25 * i;
    return Tdata(letter);
}

Tdata int32Array(std::initializer_list<int32_t> values) {
    auto* letter = new TdataInt32Array;
    for (int32_t v : values)
        letter->array().addLast(v);
    return Tdata(letter);
}

/// Data of the unregistered type `name` kept as the text of `words`.
Tdata unknownText(const char* name, std::initializer_list<const char*> words) {
    TargList args;
    for (const char* word : words)
        args.append(word);
    std::unique_ptr<TdataLetter> letter(TmetaLetter::construct(name));
    unsigned index = 0;
    EXPECT_EQ(letter->readASCII(args, index, 0), 0);
    return Tdata(letter.release());
}

Tdata compoundOf(std::initializer_list<Tdata> children) {
    auto* compound = new TdataCompound;
    for (const Tdata& child : children)
        compound->addData(child);
    return Tdata(compound);
}

/// Writes each value with its type on a line of its own, wrapped at `width` columns.
void writeLines(const std::string& path, const std::vector<Tdata>& values, long type,
                unsigned width = 72) {
    Tfile file;
    file.open(path.c_str(), std::ios::out | std::ios::trunc);
    ASSERT_EQ(file.status(), Tfile::kGood);
    file.setWrapping(true);
    file.setWrapWidth(width);
    for (Tdata value : values) {
        ASSERT_EQ(value.writeASCII(file, type, 1), 0);
        file << '\n';
    }
    file.close();
}

TEST(TdataFile, ReadsBackWhatWriteASCIIWrote) {
    TempDirectory dir("datafile");
    const std::string path = dir.file("values.txt");
    const std::vector<Tdata> values = {
        Tdata(new Tdata2Double(0.1, -1.0 / 3.0)),
        doubleArray(100), // many continuation lines
        int32Array({-7, 0, 2147483647}),
        Tdata(new Tdata3Int16(int16_t(1), int16_t(-1), int16_t(2))),
        Tdata(new TdataSpectrum(Tspectrum{0.1f, 0.2f, 0.7f})),
        Tdata(new TdataMatrix(T4dDblMatrix())),
        compoundOf({Tdata(2.5), Tdata(TanimTime(12000L)), Tdata(static_cast<TdataLetter*>(nullptr)),
                    doubleArray(30), compoundOf({int32Array({5, 6})}),
                    unknownText("someoneElses", {"a", "two words"})}),
        // A quoted word that runs over a line of its own, starting with two tabs.
        unknownText("someoneElses", {"line one\n\t\tline two", "last"}),
    };
    writeLines(path, values, 0);
    const std::string text = TempDirectory::read(path);
    ASSERT_NE(text.find("\n\t\t"), std::string::npos) << "the lines were wrapped";

    Tfile file;
    file.open(path.c_str(), std::ios::in);
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE("value " + std::to_string(i));
        Tdata back;
        ASSERT_EQ(back.readASCII(file, 0), 0);
        EXPECT_EQ(file.status(), Tfile::kGood);
        ASSERT_EQ(back.typeof(), values[i].typeof());
        EXPECT_TRUE(back == values[i]);
    }
    Tdata past(4.0);
    EXPECT_EQ(past.readASCII(file, 0), -1);
    EXPECT_EQ(file.status(), Tfile::kEndOfFile);
    EXPECT_EQ(past.doubleValue(), 4.0);
}

TEST(TdataFile, ReadsNumbersTimesAndRefusesLinesOfMoreThanOneValue) {
    TempDirectory dir("datafile");
    const std::string path = dir.file("lines.txt");
    {
        std::ofstream out(path, std::ios::binary);
        // Numbers and times as writeASCII writes them; a line of two values; a tab-indented line
        // that is no continuation; a last line without its newline.
        out << "2.5\n1 2\n\t7\n-type \"double2\" 1\n\t\t2\n1.5";
    }
    Tfile file;
    file.open(path.c_str(), std::ios::in);
    Tdata number;
    ASSERT_EQ(number.readASCII(file, 0), 0);
    EXPECT_EQ(number.doubleValue(), 2.5);
    Tdata kept(9.0);
    EXPECT_EQ(kept.readASCII(file, 0), -1) << "two values on one line";
    EXPECT_EQ(kept.doubleValue(), 9.0);
    ASSERT_EQ(kept.readASCII(file, 0), 0) << "one tab starts a line of its own";
    EXPECT_EQ(kept.doubleValue(), 7.0);
    Tdata pair;
    ASSERT_EQ(pair.readASCII(file, 0), 0);
    EXPECT_TRUE(pair == Tdata(new Tdata2Double(1.0, 2.0)));
    Tdata time(TanimTime(0L));
    ASSERT_EQ(time.readASCII(file, 0), 0);
    EXPECT_TRUE(time.isAnimTime());
    EXPECT_EQ(time.timeValue(), TanimTime(1.5, kTimeCurrentUnit));
    EXPECT_EQ(file.status(), Tfile::kGood);
    EXPECT_EQ(time.readASCII(file, 0), -1);
    EXPECT_EQ(file.status(), Tfile::kEndOfFile);

    Tfile closed;
    EXPECT_EQ(number.readASCII(closed, 0), -1) << "no stream";
}

// A program that installs a locale grouping thousands must still write files it can read back.
TEST(TdataFile, NumbersIgnoreTheProgramsLocale) {
    const std::locale grouping(std::locale::classic(), new GroupingPunct);
    {
        std::ostringstream probe;
        probe.imbue(grouping);
        probe << 1500;
        ASSERT_EQ(probe.str(), "1,500") << "the locale groups, so the test can see the fault";
    }
    TempDirectory dir("datafile");
    const std::string path = dir.file("grouped.txt");
    const std::vector<Tdata> values = {
        doubleArray(1500),
        compoundOf({Tdata(TanimTime(123456L)), unknownText("someoneElses", {"x"})}),
    };
    const GlobalLocale global(grouping);
    writeLines(path, values, 0, 100000);
    const std::string text = TempDirectory::read(path);
    EXPECT_EQ(text.find(','), std::string::npos) << text.substr(0, 80);
    EXPECT_EQ(text.rfind("-type \"doubleArray\" 1500 0 0.25 0.5", 0), 0u);
    EXPECT_NE(text.find("-time 123456 "), std::string::npos);

    Tfile file;
    file.open(path.c_str(), std::ios::in);
    for (const Tdata& value : values) {
        Tdata back;
        ASSERT_EQ(back.readASCII(file, 0), 0);
        EXPECT_TRUE(back == value);
    }
    // The file's own integer operators too.
    file.close();
    file.open(path.c_str(), std::ios::out | std::ios::trunc);
    file << 1234567L << ' ' << 7654321;
    file.close();
    EXPECT_EQ(TempDirectory::read(path), "1234567 7654321");
    file.open(path.c_str(), std::ios::in);
    long first = 0;
    int second = 0;
    file >> first >> second;
    EXPECT_EQ(first, 1234567L);
    EXPECT_EQ(second, 7654321);
}

/// Sets the internal and user linear units for the life of the object.
class LinearUnits {
public:
    LinearUnits(Tunit::TunitSystem internal, Tunit::TunitSystem ui)
        : fInternal(Tunit::internal()), fUI(Tunit::ui()) {
        Tunit::setInternal(internal);
        Tunit::setUI(ui);
    }
    ~LinearUnits() {
        Tunit::setInternal(fInternal);
        Tunit::setUI(fUI);
    }
    LinearUnits(const LinearUnits&) = delete;
    LinearUnits& operator=(const LinearUnits&) = delete;

private:
    Tunit::TunitSystem fInternal;
    Tunit::TunitSystem fUI;
};

/// The text `value` writes under `type`, without its type.
std::string textOf(const TempDirectory& dir, Tdata value, long type) {
    const std::string path = dir.file("value.txt");
    Tfile file;
    file.open(path.c_str(), std::ios::out | std::ios::trunc);
    EXPECT_EQ(value.writeASCII(file, type, 0), 0);
    file.close();
    return TempDirectory::read(path);
}

TEST(TdataFile, IntegerElementsInTheUsersUnitRound) {
    const LinearUnits units(Tunit::kCentiMeter, Tunit::kMeter);
    TempDirectory dir("datafile");
    const struct {
        Tdata fValue;
        const char* fText;
    } written[] = {
        {Tdata(new Tdata3Int16(int16_t(149), int16_t(251), int16_t(-99))), "1 3 -1"},
        {Tdata(new Tdata3Int16(int16_t(151), int16_t(349), int16_t(51))), "2 3 1"},
        {Tdata(new Tdata2Int32(int32_t(-151), int32_t(1049))), "-2 10"},
        {int32Array({149, 251, -99}), "3 1 3 -1"},
    };
    for (const auto& row : written) {
        SCOPED_TRACE(row.fText);
        EXPECT_EQ(textOf(dir, row.fValue, 6), row.fText) << "rounded, not truncated";
    }
    // Reading: 0.29 m is 28.999999999999996 cm after the conversion.
    Tdata3Int16 tuple;
    TargList args("0.29 1.5 -0.016");
    unsigned index = 0;
    ASSERT_EQ(tuple.readASCII(args, index, 6), 0);
    EXPECT_EQ(tuple.value(0), 29);
    EXPECT_EQ(tuple.value(1), 150);
    EXPECT_EQ(tuple.value(2), -2);
    TdataInt32Array array;
    TargList arrayArgs("2 0.29 0.57");
    index = 0;
    ASSERT_EQ(array.readASCII(arrayArgs, index, 6), 0);
    EXPECT_EQ(array[0], 29);
    EXPECT_EQ(array[1], 57);
    // Without a conversion the elements keep their rule: truncation toward zero.
    TargList plain("2.7 -2.7 1");
    index = 0;
    ASSERT_EQ(tuple.readASCII(plain, index, 0), 0);
    EXPECT_EQ(tuple.value(0), 2);
    EXPECT_EQ(tuple.value(1), -2);
}

} // namespace
