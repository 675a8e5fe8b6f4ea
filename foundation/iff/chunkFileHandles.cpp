// Handle services that the object layer builds on: giving bytes back, closing without finishing,
// memory figures, gaps in memory files and whole chunks written through one scratch area.
#include "foundation/iff/chunkFilePrivate.h"

#include <algorithm>
#include <climits>
#include <cstring>

using foundation::detail::CkLevel;
using foundation::detail::CkStream;
using foundation::detail::failWith;
using foundation::detail::isOpenHandle;

int CKunread(CKfile* f, const void* bytes, int32_t n) {
    if (!isOpenHandle(f) || n < 0 || (n > 0 && !bytes))
        return failWith(42);
    if (int64_t(n) > f->fStream.fPos)
        return failWith(13);
    f->fStream.unread(static_cast<const unsigned char*>(bytes), size_t(n));
    return 0;
}

int CKunget(CKfile* f, const void* bytes, int32_t n) {
    if (!isOpenHandle(f) || n < 0 || (n > 0 && !bytes))
        return failWith(42);
    const CkLevel& l = f->level();
    if (l.fId == 0)
        return failWith(26);
    if (int64_t(n) > f->fStream.fPos - l.fDataStart)
        return failWith(13);
    f->fStream.unread(static_cast<const unsigned char*>(bytes), size_t(n));
    return 0;
}

int CKquickclose(CKfile* f) {
    if (isOpenHandle(f)) {
        // Without write access CKclose ends nothing: the stream is closed as it stands.
        f->fWrite = false;
        f->fWriteArea = 0;
        f->fAreaChunk = false;
    }
    return CKclose(f);
}

namespace {

int64_t scratchBytes(const CKfile* f) {
    return int64_t(f->fScratch.capacity() + f->fStream.fPushBack.capacity());
}

int64_t recordBytes(const CKfile* f) {
    return int64_t(sizeof(CKfile) + f->fLevels.capacity() * sizeof(CkLevel) + f->fName.capacity() +
                   f->fDirectory.capacity());
}

} // namespace

int64_t CKmemoryinfo(CKfile* f, int64_t* handleBytes) {
    int64_t scratch = 0, records = 0;
    if (f && !isOpenHandle(f)) {
        failWith(42);
        return -1;
    }
    if (f) {
        scratch = scratchBytes(f);
        records = recordBytes(f);
    } else {
        for (const CKfile* open = foundation::detail::firstOpenFile(); open;
             open = open->fNextOpen) {
            scratch += scratchBytes(open);
            records += recordBytes(open);
        }
    }
    if (handleBytes)
        *handleBytes = records;
    return scratch;
}

int CKinsert(CKfile* f, int32_t n) {
    if (!isOpenHandle(f))
        return failWith(42);
    CkStream& s = f->fStream;
    if (s.fKind != CkStream::kMemory)
        return failWith(24);
    int64_t amount = n < 0 ? -int64_t(n) : int64_t(n);
    if (const CkLevel& l = f->level(); l.fId != 0)
        amount = (amount + l.fAlignMask) & ~int64_t(l.fAlignMask);
    if (amount == 0)
        return 0;
    // The data end where the most was written, or for memory opened for reading with a size,
    // at that size.
    const bool readSized = f->fRead && s.fSize >= 0;
    const int64_t end =
        std::max(readSized ? std::max(s.fHighWater, s.fSize) : s.fHighWater, s.fPos);
    const int64_t behind = end - s.fPos;
    unsigned char* at = s.fBase + s.fPos;
    if (n > 0) {
        if (s.fSize >= 0 && amount > s.fSize - end)
            return failWith(13);
        std::memmove(at + amount, at, size_t(behind));
        std::memset(at, 0, size_t(amount));
        s.fHighWater = end + amount;
    } else {
        if (amount > behind)
            return failWith(13);
        std::memmove(at, at + amount, size_t(behind - amount));
        s.fHighWater = end - amount;
        if (readSized)
            s.fSize = s.fHighWater; // what was read beyond the old end is gone
    }
    return 0;
}

void* CKbgnputchunk(CKfile* f, int32_t id, int32_t size) {
    if (!isOpenHandle(f)) {
        failWith(42);
        return nullptr;
    }
    f->fAreaChunk = false;
    if (size < 0 || size > INT32_MAX - 8) {
        failWith(16);
        return nullptr;
    }
    const CkLevel& l = f->level();
    if (l.fId != 0) {
        failWith(29);
        return nullptr;
    }
    // The same refusals as CKbgnput, reported now rather than when the bytes are committed.
    const foundation::detail::CkClass cls = foundation::detail::classifyId(uint32_t(id));
    if (cls.fError || (cls.fFlags & foundation::detail::kClassReserved)) {
        failWith(34);
        return nullptr;
    }
    if (f->fDepth == 0 && !(cls.fFlags & foundation::detail::kClassTopLevel)) {
        failWith(12);
        return nullptr;
    }
    if ((cls.fFlags & foundation::detail::kClassProp) &&
        !(l.fGroupFlags & foundation::detail::kClassList)) {
        failWith(14);
        return nullptr;
    }
    auto* area = static_cast<unsigned char*>(CKbgnwrite(f, size + 8));
    if (!area)
        return nullptr;
    f->fAreaChunk = true;
    f->fAreaChunkId = id;
    return area + 8;
}

int CKendputchunk(CKfile* f, int32_t n) {
    if (!isOpenHandle(f))
        return failWith(42);
    if (!f->fAreaChunk)
        return failWith(16);
    const size_t room = f->fWriteArea - 8;
    f->fAreaChunk = false;
    f->fWriteArea = 0;
    if (n < 0 || size_t(n) > room)
        return failWith(16);
    const int32_t count = n == 0 ? int32_t(room) : n;
    if (const int rc = CKbgnput(f, f->fAreaChunkId, count))
        return rc;
    CkStream& s = f->fStream;
    if (f->fWriteInPlace) {
        // The data already lie behind the header that CKbgnput has just written over the first
        // eight bytes of the area: only the position moves over them.
        s.fPos += count;
        s.fHighWater = std::max(s.fHighWater, s.fPos);
    } else if (const int rc = CKput(f, f->fScratch.data() + 8, count)) {
        CKendput(f); // the chunk stops being current; its size cannot be right
        return failWith(rc);
    }
    return CKendput(f);
}
