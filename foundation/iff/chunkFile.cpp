// The chunk-file handle: opening names, the byte stream, and the chunk and group bookkeeping.
//
// Padding rule shared by reader and writer: every ordinary chunk's data, whatever way its end is
// found, is followed by zero bytes up to its alignment (2, 4 or 8), and its size word records the
// unpadded length. An ordinary chunk of unknown length written to a stream is padded further to
// a multiple of 4 (to 8 in an 8-aligned group) before its EOVC marker, and the reader rounds up
// the same way before it scans for the marker in 4-byte words. Groups are never followed by
// padding: their data is a type word plus padded chunks, so 2- and 4-aligned groups are already
// aligned, and an 8-aligned group's extra 4 bytes are harmless because alignment concerns data
// lengths, not file positions. This keeps files written by earlier writers readable.
#include <foundation/iff/chunkFile.h>

#include "foundation/iff/chunkFilePrivate.h"
#include "foundation/platform/signalName.h"
#include "foundation/platform/standardError.h"
#include "foundation/platform/threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <unordered_set>

using namespace foundation::detail;

namespace foundation::detail {

CkClass classifyId(uint32_t id) {
    switch (id) {
    case ckId("FORM"): return {kClassForm | kClassGroup | kClassTopLevel, 1, 0};
    case ckId("FOR4"): return {kClassForm | kClassGroup | kClassTopLevel, 3, 0};
    case ckId("FOR8"): return {kClassForm | kClassGroup | kClassTopLevel, 7, 0};
    case ckId("CAT "): return {kClassCat | kClassGroup | kClassTopLevel, 1, 0};
    case ckId("CAT4"): return {kClassCat | kClassGroup | kClassTopLevel, 3, 0};
    case ckId("CAT8"): return {kClassCat | kClassGroup | kClassTopLevel, 7, 0};
    case ckId("LIST"): return {kClassList | kClassGroup | kClassTopLevel, 1, 0};
    case ckId("LIS4"): return {kClassList | kClassGroup | kClassTopLevel, 3, 0};
    case ckId("LIS8"): return {kClassList | kClassGroup | kClassTopLevel, 7, 0};
    case ckId("PROP"): return {kClassProp | kClassGroup, 1, 0};
    case ckId("PRO4"): return {kClassProp | kClassGroup, 3, 0};
    case ckId("PRO8"): return {kClassProp | kClassGroup, 7, 0};
    case ckId("GEND"):
    case ckId("PATH"):
    case ckId("INCL"): return {kClassReserved, 3, 0};
    default: break;
    }
    const uint32_t stem = id & 0xFFFFFF00u;
    const uint32_t last = id & 0xFFu;
    if ((stem == (ckId("FORM") & 0xFFFFFF00u) || stem == (ckId("CAT ") & 0xFFFFFF00u) ||
         stem == (ckId("LIST") & 0xFFFFFF00u) || stem == (ckId("PROP") & 0xFFFFFF00u)) &&
        last >= '0' && last <= '9')
        return {0, 0, 34};
    return {kClassOrdinary, 0, 0};
}

size_t CkStream::read(void* buffer, size_t n) {
    if (n == 0)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t got = 0;
    if (pushed() > 0) {
        const size_t take = std::min(n, pushed());
        std::memcpy(out, fPushBack.data() + fPushAt, take);
        fPushAt += take;
        if (fPushAt == fPushBack.size()) {
            fPushBack.clear();
            fPushAt = 0;
        }
        got = take;
    }
    if (fKind == kMemory) {
        size_t want = n - got;
        if (fSize >= 0)
            want = static_cast<size_t>(
                std::clamp<int64_t>(fSize - fPos - int64_t(got), 0, int64_t(want)));
        std::memcpy(out + got, fBase + fPos + int64_t(got), want);
        got += want;
    } else {
        if (fLastWrite && fSeekable)
            std::fseek(fFile, 0, SEEK_CUR); // stdio needs a positioning call between directions
        fLastWrite = false;
        fLastRead = true;
        while (got < n) {
            const size_t r = std::fread(out + got, 1, n - got, fFile);
            got += r;
            if (got < n) {
                if (std::ferror(fFile) && errno == EINTR) {
                    std::clearerr(fFile);
                    continue;
                }
                break;
            }
        }
    }
    fPos += int64_t(got);
    return got;
}

size_t CkStream::write(const void* buffer, size_t n) {
    if (n == 0)
        return 0;
    size_t put = n;
    if (fKind == kMemory) {
        if (fSize >= 0 && int64_t(n) > fSize - fPos) {
            // The caller said how large the memory is: never write past it.
            put = static_cast<size_t>(std::max<int64_t>(fSize - fPos, 0));
            fError = 13;
        }
        std::memcpy(fBase + fPos, buffer, put);
    } else {
        if (fLastRead && fSeekable)
            std::fseek(fFile, 0, SEEK_CUR);
        fLastRead = false;
        fLastWrite = true;
        put = std::fwrite(buffer, 1, n, fFile);
        if (put < n)
            fError = errno == EPIPE ? 7 : 40; // the command reading a pipe has gone away
    }
    fPos += int64_t(put);
    fHighWater = std::max(fHighWater, fPos);
    return put;
}

int CkStream::seekTo(int64_t pos) {
    if (pos < 0)
        return ckerrno = 13;
    if (pos == fPos)
        return 0;
    if (fKind == kMemory) {
        fPos = pos;
        return 0;
    }
    if (pos < fPos && !fSeekable)
        return ckerrno = 20;
    // Short forward moves on a readable file, and every move on a stream, read and discard.
    if (!fSeekable || (fReadable && pos > fPos && pos - fPos <= 256)) {
        unsigned char sink[512];
        while (fPos < pos) {
            const size_t step = static_cast<size_t>(std::min<int64_t>(pos - fPos, 512));
            if (read(sink, step) < step) {
                if (fSeekable)
                    break; // past the end of the data: the system moves there
                return ckerrno = 13;
            }
        }
        if (fPos == pos)
            return 0;
    }
    fPushBack.clear();
    fPushAt = 0;
    if (std::fseek(fFile, static_cast<long>(pos), SEEK_SET) != 0)
        return ckerrno = 40;
    fLastRead = fLastWrite = false;
    fPos = pos;
    return 0;
}

int CkStream::patch(int64_t at, const unsigned char word[4]) {
    if (fKind == kMemory) {
        std::memcpy(fBase + at, word, 4);
        return 0;
    }
    if (!fSeekable)
        return ckerrno = 20;
    if (std::fseek(fFile, static_cast<long>(at), SEEK_SET) != 0 ||
        std::fwrite(word, 1, 4, fFile) != 4 ||
        std::fseek(fFile, static_cast<long>(fPos), SEEK_SET) != 0)
        return ckerrno = 40;
    fLastRead = fLastWrite = false;
    return 0;
}

void CkStream::unread(const unsigned char* bytes, size_t n) {
    if (n == 0)
        return;
    if (fKind == kMemory || (fSeekable && pushed() == 0)) {
        seekTo(fPos - int64_t(n));
        return;
    }
    std::vector<unsigned char> again(bytes, bytes + n);
    again.insert(again.end(), fPushBack.begin() + int64_t(fPushAt), fPushBack.end());
    fPushBack.swap(again);
    fPushAt = 0;
    fPos -= int64_t(n);
}

} // namespace foundation::detail

namespace {

CKfile* theOpenFiles = nullptr;
std::string theProgramName;
std::string theSearchPath, thePreviousSearchPath;
// The search list of one open in one thread (openWithSearchPath), in place of theSearchPath.
thread_local const std::string* theThreadSearchPath = nullptr;

const std::string& searchPath() {
    return theThreadSearchPath ? *theThreadSearchPath : theSearchPath;
}
// The sentence behind the current code belongs to the thread that failed, as the code does.
// Every failure forgets the detail of the one before, on the hot path of the parse loops (which
// meet state codes at each end): the flag, trivially initialised, spares the string's
// initialisation check when there is nothing to forget.
thread_local std::string theErrorDetail;
thread_local bool theHasErrorDetail = false;

void forgetErrorDetail() {
    if (theHasErrorDetail) {
        theErrorDetail.clear();
        theHasErrorDetail = false;
    }
}

// Every handle is checked against the set of open ones before it is used, so that a closed,
// foreign or null handle is answered with 42 instead of being followed. Both containers live
// for the whole process: the signal handlers and CKexit may still close handles during exit.
// Threads open and close their own files at once, so the list, the set and the quarantine are
// kept under one lock; the check itself mostly hits the per-thread memo below and takes none.
std::mutex theHandleLock;
using Guard = foundation::platform::ProcessGuard<std::mutex>;
std::unordered_set<const CKfile*>& openHandles() {
    static auto* handles = new std::unordered_set<const CKfile*>;
    return *handles;
}
// Most calls use the handle of the call before. The memo is per thread and stamped with the
// number of closes so far: a close in any thread makes every memo ask the set again, so a handle
// closed elsewhere is never taken for open.
std::atomic<uint64_t> theCloseCount{0};
thread_local const CKfile* theLastChecked = nullptr;
thread_local uint64_t theLastCheckedStamp = 0;

// The records of closed handles are kept for a while before their memory goes back, so that a
// handle opened right after a close never gets the address of the one closed: a program that
// closes twice, or keeps using a closed handle, is told so rather than acting on another file.
constexpr size_t kQuarantine = 64;
std::deque<void*>& quarantine() {
    static auto* records = new std::deque<void*>;
    return *records;
}

CKfile* newHandle() {
    void* raw = ::operator new(sizeof(CKfile), std::nothrow);
    return raw ? new (raw) CKfile : nullptr;
}

void deleteHandle(CKfile* f) {
    f->~CKfile();
    void* expired = nullptr;
    {
        Guard lock(theHandleLock);
        quarantine().push_back(f);
        if (quarantine().size() > kQuarantine) {
            expired = quarantine().front();
            quarantine().pop_front();
        }
    }
    ::operator delete(expired);
}

void registerOpen(CKfile* f) {
    Guard lock(theHandleLock);
    f->fNextOpen = theOpenFiles;
    if (theOpenFiles)
        theOpenFiles->fPrevOpen = f;
    theOpenFiles = f;
    openHandles().insert(f);
}

void unregisterOpen(CKfile* f) {
    Guard lock(theHandleLock);
    if (f->fPrevOpen)
        f->fPrevOpen->fNextOpen = f->fNextOpen;
    else if (theOpenFiles == f)
        theOpenFiles = f->fNextOpen;
    if (f->fNextOpen)
        f->fNextOpen->fPrevOpen = f->fPrevOpen;
    f->fNextOpen = f->fPrevOpen = nullptr;
    openHandles().erase(f);
    theCloseCount.fetch_add(1, std::memory_order_release);
    if (theLastChecked == f)
        theLastChecked = nullptr;
}

// The look-up behind held(), out of line so that the memo's test stays small enough to inline.
[[gnu::noinline]] bool lookUpHandle(const CKfile* f, uint64_t stamp) {
    bool open;
    {
        Guard lock(theHandleLock);
        open = openHandles().count(f) != 0;
    }
    if (open) {
        theLastChecked = f;
        theLastCheckedStamp = stamp;
    }
    return open;
}

inline bool held(const CKfile* f) {
    if (!f)
        return false;
    // Read the stamp before asking the set: a close after this point changes it, and the memo
    // taken now is then not trusted on the next call.
    const uint64_t stamp = theCloseCount.load(std::memory_order_acquire);
    if (f == theLastChecked && stamp == theLastCheckedStamp)
        return true;
    return lookUpHandle(f, stamp);
}

int fail(int code) {
    ckerrno = code;
    forgetErrorDetail();
    return code;
}

/// Codes that describe where a reader stands rather than a failure: a group header was read,
/// the end of a group or file was met, parsing completed.
bool isStateCode(int code) {
    return code == 0 || code == 1 || code == 2 || code == 31;
}

} // namespace

CKfile* foundation::detail::firstOpenFile() {
    Guard lock(theHandleLock);
    return theOpenFiles;
}

int foundation::detail::failWith(int code) {
    return fail(code);
}

void foundation::detail::setErrorDetail(const std::string& text) {
    theErrorDetail = text;
    theHasErrorDetail = !text.empty();
}

bool foundation::detail::isOpenHandle(const CKfile* f) {
    return held(f);
}

namespace {

int64_t roundUp(int64_t n, uint32_t mask) {
    return (n + mask) & ~int64_t(mask);
}

bool sizeKnown(uint32_t size) {
    return (size & 0x80000000u) == 0;
}

/// Where reading at this level must stop: the declared end of the innermost group of known size,
/// or the largest top-level extent the format allows. The file's own size is no part of it: a
/// file cut short still reads up to its cut, where the reads report the shortfall.
int64_t levelLimit(const CkLevel& l) {
    return l.fEnd >= 0 ? l.fEnd : kTopLevelLimit;
}

/// The bytes the handle can still deliver, or -1 when that is unknown (a stream, or memory
/// given without its size).
int64_t bytesLeft(const CKfile* f) {
    const CkStream& s = f->fStream;
    if (s.fSize < 0)
        return -1;
    return std::max<int64_t>(std::max(s.fSize, s.fHighWater) - s.fPos, 0);
}

/// The code for data that began at `dataStart` and stopped at `reached`, before their end: 8
/// ("file incomplete") when none of them came, else 9 ("partial IO") on a file or memory and 7
/// ("broken pipe") on a stream, as a short read reports it.
int shortfall(const CKfile* f, int64_t dataStart, int64_t reached) {
    return reached <= dataStart ? 8 : f->fStream.fSeekable ? 9 : 7;
}

/// The end of the current chunk's data at this level, or -1 when unknown.
int64_t chunkEnd(const CkLevel& l) {
    return sizeKnown(l.fSize) ? l.fDataStart + l.fSize : -1;
}

void clearChunk(CkLevel& l) {
    l.fId = 0;
    l.fSize = 0;
    l.fType = 0;
    l.fFlags = 0;
    l.fMarkerAt = -1;
    l.fCheckedTo = 0;
}

/// Whether the current chunk is an ordinary chunk of unknown length, whose data end at an EOVC
/// marker.
bool endsAtMarker(const CkLevel& l) {
    return l.fId != 0 && !sizeKnown(l.fSize) && !(l.fFlags & (kClassGroup | kClassReserved));
}

bool isEndMarker(const unsigned char* p) {
    return getBE32(p) == ckId("EOVC") && getBE32(p + 4) == kSizeEndMarker;
}

/// Learns the type and size of the file just opened: a directory or another kind that cannot be
/// streamed gives 11, a FIFO or a device is a stream of unknown size.
int learnFileType(CKfile* f, const std::string& path, const char* mode) {
    namespace fs = std::filesystem;
    CkStream& s = f->fStream;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (fs::is_regular_file(st)) {
        s.fSize = mode[0] == 'r' ? int64_t(fs::file_size(path, ec)) : 0;
        if (ec)
            s.fSize = kUnknownFileSize;
    } else if (fs::is_directory(st) || fs::is_socket(st) || fs::is_block_file(st)) {
        std::fclose(s.fFile);
        s.fFile = nullptr;
        return fail(11);
    } else {
        s.fSeekable = false;
    }
    return 0;
}

bool isAbsoluteName(const char* name) {
    return name[0] == '/' || name[0] == '\\' ||
           (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':');
}

} // namespace

int foundation::detail::openPlainName(CKfile* f, const char* name, const char* mode) {
    CkStream& s = f->fStream;
    if (!std::strcmp(name, "stdin") || !std::strcmp(name, "stdout") ||
        !std::strcmp(name, "stderr")) {
        s.fFile = name[3] == 'i' ? stdin : name[3] == 'o' ? stdout : stderr;
        s.fStandard = true;
        // A standard stream may be a pipe or a terminal; treat it as one, so that sizes are
        // marked instead of patched and no backward move is attempted.
        s.fSeekable = false;
        return 0;
    }
    namespace fs = std::filesystem;
    const bool plus = std::strchr(mode, '+') != nullptr;
    // 'e' closes the file in the children that pipes and filters start, so that no command keeps
    // a FIFO or another handle's file open behind the library's back.
    const char* how = mode[0] == 'r' ? (plus ? "r+be" : "rbe") : (plus ? "w+be" : "wbe");
    std::error_code ec;
    const std::string& list = searchPath();
    if (mode[0] != 'r' || isAbsoluteName(name) || name[0] == '0' || list.empty()) {
        if (fs::is_directory(fs::status(name, ec)))
            return fail(11);
        s.fFile = std::fopen(name, how);
        if (!s.fFile)
            return fail(40);
        f->fPath = name;
        return learnFileType(f, name, mode);
    }
    // A relative name read through the search list: the first directory under which it exists,
    // is not a directory and opens with the access asked for wins.
    int lastError = ENOENT;
    bool refused = false;
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(';', at);
        if (end == std::string::npos)
            end = list.size();
        const std::string directory = list.substr(at, end - at);
        at = end + 1;
        std::string path = directory;
        if (!path.empty() && path.back() != '/' && path.back() != '\\')
            path += '/';
        path += name;
        const fs::file_status st = fs::status(path, ec);
        if (!fs::exists(st) || fs::is_directory(st))
            continue;
        s.fFile = std::fopen(path.c_str(), how);
        if (!s.fFile) {
            lastError = errno;
            refused |= errno == EACCES;
            continue;
        }
        f->fDirectory = directory;
        f->fPath = path;
        return learnFileType(f, path, mode);
    }
    errno = refused ? EACCES : lastError;
    return fail(40);
}

namespace {

/// Reads exactly n bytes of a chunk header or marker; the count read.
size_t readRaw(CKfile* f, void* buffer, size_t n) {
    return f->fStream.read(buffer, n);
}

/// Remembers the first failure that left bytes of the file missing or a size word untrue.
int markUnsound(CKfile* f, int code) {
    if (code && !f->fUnsound)
        f->fUnsound = code;
    return code;
}

int writeAll(CKfile* f, const void* buffer, size_t n) {
    f->fStream.fError = 0;
    if (f->fStream.write(buffer, n) != n)
        return markUnsound(f, fail(f->fStream.fError ? f->fStream.fError : 40));
    return 0;
}

int writeZeros(CKfile* f, int64_t n) {
    static const unsigned char zeros[8] = {};
    return n > 0 ? writeAll(f, zeros, static_cast<size_t>(n)) : 0;
}

int writeHeader(CKfile* f, uint32_t id, uint32_t size) {
    unsigned char header[8];
    putBE32(header, id);
    putBE32(header + 4, size);
    return writeAll(f, header, 8);
}

/// Moves forward to `target`, the end of data that began at `dataStart` and end at `dataEnd`
/// plus any padding. Data cut short by the end of the file are reported as a read of them would
/// be (see shortfall). The position never passes the end of the file, so that the next header
/// read meets it; missing padding alone is left for that read to report.
int skipData(CKfile* f, int64_t dataStart, int64_t dataEnd, int64_t target) {
    CkStream& s = f->fStream;
    const int64_t left = bytesLeft(f);
    if (left >= 0 && target > s.fPos + left) {
        const int64_t end = s.fPos + left;
        if (const int rc = s.seekTo(end))
            return rc;
        return dataEnd > end ? shortfall(f, dataStart, end) : 0;
    }
    const int saved = ckerrno;
    const int rc = s.seekTo(target);
    if (rc == 13 && !s.fSeekable) { // a stream that ended before the target
        ckerrno = saved;
        return s.fPos >= dataEnd ? 0 : shortfall(f, dataStart, s.fPos);
    }
    return rc;
}

/// Leaves the innermost level after its group has been read to its end (or to where the caller
/// stopped, for a group of known size): moves past the group and clears it in the enclosing level.
int leaveReadLevel(CKfile* f) {
    --f->fDepth;
    CkLevel& outer = f->level();
    int rc = 0;
    if (sizeKnown(outer.fSize)) {
        const int64_t end = outer.fDataStart + outer.fSize;
        rc = skipData(f, outer.fDataStart, end, end);
    } else {
        // The group ended at its GEND or at its parent's end, where the position now is.
        const int64_t limit = levelLimit(outer);
        if (limit - f->fStream.fPos >= 8) {
            unsigned char marker[8];
            const size_t got = readRaw(f, marker, 8);
            if (got == 8 && getBE32(marker) == ckId("EOVC") &&
                getBE32(marker + 4) == kSizeEndMarker) {
                // A stray end marker after a group of unknown length belongs to it.
            } else {
                f->fStream.unread(marker, got);
            }
        }
    }
    clearChunk(outer);
    return rc ? fail(rc) : 0;
}

int pushLevel(CKfile* f) {
    if (f->fDepth + 1 > kMaxDepth)
        return fail(6);
    const CkLevel& outer = f->level();
    CkLevel inner;
    inner.fGroupAlign = outer.fAlignMask;
    inner.fGroupFlags = outer.fFlags;
    // A group of unknown length inherits its parent's end: at the top level none, so that
    // only its GEND, or the end of the file, closes it.
    inner.fEnd = sizeKnown(outer.fSize) ? outer.fDataStart + outer.fSize : outer.fEnd;
    ++f->fDepth;
    if (f->fLevels.size() <= size_t(f->fDepth))
        f->fLevels.push_back(inner);
    else
        f->fLevels[size_t(f->fDepth)] = inner;
    return 0;
}

/// For an ordinary chunk of unknown length: looks ahead, without consuming anything, for its EOVC
/// marker among the 4-byte words of its data (counted from the data's start, as the writer pads
/// them) that begin before `upTo`. Returns how far the data reach towards `upTo`: the marker's
/// position once it is found, `upTo` when none of those words is the marker, or else where the
/// bytes stop (`stopped` is then set: the data end, or their group ends, without a marker).
int64_t dataEndBefore(CKfile* f, CkLevel& l, int64_t upTo, bool& stopped) {
    stopped = false;
    if (l.fMarkerAt >= 0)
        return std::min(upTo, l.fMarkerAt);
    CkStream& s = f->fStream;
    const int64_t pos = s.fPos;
    int64_t word = std::max(l.fCheckedTo, l.fDataStart + roundUp(pos - l.fDataStart, 3));
    if (word >= upTo)
        return upTo;
    const int64_t lastWord = word + ((upTo - 1 - word) & ~int64_t(3));
    const int64_t want = std::min(lastWord + 8, levelLimit(l)) - pos;
    // Grow with what arrives, so that a large request on a short stream costs what arrives.
    std::vector<unsigned char> ahead;
    size_t have = 0;
    while (int64_t(have) < want) {
        const size_t step = std::min<size_t>(size_t(want) - have, std::max<size_t>(have, 4096));
        ahead.resize(have + step);
        const size_t got = readRaw(f, ahead.data() + have, step);
        have += got;
        if (got < step)
            break;
    }
    const int64_t reached = pos + int64_t(have);
    for (; word < upTo && word + 8 <= reached; word += 4) {
        if (isEndMarker(ahead.data() + (word - pos))) {
            l.fMarkerAt = word;
            break;
        }
    }
    s.unread(ahead.data(), have);
    if (l.fMarkerAt >= 0)
        return l.fMarkerAt;
    l.fCheckedTo = word;
    if (word >= upTo || reached >= upTo)
        return upTo;
    stopped = true;
    return reached;
}

/// Scans 4-byte words for the EOVC marker that closes an ordinary chunk of unknown length.
int skipToEndMarker(CKfile* f, CkLevel& l) {
    if (l.fMarkerAt >= 0) // a read already met it
        return skipData(f, l.fDataStart, l.fMarkerAt, l.fMarkerAt + 8);
    const uint32_t wordMask = std::max<uint32_t>(l.fAlignMask, 3);
    const int64_t limit = levelLimit(l);
    const int64_t aligned =
        std::max(l.fCheckedTo, l.fDataStart + roundUp(f->fStream.fPos - l.fDataStart, wordMask));
    if (const int rc = skipData(f, l.fDataStart, aligned, aligned))
        return fail(rc);
    unsigned char word[4];
    bool sawEovc = false;
    while (f->fStream.fPos + 4 <= limit) {
        const int64_t at = f->fStream.fPos;
        if (readRaw(f, word, 4) != 4) // the data end before their marker: the file was cut
            return fail(shortfall(f, l.fDataStart, std::max(at, f->fStream.fPos)));
        const uint32_t w = getBE32(word);
        if (sawEovc && w == kSizeEndMarker)
            return 0;
        sawEovc = w == ckId("EOVC");
    }
    return fail(15); // the group ends without the marker
}

} // namespace

CKfile* CKopen(const char* name, const char* mode) {
    if (!mode || (mode[0] != 'r' && mode[0] != 'w')) {
        fail(24);
        return nullptr;
    }
    if (!name) {
        fail(21);
        return nullptr;
    }
    forgetErrorDetail();
    CKfile* f = newHandle();
    if (!f) {
        fail(33);
        return nullptr;
    }
    f->fName = name;
    const bool update = std::strchr(mode, '+') != nullptr;
    f->fRead = mode[0] == 'r' || update;
    f->fWrite = mode[0] == 'w' || update;
    f->fStream.fReadable = f->fRead;
    f->fLevels.resize(1);
    f->fLevels[0].fGroupAlign = 1;
    if (openNameForms(f, name, mode) != 0) {
        const int code = ckerrno;
        const int error = errno;
        const std::string detail = theHasErrorDetail ? theErrorDetail : std::string();
        f->fWrite = false;
        closeNameForms(f);
        deleteHandle(f);
        ckerrno = code;
        errno = error;
        foundation::detail::setErrorDetail(detail);
        return nullptr;
    }
    registerOpen(f);
    return f;
}

int CKclose(CKfile* f) {
    if (!f)
        return 0;
    if (!held(f)) {
        fail(42);
        return -1;
    }
    const int saved = ckerrno;
    ckerrno = 0;
    bool failed = false;
    if (f->fWrite) {
        if (f->level().fId != 0 && (f->level().fFlags & kBeingWritten))
            failed |= CKendput(f) != 0;
        while (f->fDepth > 0)
            failed |= CKendgroup(f) != 0;
        // Finishing patches sizes around whatever is there; when an earlier write or chunk end
        // failed, what is there does not match its sizes, and the file must not pass for sound.
        if (f->fUnsound && !failed) {
            fail(6);
            failed = true;
        }
    }
    if (const int rc = closeNameForms(f)) {
        if (!failed || ckerrno == 0)
            ckerrno = rc;
        failed = true;
    }
    unregisterOpen(f);
    deleteHandle(f);
    if (!failed)
        ckerrno = saved;
    return failed ? -1 : 0;
}

int CKflush(CKfile* f) {
    if (!held(f))
        return fail(42);
    if (f->fStream.fKind == CkStream::kFile && f->fStream.fLastWrite &&
        std::fflush(f->fStream.fFile) != 0)
        return fail(40);
    return 0;
}

int32_t CKread(CKfile* f, void* buffer, int32_t n) {
    if (!held(f) || n < 0 || (n > 0 && !buffer)) {
        fail(42);
        return 0;
    }
    return n == 0 ? 0 : int32_t(f->fStream.read(buffer, size_t(n)));
}

int32_t CKwrite(CKfile* f, const void* buffer, int32_t n) {
    if (!held(f) || n < 0 || (n > 0 && !buffer)) {
        fail(42);
        return 0;
    }
    if (n == 0)
        return 0;
    f->fStream.fError = 0;
    const size_t put = f->fStream.write(buffer, size_t(n));
    if (put < size_t(n))
        markUnsound(f, fail(f->fStream.fError ? f->fStream.fError : 40));
    return int32_t(put);
}

int CKseek(CKfile* f, int64_t offset, int whence) {
    if (!held(f))
        return fail(42);
    int64_t target;
    switch (whence) {
    case 0: target = offset; break;
    case 1: target = f->fStream.fPos + offset; break;
    case 2:
        if (f->fStream.fSize < 0)
            return fail(28);
        target = f->fStream.fSize - offset;
        break;
    default: return fail(42);
    }
    return f->fStream.seekTo(target);
}

int64_t CKtell(CKfile* f) {
    if (!held(f)) {
        fail(42);
        return -1;
    }
    return f->fStream.fPos;
}

int CKputs(CKfile* f, const char* text) {
    if (!held(f) || !text)
        return fail(42);
    const size_t n = std::strlen(text);
    if (f->level().fId != 0)
        return CKput(f, text, int32_t(n + 1));
    return writeAll(f, text, n);
}

int CKbgnget(CKfile* f, int32_t* id, int32_t* size) {
    if (!held(f))
        return fail(42);
    CkLevel& l = f->level();
    if (l.fId != 0 && (l.fFlags & kHeaderRead)) {
        if (id)
            *id = int32_t(l.fId);
        if (size)
            *size = int32_t(l.fSize);
        return (l.fFlags & kClassGroup) ? fail(31) : 0;
    }
    if (l.fEnded)
        return fail(1);
    const int64_t limit = levelLimit(l);
    const int64_t room = limit - f->fStream.fPos;
    if (room <= 0) {
        l.fEnded = true;
        return fail(1);
    }
    if (room < 8) {
        if (l.fEnd >= 0) {
            // Too few bytes for a header before the group's end is damage, unless the file
            // itself ends first: then it was cut.
            int64_t there = bytesLeft(f);
            if (there < 0) {
                unsigned char rest[8];
                there = int64_t(readRaw(f, rest, size_t(room)));
            }
            return fail(there < room ? 8 : 5);
        }
        l.fEnded = true; // a few stray bytes after the last group
        return fail(1);
    }
    unsigned char header[8];
    const int64_t headerPos = f->fStream.fPos;
    const size_t got = readRaw(f, header, 8);
    if (got == 0) {
        // The end of the file ends the file, and a group that only its parent's end closes;
        // inside a group of declared size, or one that awaits its GEND, the file was cut.
        if (f->fDepth > 0 &&
            (l.fEnd >= 0 || f->fLevels[size_t(f->fDepth - 1)].fSize == kSizeStream))
            return fail(8);
        l.fEnded = true;
        return fail(1);
    }
    if (got < 8) {
        // A header begun and not finished was cut. At the top level the end of the file is the
        // normal end of the input, so the cut must not be told as "file incomplete" there.
        // Zero bytes cannot begin a top-level header: they are padding some writers leave.
        // The bytes are given back, so that the position tells where the cut header begins.
        if (f->fDepth == 0 &&
            std::any_of(header, header + got, [](unsigned char c) { return c; })) {
            f->fStream.unread(header, got);
            return fail(f->fStream.fSeekable ? 9 : 7);
        }
        if (f->fDepth == 0) {
            l.fEnded = true;
            return fail(1);
        }
        return fail(8); // a header cut short inside a group is damage, not its end
    }
    const uint32_t cid = getBE32(header);
    uint32_t csize = getBE32(header + 4);
    const bool top = f->fDepth == 0;
    bool rescanned = false;
    if (f->fRead && (cid == ckId("FRAM") || cid == ckId("GRUP") || cid == ckId("SHAP"))) {
        // Old writers left these sizes unreliable: the chunk runs up to the next of them at an
        // even offset within the next 4 KiB, or over what could be read.
        const size_t ahead = size_t(std::min<int64_t>(4096, room - 8));
        if (f->fScratch.size() < ahead)
            f->fScratch.resize(ahead);
        const size_t read = readRaw(f, f->fScratch.data(), ahead);
        size_t length = read;
        for (size_t k = 0; k + 4 <= read; k += 2) {
            const uint32_t w = getBE32(f->fScratch.data() + k);
            if (w == ckId("FRAM") || w == ckId("GRUP") || w == ckId("SHAP")) {
                length = k;
                break;
            }
        }
        f->fStream.unread(f->fScratch.data(), read);
        csize = uint32_t(length);
        rescanned = true;
    }
    if (sizeKnown(csize) && int64_t(csize) + 8 > room)
        return fail(16);
    // The four values from 0x80000000 are markers; only two of them may stand on a chunk.
    if (!sizeKnown(csize) && csize > kSizeStream + 1)
        return fail(top ? 12 : 16);
    if (csize == kSizeEndMarker || csize == kSizeStream + 1)
        return fail(35);
    const CkClass cls = classifyId(cid);
    if (cls.fError)
        return fail(cls.fError);
    if (top && !(cls.fFlags & kClassTopLevel))
        return fail(12);
    if ((cls.fFlags & kClassProp) && !(l.fGroupFlags & kClassList))
        return fail(14);
    if (cid == ckId("GEND")) {
        if (csize != 0)
            return fail(18);
        // The enclosing group's length runs from its type word through this chunk.
        CkLevel& outer = f->fLevels[size_t(f->fDepth - 1)];
        const int64_t length = f->fStream.fPos - outer.fDataStart;
        if (outer.fSize == kSizePlaceholder)
            outer.fSize = uint32_t(length);
        else if (sizeKnown(outer.fSize) && int64_t(outer.fSize) != length)
            return fail(19);
        l.fEnded = true;
        return fail(1);
    }
    if (cid == ckId("PATH") || cid == ckId("INCL"))
        return fail(10);
    if (cls.fFlags & kClassGroup) {
        if (csize == 0)
            csize = kSizePlaceholder; // closed by GEND or by the end of its parent
        if (sizeKnown(csize) && csize < 4)
            return fail(5);
    } else if (csize == kSizePlaceholder) {
        return fail(27);
    }
    l.fId = cid;
    l.fSize = csize;
    l.fType = 0;
    l.fFlags = cls.fFlags | kHeaderRead;
    l.fHeaderPos = headerPos;
    l.fDataStart = f->fStream.fPos;
    l.fMarkerAt = -1;
    l.fCheckedTo = l.fDataStart;
    // A rescanned chunk ends exactly where the next one begins: it has no padding.
    l.fAlignMask = rescanned ? 0 : std::max(l.fGroupAlign, cls.fAlignMask);
    if (id)
        *id = int32_t(cid);
    if (size)
        *size = int32_t(csize);
    if (cls.fFlags & kClassGroup) {
        unsigned char type[4];
        if (room - 8 < 4 || readRaw(f, type, 4) != 4) {
            clearChunk(l);
            return fail(top ? shortfall(f, headerPos, f->fStream.fPos) : 8);
        }
        l.fType = getBE32(type);
        return fail(31);
    }
    return 0;
}

int32_t CKget(CKfile* f, void* buffer, int32_t n) {
    if (!held(f) || n < 0 || (n > 0 && !buffer)) {
        fail(42);
        return 0;
    }
    CkLevel& l = f->level();
    if (l.fId == 0) {
        fail(26);
        return 0;
    }
    int64_t end = chunkEnd(l);
    bool stopped = false; // the data of a chunk of unknown length end without their marker
    if (endsAtMarker(l))
        end = dataEndBefore(f, l, f->fStream.fPos + n, stopped);
    else if (end < 0)
        end = levelLimit(l);
    const int64_t left = std::max<int64_t>(end - f->fStream.fPos, 0);
    size_t want = size_t(n);
    bool past = false;
    if (int64_t(want) > left) {
        want = size_t(left);
        past = true;
    }
    const size_t got = readRaw(f, buffer, want);
    if (got < want || (stopped && end < levelLimit(l)))
        fail(got == 0 ? 8 : f->fStream.fSeekable ? 9 : 7);
    else if (stopped)
        fail(15);
    else if (past)
        fail(13);
    return int32_t(got);
}

int CKendget(CKfile* f) {
    if (!held(f))
        return fail(42);
    CkLevel& l = f->level();
    if (l.fId == 0)
        return fail(26);
    if (l.fFlags & kClassGroup)
        return CKskipgroup(f);
    int rc = 0;
    if (l.fFlags & kClassReserved) {
        // nothing to skip
    } else if (sizeKnown(l.fSize)) {
        // The padding of the last chunk may be missing in a group of known size; never move
        // past the group's end for it.
        const int64_t dataEnd = l.fDataStart + int64_t(l.fSize);
        const int64_t target =
            std::min(l.fDataStart + roundUp(l.fSize, l.fAlignMask), levelLimit(l));
        rc = skipData(f, l.fDataStart, dataEnd, std::max(target, dataEnd));
    } else {
        rc = skipToEndMarker(f, l);
    }
    clearChunk(l);
    return rc ? fail(rc) : 0;
}

int CKbgnrgroup(CKfile* f, int32_t* id, int32_t* type) {
    if (!held(f))
        return fail(42);
    CkLevel& l = f->level();
    if (l.fId == 0) {
        const int rc = CKbgnget(f, nullptr, nullptr);
        if (rc == 0)
            return fail(32);
        if (rc != 31)
            return rc;
    } else if (!(l.fFlags & kClassGroup)) {
        return fail(32);
    }
    CkLevel& cur = f->level();
    if (id)
        *id = int32_t(cur.fId);
    if (type)
        *type = int32_t(cur.fType);
    return pushLevel(f);
}

int CKendrgroup(CKfile* f) {
    if (!held(f))
        return fail(42);
    if (f->fDepth == 0)
        return fail(25);
    const int saved = ckerrno;
    const int base = f->fDepth;
    const CkLevel& outer = f->fLevels[size_t(base - 1)];
    if (!sizeKnown(outer.fSize)) {
        // No size to jump by: walk every remaining chunk, going through nested groups of
        // unknown length level by level rather than by recursion.
        for (;;) {
            CkLevel& l = f->level();
            if (l.fId != 0) {
                const int rc = (l.fFlags & kClassGroup) ? pushLevel(f) : CKendget(f);
                if (rc)
                    return rc;
                continue;
            }
            const int rc = CKbgnget(f, nullptr, nullptr);
            if (rc == 31) {
                if (sizeKnown(f->level().fSize)) {
                    const int r2 = f->fStream.seekTo(f->level().fDataStart + f->level().fSize);
                    clearChunk(f->level());
                    if (r2)
                        return fail(r2);
                }
                continue;
            }
            if (rc == 0)
                continue;
            if (rc != 1)
                return rc;
            if (f->fDepth == base)
                break;
            if (const int r3 = leaveReadLevel(f))
                return r3;
        }
    }
    ckerrno = saved; // meeting the end is how the walk stops, not a failure
    return leaveReadLevel(f);
}

int CKskipgroup(CKfile* f) {
    const int rc = CKbgnrgroup(f, nullptr, nullptr);
    return rc ? rc : CKendrgroup(f);
}

void* CKbgnread(CKfile* f, int32_t n) {
    if (!held(f)) {
        fail(42);
        return nullptr;
    }
    if (n < 0) {
        fail(16);
        return nullptr;
    }
    CkLevel& l = f->level();
    CkStream& s = f->fStream;
    const int64_t start = s.fPos;
    // What the caller may ask for is bounded by what was declared: the rest of the current
    // chunk (up to its end marker when its length is unknown), else of the group being read.
    // Asking for more is the caller's size error (16). Data that end before what was declared
    // are a cut file, reported by the shortfall codes.
    int64_t declared = -1;
    bool stopped = false;
    if (endsAtMarker(l)) {
        const int64_t end = dataEndBefore(f, l, start + n, stopped);
        if (stopped && end >= levelLimit(l)) {
            fail(15); // the group ends without the chunk's marker
            return nullptr;
        }
        declared = stopped ? start + n : end; // a cut before any marker: the shortfall tells it
    } else if (l.fId != 0) {
        declared = chunkEnd(l);
    } else if (l.fEnd >= 0) {
        declared = l.fEnd;
    }
    if (declared >= 0 && int64_t(n) > declared - start) {
        fail(16);
        return nullptr;
    }
    // Where the handle knows how much it still holds, a request beyond it is either a size error
    // (nothing declared more) or a cut file: what is there is consumed, as a short read would,
    // and nothing is allocated for it.
    const int64_t left = bytesLeft(f);
    if (left >= 0 && int64_t(n) > left) {
        if (declared < 0) {
            fail(16);
            return nullptr;
        }
        const int rc = s.seekTo(start + left);
        fail(rc ? rc : shortfall(f, start, start + left));
        return nullptr;
    }
    if (s.fKind == CkStream::kMemory) {
        void* p = s.fBase + s.fPos;
        s.fPos += n;
        return p;
    }
    // On a stream, grow with what actually arrives (doubling from 4 KiB), so that a size claimed
    // by a stream of unknown length never makes us allocate much more than the data that exist.
    size_t have = 0;
    const size_t want = size_t(n);
    while (have < want) {
        const size_t step = std::min<size_t>(want - have, std::max<size_t>(have, 4096));
        if (f->fScratch.size() < have + step)
            f->fScratch.resize(have + step);
        const size_t got = readRaw(f, f->fScratch.data() + have, step);
        have += got;
        if (got < step) {
            if (declared < 0) {
                // Nothing declared these bytes: the request was larger than the stream; give
                // them back, as a size error consumes nothing.
                s.unread(f->fScratch.data(), have);
                fail(16);
            } else {
                fail(have == 0 ? 8 : s.fSeekable ? 9 : 7);
            }
            return nullptr;
        }
    }
    if (f->fScratch.empty())
        f->fScratch.resize(1);
    return f->fScratch.data();
}

void* CKgetchunk(CKfile* f, int32_t* id, int32_t* size) {
    if (!held(f)) {
        fail(42);
        return nullptr;
    }
    if (f->fDepth == 0) {
        fail(25);
        return nullptr;
    }
    int32_t cid = 0, csize = 0;
    const int rc = CKbgnget(f, &cid, &csize);
    if (rc != 0)
        return nullptr;
    if (!sizeKnown(uint32_t(csize))) {
        CKendget(f);
        fail(16);
        return nullptr;
    }
    void* data = CKbgnread(f, csize);
    if (!data) {
        const int saved = ckerrno;
        clearChunk(f->level());
        fail(saved);
        return nullptr;
    }
    if (CKendget(f) != 0)
        return nullptr;
    if (id)
        *id = cid;
    if (size)
        *size = csize;
    return data;
}

int CKbgnput(CKfile* f, int32_t id, int32_t size) {
    if (!held(f))
        return fail(42);
    CkLevel& l = f->level();
    if (l.fId != 0)
        return fail(29);
    const uint32_t cid = uint32_t(id);
    const CkClass cls = classifyId(cid);
    if (cls.fError || (cls.fFlags & kClassReserved))
        return fail(34);
    if (f->fDepth == 0 && !(cls.fFlags & kClassTopLevel))
        return fail(12);
    if ((cls.fFlags & kClassProp) && !(l.fGroupFlags & kClassList))
        return fail(14);
    if (size >= 0 && f->fDepth > 0) {
        const CkLevel& outer = f->fLevels[size_t(f->fDepth - 1)];
        const int64_t outerEnd = chunkEnd(outer);
        if (outerEnd >= 0 && int64_t(size) + 8 > outerEnd - f->fStream.fPos)
            return fail(13);
    }
    const uint32_t word = size >= 0              ? uint32_t(size)
                          : f->fStream.fSeekable ? kSizePlaceholder
                                                 : kSizeStream;
    const int64_t headerPos = f->fStream.fPos;
    if (const int rc = writeHeader(f, cid, word))
        return rc;
    l.fId = cid;
    l.fSize = word;
    l.fType = 0;
    l.fFlags = cls.fFlags | kBeingWritten;
    l.fHeaderPos = headerPos;
    l.fDataStart = f->fStream.fPos;
    l.fAlignMask = std::max(l.fGroupAlign, cls.fAlignMask);
    return 0;
}

int CKput(CKfile* f, const void* buffer, int32_t n) {
    if (!held(f) || n < 0 || (n > 0 && !buffer))
        return fail(42);
    CkLevel& l = f->level();
    if (l.fId == 0)
        return fail(26);
    if (sizeKnown(l.fSize) && int64_t(n) > l.fDataStart + l.fSize - f->fStream.fPos)
        return fail(13);
    return writeAll(f, buffer, size_t(n));
}

int CKendput(CKfile* f) {
    if (!held(f))
        return fail(42);
    CkLevel& l = f->level();
    if (l.fId == 0)
        return fail(26);
    const int64_t written = f->fStream.fPos - l.fDataStart;
    const bool group = l.fFlags & kClassGroup;
    int rc = 0;
    if (sizeKnown(l.fSize)) {
        if (written != int64_t(l.fSize))
            rc = fail(16);
        else if (!group)
            rc = writeZeros(f, roundUp(written, l.fAlignMask) - written);
    } else if (l.fSize == kSizePlaceholder) {
        if (written > kTopLevelLimit) {
            rc = fail(16);
        } else {
            unsigned char word[4];
            putBE32(word, uint32_t(written));
            rc = f->fStream.patch(l.fHeaderPos + 4, word);
            if (!rc && !group)
                rc = writeZeros(f, roundUp(written, l.fAlignMask) - written);
        }
    } else if (!group) {
        rc = writeZeros(f, roundUp(written, std::max<uint32_t>(l.fAlignMask, 3)) - written);
        if (!rc)
            rc = writeHeader(f, ckId("EOVC"), kSizeEndMarker);
    }
    clearChunk(l);
    return rc ? markUnsound(f, fail(rc)) : 0;
}

int CKbgngroup(CKfile* f, int32_t id, int32_t type) {
    if (!held(f))
        return fail(42);
    if (type < 0)
        return fail(3);
    if (!(classifyId(uint32_t(id)).fFlags & kClassGroup))
        return fail(3);
    if (f->fDepth + 1 > kMaxDepth)
        return fail(6);
    if (const int rc = CKbgnput(f, id, -1))
        return rc;
    unsigned char word[4];
    putBE32(word, uint32_t(type));
    if (const int rc = CKput(f, word, 4))
        return rc;
    f->level().fType = uint32_t(type);
    return pushLevel(f);
}

int CKendgroup(CKfile* f) {
    if (!held(f))
        return fail(42);
    if (f->fDepth == 0)
        return fail(25);
    int rc = 0;
    if (f->level().fId != 0)
        rc = CKendput(f);
    const CkLevel& outer = f->fLevels[size_t(f->fDepth - 1)];
    if (outer.fSize == kSizeStream) {
        const int r2 = writeHeader(f, ckId("GEND"), 0);
        rc = rc ? rc : r2;
    }
    --f->fDepth;
    const int r3 = CKendput(f);
    rc = rc ? rc : r3;
    return rc ? fail(rc) : 0;
}

void* CKbgnwrite(CKfile* f, int32_t n) {
    if (!held(f)) {
        fail(42);
        return nullptr;
    }
    f->fWriteArea = 0;
    f->fAreaChunk = false;
    if (n < 0) {
        fail(16);
        return nullptr;
    }
    CkStream& s = f->fStream;
    if (s.fKind == CkStream::kMemory) {
        if (s.fSize >= 0 && int64_t(n) > s.fSize - s.fPos) {
            fail(16);
            return nullptr;
        }
        f->fWriteArea = size_t(n);
        f->fWriteInPlace = true;
        return s.fBase + s.fPos;
    }
    // Eight bytes more than asked, so that a chunk header can travel with its data.
    if (f->fScratch.size() < size_t(n) + 8)
        f->fScratch.resize(size_t(n) + 8);
    f->fWriteArea = size_t(n);
    f->fWriteInPlace = false;
    return f->fScratch.data();
}

int CKendwrite(CKfile* f, int32_t n) {
    if (!held(f))
        return fail(42);
    if ((f->fWriteArea == 0 && n != 0) || f->fAreaChunk)
        return fail(16); // no area, or one that CKendputchunk must commit
    const size_t area = f->fWriteArea;
    if (n < 0 || size_t(n) > area + 8)
        return fail(16);
    size_t count = n == 0 ? area : size_t(n);
    f->fWriteArea = 0;
    if (count == 0)
        return 0;
    CkStream& s = f->fStream;
    CkLevel& l = f->level();
    if (l.fId != 0 && sizeKnown(l.fSize) && int64_t(count) > l.fDataStart + l.fSize - s.fPos)
        return fail(13);
    if (f->fWriteInPlace) {
        // The bytes are already in place; the commit only moves the position over them.
        if (s.fSize >= 0 && int64_t(count) > s.fSize - s.fPos)
            return fail(13);
        s.fPos += int64_t(count);
        s.fHighWater = std::max(s.fHighWater, s.fPos);
        return 0;
    }
    if (count > f->fScratch.size())
        return fail(16);
    return writeAll(f, f->fScratch.data(), count);
}

void CKexit(int status) {
    while (CKfile* f = foundation::detail::firstOpenFile())
        CKclose(f);
    std::exit(status);
}

const char* CKbasename(const char* path) {
    if (!path)
        return nullptr;
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    return base;
}

void CKprgname(const char* path) {
    theProgramName = path ? CKbasename(path) : "";
}

void CKprgerror(const char* file) {
    if (isStateCode(ckerrno))
        return;
    std::fprintf(foundation::platform::errorStream(), "%s%s", theProgramName.c_str(),
                 file ? ", file " : "");
    CKperror(file ? CKbasename(file) : nullptr);
}

const char* CKerrordetail() {
    return theHasErrorDetail ? theErrorDetail.c_str() : "";
}

CKfile* foundation::detail::openWithSearchPath(const char* name, const char* mode,
                                               const std::string& list) {
    theThreadSearchPath = &list;
    CKfile* f = CKopen(name, mode);
    theThreadSearchPath = nullptr;
    return f;
}

const char* CKsetpath(const char* list) {
    thePreviousSearchPath = theSearchPath;
    theSearchPath = list ? list : "";
    return thePreviousSearchPath.c_str();
}

namespace {

std::string theCatchName;
bool theSilentCatch = false;

/// The clean-up of an interrupted or failing program: every handle is closed without finishing
/// its writes, since the data in flight cannot be trusted.
void closeAllUnfinished() {
    while (theOpenFiles) {
        theOpenFiles->fWrite = false;
        CKclose(theOpenFiles);
    }
}

extern "C" void ckOnInterrupt(int) {
    closeAllUnfinished();
    std::_Exit(1);
}

extern "C" void ckOnFault(int number) {
    const bool debugging = std::getenv("CKDEBUG") != nullptr;
    if (!theSilentCatch || debugging) {
        std::FILE* out = foundation::platform::errorStream();
        if (theCatchName.empty())
            std::fputc('\n', out);
        else
            std::fprintf(out, "\n%s : ", theCatchName.c_str());
        const char* name =
            number >= 1 && number <= 32 ? foundation::platform::signalName(number) : nullptr;
        std::fprintf(out, "(%d) %s - %s\n\n", number, name ? name : "unknown signal",
                     debugging ? "core dumped" : "quitting");
        std::fflush(out);
    }
    closeAllUnfinished();
    if (debugging) {
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    }
    std::_Exit(1);
}

} // namespace

void CKcatchall(const char* program) {
    theCatchName = program ? CKbasename(program) : "";
    std::signal(SIGINT, ckOnInterrupt);
    std::signal(SIGILL, ckOnFault);
    std::signal(SIGSEGV, ckOnFault);
}

int CKsilentcatch(int on) {
    const int previous = theSilentCatch ? 1 : 0;
    theSilentCatch = on != 0;
    return previous;
}
