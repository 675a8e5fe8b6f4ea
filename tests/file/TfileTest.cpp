// Tests of the formatted text file: the text of every output operator and compound value (exact
// text in golden files, floating-point forms against snprintf with the same format), the running
// count and line wrapping with quotes and newlines, reading words and numbers back with their
// bounds, the status codes through the virtual operations, and the stream pass-throughs.
#include <foundation/file/Tfile.h>

#include <foundation/container/Tarray.h>
#include <foundation/container/TbitField.h>
#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/T4dDblVector.h>
#include <foundation/geometry/Tquaternion.h>
#include <foundation/geometry/TxformMatrix.h>

#include "tests/testing/golden.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using foundation::testing::golden;
using foundation::testing::TempDirectory;

// Most tests write through `written`, which opens a fresh file, runs a body against it, closes it
// and returns the text. Other tests open a prepared file for reading. Expected text comes from
// snprintf with the matching printf format, from golden files, or from literals, and status() is
// checked after each step. A Tfile keeps a running count for the current line, a quote flag and
// wrap settings. Opening resets the count and the flag, and the settings persist across reopening.
// kWrite truncates on open.
constexpr int kWrite = std::ios::out | std::ios::trunc;
constexpr int kRead = std::ios::in;

std::string printed(const char* format, double value) {
    // 512 bytes hold even %.17f of DBL_MAX, about 309 integer digits plus sign, point and 17
    // decimals.
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Writes through `body` into a fresh file and returns the file's text.
template <class Body> std::string written(const TempDirectory& dir, Body body) {
    // Every call reuses "out.txt", and kWrite truncates it, so each body starts from an empty
    // file.
    const std::string path = dir.file("out.txt");
    Tfile file;
    file.open(path.c_str(), kWrite);
    EXPECT_EQ(file.status(), Tfile::kGood);
    body(file);
    file.close();
    // The file is closed before reading so that buffered output has reached the disk.
    return TempDirectory::read(path);
}

TxformMatrix sampleXform() {
    // Every part is set to a non-default value so that the golden text shows each field of the
    // transform.
    TxformMatrix xform;
    xform.scaleTo(Tscale(2.0, 3.0, 0.5));
    xform.rotateTo(TrotateXYZ(0.25, -0.5, 1.0, kZXY));
    xform.translateTo(T4dDblVector(10.0, -20.0, 30.5));
    xform.shearTo(Tshear(0.125, 0.0, -0.25));
    xform.setScalePivot(T4dDblPoint(1.0, 2.0, 3.0));
    xform.setRotatePivot(T4dDblPoint(-4.0, 5.0, -6.0));
    xform.setScaleTranslation(T4dDblVector(0.5, 0.0, -0.5));
    xform.setRotateTranslation(T4dDblVector(7.0, 8.0, 9.0));
    xform.setRotateOrient(Tquaternion(0.0, 0.0, std::sqrt(0.5), std::sqrt(0.5)));
    xform.setJointOrient(Tquaternion(0.6, 0.0, 0.0, 0.8));
    xform.jointScaleTo(Tscale(1.5, 1.5, 1.5));
    xform.useJointScale(false);
    return xform;
}

} // namespace

TEST(Tfile, IsTypedAsFileAndStartsBad) {
    Tfile file;
    EXPECT_STREQ(file.typeof()->name(), "file");
    EXPECT_EQ(Tmetaclass::findClass("file"), TfileTmeta);
    EXPECT_EQ(file.cast(TfileTmeta), &file);
    // Before open there is no stream, so the file reports kBad and fail(). The wrap width defaults
    // to 72, with wrapping off.
    EXPECT_EQ(file.status(), Tfile::kBad);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(file.fail());
    EXPECT_EQ(file.wrapWidth(), 72u);
    EXPECT_FALSE(file.isWrapping());
}

// Without a stream, each operation is a no-op. The telling calls return -1, size, precision and
// gcount return 0, and all read targets keep their values.
TEST(Tfile, EveryOperationWithoutStreamDoesNothing) {
    Tfile file;
    file << "text" << 'c' << 1 << 2.5 << 1.5f << true << Tstring("s") << TbitField32(3u);
    file.writeASCII(T4dDblMatrix());
    file.writeASCII(Tquaternion());
    file.close();
    file.flush();
    file.put('x');
    file.write("abc", 3);
    char buffer[8] = "keep";
    file.getline(buffer, sizeof buffer);
    file.read(buffer, 4);
    file >> buffer;
    Tstring word("unchanged");
    file >> word;
    double d = 7.0;
    file >> d;
    file.seekg(0);
    EXPECT_EQ(file.runningCount(), 0u);
    EXPECT_EQ(file.status(), Tfile::kBad);
    EXPECT_EQ(file.tellg(), -1);
    EXPECT_EQ(file.tellp(), -1);
    EXPECT_EQ(file.size(), 0);
    EXPECT_EQ(file.precision(), 0);
    EXPECT_EQ(file.gcount(), 0);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(word, Tstring("unchanged"));
    EXPECT_EQ(d, 7.0);
}

TEST(Tfile, OpenSetsStatusPrecisionAndName) {
    TempDirectory dir("tfile");
    Tfile file;
    const std::string missing = dir.file("no/such/dir/file.txt");
    // A path whose parent directories are missing fails to open, as does a null name.
    file.open(missing.c_str(), kWrite);
    EXPECT_EQ(file.status(), Tfile::kBad);
    EXPECT_FALSE(file.isOpen());
    file.open(nullptr, kWrite);
    EXPECT_EQ(file.status(), Tfile::kBad);

    const std::string path = dir.file("a.txt");
    file.open(path.c_str(), kWrite);
    EXPECT_EQ(file.status(), Tfile::kGood);
    EXPECT_TRUE(file.isOpen());
    EXPECT_FALSE(file.fail());
    // Opening sets precision 17, enough digits for any double to read back exactly.
    EXPECT_EQ(file.precision(), 17);
    EXPECT_STREQ(*file.name(), path.c_str());
    file << "line\n";
    EXPECT_EQ(file.size(), 5); // pending output is flushed first
    file.close();
    EXPECT_EQ(file.status(), Tfile::kGood);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.size(), 0); // nothing open
    // A second close sets kBad, as a failed close of the underlying stream does.
    file.close();              // closing twice fails as the stream does
    EXPECT_EQ(file.status(), Tfile::kBad);
    // Binary mode: no newline translation, and the file reopens for appending.
    file.open(path.c_str(), std::ios::out | std::ios::app);
    // Append mode adds after the existing 5 bytes, and "\r\n" is kept byte for byte.
    file << "more\r\n";
    file.close();
    EXPECT_EQ(TempDirectory::read(path), "line\nmore\r\n");
}

TEST(Tfile, DoublesMatchPrintfForEveryFormatFlag) {
    TempDirectory dir("tfile");
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.1,
                                  1.0 / 3.0,
                                  -2.5,
                                  0.5,
                                  1.5,
                                  2.5,
                                  0.125,
                                  1e21,
                                  123456789012345678.0,
                                  1e-5,
                                  1e-300,
                                  4.9406564584124654e-324,
                                  DBL_MAX,
                                  -DBL_MAX,
                                  DBL_MIN,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    // The seed is fixed and printed in the trace, so any failure can be reproduced.
    const unsigned seed = 20261213;
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<uint64_t> bits;
    for (int i = 0; i < 300; ++i) {
        double x;
        const uint64_t b = bits(random);
        std::memcpy(&x, &b, sizeof x);
        if (std::isfinite(x))
            values.push_back(x);
        // Each round adds a random bit pattern if it is finite. It also adds b >> 11, a 53-bit
        // integer held exactly in a double, scaled by 2 to the power -40 + i % 80: i = 0 gives
        // -40, i = 79 gives 39, and i = 80 wraps back to -40.
        values.push_back(std::ldexp(static_cast<double>(b >> 11), -40 + i % 80));
    }
    struct Flags {
        std::ios_base::fmtflags set;
        const char* prefix;
        char letter;
    };
    // Each row pairs a set of stream flags with the printf flags and conversion letter that must
    // give the same text.
    const Flags table[] = {
        {std::ios_base::fmtflags{}, "%", 'g'},
        {std::ios_base::scientific, "%", 'e'},
        {std::ios_base::fixed, "%", 'f'},
        {std::ios_base::showpos, "%+", 'g'},
        {std::ios_base::showpoint, "%#", 'g'},
        {std::ios_base::showpos | std::ios_base::showpoint, "%+#", 'g'},
        {std::ios_base::uppercase, "%", 'G'},
        {std::ios_base::uppercase | std::ios_base::scientific, "%", 'E'},
        {std::ios_base::uppercase | std::ios_base::fixed | std::ios_base::showpos, "%+", 'F'},
        {std::ios_base::showpoint | std::ios_base::fixed, "%#", 'f'},
    };
    const int precisions[] = {17, 0, 1, 6, 9, 16, 25, -1};
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    for (const Flags& flags : table)
        for (int precision : precisions) {
            // Precisions are normalized before comparing: -1 gives %.6, 25 is capped to %.17, and
            // 0 stays %.0.
            const int effective = precision < 0 ? 6 : std::min(precision, 17);
            std::string format = flags.prefix;
            format.append(".");
            format.append(std::to_string(effective));
            format.push_back(flags.letter);
            SCOPED_TRACE(format);
            std::string expected;
            const std::string text = written(dir, [&](Tfile& file) {
                // The flags are set on the underlying stream, but the precision goes through
                // Tfile, which applies its own bounds.
                file.stream()->setf(flags.set);
                file.setPrecision(precision);
                for (double x : values) {
                    file << x << '\n';
                    expected += printed(format.c_str(), x) + "\n";
                }
            });
            EXPECT_EQ(text, expected);
        }
}

// A float is written with %.8g whatever the precision, and the file's precision is restored
// afterwards.
TEST(Tfile, FloatsUseEightDigitsWhateverThePrecision) {
    TempDirectory dir("tfile");
    const float values[] = {0.1f, 1.0f / 3.0f, -123456.789f, FLT_MAX, FLT_MIN, 16777217.0f, 0.0f};
    for (int precision : {17, 3}) {
        std::string expected;
        const std::string text = written(dir, [&](Tfile& file) {
            file.setPrecision(precision);
            for (float x : values) {
                file << x << ' ';
                expected += printed("%.8g", x) + " ";
            }
            EXPECT_EQ(file.precision(), precision); // restored
        });
        EXPECT_EQ(text, expected);
    }
    // 0.1f printed to 8 significant digits is 0.10000000, and %g drops the trailing zeros, giving
    // "0.1".
    EXPECT_EQ(written(dir, [](Tfile& file) { file << 0.1f; }), "0.1");
}

// "-1.5" is 4 characters, so width 8 adds four fill characters. Internal adjustment places them
// after the sign.
TEST(Tfile, PadsToTheWidthOnTheRequestedSide) {
    TempDirectory dir("tfile");
    struct Row {
        std::ios_base::fmtflags adjust;
        const char* expected;
    };
    const Row table[] = {
        {std::ios_base::fmtflags{}, "****-1.5|-1.5"},
        {std::ios_base::right, "****-1.5|-1.5"},
        {std::ios_base::left, "-1.5****|-1.5"},
        {std::ios_base::internal, "-****1.5|-1.5"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.expected);
        uint64_t count = 0;
        const std::string text = written(dir, [&](Tfile& file) {
            file.stream()->setf(row.adjust, std::ios_base::adjustfield);
            file.stream()->width(8);
            file.stream()->fill('*');
            file << -1.5;
            count = file.runningCount();
            file << '|' << -1.5; // the width applies to one value only
        });
        EXPECT_EQ(text, row.expected);
        EXPECT_EQ(count, 8u); // the fill is counted
    }
}

TEST(Tfile, WritesBooleansAndBitFields) {
    TempDirectory dir("tfile");
    const std::string text = written(dir, [](Tfile& file) {
        file << true << ' ' << false << ' ' << static_cast<unsigned char>(7) << ' '
             << TbitField32(0xFFFFFFFFu) << ' ' << TbitField64(0xFFFFFFFF00000001ull) << ' '
             << TbitField64(0x7FFFFFFF80000000ull);
    });
    // The unsigned char 7 is written as "yes". A 64-bit field is written as two signed 32-bit
    // halves, low half first: 0xFFFFFFFF00000001 gives "1 -1", and 0x7FFFFFFF80000000 gives
    // "-2147483648 2147483647".
    EXPECT_EQ(text, "yes no yes 4294967295 1 -1 -2147483648 2147483647");
}

// Integers add a fixed 6 to the count whatever their digits: 1234567890 and 7u both add 6, and a
// short adds 4. Doubles and floats add their printed length, as "-0.25" adds 5. A Tstring adds its
// full size, including the embedded NUL. Compound rows sum their parts, as 6 + 1 + 6 for two
// integers and a space.
TEST(Tfile, RunningCountUsesFixedEstimatesForIntegers) {
    TempDirectory dir("tfile");
    Tfile file;
    file.open(dir.file("count.txt").c_str(), kWrite);
    struct Step {
        const char* what;
        void (*write)(Tfile&);
        uint64_t adds;
    };
    const Step table[] = {
        {"string", [](Tfile& f) { f << "abcde"; }, 5},
        {"Tstring", [](Tfile& f) { f << Tstring("ab\0c", 4); }, 4},
        {"char", [](Tfile& f) { f << 'x'; }, 1},
        {"int", [](Tfile& f) { f << 1234567890; }, 6},
        {"unsigned", [](Tfile& f) { f << 7u; }, 6},
        {"long", [](Tfile& f) { f << 123456789012345L; }, 6},
        {"short", [](Tfile& f) { f << static_cast<short>(-12345); }, 4},
        {"double", [](Tfile& f) { f << -0.25; }, 5},
        {"float", [](Tfile& f) { f << 0.1f; }, 3},
        {"boolean", [](Tfile& f) { f << false; }, 2},
        {"bit field 32", [](Tfile& f) { f << TbitField32(4000000000u); }, 6},
        {"bit field 64", [](Tfile& f) { f << TbitField64(5); }, 13},
        {"quaternion", [](Tfile& f) { f.writeASCII(Tquaternion()); }, 7},
        {"point", [](Tfile& f) { f.writeASCII(T4dDblPoint(1.5, 2, 3), 2); }, 5},
        {"double array",
         [](Tfile& f) {
             TdoubleArray a;
             a.addLast(0.5);
             a.addLast(10.0);
             f.writeASCII(a);
         },
         6 + 4 + 3},
        {"int array",
         [](Tfile& f) {
             Tint32Array a;
             a.addLast(1);
             f.writeASCII(a);
         },
         6 + 1 + 6},
        {"matrix", [](Tfile& f) { f.writeASCII(T4dDblMatrix()); }, 31},
    };
    for (const Step& step : table) {
        SCOPED_TRACE(step.what);
        const uint64_t before = file.runningCount();
        step.write(file);
        EXPECT_EQ(file.runningCount() - before, step.adds);
        EXPECT_EQ(file.status(), Tfile::kGood);
    }
}

TEST(Tfile, WrapsManyDoublesAfterTheWidth) {
    TempDirectory dir("tfile");
    const std::string text = written(dir, [](Tfile& file) {
        file.setWrapping(true);
        for (int i = 0; i < 40; ++i)
            file << i * 1.25 + 0.1 << ' ';
    });
    EXPECT_EQ(text, golden("wrapDoubles.txt"));
    // Every continuation line starts with two tabs and no line runs past the width by more
    // than one value.
    size_t start = 0;
    // A line may exceed the width by the two continuation tabs and one value of up to 20
    // characters.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 72u + 2u + 20u);
}

TEST(Tfile, WrapWidthAndOffSwitch) {
    TempDirectory dir("tfile");
    const std::string off = written(dir, [](Tfile& file) {
        for (int i = 0; i < 100; ++i)
            file << i << ' ';
    });
    // With wrapping off, the count is never checked, so 100 numbers stay on one line.
    EXPECT_EQ(off.find('\n'), std::string::npos);
    const std::string narrow = written(dir, [](Tfile& file) {
        file.setWrapping(true);
        file.setWrapWidth(10);
        EXPECT_EQ(file.wrapWidth(), 10u);
        file << 1 << ' ' << 2 << ' ' << 3 << ' ' << 4;
    });
    // 6 + 1 + 6 = 13 > 10 before the third number; then 6 + 1 = 7, and 7 + 6 = 13 before none.
    EXPECT_EQ(narrow, "1 2 \n\t\t3 4");
}

TEST(Tfile, NeverWrapsInsideAQuotedString) {
    TempDirectory dir("tfile");
    const std::string text = written(dir, [](Tfile& file) {
        file.setWrapping(true);
        file.setWrapWidth(20);
        file << "\"a quoted string";
        EXPECT_TRUE(file.isInsideQuotes());
        for (int i = 0; i < 10; ++i)
            file << " piece" << i;
        file << " end\"";
        EXPECT_FALSE(file.isInsideQuotes());
        file << " after";
    });
    const size_t close = text.rfind('"');
    EXPECT_EQ(text.substr(0, close).find('\n'), std::string::npos);
    // The wrap held back inside the quotes happens right after the closing quote, before " after".
    EXPECT_EQ(text.substr(close), "\"\n\t\t after");
}

TEST(Tfile, QuoteFlippingRules) {
    TempDirectory dir("tfile");
    written(dir, [](Tfile& file) {
        file << "\"";
        EXPECT_FALSE(file.isInsideQuotes()); // a string's quote flips only when wrapping
        file << '"';
        EXPECT_TRUE(file.isInsideQuotes()); // a character always flips
        file << '"';
        file.setWrapping(true);
        // After the two character quotes the flag is off again. With wrapping on, this string's
        // three quotes flip it to inside.
        file << "\"two\" \"three";
        EXPECT_TRUE(file.isInsideQuotes());
        file << Tstring("\"");
        EXPECT_FALSE(file.isInsideQuotes());
    });
}

TEST(Tfile, NewlinesRestartTheLine) {
    TempDirectory dir("tfile");
    const std::string text = written(dir, [](Tfile& file) {
        file.setWrapping(true);
        file.setWrapWidth(10);
        file << "0123456789ab\ncd"; // the mark moves after the newline: 2 on the line
        EXPECT_EQ(file.runningCount(), 15u);
        file << 1.5; // no wrap: 2 <= 10
        file << '\n';
        EXPECT_EQ(file.runningCount(), 0u);
        // Twelve characters already exceed the width of 10, so "\n\t\t" precedes 2.5.
        file << "0123456789ab" << 2.5; // 12 > 10: wraps
    });
    EXPECT_EQ(text, "0123456789ab\ncd1.5\n0123456789ab\n\t\t2.5");
    written(dir, [](Tfile& file) {
        file << 'a' << '\n';
        // Without wrapping, '\n' does not reset the count, so 'a' and '\n' make 2.
        EXPECT_EQ(file.runningCount(), 2u); // without wrapping a newline character is counted
    });
}

TEST(Tfile, CompoundValuesText) {
    TempDirectory dir("tfile");
    const std::string text = written(dir, [](Tfile& file) {
        T4dDblMatrix m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
        // A non-integer entry shows how a matrix element is printed at full precision.
        m.m[0][1] = 0.1;
        file.writeASCII(m) << '\n';
        // Component counts from 0 to 5 are written. The golden file fixes what each count prints.
        for (int n = 0; n <= 5; ++n)
            file.writeASCII(T4dDblPoint(1.0, -2.5, 1e-7, 0.5), n) << '\n';
        file.writeASCII(Tquaternion(0.0, std::sqrt(0.5), 0.0, std::sqrt(0.5))) << '\n';
        TdoubleArray doubles;
        file.writeASCII(doubles) << '\n';
        doubles.addLast(1.0 / 3.0);
        doubles.addLast(-4.0);
        file.writeASCII(doubles) << '\n';
        Tint32Array ints;
        ints.addLast(-7);
        ints.addLast(2147483647);
        ints.addLast(0);
        file.writeASCII(ints) << '\n';
        file.writeASCII(TxformMatrix()) << '\n';
        file.writeASCII(sampleXform()) << '\n';
    });
    EXPECT_EQ(text, golden("compound.txt"));
}

TEST(Tfile, CompoundValuesWrapWhereChecked) {
    TempDirectory dir("tfile");
    const std::string text = written(dir, [](Tfile& file) {
        file.setWrapping(true);
        file.setWrapWidth(30);
        T4dDblMatrix m;
        m.m[0][0] = 1.0 / 3.0;
        file.writeASCII(m) << '\n';
        TdoubleArray doubles;
        for (int i = 0; i < 12; ++i)
            doubles.addLast(i + 0.5);
        file.writeASCII(doubles) << '\n';
        // This 32-character string already exceeds the width of 30, so the quaternion after it
        // must wrap.
        file << "12345678901234567890123456789012";
        file.writeASCII(Tquaternion(0.5, 0.5, 0.5, 0.5)) << '\n';
        file.writeASCII(sampleXform());
    });
    EXPECT_EQ(text, golden("compoundWrapped.txt"));
}

TEST(Tfile, ReadsWordsAndNumbers) {
    TempDirectory dir("tfile");
    const std::string path = dir.file("in.txt");
    // Each number sits at its type's edge: 4294967295 for unsigned, 65535 for unsigned short, and
    // 2 to the 64th minus 1 for unsigned long. The last three floats lie outside the float range.
    TempDirectory::write(path, "  first\tsecond\n-42 4294967295 -7 65535 123456789012 "
                               "18446744073709551615 2.5e-3 0.1 1e39 -1e39 1e-50 last");
    Tfile file;
    file.open(path.c_str(), kRead);
    Tstring word;
    file >> word;
    EXPECT_EQ(word, Tstring("first"));
    char buffer[16];
    file >> buffer;
    EXPECT_STREQ(buffer, "second");
    int i = 0;
    unsigned u = 0;
    short s = 0;
    unsigned short us = 0;
    long l = 0;
    unsigned long ul = 0;
    double d = 0;
    file >> i >> u >> s >> us >> l >> ul >> d;
    EXPECT_EQ(i, -42);
    EXPECT_EQ(u, 4294967295u);
    EXPECT_EQ(s, -7);
    EXPECT_EQ(us, 65535);
    EXPECT_EQ(l, 123456789012L);
    EXPECT_EQ(ul, 18446744073709551615ul);
    EXPECT_EQ(d, 2.5e-3);
    float f = 0;
    file >> f;
    EXPECT_EQ(f, 0.1f);
    file >> f;
    // Reading 1e39 into a float clamps it to FLT_MAX, and -1e39 clamps to -FLT_MAX. The value
    // 1e-50 reads as 0.
    EXPECT_EQ(f, FLT_MAX);
    file >> f;
    EXPECT_EQ(f, -FLT_MAX);
    file >> f;
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(file.status(), Tfile::kGood);
    file >> word;
    EXPECT_EQ(word, Tstring("last"));
    // The last word ends the file without trailing whitespace, so the status is kEndOfFile. One
    // more read yields an empty word and kBad.
    EXPECT_EQ(file.status(), Tfile::kEndOfFile);
    file >> word;
    EXPECT_EQ(word, Tstring());
    EXPECT_EQ(file.status(), Tfile::kBad);
}

// A value just above FLT_MAX that a double still holds reads as FLT_MAX with status kGood. 1e400
// overflows even a double.
TEST(Tfile, FloatLimitIsClampedOnBothSides) {
    TempDirectory dir("tfile");
    const std::string path = dir.file("limits.txt");
    TempDirectory::write(path, "3.40282346e38 3.4028234e38 -3.40282346e38 3.4028235677973366e38 "
                               "1e400 ");
    Tfile file;
    file.open(path.c_str(), kRead);
    float f = 0;
    file >> f;
    EXPECT_EQ(f, FLT_MAX);
    file >> f;
    EXPECT_EQ(f, 3.4028234e38f);
    file >> f;
    EXPECT_EQ(f, -FLT_MAX);
    file >> f;
    EXPECT_EQ(f, FLT_MAX);
    EXPECT_EQ(file.status(), Tfile::kGood);
    file >> f; // beyond a double: the stream fails, the value is still clamped
    EXPECT_EQ(f, FLT_MAX);
    EXPECT_EQ(file.status(), Tfile::kBad);
}

TEST(Tfile, LongWordsAreReadInPieces) {
    TempDirectory dir("tfile");
    const std::string path = dir.file("long.txt");
    const std::string longWord(1500, 'w');
    TempDirectory::write(path, longWord + " next");
    Tfile file;
    file.open(path.c_str(), kRead);
    Tstring word;
    file >> word;
    // A word longer than kMaxWord is returned in pieces: first kMaxWord characters, then the
    // remaining 1500 - kMaxWord.
    EXPECT_EQ(word.size(), Tfile::kMaxWord);
    file >> word;
    EXPECT_EQ(word.size(), 1500u - Tfile::kMaxWord);
    file >> word;
    EXPECT_EQ(word, Tstring("next"));
    // A character array bounds the word by its own size.
    file.seekg(0);
    char small[5];
    std::memset(small, 'x', sizeof small);
    // Five bytes hold four characters plus the terminator.
    file >> small;
    EXPECT_STREQ(small, "wwww");
    char canary[8] = "canary";
    // Size 1 leaves room only for the terminator. The word becomes empty and the status kBad.
    file.readWord(canary, 1);
    EXPECT_STREQ(canary, "");
    EXPECT_EQ(file.status(), Tfile::kBad); // nothing could be stored
}

TEST(Tfile, WordsKeepEmbeddedNulBytes) {
    TempDirectory dir("tfile");
    const std::string path = dir.file("nul.txt");
    TempDirectory::write(path, std::string("ab\0cd ef", 8));
    Tfile file;
    file.open(path.c_str(), kRead);
    Tstring word;
    file >> word;
    // A Tstring keeps the NUL byte inside the word. readWord returns the stored length, 2 for
    // "ef".
    EXPECT_EQ(word, Tstring("ab\0cd", 5));
    char buffer[8];
    EXPECT_EQ(file.readWord(buffer, sizeof buffer), 2u);
    EXPECT_STREQ(buffer, "ef");
}

TEST(Tfile, LineAndByteReads) {
    TempDirectory dir("tfile");
    const std::string path = dir.file("lines.txt");
    TempDirectory::write(path, "one\ntwo;three\na very long line here\nxy");
    Tfile file;
    file.open(path.c_str(), kRead);
    char buffer[8];
    file.getline(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "one");
    // The count of 4 includes the consumed newline.
    EXPECT_EQ(file.gcount(), 4); // the delimiter is consumed
    file.getline(buffer, sizeof buffer, ';');
    EXPECT_STREQ(buffer, "two");
    // get stops before the newline without consuming it, so the next get(c) reads it.
    file.get(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "three");
    EXPECT_EQ(file.gcount(), 5);
    char c = 0;
    file.get(c);
    EXPECT_EQ(c, '\n');
    EXPECT_EQ(file.status(), Tfile::kGood);
    file.getline(buffer, sizeof buffer); // a full buffer fails as the stream does
    // An 8-byte buffer holds 7 characters, "a very ", then the read fails.
    EXPECT_STREQ(buffer, "a very ");
    EXPECT_EQ(file.status(), Tfile::kBad);

    file.open(path.c_str(), kRead);
    char bytes[64];
    file.read(bytes, 3);
    EXPECT_EQ(file.gcount(), 3);
    EXPECT_EQ(std::string(bytes, 3), "one");
    EXPECT_EQ(file.tellg(), 3);
    file.read(bytes, sizeof bytes); // short read at the end
    // The file is 38 bytes ("one\n" 4, "two;three\n" 10, "a very long line here\n" 22, "xy" 2).
    // After the first 3, only 35 remain.
    EXPECT_EQ(file.gcount(), 35);
    EXPECT_EQ(file.status(), Tfile::kBad);
    EXPECT_TRUE(file.fail());
}

TEST(Tfile, DoublesRoundTripExactly) {
    TempDirectory dir("tfile");
    const std::string path = dir.file("round.txt");
    const unsigned seed = 77;
    std::mt19937_64 random(seed);
    std::vector<double> values;
    while (values.size() < 2000) {
        const uint64_t b = random();
        double x;
        std::memcpy(&x, &b, sizeof x);
        if (std::isfinite(x))
            values.push_back(x);
    }
    values.push_back(4.9406564584124654e-324);
    // memcmp compares bits, so -0.0 must come back negative and the smallest subnormal must come
    // back exact.
    values.push_back(-0.0);
    {
        Tfile file;
        file.open(path.c_str(), kWrite);
        file.setWrapping(true);
        for (double x : values)
            file << x << ' ';
    }
    // The writer's block has ended before this reader opens the same path.
    Tfile file;
    file.open(path.c_str(), kRead);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    for (double x : values) {
        double y = 0;
        file >> y;
        ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << x << " read as " << y;
    }
}

TEST(Tfile, WriteAndPutAreRawAndSeekWorks) {
    TempDirectory dir("tfile");
    const std::string path = dir.file("raw.txt");
    Tfile file;
    file.open(path.c_str(), std::ios::in | std::ios::out | std::ios::trunc);
    file.setWrapping(true);
    // write and put bypass the count and the quote flag, even with wrapping on.
    file.write("\"abc\n", 5);
    EXPECT_EQ(file.gcount(), 5);
    file.put('"');
    EXPECT_EQ(file.runningCount(), 0u);
    EXPECT_FALSE(file.isInsideQuotes());
    EXPECT_EQ(file.tellp(), 6);
    file.seekp(1);
    file.write("X", 1);
    // Flushing before seekg lets the read see the overwritten byte.
    file.flush();
    file.seekg(0);
    char bytes[6];
    file.read(bytes, 6);
    EXPECT_EQ(std::string(bytes, 6), "\"Xbc\n\"");
    EXPECT_EQ(file.status(), Tfile::kGood);
}

namespace {

// Records the status calls, as a subclass reacting to failures would.
class RecordingFile : public Tfile {
public:
    // Each override records a letter and then calls the base, so the status is still set.
    void badStream() override {
        fCalls += 'B';
        Tfile::badStream();
    }
    void goodStream() override {
        fCalls += 'G';
        Tfile::goodStream();
    }
    void endOfFile() override {
        fCalls += 'E';
        Tfile::endOfFile();
    }
    std::string fCalls;
};

} // namespace

TEST(Tfile, StatusGoesThroughTheVirtualOperations) {
    TempDirectory dir("tfile");
    const std::string path = dir.file("status.txt");
    TempDirectory::write(path, "12");
    RecordingFile file;
    file.open(dir.file("missing/x").c_str(), kRead);
    file.open(path.c_str(), kRead);
    int i = 0;
    file >> i;
    file >> i;
    file << 1.5; // a read-only file cannot be written
    // The failed open gives B and the good open G. Reading "12" hits the end of the file, giving
    // E. The next read gives B, and writing to a read-only file gives B again.
    EXPECT_EQ(file.fCalls, "BGEBB");
    EXPECT_EQ(file.status(), Tfile::kBad);
}

TEST(Tfile, ClosingClearsTheMarkAndReopeningRestartsTheCount) {
    TempDirectory dir("tfile");
    Tfile file;
    file.open(dir.file("a.txt").c_str(), kWrite);
    file.setWrapping(true);
    file << "\"open quote";
    file << "line\nab";
    EXPECT_TRUE(file.isInsideQuotes());
    // close clears the quote flag and the count, while the wrap settings stay for the next open.
    file.close();
    file.open(dir.file("b.txt").c_str(), kWrite);
    EXPECT_EQ(file.runningCount(), 0u);
    EXPECT_FALSE(file.isInsideQuotes());
    EXPECT_TRUE(file.isWrapping()); // the settings stay
}

TEST(Tfile, TellingAtTheEndKeepsStatusAndStateInStep) {
    TempDirectory dir("tfile");
    const std::string path = dir.file("tell.txt");
    TempDirectory::write(path, "1 2");
    Tfile file;
    file.open(path.c_str(), kRead);
    int i = 0;
    file >> i;
    // After reading "1", the position is 1.
    EXPECT_EQ(file.tellg(), 1);
    EXPECT_EQ(file.status(), Tfile::kGood);
    file >> i;
    EXPECT_EQ(file.status(), Tfile::kEndOfFile);
    // At the end of the file, tellg returns -1 and fails the stream, so the status becomes kBad.
    EXPECT_EQ(file.tellg(), -1); // the stream cannot tell at its end
    EXPECT_TRUE(file.fail());
    EXPECT_EQ(file.status(), Tfile::kBad);
}

TEST(Tfile, AFailedReadIsForgottenByClearErrorOrASeek) {
    // A word that is not a number fails the read; without a way back every later read failed too.
    TempDirectory dir("tfile");
    const std::string path = dir.file("mixed.txt");
    TempDirectory::write(path, "12 word 34");
    struct Case {
        const char* label;
        void (*recover)(Tfile&);
        int expected; // the number read after recovering
    };
    // clearError resumes at "word". seekg(0) returns to 12, and seekg(-2, end) lands on offset 8
    // of the 10-byte file, at "34".
    const Case cases[] = {
        {"clearError reads on", [](Tfile& file) { file.clearError(); }, -1},
        {"seekg to the start", [](Tfile& file) { file.seekg(0); }, 12},
        {"seekg from the end", [](Tfile& file) { file.seekg(-2, std::ios_base::end); }, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Tfile file;
        file.open(path.c_str(), kRead);
        int number = 0;
        file >> number;
        ASSERT_EQ(number, 12);
        file >> number;
        ASSERT_EQ(file.status(), Tfile::kBad) << "\"word\" is not a number";
        ASSERT_TRUE(file.fail());
        c.recover(file);
        EXPECT_FALSE(file.fail());
        EXPECT_EQ(file.status(), Tfile::kGood);
        if (c.expected < 0) {
            // The failed read took nothing that was not a number: the word is still there.
            Tstring word;
            file >> word >> number;
            EXPECT_EQ(word, Tstring("word"));
            EXPECT_EQ(number, 34);
        } else {
            file >> number;
            EXPECT_EQ(number, c.expected);
        }
        EXPECT_NE(file.status(), Tfile::kBad);
    }
    Tfile unopened;
    // Without a stream, clearing the error leaves the file kBad.
    unopened.clearError();
    EXPECT_EQ(unopened.status(), Tfile::kBad) << "no stream: nothing to read";
}
