// Compounds and tuples: copying children, the compound's nested-record stored forms, and the
// tuples' flat forms. A compound learns the size of a letter child's data by letting the letter
// write into a chunk of a memory chunk file, since a letter can only write itself to a file; a
// child compound appends its records to its parent's directly, so that each is serialised once.
// The records then go to the caller's chunk as one block.
#include <foundation/data/TdataCompound.h>

#include <foundation/core/Texception.h>
#include <foundation/data/TargList.h>
#include <foundation/data/TdataUnknown.h>
#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/diagnostics/Tfootprint.h>
#include <foundation/file/Tfile.h>
#include <foundation/iff/TiffFile.h>
#include <foundation/units/Tunit.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

FOUNDATION_DEFINE_LETTER(TdataCompound, "TdataCompound", "CMPD", TdataLetter);
FOUNDATION_DEFINE_LETTER(Tdata2Double, "double2", "DBL2", TdataCompound);
FOUNDATION_DEFINE_LETTER(Tdata2Float, "float2", "FLT2", TdataCompound);
FOUNDATION_DEFINE_LETTER(Tdata2Int16, "short2", "SRT2", TdataCompound);
FOUNDATION_DEFINE_LETTER(Tdata2Int32, "long2", "LNG2", TdataCompound);
FOUNDATION_DEFINE_LETTER(Tdata3Double, "double3", "DBL3", TdataCompound);
FOUNDATION_DEFINE_LETTER(Tdata3Float, "float3", "FLT3", TdataCompound);
FOUNDATION_DEFINE_LETTER(Tdata3Int16, "short3", "SRT3", TdataCompound);
FOUNDATION_DEFINE_LETTER(Tdata3Int32, "long3", "LNG3", TdataCompound);

namespace foundation::detail {

double applyOperation(TdataOperation op, double a, double b) noexcept {
    switch (op) {
    case TdataOperation::kAdd: return a + b;
    case TdataOperation::kSubtract: return a - b;
    case TdataOperation::kMultiply: return a * b;
    case TdataOperation::kDivide: return a / b;
    }
    return a;
}

bool scalarOf(const Tdata& data, double& value) {
    if (!data.isNumeric() && !data.isAnimTime())
        return false;
    value = data.doubleValue();
    return true;
}

const TdataLetter& letterOf(const Tdata& data) {
    const TdataLetter* letter = data.letter();
    if (!letter)
        throwIncompatible();
    return *letter;
}

void throwIncompatible() {
    throw TincompatibleData();
}

int putChunkBytes(TiffFile& file, const unsigned char* bytes, size_t n) {
    // A chunk's size is a 32-bit number; larger data cannot be one chunk at all.
    if (n > size_t(INT32_MAX))
        return -1;
    return n == 0 || file.put(bytes, int32_t(n)) == 0 ? 0 : -1;
}

double textToInternal(double value, long type) {
    if (type == kLinearTextType)
        return Tunit::uiToInternal(value);
    if (type == kAngularTextType)
        return TangleUnit::uiToInternal(value);
    return value;
}

double internalToText(double value, long type) {
    if (type == kLinearTextType)
        return Tunit::internalToUI(value);
    if (type == kAngularTextType)
        return TangleUnit::internalToUI(value);
    return value;
}

bool textNumber(const Tstring& text, double& value) {
    const char* begin = *text;
    const char* end = begin + text.size();
    // A leading plus is allowed as in the C library's conversion, which from_chars does not do.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    const std::from_chars_result r = std::from_chars(begin, end, value);
    return r.ec == std::errc() && r.ptr == end;
}

int readTextNumbers(TargList& args, unsigned& index, double* out, unsigned n, long type) {
    if (index > args.count() || args.count() - index < n)
        return -1;
    for (unsigned i = 0; i < n; ++i)
        if (!textNumber(args[index + i], out[i]))
            return -1;
    for (unsigned i = 0; i < n; ++i)
        out[i] = textToInternal(out[i], type);
    index += n;
    return 0;
}

void writeTextNumber(Tfile& file, double value, bool asFloat, bool first) {
    // The shortest text that reads back to the same value: doubles and floats alike survive a
    // write and a read bit for bit (a float read back as a double converts to the same float).
    char text[64];
    std::to_chars_result r = asFloat ? std::to_chars(text, text + sizeof text, float(value))
                                     : std::to_chars(text, text + sizeof text, value);
    *r.ptr = '\0';
    if (!first)
        file << ' ';
    file << static_cast<const char*>(text);
}

int textStatus(const Tfile& file) {
    return file.fail() ? -1 : 0;
}

} // namespace foundation::detail

using foundation::detail::throwIncompatible;

// ---- TdataCompound ----

TdataCompound::TdataCompound(unsigned length) {
    resize(length);
}

TdataCompound::TdataCompound(const TdataCompound& other) : TdataLetter(other) {
    copyChildren(other);
}

TdataCompound::TdataCompound(const Tdata& data)
    : TdataCompound(foundation::detail::letterOf(data)) {}

TdataCompound::TdataCompound(const TdataLetter& letter) {
    *this = letter;
}

TdataCompound& TdataCompound::operator=(const TdataCompound& other) {
    if (this != &other)
        copyChildren(other);
    return *this;
}

TdataCompound& TdataCompound::operator=(const Tdata& data) {
    return *this = foundation::detail::letterOf(data);
}

TdataCompound& TdataCompound::operator=(const TdataLetter& letter) {
    auto* compound =
        static_cast<TdataCompound*>(const_cast<TdataLetter&>(letter).cast(TdataCompoundTmeta));
    if (!compound)
        throwIncompatible();
    return *this = *compound;
}

TdataCompound::~TdataCompound() = default;

void TdataCompound::copyChildren(const TdataCompound& other) {
    // Build the copies first so that a copy that throws leaves this compound as it was.
    TDarray copies(8);
    const unsigned n = other.length();
    copies.changeLogicalSizeTo(n);
    for (unsigned i = 0; i < n; ++i) {
        const Tdata& child = other[i];
        if (const TdataLetter* letter = child.letter())
            copies[i] = *letter; // an envelope holding its own copy
        else
            copies[i] = child;
    }
    fChildren = std::move(copies);
}

void* TdataCompound::operator()(unsigned i, Tmetaclass* type) {
    return i < length() ? fChildren[i].cast(type) : nullptr;
}

bool TdataCompound::reachableFrom(const Tdata& data) const {
    // Every compound under `data` once (a shared one is met again through several parents).
    std::vector<const TdataCompound*> pending;
    std::unordered_set<const TdataCompound*> seen;
    const auto visit = [&](const Tdata& child) {
        const TdataLetter* letter = child.letter();
        const auto* compound = letter
                                   ? static_cast<const TdataCompound*>(
                                         const_cast<TdataLetter*>(letter)->cast(TdataCompoundTmeta))
                                   : nullptr;
        if (compound && seen.insert(compound).second)
            pending.push_back(compound);
    };
    visit(data);
    while (!pending.empty()) {
        const TdataCompound* compound = pending.back();
        pending.pop_back();
        if (compound == this)
            return true;
        for (unsigned i = 0; i < compound->length(); ++i)
            visit((*compound)[i]);
    }
    return false;
}

unsigned TdataCompound::addData(const Tdata& data) {
    if (reachableFrom(data))
        return kRefused;
    fChildren.addLast(data);
    return length() - 1;
}

int TdataCompound::setData(unsigned i, const Tdata& data) {
    if (i >= length() || reachableFrom(data))
        return -1;
    fChildren[i] = data;
    return 0;
}

int TdataCompound::copyData(unsigned i, const Tdata* data) {
    if (i >= length() || !data)
        return -1;
    if (const TdataLetter* letter = data->letter())
        fChildren[i] = *letter;
    else
        fChildren[i] = *data;
    return 0;
}

void TdataCompound::resize(unsigned n) {
    const unsigned old = length();
    fChildren.changeLogicalSizeTo(n);
    // New elements of the envelope array start as numbers; children start null.
    for (unsigned i = old; i < n; ++i)
        fChildren[i].setToNULL();
}

void TdataCompound::nullChildren() {
    for (unsigned i = 0; i < length(); ++i)
        fChildren[i].setToNULL();
}

void TdataCompound::reset() {
    fChildren.changeLogicalSizeTo(0);
}

TdataLetter* TdataCompound::copy() const {
    return new TdataCompound(*this);
}

void TdataCompound::_getFootprint(TfootprintInfo& info) const {
    TdataLetter::_getFootprint(info);
    // The envelopes live in the array's storage; each one passes its letter on.
    info.addTobjArray("TDarray", &fChildren, "Tdata", 0);
}

void TdataCompound::debug(TdebugOutput& out, unsigned flags) const {
    out.beginSection("Compound Data %#" PRIxPTR, reinterpret_cast<uintptr_t>(this));
    TdataLetter::debug(out, flags);
    for (unsigned i = 0; i < length(); ++i) {
        if (flags) {
            out.print("Child [%u]:\n", i);
            fChildren[i].debug(out, flags);
        } else {
            out.print("[%u]: %#" PRIxPTR "\n", i,
                      reinterpret_cast<uintptr_t>(fChildren[i].letter()));
        }
    }
    out.endSection();
}

bool TdataCompound::operator==(const Tdata& other) const {
    return *this == foundation::detail::letterOf(other);
}

bool TdataCompound::operator==(const TdataLetter& other) const {
    requireSameClass(other);
    const auto& that = static_cast<const TdataCompound&>(other);
    if (length() != that.length())
        return false;
    for (unsigned i = 0; i < length(); ++i)
        if (!(fChildren[i] == that.fChildren[i]))
            return false;
    return true;
}

bool TdataCompound::operator!=(const Tdata& other) const {
    return !(*this == other);
}

bool TdataCompound::operator!=(const TdataLetter& other) const {
    return !(*this == other);
}

// ---- the compound's stored forms ----

namespace {

using foundation::detail::getBigEndian;
using foundation::detail::putBigEndian;

// The record tags of the children that are no letter.
constexpr TiffTag kNumberTag("DBLE");
constexpr TiffTag kTimeTag("TIME");
constexpr TiffTag kNullTag("NULL");

constexpr size_t kRecordHeader = 8;
// The data of one chunk, and so of all the records of one compound.
constexpr size_t kLargestData = 0x7FFFFFFF;

// Counts the compounds being read or written on this thread, so that deep data and a compound
// that holds itself end in a failure rather than in exhausting the stack.
thread_local unsigned theNesting = 0;

class NestingGuard {
public:
    NestingGuard() noexcept { ++theNesting; }
    ~NestingGuard() { --theNesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool tooDeep() const noexcept { return theNesting > TdataCompound::kMaxNesting; }
};

// Buffered group writing is process-wide: while it collects the caller's chunk, a letter's
// writes into the scratch file would be collected with that chunk instead of reaching the scratch
// file. It is held off while letters write there, and restored for the caller's own writes.
class BufferingHeldOff {
public:
    BufferingHeldOff() noexcept : fWas(TiffFile::fsNeedToBufferData) {
        TiffFile::fsNeedToBufferData = false;
    }
    ~BufferingHeldOff() { TiffFile::fsNeedToBufferData = fWas; }
    BufferingHeldOff(const BufferingHeldOff&) = delete;
    BufferingHeldOff& operator=(const BufferingHeldOff&) = delete;

private:
    bool fWas;
};

// Where a child compound appends its records while its parent collects its own: the parent's
// list, and the scratch file and position the child is called to write at. A compound that is
// called there with nothing written yet appends its records to the list directly instead of
// writing into the file, so that every compound in a tree is serialised exactly once, however
// large its records (a retry in a larger scratch file would serialise its whole subtree again,
// and again at every level above it). A letter that does not take the sink (a tuple, any other
// class) leaves it, so that its caller sees it was not taken; it is restored after every call.
struct RecordSink {
    std::vector<unsigned char>* out = nullptr;
    const CKfile* file = nullptr;
    int64_t at = 0;
};
thread_local RecordSink theRecordSink;

// Offers the sink for one call of a letter's writeBinary, and restores the one before after it.
class RecordSinkScope {
public:
    RecordSinkScope(std::vector<unsigned char>& out, const CKfile* file, int64_t at) noexcept
        : fSaved(theRecordSink) {
        theRecordSink = {&out, file, at};
    }
    ~RecordSinkScope() { theRecordSink = fSaved; }
    RecordSinkScope(const RecordSinkScope&) = delete;
    RecordSinkScope& operator=(const RecordSinkScope&) = delete;
    /// Whether a compound took the sink during the call.
    static bool taken() noexcept { return theRecordSink.out == nullptr; }

private:
    RecordSink fSaved;
};

// The data `letter` writes, appended to `out`. A compound appends its records to `out` itself
// (see RecordSink); any other letter writes into a chunk of a memory chunk file, and when that
// memory was too small (code 13) the write is made again in memory eight times as large, up to
// what one chunk can hold. Such letters write flat data, so a retry costs a constant factor of
// their size; a letter that took the sink is never written again.
int appendLetterData(TdataLetter& letter, std::vector<unsigned char>& out) {
    BufferingHeldOff heldOff;
    const size_t mark = out.size();
    for (size_t capacity = 4096;; capacity = std::min(capacity * 8, kLargestData + 64)) {
        std::vector<unsigned char> memory(capacity);
        char name[64];
        std::snprintf(name, sizeof name, "mem:%ju,%zu",
                      uintmax_t(reinterpret_cast<uintptr_t>(memory.data())), memory.size());
        TiffFile scratch(name, "w");
        CKfile* handle = scratch.handle();
        if (!handle ||
            CKbgngroup(handle, int32_t(TiffTag::kFORM.value()),
                       int32_t(TdataCompoundTmeta->tag().value())) != 0 ||
            CKbgnput(handle, int32_t(TiffTag::kDATA.value()), -1) != 0)
            return -1;
        const int64_t start = CKtell(handle);
        if (start < 0 || size_t(start) > memory.size())
            return -1;
        ckerrno = 0;
        int written;
        bool taken;
        {
            RecordSinkScope sink(out, handle, start);
            written = letter.writeBinary(scratch);
            taken = RecordSinkScope::taken();
        }
        const int code = ckerrno;
        const int64_t end = CKtell(handle);
        scratch.quickClose();
        if (written == 0) {
            if (end < start || size_t(end) > memory.size())
                return -1;
            // Whatever a letter that took the sink wrote into the file besides came after its
            // records (it took the sink only with nothing written yet).
            out.insert(out.end(), memory.begin() + start, memory.begin() + end);
            return 0;
        }
        if (taken || code != 13 || capacity > kLargestData)
            return -1;
        out.resize(mark);
    }
}

// A record's header: the tag and the size of the data that follow it.
void appendHeader(std::vector<unsigned char>& out, TiffTag tag, uint32_t n) {
    unsigned char header[kRecordHeader];
    putBigEndian(header, tag.value());
    putBigEndian(header + 4, n);
    out.insert(out.end(), header, header + kRecordHeader);
}

// The record of one child, with the pad byte after data of odd size.
int appendRecord(std::vector<unsigned char>& out, Tdata& child) {
    unsigned char bytes[8];
    if (child.isNULL()) {
        appendHeader(out, kNullTag, 0);
        return 0;
    }
    if (child.isAnimTime()) {
        appendHeader(out, kTimeTag, 4);
        putBigEndian(bytes, child.timeValue().inTicks());
        out.insert(out.end(), bytes, bytes + 4);
        return 0;
    }
    if (child.isNumeric()) {
        appendHeader(out, kNumberTag, 8);
        putBigEndian(bytes, child.doubleValue());
        out.insert(out.end(), bytes, bytes + 8);
        return 0;
    }
    TdataLetter& letter = *child.letter();
    const TiffTag tag = letter.iffTag();
    if (tag == kNumberTag || tag == kTimeTag || tag == kNullTag)
        return -1;
    const size_t at = out.size();
    appendHeader(out, tag, 0);
    if (appendLetterData(letter, out) != 0)
        return -1;
    const size_t n = out.size() - at - kRecordHeader;
    if (n > kLargestData)
        return -1;
    putBigEndian(out.data() + at + 4, uint32_t(n));
    if (n & 1)
        out.push_back(0);
    return 0;
}

// The child of one record of `size` bytes at `data`.
int readRecord(TiffTag tag, const unsigned char* data, uint32_t size, Tdata& child) {
    if (tag == kNullTag) {
        child.setToNULL();
        return 0;
    }
    // The envelope reads a time only when it holds one; any other tag it reads as a number
    // ("DBLE") or as a letter of the class registered under it, or a TdataUnknown.
    if (tag == kTimeTag)
        child = TanimTime();
    else
        child.setToNULL();
    unsigned long remaining = size;
    const void* cursor = data;
    return child.readBinary(tag, remaining, cursor) == 0 ? 0 : -1;
}

} // namespace

int TdataCompound::readBinary(TiffTag, unsigned long& remaining, const void*& cursor) {
    NestingGuard nesting;
    if (nesting.tooDeep() || (remaining > 0 && !cursor))
        return -1;
    const auto* p = static_cast<const unsigned char*>(cursor);
    unsigned long left = remaining;
    // Read into a new list, so that a failure part of the way leaves the children as they were.
    // Every record takes at least a header's bytes, so the list never outgrows the data.
    TDarray children(8);
    try {
        while (left > 0) {
            if (left < kRecordHeader)
                return -1;
            const TiffTag tag(getBigEndian<uint32_t>(p));
            const uint32_t size = getBigEndian<uint32_t>(p + 4);
            p += kRecordHeader;
            left -= kRecordHeader;
            if (size > left)
                return -1;
            Tdata child;
            if (readRecord(tag, p, size, child) != 0)
                return -1;
            children.addLast(child);
            p += size;
            left -= size;
            if ((size & 1) && left > 0) {
                ++p;
                --left;
            }
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    fChildren = std::move(children);
    cursor = p;
    remaining = 0;
    return 0;
}

int TdataCompound::writeBinary(TiffFile& file) {
    NestingGuard nesting;
    if (nesting.tooDeep())
        return -1;
    // Called by a parent compound that collects its records: take its list and append to it
    // (see RecordSink), unless something was written before the records.
    const RecordSink sink = theRecordSink;
    if (sink.out && sink.file == file.handle() && CKtell(file.handle()) == sink.at) {
        theRecordSink = {};
        return appendRecords(*sink.out);
    }
    std::vector<unsigned char> records;
    if (appendRecords(records) != 0)
        return -1;
    return foundation::detail::putChunkBytes(file, records.data(), records.size());
}

int TdataCompound::appendRecords(std::vector<unsigned char>& records) {
    const size_t mark = records.size();
    try {
        for (unsigned i = 0; i < length(); ++i)
            if (appendRecord(records, fChildren[i]) != 0 || records.size() - mark > kLargestData) {
                records.resize(mark);
                return -1;
            }
    } catch (const std::bad_alloc&) {
        records.resize(mark);
        return -1;
    }
    return 0;
}

namespace {

// The whole argument `word` as a count of at most `most`.
bool textCount(const Tstring& word, unsigned most, unsigned& count) {
    double value;
    if (!foundation::detail::textNumber(word, value) || !(value >= 0) || value > double(most) ||
        value != std::floor(value))
        return false;
    count = unsigned(value);
    return true;
}

// "-unknown NAME COUNT" and COUNT arguments: data of an unknown type kept as text. The count
// bounds what it reads, where the letter itself would take every argument left.
int readUnknownText(TargList& args, unsigned& index, long type, Tdata& child) {
    unsigned count;
    if (args.count() - index < 3 || !textCount(args[index + 2], args.count() - index - 3, count) ||
        count == 0)
        return -1;
    TargList own;
    for (unsigned i = 0; i < count; ++i)
        own.append(args[index + 3 + i]);
    auto* unknown = new TdataUnknown(args[index + 1]);
    child = unknown;
    unsigned at = 0;
    if (unknown->readASCII(own, at, type) != 0)
        return -1;
    index += 3 + count;
    return 0;
}

int readTextChild(TargList& args, unsigned& index, long type, Tdata& child) {
    if (index >= args.count())
        return -1;
    const Tstring& word = args[index];
    if (word == "-null") {
        child.setToNULL();
        ++index;
        return 0;
    }
    if (word == "-time") {
        double ticks;
        if (index + 1 >= args.count() || !foundation::detail::textNumber(args[index + 1], ticks) ||
            !(ticks >= double(INT32_MIN) && ticks <= double(INT32_MAX)) ||
            ticks != std::floor(ticks))
            return -1;
        child = TanimTime(long(ticks));
        index += 2;
        return 0;
    }
    if (word == "-unknown")
        return readUnknownText(args, index, type, child);
    // A number, or "-type NAME" and the text of a letter of that class.
    child = 0.0;
    return child.readASCII(args, index, type) == 0 ? 0 : -1;
}

int writeTextChild(Tfile& file, long type, Tdata& child) {
    file << ' ';
    if (child.isNULL()) {
        file << "-null";
    } else if (child.isAnimTime()) {
        file << "-time " << long(child.timeValue().inTicks());
    } else if (child.isNumeric()) {
        foundation::detail::writeTextElement<double>(file, child.doubleValue(), type, true);
    } else if (auto* unknown =
                   static_cast<TdataUnknown*>(child.letter()->cast(TdataUnknownTmeta))) {
        if (!unknown->isAscii())
            return -1;
        TargList name;
        name.append(unknown->typeName());
        file << "-unknown " << name.joined() << ' ' << TargList(*unknown->text()).count();
        return unknown->writeASCII(file, type);
    } else {
        return child.writeASCII(file, type, 1);
    }
    return foundation::detail::textStatus(file);
}

} // namespace

int TdataCompound::readASCII(TargList& args, unsigned& index, long type) {
    NestingGuard nesting;
    unsigned count;
    // Every child takes at least one argument, so the count is checked against what is there
    // before anything is made for it.
    if (nesting.tooDeep() || index >= args.count() ||
        !textCount(args[index], args.count() - index - 1, count))
        return -1;
    unsigned at = index + 1;
    TDarray children(8);
    try {
        for (unsigned i = 0; i < count; ++i) {
            Tdata child;
            if (readTextChild(args, at, type, child) != 0)
                return -1;
            children.addLast(child);
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    fChildren = std::move(children);
    index = at;
    return 0;
}

int TdataCompound::writeASCII(Tfile& file, long type) {
    NestingGuard nesting;
    if (nesting.tooDeep())
        return -1;
    file << length();
    for (unsigned i = 0; i < length(); ++i)
        if (writeTextChild(file, type, fChildren[i]) != 0)
            return -1;
    return foundation::detail::textStatus(file);
}

// ---- the tuples ----

namespace foundation::detail {

namespace {

/// One element in the printf format of its type, as the tuple dumps show them.
template <class Element> void appendDebugElement(char* line, size_t size, Element v) {
    const size_t used = std::strlen(line);
    if constexpr (std::is_same_v<Element, double>)
        std::snprintf(line + used, size - used, " %g", v);
    else if constexpr (std::is_same_v<Element, float>)
        std::snprintf(line + used, size - used, " %f", double(v));
    else if constexpr (std::is_same_v<Element, int16_t>)
        std::snprintf(line + used, size - used, " %hd", v);
    else
        std::snprintf(line + used, size - used, " %ld", long(v));
}

} // namespace

template <class Derived, class Element, unsigned N>
void TdataTupleOf<Derived, Element, N>::debug(TdebugOutput& out, unsigned flags) const {
    out.beginSection("%s %#" PRIxPTR, Derived::kClassName, reinterpret_cast<uintptr_t>(this));
    TdataLetter::debug(out, flags);
    char line[256];
    if constexpr (std::is_same_v<Derived, Tdata3Int32>)
        std::snprintf(line, sizeof line, "Array %#" PRIxPTR " = {",
                      reinterpret_cast<uintptr_t>(&this->children()));
    else
        std::snprintf(line, sizeof line, "Array = {");
    for (unsigned i = 0; i < N; ++i)
        appendDebugElement(line, sizeof line, value(i));
    out.print("%s }\n", line);
    out.endSection();
}

template <class Derived, class Element, unsigned N>
int TdataTupleOf<Derived, Element, N>::readBinary(TiffTag, unsigned long& remaining,
                                                  const void*& cursor) {
    if (remaining < kBinarySize || !cursor)
        return -1;
    const auto* p = static_cast<const unsigned char*>(cursor);
    for (unsigned i = 0; i < N; ++i)
        setElement(i, double(getBigEndian<Element>(p + i * sizeof(Element))));
    cursor = p + kBinarySize;
    remaining -= kBinarySize;
    return 0;
}

template <class Derived, class Element, unsigned N>
int TdataTupleOf<Derived, Element, N>::writeBinary(TiffFile& file) {
    unsigned char bytes[kBinarySize];
    for (unsigned i = 0; i < N; ++i)
        putBigEndian(bytes + i * sizeof(Element), value(i));
    return putChunkBytes(file, bytes, kBinarySize);
}

template <class Derived, class Element, unsigned N>
int TdataTupleOf<Derived, Element, N>::readASCII(TargList& args, unsigned& index, long type) {
    double values[N];
    if (readTextNumbers(args, index, values, N, type) != 0)
        return -1;
    for (unsigned i = 0; i < N; ++i)
        setElement(i, convertedTextElement<Element>(values[i], type));
    return 0;
}

template <class Derived, class Element, unsigned N>
int TdataTupleOf<Derived, Element, N>::writeASCII(Tfile& file, long type) {
    for (unsigned i = 0; i < N; ++i)
        writeTextElement<Element>(file, double(value(i)), type, i == 0);
    return textStatus(file);
}

template class TdataTupleOf<Tdata2Double, double, 2>;
template class TdataTupleOf<Tdata2Float, float, 2>;
template class TdataTupleOf<Tdata2Int16, int16_t, 2>;
template class TdataTupleOf<Tdata2Int32, int32_t, 2>;
template class TdataTupleOf<Tdata3Double, double, 3>;
template class TdataTupleOf<Tdata3Float, float, 3>;
template class TdataTupleOf<Tdata3Int16, int16_t, 3>;
template class TdataTupleOf<Tdata3Int32, int32_t, 3>;

} // namespace foundation::detail
