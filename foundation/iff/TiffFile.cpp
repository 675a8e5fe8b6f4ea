/*
 * Wraps a chunk-file handle in the TiffFile object and its parser callbacks. Copies of a TiffFile
 * share one reference-counted holder of the handle, so the file stays open until the last of them
 * goes or until close() is called. While the process-wide switch fsNeedToBufferData is on, writing
 * collects one group's chunks in thread-local buffers, so that the group can be written with its
 * exact length instead of an unknown one. Parsing walks the file recursively. It hands each chunk
 * to a leaf hook and each group to a list or form hook, taken from a TiffParserCallback object or
 * from plain function pointers. Any nonzero return from a hook stops the walk.
 */
#include <foundation/iff/TiffFile.h>

#include "foundation/iff/chunkFilePrivate.h"
#include "foundation/platform/process.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using foundation::detail::failWith;

// ---- TiffParserCallback ----

TiffParserCallback::~TiffParserCallback() = default;

// Every default hook returns 0, which the parser takes as "go on", so a subclass overrides only
// the hooks of the set it selects.
int TiffParserCallback::iffVListMethod1(TiffFile&, TiffTag, TiffTag) {
    return 0;
}
int TiffParserCallback::iffVFormMethod1(TiffFile&, TiffTag, TiffTag) {
    return 0;
}
int TiffParserCallback::iffVLeafMethod1(TiffFile&, TiffTag, int32_t) {
    return 0;
}
int TiffParserCallback::iffVListMethod2(TiffFile&, TiffTag, TiffTag) {
    return 0;
}
int TiffParserCallback::iffVFormMethod2(TiffFile&, TiffTag, TiffTag) {
    return 0;
}
int TiffParserCallback::iffVLeafMethod2(TiffFile&, TiffTag, int32_t) {
    return 0;
}
int TiffParserCallback::iffVListMethod3(TiffFile&, TiffTag, TiffTag) {
    return 0;
}
int TiffParserCallback::iffVFormMethod3(TiffFile&, TiffTag, TiffTag) {
    return 0;
}
int TiffParserCallback::iffVLeafMethod3(TiffFile&, TiffTag, int32_t) {
    return 0;
}

// fMethodsToUse picks which of the three hook sets receives the event. Any value other than 1, 2
// or 3 turns every event into a no-op that returns 0, so parsing continues without calling a hook.
int TiffParserCallback::iffListMethod(TiffFile& file, TiffTag id, TiffTag type) {
    switch (fMethodsToUse) {
    case 1: return iffVListMethod1(file, id, type);
    case 2: return iffVListMethod2(file, id, type);
    case 3: return iffVListMethod3(file, id, type);
    default: return 0;
    }
}

int TiffParserCallback::iffFormMethod(TiffFile& file, TiffTag id, TiffTag type) {
    switch (fMethodsToUse) {
    case 1: return iffVFormMethod1(file, id, type);
    case 2: return iffVFormMethod2(file, id, type);
    case 3: return iffVFormMethod3(file, id, type);
    default: return 0;
    }
}

int TiffParserCallback::iffLeafMethod(TiffFile& file, TiffTag id, int32_t size) {
    switch (fMethodsToUse) {
    case 1: return iffVLeafMethod1(file, id, size);
    case 2: return iffVLeafMethod2(file, id, size);
    case 3: return iffVLeafMethod3(file, id, size);
    default: return 0;
    }
}

// ---- opening and state ----

bool TiffFile::fsNeedToBufferData = false;

// close() and quickClose() clear fFile before closing, so this destructor closes only a file that
// is still open and never closes the same handle twice.
TiffFile::Shared::~Shared() {
    if (fFile)
        CKclose(fFile);
}

TiffFile::TiffFile(const char* name, const char* mode) {
    open(name, mode);
}

TiffFile::~TiffFile() = default;

// Dropping the old holder closes its file only when no other TiffFile shares it. A null handle
// leaves the object without a holder. If the holder cannot be allocated, the new handle is closed
// so it is not lost, and ckerrno becomes 33.
void TiffFile::adopt(CKfile* file) {
    fHandle.reset();
    if (!file)
        return;
    try {
        fHandle = std::make_shared<Shared>();
    } catch (const std::bad_alloc&) {
        CKclose(file);
        failWith(33);
        return;
    }
    fHandle->fFile = file;
}

bool TiffFile::open(const char* name, const char* mode) {
    adopt(CKopen(name, mode));
    return isActive();
}

namespace {
// Accepts exactly "r", "w", "r+" and "w+".
bool validMode(const char* mode) {
    return mode && (mode[0] == 'r' || mode[0] == 'w') &&
           (mode[1] == '\0' || (mode[1] == '+' && mode[2] == '\0'));
}
} // namespace

// The mode is checked before anything is closed, so a bad mode (24) leaves the current file open.
// With a holder, the new file goes into the same holder, and every TiffFile sharing it sees the
// reopened file.
bool TiffFile::reopen(const char* name, const char* mode) {
    if (!validMode(mode)) {
        failWith(24);
        return false;
    }
    if (!fHandle)
        return open(name, mode);
    close();
    fHandle->fFile = CKopen(name, mode);
    return isActive();
}

// Returns -1 when nothing is open. fFile is cleared before CKclose runs, so a failing close still
// leaves the holder empty.
int TiffFile::close() {
    CKfile* file = handle();
    if (!file)
        return -1;
    fHandle->fFile = nullptr;
    return CKclose(file);
}

int TiffFile::quickClose() {
    CKfile* file = handle();
    if (!file)
        return -1;
    fHandle->fFile = nullptr;
    return CKquickclose(file);
}

void TiffFile::initInheritance(CKfile* handle) {
    adopt(handle);
}

// True only for a stream of the plain-file kind whose descriptor is a terminal; any other stream
// kind gives false.
bool TiffFile::isTtyFile() const {
    const CKfile* file = handle();
    return file && file->fStream.fKind == foundation::detail::CkStream::kFile &&
           file->fStream.fFile && foundation::platform::isTerminal(fileno(file->fStream.fFile));
}

// ---- input ----

int TiffFile::beginGet(TiffTag* id, int32_t* size) {
    int32_t chunkId = 0;
    const int rc = CKbgnget(handle(), &chunkId, size);
    if (id)
        *id = TiffTag(uint32_t(chunkId));
    return rc;
}

// Refuses with 26 when no chunk has been entered (the current level's id is 0), since CKbgnread
// reads from an open chunk.
void* TiffFile::sharedGet(int32_t n) {
    CKfile* file = handle();
    if (file && file->level().fId == 0) {
        failWith(26);
        return nullptr;
    }
    return CKbgnread(file, n);
}

void* TiffFile::getChunk(TiffTag* id, int32_t* size) {
    int32_t chunkId = 0;
    void* data = CKgetchunk(handle(), &chunkId, size);
    if (data && id)
        *id = TiffTag(uint32_t(chunkId));
    return data;
}

// Returns a block the caller releases with free. The data come first from getChunk's scratch
// buffer and are then copied out.
void* TiffFile::readChunk(TiffTag* id, int32_t* size) {
    int32_t chunkSize = 0;
    // The chunk arrives in the scratch buffer first, which grows only with bytes that exist, so
    // a size claimed by a hostile header never decides an allocation on its own.
    void* data = getChunk(id, &chunkSize);
    if (!data)
        return nullptr;
    // A zero-length chunk still gets a 1-byte block, so success is never a null pointer.
    void* block = std::malloc(chunkSize > 0 ? size_t(chunkSize) : 1);
    if (!block) {
        failWith(33);
        return nullptr;
    }
    std::memcpy(block, data, size_t(chunkSize));
    if (size)
        *size = chunkSize;
    return block;
}

int TiffFile::beginReadGroup(TiffTag* id, TiffTag* type) {
    int32_t groupId = 0, groupType = 0;
    const int rc = CKbgnrgroup(handle(), &groupId, &groupType);
    if (id)
        *id = TiffTag(uint32_t(groupId));
    if (type)
        *type = TiffTag(uint32_t(groupType));
    return rc;
}

// Reads at most n - 1 bytes and always terminates them. Reading stops after a '\n' or '\r', which
// is kept in the buffer. For example, n = 4 on "abcdef" gives "abc". Inside a chunk the bytes come
// from CKget, otherwise from CKread. Null means nothing was read, which ends a caller's loop at
// the end of the data.
char* TiffFile::getString(char* buffer, int n) {
    CKfile* file = handle();
    if (!buffer || n < 2 || !file)
        return nullptr;
    const bool inChunk = file->level().fId != 0;
    int count = 0;
    while (count < n - 1) {
        char c;
        if ((inChunk ? CKget(file, &c, 1) : CKread(file, &c, 1)) != 1)
            break;
        buffer[count++] = c;
        if (c == '\n' || c == '\r')
            break;
    }
    if (count == 0)
        return nullptr;
    buffer[count] = '\0';
    return buffer;
}

// ---- buffered group writing ----

namespace {

// One collected chunk.
struct ChunkBuffer {
    uint32_t fId = 0;
    std::vector<unsigned char> fBytes;
};

// The collecting state behind TiffFile::fsNeedToBufferData. The switch is the process's, the
// state is each thread's: threads writing their own files collect their own groups.
struct Buffering {
    bool fCollecting = false; // a group is being collected
    bool fChunkOpen = false;  // the current buffer's chunk has not been ended
    uint32_t fGroupId = 0;
    uint32_t fGroupType = 0;
    std::vector<ChunkBuffer> fBuffers;
    // The index of the last buffer in use, or -1. Entries past it keep their memory for reuse by
    // beginPut.
    int fCurrent = -1;
    // Bytes collected over all buffers in use; put compares it with kBufferLimit.
    int64_t fTotal = 0;
};

thread_local Buffering theBuffering;

/// Whether writes go into the buffers now.
bool collectingChunk() {
    return TiffFile::fsNeedToBufferData && theBuffering.fCurrent >= 0 && theBuffering.fChunkOpen;
}

int writeBufferAsChunk(CKfile* file, const ChunkBuffer& buffer) {
    const auto length = int32_t(buffer.fBytes.size());
    if (const int rc = CKbgnput(file, int32_t(buffer.fId), length))
        return rc;
    if (const int rc = CKput(file, buffer.fBytes.data(), length))
        return rc;
    return CKendput(file);
}

// Leaves fBuffers and their capacity in place; freeBuffers is what releases the memory.
void resetBuffering() {
    theBuffering.fCollecting = false;
    theBuffering.fChunkOpen = false;
    theBuffering.fCurrent = -1;
    theBuffering.fTotal = 0;
}

/// Switches buffering off for good and writes what was collected the ordinary way: the group
/// with unknown length, every ended chunk with its size, and the chunk still being filled with
/// unknown length, so that the writes that follow continue it.
int flushUnbuffered(CKfile* file) {
    // The switch is a process-wide static, so clearing it here stops collecting for every thread,
    // not only this one.
    TiffFile::fsNeedToBufferData = false;
    Buffering& b = theBuffering;
    int rc = 0;
    if (b.fCollecting)
        rc = CKbgngroup(file, int32_t(b.fGroupId), int32_t(b.fGroupType));
    for (int i = 0; !rc && i <= b.fCurrent; ++i) {
        const ChunkBuffer& buffer = b.fBuffers[size_t(i)];
        // Ended chunks go out with their known sizes. The last chunk, if still open, is begun with
        // size -1 and left open, so that later put and endPut calls finish it.
        if (i < b.fCurrent || !b.fChunkOpen) {
            rc = writeBufferAsChunk(file, buffer);
        } else {
            rc = CKbgnput(file, int32_t(buffer.fId), -1);
            if (!rc)
                rc = CKput(file, buffer.fBytes.data(), int32_t(buffer.fBytes.size()));
        }
    }
    resetBuffering();
    return rc;
}

/// The alignment mask that a reader applies to `id` inside a group whose own mask is
/// `groupMask`.
uint32_t maskOf(uint32_t id, uint32_t groupMask) {
    // The larger of the two masks wins, so a chunk is never aligned more loosely than its group
    // requires.
    return std::max(groupMask, foundation::detail::classifyId(id).fAlignMask);
}

// Rounds up to the mask. Example: length 5 with mask 3 gives 8; with mask 0 it stays 5.
int64_t paddedLength(size_t length, uint32_t mask) {
    return (int64_t(length) + mask) & ~int64_t(mask);
}

} // namespace

void TiffFile::freeBuffers() {
    std::vector<ChunkBuffer>().swap(theBuffering.fBuffers);
    resetBuffering();
}

int TiffFile::beginWriteGroup(TiffTag id, TiffTag type) {
    CKfile* file = handle();
    if (!file)
        return failWith(42);
    // The first group begun while the switch is on and nothing is collected only starts
    // collecting; nothing reaches the file yet. Only ids classified as groups, with a non-negative
    // type, are accepted here (else 3).
    if (fsNeedToBufferData && !theBuffering.fCollecting && theBuffering.fCurrent < 0) {
        if (!(foundation::detail::classifyId(id.value()).fFlags &
              foundation::detail::kClassGroup) ||
            int32_t(type.value()) < 0)
            return failWith(3);
        theBuffering.fCollecting = true;
        theBuffering.fGroupId = id.value();
        theBuffering.fGroupType = type.value();
        theBuffering.fCurrent = -1;
        theBuffering.fTotal = 0;
        return 0;
    }
    // One group is collected at a time: a group begun inside it (or beside a collected chunk)
    // sends everything out the ordinary way first.
    if (fsNeedToBufferData || theBuffering.fCurrent >= 0 || theBuffering.fCollecting)
        if (const int rc = flushUnbuffered(file))
            return failWith(rc);
    return CKbgngroup(file, int32_t(id.value()), int32_t(type.value()));
}

// With buffering on, the size argument is ignored: the collected bytes decide the length written.
int TiffFile::beginPut(TiffTag id, int32_t size) {
    CKfile* file = handle();
    if (!file)
        return failWith(42);
    if (!fsNeedToBufferData)
        return CKbgnput(file, int32_t(id.value()), size);
    Buffering& b = theBuffering;
    // A chunk may not begin while the previous one is still open (29).
    if (b.fChunkOpen)
        return failWith(29);
    const foundation::detail::CkClass cls = foundation::detail::classifyId(id.value());
    if (cls.fError || (cls.fFlags & foundation::detail::kClassReserved))
        return failWith(34);
    try {
        // The vector grows only when every existing entry is in use. Otherwise the next entry is
        // reused after being cleared, so its capacity is kept.
        if (size_t(b.fCurrent + 1) >= b.fBuffers.size())
            b.fBuffers.emplace_back();
    } catch (const std::bad_alloc&) {
        return failWith(33);
    }
    ++b.fCurrent;
    ChunkBuffer& buffer = b.fBuffers[size_t(b.fCurrent)];
    buffer.fId = id.value();
    buffer.fBytes.clear();
    b.fChunkOpen = true;
    return 0;
}

int TiffFile::put(const void* bytes, int32_t n) {
    CKfile* file = handle();
    if (!file || n < 0 || (n > 0 && !bytes))
        return failWith(42);
    if (!collectingChunk())
        return CKput(file, bytes, n);
    Buffering& b = theBuffering;
    // Once the collected bytes would pass kBufferLimit, everything gathered so far is sent out
    // unbuffered and the switch goes off. This write and all later ones then go straight to the
    // file.
    if (b.fTotal + n > kBufferLimit) {
        if (const int rc = flushUnbuffered(file))
            return failWith(rc);
        return CKput(file, bytes, n);
    }
    std::vector<unsigned char>& buffer = b.fBuffers[size_t(b.fCurrent)].fBytes;
    try {
        // Capacity grows by at least 1024 bytes. For example, an empty buffer receiving 10 bytes
        // reserves 1024, so many small puts do not reallocate each time.
        if (buffer.capacity() - buffer.size() < size_t(n))
            buffer.reserve(buffer.capacity() + std::max<size_t>(size_t(n) + 4, 1024));
        const auto* p = static_cast<const unsigned char*>(bytes);
        buffer.insert(buffer.end(), p, p + n);
    } catch (const std::bad_alloc&) {
        return failWith(33);
    }
    b.fTotal += n;
    return 0;
}

int TiffFile::putString(const char* text) {
    if (!text)
        return failWith(42);
    // Writes the terminating NUL as well, so "ab" puts 3 bytes.
    return put(text, int32_t(std::min<size_t>(std::strlen(text) + 1, INT32_MAX)));
}

// Writes n bytes and then a NUL, n + 1 bytes in all, so the text need not be terminated.
int TiffFile::putString(const char* text, int32_t n) {
    if (n < 0)
        return failWith(16);
    if (!text && n > 0)
        return failWith(42);
    if (const int rc = put(text, n))
        return rc;
    return put("", 1);
}

int TiffFile::endPut() {
    CKfile* file = handle();
    if (!file)
        return failWith(42);
    if (!collectingChunk())
        return CKendput(file);
    Buffering& b = theBuffering;
    // Inside a collected group, an ended chunk stays in its buffer until endWriteGroup writes the
    // group.
    b.fChunkOpen = false;
    if (b.fCollecting)
        return 0;
    // A chunk collected outside a group goes out whole, its size known.
    const int rc = writeBufferAsChunk(file, b.fBuffers[size_t(b.fCurrent)]);
    // The chunk has gone out, so its bytes leave the total and its buffer becomes the next one
    // reused.
    b.fTotal -= int64_t(b.fBuffers[size_t(b.fCurrent)].fBytes.size());
    --b.fCurrent;
    return rc;
}

// Without collecting, this is the ordinary group end. Otherwise the whole group is written here as
// a single chunk of known length, whose body is built by hand.
int TiffFile::endWriteGroup() {
    CKfile* file = handle();
    if (!file)
        return failWith(42);
    Buffering& b = theBuffering;
    if (!b.fCollecting)
        return CKendgroup(file);
    fsNeedToBufferData = false;
    // Chunks inside the group are padded as a reader will expect them: to the group's own
    // alignment where it asks for more than the enclosing one, so that the size computed here
    // is the size written whatever the alignments.
    const uint32_t groupMask = maskOf(b.fGroupId, file->level().fGroupAlign);
    // 4 bytes for the type word, then 8 header bytes and the padded data for each chunk. Example:
    // chunks of 5 and 8 bytes with mask 3 give 4 + (8 + 8) + (8 + 8) = 36.
    int64_t size = 4;
    for (int i = 0; i <= b.fCurrent; ++i) {
        const ChunkBuffer& buffer = b.fBuffers[size_t(i)];
        size += 8 + paddedLength(buffer.fBytes.size(), maskOf(buffer.fId, groupMask));
    }
    int rc = 0;
    // A group larger than kTopLevelLimit fails with 16 before anything is written.
    if (size > foundation::detail::kTopLevelLimit)
        rc = failWith(16);
    else
        rc = CKbgnput(file, int32_t(b.fGroupId), int32_t(size));
    unsigned char word[8];
    if (!rc) {
        // Unlike a typed chunk's word, the type and each chunk's id and length are written
        // big-endian here.
        foundation::detail::putBE32(word, b.fGroupType);
        rc = CKput(file, word, 4);
    }
    static const unsigned char zeros[8] = {};
    for (int i = 0; !rc && i <= b.fCurrent; ++i) {
        const ChunkBuffer& buffer = b.fBuffers[size_t(i)];
        const auto length = int32_t(buffer.fBytes.size());
        foundation::detail::putBE32(word, buffer.fId);
        foundation::detail::putBE32(word + 4, uint32_t(length));
        rc = CKput(file, word, 8);
        if (!rc)
            rc = CKput(file, buffer.fBytes.data(), length);
        const int64_t padding =
            paddedLength(buffer.fBytes.size(), maskOf(buffer.fId, groupMask)) - length;
        if (!rc)
            rc = CKput(file, zeros, int32_t(padding));
    }
    // The outer chunk is ended whenever it was begun, even after a later write failed. The first
    // error is kept, and the collecting state is reset in every case.
    const bool started = rc == 0 || file->level().fId != 0;
    if (started) {
        const int endRc = CKendput(file);
        rc = rc ? rc : endRc;
    }
    resetBuffering();
    return rc ? failWith(rc) : 0;
}

int TiffFile::putChunk(TiffTag id, int32_t size, const void* bytes) {
    if (size < 0)
        return failWith(16);
    if (const int rc = beginPut(id, size))
        return rc;
    // The chunk is still ended after a failed put, so the writer is not left inside it, and the
    // put's code is the one reported.
    if (const int rc = put(bytes, size)) {
        endPut();
        return failWith(rc);
    }
    return endPut();
}

// ---- typed chunks ----

int TiffFile::putTypedChunk(TiffTag id, int32_t size, const void* bytes, int32_t type) {
    // Sizes above INT32_MAX - 4 are refused so that size + 4 cannot overflow.
    if (size < 0 || size > INT32_MAX - 4)
        return failWith(16);
    if (const int rc = beginPut(id, size + 4))
        return rc;
    // The type word travels in the writer's byte order, unlike every other number in the format.
    int rc = put(&type, 4);
    if (!rc)
        rc = put(bytes, size);
    const int endRc = endPut();
    return rc ? failWith(rc) : endRc;
}

// The pointer returned lies 4 bytes into the buffer getChunk gave, so it must not be freed. A
// chunk shorter than the 4-byte type word fails with 16.
void* TiffFile::getTypedChunk(TiffTag* id, int32_t* size, int32_t* type) {
    int32_t chunkSize = 0;
    auto* data = static_cast<unsigned char*>(getChunk(id, &chunkSize));
    if (!data)
        return nullptr;
    if (chunkSize < 4) {
        failWith(16);
        return nullptr;
    }
    if (type)
        std::memcpy(type, data, 4);
    if (size)
        *size = chunkSize - 4;
    return data + 4;
}

// Example: a 10-byte chunk gives its first 4 bytes as the type, the other 6 moved to the block's
// start, and *size 6. The block is released with free.
void* TiffFile::readTypedChunk(TiffTag* id, int32_t* size, int32_t* type) {
    int32_t chunkSize = 0;
    auto* block = static_cast<unsigned char*>(readChunk(id, &chunkSize));
    if (!block)
        return nullptr;
    if (chunkSize < 4) {
        std::free(block);
        failWith(16);
        return nullptr;
    }
    if (type)
        std::memcpy(type, block, 4);
    // Moved to the front, so that the caller releases the block it is given.
    std::memmove(block, block + 4, size_t(chunkSize - 4));
    if (size)
        *size = chunkSize - 4;
    return block;
}

// ---- parsing ----

int TiffFile::leaf(TiffTag id, int32_t size) {
    // A callback object, when set, takes precedence over the function pointers. With neither, 0 is
    // returned and parsing goes on.
    if (fCallbackObject)
        return fCallbackObject->iffLeafMethod(*this, id, size);
    return fLeafCallback ? fLeafCallback(*this, id, size) : 0;
}

int TiffFile::group(TiffTag id, TiffTag type, bool list) {
    if (fCallbackObject)
        return list ? fCallbackObject->iffListMethod(*this, id, type)
                    : fCallbackObject->iffFormMethod(*this, id, type);
    const TiffGroupCallback callback = list ? fListCallback : fFormCallback;
    return callback ? callback(*this, id, type) : 0;
}

// The kernel recurses once per group level; the chunk library refuses to enter groups nested
// deeper than its limit, which bounds the recursion.
int TiffFile::parseLevel(bool top) {
    // A result of 0 keeps the loop going. CKendget after a leaf moves past whatever the hook did
    // not read. When a level ends (rc 1), the leaf hook is told with kGEND and size 0, its return
    // is ignored, and 1 goes back to the caller.
    CKfile* file = handle();
    int result = 0;
    int rc = 0;
    for (;;) {
        int32_t id = 0, size = 0;
        rc = CKbgnget(file, &id, &size);
        if (rc == 0) {
            result = leaf(TiffTag(uint32_t(id)), size);
            if (result == 0)
                result = CKendget(file);
        } else if (rc == 1) {
            leaf(TiffTag::kGEND, 0);
            result = 1;
        } else if (rc == 31) {
            int32_t groupId = 0, type = 0;
            result = CKbgnrgroup(file, &groupId, &type);
            if (result == 0) {
                // Groups of the CAT and LIS families go to the list hook; every other group goes
                // to the form hook.
                const uint32_t family = uint32_t(groupId) & TiffTag::kGMSK.value();
                const bool list =
                    family == TiffTag::kCATx.value() || family == TiffTag::kLISx.value();
                result = group(TiffTag(uint32_t(groupId)), TiffTag(uint32_t(type)), list);
                if (result == 0) {
                    result = parseLevel(false);
                    // An inner level that ended normally returns 1, and only then is its group
                    // left with CKendrgroup before the loop goes on.
                    if (result == 1)
                        result = CKendrgroup(file);
                }
            }
        } else {
            result = rc;
        }
        if (result != 0)
            break;
    }
    // A file that ends inside the header of a top-level group has simply ended; one that ends
    // inside a group lost data, and that is reported however far up it travels.
    if (top && result == 8 && rc == 8) {
        ckerrno = 0;
        result = 1;
    }
    // Results 1 and 47 leave ckerrno untouched; any other value, a hook's own nonzero return
    // included, becomes ckerrno.
    if (result != 1 && result != 47)
        ckerrno = result;
    return result;
}

// The normal end of the walk (1) is reported as 0.
int TiffFile::parse() {
    if (!handle())
        return failWith(42);
    const int result = parseLevel(true);
    return result == 1 ? 0 : result;
}

// Unlike parse, the raw result is returned, so a normal end gives 1.
int TiffFile::endParse() {
    if (!handle())
        return failWith(42);
    return parseLevel(true);
}
