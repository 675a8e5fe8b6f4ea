// TiffFile is the object form of a chunk file: it owns one chunk-file handle and offers typed
// chunk input and output, buffered group writing and a callback-driven parser. Results and
// failures are those of the CK functions, passed on unchanged, with `ckerrno` set as they set it.
//
// Copies of a TiffFile share one handle: closing through any copy closes it for all, and the
// last copy to go closes it when nobody has. Buffered group writing collects a group's chunks in
// memory so that the group is written with known sizes (no placeholder to patch, nothing to seek
// back to); its state is process-wide, as the chunk library's is.
#pragma once

#include <foundation/core/api.h>
#include <foundation/iff/TiffTag.h>
#include <foundation/iff/chunkFile.h>

#include <cstdint>
#include <memory>

class TiffFile;

/// The object form of the parser's callbacks: three method sets, one of them in use.
class FOUNDATION_API TiffParserCallback {
public:
    TiffParserCallback() noexcept = default;
    virtual ~TiffParserCallback();

    virtual int iffVListMethod1(TiffFile& file, TiffTag id, TiffTag type);
    virtual int iffVFormMethod1(TiffFile& file, TiffTag id, TiffTag type);
    virtual int iffVLeafMethod1(TiffFile& file, TiffTag id, int32_t size);
    virtual int iffVListMethod2(TiffFile& file, TiffTag id, TiffTag type);
    virtual int iffVFormMethod2(TiffFile& file, TiffTag id, TiffTag type);
    virtual int iffVLeafMethod2(TiffFile& file, TiffTag id, int32_t size);
    virtual int iffVListMethod3(TiffFile& file, TiffTag id, TiffTag type);
    virtual int iffVFormMethod3(TiffFile& file, TiffTag id, TiffTag type);
    virtual int iffVLeafMethod3(TiffFile& file, TiffTag id, int32_t size);

    /// Selects the method set (1, 2 or 3; any other number makes every dispatcher answer 0).
    void setMethodsToUse(int set) noexcept { fMethodsToUse = set; }
    int methodsToUse() const noexcept { return fMethodsToUse; }

    /// The list method of the set in use, or 0.
    int iffListMethod(TiffFile& file, TiffTag id, TiffTag type);
    /// The form method of the set in use, or 0.
    int iffFormMethod(TiffFile& file, TiffTag id, TiffTag type);
    /// The leaf method of the set in use, or 0.
    int iffLeafMethod(TiffFile& file, TiffTag id, int32_t size);

private:
    int fMethodsToUse = 1;
};

/// A form or list callback: the group's identifier and type.
using TiffGroupCallback = int (*)(TiffFile& file, TiffTag id, TiffTag type);
/// A leaf callback: the chunk's identifier and size.
using TiffLeafCallback = int (*)(TiffFile& file, TiffTag id, int32_t size);

/// A chunk file and its parser callbacks.
class FOUNDATION_API TiffFile {
public:
    /// Whether chunks are being collected in memory; set with setBufferingMode.
    static bool fsNeedToBufferData;
    /// Past this many buffered bytes buffering switches off and the group is written as it goes.
    static constexpr int64_t kBufferLimit = 65536;

    TiffFile() noexcept = default;
    /// Opens `name` with `mode` as open() does.
    TiffFile(const char* name, const char* mode);
    TiffFile(const TiffFile&) = default;
    TiffFile& operator=(const TiffFile&) = default;
    /// Closes the handle when this is its last holder and it is still open.
    ~TiffFile();

    // ---- opening and state ----

    /// Opens with CKopen; whether a handle was obtained. The handle held before is let go (and
    /// closed when no copy holds it any more).
    bool open(const char* name, const char* mode);
    /// Closes the handle (for every copy) and opens `name` in its place, so that copies see the
    /// new file too. False with 24 ("invalid access mode") for a bad mode, changing nothing.
    bool reopen(const char* name, const char* mode);
    /// Closes with CKclose: 0, -1 when closing failed or nothing was open.
    int close();
    /// Closes without finishing pending writes (no size is patched): 0, or -1.
    int quickClose();
    /// Whether a handle is held.
    bool isActive() const noexcept { return handle() != nullptr; }
    /// Adopts `handle`, which the file (and its copies) now own; the handle held before is let go
    /// as open() lets it go.
    void initInheritance(CKfile* handle);
    /// The handle, or null.
    CKfile* handle() const noexcept { return fHandle ? fHandle->fFile : nullptr; }

    int error() const { return CKerror(); }
    void perror(const char* prefix) const { CKperror(prefix); }
    int flush() { return CKflush(handle()); }
    int seek(int64_t offset, int whence) { return CKseek(handle(), offset, whence); }
    int64_t tell() const { return CKtell(handle()); }
    /// Marks the file to be removed when it is closed, or clears the mark (see CKsettmp).
    int setTmp(bool on) { return CKsettmp(handle(), on ? 1 : 0); }
    /// Whether the file's stream is a terminal (never for memory or mapped files).
    bool isTtyFile() const;
    /// Whether `name` names a terminal (see CKistty).
    static bool isTty(const char* name) { return CKistty(name) != 0; }
    /// The bytes in the scratch buffers of this file's handle (of all open handles when none is
    /// held); through `handleBytes`, those of the handle records.
    int64_t memoryInfo(int64_t* handleBytes) const { return CKmemoryinfo(handle(), handleBytes); }

    /// The four bytes of `value` in reverse order.
    static constexpr uint32_t swapWord(uint32_t value) noexcept { return __builtin_bswap32(value); }
    /// The two bytes of `value` in reverse order.
    static constexpr uint16_t swapHalf(uint16_t value) noexcept { return __builtin_bswap16(value); }

    // ---- raw and chunk input ----

    int32_t read(void* buffer, int32_t n) { return CKread(handle(), buffer, n); }
    int32_t get(void* buffer, int32_t n) { return CKget(handle(), buffer, n); }
    void* beginRead(int32_t n) { return CKbgnread(handle(), n); }
    /// Gives `n` bytes back to the stream (see CKunread).
    int unread(const void* bytes, int32_t n) { return CKunread(handle(), bytes, n); }
    /// Gives `n` bytes back to the current chunk (see CKunget).
    int unget(const void* bytes, int32_t n) { return CKunget(handle(), bytes, n); }
    /// The next chunk header at this level (see CKbgnget).
    int beginGet(TiffTag* id, int32_t* size);
    int endGet() { return CKendget(handle()); }
    /// The next `n` bytes of the current chunk, valid until the next such call; null with 26
    /// without a current chunk, or as CKbgnread.
    void* sharedGet(int32_t n);
    /// The whole next chunk in the handle's scratch buffer (see CKgetchunk).
    void* getChunk(TiffTag* id, int32_t* size);
    /// The whole next chunk in a new block the caller releases with free(); null with 25 outside
    /// a group, 16 for a chunk of unknown size, 33 when no block can be had.
    void* readChunk(TiffTag* id, int32_t* size);
    int beginReadGroup(TiffTag* id, TiffTag* type);
    int endReadGroup() { return CKendrgroup(handle()); }
    int skipGroup() { return CKskipgroup(handle()); }
    /// Reads characters up to and including a line feed or carriage return, or until `n` - 1
    /// characters, inside a chunk through CKget and outside through CKread, and terminates them.
    /// Null when `n` is below 2 or nothing could be read.
    char* getString(char* buffer, int n);

    // ---- raw and chunk output ----

    int32_t write(const void* buffer, int32_t n) { return CKwrite(handle(), buffer, n); }
    void* beginWrite(int32_t n) { return CKbgnwrite(handle(), n); }
    int endWrite(int32_t n) { return CKendwrite(handle(), n); }
    /// Opens (or for negative `n` closes) a gap at the position of a memory file (see CKinsert).
    int insertBytes(int32_t n) { return CKinsert(handle(), n); }
    /// Room for a whole chunk of `size` bytes (see CKbgnputchunk).
    void* beginWriteBufferedChunk(TiffTag id, int32_t size) {
        return CKbgnputchunk(handle(), int32_t(id.value()), size);
    }
    int endWriteBufferedChunk(int32_t n) { return CKendputchunk(handle(), n); }
    /// Starts a group; with buffering on, only remembers it while its chunks are collected.
    int beginWriteGroup(TiffTag id, TiffTag type);
    /// Ends a group; a collected group is written now, with its size known.
    int endWriteGroup();
    /// Starts a chunk; with buffering on it is collected in memory (`size` is then unused).
    int beginPut(TiffTag id, int32_t size);
    int put(const void* bytes, int32_t n);
    /// Writes `text` with its terminating zero byte.
    int putString(const char* text);
    /// Writes `n` characters of `text` and a zero byte.
    int putString(const char* text, int32_t n);
    /// Ends a chunk; a collected chunk outside a collected group is written now.
    int endPut();
    /// Header, data and end in one call; 16 for a negative size.
    int putChunk(TiffTag id, int32_t size, const void* bytes);
    /// Switches buffered group writing on or off for the whole process.
    static void setBufferingMode(bool on) noexcept { fsNeedToBufferData = on; }
    /// Releases every chunk buffer.
    static void freeBuffers();

    // ---- typed chunks ----

    /// A chunk of `size` + 4 bytes: the type word in machine (little-endian) order, then the
    /// bytes. 16 for a negative size.
    int putTypedChunk(TiffTag id, int32_t size, const void* bytes, int32_t type);
    /// As getChunk, giving the type word and the size without it, and returning the bytes after
    /// the type word; null with 16 for a chunk shorter than a type word.
    void* getTypedChunk(TiffTag* id, int32_t* size, int32_t* type);
    /// As readChunk, with the type word taken off as getTypedChunk does: the new block (released
    /// with free()) starts with the bytes after the type word.
    void* readTypedChunk(TiffTag* id, int32_t* size, int32_t* type);

    // ---- parsing ----

    void setFormCallback(TiffGroupCallback callback) noexcept { fFormCallback = callback; }
    void setListCallback(TiffGroupCallback callback) noexcept { fListCallback = callback; }
    void setLeafCallback(TiffLeafCallback callback) noexcept { fLeafCallback = callback; }
    /// Uses the methods of `callback` (not owned) in place of the three functions; null goes
    /// back to the functions.
    void setCallbackObject(TiffParserCallback* callback) noexcept { fCallbackObject = callback; }
    /// Parses from the current level to its end: 0 when all was parsed, else the result that
    /// stopped it (recorded in `ckerrno` unless it is 47, "internal break").
    int parse();
    /// As parse, from inside a callback, answering 1 (not 0) when the level ended.
    int endParse();

private:
    /// The handle shared by copies; an explicit close empties it for every copy.
    struct Shared {
        CKfile* fFile = nullptr;
        ~Shared();
    };

    int parseLevel(bool top);
    int leaf(TiffTag id, int32_t size);
    int group(TiffTag id, TiffTag type, bool list);
    void adopt(CKfile* file);

    std::shared_ptr<Shared> fHandle;
    TiffGroupCallback fFormCallback = nullptr;
    TiffGroupCallback fListCallback = nullptr;
    TiffLeafCallback fLeafCallback = nullptr;
    TiffParserCallback* fCallbackObject = nullptr;
};
