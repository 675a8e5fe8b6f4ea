// The IL image interface. Writing buffers the caller's lines into a band of one tile row and cuts
// each full band into tiles. On a seekable file reading holds only the tiles the requested row
// needs: the tile chunks are indexed once (headers only) and decoded on demand. On a stream they
// are decoded in file order until the row is covered, so a row asked for out of order keeps every
// tile read on the way to it (only tiles wholly on the far side of the row are let go). Every
// allocation made while reading is bounded by bytes the file actually holds (a packed tile may
// expand at most 64 times), so a header that declares a huge image costs nothing until its tiles
// prove it.
#include "foundation/iff/ILimage.h"

#include "foundation/iff/ILimagePrivate.h"
#include "foundation/iff/chunkFilePrivate.h"
#include "foundation/platform/userEnvironment.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

using foundation::detail::ckId;
using foundation::detail::getBE32;
using foundation::detail::putBE32;

namespace {

constexpr int32_t kFOR4 = int32_t(ckId("FOR4"));
constexpr int32_t kCIMG = int32_t(ckId("CIMG"));
constexpr int32_t kTBMP = int32_t(ckId("TBMP"));
constexpr int32_t kFVER = int32_t(ckId("FVER"));
constexpr int32_t kTBHD = int32_t(ckId("TBHD"));
constexpr int32_t kFLDS = int32_t(ckId("FLDS"));
constexpr int32_t kAUTH = int32_t(ckId("AUTH"));
constexpr int32_t kDATE = int32_t(ckId("DATE"));
constexpr int32_t kRGBA = int32_t(ckId("RGBA"));
constexpr int32_t kZBUF = int32_t(ckId("ZBUF"));
constexpr uint32_t kPAGE = ckId("PAGE");
constexpr uint32_t kPDEF = ckId("PDEF");

constexpr int32_t kTbhdSize = 32;

/// State flags of the handle.
enum : uint32_t {
    kHeaderWritten = 1u << 0,
    kTileGroupBegun = 1u << 1,
    kBuffersReady = 1u << 2,
    kComplete = 1u << 3,
    kTileFixed = 1u << 4,
    kHeaderRead = 1u << 5,   // the lazy header reading has run (successfully or not)
    kTilesDirect = 1u << 6,  // ILwritetile was used
    kLinesWritten = 1u << 7, // ILwriteline was used
    kTilesIndexed = 1u << 8, // the TBMP group has been scanned (seekable files)
    kNoTiles = 1u << 9,      // the image has no TBMP group
};

int fail(int code) {
    return ckerrno = code;
}
int ok() {
    return ckerrno = 0;
}

uint16_t getBE16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}
void putBE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

struct Field {
    uint32_t fTag;
    std::vector<uint8_t> fData;
};

/// A tile rectangle, inclusive corners.
struct Rect {
    int32_t x1, y1, x2, y2;
    int32_t width() const { return x2 - x1 + 1; }
    int32_t height() const { return y2 - y1 + 1; }
    bool sameAs(const Rect& o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
};

/// Where a tile's chunks lie in a seekable file.
struct TileEntry {
    Rect fRect;
    int32_t fOrder = 0;     // place in the file: overlapping tiles are laid down in this order
    int64_t fColorPos = -1; // packed data after the 8-byte tile header
    int32_t fColorSize = 0;
    int64_t fDepthPos = -1;
    int32_t fDepthSize = 0;
};

/// A decoded tile: its raw colour stream (rows, channels, planes) and raw depth stream.
struct DecodedTile {
    Rect fRect;
    int32_t fIndex = -1; // entry in the index, -1 on a stream
    int32_t fOrder = 0;  // the entry's place in the file
    bool fHasColor = false, fHasDepth = false;
    std::vector<uint8_t> fColor;
    std::vector<uint8_t> fDepth;
};

// The input converter override of ILinfilter, process-wide: set from one thread, read by every
// thread that opens an image, so both go through the lock.
struct InputConverter {
    std::mutex lock;
    std::string command;
    bool overridden = false;
};
InputConverter& inputConverter() {
    static InputConverter converter;
    return converter;
}

} // namespace

struct ILfile {
    CKfile* fCk = nullptr;
    std::string fName;
    bool fReading = false;
    bool fWriting = false;
    int32_t fVersion = kILversion;
    int32_t fWidth = 0, fHeight = 0;
    int32_t fRatioNum = 1, fRatioDen = 1;
    int32_t fFlags = 0;
    int32_t fBpc = 1;
    int32_t fTiles = 0;
    int32_t fCompression = ILZ_RLE;
    int32_t fOriginX = 0, fOriginY = 0;
    uint32_t fState = 0;
    uint32_t fCtrl = 0;
    int32_t fTileW = 0, fTileH = 0;
    int fHeaderError = 0;        // the result of reading the header
    int fWriteError = 0;         // the first failed tile write: every later write answers it
    int fIndexError = 0;         // what stopped the tile index early (a cut or damaged file)
    bool fForceStreamed = false; // tests: read a seekable file as a stream

    // writing
    std::vector<uint8_t> fBand;
    std::vector<float> fZband;
    int32_t fLinesDone = 0;
    std::vector<uint8_t> fLookups; // 4 x 256 or empty
    std::vector<uint8_t> fRaw, fPacked;
    int64_t fHeaderPos = -1;    // the TBHD chunk's header
    int64_t fPagesDataPos = -1; // the PAGE field's value in FLDS

    std::vector<Field> fFields;

    // reading
    std::vector<TileEntry> fIndex; // sorted by top row
    int32_t fMaxTileHeight = 0;
    std::vector<DecodedTile> fCache;
    std::vector<char> fCached; // per index entry: decoded in fCache
    bool fStreamEnded = false;
    int32_t fEvictBelow = 0;         // a stream may have let go of rows above this
    int32_t fEvictAbove = INT32_MAX; // ... and below this
    int32_t fNextLine = 0;
    int32_t fLastRow = -1;               // the row the cache was last loaded for (seekable files)
    int32_t fCacheMinBottom = INT32_MAX; // the lowest bottom row of a cached tile
    std::vector<uint8_t> fChunk;

    int32_t channels() const {
        return ((fFlags & ILH_Color) ? 3 : 0) + ((fFlags & ILH_Alpha) ? 1 : 0);
    }
    /// The caller's channel index of each stored channel: red, green, blue, then alpha.
    int storedChannels(int* out) const {
        int n = 0;
        if (fFlags & ILH_Color) {
            out[n++] = 2;
            out[n++] = 1;
            out[n++] = 0;
        }
        if (fFlags & ILH_Alpha)
            out[n++] = 3;
        return n;
    }
    int64_t lineBytes() const { return int64_t(fWidth) * 4 * fBpc; }
};

namespace foundation::detail {

void chooseTileSize(int32_t width, int32_t height, int32_t* tileWidth, int32_t* tileHeight) {
    int32_t w, h;
    if (width <= 4096)
        w = height > 4096 ? 512 : 64, h = height > 4096 ? 128 : 64;
    else if (width <= 8192)
        w = 256, h = 64;
    else if (width <= 16384)
        w = 1024, h = 32;
    else
        w = 2048, h = 32;
    *tileWidth = w;
    *tileHeight = h;
}

} // namespace foundation::detail

namespace {

using foundation::detail::kILmaxExpansion;
using foundation::detail::kILreadStep;

bool validSize(int64_t w, int64_t h) {
    return w >= 1 && h >= 1 && w <= kILmaxSize && h <= kILmaxSize;
}

/// Reads `size` bytes of the current chunk into `out`, growing it only as bytes arrive.
int readChunkData(CKfile* ck, int32_t size, std::vector<uint8_t>& out) {
    out.clear();
    if (size < 0)
        return fail(109);
    size_t have = 0;
    while (have < size_t(size)) {
        const size_t step = std::min<size_t>(size_t(size) - have, size_t(kILreadStep));
        out.resize(have + step);
        const int32_t got = CKget(ck, out.data() + have, int32_t(step));
        if (got <= 0 || size_t(got) < step)
            return ckerrno ? ckerrno : fail(8);
        have += size_t(got);
    }
    return 0;
}

// ---------------------------------------------------------------- header reading

/// The name as one word for /bin/sh, and for the chunk library's own word splitting, which
/// follows the same quoting: single quotes, an embedded quote written as '\''.
std::string shellQuoted(const std::string& name) {
    std::string out = "'";
    for (const char c : name) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

int openConverter(ILfile* f) {
    std::string converter;
    {
        InputConverter& setting = inputConverter();
        const std::lock_guard<std::mutex> guard(setting.lock);
        if (setting.overridden)
            converter = setting.command;
    }
    if (converter.empty()) {
        const char* env = std::getenv("ILICVT");
        converter = env && *env ? env : "toimg -s";
    }
    std::string path = f->fName;
    if (!f->fCk->fDirectory.empty())
        path = f->fCk->fDirectory + "/" + f->fName;
    std::string command = "pipe:";
    command += converter;
    command += ' ';
    command += shellQuoted(path);
    command += " stdout";
    CKclose(f->fCk);
    f->fCk = CKopen(command.c_str(), "r");
    if (!f->fCk)
        return fail(111);
    f->fCtrl |= ILC_Converted;
    return 0;
}

/// Names that cannot be given to a converter program: memory, descriptors, commands, stdin.
bool convertible(const std::string& name) {
    for (const char* prefix : {"mem:", "mmap:", "fd:", "pipe:", "|"})
        if (name.rfind(prefix, 0) == 0)
            return false;
    return name != "stdin";
}

int readFields(ILfile* f, const std::vector<uint8_t>& data) {
    size_t at = 0;
    while (at + 8 <= data.size()) {
        const uint32_t tag = getBE32(&data[at]);
        const uint32_t size = getBE32(&data[at + 4]);
        at += 8;
        if (size > data.size() - at)
            return fail(109);
        Field field{tag, std::vector<uint8_t>(data.begin() + int64_t(at),
                                              data.begin() + int64_t(at + size))};
        f->fFields.push_back(std::move(field));
        at += (size + 3) & ~size_t(3);
    }
    return 0;
}

int decodeTbhd(ILfile* f, const uint8_t* h) {
    const uint32_t width = getBE32(h), height = getBE32(h + 4);
    if (!validSize(width, height))
        return fail(106);
    const uint16_t bpc = getBE16(h + 16);
    if (bpc > 1)
        return fail(105);
    f->fWidth = int32_t(width);
    f->fHeight = int32_t(height);
    f->fRatioNum = getBE16(h + 8);
    f->fRatioDen = getBE16(h + 10);
    f->fFlags = int32_t(getBE32(h + 12) & 15);
    f->fBpc = bpc + 1;
    f->fTiles = getBE16(h + 18);
    f->fCompression = std::min(int32_t(getBE32(h + 20)), int32_t(64));
    f->fOriginX = int32_t(getBE32(h + 24));
    f->fOriginY = int32_t(getBE32(h + 28));
    return 0;
}

/// Reads up to (and enters) the TBMP group, or to the end of the CIMG group.
int readHeaderChunks(ILfile* f) {
    CKfile* ck = f->fCk;
    int32_t id = 0, size = 0, type = 0;
    bool converted = false;
    // Find the CIMG group at the top level.
    for (;;) {
        const int rc = CKbgnget(ck, &id, &size);
        if (rc == 12 || rc == 16) {
            if (converted || f->fCtrl & ILC_Converted)
                return fail(111);
            if ((f->fCtrl & ILC_NoConverter) || !convertible(f->fName))
                return fail(101);
            if (openConverter(f))
                return ckerrno;
            ck = f->fCk;
            converted = true;
            continue;
        }
        if (rc == 1)
            return fail(converted ? 111 : 100);
        if (rc != 31)
            return rc ? rc : fail(101);
        if (CKbgnrgroup(ck, &id, &type))
            return ckerrno;
        if (type == kCIMG)
            break;
        if (CKendrgroup(ck))
            return ckerrno;
    }
    bool haveHeader = false;
    for (;;) {
        const int rc = CKbgnget(ck, &id, &size);
        if (rc == 1) {
            if (!haveHeader)
                return fail(104);
            f->fState |= kNoTiles;
            return 0;
        }
        if (rc == 31) {
            if (CKbgnrgroup(ck, &id, &type))
                return ckerrno;
            if (type == kTBMP) {
                if (!haveHeader)
                    return fail(104);
                return 0;
            }
            if (CKendrgroup(ck))
                return ckerrno;
            continue;
        }
        if (rc != 0)
            return rc;
        if (id == kFVER) {
            uint8_t v[4];
            if (size != 4 || CKget(ck, v, 4) != 4)
                return fail(105);
            f->fVersion = int32_t(getBE32(v));
        } else if (id == kTBHD) {
            uint8_t h[kTbhdSize];
            if (size < kTbhdSize || CKget(ck, h, kTbhdSize) != kTbhdSize)
                return fail(105);
            if (decodeTbhd(f, h))
                return ckerrno;
            haveHeader = true;
        } else if (id == kFLDS) {
            if (readChunkData(ck, size, f->fChunk) || readFields(f, f->fChunk))
                return ckerrno;
        }
        if (CKendget(ck))
            return ckerrno;
    }
}

/// The lazy header reading: runs once, remembers its result.
int needHeader(ILfile* f) {
    if (!f)
        return fail(42);
    if (!f->fReading)
        return 0;
    if (!(f->fState & kHeaderRead)) {
        f->fState |= kHeaderRead;
        f->fHeaderError = readHeaderChunks(f);
    }
    return f->fHeaderError ? fail(f->fHeaderError) : ok();
}

// ---------------------------------------------------------------- writing

int putChunk(CKfile* ck, int32_t id, const void* data, int32_t size) {
    if (CKbgnput(ck, id, size) || (size > 0 && CKput(ck, data, size)) || CKendput(ck))
        return ckerrno ? ckerrno : fail(40);
    return 0;
}

std::string hostName() {
    // The kernel publishes the node name as a file; reading it needs no system header.
    std::string name;
    if (std::FILE* in = std::fopen("/proc/sys/kernel/hostname", "r")) {
        char buffer[256] = {};
        if (std::fgets(buffer, sizeof buffer, in))
            name = buffer;
        std::fclose(in);
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return name;
}

std::string authorText() {
    const std::string user = foundation::platform::userName();
    const std::string host = hostName();
    if (user.empty() || host.empty())
        return "Unknown";
    std::string text = user;
    text += " on ";
    text += host;
    return text;
}

std::string dateText() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // localtime_r: localtime's answer is one buffer of the process, which another thread
    // writing an image at the same moment would overwrite.
    if (!localtime_r(&now, &parts))
        parts = std::tm{};
    // Fixed English names, not the locale's: readers expect the 24 characters of
    // "Www Mmm dd hh:mm:ss yyyy" whatever language the writer's session speaks.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buffer[64];
    const int n =
        std::snprintf(buffer, sizeof buffer, "%s %s %2d %02d:%02d:%02d %04d",
                      kDays[std::clamp(parts.tm_wday, 0, 6)],
                      kMonths[std::clamp(parts.tm_mon, 0, 11)], std::clamp(parts.tm_mday, 1, 31),
                      std::clamp(parts.tm_hour, 0, 23), std::clamp(parts.tm_min, 0, 59),
                      std::clamp(parts.tm_sec, 0, 60), std::clamp(parts.tm_year + 1900, 0, 9999));
    return std::string(buffer, size_t(std::clamp(n, 0, int(sizeof buffer) - 1)));
}

int writeHeader(ILfile* f) {
    if (f->fState & kHeaderWritten)
        return fail(103);
    if (!validSize(f->fWidth, f->fHeight))
        return fail(106);
    if (!(f->fState & kTileFixed))
        foundation::detail::chooseTileSize(f->fWidth, f->fHeight, &f->fTileW, &f->fTileH);
    const int64_t tiles = int64_t((f->fHeight + f->fTileH - 1) / f->fTileH) *
                          ((f->fWidth + f->fTileW - 1) / f->fTileW);
    // The count has 16 bits; the reader finds the tiles by their chunks, not by this number.
    f->fTiles = int32_t(std::min<int64_t>(tiles, 0xFFFF));
    CKfile* ck = f->fCk;
    uint8_t v[4];
    putBE32(v, uint32_t(f->fVersion));
    if (putChunk(ck, kFVER, v, 4))
        return ckerrno;
    uint8_t h[kTbhdSize];
    putBE32(h, uint32_t(f->fWidth));
    putBE32(h + 4, uint32_t(f->fHeight));
    putBE16(h + 8, uint32_t(f->fRatioNum));
    putBE16(h + 10, uint32_t(f->fRatioDen));
    putBE32(h + 12, uint32_t(f->fFlags & 15));
    putBE16(h + 16, uint32_t(f->fBpc - 1));
    putBE16(h + 18, uint32_t(f->fTiles));
    putBE32(h + 20, uint32_t(f->fCompression));
    putBE32(h + 24, uint32_t(f->fOriginX));
    putBE32(h + 28, uint32_t(f->fOriginY));
    f->fHeaderPos = CKtell(ck);
    if (putChunk(ck, kTBHD, h, kTbhdSize))
        return ckerrno;
    if (!f->fFields.empty()) {
        std::vector<uint8_t> flds;
        for (const Field& field : f->fFields) {
            const size_t at = flds.size();
            flds.resize(at + 8);
            putBE32(&flds[at], field.fTag);
            putBE32(&flds[at + 4], uint32_t(field.fData.size()));
            if (field.fTag == kPAGE && field.fData.size() == 4)
                f->fPagesDataPos = int64_t(at + 8);
            flds.insert(flds.end(), field.fData.begin(), field.fData.end());
            flds.resize((flds.size() + 3) & ~size_t(3), 0);
        }
        if (f->fPagesDataPos >= 0)
            f->fPagesDataPos += CKtell(ck) + 8;
        if (putChunk(ck, kFLDS, flds.data(), int32_t(flds.size())))
            return ckerrno;
    }
    const std::string author = authorText();
    const std::string date = dateText();
    if (putChunk(ck, kAUTH, author.data(), int32_t(author.size())) ||
        putChunk(ck, kDATE, date.data(), int32_t(date.size())))
        return ckerrno;
    f->fState |= kHeaderWritten;
    if (CKflush(ck))
        return ckerrno;
    return ok();
}

/// Fills `f->fRaw` with the raw stream of a tile (rows, stored channels, byte planes) taken from
/// caller-format rows, and `depth` (when not null) with the raw depth stream.
template <typename RowOf, typename DepthRowOf>
void rawTile(ILfile* f, int32_t w, int32_t h, RowOf rowOf, DepthRowOf depthRowOf,
             std::vector<uint8_t>* depth) {
    int chan[4];
    const int nc = f->storedChannels(chan);
    const size_t rowBytes = size_t(w) * size_t(nc) * size_t(f->fBpc);
    f->fRaw.resize(rowBytes * size_t(h));
    uint8_t* o = f->fRaw.data();
    const bool lookups = !f->fLookups.empty() && f->fBpc == 1;
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* row = rowOf(r);
        for (int c = 0; c < nc; ++c) {
            if (f->fBpc == 1) {
                const uint8_t* src = row + chan[c];
                if (lookups) {
                    const uint8_t* table = &f->fLookups[size_t(chan[c]) * 256];
                    for (int32_t x = 0; x < w; ++x)
                        *o++ = table[src[size_t(x) * 4]];
                } else {
                    for (int32_t x = 0; x < w; ++x)
                        *o++ = src[size_t(x) * 4];
                }
            } else {
                const auto* src = reinterpret_cast<const uint16_t*>(row) + chan[c];
                for (int32_t x = 0; x < w; ++x)
                    *o++ = uint8_t(src[size_t(x) * 4] >> 8);
                for (int32_t x = 0; x < w; ++x)
                    *o++ = uint8_t(src[size_t(x) * 4]);
            }
        }
    }
    if (!depth)
        return;
    depth->resize(size_t(w) * 4 * size_t(h));
    uint8_t* d = depth->data();
    for (int32_t r = 0; r < h; ++r) {
        const float* z = depthRowOf(r);
        for (int plane = 0; plane < 4; ++plane) {
            const int shift = 24 - 8 * plane;
            for (int32_t x = 0; x < w; ++x)
                *d++ = z ? uint8_t(std::bit_cast<uint32_t>(z[x]) >> shift) : 0;
        }
    }
}

/// Writes one tile chunk: packs `raw` in segments of `segment` bytes when asked to, and keeps
/// the raw bytes when packing does not make them smaller, so that a reader can tell the two
/// apart by the size alone.
int writeTileChunk(ILfile* f, int32_t id, const Rect& r, const std::vector<uint8_t>& raw,
                   int32_t segment, bool pack) {
    const uint8_t* data = raw.data();
    size_t size = raw.size();
    if (pack && segment > 0 && !raw.empty()) {
        const size_t segments = raw.size() / size_t(segment);
        f->fPacked.resize(segments * size_t(ILpackbound(segment)));
        uint8_t* o = f->fPacked.data();
        for (size_t s = 0; s < segments; ++s)
            o += ILpackrle(raw.data() + s * size_t(segment), segment, o);
        const size_t packed = size_t(o - f->fPacked.data());
        if (packed < raw.size()) {
            data = f->fPacked.data();
            size = packed;
        }
    }
    if (size + 8 > size_t(INT32_MAX))
        return fail(106);
    CKfile* ck = f->fCk;
    uint8_t header[8];
    putBE16(header, uint32_t(r.x1));
    putBE16(header + 2, uint32_t(r.y1));
    putBE16(header + 4, uint32_t(r.x2));
    putBE16(header + 6, uint32_t(r.y2));
    if (CKbgnput(ck, id, int32_t(size + 8)) || CKput(ck, header, 8) ||
        (size > 0 && CKput(ck, data, int32_t(size))) || CKendput(ck))
        return ckerrno ? ckerrno : fail(40);
    return 0;
}

/// Everything the first tile write needs: a known packer, the header, the TBMP group.
int beginTiles(ILfile* f) {
    if (f->fCompression != ILZ_None && f->fCompression != ILZ_RLE)
        return fail(108);
    if (!(f->fState & kHeaderWritten) && writeHeader(f))
        return ckerrno;
    if (!(f->fState & kTileGroupBegun)) {
        if (CKbgngroup(f->fCk, kFOR4, kTBMP))
            return ckerrno;
        f->fState |= kTileGroupBegun;
    }
    return 0;
}

template <typename RowOf, typename DepthRowOf>
int writeOneTile(ILfile* f, const Rect& r, RowOf rowOf, DepthRowOf depthRowOf) {
    if (beginTiles(f))
        return ckerrno;
    const bool depth = (f->fFlags & ILH_Zbuffer) != 0;
    // A caller's huge tile must not throw through the C interface: it is a memory failure.
    try {
        std::vector<uint8_t> zraw;
        rawTile(f, r.width(), r.height(), rowOf, depthRowOf, depth ? &zraw : nullptr);
        const bool pack = f->fCompression == ILZ_RLE;
        if (writeTileChunk(f, kRGBA, r, f->fRaw, r.width(), pack))
            return ckerrno;
        if (depth && writeTileChunk(f, kZBUF, r, zraw, r.width(), pack))
            return ckerrno;
    } catch (const std::bad_alloc&) {
        return fail(33);
    }
    return 0;
}

/// Cuts the band of rows [top, top + rows) into tiles and writes them.
int flushBand(ILfile* f, int32_t top, int32_t rows) {
    const size_t lineBytes = size_t(f->lineBytes());
    for (int32_t x = 0; x < f->fWidth; x += f->fTileW) {
        const Rect r{x, top, std::min(x + f->fTileW, f->fWidth) - 1, top + rows - 1};
        auto rowOf = [&](int32_t row) {
            return f->fBand.data() + size_t(row) * lineBytes + size_t(x) * 4 * size_t(f->fBpc);
        };
        auto depthRowOf = [&](int32_t row) {
            return f->fZband.data() + size_t(row) * size_t(f->fWidth) + size_t(x);
        };
        if (writeOneTile(f, r, rowOf, depthRowOf))
            return ckerrno;
    }
    return 0;
}

int prepareBand(ILfile* f) {
    if (f->fState & kBuffersReady)
        return 0;
    if (!(f->fState & kTileFixed) && !(f->fState & kHeaderWritten))
        foundation::detail::chooseTileSize(f->fWidth, f->fHeight, &f->fTileW, &f->fTileH);
    try {
        f->fBand.assign(size_t(f->lineBytes()) * size_t(f->fTileH), 0);
        if (f->fFlags & ILH_Zbuffer)
            f->fZband.assign(size_t(f->fWidth) * size_t(f->fTileH), 0.0f);
    } catch (const std::bad_alloc&) {
        return fail(33);
    }
    f->fState |= kBuffersReady;
    return 0;
}

int writeLine(ILfile* f, const void* line, const float* zline) {
    if (f->fWriteError)
        return fail(f->fWriteError);
    if (f->fState & kComplete || f->fLinesDone >= f->fHeight)
        return fail(107);
    if (f->fState & kTilesDirect)
        return fail(109);
    if (prepareBand(f))
        return ckerrno;
    f->fState |= kLinesWritten;
    const bool up = (f->fCtrl & ILC_BottomUp) != 0;
    const int32_t row = up ? f->fHeight - 1 - f->fLinesDone : f->fLinesDone;
    const int32_t top = row / f->fTileH * f->fTileH;
    const int32_t rows = std::min(f->fTileH, f->fHeight - top);
    const size_t lineBytes = size_t(f->lineBytes());
    uint8_t* dst = f->fBand.data() + size_t(row - top) * lineBytes;
    if (line)
        std::memcpy(dst, line, lineBytes);
    else
        std::memset(dst, 0, lineBytes);
    if (f->fFlags & ILH_Zbuffer) {
        float* z = f->fZband.data() + size_t(row - top) * size_t(f->fWidth);
        if (zline)
            std::memcpy(z, zline, size_t(f->fWidth) * sizeof(float));
        else
            std::fill(z, z + f->fWidth, 0.0f);
    }
    ++f->fLinesDone;
    if (f->fLinesDone == f->fHeight)
        f->fState |= kComplete;
    if (up ? row == top : row == top + rows - 1) {
        if (flushBand(f, top, rows))
            return f->fWriteError = ckerrno;
    }
    return ok();
}

// ---------------------------------------------------------------- reading tiles

/// Decodes packed tile data into `out` (raw size `raw`, segments of `segment` bytes). Packed data
/// exactly as long as the raw data are raw; anything else must be RLE and decode exactly.
int decodeData(const uint8_t* data, int32_t size, int64_t raw, int32_t segment, bool mayPack,
               std::vector<uint8_t>& out) {
    if (size == raw) {
        out.assign(data, data + size);
        return 0;
    }
    if (!mayPack || size > raw || raw > kILmaxExpansion * int64_t(size))
        return fail(109);
    try {
        out.resize(size_t(raw));
    } catch (const std::bad_alloc&) {
        return fail(33);
    }
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    for (int64_t at = 0; at < raw; at += segment)
        if (ILunpackrle(&p, end, out.data() + at, segment))
            return fail(109);
    if (p != end)
        return fail(109);
    return 0;
}

/// Checks a tile header against the image; the rectangle through `r`.
int tileRect(ILfile* f, const uint8_t* h, Rect* r) {
    *r = Rect{getBE16(h), getBE16(h + 2), getBE16(h + 4), getBE16(h + 6)};
    if (r->x1 > r->x2 || r->y1 > r->y2 || r->x2 >= f->fWidth || r->y2 >= f->fHeight)
        return fail(109);
    return 0;
}

int decodeColor(ILfile* f, DecodedTile& t, const uint8_t* data, int32_t size) {
    const int64_t raw =
        foundation::detail::tileRawSize(t.fRect.width(), t.fRect.height(), f->channels(), f->fBpc);
    if (decodeData(data, size, raw, t.fRect.width(), f->fCompression == ILZ_RLE, t.fColor))
        return ckerrno;
    t.fHasColor = true;
    return 0;
}

int decodeDepth(ILfile* f, DecodedTile& t, const uint8_t* data, int32_t size) {
    const int64_t raw = int64_t(t.fRect.width()) * t.fRect.height() * 4;
    if (decodeData(data, size, raw, t.fRect.width(), f->fCompression != ILZ_None, t.fDepth))
        return ckerrno;
    t.fHasDepth = true;
    return 0;
}

int checkCompression(ILfile* f) {
    if (f->fCompression != ILZ_None && f->fCompression != ILZ_RLE)
        return fail(108);
    if (f->fState & kNoTiles)
        return fail(109);
    return 0;
}

/// Reads chunk headers up to the next tile chunk (RGBA or ZBUF) and its 8-byte tile header,
/// skipping everything else. 0 with the chunk current and its packed data next, 1 at the end of
/// the tiles, or a code.
int nextTileChunk(ILfile* f, int32_t* id, int32_t* size, Rect* r) {
    CKfile* ck = f->fCk;
    for (;;) {
        const int rc = CKbgnget(ck, id, size);
        if (rc == 1)
            return 1;
        if (rc == 31) {
            if (CKskipgroup(ck))
                return ckerrno;
            continue;
        }
        if (rc)
            return rc;
        if (*id == kRGBA || *id == kZBUF) {
            uint8_t h[8];
            if (*size >= 0 && *size < 8)
                return fail(109);
            // A tile header cut off by the end of the file is the cut (the chunk library's
            // code), not a damaged tile.
            ckerrno = 0;
            if (CKget(ck, h, 8) != 8)
                return ckerrno ? ckerrno : fail(109);
            return tileRect(f, h, r);
        }
        if (CKendget(ck))
            return ckerrno;
    }
}

/// Seekable files: one pass over the TBMP group that records where each tile's chunks lie.
/// A chunk that repeats the rectangle and kind of an earlier one replaces it in place (the later
/// data win): a file that repeats one tile many times then costs no more per row than one tile.
/// A file that is cut or damaged part way keeps every tile before the damage and remembers its
/// code, so that it reads as the same bytes read as a stream: each row that the tiles before the
/// damage complete, and the code for the others.
int indexTiles(ILfile* f) {
    int32_t id, size;
    Rect r;
    std::unordered_map<uint64_t, size_t> byRect;
    for (;;) {
        const int rc = nextTileChunk(f, &id, &size, &r);
        if (rc == 1)
            break;
        if (rc) {
            f->fIndexError = rc;
            break;
        }
        const int64_t pos = CKtell(f->fCk);
        // Only a chunk whose data are all there counts: a tile cut short is not a tile.
        if (CKendget(f->fCk)) {
            f->fIndexError = ckerrno ? ckerrno : fail(9);
            break;
        }
        const uint64_t key = (uint64_t(uint16_t(r.x1)) << 48) | (uint64_t(uint16_t(r.y1)) << 32) |
                             (uint64_t(uint16_t(r.x2)) << 16) | uint64_t(uint16_t(r.y2));
        auto [found, fresh] = byRect.try_emplace(key, f->fIndex.size());
        if (fresh)
            f->fIndex.push_back(TileEntry{r, int32_t(f->fIndex.size())});
        TileEntry& e = f->fIndex[found->second];
        if (id == kRGBA)
            e.fColorPos = pos, e.fColorSize = size - 8;
        else
            e.fDepthPos = pos, e.fDepthSize = size - 8;
        f->fMaxTileHeight = std::max(f->fMaxTileHeight, r.height());
    }
    std::stable_sort(
        f->fIndex.begin(), f->fIndex.end(),
        [](const TileEntry& a, const TileEntry& b) { return a.fRect.y1 < b.fRect.y1; });
    if (!f->fIndex.empty() && f->fTileW == 0)
        f->fTileW = f->fIndex.front().fRect.width(), f->fTileH = f->fIndex.front().fRect.height();
    f->fState |= kTilesIndexed;
    return 0;
}

int readAt(ILfile* f, int64_t pos, int32_t size, std::vector<uint8_t>& out) {
    if (CKseek(f->fCk, pos, 0))
        return ckerrno;
    out.resize(size_t(size));
    if (size > 0 && CKread(f->fCk, out.data(), size) != size)
        return fail(8);
    return 0;
}

bool intersects(const Rect& r, int32_t y) {
    return r.y1 <= y && y <= r.y2;
}

/// Whether the tiles indexed before a file's damage complete row y as a stream would have it:
/// colour over every column, and the depth of every such tile when the image has depth.
bool completedBeforeDamage(const ILfile* f, int32_t y) {
    const bool depth = (f->fFlags & ILH_Zbuffer) != 0;
    std::vector<char> covered(size_t(f->fWidth), 0);
    int64_t width = 0;
    auto first = std::upper_bound(f->fIndex.begin(), f->fIndex.end(), y,
                                  [](int32_t v, const TileEntry& e) { return v < e.fRect.y1; });
    for (auto it = first; it != f->fIndex.begin();) {
        --it;
        if (it->fRect.y1 <= y - f->fMaxTileHeight)
            break;
        if (!intersects(it->fRect, y))
            continue;
        if (depth && it->fDepthPos < 0)
            return false;
        if (it->fColorPos < 0)
            continue;
        for (int32_t x = it->fRect.x1; x <= it->fRect.x2; ++x)
            if (!covered[size_t(x)])
                covered[size_t(x)] = 1, ++width;
    }
    return width == f->fWidth;
}

int loadIndexed(ILfile* f, int32_t y) {
    if (!(f->fState & kTilesIndexed) && indexTiles(f))
        return ckerrno;
    if (f->fIndexError && !completedBeforeDamage(f, y))
        return fail(f->fIndexError);
    f->fCached.resize(f->fIndex.size(), 0);
    // The next row down (the common case) needs only the tiles that start on it, and evicts only
    // when a cached tile has ended; any other row rescans the tiles that may reach it.
    const bool next = f->fLastRow >= 0 && y == f->fLastRow + 1;
    if (!next || f->fCacheMinBottom < y) {
        f->fCacheMinBottom = INT32_MAX;
        std::erase_if(f->fCache, [f, y](const DecodedTile& t) {
            if (intersects(t.fRect, y)) {
                f->fCacheMinBottom = std::min(f->fCacheMinBottom, t.fRect.y2);
                return false;
            }
            f->fCached[size_t(t.fIndex)] = 0;
            return true;
        });
    }
    f->fLastRow = -1; // until this row is loaded whole
    auto first = std::upper_bound(f->fIndex.begin(), f->fIndex.end(), y,
                                  [](int32_t v, const TileEntry& e) { return v < e.fRect.y1; });
    for (auto it = first; it != f->fIndex.begin();) {
        --it;
        if (it->fRect.y1 <= y - f->fMaxTileHeight || (next && it->fRect.y1 < y))
            break;
        if (!intersects(it->fRect, y))
            continue;
        const int32_t index = int32_t(it - f->fIndex.begin());
        if (f->fCached[size_t(index)])
            continue;
        DecodedTile t;
        t.fRect = it->fRect;
        t.fIndex = index;
        t.fOrder = it->fOrder;
        if (it->fColorPos >= 0 && (readAt(f, it->fColorPos, it->fColorSize, f->fChunk) ||
                                   decodeColor(f, t, f->fChunk.data(), it->fColorSize)))
            return ckerrno;
        if (it->fDepthPos >= 0 && (f->fFlags & ILH_Zbuffer) &&
            (readAt(f, it->fDepthPos, it->fDepthSize, f->fChunk) ||
             decodeDepth(f, t, f->fChunk.data(), it->fDepthSize)))
            return ckerrno;
        // Overlapping tiles (only a damaged file has them) are laid down in file order whatever
        // order they were decoded in, so that a row reads the same in any order and as a
        // stream reads it.
        f->fCacheMinBottom = std::min(f->fCacheMinBottom, t.fRect.y2);
        auto at = std::lower_bound(f->fCache.begin(), f->fCache.end(), t.fOrder,
                                   [](const DecodedTile& c, int32_t v) { return c.fOrder < v; });
        f->fCache.insert(at, std::move(t));
        f->fCached[size_t(index)] = 1;
    }
    f->fLastRow = y;
    return 0;
}

/// Streams: reads the next tile chunk into the cache; 1 at the end of the tiles.
int readNextTile(ILfile* f) {
    int32_t id, size;
    Rect r;
    const int rc = nextTileChunk(f, &id, &size, &r);
    if (rc == 1)
        f->fStreamEnded = true;
    if (rc)
        return rc;
    if (readChunkData(f->fCk, size - 8, f->fChunk) || CKendget(f->fCk))
        return ckerrno;
    if (f->fTileW == 0)
        f->fTileW = r.width(), f->fTileH = r.height();
    const bool attach = id == kZBUF && !f->fCache.empty() && f->fCache.back().fRect.sameAs(r) &&
                        !f->fCache.back().fHasDepth;
    if (!attach) {
        DecodedTile t;
        t.fRect = r;
        f->fCache.push_back(std::move(t));
    }
    DecodedTile& t = f->fCache.back();
    const int32_t n = int32_t(f->fChunk.size());
    if (id == kRGBA ? decodeColor(f, t, f->fChunk.data(), n)
                    : ((f->fFlags & ILH_Zbuffer) && decodeDepth(f, t, f->fChunk.data(), n)))
        return ckerrno;
    return 0;
}

int loadStreamed(ILfile* f, int32_t y) {
    if (y < f->fEvictBelow || y > f->fEvictAbove)
        return fail(20);
    // What the cached tiles give row y: the columns covered by colour (a repeated or overlapping
    // tile covers nothing new, so a seekable and a streamed read stop at the same tile), and
    // tiles still waiting for their depth chunk (which follows the colour chunk). Kept up to
    // date tile by tile, so that a stream of many small tiles costs linear time.
    const bool depth = (f->fFlags & ILH_Zbuffer) != 0;
    int64_t waiting = 0;
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (const DecodedTile& t : f->fCache)
        if (intersects(t.fRect, y)) {
            if (t.fHasColor)
                spans.emplace_back(t.fRect.x1, t.fRect.x2);
            waiting += depth && !t.fHasDepth ? 1 : 0;
        }
    std::sort(spans.begin(), spans.end());
    std::vector<char> covered(size_t(f->fWidth), 0);
    int64_t width = 0;
    int32_t reach = 0; // columns below this are marked
    for (const auto& [x1, x2] : spans)
        for (int32_t x = std::max(x1, reach); x <= x2; ++x, ++width)
            covered[size_t(x)] = 1, reach = x + 1;
    auto cover = [&](const Rect& r) {
        for (int32_t x = r.x1; x <= r.x2; ++x)
            if (!covered[size_t(x)])
                covered[size_t(x)] = 1, ++width;
    };
    while (!f->fStreamEnded && (width < f->fWidth || waiting > 0)) {
        const size_t before = f->fCache.size();
        const bool hadDepth = before > 0 && f->fCache.back().fHasDepth;
        const int rc = readNextTile(f);
        if (rc == 1)
            break;
        if (rc)
            return rc;
        const DecodedTile& t = f->fCache.back();
        if (!intersects(t.fRect, y))
            continue;
        if (f->fCache.size() > before) {
            if (t.fHasColor)
                cover(t.fRect);
            waiting += depth && !t.fHasDepth ? 1 : 0;
        } else if (!hadDepth && t.fHasDepth && depth) {
            --waiting;
        }
    }
    const bool up = (f->fCtrl & ILC_BottomUp) != 0;
    std::erase_if(f->fCache, [&](const DecodedTile& t) {
        if (!up && t.fRect.y2 < y) {
            f->fEvictBelow = std::max(f->fEvictBelow, t.fRect.y2 + 1);
            return true;
        }
        if (up && t.fRect.y1 > y) {
            f->fEvictAbove = std::min(f->fEvictAbove, t.fRect.y1 - 1);
            return true;
        }
        return false;
    });
    return 0;
}

/// Copies row y of the cached tiles into the caller's lines.
void assemble(ILfile* f, int32_t y, void* line, float* zline) {
    int chan[4];
    const int nc = f->storedChannels(chan);
    if (line)
        std::memset(line, 0, size_t(f->lineBytes()));
    if (zline)
        std::fill(zline, zline + f->fWidth, 0.0f);
    for (const DecodedTile& t : f->fCache) {
        if (!intersects(t.fRect, y))
            continue;
        const int32_t w = t.fRect.width();
        const int32_t r = y - t.fRect.y1;
        if (line && t.fHasColor && nc > 0) {
            const uint8_t* src = t.fColor.data() + size_t(r) * size_t(w) * size_t(nc * f->fBpc);
            if (f->fBpc == 1) {
                uint8_t* dst = static_cast<uint8_t*>(line) + size_t(t.fRect.x1) * 4;
                for (int c = 0; c < nc; ++c, src += w)
                    for (int32_t x = 0; x < w; ++x)
                        dst[size_t(x) * 4 + size_t(chan[c])] = src[x];
            } else {
                uint16_t* dst = static_cast<uint16_t*>(line) + size_t(t.fRect.x1) * 4;
                for (int c = 0; c < nc; ++c, src += 2 * w)
                    for (int32_t x = 0; x < w; ++x)
                        dst[size_t(x) * 4 + size_t(chan[c])] = uint16_t((src[x] << 8) | src[w + x]);
            }
        }
        if (zline && t.fHasDepth) {
            const uint8_t* src = t.fDepth.data() + size_t(r) * size_t(w) * 4;
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t bits = (uint32_t(src[x]) << 24) | (uint32_t(src[w + x]) << 16) |
                                      (uint32_t(src[2 * w + x]) << 8) | uint32_t(src[3 * w + x]);
                zline[t.fRect.x1 + x] = std::bit_cast<float>(bits);
            }
        }
    }
}

int readLine(ILfile* f, int32_t y, void* line, float* zline) {
    if (needHeader(f))
        return ckerrno;
    if (!f->fReading)
        return fail(42);
    if (y < 0 || y >= f->fHeight)
        return fail(106);
    if (checkCompression(f))
        return ckerrno;
    const bool seekable =
        !f->fForceStreamed && (f->fCk->fStream.fSeekable ||
                               f->fCk->fStream.fKind == foundation::detail::CkStream::kMemory);
    if (seekable ? loadIndexed(f, y) : loadStreamed(f, y))
        return ckerrno;
    assemble(f, y, line, zline);
    return ok();
}

} // namespace

// ---------------------------------------------------------------- the interface

ILfile* ILopen(const char* name, const char* mode) {
    if (!name || !mode || (mode[0] != 'r' && mode[0] != 'w')) {
        fail(!name || !mode ? 42 : 24);
        return nullptr;
    }
    auto* f = new (std::nothrow) ILfile;
    if (!f) {
        fail(33);
        return nullptr;
    }
    f->fName = name;
    if (mode[0] == 'r') {
        // Images are looked for beside the caller, then in the graph directory's image and
        // texture folders, whatever search list the caller set: the list is given for this
        // open in this thread only, so that threads opening images at the same time do not
        // change each other's list (or the caller's).
        std::string list = ".";
        if (const char* graph = std::getenv("GRAPH"); graph && *graph) {
            list += ";";
            list += graph;
            list += "/image;";
            list += graph;
            list += "/tex";
        }
        f->fCk = foundation::detail::openWithSearchPath(name, "r", list);
        f->fReading = true;
    } else {
        const char* converter = std::getenv("ILOCVT");
        if (converter && *converter && convertible(name)) {
            std::string command = "pipe:";
            command += converter;
            command += " stdin ";
            command += shellQuoted(name);
            f->fCk = CKopen(command.c_str(), "w");
        } else {
            f->fCk = CKopen(name, "w");
        }
        f->fWriting = true;
        if (f->fCk && CKbgngroup(f->fCk, kFOR4, kCIMG)) {
            const int rc = ckerrno;
            CKclose(f->fCk);
            f->fCk = nullptr;
            ckerrno = rc;
        }
    }
    if (!f->fCk) {
        const int rc = ckerrno;
        delete f;
        fail(rc ? rc : 40);
        return nullptr;
    }
    ok();
    return f;
}

int ILclose(ILfile* f) {
    if (!f)
        return 0;
    int rc = 0;
    if (f->fWriting && f->fCk) {
        if (f->fWriteError) {
            rc = f->fWriteError;
        } else if (f->fState & kTilesDirect) {
            // Direct tiles: whatever was written is the image.
        } else if (!(f->fState & kComplete)) {
            // Missing lines are written as zeros so that the file stays whole; the caller
            // still hears that the image was short.
            if (!validSize(f->fWidth, f->fHeight)) {
                rc = 106;
            } else {
                rc = 106;
                while (!(f->fState & kComplete))
                    if (writeLine(f, nullptr, nullptr)) {
                        rc = ckerrno;
                        break;
                    }
            }
        }
        if ((f->fState & kTileGroupBegun) && CKendgroup(f->fCk) && !rc)
            rc = ckerrno;
    }
    if (f->fCk && CKclose(f->fCk) && !rc)
        rc = ckerrno ? ckerrno : 40;
    delete f;
    return rc ? fail(rc) : ok();
}

CKfile* ILckfile(ILfile* f) {
    return f ? f->fCk : nullptr;
}

const char* ILinfilter(const char* command) {
    // The previous override is the caller's answer: kept per thread, so that another thread's
    // call does not change it under the caller.
    thread_local std::string previous;
    InputConverter& setting = inputConverter();
    const std::lock_guard<std::mutex> guard(setting.lock);
    previous = setting.command;
    const bool had = setting.overridden;
    // An empty override names no program: it means the default, like no override.
    setting.overridden = command != nullptr;
    setting.command = command ? command : "";
    return had ? previous.c_str() : nullptr;
}

// ---- getters

#define IL_GETTER(...)                                                                             \
    if (needHeader(f))                                                                             \
        return ckerrno;                                                                            \
    __VA_ARGS__;                                                                                   \
    return ok();

int ILgetsize(ILfile* f, int32_t* width, int32_t* height) {
    IL_GETTER(if (width)* width = f->fWidth; if (height)* height = f->fHeight)
}
int ILgetorigin(ILfile* f, int32_t* x, int32_t* y) {
    IL_GETTER(if (x)* x = f->fOriginX; if (y)* y = f->fOriginY)
}
int ILgettype(ILfile* f, int32_t* type) {
    IL_GETTER(if (type)* type = f->fFlags & 31)
}
int ILgetbpp(ILfile* f, int32_t* bpc) {
    IL_GETTER(if (bpc)* bpc = f->fBpc)
}
int ILgetratio(ILfile* f, int32_t* numerator, int32_t* denominator) {
    IL_GETTER(if (numerator)* numerator = f->fRatioNum;
              if (denominator)* denominator = f->fRatioDen)
}
int ILgetcompression(ILfile* f, int32_t* compression) {
    IL_GETTER(if (compression)* compression = f->fCompression)
}
int ILgetversion(ILfile* f, int32_t* version) {
    IL_GETTER(if (version)* version = f->fVersion)
}
int ILgettiles(ILfile* f, int32_t* tiles) {
    IL_GETTER(if (tiles)* tiles = f->fTiles)
}
int ILgettilesize(ILfile* f, int32_t* width, int32_t* height) {
    IL_GETTER(if (width)* width = f->fTileW; if (height)* height = f->fTileH)
}
int ILgetlinesize(ILfile* f, int32_t* bytes) {
    IL_GETTER(if (bytes)* bytes = int32_t(f->lineBytes()))
}

#undef IL_GETTER

namespace {

const Field* findField(const ILfile* f, uint32_t tag) {
    for (const Field& field : f->fFields)
        if (field.fTag == tag)
            return &field;
    return nullptr;
}

int32_t fieldWord(const ILfile* f, uint32_t tag, size_t at) {
    const Field* field = findField(f, tag);
    if (!field || field->fData.size() < at + 4)
        return 0;
    return int32_t(getBE32(field->fData.data() + at));
}

/// The common start of every header setter.
int setterCheck(ILfile* f) {
    if (!f)
        return fail(42);
    if (f->fReading)
        return -1; // ignored
    // Once the band is laid out, lines are buffered or tiles were written, the geometry is
    // fixed: a change now would no longer match the buffers or the tiles already in the file.
    if (f->fState & (kHeaderWritten | kBuffersReady | kLinesWritten | kTilesDirect))
        return fail(103);
    return 0;
}

int setField(ILfile* f, uint32_t tag, int32_t size, const void* data) {
    if (size < 0 || (size > 0 && !data))
        return fail(42);
    auto it = std::find_if(f->fFields.begin(), f->fFields.end(),
                           [tag](const Field& field) { return field.fTag == tag; });
    if (size == 0) {
        if (it != f->fFields.end())
            f->fFields.erase(it);
        return ok();
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (it == f->fFields.end())
        f->fFields.push_back(Field{tag, std::vector<uint8_t>(bytes, bytes + size)});
    else
        it->fData.assign(bytes, bytes + size);
    return ok();
}

} // namespace

int ILgetpages(ILfile* f, int32_t* pages) {
    if (needHeader(f))
        return ckerrno;
    if (pages)
        *pages = fieldWord(f, kPAGE, 0);
    return ok();
}

int ILgetpagesize(ILfile* f, int32_t* width, int32_t* height) {
    if (needHeader(f))
        return ckerrno;
    if (width)
        *width = fieldWord(f, kPDEF, 0);
    if (height)
        *height = fieldWord(f, kPDEF, 4);
    return ok();
}

#define IL_SETTER(...)                                                                             \
    if (const int check = setterCheck(f))                                                          \
        return check < 0 ? ok() : check;                                                           \
    __VA_ARGS__;                                                                                   \
    return ok();

int ILsetsize(ILfile* f, int32_t width, int32_t height) {
    IL_SETTER(if (!validSize(width, height)) return fail(106); f->fWidth = width;
              f->fHeight = height)
}
int ILsetorigin(ILfile* f, int32_t x, int32_t y) {
    IL_SETTER(f->fOriginX = x; f->fOriginY = y)
}
int ILsettype(ILfile* f, int32_t type) {
    IL_SETTER(f->fFlags = (type & ILH_Matte) ? (type & 14) : (type & 15))
}
int ILsetbpp(ILfile* f, int32_t bpc) {
    IL_SETTER(if (bpc != 1 && bpc != 2) return fail(106); f->fBpc = bpc)
}
int ILsetratio(ILfile* f, int32_t numerator, int32_t denominator) {
    IL_SETTER(f->fRatioNum = numerator & 0xFFFF; f->fRatioDen = denominator & 0xFFFF)
}
int ILsetcompression(ILfile* f, int32_t compression) {
    // Indices from 64 up all mean the last packer slot; a negative one names no packer and
    // fails at the first tile write (108) like any unknown index.
    IL_SETTER(f->fCompression = std::min(compression, int32_t(64)))
}
int ILsetpages(ILfile* f, int32_t pages) {
    uint8_t v[4];
    putBE32(v, uint32_t(pages));
    IL_SETTER(return setField(f, kPAGE, 4, v))
}
int ILsetpagesize(ILfile* f, int32_t width, int32_t height) {
    uint8_t v[8];
    putBE32(v, uint32_t(width));
    putBE32(v + 4, uint32_t(height));
    IL_SETTER(return setField(f, kPDEF, 8, v))
}
int ILconfig(ILfile* f, int32_t tileWidth, int32_t tileHeight) {
    IL_SETTER(if (tileWidth < 1 || tileHeight < 1 || tileWidth > 65535 ||
                  tileHeight > 65535) return fail(106);
              f->fTileW = tileWidth; f->fTileH = tileHeight; f->fState |= kTileFixed)
}
int ILsetlookups(ILfile* f, const uint8_t (*tables)[256]) {
    IL_SETTER(if (tables) f->fLookups.assign(&tables[0][0], &tables[0][0] + 4 * 256);
              else f->fLookups.clear())
}
int ILsetfield(ILfile* f, uint32_t tag, int32_t size, const void* data) {
    IL_SETTER(return setField(f, tag, size, data))
}

#undef IL_SETTER

int ILgetfield(ILfile* f, uint32_t tag, const void** data, int32_t* size) {
    if (needHeader(f))
        return ckerrno;
    const Field* field = findField(f, tag);
    if (data)
        *data = field ? field->fData.data() : nullptr;
    if (size)
        *size = field ? int32_t(field->fData.size()) : 0;
    return field ? ok() : fail(1);
}

int ILcopyfields(ILfile* to, ILfile* from) {
    if (!to || !from)
        return fail(42);
    if (needHeader(from))
        return ckerrno;
    if (const int check = setterCheck(to))
        return check < 0 ? ok() : check;
    for (const Field& field : from->fFields)
        if (setField(to, field.fTag, int32_t(field.fData.size()), field.fData.data()))
            return ckerrno;
    return ok();
}

int ILputheader(ILfile* f) {
    if (!f)
        return fail(42);
    if (!f->fWriting)
        return fail(42);
    return writeHeader(f);
}

int ILwriteline(ILfile* f, const void* line, const float* zline) {
    if (!f || !f->fWriting)
        return fail(42);
    if (!validSize(f->fWidth, f->fHeight))
        return fail(106);
    return writeLine(f, line, zline);
}

int ILfill(ILfile* f, const void* pixel, float depth) {
    if (!f || !f->fWriting || !pixel)
        return fail(42);
    if (!validSize(f->fWidth, f->fHeight))
        return fail(106);
    const size_t pixelBytes = size_t(4 * f->fBpc);
    std::vector<uint8_t> line(size_t(f->lineBytes()));
    for (int32_t x = 0; x < f->fWidth; ++x)
        std::memcpy(line.data() + size_t(x) * pixelBytes, pixel, pixelBytes);
    std::vector<float> zline(size_t(f->fWidth), depth);
    if (f->fState & kComplete)
        return fail(107);
    while (!(f->fState & kComplete))
        if (writeLine(f, line.data(), zline.data()))
            return ckerrno;
    return ok();
}

int ILwritetile(ILfile* f, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const void* pixels,
                const float* depth) {
    if (!f || !f->fWriting || !pixels)
        return fail(42);
    if (f->fState & kComplete)
        return fail(107);
    if (f->fState & kLinesWritten)
        return fail(109);
    if (!validSize(f->fWidth, f->fHeight))
        return fail(106);
    if (x1 < 0 || y1 < 0 || x1 > x2 || y1 > y2 || x2 >= f->fWidth || y2 >= f->fHeight)
        return fail(106);
    f->fState |= kTilesDirect;
    const Rect r{x1, y1, x2, y2};
    const size_t rowBytes = size_t(r.width()) * 4 * size_t(f->fBpc);
    auto rowOf = [&](int32_t row) {
        return static_cast<const uint8_t*>(pixels) + size_t(row) * rowBytes;
    };
    auto depthRowOf = [&](int32_t row) {
        return depth ? depth + size_t(row) * size_t(r.width()) : nullptr;
    };
    if (f->fWriteError)
        return fail(f->fWriteError);
    if (writeOneTile(f, r, rowOf, depthRowOf))
        return f->fWriteError = ckerrno;
    return ok();
}

int ILendtile(ILfile* f) {
    if (!f || !f->fWriting)
        return fail(42);
    if (f->fState & kComplete)
        return fail(107);
    if (beginTiles(f))
        return ckerrno;
    f->fState |= kComplete | kTilesDirect;
    return ok();
}

int ILreadline(ILfile* f, int32_t y, void* line, float* zline) {
    if (!f)
        return fail(42);
    return readLine(f, y, line, zline);
}

int ILgetline(ILfile* f, void* line, float* zline) {
    if (!f)
        return fail(42);
    if (needHeader(f))
        return ckerrno;
    if (!f->fReading)
        return fail(42);
    if (f->fNextLine >= f->fHeight)
        return fail(107);
    const int32_t y = (f->fCtrl & ILC_BottomUp) ? f->fHeight - 1 - f->fNextLine : f->fNextLine;
    if (readLine(f, y, line, zline))
        return ckerrno;
    ++f->fNextLine;
    return ok();
}

int ILctrl(ILfile* f, uint32_t set, uint32_t clear, uint32_t* previous) {
    if (!f)
        return fail(42);
    if (previous)
        *previous = f->fCtrl;
    // The band being filled was laid out for one line order; it cannot change halfway.
    const uint32_t next = (f->fCtrl & ~clear) | set;
    if (f->fWriting && f->fLinesDone > 0 && ((next ^ f->fCtrl) & ILC_BottomUp))
        return fail(42);
    const uint32_t keep = f->fCtrl & ILC_Converted;
    f->fCtrl = ((f->fCtrl & ~clear) | set) & ~uint32_t(ILC_Converted);
    f->fCtrl |= keep;
    return ok();
}

uint32_t ILgetctrl(ILfile* f) {
    return f ? f->fCtrl : 0;
}

namespace foundation::detail {

void ILforceStreamed(ILfile* f, bool on) {
    if (f)
        f->fForceStreamed = on;
}

/// Patches the page count of a written header in place (TiffImageFile::rewriteHeaderPageCount).
int ILrewritepages(ILfile* f, int32_t pages) {
    if (!f || !f->fWriting)
        return fail(42);
    uint8_t v[4];
    putBE32(v, uint32_t(pages));
    if (!(f->fState & kHeaderWritten))
        return setField(f, kPAGE, 4, v); // the count lies in the fields, not in the band
    if (f->fPagesDataPos < 0)
        return fail(103);
    if (f->fCk->fStream.patch(f->fPagesDataPos, v))
        return ckerrno;
    setField(f, kPAGE, 4, v);
    return ok();
}

} // namespace foundation::detail
