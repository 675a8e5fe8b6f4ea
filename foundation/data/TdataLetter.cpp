// The letter base: its two reference counts, the operations every letter answers, and the
// trace channel "letter". The base compares and combines with nothing (it throws
// TincompatibleData); the operations taking an envelope pass an envelope that holds a letter on
// to the operation taking a letter, so that a concrete letter that overrides the letter forms
// answers envelopes too. The binary operators are a copy of the left letter combined in place.
#include <foundation/data/Tdata.h>

#include <foundation/core/Texception.h>
#include <foundation/diagnostics/TdbTrace.h>
#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/diagnostics/TdebugOutputFile.h>
#include <foundation/diagnostics/Tfootprint.h>

#include <cinttypes>
#include <memory>

FOUNDATION_DEFINE_TYPED_CLASS(TdataLetter, "TdataLetter", nullptr, 0)

namespace {

// The channel that reference changes are reported on when "letter" is switched on.
TdebugOutputFile theLetterOutput("_Letter");
TdbTrace theLetterTrace(1, "letter", &theLetterOutput, false);

TfootprintRegistration theFootprint{"TdataLetter", sizeof(TdataLetter),
                                    &TdataLetter::_sGetFootprint};

// The letter of `other`, or a failure when it holds a number, a time or nothing.
const TdataLetter& letterOf(const Tdata& other) {
    if (!other.letter())
        throw TincompatibleData();
    return *other.letter();
}

// A copy of `a` combined with `b` by `combine`; the copy is freed when combining fails.
template <class Combine> TdataLetter& combinedCopy(const TdataLetter& a, Combine combine) {
    std::unique_ptr<TdataLetter> result(a.copy());
    combine(*result);
    return *result.release();
}

void traceReference(const TdataLetter& letter) {
    if (theLetterTrace.on())
        letter.debug(*theLetterTrace.output(), 0);
}

} // namespace

TmultiSharedObject::~TmultiSharedObject() = default;

TdataLetter::~TdataLetter() = default;

void TdataLetter::debug(TdebugOutput& out, unsigned) const {
    out.print("TdataLetter %#" PRIxPTR " (%d holders, %d writers)\n",
              reinterpret_cast<uintptr_t>(this), int(holderCount()), int(writerCount()));
}

void TdataLetter::reset() {}

void TdataLetter::_getFootprint(TfootprintInfo& info) const {
    // The instance size of the concrete class, which its metaclass records.
    info.setSize(typeof()->size());
    info.addObject("TmultiSharedObject", static_cast<const TmultiSharedObject*>(this));
}

bool TdataLetter::_sGetFootprint(const void* object, TfootprintInfo& info) {
    info.setName("Letter");
    if (!object) {
        info.addObject("TdebugOutputFile", &theLetterOutput);
        info.addObject("TdbTrace", &theLetterTrace);
        return true;
    }
    // Through the virtual operation: only the letter's own class knows what it holds.
    static_cast<const TdataLetter*>(object)->_getFootprint(info);
    return true;
}

// ---- comparisons: none in the base ----

bool TdataLetter::operator==(const Tdata& other) const {
    return *this == letterOf(other);
}
bool TdataLetter::operator==(const TdataLetter&) const {
    throw TincompatibleData();
}
bool TdataLetter::operator!=(const Tdata& other) const {
    return *this != letterOf(other);
}
bool TdataLetter::operator!=(const TdataLetter&) const {
    throw TincompatibleData();
}
bool TdataLetter::operator<=(const Tdata& other) const {
    return *this <= letterOf(other);
}
bool TdataLetter::operator<=(const TdataLetter&) const {
    throw TincompatibleData();
}
bool TdataLetter::operator>=(const Tdata& other) const {
    return *this >= letterOf(other);
}
bool TdataLetter::operator>=(const TdataLetter&) const {
    throw TincompatibleData();
}
bool TdataLetter::operator<(const Tdata& other) const {
    return *this < letterOf(other);
}
bool TdataLetter::operator<(const TdataLetter&) const {
    throw TincompatibleData();
}
bool TdataLetter::operator>(const Tdata& other) const {
    return *this > letterOf(other);
}
bool TdataLetter::operator>(const TdataLetter&) const {
    throw TincompatibleData();
}

// ---- arithmetic ----

TdataLetter& TdataLetter::operator+(const TdataLetter& other) const {
    return combinedCopy(*this, [&](TdataLetter& l) { l += other; });
}
TdataLetter& TdataLetter::operator-(const TdataLetter& other) const {
    return combinedCopy(*this, [&](TdataLetter& l) { l -= other; });
}
TdataLetter& TdataLetter::operator*(const TdataLetter& other) const {
    return combinedCopy(*this, [&](TdataLetter& l) { l *= other; });
}
TdataLetter& TdataLetter::operator/(const TdataLetter& other) const {
    return combinedCopy(*this, [&](TdataLetter& l) { l /= other; });
}

TdataLetter& TdataLetter::operator+=(const Tdata& other) {
    return *this += letterOf(other);
}
TdataLetter& TdataLetter::operator+=(const TdataLetter&) {
    throw TincompatibleData();
}
TdataLetter& TdataLetter::operator-=(const Tdata& other) {
    return *this -= letterOf(other);
}
TdataLetter& TdataLetter::operator-=(const TdataLetter&) {
    throw TincompatibleData();
}
TdataLetter& TdataLetter::operator*=(const Tdata& other) {
    return *this *= letterOf(other);
}
TdataLetter& TdataLetter::operator*=(const TdataLetter&) {
    throw TincompatibleData();
}
TdataLetter& TdataLetter::operator/=(const Tdata& other) {
    return *this /= letterOf(other);
}
TdataLetter& TdataLetter::operator/=(const TdataLetter&) {
    throw TincompatibleData();
}

// ---- values, hooks and forms ----

double TdataLetter::doubleValue() const {
    return 0.0;
}

void TdataLetter::madeIntoWriter() {}

void TdataLetter::madeIntoNonWriter() {}

bool TdataLetter::hasWriter() const {
    return writerCount() != 0;
}

int TdataLetter::readASCII(TargList&, unsigned&, long) {
    return -1;
}

int TdataLetter::readBinary(TiffTag, unsigned long&, const void*&) {
    return -1;
}

int TdataLetter::writeASCII(Tfile&, long) {
    return -1;
}

int TdataLetter::writeBinary(TiffFile&) {
    return -1;
}

const char* TdataLetter::typeName() const {
    return typeof()->name();
}

TiffTag TdataLetter::iffTag() const {
    return typeof()->tag();
}

// ---- references ----

void TdataLetter::reference(TdataRefType kind) {
    foundation::detail::countUp(fCounts, unitOf(kind));
    if (kind == kDataWriter)
        madeIntoWriter();
    traceReference(*this);
}

bool TdataLetter::referenceAsOnlyWriter() {
    uint64_t counts = foundation::detail::countNow(fCounts);
    do {
        if (counts >> 32)
            return false;
    } while (!foundation::detail::countExchange(fCounts, counts, counts + kOneWriter));
    madeIntoWriter();
    traceReference(*this);
    return true;
}

namespace {
uint32_t countOf(uint64_t counts, int kind) {
    return uint32_t(counts >> (kind ? 32 : 0));
}
} // namespace

void TdataLetter::unreference(TdataRefType kind) {
    const int k = kind & 1;
    if (countOf(foundation::detail::countNow(fCounts), k) == 0)
        return;
    if (kind == kDataWriter)
        madeIntoNonWriter();
    const uint64_t before = foundation::detail::countDown(fCounts, unitOf(k));
    // The trace reads the counts again: it is a one-thread diagnostic (see the threads page).
    traceReference(*this);
    if (before == unitOf(k))
        delete this;
}

void TdataLetter::unreferenceNoDelete(TdataRefType kind) {
    const int k = kind & 1;
    if (countOf(foundation::detail::countNow(fCounts), k) == 0)
        return;
    foundation::detail::countDown(fCounts, unitOf(k));
    if (kind == kDataWriter)
        madeIntoNonWriter();
    traceReference(*this);
}

void TdataLetter::requireSameClass(const TdataLetter& other) const {
    if (other.typeof() != typeof())
        throw TincompatibleData();
}
