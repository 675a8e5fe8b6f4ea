/*
 * Implements the matrix data letter, whose value is a variant holding either a plain 4x4 matrix or
 * a transformation kept as components. Reads that need the other kind convert on the fly: matrix()
 * composes and xformMatrix() decomposes. The writable accessors and the arithmetic replace the
 * stored alternative, so arithmetic always leaves a plain matrix. Numbers and other letters enter
 * through scalarOf, letterOf and sameClass; a number n becomes n times the identity, and a letter
 * that is not a matrix raises the incompatible-data error. The binary form is picked by record
 * size and built from big-endian doubles through RecordWriter and RecordReader, while the text
 * form is 16 numbers or "xform" followed by positional or named components.
 */
#include <foundation/data/TdataMatrix.h>

#include <foundation/data/TargList.h>
#include <foundation/data/TdataCompound.h>
#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/environment/TbatchGlobals.h>
#include <foundation/file/Tfile.h>
#include <foundation/iff/TiffFile.h>

#include <cinttypes>
#include <cstring>
#include <functional>

FOUNDATION_DEFINE_LETTER(TdataMatrix, "matrix", "MATR", TdataLetter);

using foundation::detail::getBigEndian;
using foundation::detail::letterOf;
using foundation::detail::putBigEndian;
using foundation::detail::TdataOperation;
using foundation::detail::throwIncompatible;

namespace {

// The default matrix is the identity, and the product scales all sixteen elements: n = 2 puts 2 on
// the four diagonal entries, w included, and n = 0 gives the zero matrix.
T4dDblMatrix scaledIdentity(double n) noexcept {
    return T4dDblMatrix() * n;
}

// The stored form of a pivot: the vector from the pivot point to the origin.
T4dDblVector storedPivot(const T4dDblPoint& p) noexcept {
    // For example, a pivot point (1, 2, 3) is stored as (-1, -2, -3); the point's w is not used.
    return T4dDblVector(0.0 - p.x, 0.0 - p.y, 0.0 - p.z);
}

/// Writes and reads the numbers of a record in order.
struct RecordWriter {
    // Each put writes eight bytes at p and advances it, so the order of calls fixes the record
    // layout; no bound is checked, so the caller supplies the room.
    unsigned char* p;
    void put(double v) noexcept {
        putBigEndian(p, v);
        p += 8;
    }
    void put(double x, double y, double z) noexcept {
        put(x);
        put(y);
        put(z);
    }
    // A quaternion goes out as x, y, z and then w, the order RecordReader::quaternion reads back.
    void put(const Tquaternion& q) noexcept {
        put(q.x, q.y, q.z);
        put(q.w);
    }
};

struct RecordReader {
    const unsigned char* p;
    double get() noexcept {
        const double v = getBigEndian<double>(p);
        p += 8;
        return v;
    }
    T4dDblVector vector() noexcept {
        // The coordinates are read into variables before the constructor call because C++ leaves
        // the evaluation order of function arguments unspecified; reading inside the argument list
        // could swap x and z.
        const double x = get(), y = get();
        return T4dDblVector(x, y, get());
    }
    Tquaternion quaternion() noexcept {
        // Same sequencing as vector(): x, y and z are fixed before w is read last.
        const double x = get(), y = get(), z = get();
        return Tquaternion(x, y, z, get());
    }
};

/// Keeps a file's precision at 17 digits while a value is written, so that every double reads
/// back bit for bit whatever precision the file was left at.
class FullPrecision {
public:
    // The current precision is saved before it is raised, and the destructor restores it on every
    // exit from the enclosing scope, early returns included.
    explicit FullPrecision(Tfile& file) : fFile(file), fSaved(file.precision()) {
        file.setPrecision(17);
    }
    ~FullPrecision() { fFile.setPrecision(fSaved); }
    // Copying is deleted so that only one object restores the saved precision.
    FullPrecision(const FullPrecision&) = delete;
    FullPrecision& operator=(const FullPrecision&) = delete;

private:
    Tfile& fFile;
    int fSaved;
};

/// The components a transformation's text gives by name, each with its count of numbers.
struct NamedComponent {
    const char* fName;
    // How many numbers follow the name; readNamedXform reads exactly this many into a four-slot
    // buffer, so no count may exceed 4.
    unsigned fCount;
    // Applies the parsed numbers to the transformation, overwriting only that component.
    void (*fSet)(TxformMatrix& x, const double* v);
};

const NamedComponent kNamedComponents[] = {
    {"scale", 3, [](TxformMatrix& x, const double* v) { x.scaleTo(Tscale(v[0], v[1], v[2])); }},
    {"rotate", 3,
     [](TxformMatrix& x, const double* v) {
         // The angles keep the rotation order the transformation already has, so "rotateOrder" may
         // come before or after "rotate".
         x.rotateTo(TrotateXYZ(v[0], v[1], v[2], x.rotationOrder()));
     }},
    {"translate", 3,
     [](TxformMatrix& x, const double* v) { x.translateTo(T4dDblVector(v[0], v[1], v[2])); }},
    {"shear", 3, [](TxformMatrix& x, const double* v) { x.shearTo(Tshear(v[0], v[1], v[2])); }},
    {"scalePivot", 3,
     [](TxformMatrix& x, const double* v) { x.setScalePivot(T4dDblPoint(v[0], v[1], v[2], 1)); }},
    {"scaleTranslate", 3,
     [](TxformMatrix& x, const double* v) {
         x.setScaleTranslation(T4dDblVector(v[0], v[1], v[2]));
     }},
    {"rotatePivot", 3,
     [](TxformMatrix& x, const double* v) { x.setRotatePivot(T4dDblPoint(v[0], v[1], v[2], 1)); }},
    {"rotateTranslate", 3,
     [](TxformMatrix& x, const double* v) {
         x.setRotateTranslation(T4dDblVector(v[0], v[1], v[2]));
     }},
    {"rotateOrient", 4,
     [](TxformMatrix& x, const double* v) {
         x.setRotateOrient(Tquaternion(v[0], v[1], v[2], v[3]));
     }},
    {"jointOrient", 4,
     [](TxformMatrix& x, const double* v) {
         x.setJointOrient(Tquaternion(v[0], v[1], v[2], v[3]));
     }},
    {"jointScale", 3,
     [](TxformMatrix& x, const double* v) { x.jointScaleTo(Tscale(v[0], v[1], v[2])); }},
};

// Only whole numbers from 0 to 5 pass. 2.5 and -1 fail, and so does NaN, because every comparison
// with it is false.
bool isOrder(double v) noexcept {
    return v >= 0 && v <= 5 && v == double(int(v));
}

/// "yes" or "no" as Tfile writes booleans.
bool yesNo(const Tstring& word, bool& value) noexcept {
    // Matching is exact and case-sensitive; for any other word, value is left unchanged.
    if (std::strcmp(*word, "yes") == 0)
        value = true;
    else if (std::strcmp(*word, "no") == 0)
        value = false;
    else
        return false;
    return true;
}

/// The components in the order Tfile::writeASCII(TxformMatrix) writes them: 36 numbers (the
/// pivots as points) and "yes"/"no" for use-joint-scale.
int readPositionalXform(TargList& args, unsigned& index, TxformMatrix& xform) {
    // The numbers are, in order: scale 0-2, rotation angles 3-5, rotation order 6, translation
    // 7-9, shear 10-12, scale pivot point 13-15, scale translation 16-18, rotate pivot point
    // 19-21, rotate translation 22-24, rotate orientation 25-28, joint orientation 29-32, joint
    // scale 33-35.
    constexpr unsigned kNumbers = 36;
    // Works on a copy of the index so that a failure leaves the caller's index unchanged.
    unsigned at = index;
    double v[kNumbers];
    bool useJointScale;
    if (foundation::detail::readTextNumbers(args, at, v, kNumbers, 0) != 0 || at >= args.count() ||
        !yesNo(args[at], useJointScale) || !isOrder(v[6]))
        return -1;
    // The older component set is filled and assigned first, and the orientation and joint parts
    // are set on top, the same path decodeXform takes.
    TxformMatrixV1 old;
    old.fScale = Tscale(v[0], v[1], v[2]);
    old.fRotation = TrotateXYZ(v[3], v[4], v[5], TrotOrder(int(v[6])));
    old.fTranslation = T4dDblVector(v[7], v[8], v[9]);
    old.fShear = Tshear(v[10], v[11], v[12]);
    // Text gives pivots as points, while TxformMatrixV1 holds them in stored form, hence the
    // conversion: a pivot of (1, 2, 3) becomes (-1, -2, -3).
    old.fScalePivot = storedPivot(T4dDblPoint(v[13], v[14], v[15], 1));
    old.fScaleTranslation = T4dDblVector(v[16], v[17], v[18]);
    old.fRotatePivot = storedPivot(T4dDblPoint(v[19], v[20], v[21], 1));
    old.fRotateTranslation = T4dDblVector(v[22], v[23], v[24]);
    xform = old;
    xform.setRotateOrient(Tquaternion(v[25], v[26], v[27], v[28]));
    xform.setJointOrient(Tquaternion(v[29], v[30], v[31], v[32]));
    xform.jointScaleTo(Tscale(v[33], v[34], v[35]));
    xform.useJointScale(useJointScale);
    // Steps past the yes/no word that follows the 36 numbers.
    index = at + 1;
    return 0;
}

/// Named components until the arguments end or a word names none ("rotateOrder" takes 0 to 5,
/// "useJointScale" takes yes or no).
int readNamedXform(TargList& args, unsigned& index, TxformMatrix& xform) {
    // Components are applied in the order given, so a repeated name overwrites its earlier value;
    // an empty list, or an unknown first word, succeeds with xform unchanged.
    unsigned at = index;
    while (at < args.count()) {
        const char* word = *args[at];
        double v[4];
        unsigned next = at + 1;
        // rotateOrder changes only the order and keeps the current angles.
        if (std::strcmp(word, "rotateOrder") == 0) {
            if (foundation::detail::readTextNumbers(args, next, v, 1, 0) != 0 || !isOrder(v[0]))
                return -1;
            TrotateXYZ r = xform.rotationXYZ();
            r.order = TrotOrder(int(v[0]));
            xform.rotateTo(r);
        } else if (std::strcmp(word, "useJointScale") == 0) {
            bool on;
            if (next >= args.count() || !yesNo(args[next], on))
                return -1;
            xform.useJointScale(on);
            ++next;
        } else {
            const NamedComponent* found = nullptr;
            for (const NamedComponent& c : kNamedComponents)
                if (std::strcmp(word, c.fName) == 0)
                    found = &c;
            // An unrecognised word ends the list without error and stays at index for the caller's
            // next reader.
            if (!found)
                break;
            // Too few numbers after a name fails the whole read; index is not moved, though xform
            // may already hold earlier components.
            if (foundation::detail::readTextNumbers(args, next, v, found->fCount, 0) != 0)
                return -1;
            found->fSet(xform, v);
        }
        at = next;
    }
    index = at;
    return 0;
}

} // namespace

// ---- construction and access ----

TdataMatrix::TdataMatrix(double n) noexcept : fValue(scaledIdentity(n)) {}

// Delegates to operator=(const Tdata&), so a number becomes n times the identity and any value
// that is not a matrix throws.
TdataMatrix::TdataMatrix(const Tdata& data) {
    *this = data;
}

TdataMatrix::TdataMatrix(const TdataLetter& letter) {
    *this = letter;
}

TdataMatrix::~TdataMatrix() = default;

TdataMatrix& TdataMatrix::operator=(double n) noexcept {
    fValue = scaledIdentity(n);
    return *this;
}

TdataMatrix& TdataMatrix::operator=(const T4dDblMatrix& matrix) noexcept {
    fValue = matrix;
    return *this;
}

TdataMatrix& TdataMatrix::operator=(const TxformMatrix& xform) noexcept {
    fValue = xform;
    return *this;
}

TdataMatrix& TdataMatrix::operator=(const Tdata& data) {
    double n;
    // A number is tried first; only a non-scalar is treated as a letter, and that letter must be a
    // matrix.
    if (foundation::detail::scalarOf(data, n))
        return *this = n;
    return *this = letterOf(data);
}

TdataMatrix& TdataMatrix::operator=(const TdataLetter& letter) {
    return *this = sameClass(letter);
}

const TdataMatrix& TdataMatrix::sameClass(const TdataLetter& other) const {
    // cast is non-const, hence the const_cast; it yields null for a letter that is not a
    // TdataMatrix, and that case throws instead of returning.
    auto* matrix =
        static_cast<TdataMatrix*>(const_cast<TdataLetter&>(other).cast(TdataMatrixTmeta));
    if (!matrix)
        throwIncompatible();
    return *matrix;
}

T4dDblMatrix TdataMatrix::matrix() const noexcept {
    if (const auto* xform = std::get_if<TxformMatrix>(&fValue))
        return xform->matrix();
    return std::get<T4dDblMatrix>(fValue);
}

TxformMatrix TdataMatrix::xformMatrix() const noexcept {
    if (const auto* xform = std::get_if<TxformMatrix>(&fValue))
        return *xform;
    // The stored plain matrix stays as it is; only the returned copy is decomposed.
    return TxformMatrix(std::get<T4dDblMatrix>(fValue));
}

T4dDblMatrix& TdataMatrix::writableMatrix() noexcept {
    // Replacing the variant's alternative means a reference obtained earlier from
    // writableXformMatrix no longer refers to live storage.
    if (isXform())
        fValue = matrix();
    return std::get<T4dDblMatrix>(fValue);
}

TxformMatrix& TdataMatrix::writableXformMatrix() noexcept {
    // Likewise, a reference obtained from writableMatrix is no longer valid after this conversion.
    if (!isXform())
        fValue = xformMatrix();
    return std::get<TxformMatrix>(fValue);
}

void TdataMatrix::reset() {
    fValue = T4dDblMatrix();
}

TdataLetter* TdataMatrix::copy() const {
    return new TdataMatrix(*this);
}

void TdataMatrix::debug(TdebugOutput& out, unsigned flags) const {
    out.beginSection("TdataMatrix %#" PRIxPTR, reinterpret_cast<uintptr_t>(this));
    TdataLetter::debug(out, flags);
    // Prints the address of whichever alternative is held, then the composed matrix.
    const void* value = isXform() ? static_cast<const void*>(&std::get<TxformMatrix>(fValue))
                                  : static_cast<const void*>(&std::get<T4dDblMatrix>(fValue));
    out.print("Matrix %#" PRIxPTR "\n", reinterpret_cast<uintptr_t>(value));
    matrix().debug(out, flags);
    out.endSection();
}

double TdataMatrix::doubleValue() const {
    // For example, 2 times the identity gives 8, and a transformation with scale (1, 2, 3) and no
    // other components gives 6.
    return matrix().det3x3();
}

// ---- relations ----

bool TdataMatrix::operator==(const TdataMatrix& other) const {
    // Two transformations compare component by component, so two that compose to the same matrix
    // can still be unequal. Any other pairing compares composed matrices, so a transformation can
    // equal a plain matrix.
    if (isXform() && other.isXform())
        return std::get<TxformMatrix>(fValue) == std::get<TxformMatrix>(other.fValue);
    return matrix() == other.matrix();
}
bool TdataMatrix::operator!=(const TdataMatrix& other) const {
    return !(*this == other);
}
// a <= b when det(b) >= det(a), and likewise for the others.
bool TdataMatrix::operator<=(const TdataMatrix& other) const {
    // Only determinants are compared, so two different matrices of equal determinant satisfy both
    // <= and >= while == is false.
    return matrix().det3x3() <= other.matrix().det3x3();
}
bool TdataMatrix::operator>=(const TdataMatrix& other) const {
    return matrix().det3x3() >= other.matrix().det3x3();
}
bool TdataMatrix::operator<(const TdataMatrix& other) const {
    return matrix().det3x3() < other.matrix().det3x3();
}
bool TdataMatrix::operator>(const TdataMatrix& other) const {
    return matrix().det3x3() > other.matrix().det3x3();
}

bool TdataMatrix::operator==(const Tdata& other) const {
    // Comparisons accept only matrix letters through letterOf and sameClass, unlike arithmetic,
    // which first tries scalarOf.
    return *this == letterOf(other);
}
bool TdataMatrix::operator==(const TdataLetter& other) const {
    return *this == sameClass(other);
}
bool TdataMatrix::operator!=(const Tdata& other) const {
    return !(*this == other);
}
bool TdataMatrix::operator!=(const TdataLetter& other) const {
    return !(*this == other);
}
bool TdataMatrix::operator<=(const Tdata& other) const {
    return *this <= letterOf(other);
}
bool TdataMatrix::operator<=(const TdataLetter& other) const {
    return *this <= sameClass(other);
}
bool TdataMatrix::operator>=(const Tdata& other) const {
    return *this >= letterOf(other);
}
bool TdataMatrix::operator>=(const TdataLetter& other) const {
    return *this >= sameClass(other);
}
bool TdataMatrix::operator<(const Tdata& other) const {
    return *this < letterOf(other);
}
bool TdataMatrix::operator<(const TdataLetter& other) const {
    return *this < sameClass(other);
}
bool TdataMatrix::operator>(const Tdata& other) const {
    return *this > letterOf(other);
}
bool TdataMatrix::operator>(const TdataLetter& other) const {
    return *this > sameClass(other);
}

// ---- arithmetic ----

T4dDblMatrix TdataMatrix::operand(const Tdata& other) const {
    // A number n becomes n·I, so adding 1 adds 1 to each diagonal entry, w included, and leaves
    // the rest, while multiplying by 3 triples all sixteen elements.
    double n;
    if (foundation::detail::scalarOf(other, n))
        return scaledIdentity(n);
    return sameClass(letterOf(other)).matrix();
}

TdataMatrix& TdataMatrix::combine(TdataOperation op, const T4dDblMatrix& other) {
    // The operand is a copy, so a matrix combined with itself is read before it changes.
    T4dDblMatrix& m = writableMatrix();
    // writableMatrix has already turned a transformation into its composed matrix, so the result
    // is always plain. With m = 2I, dividing by 2I multiplies by 0.5I and gives I.
    switch (op) {
    case TdataOperation::kAdd: m += other; break;
    case TdataOperation::kSubtract: m -= other; break;
    case TdataOperation::kMultiply: m *= other; break;
    case TdataOperation::kDivide: m *= other.inverse(); break;
    }
    return *this;
}

TdataMatrix& TdataMatrix::operator+=(const TdataMatrix& other) {
    return combine(TdataOperation::kAdd, other.matrix());
}
TdataMatrix& TdataMatrix::operator-=(const TdataMatrix& other) {
    return combine(TdataOperation::kSubtract, other.matrix());
}
TdataMatrix& TdataMatrix::operator*=(const TdataMatrix& other) {
    return combine(TdataOperation::kMultiply, other.matrix());
}
TdataMatrix& TdataMatrix::operator/=(const TdataMatrix& other) {
    return combine(TdataOperation::kDivide, other.matrix());
}

// The Tdata forms accept numbers through operand; the TdataLetter forms accept only matrix
// letters, through sameClass.
TdataLetter& TdataMatrix::operator+=(const Tdata& other) {
    return combine(TdataOperation::kAdd, operand(other));
}
TdataLetter& TdataMatrix::operator+=(const TdataLetter& other) {
    return *this += sameClass(other);
}
TdataLetter& TdataMatrix::operator-=(const Tdata& other) {
    return combine(TdataOperation::kSubtract, operand(other));
}
TdataLetter& TdataMatrix::operator-=(const TdataLetter& other) {
    return *this -= sameClass(other);
}
TdataLetter& TdataMatrix::operator*=(const Tdata& other) {
    return combine(TdataOperation::kMultiply, operand(other));
}
TdataLetter& TdataMatrix::operator*=(const TdataLetter& other) {
    return *this *= sameClass(other);
}
TdataLetter& TdataMatrix::operator/=(const Tdata& other) {
    return combine(TdataOperation::kDivide, operand(other));
}
TdataLetter& TdataMatrix::operator/=(const TdataLetter& other) {
    return *this /= sameClass(other);
}

// ---- binary form ----

void TdataMatrix::encodeXform(const TxformMatrix& x, unsigned char* record) noexcept {
    // Zeroing first fills the padding bytes 52 to 55, 320 and 322 to 327, which no put writes.
    std::memset(record, 0, kXformBytes);
    RecordWriter w{record};
    w.put(x.scale().x, x.scale().y, x.scale().z);
    const TrotateXYZ& r = x.rotationXYZ();
    w.put(r.x, r.y, r.z);
    // The order is a 4-byte integer, written through the helper directly because RecordWriter
    // handles only doubles.
    foundation::detail::putBigEndian(w.p, int32_t(r.order));
    w.p += 8; // the order and four zero bytes
    const T4dDblVector t = x.translation();
    w.put(t.x, t.y, t.z);
    w.put(x.shear().xy, x.shear().xz, x.shear().yz);
    const T4dDblVector sp = storedPivot(x.scalePivot());
    w.put(sp.x, sp.y, sp.z);
    const T4dDblVector st = x.scaleTranslation();
    w.put(st.x, st.y, st.z);
    const T4dDblVector rp = storedPivot(x.rotatePivot());
    w.put(rp.x, rp.y, rp.z);
    const T4dDblVector rt = x.rotateTranslation();
    w.put(rt.x, rt.y, rt.z);
    w.put(x.rotateOrient());
    w.put(x.jointOrient());
    w.put(x.jointScale().x, x.jointScale().y, x.jointScale().z);
    // The combined rotation is rotateOrient · rotation · jointOrient, written x, y, z, w.
    w.put(x.rotateOrient() * Tquaternion(r) * x.jointOrient());
    const bool active = x.useJointScale() && !(x.jointScale() == Tscale::identity);
    // w.p is now at byte 320, so this sets byte 321. Bit 1 is set only when use-joint-scale is on
    // and the joint scale is not the identity: the flag on with joint scale (2, 2, 2) writes 3,
    // and the flag on with the identity writes 1.
    w.p[1] = static_cast<unsigned char>((x.useJointScale() ? 1 : 0) | (active ? 2 : 0));
}

bool TdataMatrix::decodeXform(const unsigned char* record, unsigned size,
                              TxformMatrix& xform) noexcept {
    // The order is checked before any field is decoded, so a record with a bad order leaves xform
    // untouched.
    const int32_t order = getBigEndian<int32_t>(record + 48);
    if (order < 0 || order > 5)
        return false;
    RecordReader in{record};
    TxformMatrixV1 old;
    const T4dDblVector scale = in.vector();
    old.fScale = Tscale(scale.x, scale.y, scale.z);
    const T4dDblVector angles = in.vector();
    old.fRotation = TrotateXYZ(angles.x, angles.y, angles.z, TrotOrder(order));
    // Skips the order and its four padding bytes.
    in.p += 8;
    old.fTranslation = in.vector();
    const T4dDblVector shear = in.vector();
    old.fShear = Tshear(shear.x, shear.y, shear.z);
    // Pivots are read in stored form, the negated point that encodeXform writes, so no conversion
    // is applied.
    old.fScalePivot = in.vector();
    old.fScaleTranslation = in.vector();
    old.fRotatePivot = in.vector();
    old.fRotateTranslation = in.vector();
    TxformMatrix x;
    x = old;
    x.setRotateOrient(in.quaternion());
    // A 272-byte record stops after the rotate orientation, leaving the joint orientation and
    // joint scale at the TxformMatrix defaults; its combined rotation and flag bytes are not read.
    if (size == kXformBytes) {
        x.setJointOrient(in.quaternion());
        const T4dDblVector joint = in.vector();
        x.jointScaleTo(Tscale(joint.x, joint.y, joint.z));
        // The combined rotation is recomputed from the components; only the flag byte's
        // use-joint-scale bit carries anything of its own.
        x.useJointScale((record[321] & 1) != 0);
    }
    // The result is assigned only after the whole record is decoded.
    xform = x;
    return true;
}

int TdataMatrix::readBinary(TiffTag, unsigned long& remaining, const void*& cursor) {
    // The tag is unused; only the remaining size decides the kind of record.
    if (remaining == 0 || !cursor)
        return -1;
    const auto* p = static_cast<const unsigned char*>(cursor);
    unsigned record;
    // The 128-byte test comes first, so a size that is a multiple of both, such as 5248 (41 × 128
    // and 16 × 328), is read as a plain matrix.
    if (remaining % kMatrixBytes == 0) {
        T4dDblMatrix m;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m.m[i][j] = getBigEndian<double>(p + 8 * (4 * i + j));
        fValue = m;
        record = kMatrixBytes;
    } else {
        // A nonzero multiple of the record size guarantees at least one full record at the cursor,
        // which the decoder needs because it checks no bounds.
        if (remaining % kXformBytes == 0)
            record = kXformBytes;
        else if (remaining % kOldXformBytes == 0 && TbatchGlobals::isOldXformMatrixFormat())
            record = kOldXformBytes;
        else
            return -1;
        TxformMatrix xform;
        if (!decodeXform(p, record, xform))
            return -1;
        fValue = xform;
    }
    // Exactly one record is consumed; further records stay counted in remaining for later calls.
    cursor = p + record;
    remaining -= record;
    return 0;
}

int TdataMatrix::writeBinary(TiffFile& file) {
    // One buffer serves both forms, and a plain matrix uses only its first 128 bytes.
    // Transformations are always written in the 328-byte form.
    unsigned char bytes[kXformBytes];
    if (const auto* xform = std::get_if<TxformMatrix>(&fValue)) {
        encodeXform(*xform, bytes);
        return foundation::detail::putChunkBytes(file, bytes, kXformBytes);
    }
    const T4dDblMatrix& m = std::get<T4dDblMatrix>(fValue);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            putBigEndian(bytes + 8 * (4 * i + j), m.m[i][j]);
    return foundation::detail::putChunkBytes(file, bytes, kMatrixBytes);
}

// ---- text form ----

int TdataMatrix::readASCII(TargList& args, unsigned& index, long) {
    // The word after "xform" picks the reader: a number starts the positional form, and anything
    // else, or nothing at all, starts the named form.
    if (index < args.count() && std::strcmp(*args[index], "xform") == 0) {
        unsigned at = index + 1;
        TxformMatrix xform;
        double first;
        const int status = at < args.count() && foundation::detail::textNumber(args[at], first)
                               ? readPositionalXform(args, at, xform)
                               : readNamedXform(args, at, xform);
        if (status != 0)
            return -1;
        fValue = xform;
        // index moves past the consumed arguments only on success.
        index = at;
        return 0;
    }
    double v[16];
    if (foundation::detail::readTextNumbers(args, index, v, 16, 0) != 0)
        return -1;
    T4dDblMatrix m;
    // The numbers are taken row by row, relying on m.m being a contiguous 4x4 array of doubles, so
    // v[4] lands in row 1, column 0.
    std::memcpy(&m.m[0][0], v, sizeof v);
    fValue = m;
    return 0;
}

int TdataMatrix::writeASCII(Tfile& file, long) {
    // Precision stays at 17 digits until precision is destroyed, after textStatus has been taken.
    FullPrecision precision(file);
    if (const auto* xform = std::get_if<TxformMatrix>(&fValue))
        file.writeASCII(*xform);
    else
        file.writeASCII(std::get<T4dDblMatrix>(fValue));
    return foundation::detail::textStatus(file);
}
