// The matrix letter: plain matrices and transformations, their arithmetic (against Eigen), the
// determinant ordering, the 128- and 328-byte binary records (and the earlier 272-byte one behind
// its compatibility switch), hostile records, and the text forms.
#include <foundation/core/Texception.h>
#include <foundation/data/TargList.h>
#include <foundation/data/TdataCompound.h>
#include <foundation/data/TdataMatrix.h>
#include <foundation/environment/TbatchGlobals.h>
#include <foundation/file/Tfile.h>

#include "../testing/dataChunks.h"
#include "../testing/golden.h"
#include "../testing/stringSink.h"
#include "../testing/tempDirectory.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

using foundation::detail::getBigEndian;
using foundation::testing::Bytes;
using foundation::testing::dataBytes;
using foundation::testing::DataChunkFile;

using RowMatrix = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;

// Eigen::Map reads the 16 doubles in place as a row-major 4x4, so m.m[r][c] becomes element (r, c)
// with no copying by hand.
RowMatrix toEigen(const T4dDblMatrix& m) {
    return Eigen::Map<const RowMatrix>(&m.m[0][0]);
}

// Every entry is drawn uniformly from [-2, 2). With a fixed seed the same matrices come out on
// every run.
T4dDblMatrix randomMatrix(std::mt19937& rng) {
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    T4dDblMatrix m;
    for (auto& row : m.m)
        for (double& v : row)
            v = value(rng);
    return m;
}

// Starts from a default T4dDblMatrix and sets three diagonal entries. The tests below rely on that
// default being the identity, so diagonal(2, 1, 1) has det3x3 equal to 2.
T4dDblMatrix diagonal(double a, double b, double c) {
    T4dDblMatrix m;
    m.m[0][0] = a;
    m.m[1][1] = b;
    m.m[2][2] = c;
    return m;
}

/// A transformation with every component away from its default.
TxformMatrix busyXform() {
    TxformMatrix x;
    x.scaleTo(Tscale(2.0, 0.5, -1.5));
    x.rotateTo(TrotateXYZ(0.1, -0.7, 2.3, kZXY));
    x.translateTo(T4dDblVector(1.0, -2.0, 3.5));
    x.shearTo(Tshear(0.25, -0.125, 0.5));
    x.setScalePivot(T4dDblPoint(0.3, 0.2, -0.1));
    x.setScaleTranslation(T4dDblVector(-0.5, 0.75, 0.125));
    x.setRotatePivot(T4dDblPoint(1.0, 1.5, -2.0));
    x.setRotateTranslation(T4dDblVector(0.01, 0.02, 0.03));
    // (0.3, 0.4, 0.5, sqrt 0.5) is a unit quaternion: 0.09 + 0.16 + 0.25 + 0.5 = 1. The joint
    // orientation below is unit length too, since sin² + cos² = 1.
    x.setRotateOrient(Tquaternion(0.3, 0.4, 0.5, std::sqrt(0.5)));
    x.setJointOrient(Tquaternion(0.0, std::sin(0.2), 0.0, std::cos(0.2)));
    x.jointScaleTo(Tscale(1.25, 0.8, 1.0));
    return x;
}

// Every component is compared with exact ==. Any rounding in a round trip fails this, even where
// the composed matrices would still agree.
bool sameComponents(const TxformMatrix& a, const TxformMatrix& b) {
    return a.scale() == b.scale() && a.rotationXYZ() == b.rotationXYZ() &&
           a.translation() == b.translation() && a.shear() == b.shear() &&
           a.scalePivot() == b.scalePivot() && a.scaleTranslation() == b.scaleTranslation() &&
           a.rotatePivot() == b.rotatePivot() && a.rotateTranslation() == b.rotateTranslation() &&
           a.rotateOrient() == b.rotateOrient() && a.jointOrient() == b.jointOrient() &&
           a.jointScale() == b.jointScale() && a.useJointScale() == b.useJointScale();
}

/// Sets the compatibility switch for the old record for one scope.
class OldXformFormat {
public:
    // Keeps the previous value of the global switch and restores it in the destructor. A failing
    // ASSERT inside the scope therefore cannot leave the switch changed for later tests.
    explicit OldXformFormat(bool on) : fSaved(TbatchGlobals::setOldXformMatrixFormat(on)) {}
    ~OldXformFormat() { TbatchGlobals::setOldXformMatrixFormat(fSaved); }

private:
    unsigned char fSaved;
};

// The relations compare only det3x3: a has 2 and b has 3. c also has 2 but a different diagonal.
TEST(TdataMatrix, OrderedByDeterminant) {
    const TdataMatrix a(diagonal(2, 1, 1)), b(diagonal(1, 3, 1));
    EXPECT_EQ(a.matrix().det3x3(), 2.0);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_FALSE(a > b);
    EXPECT_FALSE(a >= b);
    EXPECT_TRUE(b > a);
    // Equal determinants: <= and >= both hold, < and > do not, and yet the matrices differ.
    const TdataMatrix c(diagonal(1, 2, 1));
    EXPECT_TRUE(a <= c && a >= c);
    EXPECT_FALSE(a < c || a > c);
    EXPECT_FALSE(a == c);
    // Through envelopes and the letter interface.
    EXPECT_TRUE(Tdata(new TdataMatrix(a)) < Tdata(new TdataMatrix(b)));
    const TdataLetter& asLetter = b;
    // Passing b through a TdataLetter reference exercises the letter overload of <, not the
    // TdataMatrix one.
    EXPECT_TRUE(a < asLetter);
    // doubleValue is the determinant, here 2·1·1 = 2.
    EXPECT_EQ(a.doubleValue(), 2.0);
}

TEST(TdataMatrix, EqualityOfPlainAndTransformation) {
    const TxformMatrix x = busyXform();
    EXPECT_TRUE(TdataMatrix(x) == TdataMatrix(x));
    // Equality holds here because the composed matrices agree, even though one side is a
    // transformation and the other a plain matrix.
    EXPECT_TRUE(TdataMatrix(x) == TdataMatrix(x.matrix())); // the composed matrices agree
    EXPECT_FALSE(TdataMatrix(x) == TdataMatrix());
    EXPECT_TRUE(TdataMatrix(x) != TdataMatrix());
    // A number n builds n times the identity. T4dDblMatrix() * 2.0 scales all 16 entries,
    // including [3][3], so both sides are diag(2, 2, 2, 2).
    EXPECT_TRUE(TdataMatrix(2.0) == TdataMatrix(T4dDblMatrix() * 2.0));
    // Relations with any non-matrix operand throw, a plain number included. Arithmetic, as the
    // next test shows, does accept a number.
    EXPECT_THROW((void)(TdataMatrix() == Tdata2Double()), TincompatibleData);
    EXPECT_THROW((void)(TdataMatrix() == Tdata(1.0)), TincompatibleData);
    EXPECT_THROW(TdataMatrix() += Tdata3Double(), TincompatibleData);
}

// The arithmetic against Eigen's: sums, differences, the product this·other and the product with
// the other's inverse.
TEST(TdataMatrix, ArithmeticMatchesEigen) {
    std::mt19937 rng(77);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("seed 77 round " + std::to_string(round));
        const T4dDblMatrix p = randomMatrix(rng), q = randomMatrix(rng);
        const RowMatrix P = toEigen(p), Q = toEigen(q);
        struct Case {
            const char* name;
            void (*apply)(TdataMatrix&, const TdataMatrix&);
            RowMatrix expected;
            double tolerance;
        };
        // Sums and differences must match exactly, since each entry is a single addition in both
        // libraries. The product may differ by summation order. The quotient goes through an
        // inverse, whose error grows with how near singular the random divisor is, hence the
        // looser bound.
        const Case cases[] = {
            {"+=", [](TdataMatrix& a, const TdataMatrix& b) { a += b; }, P + Q, 0.0},
            {"-=", [](TdataMatrix& a, const TdataMatrix& b) { a -= b; }, P - Q, 0.0},
            {"*=", [](TdataMatrix& a, const TdataMatrix& b) { a *= b; }, P * Q, 1e-12},
            {"/=", [](TdataMatrix& a, const TdataMatrix& b) { a /= b; }, P * Q.inverse(), 1e-7},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            TdataMatrix a(p);
            c.apply(a, TdataMatrix(q));
            const RowMatrix got = toEigen(a.matrix());
            // The bound scales with 1 plus the largest expected magnitude, so entries near 100 are
            // allowed proportionally more error. A tolerance of 0 still demands exact equality.
            const double scale = 1.0 + c.expected.cwiseAbs().maxCoeff();
            EXPECT_LE((got - c.expected).cwiseAbs().maxCoeff(), c.tolerance * scale);
        }
    }
}

TEST(TdataMatrix, NumbersAndTransformationsInArithmetic) {
    std::mt19937 rng(5);
    const T4dDblMatrix p = randomMatrix(rng);
    // A number n stands for n times the identity.
    Tdata scaled(new TdataMatrix(p));
    scaled *= Tdata(2.0);
    EXPECT_EQ(static_cast<TdataMatrix*>(scaled.letter())->matrix(), p * 2.0);
    TdataMatrix shifted(p);
    shifted += Tdata(1.0);
    // Adding 1 adds the identity, so only diagonal entries change: [3][3] gains 1 and [3][2] stays
    // as it was.
    EXPECT_EQ(shifted.matrix().m[3][3], p.m[3][3] + 1.0);
    EXPECT_EQ(shifted.matrix().m[3][2], p.m[3][2]);

    // A transformation takes part through its composed matrix, and the result is plain.
    const TxformMatrix x = busyXform();
    TdataMatrix product(x);
    product *= TdataMatrix(p);
    EXPECT_FALSE(product.isXform());
    // The product keeps operand order: this·other. With the transformation on the left the result
    // is x·p, and on the right it is p·x, as the next check shows.
    EXPECT_EQ(product.matrix(), x.matrix() * p);
    TdataMatrix other(p);
    other *= TdataMatrix(x);
    EXPECT_EQ(other.matrix(), p * x.matrix());
    // The binary operator leaves its operands alone.
    const TdataMatrix left(x);
    // operator+ returns a reference to a newly allocated letter. The unique_ptr takes ownership so
    // that letter is deleted at the end of the test.
    std::unique_ptr<TdataLetter> sum(&(left + TdataMatrix(p)));
    EXPECT_TRUE(left.isXform());
    T4dDblMatrix expected = x.matrix();
    expected += p;
    EXPECT_EQ(static_cast<TdataMatrix&>(*sum).matrix(), expected);
}

TEST(TdataMatrix, AccessorsAndSwitching) {
    const TxformMatrix x = busyXform();
    TdataMatrix m(x);
    EXPECT_TRUE(m.isXform());
    EXPECT_EQ(m.matrix(), x.matrix());
    // Asking for the writable plain matrix turns the letter plain. It keeps the composed matrix,
    // and the separate components are no longer kept.
    T4dDblMatrix& plain = m.writableMatrix();
    EXPECT_FALSE(m.isXform());
    EXPECT_EQ(plain, x.matrix());
    TdataMatrix n(diagonal(2, 3, 4));
    // The transformation built from diag(2, 3, 4) takes its scale from the diagonal, and
    // translateTo then changes only the translation.
    n.writableXformMatrix().translateTo(T4dDblVector(1, 2, 3));
    EXPECT_TRUE(n.isXform());
    EXPECT_EQ(n.xformMatrix().scale(), Tscale(2, 3, 4));
    // switchMemory exchanges the two letters' contents, so each side's isXform state moves with
    // it.
    m.switchMemory(n);
    EXPECT_TRUE(m.isXform());
    EXPECT_FALSE(n.isXform());
    // reset returns the letter to the plain identity and drops the transformation.
    m.reset();
    EXPECT_EQ(m.matrix(), T4dDblMatrix());
    EXPECT_FALSE(m.isXform());
}

TEST(TdataMatrix, PlainRecordIsSixteenDoublesRowByRow) {
    T4dDblMatrix m;
    // Entry i of the row-by-row order holds i + 0.5, so every slot is distinct. For example,
    // m[1][2] holds 6.5 and sits at byte offset 8·6 = 48.
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = i + 0.5;
    const Bytes bytes = dataBytes(Tdata(new TdataMatrix(m)));
    ASSERT_EQ(bytes.size(), 128u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(getBigEndian<double>(bytes.data() + 8 * i), i + 0.5);
    unsigned long remaining = 128;
    const void* cursor = bytes.data();
    // Starting from 7 times the identity shows that readBinary overwrites every entry, not just
    // the ones that differ from the identity.
    TdataMatrix back(7.0);
    // The 128-byte size alone selects the plain form.
    ASSERT_EQ(back.readBinary(TiffTag("MATR"), remaining, cursor), 0);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(back.matrix(), m);
    EXPECT_FALSE(back.isXform());
}

TEST(TdataMatrix, TransformationRecordRoundTrips) {
    const TxformMatrix x = busyXform();
    DataChunkFile file;
    ASSERT_TRUE(file.write({Tdata(new TdataMatrix(x)), Tdata(new TdataMatrix(TxformMatrix()))}));
    const std::vector<Bytes> chunks = file.chunks();
    ASSERT_EQ(chunks.size(), 2u);
    const Bytes& record = chunks[0];
    ASSERT_EQ(record.size(), 328u);
    // The fixed places of the record.
    EXPECT_EQ(getBigEndian<double>(&record[0]), 2.0);                  // scale x
    EXPECT_EQ(getBigEndian<double>(&record[40]), 2.3);                 // rotation z
    EXPECT_EQ(getBigEndian<int32_t>(&record[48]), int32_t(kZXY));      // order
    EXPECT_EQ(getBigEndian<double>(&record[56]), 1.0);                 // translation x
    EXPECT_EQ(getBigEndian<double>(&record[104]), -0.3);               // scale pivot, stored form
    EXPECT_EQ(getBigEndian<double>(&record[200]), 0.3);                // rotate orientation x
    EXPECT_EQ(getBigEndian<double>(&record[264]), 1.25);               // joint scale x
    EXPECT_EQ(record[321], 3);                                         // use and active bits
    EXPECT_EQ(Bytes(record.begin() + 322, record.end()), Bytes(6, 0)); // padding

    const std::vector<Tdata> back = file.read();
    ASSERT_EQ(back.size(), 2u);
    auto* read = static_cast<TdataMatrix*>(back[0].letter()->cast(TdataMatrixTmeta));
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(read->isXform());
    EXPECT_TRUE(sameComponents(read->xformMatrix(), x));
    EXPECT_EQ(read->xformMatrix().matrix(), x.matrix());
    // A default transformation still writes the full 328-byte record and reads back equal to a
    // fresh TxformMatrix.
    EXPECT_TRUE(back[1] == Tdata(new TdataMatrix(TxformMatrix())));
    // And written again, the same bytes.
    EXPECT_EQ(dataBytes(back[0]), record);

    // Use-joint-scale off travels too.
    TxformMatrix off = x;
    off.useJointScale(false);
    // Bit 0 of the flag byte (use joint scale) is cleared here. The composed matrix read back must
    // then leave the joint scale out, as off.matrix() does.
    const Bytes offRecord = dataBytes(Tdata(new TdataMatrix(off)));
    TdataMatrix offBack;
    unsigned long remaining = offRecord.size();
    const void* cursor = offRecord.data();
    ASSERT_EQ(offBack.readBinary(TiffTag("MATR"), remaining, cursor), 0);
    EXPECT_FALSE(offBack.xformMatrix().useJointScale());
    EXPECT_EQ(offBack.matrix(), off.matrix());
}

TEST(TdataMatrix, OldRecordOnlyBehindTheSwitch) {
    // The earlier record is the current one without the joint orientation and joint scale.
    TxformMatrix x = busyXform();
    // The old record has no place for these. Setting them to identity lets the values read back
    // compare equal to x.
    x.setJointOrient(Tquaternion::identity);
    x.jointScaleTo(Tscale::identity);
    unsigned char current[328];
    TdataMatrix::encodeXform(x, current);
    // Bytes 232 to 287 are dropped, which is 56 bytes: four doubles of joint orientation (32) and
    // three of joint scale (24), matching joint scale x at offset 264 = 232 + 32. That leaves 232
    // + 40 = 272.
    Bytes old(current, current + 232);
    old.insert(old.end(), current + 288, current + 328); // combined rotation, flags, padding
    ASSERT_EQ(old.size(), 272u);

    TdataMatrix letter;
    unsigned long remaining = old.size();
    const void* cursor = old.data();
    {
        OldXformFormat off(false);
        // With the switch off, 272 is not a size the reader accepts. It returns -1 and leaves
        // remaining, cursor and the letter alone, so the same buffer can be offered again under
        // the switch.
        EXPECT_EQ(letter.readBinary(TiffTag("MATR"), remaining, cursor), -1);
        EXPECT_EQ(remaining, 272u);
        EXPECT_EQ(cursor, old.data());
        EXPECT_FALSE(letter.isXform());
    }
    {
        OldXformFormat on(true);
        ASSERT_EQ(letter.readBinary(TiffTag("MATR"), remaining, cursor), 0);
        EXPECT_EQ(remaining, 0u);
    }
    ASSERT_TRUE(letter.isXform());
    EXPECT_TRUE(sameComponents(letter.xformMatrix(), x));
    EXPECT_EQ(letter.matrix(), x.matrix());
}

TEST(TdataMatrix, HostileRecords) {
    // Two records back to back: the busy one first, then the default one. Each row below rewrites
    // only the order field of the first record, at offset 48.
    unsigned char record[328 * 2];
    TdataMatrix::encodeXform(busyXform(), record);
    TdataMatrix::encodeXform(TxformMatrix(), record + 328);
    struct Row {
        const char* name;
        int32_t order;
        unsigned long size;
        int status;
        unsigned long leftOver;
    };
    // Orders 6, -1 and 0x7FFFFFFF are out of range; 2 is accepted. A size must be 128 or 328 (272
    // only behind the switch), so 327 and 0 are refused. 656 reads one transformation record and
    // leaves 328. 256 reads one plain matrix and leaves 128.
    const Row rows[] = {
        {"order 6", 6, 328, -1, 328},
        {"order -1", -1, 328, -1, 328},
        {"order huge", 0x7FFFFFFF, 328, -1, 328},
        {"no known size", 2, 327, -1, 327},
        {"empty", 2, 0, -1, 0},
        {"two records: the first is read", 2, 656, 0, 328},
        {"two plain matrices: the first is read", 2, 256, 0, 128},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        foundation::detail::putBigEndian(record + 48, row.order);
        TdataMatrix letter;
        unsigned long remaining = row.size;
        const void* cursor = record;
        EXPECT_EQ(letter.readBinary(TiffTag("MATR"), remaining, cursor), row.status);
        EXPECT_EQ(remaining, row.leftOver);
        // The cursor moves by exactly the bytes taken, size minus what is left. A refused record
        // moves it by zero.
        EXPECT_EQ(cursor, static_cast<const void*>(record + (row.size - row.leftOver)));
        if (row.status != 0) {
            // A refused record leaves the letter at its default identity.
            EXPECT_EQ(letter.matrix(), T4dDblMatrix());
        }
    }

    // NaN is data: it is kept and written back as it was, and compares unequal and unordered.
    foundation::detail::putBigEndian(record + 48, int32_t(1));
    foundation::detail::putBigEndian(record + 56, std::nan(""));
    TdataMatrix letter;
    unsigned long remaining = 328;
    const void* cursor = record;
    ASSERT_EQ(letter.readBinary(TiffTag("MATR"), remaining, cursor), 0);
    EXPECT_TRUE(std::isnan(letter.matrix().m[3][0]));
    // Equality compares entries with ==, and NaN equals nothing, not even itself.
    EXPECT_FALSE(letter == letter);
    const Bytes written = dataBytes(Tdata(letter));
    ASSERT_EQ(written.size(), 328u);
    // Only the 8 bytes of translation x are compared, to show the NaN's bit pattern survives
    // writing unchanged.
    EXPECT_EQ(Bytes(record + 56, record + 64), Bytes(written.begin() + 56, written.begin() + 64));
}

// Sets the file's precision to 6 before writing, then checks afterwards that the writer left it at
// 6. Returns the text written.
std::string textOf(const foundation::testing::TempDirectory& dir, const TdataMatrix& m) {
    const std::string path = dir.file("matrix.txt");
    Tfile file;
    file.open(path.c_str(), std::ios::out | std::ios::trunc);
    file.setPrecision(6); // the writer uses full precision whatever the file's
    EXPECT_EQ(const_cast<TdataMatrix&>(m).writeASCII(file, 0), 0);
    EXPECT_EQ(file.precision(), 6);
    file.close();
    return foundation::testing::TempDirectory::read(path);
}

TEST(TdataMatrix, TextFormReadsBackExactly) {
    foundation::testing::TempDirectory dir("datamatrix");
    std::mt19937 rng(9);
    const TdataMatrix values[] = {TdataMatrix(randomMatrix(rng)), TdataMatrix(busyXform()),
                                  TdataMatrix(TxformMatrix())};
    for (const TdataMatrix& value : values) {
        const std::string text = textOf(dir, value);
        SCOPED_TRACE(text);
        // readText parses the text into the fresh TdataMatrix letter given as the template.
        const Tdata read = foundation::testing::readText(text, Tdata(new TdataMatrix));
        const TdataMatrix& back = *static_cast<TdataMatrix*>(read.letter());
        EXPECT_EQ(back.isXform(), value.isXform());
        // == compares only composed matrices. The component check below also needs every digit of
        // each component in the text, which is why full precision matters.
        EXPECT_TRUE(back == value);
        if (value.isXform()) {
            EXPECT_TRUE(sameComponents(back.xformMatrix(), value.xformMatrix()));
        }
    }
}

TEST(TdataMatrix, NamedTransformationText) {
    // Each keyword after "xform" takes a fixed count of arguments. The order 2 in the text must
    // give the same rotation as kZXY in the expected transformation.
    TargList args("xform translate 1 2 3 rotateOrder 2 rotate 0 0 1.5 scale 2 2 2 "
                  "rotatePivot 1 0 0 jointScale 1 3 1 useJointScale no next");
    unsigned index = 0;
    TdataMatrix m;
    ASSERT_EQ(m.readASCII(args, index, 0), 0);
    // The reader returns 0 at the first word it does not know and leaves index pointing at it,
    // here "next".
    EXPECT_EQ(index, args.count() - 1); // stops at the word it does not know
    TxformMatrix expected;
    expected.translateTo(T4dDblVector(1, 2, 3));
    expected.rotateTo(TrotateXYZ(0, 0, 1.5, kZXY));
    expected.scaleTo(Tscale(2, 2, 2));
    expected.setRotatePivot(T4dDblPoint(1, 0, 0));
    expected.jointScaleTo(Tscale(1, 3, 1));
    expected.useJointScale(false);
    EXPECT_TRUE(sameComponents(m.xformMatrix(), expected));

    // Too few numbers, an order out of range, a word that is neither yes nor no, a missing
    // "xform", and numbers where a keyword belongs are each refused whole. index stays 0 and the
    // letter stays the identity.
    const char* refused[] = {"xform translate 1 2", "xform rotateOrder 6",
                             "xform useJointScale maybe", "1 2 3", "xform 1 2 3"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        TargList bad(text);
        unsigned at = 0;
        TdataMatrix untouched;
        EXPECT_EQ(untouched.readASCII(bad, at, 0), -1);
        EXPECT_EQ(at, 0u);
        EXPECT_EQ(untouched.matrix(), T4dDblMatrix());
    }
}

TEST(TdataMatrix, DebugDump) {
    foundation::testing::StringSink sink;
    // One plain and one transformation dump are compared against a golden file, with addresses
    // masked since they differ between runs.
    TdataMatrix(diagonal(1, 2, 3)).debug(sink.out, 0);
    TxformMatrix x;
    x.translateTo(T4dDblVector(1, 2, 3));
    TdataMatrix(x).debug(sink.out, 0);
    EXPECT_EQ(foundation::testing::maskAddresses(sink.take()),
              foundation::testing::golden("kindsMatrixDebug.txt"));
}

} // namespace
