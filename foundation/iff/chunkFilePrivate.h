// The inside of a chunk-file handle: the big-endian helpers, the identifier classes, the level
// stack and the byte stream. The stream is one concrete type that switches on its kind once per
// transfer (never per byte): memory and mapped files are served with a copy, everything else
// (files, descriptors, pipes to commands, filters) through a stdio stream.
#pragma once

#include <foundation/iff/chunkFile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace foundation::detail {

/// Big-endian 32-bit words, the only byte order the format knows.
inline uint32_t getBE32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void putBE32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
/// The identifier of four characters, first character most significant.
constexpr uint32_t ckId(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

constexpr uint32_t kSizeEndMarker = 0x80000000u;   // size word of EOVC
constexpr uint32_t kSizePlaceholder = 0x80000001u; // unknown, patched on a seekable file
constexpr uint32_t kSizeStream = 0x80000002u;      // unknown, closed by EOVC or GEND
constexpr int64_t kUnknownFileSize = -16;
constexpr int64_t kTopLevelLimit = 0x7FFFFFF0;
/// Deeper nesting than this is refused: real files nest a few levels, hostile ones millions.
constexpr int kMaxDepth = 2000;

/// Class bits of a chunk, kept in a level's flag word.
enum : uint32_t {
    kClassOrdinary = 1u << 0,
    kClassReserved = 1u << 1,
    kClassTopLevel = 1u << 2,
    kClassForm = 1u << 3,
    kClassCat = 1u << 4,
    kClassList = 1u << 5,
    kClassProp = 1u << 6,
    kClassGroup = 1u << 7, // carries a type word
    kHeaderRead = 1u << 8,
    kBeingWritten = 1u << 9,
};

/// What an identifier is: its class bits, the alignment mask it imposes (0 when it imposes
/// none), or a code when it may not be used at all (34).
struct CkClass {
    uint32_t fFlags;
    uint32_t fAlignMask;
    int fError;
};
CkClass classifyId(uint32_t id);

/// One open group (the root stands for the file itself) and the chunk current in it.
struct CkLevel {
    uint32_t fFlags = 0;      // class bits of the current chunk, header-read, being-written
    uint32_t fId = 0;         // current chunk, 0 when none
    uint32_t fSize = 0;       // its declared size or a marker
    uint32_t fType = 0;       // its type word when it is a group
    int64_t fHeaderPos = 0;   // absolute position of its header
    int64_t fDataStart = 0;   // absolute position of its data
    uint32_t fAlignMask = 0;  // padding of the current chunk
    uint32_t fGroupAlign = 1; // alignment mask that chunks at this level inherit
    uint32_t fGroupFlags = 0; // class bits of the group this level is inside
    int64_t fEnd = -1;        // absolute end of the group read here, -1 when unknown
    bool fEnded = false;      // GEND met or end reached: CKbgnget answers 1
    // An ordinary chunk of unknown length ends where its EOVC marker stands: where that was
    // found (-1 while it is not), and how far the words of its data have been found not to be it.
    int64_t fMarkerAt = -1;
    int64_t fCheckedTo = 0;
};

/// Where the bytes are. Positions are tracked here, not asked of the system.
struct CkStream {
    enum Kind { kFile, kMemory } fKind = kFile;
    std::FILE* fFile = nullptr;
    unsigned char* fBase = nullptr; // memory files
    int64_t fSize = kUnknownFileSize;
    int64_t fPos = 0;
    int64_t fHighWater = 0;
    bool fSeekable = true;
    bool fStandard = false;
    bool fReadable = true; // short forward moves may read instead of seeking
    bool fLastWrite = false, fLastRead = false;
    std::vector<unsigned char> fPushBack; // bytes given back, read again before the stream's
    size_t fPushAt = 0;
    size_t pushed() const { return fPushBack.size() - fPushAt; }
    int fError = 0; // why the last write fell short

    /// Reads up to n bytes, retrying interruptions; the count read.
    size_t read(void* buffer, size_t n);
    /// Writes up to n bytes; the count written (short at a memory bound or on a system error).
    size_t write(const void* buffer, size_t n);
    /// Moves to an absolute position; 0 or a code.
    int seekTo(int64_t pos);
    /// Overwrites 4 bytes at an earlier position, keeping the current one; 0 or 40.
    int patch(int64_t at, const unsigned char word[4]);
    /// Gives bytes back to be read again.
    void unread(const unsigned char* bytes, size_t n);
};

/// The thread of a filter: copies everything from `fSource` into `fTarget`, then closes both, so
/// that the program at the other end sees the end of its input.
struct CkPump {
    CkStream fSource;
    std::FILE* fTarget = nullptr;
    int fError = 0; // 0, 7 (the reader went away) or 40; read only after the thread is joined
    bool fWriting = false; // feeds the file: its failures are the handle's
    std::thread fThread;
};

/// A child process of a pipe or filter; one that the handle feeds must end successfully.
struct CkChild {
    int fPid = -1;
    bool fFed = false;
};

/// Opens `name` with every form: commands, descriptors, memory, mapped files, hosts, then the
/// plain names; afterwards the compression filters and the temporary copies of non-seekable
/// handles opened for updating. 0 or the code (also in ckerrno).
int openNameForms(CKfile* f, const char* name, const char* mode);
/// The plain names: the standard streams and files (relative names read through the search list).
int openPlainName(CKfile* f, const char* name, const char* mode);
/// Releases what the name forms hold once the chunks are finished: copies a temporary file to its
/// destination, closes the stream, joins the filter threads, waits for the children, unmaps a
/// mapped file and removes a temporary-flagged file. 0 or the code of the first failure.
int closeNameForms(CKfile* f);
/// The most recently opened handle still open; the others follow through fNextOpen.
CKfile* firstOpenFile();
/// Sets `ckerrno` to `code` and returns it; forgets the detail of an earlier failure.
int failWith(int code);

/// Refuses the name forms that run a command (as CKrefusecommands does) in the calling thread
/// only, while `on` is non-zero; answers the thread's previous setting.
int refuseCommandsInThread(int on);
/// CKopen with `list` as the search list (as CKsetpath sets it) for this open only, in this
/// thread only: the process-wide list is neither used nor changed.
CKfile* openWithSearchPath(const char* name, const char* mode, const std::string& list);
/// Gives the failure just reported a sentence that says more than its code (CKerrordetail).
void setErrorDetail(const std::string& text);
/// Whether `f` is a handle the library holds open (never dereferenced when it is not).
bool isOpenHandle(const CKfile* f);

} // namespace foundation::detail

struct CKfile {
    std::string fName;
    bool fRead = false, fWrite = false;
    foundation::detail::CkStream fStream;
    std::vector<foundation::detail::CkLevel> fLevels; // [0] is the root
    int fDepth = 0;
    std::string fDirectory; // where a relative name opened for reading was found
    std::vector<unsigned char> fScratch;
    size_t fWriteArea = 0;      // bytes handed out by CKbgnwrite, 0 when none
    bool fWriteInPlace = false; // the area is the memory file itself
    bool fAreaChunk = false;    // the area holds a whole chunk (CKbgnputchunk)
    int32_t fAreaChunkId = 0;
    CKfile* fNextOpen = nullptr; // the list of open handles, for CKexit
    CKfile* fPrevOpen = nullptr;
    int fUnsound = 0; // the first write failure that left the file's structure broken

    std::string fPath;       // the file opened by name, removed on closing when temporary
    bool fTemporary = false; // CKsettmp
    bool fRemote = false;    // opened through a host driver or the remote-copy command
    bool fMapped = false;    // "mmap:": fStream is the mapping
    size_t fMappedSize = 0;
    std::vector<foundation::detail::CkChild> fChildren; // waited for on closing
    std::vector<std::unique_ptr<foundation::detail::CkPump>> fPumps;
    std::FILE* fDestination = nullptr; // where a temporary copy goes on closing
    bool fDestinationStandard = false; // ... flushed, not closed

    foundation::detail::CkLevel& level() { return fLevels[static_cast<size_t>(fDepth)]; }
};
