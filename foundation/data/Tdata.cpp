// The envelope: sharing, conversions, arithmetic, the two stored forms and the free list of
// envelope blocks. Inline values never touch a letter; everything that refers to a letter goes
// through its two reference counts, and a reference is always taken before the one it replaces
// is dropped, so that an assignment between envelopes that reach the same letter (or a letter
// that owns the other envelope) never deletes what it is about to use.
#include <foundation/data/Tdata.h>

#include <foundation/container/Tarray.h>
#include <foundation/core/Texception.h>
#include <foundation/data/TargList.h>
#include <foundation/data/TdataCompound.h>
#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/diagnostics/Tfootprint.h>
#include <foundation/file/Tfile.h>
#include <foundation/iff/TiffFile.h>
#include <foundation/units/Tunit.h>

#include "foundation/platform/threads.h"

#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

void* createEnvelope(Tmetaclass* requested) {
    return Tdata::construct(requested);
}

Tmetaclass theEnvelopeMetaclass(&TdataTmeta, "Tdata", sizeof(Tdata), &createEnvelope,
                                foundation::detail::tagOf("DBLE"));
Tmetaclass theNumericMetaclass(&TdataNumericTmeta, "TdataNumeric", sizeof(Tdata), &createEnvelope,
                               0, 0, &TdataTmeta);

TfootprintRegistration theFootprint{"Tdata", sizeof(Tdata), &Tdata::_sGetFootprint};

// ---- the free list ----

// Freed envelope blocks, most recently freed last. It is made on first use and never destroyed,
// so that envelopes that die while static objects are destroyed still find it, and the blocks
// parked in it stay reachable for leak checkers.
// Envelopes made with new on any thread share the list; making one is rare beside copying one,
// so a plain lock costs nothing that shows.
std::mutex theFreeBlocksLock;
using Guard = foundation::platform::ProcessGuard<std::mutex>;

TptrArray<void>& theFreeBlocks() {
    static TptrArray<void>* const blocks = [] {
        auto* list = new TptrArray<void>(8);
        list->buffer(8);
        return list;
    }();
    return *blocks;
}

// ---- conversions ----

// `value` truncated toward zero into Integer, saturating at the type's ends; NaN gives 0. A plain
// conversion of an out-of-range double is undefined.
template <class Integer> Integer truncated(double value) noexcept {
    using Limits = std::numeric_limits<Integer>;
    if (!(value == value))
        return 0;
    if (value <= double(Limits::min()))
        return Limits::min();
    // double(max) may round up to the next power of two, which is then out of range itself.
    if (value >= double(Limits::max()))
        return Limits::max();
    return Integer(value);
}

uintptr_t address(const void* p) noexcept {
    return reinterpret_cast<uintptr_t>(p);
}

// ---- relations and arithmetic ----

enum class Relation { kEq, kNe, kLe, kGe, kLt, kGt };
enum class Arith { kAdd, kSub, kMul, kDiv };

// The relation seen from the other operand: a < b is b > a.
Relation mirrored(Relation r) noexcept {
    switch (r) {
    case Relation::kLe: return Relation::kGe;
    case Relation::kGe: return Relation::kLe;
    case Relation::kLt: return Relation::kGt;
    case Relation::kGt: return Relation::kLt;
    default: return r;
    }
}

// `r` between two values of one kind, or between a letter and an envelope or another letter
// (then through the letter's virtual operators).
template <class A, class B> bool holds(Relation r, const A& a, const B& b) {
    switch (r) {
    case Relation::kEq: return a == b;
    case Relation::kNe: return a != b;
    case Relation::kLe: return a <= b;
    case Relation::kGe: return a >= b;
    case Relation::kLt: return a < b;
    case Relation::kGt: return a > b;
    }
    return false;
}

template <class Other> void letterApply(TdataLetter& a, Arith op, const Other& b) {
    switch (op) {
    case Arith::kAdd: a += b; break;
    case Arith::kSub: a -= b; break;
    case Arith::kMul: a *= b; break;
    case Arith::kDiv: a /= b; break;
    }
}

TdataLetter& letterCombined(const TdataLetter& a, Arith op, const TdataLetter& b) {
    switch (op) {
    case Arith::kAdd: return a + b;
    case Arith::kSub: return a - b;
    case Arith::kMul: return a * b;
    case Arith::kDiv: break;
    }
    return a / b;
}

template <class T> T applied(Arith op, T a, const T& b) {
    switch (op) {
    case Arith::kAdd: return a += b;
    case Arith::kSub: return a -= b;
    case Arith::kMul: return a *= b;
    case Arith::kDiv: break;
    }
    return a /= b;
}

} // namespace

Tmetaclass* TdataTmeta = &theEnvelopeMetaclass;
Tmetaclass* TdataNumericTmeta = &theNumericMetaclass;

// ---- construction, assignment, release ----

Tdata::Tdata(TdataLetter* letter) : fFlags(kHolder) {
    fValue.letter = letter;
    if (letter)
        letter->reference(kDataHolder);
}

Tdata::Tdata(const TdataLetter& letter) : fFlags(kHolder) {
    fValue.letter = letter.copy();
    fValue.letter->reference(kDataHolder);
}

void Tdata::release() noexcept {
    if (hasLetter() && fValue.letter) {
        TdataLetter* letter = fValue.letter;
        fValue.letter = nullptr;
        letter->unreference(holder() ? kDataHolder : kDataWriter);
    }
}

Tdata& Tdata::operator=(const Tdata& other) {
    if (this == &other)
        return *this;
    TdataLetter* theirs = other.letter();
    if (theirs && theirs == letter()) {
        // Same letter: keep the reference this envelope already owns.
        fFlags = (other.fFlags & ~kHolder) | (fFlags & kHolder);
        return *this;
    }
    // Copy first: releasing our letter may destroy `other` when our letter owns it.
    const uint32_t flags = theirs ? (other.fFlags | kHolder) : other.fFlags;
    const auto value = other.fValue;
    if (theirs)
        theirs->reference(kDataHolder);
    release();
    fFlags = flags;
    fValue = value;
    return *this;
}

Tdata& Tdata::operator=(TdataLetter* letter) {
    if (letter)
        letter->reference(kDataHolder);
    release();
    fFlags = (fFlags & kFromCache) | kHolder;
    fValue.letter = letter;
    return *this;
}

Tdata& Tdata::operator=(const TdataLetter& letter) {
    // The copy is made before anything is released: `letter` may be our own.
    TdataLetter* copied = letter.copy();
    return *this = copied;
}

Tdata& Tdata::setNumber(double value) noexcept {
    release();
    fFlags = (fFlags & (kFromCache | kHolder)) | kNumeric;
    fValue.number = value;
    return *this;
}

Tdata& Tdata::operator=(unsigned char value) {
    return setNumber(value);
}
Tdata& Tdata::operator=(unsigned int value) {
    return setNumber(value);
}
Tdata& Tdata::operator=(int value) {
    return setNumber(value);
}
Tdata& Tdata::operator=(long value) {
    return setNumber(double(value));
}
Tdata& Tdata::operator=(short value) {
    return setNumber(value);
}
Tdata& Tdata::operator=(double value) {
    return setNumber(value);
}

Tdata& Tdata::operator=(const TanimTime& time) {
    release();
    fFlags = (fFlags & (kFromCache | kHolder)) | kAnimTime;
    fValue.ticks = time.inTicks();
    return *this;
}

// ---- the free list ----

void* Tdata::operator new(size_t size) {
    if (size != sizeof(Tdata))
        return ::operator new(size);
    Guard lock(theFreeBlocksLock);
    TptrArray<void>& blocks = theFreeBlocks();
    if (blocks.isEmpty())
        return ::operator new(sizeof(Tdata));
    void* block = blocks.last();
    blocks.removeLast();
    return block;
}

void Tdata::operator delete(void* block, size_t size) noexcept {
    if (!block)
        return;
    if (size == sizeof(Tdata)) {
        try {
            Guard lock(theFreeBlocksLock);
            theFreeBlocks().addLast(block);
            return;
        } catch (...) {
            // The list could not grow: give the block back to the heap instead.
        }
    }
    ::operator delete(block);
}

unsigned long Tdata::freeListLength() noexcept {
    Guard lock(theFreeBlocksLock);
    return theFreeBlocks().length();
}

// ---- state ----

void Tdata::setToNULL() {
    release();
    fFlags &= ~(kNumeric | kAnimTime);
    fValue.letter = nullptr;
}

bool Tdata::hasWriter() const {
    TdataLetter* own = letter();
    return own ? own->hasWriter() : true;
}

void Tdata::makeWritable() {
    TdataLetter* own = letter();
    if (!own || writer())
        return;
    // Claiming the writer is one atomic step: of two envelopes on two threads that share the
    // letter, one becomes its writer and the other writes to a copy.
    if (own->hasWriter() || !own->referenceAsOnlyWriter()) {
        // Another envelope writes this letter: write to a copy of our own.
        TdataLetter* copied = own->copy();
        copied->reference(kDataWriter);
        fValue.letter = copied;
    }
    fFlags &= ~kHolder;
    own->unreference(kDataHolder);
}

void Tdata::makeHolder() {
    TdataLetter* own = letter();
    if (!own || holder())
        return;
    own->reference(kDataHolder);
    fFlags |= kHolder;
    own->unreference(kDataWriter);
}

void Tdata::reset() {
    release();
    fFlags = (fFlags & kFromCache) | kHolder;
    fValue.letter = nullptr;
}

// ---- values ----

double Tdata::doubleValue() const {
    if (isNumeric())
        return fValue.number;
    if (isAnimTime())
        return double(fValue.ticks) / TanimTime::kTicksPerSecond;
    TdataLetter* own = letter();
    return own ? own->doubleValue() : 0.0;
}

uint8_t Tdata::byteValue() const {
    return truncated<uint8_t>(doubleValue());
}
char Tdata::charValue() const {
    return truncated<char>(doubleValue());
}
int16_t Tdata::int16Value() const {
    return truncated<int16_t>(doubleValue());
}
int32_t Tdata::int32Value() const {
    return truncated<int32_t>(doubleValue());
}
size_t Tdata::size_tValue() const {
    return truncated<size_t>(doubleValue());
}

TanimTime Tdata::timeValue() const {
    if (isAnimTime())
        return TanimTime(long(fValue.ticks));
    return TanimTime(doubleValue(), kTimeSeconds);
}

// ---- comparisons ----

namespace {

// The kinds an operand can be, for the pairing rules of relations and arithmetic.
enum class Kind { kNumber, kTime, kLetter, kNull };

Kind kindOf(const Tdata& d) noexcept {
    if (d.isNumeric())
        return Kind::kNumber;
    if (d.isAnimTime())
        return Kind::kTime;
    return d.letter() ? Kind::kLetter : Kind::kNull;
}

bool relate(const Tdata& a, Relation r, const Tdata& b) {
    const Kind ka = kindOf(a);
    const Kind kb = kindOf(b);
    if (ka == Kind::kNull || kb == Kind::kNull) {
        // Null equals null and nothing else; it has no order.
        if (r == Relation::kEq)
            return ka == kb;
        if (r == Relation::kNe)
            return ka != kb;
        throw TincompatibleData();
    }
    if (ka == Kind::kLetter)
        return kb == Kind::kLetter ? holds(r, *a.letter(), *b.letter()) : holds(r, *a.letter(), b);
    if (kb == Kind::kLetter)
        return holds(mirrored(r), *b.letter(), a);
    if (ka == Kind::kTime && kb == Kind::kTime)
        return holds(r, a.timeValue(), b.timeValue());
    // Numbers, or a number and a time taken in seconds.
    return holds(r, a.doubleValue(), b.doubleValue());
}

} // namespace

bool Tdata::operator==(const Tdata& other) const {
    return relate(*this, Relation::kEq, other);
}
bool Tdata::operator!=(const Tdata& other) const {
    return relate(*this, Relation::kNe, other);
}
bool Tdata::operator<=(const Tdata& other) const {
    return relate(*this, Relation::kLe, other);
}
bool Tdata::operator>=(const Tdata& other) const {
    return relate(*this, Relation::kGe, other);
}
bool Tdata::operator<(const Tdata& other) const {
    return relate(*this, Relation::kLt, other);
}
bool Tdata::operator>(const Tdata& other) const {
    return relate(*this, Relation::kGt, other);
}

// ---- arithmetic ----

Tdata& Tdata::combine(int operation, const Tdata& other) {
    const Arith op = Arith(operation);
    const Kind mine = kindOf(*this);
    const Kind theirs = kindOf(other);
    if (mine == Kind::kNull || theirs == Kind::kNull)
        throw TincompatibleData();
    if (mine == Kind::kLetter) {
        makeWritable();
        TdataLetter& own = *letter();
        if (theirs != Kind::kLetter) {
            letterApply(own, op, other);
        } else if (other.letter() == &own) {
            // a op= a through a shared letter: combine with a copy so the operand stays fixed.
            const Tdata operand(*other.letter());
            letterApply(own, op, *operand.letter());
        } else {
            letterApply(own, op, *other.letter());
        }
        return *this;
    }
    if (theirs == Kind::kLetter)
        throw TincompatibleData(); // a number or time cannot take in a letter
    if (mine == Kind::kNumber) {
        fValue.number = applied(op, fValue.number, other.doubleValue());
        return *this;
    }
    TanimTime time(long(fValue.ticks));
    if (theirs == Kind::kTime)
        time = applied(op, time, other.timeValue());
    else if (op == Arith::kAdd || op == Arith::kSub)
        time = applied(op, time, other.timeValue()); // the number as seconds
    else if (op == Arith::kMul)
        time *= other.doubleValue();
    else
        time /= other.doubleValue();
    fValue.ticks = time.inTicks();
    return *this;
}

Tdata Tdata::combined(int operation, const Tdata& other) const {
    const Arith op = Arith(operation);
    TdataLetter* own = letter();
    if (own && other.letter())
        return Tdata(&letterCombined(*own, op, *other.letter()));
    if (own && !other.isNULL()) {
        // Never through a shared envelope: that could make it write to this letter in place.
        Tdata result(own->copy());
        result.makeWritable();
        letterApply(*result.letter(), op, other);
        return result;
    }
    Tdata result(*this);
    result.combine(operation, other);
    return result;
}

Tdata Tdata::operator+(const Tdata& other) const {
    return combined(int(Arith::kAdd), other);
}
Tdata Tdata::operator-(const Tdata& other) const {
    return combined(int(Arith::kSub), other);
}
Tdata Tdata::operator*(const Tdata& other) const {
    return combined(int(Arith::kMul), other);
}
Tdata Tdata::operator/(const Tdata& other) const {
    return combined(int(Arith::kDiv), other);
}
Tdata& Tdata::operator+=(const Tdata& other) {
    return combine(int(Arith::kAdd), other);
}
Tdata& Tdata::operator-=(const Tdata& other) {
    return combine(int(Arith::kSub), other);
}
Tdata& Tdata::operator*=(const Tdata& other) {
    return combine(int(Arith::kMul), other);
}
Tdata& Tdata::operator/=(const Tdata& other) {
    return combine(int(Arith::kDiv), other);
}

// ---- types ----

Tmetaclass* Tdata::typeof() const {
    if (isNumeric() || isAnimTime())
        return TdataNumericTmeta;
    TdataLetter* own = letter();
    return own ? own->typeof() : TdataTmeta;
}

void* Tdata::cast(Tmetaclass* type) {
    TdataLetter* own = letter();
    if (own)
        return own->cast(type);
    if (type == TdataTmeta || (type == TdataNumericTmeta && !isNULL()))
        return this;
    return nullptr;
}

Tdata* Tdata::construct(Tmetaclass* type) {
    if (!type)
        return nullptr;
    if (type == TdataTmeta || type == TdataNumericTmeta)
        return new Tdata();
    if (!type->isa(TdataLetterTmeta))
        return nullptr;
    TdataLetter* letter = TdataLetter::construct(type);
    return letter ? new Tdata(letter) : nullptr;
}

TiffTag Tdata::tag() const {
    TdataLetter* own = letter();
    return own ? own->iffTag() : TdataTmeta->tag();
}

// ---- text form ----

int Tdata::readASCII(TargList& args, unsigned& index, long type) {
    // "-type NAME" names the letter class of what follows, as writeASCII writes it.
    if (index + 1 < args.count() && args[index] == "-type") {
        unsigned at = index + 2;
        std::unique_ptr<TdataLetter> read(TmetaLetter::construct(*args[index + 1]));
        if (read->readASCII(args, at, type) != 0)
            return -1;
        *this = read.release();
        index = at;
        return 0;
    }
    if (letter()) {
        makeWritable();
        return letter()->readASCII(args, index, type) == 0 ? 0 : -1;
    }
    if (index >= args.count())
        return -1;
    double value = 0;
    if (!foundation::detail::textNumber(args[index], value))
        return -1;
    if (isAnimTime()) {
        *this = TanimTime(value, kTimeCurrentUnit);
    } else if (type == 6) {
        *this = Tunit::uiToInternal(value);
    } else if (type == 7) {
        *this = TangleUnit::uiToInternal(value);
    } else {
        *this = value;
    }
    ++index;
    return 0;
}

int Tdata::writeASCII(Tfile& file, long type, unsigned char withType) {
    if (TdataLetter* own = letter()) {
        if (withType) {
            file << "-type \"" << own->typeName() << "\" ";
            if (file.status() != Tfile::kGood)
                return -1;
        }
        return own->writeASCII(file, type);
    }
    if (isAnimTime()) {
        file << TanimTime(long(fValue.ticks)).valueInThisUnit(kTimeCurrentUnit);
    } else if (isNumeric()) {
        double value = fValue.number;
        if (type == 6)
            value = Tunit::internalToUI(value);
        else if (type == 7)
            value = TangleUnit::internalToUI(value);
        file << value;
    } else {
        return -1; // null has no text form
    }
    return file.status() == Tfile::kGood ? 0 : -1;
}

namespace {

// Quotes open at the end of `line` after starting with `quoted`, by the argument list's rules: a
// double quote opens or closes, a backslash makes a following quote or backslash plain.
bool quotedAfter(const std::string& line, bool quoted) noexcept {
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
            ++i;
        else if (line[i] == '"')
            quoted = !quoted;
    }
    return quoted;
}

// One logical line of `in` into `text`, its physical lines joined by newlines (which separate
// words as blanks do); false when the stream held nothing more.
bool readLogicalLine(std::istream& in, std::string& text) {
    text.clear();
    std::string line;
    bool quoted = false;
    bool any = false;
    while (std::getline(in, line)) {
        any = true;
        text += line;
        text += '\n';
        quoted = quotedAfter(line, quoted);
        if (quoted)
            continue; // a quoted word runs on, whatever the next line starts with
        // Wrapping starts a continuation line with two tabs; one tab is a line of its own.
        if (in.peek() != '\t')
            break;
        in.get();
        const bool continued = in.peek() == '\t';
        in.unget();
        if (!continued)
            break;
    }
    return any;
}

} // namespace

int Tdata::readASCII(Tfile& file, long type) {
    std::fstream* stream = file.stream();
    if (!stream)
        return -1;
    std::string text;
    if (!readLogicalLine(*stream, text)) {
        if (stream->bad())
            file.badStream();
        else
            file.endOfFile();
        return -1;
    }
    if (stream->bad()) {
        file.badStream();
        return -1;
    }
    // The last line may end at the end of the file without a newline: that is not a failure.
    if (stream->fail() && stream->eof())
        stream->clear(std::ios_base::eofbit);
    file.goodStream();
    TargList args(text.c_str());
    unsigned index = 0;
    Tdata read(*this);
    if (read.readASCII(args, index, type) != 0 || index != args.count())
        return -1;
    *this = read;
    return 0;
}

// ---- binary form ----

using foundation::detail::getBigEndian;
using foundation::detail::putBigEndian;

int Tdata::readBinary(TiffTag tag, unsigned long& remaining, const void*& cursor) {
    const auto* bytes = static_cast<const unsigned char*>(cursor);
    if (isAnimTime()) {
        if (remaining < 4 || !bytes)
            return -1;
        fValue.ticks = getBigEndian<int32_t>(bytes);
        cursor = bytes + 4;
        remaining -= 4;
        return 0;
    }
    if (tag == TdataTmeta->tag()) {
        if (remaining < 8 || !bytes)
            return -1;
        setNumber(getBigEndian<double>(bytes));
        cursor = bytes + 8;
        remaining -= 8;
        return 0;
    }
    if (TdataLetter* own = letter(); own && own->iffTag() == tag) {
        makeWritable();
        return letter()->readBinary(tag, remaining, cursor) == 0 ? 0 : -1;
    }
    // A letter of the class the tag names, or one that keeps the bytes it cannot interpret.
    std::unique_ptr<TdataLetter> read(TmetaLetter::construct(tag));
    if (read->readBinary(tag, remaining, cursor) != 0)
        return -1;
    *this = read.release();
    return 0;
}

int Tdata::writeBinary(TiffFile& file) {
    if (TdataLetter* own = letter())
        return own->writeBinary(file) == 0 ? 0 : -1;
    if (isAnimTime()) {
        unsigned char bytes[4];
        putBigEndian(bytes, fValue.ticks);
        return file.put(bytes, 4) == 0 ? 0 : -1;
    }
    if (isNumeric()) {
        unsigned char bytes[8];
        putBigEndian(bytes, fValue.number);
        return file.put(bytes, 8) == 0 ? 0 : -1;
    }
    return -1; // null has no binary form
}

// ---- diagnostics ----

void Tdata::debug(TdebugOutput& out, unsigned flags) const {
    out.beginSection("Envelope Data %#" PRIxPTR " of type %s (%s)", address(this), typeof()->name(),
                     holder() ? "HOLDER" : "WRITER");
    if (isNumeric()) {
        out.print("Data %#" PRIxPTR ", Value %g\n", address(this), fValue.number);
    } else if (isAnimTime()) {
        out.print("Data %#" PRIxPTR ", Ticks %d\n", address(this), int(fValue.ticks));
    } else {
        TdataLetter* own = letter();
        out.print("Data %#" PRIxPTR ", Letter data %#" PRIxPTR " (%s)\n", address(this),
                  address(own), own ? own->typeName() : "null");
        if (own)
            own->debug(out, flags);
    }
    out.endSection();
}

void Tdata::debugMe(const Tdata& data, unsigned flags) {
    data.debug(TdebugOutput::sCerr(), flags);
}

void Tdata::_getFootprint(TfootprintInfo& info) const {
    _sGetFootprint(this, info);
}

bool Tdata::_sGetFootprint(const void* object, TfootprintInfo& info) {
    info.setName("Tdata");
    if (!object)
        return true; // the free list's blocks belong to no envelope
    info.setSize(sizeof(Tdata));
    const auto* data = static_cast<const Tdata*>(object);
    if (TdataLetter* own = data->letter())
        info.addPtr("TdataLetter", own);
    return true;
}
