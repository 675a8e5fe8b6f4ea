// The concrete data kinds: registration by type name and tag, the exact binary form of every
// kind through a memory chunk file, short and partial data, the text form, the element-wise
// relations and arithmetic (against the standard library's), compounds (their nested-record binary
// form, their text form, hostile input and the nesting bound) and shared arrays.
#include <foundation/core/Texception.h>
#include <foundation/data/TargList.h>
#include <foundation/data/TdataArray.h>
#include <foundation/data/TdataColor.h>
#include <foundation/data/TdataCompound.h>
#include <foundation/data/TdataMatrix.h>
#include <foundation/data/TdataUnknown.h>
#include <foundation/file/Tfile.h>
#include <foundation/units/Tunit.h>

#include "../testing/dataChunks.h"
#include "../testing/golden.h"
#include "../testing/stringSink.h"
#include "../testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using foundation::testing::Bytes;
using foundation::testing::dataBytes;
using foundation::testing::DataChunkFile;

Bytes hexBytes(const char* hex) {
    Bytes out;
    for (const char* p = hex; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

TdataDoubleArray* doubleArray(std::initializer_list<double> values) {
    auto* a = new TdataDoubleArray();
    for (double v : values)
        a->array().addLast(v);
    return a;
}

TdataInt32Array* int32Array(std::initializer_list<int32_t> values) {
    auto* a = new TdataInt32Array();
    for (int32_t v : values)
        a->array().addLast(v);
    return a;
}

TdataVectorArray* vectorArray(std::initializer_list<T4dDblVector> values) {
    auto* a = new TdataVectorArray();
    for (const T4dDblVector& v : values)
        a->array().addLast(v);
    return a;
}

TEST(DataKinds, RegisteredByTypeNameAndTag) {
    struct Row {
        Tmetaclass* type;
        const char* name;
        const char* tag;
    };
    const Row rows[] = {
        {TdataCompoundTmeta, "TdataCompound", "CMPD"},
        {Tdata2DoubleTmeta, "double2", "DBL2"},
        {Tdata2FloatTmeta, "float2", "FLT2"},
        {Tdata2Int16Tmeta, "short2", "SRT2"},
        {Tdata2Int32Tmeta, "long2", "LNG2"},
        {Tdata3DoubleTmeta, "double3", "DBL3"},
        {Tdata3FloatTmeta, "float3", "FLT3"},
        {Tdata3Int16Tmeta, "short3", "SRT3"},
        {Tdata3Int32Tmeta, "long3", "LNG3"},
        {TdataDoubleArrayTmeta, "doubleArray", "DBL#"},
        {TdataInt32ArrayTmeta, "Int32Array", "I32#"},
        {TdataVectorArrayTmeta, "vectorArray", "VEC#"},
        {TdataMatrixTmeta, "matrix", "MATR"},
        {TdataSpectrumTmeta, "spectrumRGB", "SRGB"},
        {TdataReflectanceTmeta, "reflectanceRGB", "RRGB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(row.type->name(), row.name);
        EXPECT_EQ(row.type->tag(), TiffTag(row.tag));
        EXPECT_EQ(TmetaLetter::findTypeid(row.name), row.type);
        EXPECT_EQ(TmetaLetter::findTypeid(TiffTag(row.tag)), row.type);
        std::unique_ptr<TdataLetter> made(TmetaLetter::construct(TiffTag(row.tag)));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->typeof(), row.type);
        EXPECT_STREQ(made->typeName(), row.name);
        EXPECT_EQ(made->iffTag(), TiffTag(row.tag));
        EXPECT_TRUE(made->typeof()->isa(TdataLetterTmeta));
    }
    // The tuples are compounds of numeric children.
    Tdata2Double pair;
    EXPECT_NE(pair.cast(TdataCompoundTmeta), nullptr);
    EXPECT_EQ(pair.length(), 2u);
    EXPECT_TRUE(pair[0].isNULL());
}

// Every kind written through a memory chunk file: the exact data bytes under its tag, and the
// value read back equal to what was written.
TEST(DataKinds, BinaryFormOfEveryKindRoundTrips) {
    Tspectrum light{1.0f, 0.5f, -2.0f};
    Treflectance surface{0.25f, 0.0f, 1.0f};
    struct Row {
        Tdata value;
        const char* tag;
        const char* bytes;
    };
    const Row rows[] = {
        {Tdata(new Tdata2Double(1.0, 2.0)), "DBL2", "3FF0000000000000 4000000000000000"},
        {Tdata(new Tdata2Float(1.0f, -2.5f)), "FLT2", "3F800000 C0200000"},
        {Tdata(new Tdata2Int16(int16_t(1), int16_t(-2))), "SRT2", "0001 FFFE"},
        {Tdata(new Tdata2Int32(-1, 0x12345678)), "LNG2", "FFFFFFFF 12345678"},
        {Tdata(new Tdata3Double(0.5, -0.0, 1e300)), "DBL3",
         "3FE0000000000000 8000000000000000 7E37E43C8800759C"},
        {Tdata(new Tdata3Float(0.1f, 3.0f, -1.0f)), "FLT3", "3DCCCCCD 40400000 BF800000"},
        {Tdata(new Tdata3Int16(int16_t(1), int16_t(-1), int16_t(2))), "SRT3", "0001 FFFF 0002"},
        {Tdata(new Tdata3Int32(1, -1, 2)), "LNG3", "00000001 FFFFFFFF 00000002"},
        {Tdata(doubleArray({1.0, -2.0})), "DBL#", "3FF0000000000000 C000000000000000"},
        {Tdata(int32Array({7, -7, 0})), "I32#", "00000007 FFFFFFF9 00000000"},
        {Tdata(vectorArray({T4dDblVector(1, 2, 3)})), "VEC#",
         "3FF0000000000000 4000000000000000 4008000000000000"},
        {Tdata(new TdataSpectrum(light)), "SRGB", "3F800000 3F000000 C0000000"},
        {Tdata(new TdataReflectance(surface)), "RRGB", "3E800000 00000000 3F800000"},
    };
    std::vector<Tdata> values;
    for (const Row& row : rows)
        values.push_back(row.value);
    DataChunkFile file;
    ASSERT_TRUE(file.write(values));
    const std::vector<Bytes> chunks = file.chunks();
    std::vector<unsigned long> leftOver;
    const std::vector<Tdata> back = file.read(&leftOver);
    ASSERT_EQ(chunks.size(), std::size(rows));
    ASSERT_EQ(back.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].tag);
        EXPECT_EQ(rows[i].value.tag(), TiffTag(rows[i].tag));
        EXPECT_EQ(chunks[i], hexBytes(rows[i].bytes));
        EXPECT_EQ(back[i].tag(), TiffTag(rows[i].tag));
        EXPECT_EQ(back[i].typeof(), rows[i].value.typeof());
        EXPECT_TRUE(back[i] == rows[i].value);
        EXPECT_EQ(leftOver[i], 0u);
    }
}

TEST(DataKinds, TupleReadNeedsItsWholeSize) {
    const unsigned char bytes[24] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0};
    struct Row {
        TdataLetter* letter;
        unsigned size;
    };
    const Row rows[] = {{new Tdata2Double, 16},    {new Tdata2Float, 8},   {new Tdata2Int16, 4},
                        {new Tdata2Int32, 8},      {new Tdata3Double, 24}, {new Tdata3Float, 12},
                        {new Tdata3Int16, 6},      {new Tdata3Int32, 12},  {new TdataSpectrum, 12},
                        {new TdataReflectance, 12}};
    for (const Row& row : rows) {
        std::unique_ptr<TdataLetter> letter(row.letter);
        SCOPED_TRACE(letter->typeName());
        std::unique_ptr<TdataLetter> fresh(letter->copy());
        // One byte short: -1, nothing consumed, value unchanged.
        unsigned long remaining = row.size - 1;
        const void* cursor = bytes;
        EXPECT_EQ(letter->readBinary(letter->iffTag(), remaining, cursor), -1);
        EXPECT_EQ(remaining, row.size - 1);
        EXPECT_EQ(cursor, bytes);
        EXPECT_TRUE(*letter == *fresh);
        // More than enough: exactly the binary size is consumed.
        remaining = row.size + 5;
        EXPECT_EQ(letter->readBinary(letter->iffTag(), remaining, cursor), 0);
        EXPECT_EQ(remaining, 5u);
        EXPECT_EQ(cursor, bytes + row.size);
    }
    // A two-float tuple from seven bytes is refused.
    Tdata2Float pair;
    unsigned long seven = 7;
    const void* cursor = bytes;
    EXPECT_EQ(pair.readBinary(TiffTag("FLT2"), seven, cursor), -1);
}

TEST(DataKinds, ArraysTakeWholeElementsOfWhatIsThere) {
    unsigned char bytes[64];
    for (unsigned i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    struct Row {
        TdataLetter* letter;
        unsigned long size;
        unsigned length;
        unsigned long leftOver;
    };
    const Row rows[] = {
        {new TdataDoubleArray, 24, 3, 0}, {new TdataDoubleArray, 25, 3, 1},
        {new TdataDoubleArray, 7, 0, 7},  {new TdataInt32Array, 10, 2, 2},
        {new TdataVectorArray, 50, 2, 2}, {new TdataVectorArray, 0, 0, 0},
    };
    for (const Row& row : rows) {
        std::unique_ptr<TdataLetter> letter(row.letter);
        SCOPED_TRACE(std::string(letter->typeName()) + " " + std::to_string(row.size));
        unsigned long remaining = row.size;
        const void* cursor = bytes;
        ASSERT_EQ(letter->readBinary(letter->iffTag(), remaining, cursor), 0);
        EXPECT_EQ(remaining, row.leftOver);
        EXPECT_EQ(cursor, bytes + (row.size - row.leftOver));
        if (auto* d = static_cast<TdataDoubleArray*>(letter->cast(TdataDoubleArrayTmeta))) {
            EXPECT_EQ(d->length(), row.length);
        }
        if (auto* n = static_cast<TdataInt32Array*>(letter->cast(TdataInt32ArrayTmeta))) {
            ASSERT_EQ(n->length(), row.length);
            EXPECT_EQ((*n)[1], 0x04050607);
        }
        if (auto* v = static_cast<TdataVectorArray*>(letter->cast(TdataVectorArrayTmeta))) {
            EXPECT_EQ(v->length(), row.length);
        }
    }
    // A read replaces what the array held.
    TdataDoubleArray held;
    held.array().addLast(5.0);
    unsigned long remaining = 8;
    const void* cursor = bytes;
    ASSERT_EQ(held.readBinary(TiffTag("DBL#"), remaining, cursor), 0);
    ASSERT_EQ(held.length(), 1u);
    EXPECT_EQ(held[0], foundation::detail::getBigEndian<double>(bytes));
}

TEST(DataKinds, LargeArrayWritesAndReadsBack) {
    // More elements than one encoding block, so the write runs in several pieces.
    TdataVectorArray* big = new TdataVectorArray();
    for (int i = 0; i < 3000; ++i)
        big->array().addLast(T4dDblVector(i, -i, i * 0.5));
    DataChunkFile file(1 << 20);
    ASSERT_TRUE(file.write({Tdata(big)}));
    const std::vector<Tdata> back = file.read();
    ASSERT_EQ(back.size(), 1u);
    auto* read = static_cast<TdataVectorArray*>(back[0].letter()->cast(TdataVectorArrayTmeta));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->length(), 3000u);
    EXPECT_EQ((*read)[2999].x, 2999.0);
    EXPECT_EQ((*read)[2999].z, 1499.5);
}

TEST(DataKinds, TupleEqualityIsPairwise) {
    const Tdata2Double a(1.0, 2.0);
    EXPECT_TRUE(a == Tdata2Double(1.0, 2.0));
    EXPECT_FALSE(a != Tdata2Double(1.0, 2.0));
    EXPECT_FALSE(a == Tdata2Double(1.0, 3.0));
    EXPECT_FALSE(a == Tdata2Double(0.0, 2.0));
    EXPECT_TRUE(a != Tdata2Double(0.0, 3.0));
    // Through envelopes.
    EXPECT_TRUE(Tdata(new Tdata2Double(1.0, 2.0)) == Tdata(new Tdata2Double(1.0, 2.0)));
    EXPECT_TRUE(Tdata(new Tdata2Double(1.0, 2.0)) != Tdata(new Tdata2Double(2.0, 1.0)));
}

// An index past the elements names none: setting it changes nothing, not even a cut tuple's
// length.
TEST(DataKinds, TupleIgnoresIndexesPastItsElements) {
    Tdata3Int16 t(int16_t(1), int16_t(2), int16_t(3));
    t.setValue(3, 9);
    t.setValue(1000, 9);
    ASSERT_EQ(t.length(), 3u);
    EXPECT_EQ(t.value(0), 1);
    EXPECT_EQ(t.value(1), 2);
    EXPECT_EQ(t.value(2), 3);
    t.resize(1);
    t.setValue(5, 7);
    EXPECT_EQ(t.length(), 1u);
    t.setValue(2, 7);
    ASSERT_EQ(t.length(), 3u);
    EXPECT_EQ(t.value(2), 7);
}

TEST(DataKinds, OtherClassesAreIncompatible) {
    Tdata2Double pair(1.0, 2.0);
    const Tdata3Double triple(1.0, 2.0, 3.0);
    const TdataMatrix matrix;
    EXPECT_THROW((void)(pair == triple), TincompatibleData);
    EXPECT_THROW((void)(pair < triple), TincompatibleData);
    EXPECT_THROW((void)(pair == matrix), TincompatibleData);
    EXPECT_THROW(pair += triple, TincompatibleData);
    EXPECT_THROW((void)(pair == Tdata(2.0)), TincompatibleData); // numbers compare with no tuple
    EXPECT_THROW((void)(TdataMatrix() < Tdata(new Tdata2Double)), TincompatibleData);
    EXPECT_THROW(TdataMatrix(Tdata(new TdataSpectrum)), TincompatibleData);
    // Arrays of different lengths cannot be combined.
    Tdata a(doubleArray({1, 2})), b(doubleArray({1, 2, 3}));
    EXPECT_THROW(a += b, TincompatibleData);
    EXPECT_TRUE(pair == Tdata2Double(1.0, 2.0)); // nothing changed
}

// The ordering of the element-wise kinds is lexicographic: checked against std::vector's.
TEST(DataKinds, OrderingMatchesLexicographicOrder) {
    std::mt19937 rng(20240607);
    std::uniform_int_distribution<int> digit(0, 2), length(0, 4);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("seed 20240607 round " + std::to_string(round));
        std::vector<double> x(size_t(length(rng))), y(size_t(length(rng)));
        for (double& v : x)
            v = digit(rng);
        for (double& v : y)
            v = digit(rng);
        TdataDoubleArray a, b;
        for (double v : x)
            a.array().addLast(v);
        for (double v : y)
            b.array().addLast(v);
        EXPECT_EQ(a < b, x < y);
        EXPECT_EQ(a <= b, x <= y);
        EXPECT_EQ(a > b, x > y);
        EXPECT_EQ(a >= b, x >= y);
        EXPECT_EQ(a == b, x == y);
        if (x.size() == 3 && y.size() == 3) {
            const Tdata3Int32 s{int32_t(x[0]), int32_t(x[1]), int32_t(x[2])};
            const Tdata3Int32 t{int32_t(y[0]), int32_t(y[1]), int32_t(y[2])};
            EXPECT_EQ(s < t, x < y);
            EXPECT_EQ(s >= t, x >= y);
        }
    }
    // NaN decides nothing: every relation is false.
    const Tdata2Double n(std::nan(""), 1.0), one(1.0, 1.0);
    EXPECT_FALSE(n < one);
    EXPECT_FALSE(n >= one);
    EXPECT_FALSE(n == n);
}

TEST(DataKinds, ArithmeticIsElementWise) {
    Tdata2Double a(1.0, 2.0);
    a += Tdata2Double(0.5, 0.25);
    EXPECT_TRUE(a == Tdata2Double(1.5, 2.25));
    a *= Tdata(2.0); // a number acts on every element
    EXPECT_TRUE(a == Tdata2Double(3.0, 4.5));
    a /= Tdata2Double(3.0, 0.5);
    EXPECT_TRUE(a == Tdata2Double(1.0, 9.0));

    // Integers truncate toward zero and saturate at the ends of their range; NaN gives 0.
    Tdata2Int16 s(int16_t(30000), int16_t(-30000));
    s += Tdata2Int16(int16_t(10000), int16_t(-10000));
    EXPECT_EQ(s.value(0), 32767);
    EXPECT_EQ(s.value(1), -32768);
    Tdata3Int32 q(7, -7, 0);
    q /= Tdata3Int32(2, 2, 0);
    EXPECT_EQ(q.value(0), 3);
    EXPECT_EQ(q.value(1), -3);
    EXPECT_EQ(q.value(2), 0);
    Tdata2Float f(1.0f, 3.0f);
    f /= Tdata(3.0);
    EXPECT_EQ(f.value(1), 1.0f);
    EXPECT_EQ(f.value(0), float(1.0f / 3.0)); // the quotient kept as a float

    // The binary operators of the letter build on the compound assignments.
    const Tdata3Double u(1, 2, 3), v(4, 5, 6);
    std::unique_ptr<TdataLetter> sum(&(u + v));
    EXPECT_TRUE(*sum == Tdata3Double(5, 7, 9));
    EXPECT_TRUE(u == Tdata3Double(1, 2, 3));

    // Arrays and colours likewise; a value combined with itself.
    Tdata p(vectorArray({T4dDblVector(1, 2, 3), T4dDblVector(-1, 0, 1)}));
    p *= p;
    auto* squared = static_cast<TdataVectorArray*>(p.letter()->cast(TdataVectorArrayTmeta));
    EXPECT_EQ((*squared)[0].z, 9.0);
    EXPECT_EQ((*squared)[1].x, 1.0);
    TdataSpectrum light(Tspectrum{1.0f, 0.5f, 0.25f});
    light *= TdataSpectrum(Tspectrum{0.5f, 0.5f, 4.0f});
    EXPECT_EQ(light.spectrum(), (Tspectrum{0.5f, 0.25f, 1.0f}));
}

TEST(DataKinds, CompoundChildren) {
    TdataCompound c(2);
    EXPECT_EQ(c.length(), 2u);
    EXPECT_TRUE(c[0].isNULL());
    EXPECT_EQ(c.addData(Tdata(4.0)), 2u);
    Tdata shared(new Tdata2Double(1, 2));
    EXPECT_EQ(c.setData(0, shared), 0);
    EXPECT_EQ(c[0].letter(), shared.letter()); // shared as a holder
    EXPECT_EQ(c.setData(9, shared), -1);
    EXPECT_EQ(c.copyData(1, &shared), 0);
    EXPECT_NE(c[1].letter(), shared.letter()); // its own copy
    EXPECT_TRUE(c[1] == shared);
    EXPECT_EQ(c.copyData(1, nullptr), -1);
    EXPECT_NE(c(0, Tdata2DoubleTmeta), nullptr);
    EXPECT_EQ(c(0, Tdata3DoubleTmeta), nullptr);
    EXPECT_EQ(c(7, Tdata2DoubleTmeta), nullptr);

    // A copy holds its own letters: writing to the original's child leaves the copy alone.
    TdataCompound copy(c);
    EXPECT_TRUE(copy == c);
    c[0].makeWritable();
    static_cast<Tdata2Double*>(c[0].letter()->cast(Tdata2DoubleTmeta))->setValue(0, 99.0);
    EXPECT_FALSE(copy == c);
    EXPECT_EQ(static_cast<Tdata2Double*>(copy[0].letter()->cast(Tdata2DoubleTmeta))->value(0), 1.0);

    c.resize(1);
    EXPECT_EQ(c.length(), 1u);
    c.resize(3);
    EXPECT_TRUE(c[2].isNULL());
    c.reset();
    EXPECT_EQ(c.length(), 0u);
    EXPECT_THROW(TdataCompound(Tdata(3.0)), TincompatibleData);
    TdataCompound fromTuple(Tdata(new Tdata2Double(5, 6)));
    EXPECT_EQ(fromTuple[1].doubleValue(), 6.0);

    // A tuple's reset brings back its null children.
    Tdata3Float t(1.0f, 2.0f, 3.0f);
    t.reset();
    EXPECT_EQ(t.length(), 3u);
    EXPECT_TRUE(t[2].isNULL());
}

TEST(DataKinds, SharedArrays) {
    TsharedDoubleArray one;
    one->addLast(1.0);
    {
        TsharedDoubleArray two(one);
        EXPECT_EQ(one.referenceCount(), 2u);
        EXPECT_EQ(&two.array(), &one.array());
    }
    EXPECT_EQ(one.referenceCount(), 1u);

    // A letter made from a shared array shares it; a copy of the letter does not.
    TdataDoubleArray viaShared(one);
    viaShared[0] = 5.0;
    EXPECT_EQ(one.array()[0], 5.0);
    std::unique_ptr<TdataLetter> copied(viaShared.copy());
    static_cast<TdataDoubleArray&>(*copied)[0] = 6.0;
    EXPECT_EQ(one.array()[0], 5.0);

    // An array lent with deleteWhenDestroy off outlives its last owner.
    Tint32Array lent;
    lent.addLast(3);
    {
        TdataInt32Array letter(&lent);
        letter.deleteWhenDestroy(false);
        EXPECT_EQ(&letter.array(), &lent);
    }
    EXPECT_EQ(lent[0], 3);

    // Copy-on-write through envelopes: the writer's change is not seen by a copied letter.
    Tdata first(doubleArray({1.0}));
    Tdata second = first;
    first.makeWritable();
    second.makeWritable(); // a writer exists: the second envelope takes a copy
    ASSERT_NE(first.letter(), second.letter());
    static_cast<TdataDoubleArray*>(first.letter()->cast(TdataDoubleArrayTmeta))->array()[0] = 2.0;
    EXPECT_EQ(
        static_cast<TdataDoubleArray*>(second.letter()->cast(TdataDoubleArrayTmeta))->array()[0],
        1.0);
}

/// `value` written as text (with its type) into a file, read back as a word list.
std::string textOf(const foundation::testing::TempDirectory& dir, Tdata value, long type) {
    const std::string path = dir.file("value.txt");
    Tfile file;
    file.open(path.c_str(), std::ios::out | std::ios::trunc);
    EXPECT_EQ(value.writeASCII(file, type, 1), 0);
    file.close();
    return foundation::testing::TempDirectory::read(path);
}

TEST(DataKinds, TextFormReadsBackExactly) {
    foundation::testing::TempDirectory dir("datakinds");
    const double third = 1.0 / 3.0, tiny = 4.9e-324;
    const Tdata values[] = {
        Tdata(new Tdata2Double(0.1 + 0.2, -third)),
        Tdata(new Tdata3Double(tiny, 1e308, -0.0)),
        Tdata(new Tdata2Float(0.1f, 16777215.0f)),
        Tdata(new Tdata3Float(1e-45f, 3.4028235e38f, -0.3f)),
        Tdata(new Tdata2Int16(int16_t(-32768), int16_t(32767))),
        Tdata(new Tdata3Int32(std::numeric_limits<int32_t>::min(), 0, 2147483647)),
        Tdata(doubleArray({third, -1e-300})),
        Tdata(doubleArray({})),
        Tdata(int32Array({-5, 6})),
        Tdata(vectorArray({T4dDblVector(third, 2, 3), T4dDblVector(0.1, 0.2, 0.3)})),
        Tdata(new TdataSpectrum(Tspectrum{0.1f, 0.2f, 0.7f})),
        Tdata(new TdataReflectance(Treflectance{1.0f, 0.0f, 0.5f})),
    };
    for (const Tdata& value : values) {
        const std::string text = textOf(dir, value, 0);
        SCOPED_TRACE(text);
        const Tdata back = foundation::testing::readText(text);
        ASSERT_EQ(back.typeof(), value.typeof());
        EXPECT_TRUE(back == value);
        // Bit for bit, not just equal (-0.0 equals 0.0).
        EXPECT_EQ(dataBytes(back), dataBytes(value));
    }
    EXPECT_EQ(textOf(dir, Tdata(new Tdata2Double(0.5, 2)), 0), "-type \"double2\" 0.5 2");
    EXPECT_EQ(textOf(dir, Tdata(int32Array({-5, 6})), 0), "-type \"Int32Array\" 2 -5 6");
}

TEST(DataKinds, TextFormRefusesWhatItCannotRead) {
    struct Row {
        TdataLetter* letter;
        const char* text;
    };
    const Row rows[] = {
        {new Tdata2Double, "1"},
        {new Tdata2Double, "1 x"},
        {new Tdata3Int16, "1 2 3x"},
        {new TdataDoubleArray, "3 1 2"},
        {new TdataDoubleArray, "-1"},
        {new TdataDoubleArray, "1.5 1 2"},
        {new TdataInt32Array, "99999999999 1"},
        {new TdataVectorArray, "1 1 2"},
        {new TdataSpectrum, "0.1 0.2"},
    };
    for (const Row& row : rows) {
        std::unique_ptr<TdataLetter> letter(row.letter);
        SCOPED_TRACE(std::string(letter->typeName()) + ": " + row.text);
        TargList args(row.text);
        unsigned index = 0;
        EXPECT_EQ(letter->readASCII(args, index, 0), -1);
        EXPECT_EQ(index, 0u);
    }
    // Reading starts at the index and stops after what it used.
    TargList args("skip 1 2 3 rest");
    unsigned index = 1;
    Tdata3Int16 t;
    ASSERT_EQ(t.readASCII(args, index, 0), 0);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(t.value(2), 3);
}

TEST(DataKinds, TextConvertsLengthsAndAngles) {
    // Lengths (type 6) and angles (type 7) are read in the user's unit and kept in the internal
    // one; writing converts back.
    TargList args("2 4");
    for (long type : {6L, 7L}) {
        SCOPED_TRACE(type);
        unsigned index = 0;
        Tdata2Double t;
        ASSERT_EQ(t.readASCII(args, index, type), 0);
        const double expected =
            type == 6 ? Tunit::uiToInternal(2.0) : TangleUnit::uiToInternal(2.0);
        EXPECT_EQ(t.value(0), expected);
    }
}

// ---- the compound's stored forms ----

/// Data of the unregistered tag `tag` holding `bytes`, as a reader makes it.
Tdata unknownData(const char* tag, const Bytes& bytes) {
    Tdata value;
    unsigned long remaining = bytes.size();
    const void* cursor = bytes.data();
    EXPECT_EQ(value.readBinary(TiffTag(tag), remaining, cursor), 0);
    return value;
}

/// A compound holding `children` (shared as holders).
Tdata compoundOf(std::initializer_list<Tdata> children) {
    auto* compound = new TdataCompound();
    for (const Tdata& child : children)
        compound->addData(child);
    return Tdata(compound);
}

TdataCompound& compoundIn(const Tdata& value) {
    auto* compound = static_cast<TdataCompound*>(value.letter()->cast(TdataCompoundTmeta));
    EXPECT_NE(compound, nullptr);
    return *compound;
}

/// `depth` compounds, each the only child of the one before; the innermost holds 1.0.
Tdata nestedCompounds(unsigned depth) {
    Tdata value(1.0);
    for (unsigned i = 0; i < depth; ++i)
        value = compoundOf({value});
    return value;
}

TEST(DataKinds, CompoundBinaryFormIsNestedRecords) {
    const Tdata value =
        compoundOf({Tdata(1.0), Tdata(static_cast<TdataLetter*>(nullptr)), Tdata(TanimTime(6000L)),
                    Tdata(new Tdata2Int16(int16_t(1), int16_t(-2))), unknownData("ABCD", {1, 2, 3}),
                    compoundOf({})});
    EXPECT_EQ(value.tag(), TiffTag("CMPD"));
    EXPECT_EQ(dataBytes(value), hexBytes("44424C45 00000008 3FF0000000000000"
                                         " 4E554C4C 00000000"
                                         " 54494D45 00000004 00001770"
                                         " 53525432 00000004 0001FFFE"
                                         " 41424344 00000003 010203 00"
                                         " 434D5044 00000000"));
    EXPECT_EQ(dataBytes(compoundOf({})), Bytes{});
}

// Compounds of every kind of child, nested, through a memory chunk file and through text: what
// is read back writes the same bytes as the original, bit for bit.
TEST(DataKinds, CompoundFormsRoundTrip) {
    T4dDblMatrix m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.m[i][j] = (i * 4 + j) / 3.0;
    const double inf = std::numeric_limits<double>::infinity();
    const Tdata nested = compoundOf({Tdata(-0.0), Tdata(static_cast<TdataLetter*>(nullptr)),
                                     compoundOf({Tdata(doubleArray({1.0 / 3.0, 1e-300}))})});
    const Tdata common = compoundOf({
        Tdata(0.1 + 0.2),
        Tdata(4.9e-324),
        Tdata(-inf),
        Tdata(std::numeric_limits<double>::quiet_NaN()),
        Tdata(TanimTime(6000L)),
        Tdata(TanimTime(long(std::numeric_limits<int32_t>::min()))),
        Tdata(static_cast<TdataLetter*>(nullptr)),
        Tdata(new Tdata2Double(0.1, -1.0 / 3.0)),
        Tdata(new Tdata3Int16(int16_t(1), int16_t(-1), int16_t(2))),
        Tdata(new TdataMatrix(m)),
        nested,
    });

    // Binary: with an unknown tag (odd size, so padded) and an array larger than the first
    // memory a letter is written into.
    Tdata binary(*common.letter()); // its own copy
    compoundIn(binary).addData(unknownData("ABCD", {9, 8, 7, 6, 5}));
    auto* big = new TdataVectorArray();
    for (int i = 0; i < 3000; ++i)
        big->array().addLast(T4dDblVector(i, -i, i / 7.0));
    compoundIn(binary).addData(Tdata(big));
    DataChunkFile file(1 << 20);
    ASSERT_TRUE(file.write({binary}));
    std::vector<unsigned long> leftOver;
    const std::vector<Tdata> back = file.read(&leftOver);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(leftOver[0], 0u);
    ASSERT_EQ(back[0].typeof(), TdataCompoundTmeta);
    const TdataCompound& read = compoundIn(back[0]);
    ASSERT_EQ(read.length(), compoundIn(binary).length());
    EXPECT_TRUE(read[4].isAnimTime());
    EXPECT_EQ(read[4].timeValue().inTicks(), 6000);
    EXPECT_TRUE(read[6].isNULL());
    EXPECT_EQ(read[9].typeof(), TdataMatrixTmeta);
    EXPECT_EQ(read[11].tag(), TiffTag("ABCD"));
    EXPECT_EQ(read[12].typeof(), TdataVectorArrayTmeta);
    DataChunkFile again(1 << 20);
    ASSERT_TRUE(again.write(back));
    EXPECT_EQ(again.chunks(), file.chunks());

    // The same while buffered group writing collects the chunk: the letters' data still reach
    // the compound's records.
    TiffFile::setBufferingMode(true);
    DataChunkFile buffered(1 << 20);
    const bool written = buffered.write({common});
    TiffFile::setBufferingMode(false);
    ASSERT_TRUE(written);
    const std::vector<Tdata> backBuffered = buffered.read();
    ASSERT_EQ(backBuffered.size(), 1u);
    EXPECT_EQ(dataBytes(backBuffered[0]), dataBytes(common));

    // Text: the unknown data kept as text stands among other children and keeps its arguments.
    foundation::testing::TempDirectory dir("compound");
    const std::string text = textOf(dir, common, 0);
    SCOPED_TRACE(text);
    const Tdata fromText = foundation::testing::readText(text);
    ASSERT_EQ(fromText.typeof(), TdataCompoundTmeta);
    EXPECT_EQ(dataBytes(fromText), dataBytes(common));

    Tdata withUnknown = compoundOf(
        {foundation::testing::readText("-type mystery a \"b c\" \"\""), Tdata(2.0), nested});
    const std::string unknownText = textOf(dir, withUnknown, 0);
    EXPECT_EQ(unknownText, "-type \"TdataCompound\" 3 -unknown mystery 3 a \"b c\" \"\" 2"
                           " -type \"TdataCompound\" 3 -0 -null -type \"TdataCompound\" 1"
                           " -type \"doubleArray\" 2 0.3333333333333333 1e-300");
    const Tdata unknownBack = foundation::testing::readText(unknownText);
    ASSERT_EQ(unknownBack.typeof(), TdataCompoundTmeta);
    const TdataCompound& readUnknown = compoundIn(unknownBack);
    ASSERT_EQ(readUnknown.length(), 3u);
    auto* unknown = static_cast<TdataUnknown*>(readUnknown[0].letter()->cast(TdataUnknownTmeta));
    ASSERT_NE(unknown, nullptr);
    EXPECT_STREQ(unknown->typeName(), "mystery");
    EXPECT_EQ(TargList(*unknown->text()).count(), 3u);
    EXPECT_EQ(readUnknown[1].doubleValue(), 2.0);
    EXPECT_EQ(textOf(dir, unknownBack, 0), unknownText);
    EXPECT_EQ(textOf(dir, compoundOf({Tdata(TanimTime(-1L)), Tdata(0.5)}), 0),
              "-type \"TdataCompound\" 2 -time -1 0.5");
}

TEST(DataKinds, CompoundRefusesHostileRecords) {
    const char* const rows[] = {
        "44424C45 000000",                     // a header cut short
        "44424C45 00000008 3FF00000000000",    // data shorter than the size
        "4E554C4C FFFFFFFF",                   // a size far beyond the data
        "44424C45 00000004 3FF00000",          // a number needs 8 bytes
        "54494D45 00000002 0001",              // a time needs 4
        "44424C32 00000008 3FF0000000000000",  // a pair of doubles needs 16
        "4E554C4C 00000000 434D50",            // a good record, then a cut header
        "434D5044 00000006 4E554C4C 0000",     // a nested compound cut short inside
        "434D5044 00000010 44424C45 00000009", // nested, its child's size beyond it
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        const Bytes bytes = hexBytes(row);
        TdataCompound compound;
        compound.addData(Tdata(7.0));
        unsigned long remaining = bytes.size();
        const void* cursor = bytes.data();
        EXPECT_EQ(compound.readBinary(TiffTag("CMPD"), remaining, cursor), -1);
        EXPECT_EQ(remaining, bytes.size());
        EXPECT_EQ(cursor, bytes.data());
        ASSERT_EQ(compound.length(), 1u);
        EXPECT_EQ(compound[0].doubleValue(), 7.0);
    }

    // Accepted: a child that reads less than its size (the rest is skipped), a null child with
    // data, an odd last record without its pad byte, and a count of records bounded by the data.
    struct Accepted {
        const char* bytes;
        unsigned length;
        double last;
    };
    const Accepted accepted[] = {
        {"44424C32 00000014 3FF0000000000000 4000000000000000 FFFFFFFF"
         " 44424C45 00000008 4008000000000000",
         2, 3.0},
        {"4E554C4C 00000002 ABCD 44424C45 00000008 4010000000000000", 2, 4.0},
        {"44424C45 00000008 4014000000000000 41424344 00000001 01", 2, 0.0},
    };
    for (const Accepted& row : accepted) {
        SCOPED_TRACE(row.bytes);
        const Bytes bytes = hexBytes(row.bytes);
        TdataCompound compound;
        unsigned long remaining = bytes.size();
        const void* cursor = bytes.data();
        ASSERT_EQ(compound.readBinary(TiffTag("CMPD"), remaining, cursor), 0);
        EXPECT_EQ(remaining, 0u);
        EXPECT_EQ(cursor, bytes.data() + bytes.size());
        ASSERT_EQ(compound.length(), row.length);
        EXPECT_EQ(compound[row.length - 1].doubleValue(), row.last);
    }
}

TEST(DataKinds, CompoundRefusesHostileText) {
    const char* const rows[] = {
        "",
        "x",
        "-1",
        "1.5 1",
        "2 1",
        "4000000000 1",
        "nan",
        "1 -time",
        "1 -time 1.5",
        "1 -time 9999999999",
        "1 -unknown",
        "1 -unknown name",
        "1 -unknown name 0 a",
        "1 -unknown name 2 a",
        "1 -type",
        "1 -type double2 1",
        "1 -type TdataCompound 2 1",
        "1 +-5",
        "1 -nosuch",
        "2 -type nosuch 1 2", // data of an unknown type named here takes every argument left
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        TargList args(row);
        TdataCompound compound;
        compound.addData(Tdata(7.0));
        unsigned index = 0;
        EXPECT_EQ(compound.readASCII(args, index, 0), -1);
        EXPECT_EQ(index, 0u);
        ASSERT_EQ(compound.length(), 1u);
        EXPECT_EQ(compound[0].doubleValue(), 7.0);
    }
    // Reading starts at the index and stops after the last child.
    TargList args("skip 2 -null -time 12 rest");
    unsigned index = 1;
    TdataCompound compound;
    ASSERT_EQ(compound.readASCII(args, index, 0), 0);
    EXPECT_EQ(index, 5u);
    ASSERT_EQ(compound.length(), 2u);
    EXPECT_TRUE(compound[0].isNULL());
    EXPECT_EQ(compound[1].timeValue().inTicks(), 12);
}

} // namespace

FOUNDATION_METACLASS(TbulkyLetter);

/// A letter whose binary form is 5000 bytes, counting the times it is written.
class TbulkyLetter : public TdataLetter {
    FOUNDATION_TYPED_CLASS(TbulkyLetter)
    static constexpr size_t kSize = 5000;
    static inline unsigned fsWrites = 0;

    TdataLetter* copy() const override { return new TbulkyLetter(*this); }
    int writeBinary(TiffFile& file) override {
        ++fsWrites;
        const std::vector<unsigned char> bytes(kSize, 0xB5);
        return file.put(bytes.data(), int32_t(kSize)) == 0 ? 0 : -1;
    }
};

FOUNDATION_DEFINE_TYPED_CLASS(TbulkyLetter, "bulkyLetter", FOUNDATION_CREATOR(TbulkyLetter),
                              foundation::detail::tagOf("BULK"), TdataLetter)
FOUNDATION_REGISTER_LETTER(TbulkyLetter);

namespace {

// Every compound in a tree is written once, whatever the size of what it holds: a letter larger
// than the first scratch memory, 12 compounds deep, is asked for its data as often as when it
// is the only child of one compound (once, and once more in larger memory), not twice more per
// level, and the records hold its bytes once.
TEST(DataKinds, CompoundWritesEachChildOnce) {
    const auto writesAt = [](unsigned depth, Bytes& bytes) {
        Tdata value(new TbulkyLetter());
        for (unsigned i = 0; i < depth; ++i)
            value = compoundOf({value, Tdata(1.0)});
        TbulkyLetter::fsWrites = 0;
        bytes = dataBytes(value);
        return TbulkyLetter::fsWrites;
    };
    Bytes bytes;
    const unsigned alone = writesAt(1, bytes);
    EXPECT_GE(alone, 1u);
    EXPECT_LE(alone, 2u);
    EXPECT_EQ(writesAt(12, bytes), alone);
    // Per level a "DBLE" record of 8 bytes, and but for the outermost a "CMPD" header, around
    // the letter's record.
    EXPECT_EQ(bytes.size(), 11 * 8 + 12 * 16 + 8 + TbulkyLetter::kSize);
    ASSERT_GT(bytes.size(), 12 * 8 + TbulkyLetter::kSize);
    EXPECT_EQ(Bytes(bytes.begin() + 12 * 8, bytes.begin() + 12 * 8 + TbulkyLetter::kSize),
              Bytes(TbulkyLetter::kSize, 0xB5));

    // Records read from a hostile chunk of 60 nested compounds around a 5000-byte child write
    // back as they were read.
    Bytes hostile = hexBytes("41424344 00001388");
    hostile.insert(hostile.end(), 5000, 0x5A);
    for (unsigned i = 1; i < 60; ++i) {
        Bytes outer = hexBytes("434D5044");
        unsigned char size[4];
        foundation::detail::putBigEndian(size, uint32_t(hostile.size()));
        outer.insert(outer.end(), size, size + 4);
        outer.insert(outer.end(), hostile.begin(), hostile.end());
        hostile = std::move(outer);
    }
    auto* read = new TdataCompound();
    Tdata readBack(read);
    unsigned long remaining = hostile.size();
    const void* cursor = hostile.data();
    ASSERT_EQ(read->readBinary(TiffTag("CMPD"), remaining, cursor), 0);
    EXPECT_EQ(dataBytes(readBack), hostile);
}

TEST(DataKinds, CompoundNestingIsBounded) {
    foundation::testing::TempDirectory dir("nesting");
    // As deep as allowed: written, and read back, in both forms.
    const Tdata deepest = nestedCompounds(TdataCompound::kMaxNesting);
    const Bytes deepBytes = dataBytes(deepest);
    ASSERT_FALSE(deepBytes.empty());
    EXPECT_EQ(dataBytes(foundation::testing::readText(textOf(dir, deepest, 0))), deepBytes);
    TdataCompound read;
    unsigned long remaining = deepBytes.size();
    const void* cursor = deepBytes.data();
    EXPECT_EQ(read.readBinary(TiffTag("CMPD"), remaining, cursor), 0);

    // One deeper: neither written nor read.
    Tdata tooDeep = nestedCompounds(TdataCompound::kMaxNesting + 1);
    Tfile text;
    text.open(dir.file("deep.txt").c_str(), std::ios::out | std::ios::trunc);
    EXPECT_EQ(tooDeep.writeASCII(text, 0, 1), -1);
    text.close();
    DataChunkFile file;
    EXPECT_FALSE(file.write({tooDeep}));
    Bytes bytes = hexBytes("434D5044");
    unsigned char size[4];
    foundation::detail::putBigEndian(size, uint32_t(deepBytes.size()));
    bytes.insert(bytes.end(), size, size + 4);
    bytes.insert(bytes.end(), deepBytes.begin(), deepBytes.end());
    remaining = bytes.size();
    cursor = bytes.data();
    EXPECT_EQ(read.readBinary(TiffTag("CMPD"), remaining, cursor), -1);
    EXPECT_EQ(remaining, bytes.size());
    std::string deepText = "1";
    for (unsigned i = 0; i < TdataCompound::kMaxNesting; ++i)
        deepText += " -type TdataCompound 1";
    deepText += " 5";
    TargList args(deepText.c_str());
    unsigned index = 0;
    EXPECT_EQ(read.readASCII(args, index, 0), -1);
    EXPECT_EQ(index, 0u);

    // A compound that holds itself (put there through its children, which are not checked) is
    // refused rather than followed without end.
    auto* self = new TdataCompound(1);
    Tdata holder(self);
    (*self)[0] = holder;
    EXPECT_FALSE(DataChunkFile().write({holder}));
    text.open(dir.file("self.txt").c_str(), std::ios::out | std::ios::trunc);
    EXPECT_EQ(holder.writeASCII(text, 0, 1), -1);
    text.close();
    self->reset(); // breaks the cycle, so that the letter goes with its envelope
}

// A compound is never put inside itself, directly or beneath another compound, since copying,
// comparing and freeing it would never end; sharing one child in several places is fine, and a
// copy of a compound is a new value that it may hold.
TEST(DataKinds, CompoundRefusesToHoldItself) {
    auto* outer = new TdataCompound();
    Tdata outerValue(outer);
    auto* middle = new TdataCompound();
    Tdata middleValue(middle);
    auto* inner = new TdataCompound(1);
    Tdata innerValue(inner);
    ASSERT_EQ(outer->addData(middleValue), 0u);
    ASSERT_EQ(outer->addData(innerValue), 1u); // shared: beneath `middle` too
    ASSERT_EQ(middle->addData(innerValue), 0u);

    struct Row {
        TdataCompound* into;
        const Tdata* value;
    };
    const Row rows[] = {
        {outer, &outerValue},  {middle, &middleValue}, {inner, &innerValue},
        {middle, &outerValue}, {inner, &outerValue},   {inner, &middleValue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.into == outer ? "outer" : row.into == middle ? "middle" : "inner");
        const unsigned before = row.into->length();
        EXPECT_EQ(row.into->addData(*row.value), TdataCompound::kRefused);
        EXPECT_EQ(row.into->setData(0, *row.value), -1);
        ASSERT_EQ(row.into->length(), before);
        EXPECT_NE(row.into->operator[](0).letter(), row.value->letter());
    }
    // Through a tuple's envelope, which is a compound too.
    Tdata pair(new Tdata2Double(1, 2));
    EXPECT_EQ(static_cast<TdataCompound*>(pair.letter()->cast(TdataCompoundTmeta))->addData(pair),
              TdataCompound::kRefused);

    // A copy of itself is taken, and everything still copies, compares and frees.
    ASSERT_EQ(inner->copyData(0, &outerValue), 0);
    const TdataCompound copy(*outer);
    EXPECT_TRUE(copy == *outer);
    EXPECT_NE(compoundIn(inner->operator[](0)).operator[](0).letter(), middle);
}

TEST(DataKinds, DebugDumps) {
    foundation::testing::StringSink sink;
    Tdata2Double(1.5, -2).debug(sink.out, 0);
    Tdata2Float(0.5f, 1).debug(sink.out, 0);
    Tdata2Int16(int16_t(-3), int16_t(4)).debug(sink.out, 0);
    Tdata2Int32(5, -6).debug(sink.out, 0);
    Tdata3Double(1, 2, 3).debug(sink.out, 0);
    Tdata3Float(1, 2, 3).debug(sink.out, 0);
    Tdata3Int16(int16_t(1), int16_t(2), int16_t(3)).debug(sink.out, 0);
    Tdata3Int32(1, 2, 3).debug(sink.out, 0);
    TdataSpectrum(Tspectrum{1, 0.5f, 0}).debug(sink.out, 0);
    TdataReflectance(Treflectance{0, 0.5f, 1}).debug(sink.out, 0);
    std::unique_ptr<TdataDoubleArray> many(doubleArray({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    many->debug(sink.out, 0);
    std::unique_ptr<TdataVectorArray> vectors(vectorArray({T4dDblVector(1, 2, 3)}));
    vectors->debug(sink.out, 0);
    std::unique_ptr<TdataInt32Array> ints(int32Array({-1, 2}));
    ints->debug(sink.out, 0);
    TdataCompound compound(1);
    compound.addData(Tdata(2.5));
    compound.debug(sink.out, 0);
    compound.debug(sink.out, 1);
    EXPECT_EQ(foundation::testing::maskAddresses(sink.take()),
              foundation::testing::golden("kindsDebug.txt"));
}

} // namespace
