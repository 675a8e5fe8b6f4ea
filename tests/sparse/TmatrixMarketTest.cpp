// Matrix Market files: exact round trips in every form, files SciPy wrote read as SciPy reads
// them, ours read by SciPy exactly (the reference script runs as a separate program), and a table
// of malformed files that must give a status and a message naming the line.
#include <foundation/sparse/TmatrixMarket.h>

#include <foundation/sparse/TsparseMatrix.h>

#include "tests/testing/allocationCounter.h"
#include "tests/testing/reportLog.h"
#include "tests/testing/runProgram.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using foundation::testing::TempDirectory;

// Absolute path of the interpreter that runs the reference script.
const char* const kPython = "/usr/bin/python3";

// One stored entry, compared field by field so that whole lists can be checked with EXPECT_EQ.
struct Entry {
    int32_t row, column;
    double value;
    bool operator==(const Entry&) const = default;
};

// Walks compressed-column storage: column j's entries run from columnStarts[j] up to
// columnStarts[j + 1], so the list comes out column by column in stored order.
std::vector<Entry> entriesOf(const TsparseMatrix& m) {
    std::vector<Entry> out;
    for (int32_t j = 0; j < m.columns(); ++j)
        for (int32_t k = m.columnStarts()[size_t(j)]; k < m.columnStarts()[size_t(j) + 1]; ++k)
            out.push_back({m.rowIndices()[size_t(k)], j, m.values()[size_t(k)]});
    return out;
}

// Reads an expectation file of the reference script: "rows cols", then "row column hexvalue".
void readExpect(const std::string& path, int32_t& rows, int32_t& columns,
                std::vector<Entry>& entries) {
    // Values are written as hexadecimal floats, which strtod reads back exactly, so the comparison
    // is bit for bit.
    std::istringstream in(TempDirectory::read(path));
    in >> rows >> columns;
    std::string hex;
    Entry e{};
    // The loop ends at the end of the text or at the first line it cannot parse.
    while (in >> e.row >> e.column >> hex) {
        e.value = std::strtod(hex.c_str(), nullptr);
        entries.push_back(e);
    }
}

// Writes the format readExpect reads, for the reference script to check our file against.
void writeExpect(const std::string& path, const TsparseMatrix& m, bool ones, bool skipZeros) {
    std::string text = std::to_string(m.rows()) + " " + std::to_string(m.columns()) + "\n";
    char buffer[64];
    for (const Entry& e : entriesOf(m)) {
        // With skipZeros, stored zero values are left out of the expectation; the array forms set
        // it.
        if (skipZeros && e.value == 0.0)
            continue;
        // %a prints the value exactly in hexadecimal; with ones every value is written as 1.0,
        // since pattern files carry no values.
        std::snprintf(buffer, sizeof buffer, "%d %d %a\n", e.row, e.column, ones ? 1.0 : e.value);
        text += buffer;
    }
    TempDirectory::write(path, text);
}

// Doubles over the whole range, subnormals and extremes among them, never zero.
double trickyValue(std::mt19937& random) {
    // The smallest subnormal, the negated smallest normal, the largest finite double, two values
    // with no exact binary form, and an integer too large for a double to hold exactly.
    static const double kSpecial[] = {
        5e-324,    -2.2250738585072014e-308, 1.7976931348623157e308, 0.1,
        1.0 / 3.0, -123456789012345678.0};
    std::uniform_int_distribution<int> pick(0, 9), exponent(-300, 300);
    std::normal_distribution<double> normal;
    // Six draws in ten take a special value; the others scale a normal sample by 10^e, with e from
    // -300 to 300.
    const int which = pick(random);
    if (which < 6)
        return kSpecial[which];
    const double v = normal(random) * std::pow(10.0, exponent(random));
    // Zero and non-finite results become 1.0, keeping the promise of a finite, nonzero value.
    return v == 0.0 || !std::isfinite(v) ? 1.0 : v;
}

TsparseMatrix randomMatrix(std::mt19937& random, int32_t rows, int32_t columns, bool symmetric,
                           bool integers) {
    std::uniform_int_distribution<int32_t> row(0, rows - 1), column(0, columns - 1);
    // Integers within ±2^52, each held exactly by a double, for the integer form.
    std::uniform_int_distribution<int64_t> whole(-(int64_t(1) << 52), int64_t(1) << 52);
    std::vector<Ttriplet> triplets;
    // There are rows × columns / 5 + 1 draws: 31 × 23 gives 143 and 23 × 23 gives 106, and skipped
    // positions leave fewer entries than that.
    for (int k = 0; k < rows * columns / 5 + 1; ++k) {
        const int32_t r = row(random), c = column(random);
        double v = integers ? double(whole(random)) : trickyValue(random);
        // whole can give 0, which is replaced so that no stored value is zero.
        if (v == 0.0)
            v = 3.0;
        // A position is skipped if it or its mirror is already taken, so no entry is summed with a
        // duplicate, and a symmetric matrix gets each off-diagonal value once in each triangle.
        if (triplets.end() != std::find_if(triplets.begin(), triplets.end(), [&](auto& t) {
                return (t.fRow == r && t.fColumn == c) || (t.fRow == c && t.fColumn == r);
            }))
            continue;
        triplets.push_back({r, c, v});
        if (symmetric && r != c)
            triplets.push_back({c, r, v});
    }
    TsparseMatrix m;
    EXPECT_EQ(m.setFromTriplets(rows, columns, triplets), 0);
    return m;
}

// One way of writing a matrix: its format, field and symmetry, with a name for failure traces.
struct Form {
    const char* name;
    TmatrixMarket::Tformat format;
    TmatrixMarket::Tfield field;
    TmatrixMarket::Tsymmetry symmetry;
};

const Form kForms[] = {
    {"coordinateGeneral", TmatrixMarket::kCoordinate, TmatrixMarket::kReal,
     TmatrixMarket::kGeneral},
    {"coordinateSymmetric", TmatrixMarket::kCoordinate, TmatrixMarket::kReal,
     TmatrixMarket::kSymmetric},
    {"coordinateInteger", TmatrixMarket::kCoordinate, TmatrixMarket::kInteger,
     TmatrixMarket::kGeneral},
    {"coordinatePattern", TmatrixMarket::kCoordinate, TmatrixMarket::kPattern,
     TmatrixMarket::kGeneral},
    {"arrayGeneral", TmatrixMarket::kArray, TmatrixMarket::kReal, TmatrixMarket::kGeneral},
    {"arraySymmetric", TmatrixMarket::kArray, TmatrixMarket::kReal, TmatrixMarket::kSymmetric},
};

// Symmetric forms need a square matrix, so they use 23 rows; the others use 31.
TsparseMatrix matrixFor(const Form& form, std::mt19937& random) {
    const bool symmetric = form.symmetry == TmatrixMarket::kSymmetric;
    return randomMatrix(random, symmetric ? 23 : 31, 23, symmetric,
                        form.field == TmatrixMarket::kInteger);
}

} // namespace

TEST(TmatrixMarket, RoundTripIsExactInEveryForm) {
    // One engine serves every form in turn, so each form's matrix depends on the forms before it,
    // and reordering kForms changes every later matrix.
    std::mt19937 random(4242);
    for (const Form& form : kForms) {
        SCOPED_TRACE(std::string(form.name) + " seed 4242");
        const TsparseMatrix m = matrixFor(form, random);
        TmatrixMarket writer;
        writer.setFormat(form.format);
        writer.setField(form.field);
        writer.setSymmetry(form.symmetry);
        std::string text;
        ASSERT_EQ(writer.writeText(m, text), 0) << writer.errorMessage();
        TmatrixMarket reader;
        TsparseMatrix back;
        ASSERT_EQ(reader.readText(text, back), 0) << reader.errorMessage();
        EXPECT_EQ(reader.format(), form.format);
        EXPECT_EQ(reader.field(), form.field);
        EXPECT_EQ(reader.symmetry(), form.symmetry);
        // A pattern file keeps only positions, so only the pattern is compared, and the values
        // read come back as 1.0.
        if (form.field == TmatrixMarket::kPattern) {
            EXPECT_TRUE(back.samePattern(m));
            EXPECT_EQ(back.values()[0], 1.0);
        } else {
            EXPECT_EQ(back, m);
        }
    }
}

TEST(TmatrixMarket, WritesTheShortestExactText) {
    TsparseMatrix m;
    ASSERT_EQ(
        m.setFromTriplets(3, 2, std::vector<Ttriplet>{{0, 0, 0.1}, {2, 0, -1e300}, {1, 1, 5e-324}}),
        0);
    TmatrixMarket writer;
    std::string text;
    ASSERT_EQ(writer.writeText(m, text), 0);
    // Indices are one-based and entries follow column order; 0.1 is written as 0.1, not as its
    // full binary expansion, and the third number of the size line counts the entries.
    EXPECT_EQ(text, "%%MatrixMarket matrix coordinate real general\n3 2 3\n1 1 0.1\n3 1 "
                    "-1e+300\n2 2 5e-324\n");
}

TEST(TmatrixMarket, ReadsWhatSciPyWroteAsSciPyReadsIt) {
    TempDirectory directory("sparseScipyWrite");
    // The script's write mode leaves a .mtx file and a matching .expect file for each name in the
    // directory.
    const auto result = foundation::testing::runProgram(
        kPython, {FOUNDATION_SCIPY_SCRIPT, "write", directory.path().string()}, directory.path());
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const char* const names[] = {"general", "precise", "symmetric",     "integer",
                                 "pattern", "array",   "arraySymmetric"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TmatrixMarket reader;
        TsparseMatrix m;
        ASSERT_EQ(reader.read(directory.file(std::string(name) + ".mtx").c_str(), m), 0)
            << reader.errorMessage();
        int32_t rows = -1, columns = -1;
        std::vector<Entry> expected;
        readExpect(directory.file(std::string(name) + ".expect"), rows, columns, expected);
        EXPECT_EQ(m.rows(), rows);
        EXPECT_EQ(m.columns(), columns);
        // An empty expectation would let the comparison pass with nothing read.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(entriesOf(m), expected);
    }
}

TEST(TmatrixMarket, SciPyReadsWhatWeWroteExactly) {
    TempDirectory directory("sparseScipyRead");
    std::mt19937 random(777);
    for (const Form& form : kForms) {
        SCOPED_TRACE(std::string(form.name) + " seed 777");
        const TsparseMatrix m = matrixFor(form, random);
        TmatrixMarket writer;
        writer.setFormat(form.format);
        writer.setField(form.field);
        writer.setSymmetry(form.symmetry);
        const std::string mtx = directory.file(std::string(form.name) + ".mtx");
        const std::string expect = directory.file(std::string(form.name) + ".expect");
        ASSERT_EQ(writer.write(mtx.c_str(), m), 0) << writer.errorMessage();
        // Pattern forms expect 1.0 for every value, and array forms leave out zero values.
        writeExpect(expect, m, form.field == TmatrixMarket::kPattern,
                    form.format == TmatrixMarket::kArray);
        // A status of 0 from the script's check mode is the pass condition.
        const auto result = foundation::testing::runProgram(
            kPython, {FOUNDATION_SCIPY_SCRIPT, "check", mtx, expect}, directory.path());
        EXPECT_EQ(result.status, 0) << result.out << result.err;
    }
}

TEST(TmatrixMarket, MalformedFilesNameTheLine) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"empty", "", "line 1: the file is empty"},
        {"no banner", "3 3 1\n1 1 1\n", "line 1: the file does not begin with %%MatrixMarket"},
        {"vector object", "%%MatrixMarket vector coordinate real general\n", "not a matrix"},
        {"bad format", "%%MatrixMarket matrix sparse real general\n", "unknown format"},
        {"complex", "%%MatrixMarket matrix coordinate complex general\n",
         "complex matrices are not supported"},
        {"array pattern", "%%MatrixMarket matrix array pattern general\n", "unknown field"},
        {"bad symmetry", "%%MatrixMarket matrix coordinate real upper\n", "unknown symmetry"},
        {"no size line", "%%MatrixMarket matrix coordinate real general\n% only comments\n",
         "line 3: the file ends before the size line"},
        {"malformed size", "%%MatrixMarket matrix coordinate real general\n3 x 1\n",
         "line 2: the size line is malformed"},
        {"negative size", "%%MatrixMarket matrix coordinate real general\n-3 3 1\n",
         "line 2: the sizes -3 x 3 are out of range"},
        {"huge size", "%%MatrixMarket matrix coordinate real general\n3000000000 3 1\n",
         "out of range"},
        {"a dimension no entry justifies",
         "%%MatrixMarket matrix coordinate real general\n"
         "1000000000 1100 0\n",
         "line 2: the sizes 1000000000 x 1100 pass the largest dimension read, 16777216"},
        {"too many entries claimed", "%%MatrixMarket matrix coordinate real general\n2 2 5\n",
         "line 2: 5 entries cannot fit a 2 x 2 matrix"},
        {"symmetric not square", "%%MatrixMarket matrix coordinate real symmetric\n2 3 1\n",
         "line 2: a symmetric matrix must be square"},
        {"truncated", "%%MatrixMarket matrix coordinate real general\n3 3 3\n1 1 1\n2 2 2\n",
         "line 5: the file ends after 2 of 3 entries"},
        {"index out of range",
         "%%MatrixMarket matrix coordinate real general\n3 3 2\n1 1 1\n4 1 2\n",
         "line 4: the entry (4, 1) is outside the 3 x 3 matrix"},
        {"zero index", "%%MatrixMarket matrix coordinate real general\n3 3 1\n0 1 1\n",
         "line 3: the entry (0, 1) is outside"},
        {"missing value", "%%MatrixMarket matrix coordinate real general\n3 3 1\n1 1\n",
         "line 3: malformed value"},
        {"bad number", "%%MatrixMarket matrix coordinate real general\n3 3 1\n1 1 1.5x\n",
         "line 3: malformed value"},
        {"nan", "%%MatrixMarket matrix coordinate real general\n3 3 1\n1 1 nan\n",
         "line 3: the value is not finite"},
        {"overflow", "%%MatrixMarket matrix coordinate real general\n3 3 1\n1 1 1e999\n",
         "line 3: the value is beyond the range of doubles"},
        {"fractional integer", "%%MatrixMarket matrix coordinate integer general\n3 3 1\n1 1 1.5\n",
         "line 3: malformed integer value"},
        {"extra words", "%%MatrixMarket matrix coordinate real general\n3 3 1\n1 1 1 7\n",
         "line 3: unexpected text after the entry"},
        {"extra entries", "%%MatrixMarket matrix coordinate real general\n3 3 1\n1 1 1\n\n2 2 2\n",
         "line 5: more entries than the 1 declared"},
        {"skew diagonal", "%%MatrixMarket matrix coordinate real skew-symmetric\n2 2 1\n1 1 1\n",
         "line 3: a skew-symmetric matrix has a diagonal entry"},
        {"array truncated", "%%MatrixMarket matrix array real general\n2 2\n1\n2\n3\n",
         "line 6: the file ends after 3 of 4 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log catches each reported message; every failure must report exactly one, with the
        // same text as errorMessage.
        foundation::testing::ReportLog log;
        TmatrixMarket reader;
        // The destination starts as a 2 × 2 identity, so a failed read must leave it as it was.
        TsparseMatrix m = TsparseMatrix::identity(2);
        EXPECT_EQ(reader.readText(c.text, m), -1);
        EXPECT_NE(std::string(reader.errorMessage()).find(c.message), std::string::npos)
            << reader.errorMessage();
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0], reader.errorMessage());
        EXPECT_EQ(m, TsparseMatrix::identity(2));
    }
}

TEST(TmatrixMarket, AcceptedVariations) {
    TmatrixMarket reader;
    TsparseMatrix m;
    // -1e-400 is below the smallest subnormal, so it reads as zero with its minus sign kept.
    ASSERT_EQ(
        reader.readText("%%MatrixMarket matrix coordinate real general\n1 1 1\n1 1 -1e-400\n", m),
        0);
    EXPECT_EQ(m.value(0, 0), 0.0);
    EXPECT_TRUE(std::signbit(m.value(0, 0)));
    // Upper-case banner words, blank lines, comments among the entries, a last line without a
    // line feed, skew-symmetric storage, a plus sign, duplicates summed.
    ASSERT_EQ(reader.readText("%%MatrixMarket MATRIX Coordinate Real Skew-Symmetric\n% c\n\n"
                              "3 3 2\n2 1 +1.5\n% between\n3 1 -2",
                              m),
              0)
        << reader.errorMessage();
    // The skew-symmetric entry (2,1) = 1.5 is stored at zero-based (1,0), with -1.5 mirrored at
    // (0,1); likewise -2 at (2,0) gives 2.0 at (0,2).
    EXPECT_EQ(m.value(1, 0), 1.5);
    EXPECT_EQ(m.value(0, 1), -1.5);
    EXPECT_EQ(m.value(0, 2), 2.0);
    ASSERT_EQ(reader.readText("%%MatrixMarket matrix coordinate real general\n2 2 3\n1 1 1\n"
                              "1 1 2.5\n2 2 0\n",
                              m),
              0);
    // The two entries at (1,1) sum to 1 + 2.5 = 3.5, and the explicit zero at (2,2) stays stored,
    // which gives 2 entries.
    EXPECT_EQ(m.value(0, 0), 3.5);
    EXPECT_EQ(m.nonZeros(), 2);
    // A symmetric array lists the lower triangle column by column: 1, 2 and 3 fill (0,0), (1,0)
    // and (1,1), and (1,0) is mirrored to (0,1).
    ASSERT_EQ(reader.readText("%%MatrixMarket matrix array real symmetric\n2 2\n1\n2\n3\n", m), 0);
    EXPECT_EQ(m.value(0, 1), 2.0);
    EXPECT_EQ(m.value(1, 0), 2.0);
    EXPECT_EQ(m.value(1, 1), 3.0);
}

TEST(TmatrixMarket, AHeaderClaimingTooMuchAllocatesNothingOfIt) {
    // The size line claims 10^12 entries in a 10^6 × 10^6 matrix, which is large but not rejected
    // by the size checks.
    const std::string text = "%%MatrixMarket matrix coordinate real general\n"
                             "1000000 1000000 1000000000000\n1 1 1\n";
    foundation::testing::ReportLog log;
    TmatrixMarket reader;
    TsparseMatrix m;
    const uint64_t before = foundation::testing::allocatedBytes();
    EXPECT_EQ(reader.readText(text, m), -1);
    // Less than 64 KiB allocated shows that nothing was reserved up front for the claimed entries.
    EXPECT_LT(foundation::testing::allocatedBytes() - before, 64u * 1024u);
    EXPECT_NE(std::string(reader.errorMessage()).find("line 4: the file ends after 1 of"),
              std::string::npos)
        << reader.errorMessage();
}

TEST(TmatrixMarket, WritingAFormTheMatrixDoesNotFitFails) {
    foundation::testing::ReportLog log;
    TsparseMatrix m;
    ASSERT_EQ(m.setFromTriplets(2, 2, std::vector<Ttriplet>{{0, 1, 1.0}, {1, 1, 0.5}}), 0);
    TmatrixMarket writer;
    std::string text;
    writer.setSymmetry(TmatrixMarket::kSymmetric);
    // (0,1) is 1 but (1,0) is absent, so the matrix is not symmetric.
    EXPECT_EQ(writer.writeText(m, text), -1);
    EXPECT_NE(std::string(writer.errorMessage()).find("not symmetric"), std::string::npos);
    writer.setSymmetry(TmatrixMarket::kGeneral);
    writer.setField(TmatrixMarket::kInteger);
    // The value 0.5 cannot be written in the integer field.
    EXPECT_EQ(writer.writeText(m, text), -1);
    EXPECT_NE(std::string(writer.errorMessage()).find("0.5 is not an integer"), std::string::npos);
    // A path in a missing directory fails both to write and to read; errorMessage holds the
    // message of the last call.
    EXPECT_EQ(writer.write("/nonexistent-directory/x.mtx", TsparseMatrix::identity(1)), -1);
    TsparseMatrix back;
    EXPECT_EQ(writer.read("/nonexistent-directory/x.mtx", back), -1);
    EXPECT_NE(std::string(writer.errorMessage()).find("cannot open"), std::string::npos);
}
