/*
 * Implements the debug dump and the binary and text stored forms of the three array letters, and
 * registers the footprint of their shared records. Each member is a template over the named
 * letter, its shared-array class and its element. Vectors go through the same code as three double
 * components each, chosen at compile time by kComponents. Readers build a fresh array and assign
 * it into the shared array only after parsing has succeeded, so every letter sharing that array
 * sees the new contents at once.
 */
#include <foundation/data/TdataArray.h>

#include <foundation/data/TargList.h>
#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/diagnostics/Tfootprint.h>
#include <foundation/file/Tfile.h>
#include <foundation/iff/TiffFile.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

// Registers each array letter with its type name and four-character stored tag, all under
// TdataLetter.
FOUNDATION_DEFINE_LETTER(TdataDoubleArray, "doubleArray", "DBL#", TdataLetter);
FOUNDATION_DEFINE_LETTER(TdataInt32Array, "Int32Array", "I32#", TdataLetter);
FOUNDATION_DEFINE_LETTER(TdataVectorArray, "vectorArray", "VEC#", TdataLetter);

namespace foundation::detail {

namespace {

/// Elements a debug dump shows before it stops with "...".
constexpr unsigned kDebugElements = 8;
/// Elements encoded per write: a 24-KiB stack buffer at most.
constexpr unsigned kWriteBlock = 1024;

} // namespace

template <class Derived, class Shared, class Element>
void TdataArrayOf<Derived, Shared, Element>::debug(TdebugOutput& out, unsigned flags) const {
    out.beginSection("%s %#" PRIxPTR, Derived::kClassName, reinterpret_cast<uintptr_t>(this));
    TdataLetter::debug(out, flags);
    out.print("Length = %u\n", length());
    char line[512];
    std::snprintf(line, sizeof line, "Array = {");
    // At most kDebugElements are printed: with 10 elements the first 8 appear and " ..." is added
    // before the brace, while the 512-byte buffer makes snprintf cut off anything longer.
    const unsigned shown = length() < kDebugElements ? length() : kDebugElements;
    for (unsigned i = 0; i < shown; ++i) {
        const size_t used = std::strlen(line);
        if constexpr (kComponents == 3)
            std::snprintf(line + used, sizeof line - used, " (%g %g %g)", array()[i].x,
                          array()[i].y, array()[i].z);
        else if constexpr (std::is_same_v<Element, double>)
            std::snprintf(line + used, sizeof line - used, " %g", array()[i]);
        else
            std::snprintf(line + used, sizeof line - used, " %ld", long(array()[i]));
    }
    out.print("%s%s }\n", line, shown < length() ? " ..." : "");
    out.endSection();
}

template <class Derived, class Shared, class Element>
int TdataArrayOf<Derived, Shared, Element>::readBinary(TiffTag, unsigned long& remaining,
                                                       const void*& cursor) {
    // A non-empty chunk with no data pointer fails without changing anything; an empty chunk gives
    // an empty array.
    if (remaining && !cursor)
        return -1;
    // The count comes from the bytes that are there, so the array never claims more memory
    // than the data it is read from; an array cannot hold more than a 32-bit count.
    unsigned long count = remaining / kElementBytes;
    // Clamping to the 32-bit maximum keeps the unsigned casts below from wrapping.
    if (count > std::numeric_limits<uint32_t>::max())
        count = std::numeric_limits<uint32_t>::max();
    Array fresh;
    fresh.changeLogicalSizeTo(unsigned(count));
    const auto* p = static_cast<const unsigned char*>(cursor);
    // For doubles, 30 remaining bytes give 3 elements read at offsets 0, 8 and 16; the 6 trailing
    // bytes are left in remaining.
    for (unsigned long i = 0; i < count; ++i, p += kElementBytes) {
        if constexpr (kComponents == 3)
            fresh[unsigned(i)] = T4dDblVector(getBigEndian<double>(p), getBigEndian<double>(p + 8),
                                              getBigEndian<double>(p + 16));
        else
            fresh[unsigned(i)] = getBigEndian<Element>(p);
    }
    // Assigning into the shared array replaces the contents for every owner of that array, not
    // only for this letter.
    array() = std::move(fresh);
    cursor = p;
    remaining -= count * kElementBytes;
    return 0;
}

template <class Derived, class Shared, class Element>
int TdataArrayOf<Derived, Shared, Element>::writeBinary(TiffFile& file) {
    // Elements are encoded into this fixed buffer one block at a time and each block goes out as
    // one put, so memory stays bounded however long the array is.
    unsigned char bytes[kWriteBlock * kElementBytes];
    const unsigned n = length();
    for (unsigned start = 0; start < n; start += kWriteBlock) {
        // For 2500 elements the blocks are 0–1023, 1024–2047 and 2048–2499; an empty array writes
        // nothing and succeeds.
        const unsigned end = n - start < kWriteBlock ? n : start + kWriteBlock;
        unsigned char* p = bytes;
        for (unsigned i = start; i < end; ++i, p += kElementBytes) {
            if constexpr (kComponents == 3) {
                putBigEndian(p, array()[i].x);
                putBigEndian(p + 8, array()[i].y);
                putBigEndian(p + 16, array()[i].z);
            } else {
                putBigEndian(p, array()[i]);
            }
        }
        // Only the bytes actually encoded, p - bytes, are written, so the last short block sends
        // just its own elements.
        if (putChunkBytes(file, bytes, size_t(p - bytes)) != 0)
            return -1;
    }
    return 0;
}

template <class Derived, class Shared, class Element>
int TdataArrayOf<Derived, Shared, Element>::readASCII(TargList& args, unsigned& index, long type) {
    // Working on a copy of index leaves the caller's position unmoved whenever reading fails.
    unsigned at = index;
    double count;
    if (readTextNumbers(args, at, &count, 1, 0) != 0)
        return -1;
    // The count is checked against the arguments that are really there before anything is
    // allocated for it.
    const unsigned left = args.count() - at;
    // For vectors with 7 arguments left, at most 2 elements fit; a NaN count fails the first
    // comparison, and 2.5 fails the floor test.
    if (!(count >= 0 && count <= double(left / kComponents)) || count != std::floor(count))
        return -1;
    const unsigned n = unsigned(count);
    std::vector<double> values(size_t(n) * kComponents);
    // An empty array reads no element arguments.
    if (n && readTextNumbers(args, at, values.data(), n * kComponents, type) != 0)
        return -1;
    Array fresh;
    fresh.changeLogicalSizeTo(n);
    for (unsigned i = 0; i < n; ++i) {
        // Vector components keep the values as read; scalar elements pass through
        // convertedTextElement and toElement for the element type.
        if constexpr (kComponents == 3)
            fresh[i] = T4dDblVector(values[3 * i], values[3 * i + 1], values[3 * i + 2]);
        else
            fresh[i] = toElement<Element>(convertedTextElement<Element>(values[i], type));
    }
    array() = std::move(fresh);
    index = at;
    return 0;
}

template <class Derived, class Shared, class Element>
int TdataArrayOf<Derived, Shared, Element>::writeASCII(Tfile& file, long type) {
    // The count is in elements, while the loop writes components, three per vector, in element()
    // order.
    file << length();
    const unsigned n = elementCount();
    for (unsigned i = 0; i < n; ++i)
        writeTextElement<Component>(file, element(i), type, false);
    return textStatus(file);
}

template <class Array>
bool TsharedArrayOf<Array>::_sGetFootprint(const void* record, TfootprintInfo& info) {
    // A null record contributes nothing and still reports success.
    if (!record)
        return true;
    const auto* shared = static_cast<const Shared*>(record);
    info.setSize(sizeof(Shared));
    // An array lent to the owners, with fDeleteArray off, is left out here.
    if (shared->fDeleteArray)
        info.addTarray("array", shared->fArray, "void");
    return true;
}

// Explicit instantiations, so other translation units can use these out-of-line template members.
template class TsharedArrayOf<TdoubleArray>;
template class TsharedArrayOf<Tint32Array>;
template class TsharedArrayOf<T4dDblVectorArray>;

namespace {

// The registered names of the shared records, one per array kind.
template <class Shared> constexpr const char* kSharedName = nullptr;
template <> constexpr const char* kSharedName<TsharedDoubleArray> = "TsharedDoubleArray";
template <> constexpr const char* kSharedName<TsharedInt32Array> = "TsharedInt32Array";
template <> constexpr const char* kSharedName<Tshared4dDblVectorArray> = "Tshared4dDblVectorArray";

// Each registration pairs a shared record's name and size with its footprint function.
template <class Shared> TfootprintRegistration sharedRegistration() {
    return TfootprintRegistration(kSharedName<Shared>, Shared::recordSize(),
                                  &Shared::_sGetFootprint);
}
// These objects are built when this file is statically initialised, registering all three
// shared-record kinds.
const TfootprintRegistration theDoubleRegistration = sharedRegistration<TsharedDoubleArray>();
const TfootprintRegistration theInt32Registration = sharedRegistration<TsharedInt32Array>();
const TfootprintRegistration theVectorRegistration = sharedRegistration<Tshared4dDblVectorArray>();

} // namespace

template <class Derived, class Shared, class Element>
void TdataArrayOf<Derived, Shared, Element>::_getFootprint(TfootprintInfo& info) const {
    TdataLetter::_getFootprint(info);
    // The letter reports a pointer to the shared record rather than the record itself, so letters
    // sharing one array lead to the same record.
    info.addPtr(kSharedName<Shared>, fShared.sharedRecord());
}

// Explicit instantiations of the letter template for the three named array classes.
template class TdataArrayOf<TdataDoubleArray, TsharedDoubleArray, double>;
template class TdataArrayOf<TdataInt32Array, TsharedInt32Array, int32_t>;
template class TdataArrayOf<TdataVectorArray, Tshared4dDblVectorArray, T4dDblVector>;

} // namespace foundation::detail
