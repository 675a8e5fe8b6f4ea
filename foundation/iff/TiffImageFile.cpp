// TiffImageFile: the IL calls behind an object, plus resampling on read. Resampling is separable:
// each target column and row has a short list of (source index, weight) pairs made once by
// setZoom, source rows are resampled horizontally once each and kept while later target rows
// still need them, and the weighted sum of those rows gives the target row.
#include "foundation/iff/TiffImageFile.h"

#include "foundation/iff/ILimagePrivate.h"
#include "foundation/iff/chunkFilePrivate.h"
#include "foundation/platform/standardError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One contribution to a target pixel: the source index along one axis and the fraction of that
// source pixel's value it adds.
struct Tap {
    int32_t fIndex;
    double fWeight;
};

/// The taps of one axis: for each target coordinate, its source pixels and weights (summing to
/// 1).
struct Axis {
    // fStart has one more entry than there are targets, so the taps of the last target end at
    // fStart.back(); fNearest holds, for each target, the single source pixel that depth values
    // are copied from.
    std::vector<int32_t> fStart; // target t uses fTaps[fStart[t] .. fStart[t + 1])
    std::vector<Tap> fTaps;
    std::vector<int32_t> fNearest;
};

enum class Filter { point, box, triangle };

// Builds the taps for one axis. `s` is the number of source pixels per target pixel, so `to` must
// be at least 1, which setZoom checks. Shrinking 4 to 2 (s = 2) gives target 0 the nearest pixel 1
// and the box taps {0, 0.5}, {1, 0.5}. Enlarging 2 to 4 (s = 0.5) with the triangle gives target 0
// a centre of -0.25, which clamps to the single tap {0, 1.0}, and target 1 a centre of 0.25, which
// gives {0, 0.75}, {1, 0.25}.
Axis makeAxis(int32_t from, int32_t to, Filter filter) {
    Axis a;
    const double s = double(from) / double(to);
    for (int32_t t = 0; t < to; ++t) {
        a.fStart.push_back(int32_t(a.fTaps.size()));
        // The source pixel under the target pixel's centre. It is capped at from - 1 because the
        // centre of the last target can round up to `from`.
        a.fNearest.push_back(std::min(from - 1, int32_t((t + 0.5) * s)));
        switch (filter) {
        case Filter::point: a.fTaps.push_back({a.fNearest.back(), 1.0}); break;
        case Filter::box: {
            // The box filter covers the source span [lo, hi) of the target pixel. Each source
            // pixel is weighted by how much of it lies inside the span, and the weights are then
            // divided by their total so that they sum to 1.
            const double lo = t * s, hi = (t + 1) * s;
            double total = 0;
            const size_t first = a.fTaps.size();
            for (int32_t i = int32_t(lo); i < from && i < hi; ++i) {
                const double w = std::min(hi, double(i + 1)) - std::max(lo, double(i));
                if (w > 0) {
                    a.fTaps.push_back({i, w});
                    total += w;
                }
            }
            for (size_t k = first; k < a.fTaps.size(); ++k)
                a.fTaps[k].fWeight /= total;
            break;
        }
        case Filter::triangle: {
            // The target centre in source coordinates, measured so that source pixel i sits at i.
            // The triangle filter mixes the two source pixels around that point linearly, and it
            // clamps both indices so that the image edges repeat.
            const double c = (t + 0.5) * s - 0.5;
            const double base = std::floor(c);
            const double frac = c - base;
            const int32_t i0 = std::clamp(int32_t(base), 0, from - 1);
            const int32_t i1 = std::clamp(int32_t(base) + 1, 0, from - 1);
            // A single tap is enough when the centre lands exactly on a pixel, or when both
            // neighbours clamp to the same edge pixel.
            if (i0 == i1 || frac == 0)
                a.fTaps.push_back({frac == 0 ? i0 : i1, 1.0});
            else {
                a.fTaps.push_back({i0, 1.0 - frac});
                a.fTaps.push_back({i1, frac});
            }
            break;
        }
        }
    }
    // The closing offset that bounds the taps of the last target.
    a.fStart.push_back(int32_t(a.fTaps.size()));
    return a;
}

// Prints one warning line on the platform's error stream and flushes it at once, so that the
// warning appears even if the process stops soon after.
void warn(const char* text) {
    std::FILE* out = foundation::platform::errorStream();
    std::fputs(text, out);
    std::fputc('\n', out);
    std::fflush(out);
}

} // namespace

// The resampling state made by setZoom. fWidth and fHeight are the target size that the
// p-dimension getters report in place of the file's own size.
struct TiffImageFile::Zoom {
    int32_t fWidth = 0, fHeight = 0;
    Axis fX, fY;
    // Room for one source row at the source width, 4 values per pixel. fSourceZ holds that row's
    // depth values.
    std::vector<uint8_t> fSource; // one source line
    std::vector<float> fSourceZ;
    /// The last two source rows resampled horizontally: the row and its 4 * width values. Each
    /// tap adds its row into the running sum as soon as the row is made, so memory never grows
    /// with the number of taps; two rows are what neighbouring target rows of an enlargement
    /// share.
    struct Row {
        // A row number of -1 marks an empty slot. fUsed is the fClock value at the slot's last
        // use, and it picks which slot to reuse.
        int32_t fRow = -1;
        uint64_t fUsed = 0;
        std::vector<double> fValues;
    };
    Row fRows[2];
    uint64_t fClock = 0;
    // The weighted sum of one target row, 4 values per target pixel, rebuilt for each row that is
    // read.
    std::vector<double> fSum;
};

TiffImageFile::TiffImageFile() noexcept = default;

// A file still open when the object goes away is closed, and its result is dropped.
TiffImageFile::~TiffImageFile() {
    if (fFile)
        ILclose(fFile);
}

// Any file already open is closed first. The name is recorded only when the open succeeds. Lookup
// tables kept by setLookups are applied only when the file is opened for writing.
bool TiffImageFile::open(const char* name, const char* mode) {
    if (fFile)
        close();
    fFile = ILopen(name, mode);
    if (fFile)
        fName = name;
    fWriting = fFile && mode && mode[0] == 'w';
    // Both line counters restart, so getLine begins again at the first row.
    fWaterline = fStartline = 0;
    if (fFile && !fLookups.empty() && fWriting)
        ILsetlookups(fFile, reinterpret_cast<const uint8_t(*)[256]>(fLookups.data()));
    return fFile != nullptr;
}

bool TiffImageFile::reopen(const char* name, const char* mode) {
    // A null name reopens the file that was last opened successfully. The name is copied before
    // close() runs, and that copy is what gets opened.
    const std::string keep = name ? std::string(name) : fName;
    close();
    return open(keep.c_str(), mode);
}

int TiffImageFile::close() {
    // Zoom is dropped even when nothing is open. The -1 below only reports that there was no file
    // to close.
    fZoom.reset();
    if (!fFile)
        return -1;
    const int rc = ILclose(fFile);
    fFile = nullptr;
    fWriting = false;
    return rc;
}

// The adopted handle is treated as a file being read, so beginLine reads from it. The recorded
// name stays the one from the last open.
void TiffImageFile::adoptHandle(ILfile* file) {
    close();
    fFile = file;
    fWriting = false;
}

// The file's own width, 0 when nothing is open. Zoom does not change it; pwidth reports the zoomed
// width.
int32_t TiffImageFile::width() const {
    int32_t w = 0;
    if (fFile)
        ILgetsize(fFile, &w, nullptr);
    return w;
}

int32_t TiffImageFile::height() const {
    int32_t h = 0;
    if (fFile)
        ILgetsize(fFile, nullptr, &h);
    return h;
}

void TiffImageFile::getSize(int32_t& w, int32_t& h) const {
    w = width();
    h = height();
}

// The size getLine delivers: the zoom target when a zoom is set, otherwise the file's size.
void TiffImageFile::getNewSize(int32_t& w, int32_t& h) const {
    if (fZoom) {
        w = fZoom->fWidth;
        h = fZoom->fHeight;
    } else {
        getSize(w, h);
    }
}

void TiffImageFile::getOrigin(int32_t& x, int32_t& y) const {
    x = y = 0;
    if (fFile)
        ILgetorigin(fFile, &x, &y);
}

void TiffImageFile::getRatio(int32_t& numerator, int32_t& denominator) const {
    numerator = denominator = 0;
    if (fFile)
        ILgetratio(fFile, &numerator, &denominator);
}

int32_t TiffImageFile::type() const {
    int32_t t = 0;
    if (fFile)
        ILgettype(fFile, &t);
    return t;
}

int32_t TiffImageFile::bytesPerPixel() const {
    int32_t b = 0;
    if (fFile)
        ILgetbpp(fFile, &b);
    return b;
}

TfileCompression TiffImageFile::compression() const {
    int32_t c = 0;
    if (fFile)
        ILgetcompression(fFile, &c);
    return TfileCompression(c);
}

int32_t TiffImageFile::pages() const {
    int32_t p = 0;
    if (fFile)
        ILgetpages(fFile, &p);
    return p;
}

int TiffImageFile::setSize(int32_t w, int32_t h) {
    return ILsetsize(fFile, w, h);
}
int TiffImageFile::setOrigin(int32_t x, int32_t y) {
    return ILsetorigin(fFile, x, y);
}
int TiffImageFile::setType(int32_t t) {
    return ILsettype(fFile, t);
}
int TiffImageFile::setRatio(int32_t n, int32_t d) {
    return ILsetratio(fFile, n, d);
}
int TiffImageFile::setBytesPerPixel(int32_t b) {
    return ILsetbpp(fFile, b);
}
int TiffImageFile::setCompression(TfileCompression c) {
    return ILsetcompression(fFile, c);
}
int TiffImageFile::setPages(int32_t p) {
    return ILsetpages(fFile, p);
}
int TiffImageFile::setPageSize(int32_t w, int32_t h) {
    return ILsetpagesize(fFile, w, h);
}
int TiffImageFile::rewriteHeaderPageCount(int32_t p) {
    return foundation::detail::ILrewritepages(fFile, p);
}

// Returns the field's byte count. It returns 0, with null through `data`, when no file is open;
// `data` may be null when only the size is wanted.
int32_t TiffImageFile::getField(TiffTag tag, void const** data) const {
    int32_t size = 0;
    const void* bytes = nullptr;
    if (fFile)
        ILgetfield(fFile, tag.value(), &bytes, &size);
    if (data)
        *data = bytes;
    return size;
}

int TiffImageFile::setField(TiffTag tag, int32_t size, const void* data) {
    return ILsetfield(fFile, tag.value(), size, data);
}

int TiffImageFile::copyFields(const TiffImageFile& other) {
    return ILcopyfields(fFile, other.fFile);
}

// Sequential reading. With a zoom, fStartline counts target rows and running past the last one
// gives 107. When the file reads bottom-up the counter maps from the end: with a target height of
// 100, the first call reads row 99.
int TiffImageFile::getLine(void* line, float* zline) {
    if (!fFile)
        return ckerrno = 42;
    int rc;
    if (fZoom) {
        if (fStartline >= fZoom->fHeight)
            return ckerrno = 107;
        const int32_t y =
            (queryControlFlags() & ILC_BottomUp) ? fZoom->fHeight - 1 - fStartline : fStartline;
        rc = readZoomedLine(y, line, zline);
    } else {
        rc = ILgetline(fFile, line, zline);
    }
    // The counters advance only after a successful read, so a failed row is read again on the next
    // call.
    if (rc == 0) {
        ++fStartline;
        ++fWaterline;
    }
    return rc;
}

// Random access by row. It leaves both counters unchanged, and with a zoom `y` is a target row.
int TiffImageFile::readLine(int32_t y, void* line, float* zline) {
    if (!fFile)
        return ckerrno = 42;
    return fZoom ? readZoomedLine(y, line, zline) : ILreadline(fFile, y, line, zline);
}

int TiffImageFile::writeLine(const void* line, const float* zline) {
    const int rc = ILwriteline(fFile, line, zline);
    if (rc == 0)
        ++fWaterline;
    return rc;
}

// Sized to the zoomed width, with 4 values per pixel and at least one byte per value. The buffers
// are zeroed again on every call.
void TiffImageFile::ensureLineBuffers() {
    const size_t pixels = size_t(std::max(pwidth(), 0));
    fLine.assign(pixels * 4 * size_t(std::max(bytesPerPixel(), 1)), 0);
    fZline.assign(pixels, 0.0f);
}

// When writing, this returns a zeroed buffer for the caller to fill before endLine. When reading,
// it fills the buffer with the next row through getLine and returns null on failure. The buffer is
// valid until the next beginLine.
void* TiffImageFile::beginLine() {
    if (!fFile)
        return nullptr;
    ensureLineBuffers();
    if (fWriting)
        return fLine.data();
    return getLine(fLine.data(), fZline.data()) == 0 ? fLine.data() : nullptr;
}

// When reading there is nothing to do. When writing, the depth buffer goes out only if the file's
// type has ILH_Zbuffer, and 42 means beginLine never made the buffers.
int TiffImageFile::endLine() {
    if (!fFile)
        return ckerrno = 42;
    if (!fWriting)
        return 0;
    if (fLine.empty())
        return ckerrno = 42;
    return writeLine(fLine.data(), (type() & ILH_Zbuffer) ? fZline.data() : nullptr);
}

int TiffImageFile::writeTile(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const void* pixels,
                             const float* depth) {
    return ILwritetile(fFile, x1, y1, x2, y2, pixels, depth);
}

int TiffImageFile::endTile() {
    return ILendtile(fFile);
}

// The checks run in order: an open file (42), then a known filter name (112), then the target size
// (106). A target equal to the file's size removes any zoom. With "auto", shrinking uses the box
// filter and anything else uses the triangle, so 640 wide to 320 uses box and 320 to 640 uses
// triangle.
int TiffImageFile::setZoom(int32_t w, int32_t h, const char* filter) {
    if (!fFile)
        return ckerrno = 42;
    const std::string name = filter ? filter : "auto";
    if (name != "auto" && name != "point" && name != "box" && name != "triangle")
        return ckerrno = 112;
    if (w < 1 || h < 1 || w > kILmaxSize || h > kILmaxSize)
        return ckerrno = 106;
    int32_t ow = 0, oh = 0;
    if (ILgetsize(fFile, &ow, &oh))
        return ckerrno;
    if (w == ow && h == oh) {
        fZoom.reset();
        return ckerrno = 0;
    }
    auto pick = [&](int32_t from, int32_t to) {
        if (name == "point")
            return Filter::point;
        if (name == "box")
            return Filter::box;
        if (name == "triangle")
            return Filter::triangle;
        return to < from ? Filter::box : Filter::triangle;
    };
    auto zoom = std::make_unique<Zoom>();
    zoom->fWidth = w;
    zoom->fHeight = h;
    zoom->fX = makeAxis(ow, w, pick(ow, w));
    zoom->fY = makeAxis(oh, h, pick(oh, h));
    zoom->fSource.assign(size_t(ow) * 4 * size_t(std::max(bytesPerPixel(), 1)), 0);
    zoom->fSourceZ.assign(size_t(ow), 0.0f);
    // Replacing the old zoom also discards its cached rows, since they were resampled for the old
    // target width.
    fZoom = std::move(zoom);
    return ckerrno = 0;
}

// Turns a failed allocation while resampling into the library's error 33, so callers only ever see
// a return code.
int TiffImageFile::readZoomedLine(int32_t y, void* line, float* zline) {
    // The sums of a wide target need memory of their own: a failure is 33, not an exception.
    try {
        return readZoomedRow(y, line, zline);
    } catch (const std::bad_alloc&) {
        return ckerrno = 33;
    }
}

// Builds target row `y`. For each vertical tap it uses a cached source row if one of the two slots
// holds it. Otherwise it reads the source row, resamples it horizontally into the least recently
// used slot, and adds it to fSum with the tap's weight.
int TiffImageFile::readZoomedRow(int32_t y, void* line, float* zline) {
    Zoom& z = *fZoom;
    if (y < 0 || y >= z.fHeight)
        return ckerrno = 106;
    // Two bytes per value are read and written as 16-bit values; any other size is handled byte by
    // byte.
    const int32_t bpc = bytesPerPixel();
    const size_t values = size_t(z.fWidth) * 4;
    z.fSum.assign(values, 0.0);
    const int32_t first = z.fY.fStart[size_t(y)], last = z.fY.fStart[size_t(y) + 1];
    for (int32_t k = first; k < last; ++k) {
        const Tap tap = z.fY.fTaps[size_t(k)];
        Zoom::Row* it = z.fRows[0].fRow == tap.fIndex   ? &z.fRows[0]
                        : z.fRows[1].fRow == tap.fIndex ? &z.fRows[1]
                                                        : nullptr;
        if (!it) {
            // Empty slots have fUsed 0, so they are filled before any slot that holds a row is
            // reused.
            Zoom::Row& row = z.fRows[0].fUsed <= z.fRows[1].fUsed ? z.fRows[0] : z.fRows[1];
            // The slot is marked empty before the read, so a failed read cannot leave old values
            // labelled as the wanted row.
            row.fRow = -1;
            if (ILreadline(fFile, tap.fIndex, z.fSource.data(), nullptr))
                return ckerrno;
            row.fRow = tap.fIndex;
            row.fValues.assign(values, 0.0);
            // Each target column is the weighted sum of its source columns, per channel. With box
            // taps {0, 0.5} and {1, 0.5}, source values 10 and 20 give 15.
            for (int32_t x = 0; x < z.fWidth; ++x) {
                for (int32_t t = z.fX.fStart[size_t(x)]; t < z.fX.fStart[size_t(x) + 1]; ++t) {
                    const Tap h = z.fX.fTaps[size_t(t)];
                    for (size_t c = 0; c < 4; ++c) {
                        const size_t at = size_t(h.fIndex) * 4 + c;
                        const double v =
                            bpc == 2
                                ? double(reinterpret_cast<const uint16_t*>(z.fSource.data())[at])
                                : double(z.fSource[at]);
                        row.fValues[size_t(x) * 4 + c] += h.fWeight * v;
                    }
                }
            }
            it = &row;
        }
        // Stamps the slot as just used, so the other slot is the one evicted next.
        it->fUsed = ++z.fClock;
        for (size_t i = 0; i < values; ++i)
            z.fSum[i] += tap.fWeight * it->fValues[i];
    }
    if (line) {
        // Each sum is rounded and held to the range of the value size. With 8-bit values, 254.6
        // becomes 255.
        const double top = bpc == 2 ? 65535.0 : 255.0;
        for (size_t i = 0; i < values; ++i) {
            const double v = std::clamp(std::round(z.fSum[i]), 0.0, top);
            if (bpc == 2)
                static_cast<uint16_t*>(line)[i] = uint16_t(v);
            else
                static_cast<uint8_t*>(line)[i] = uint8_t(v);
        }
    }
    // Depth is not blended. Each target pixel takes the depth of its nearest source pixel, from
    // the nearest source row, which is read again here without its colour.
    if (zline) {
        if (ILreadline(fFile, z.fY.fNearest[size_t(y)], nullptr, z.fSourceZ.data()))
            return ckerrno;
        for (int32_t x = 0; x < z.fWidth; ++x)
            zline[x] = z.fSourceZ[size_t(z.fX.fNearest[size_t(x)])];
    }
    return ckerrno = 0;
}

// Returns the flags as they were before the change, or 0 when no file is open.
uint32_t TiffImageFile::modifyControlFlags(uint32_t set, uint32_t clear) {
    uint32_t previous = 0;
    if (fFile)
        ILctrl(fFile, set, clear, &previous);
    return previous;
}

uint32_t TiffImageFile::queryControlFlags() const {
    return ILgetctrl(fFile);
}

int32_t TiffImageFile::version() const {
    int32_t v = 0;
    if (fFile)
        ILgetversion(fFile, &v);
    return v;
}

// Clears every flag not in `flags`, so `flags` becomes the whole control set.
void TiffImageFile::setIctl(uint32_t flags) {
    if (fFile)
        ILctrl(fFile, flags, ~flags, nullptr);
}

int32_t TiffImageFile::twidth() const {
    int32_t w = 0;
    if (fFile)
        ILgettilesize(fFile, &w, nullptr);
    return w;
}

int32_t TiffImageFile::theight() const {
    int32_t h = 0;
    if (fFile)
        ILgettilesize(fFile, nullptr, &h);
    return h;
}

// Keeps the current tile height, or 64 when none is set; setTheight does the same for the width.
int TiffImageFile::setTwidth(int32_t w) {
    int32_t h = theight();
    return ILconfig(fFile, w, h > 0 ? h : 64);
}

int TiffImageFile::setTheight(int32_t h) {
    int32_t w = twidth();
    return ILconfig(fFile, w > 0 ? w : 64, h);
}

// 3 for colour plus 1 for alpha, so ILH_Color with ILH_Alpha gives 4, and a type with neither
// gives 0.
int32_t TiffImageFile::channels() const {
    const int32_t t = type();
    return ((t & ILH_Color) ? 3 : 0) + ((t & ILH_Alpha) ? 1 : 0);
}

int32_t TiffImageFile::pwidth() const {
    int32_t w = 0, h = 0;
    getNewSize(w, h);
    return w;
}

// Bytes per line at the zoomed width. 100 pixels with 2 bytes per value give 100 × 4 × 2 = 800.
int32_t TiffImageFile::lwidth() const {
    return pwidth() * 4 * std::max(bytesPerPixel(), 1);
}

int32_t TiffImageFile::pheight() const {
    int32_t w = 0, h = 0;
    getNewSize(w, h);
    return h;
}

// Keeps a copy of the four 256-entry tables, or forgets them for null, so that a later open for
// writing applies them. They reach the library now only when a file is already open for writing;
// otherwise the call returns 0.
int TiffImageFile::setLookups(const uint8_t (*tables)[256]) {
    if (tables)
        fLookups.assign(&tables[0][0], &tables[0][0] + 4 * 256);
    else
        fLookups.clear();
    return fFile && fWriting ? ILsetlookups(fFile, tables) : (ckerrno = 0);
}

// Reads the whole image into fColor, and into fZbuffer when the type has depth, and records its
// size, type, value size and compression for save. The file is always closed afterwards, and a
// read error is returned in preference to close's result.
int TiffImageFile::load(const char* name) {
    if (!open(name, "r"))
        return ckerrno;
    int32_t w = 0, h = 0;
    int rc = ILgetsize(fFile, &w, &h);
    if (rc == 0) {
        fHeldWidth = w;
        fHeldHeight = h;
        fHeldType = type();
        fHeldBpc = bytesPerPixel();
        fHeldCompression = compression();
        // For example, a width of 1000 with 1-byte values gives 4000 bytes per row.
        const size_t lineBytes = size_t(w) * 4 * size_t(fHeldBpc);
        // A whole image in memory: refused beyond 2 GiB rather than left to the allocator.
        const size_t total =
            lineBytes * size_t(h) +
            ((fHeldType & ILH_Zbuffer) ? size_t(w) * size_t(h) * sizeof(float) : 0);
        // The buffers grow band by band as rows arrive, so a header that declares a huge image
        // costs only what its tiles actually deliver (the reader bounds each tile by its bytes).
        const bool depth = (fHeldType & ILH_Zbuffer) != 0;
        constexpr int32_t kBand = 64;
        fColor.clear();
        fZbuffer.clear();
        // Rows no tile covers read as zeros, so a small file may declare a huge image of
        // nothing: when the file's size is known, the image may hold at most what its bytes
        // could unpack to (a packed tile expands at most 64 times, a stored channel byte becomes
        // up to four held bytes), with room for small images.
        const int64_t fileSize = ILckfile(fFile)->fStream.fSize;
        // A negative stream size means the size is unknown, and then no limit comes from it.
        const uint64_t justified =
            fileSize >= 0
                ? uint64_t(fileSize) * foundation::detail::kILmaxExpansion * 4 + (1u << 20)
                : UINT64_MAX;
        // Row 0 first: a file without tiles fails before anything is allocated for it.
        rc = ILreadline(fFile, 0, nullptr, nullptr);
        // The size checks run only after row 0 has been read, so a file that cannot give any row
        // fails with its own error and not 33.
        if (!rc && (total > (size_t(1) << 31) || total > justified))
            rc = ckerrno = 33;
        // At each band boundary the buffers grow to cover the next 64 rows or the rest of the
        // image. With a height of 100 they hold 64 rows at y = 0 and 100 rows at y = 64.
        for (int32_t y = 0; rc == 0 && y < h; ++y) {
            try {
                if (y % kBand == 0) {
                    const size_t rows = size_t(std::min(h, y + kBand));
                    fColor.resize(lineBytes * rows);
                    if (depth)
                        fZbuffer.resize(size_t(w) * rows);
                }
            } catch (const std::bad_alloc&) {
                rc = ckerrno = 33;
                break;
            }
            rc = ILreadline(fFile, y, fColor.data() + size_t(y) * lineBytes,
                            depth ? fZbuffer.data() + size_t(y) * size_t(w) : nullptr);
        }
        // A failed load leaves no partial image behind.
        if (rc) {
            fColor.clear();
            fZbuffer.clear();
        }
    }
    const int closed = close();
    return rc ? (ckerrno = rc) : closed;
}

// Loads as load does, then drops the depth buffer and its type flag, whether or not the load
// succeeded.
int TiffImageFile::loadBitmap(const char* name) {
    const int rc = load(name);
    fZbuffer.clear();
    fHeldType &= ~ILH_Zbuffer;
    return rc;
}

// Refuses while a file is open (42) and needs a held image with enough colour bytes (106). Depth
// is written only when the type has ILH_Zbuffer and the depth buffer covers the whole image;
// otherwise the type is written without that flag.
int TiffImageFile::save(const char* name) {
    if (fFile)
        return ckerrno = 42;
    const size_t lineBytes = size_t(fHeldWidth) * 4 * size_t(fHeldBpc);
    if (fHeldWidth < 1 || fHeldHeight < 1 || fColor.size() < lineBytes * size_t(fHeldHeight))
        return ckerrno = 106;
    const bool depth =
        (fHeldType & ILH_Zbuffer) && fZbuffer.size() >= size_t(fHeldWidth) * size_t(fHeldHeight);
    if (!open(name, "w"))
        return ckerrno;
    int rc = setSize(fHeldWidth, fHeldHeight);
    if (!rc)
        rc = setType(depth ? fHeldType : fHeldType & ~ILH_Zbuffer);
    if (!rc)
        rc = setBytesPerPixel(fHeldBpc);
    if (!rc)
        rc = setCompression(TfileCompression(fHeldCompression));
    // The rows go out in order and the loop stops at the first failure. The file is closed either
    // way, and the write error is returned in preference to close's result.
    for (int32_t y = 0; !rc && y < fHeldHeight; ++y)
        rc = ILwriteline(fFile, fColor.data() + size_t(y) * lineBytes,
                         depth ? fZbuffer.data() + size_t(y) * size_t(fHeldWidth) : nullptr);
    const int closed = close();
    return rc ? (ckerrno = rc) : closed;
}

// Stores the channels in the order b, g, r, a within the pixel's four slots. A negative `a` leaves
// alpha untouched. The type warnings do not stop the write; only a null line or an x outside the
// zoomed width does.
void TiffImageFile::setPixelRGBA(void* line, int32_t x, unsigned r, unsigned g, unsigned b, int a) {
    const int32_t t = type();
    if (!(t & ILH_Color))
        warn("Warning; setting pixel RGBA values in an image not of type RGBA.");
    if (a >= 0 && !(t & ILH_Alpha))
        warn("Warning; setting pixel alpha value in an image not of type ILH_Alpha.");
    if (!line || x < 0 || x >= pwidth()) {
        warn("Attempt to set scan line pixel outside image width.");
        return;
    }
    if (bytesPerPixel() == 2) {
        uint16_t* p = static_cast<uint16_t*>(line) + size_t(x) * 4;
        p[0] = uint16_t(b), p[1] = uint16_t(g), p[2] = uint16_t(r);
        if (a >= 0)
            p[3] = uint16_t(a);
    } else {
        uint8_t* p = static_cast<uint8_t*>(line) + size_t(x) * 4;
        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
        if (a >= 0)
            p[3] = uint8_t(a);
    }
}

void TiffImageFile::getPixelRGBA(const void* line, int32_t x, unsigned& r, unsigned& g, unsigned& b,
                                 unsigned* a) {
    const int32_t t = type();
    if (!(t & ILH_Color))
        warn("Warning; reading pixel RGBA values in an image not of type RGBA.");
    if (a && !(t & ILH_Alpha))
        warn("Warning; reading pixel alpha value in an image not of type ILH_Alpha.");
    // The outputs are zeroed first, so a rejected pixel reads as all zeros.
    r = g = b = 0;
    if (a)
        *a = 0;
    if (!line || x < 0 || x >= pwidth()) {
        warn("Attempt to read scan line pixel outside image width.");
        return;
    }
    if (bytesPerPixel() == 2) {
        const uint16_t* p = static_cast<const uint16_t*>(line) + size_t(x) * 4;
        b = p[0], g = p[1], r = p[2];
        if (a)
            *a = p[3];
    } else {
        const uint8_t* p = static_cast<const uint8_t*>(line) + size_t(x) * 4;
        b = p[0], g = p[1], r = p[2];
        if (a)
            *a = p[3];
    }
}

// Reverses the four values of each pixel in place, so b, g, r, a becomes a, r, g, b across the
// zoomed width; applying it twice restores the line.
void TiffImageFile::pixelRGBAswap(void* line) {
    if (!line)
        return;
    const int32_t w = pwidth();
    if (bytesPerPixel() == 2) {
        uint16_t* p = static_cast<uint16_t*>(line);
        for (int32_t x = 0; x < w; ++x, p += 4)
            std::swap(p[0], p[3]), std::swap(p[1], p[2]);
    } else {
        uint8_t* p = static_cast<uint8_t*>(line);
        for (int32_t x = 0; x < w; ++x, p += 4)
            std::swap(p[0], p[3]), std::swap(p[1], p[2]);
    }
}
