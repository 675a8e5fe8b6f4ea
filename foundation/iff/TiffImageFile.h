// TiffImageFile is the object form of the IL image interface: it owns one image handle and
// passes its calls on, adding the scan-line pixel helpers, whole-image load and save, and
// resampling on read (setZoom). It is a base class: image classes of other formats derive from it
// and reach the handle through `handle()`.
//
// Reading a whole image: open(name, "r"); getSize / type / bytesPerPixel; readLine(y, ...) for
// each row (or getLine until it answers 107); close(). Writing: open(name, "w"); setSize, setType,
// setBytesPerPixel, setCompression; writeLine height times; close(). Lines are in the caller's
// layout of ILimage.h: 4 channels per pixel, blue, green, red, alpha, each bytesPerPixel() bytes
// wide (uint8_t or host-order uint16_t), and depth lines of one float per pixel. Lines run top to
// bottom unless the control flag ILC_BottomUp is set (modifyControlFlags).
#pragma once

#include <foundation/core/api.h>
#include <foundation/iff/ILimage.h>
#include <foundation/iff/TiffTag.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// The compression of an image file (the index stored in its header).
enum TfileCompression : int32_t {
    kNoCompression = ILZ_None,
    kRLECompression = ILZ_RLE,
    kQRLCompression = ILZ_QRL,
    kQR4Compression = ILZ_QR4,
};

/// An IFF image file.
class FOUNDATION_API TiffImageFile {
public:
    TiffImageFile() noexcept;
    /// Closes the file when still open.
    virtual ~TiffImageFile();
    TiffImageFile(const TiffImageFile&) = delete;
    TiffImageFile& operator=(const TiffImageFile&) = delete;

    // ---- opening ----

    /// Opens with ILopen ("r" or "w"); whether it succeeded (`ckerrno` tells why not). A file
    /// already open is closed first.
    virtual bool open(const char* name, const char* mode);
    /// Closes and opens again (the name of the last open when `name` is null).
    bool reopen(const char* name, const char* mode);
    /// Closes with ILclose: 0, a code, or -1 when nothing was open.
    virtual int close();
    /// Whether a file is open.
    bool isActive() const noexcept { return fFile != nullptr; }

    // ---- header ----

    /// The stored size (0 when nothing is open or the header is bad).
    int32_t width() const;
    int32_t height() const;
    void getSize(int32_t& width, int32_t& height) const;
    /// The size lines are read at: the zoomed size after setZoom, else the stored size.
    void getNewSize(int32_t& width, int32_t& height) const;
    void getOrigin(int32_t& x, int32_t& y) const;
    void getRatio(int32_t& numerator, int32_t& denominator) const;
    /// The image flags (ILH_Color, ILH_Alpha, ILH_Zbuffer...), 0 when nothing is open.
    int32_t type() const;
    /// Bytes per channel: 1 or 2 (0 when nothing is open).
    int32_t bytesPerPixel() const;
    TfileCompression compression() const;
    int32_t pages() const;

    /// The setters return 0 or the code of the IL setter (103 once the header is written).
    int setSize(int32_t width, int32_t height);
    int setOrigin(int32_t x, int32_t y);
    int setType(int32_t type);
    int setRatio(int32_t numerator, int32_t denominator);
    int setBytesPerPixel(int32_t bytesPerChannel);
    int setCompression(TfileCompression compression);
    int setPages(int32_t pages);
    int setPageSize(int32_t width, int32_t height);
    /// Sets the page count; once the header is out on a seekable file the count is patched in
    /// place (the "PAGE" field must have been written with the header), else 103.
    int rewriteHeaderPageCount(int32_t pages);

    // ---- named fields ----

    /// The size of field `tag` and its bytes through `data`; 0 when absent.
    int32_t getField(TiffTag tag, void const** data) const;
    int setField(TiffTag tag, int32_t size, const void* data);
    /// Copies every named field of `other`.
    int copyFields(const TiffImageFile& other);

    // ---- lines and tiles ----

    /// The next line in the line order (zoomed when setZoom is active); 107 after the last one.
    int getLine(void* line, float* zline = nullptr);
    /// Row `y` from the top (of the zoomed size when setZoom is active).
    int readLine(int32_t y, void* line, float* zline = nullptr);
    /// Writes the next line.
    int writeLine(const void* line, const float* zline = nullptr);
    /// The object's own line buffers: reading, the next line is read into them and the colour
    /// buffer returned (null at the end or on failure); writing, the buffer is returned for the
    /// caller to fill and endLine writes it.
    void* beginLine();
    /// Writing: writes the line filled since beginLine. Reading: 0.
    int endLine();
    int writeTile(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const void* pixels,
                  const float* depth = nullptr);
    int endTile();

    /// Reads at `width` x `height` instead of the stored size. Filters: "point" (nearest pixel),
    /// "box" (area-weighted mean of the pixels under the target pixel), "triangle" (bilinear
    /// interpolation between pixel centres), "auto" (box along an axis that shrinks, triangle
    /// along one that grows). 112 for another name, 106 for a size below 1 or above the limit;
    /// the stored size clears the zoom. Depth is resampled by the nearest pixel.
    int setZoom(int32_t width, int32_t height, const char* filter = "auto");

    /// Sets and clears control flags (ILC_...); returns the flags before.
    uint32_t modifyControlFlags(uint32_t set, uint32_t clear);
    uint32_t queryControlFlags() const;

    // ---- the handle's rendering fields ----

    int32_t version() const;
    uint32_t ictl() const { return queryControlFlags(); }
    void setIctl(uint32_t flags);
    int32_t twidth() const;
    int32_t theight() const;
    /// Fixes the tile size for writing.
    int setTwidth(int32_t width);
    int setTheight(int32_t height);
    /// The image flags (as type()).
    int32_t bitmask() const { return type(); }
    int setBitmask(int32_t flags) { return setType(flags); }
    /// Channels per pixel in the file (colour 3, alpha 1).
    int32_t channels() const;
    /// Pixels per line (the line width read at, zoom included) and bytes per caller's line.
    int32_t pwidth() const;
    int32_t lwidth() const;
    /// The colour and depth line buffers of beginLine.
    void* line() noexcept { return fLine.empty() ? nullptr : fLine.data(); }
    float* zline() noexcept { return fZline.empty() ? nullptr : fZline.data(); }
    /// Lines done so far (read with getLine or written).
    int32_t waterline() const noexcept { return fWaterline; }
    /// The row getLine reads next.
    int32_t startline() const noexcept { return fStartline; }
    /// Lines per band (the tile height) and the image height they cover.
    int32_t pbound() const { return theight(); }
    int32_t pheight() const;
    /// The whole image held by load / loadBitmap / save: colour lines one after another and
    /// depth values, in the caller's layout.
    std::vector<uint8_t>& color() noexcept { return fColor; }
    std::vector<float>& zbuffer() noexcept { return fZbuffer; }
    /// Samples per pixel in the caller's colour and depth lines.
    int32_t samples() const noexcept { return 4; }
    int32_t zsamples() const { return (type() & ILH_Zbuffer) ? 1 : 0; }
    /// Lookup tables applied to 8-bit channels on writing (4 x 256, blue, green, red, alpha).
    const std::vector<uint8_t>& lookups() const noexcept { return fLookups; }
    int setLookups(const uint8_t (*tables)[256]);

    // ---- whole images ----

    /// Reads the whole image named `name` into color() and zbuffer(); the file is closed after.
    /// 33 for an image of more than 2 GiB.
    int load(const char* name);
    /// As load without depth.
    int loadBitmap(const char* name);
    /// Writes color() (and zbuffer() for an image with depth) to `name` with the size, type,
    /// bytes per channel and compression of the image loaded or set before (the object must not
    /// hold an open file).
    int save(const char* name);

    // ---- scan-line pixel helpers (8-bit lines: 4 bytes per pixel, blue, green, red, alpha) ----

    /// Stores the channels of pixel `x`; `a` below 0 leaves alpha alone. Warns on the error stream
    /// when the image lacks colour or (for an alpha given) alpha; stores nothing for x outside the
    /// width. 16-bit images take 16-bit values.
    void setPixelRGBA(void* line, int32_t x, unsigned r, unsigned g, unsigned b, int a = -1);
    /// Reads the channels of pixel `x` (alpha only when `a` is not null).
    void getPixelRGBA(const void* line, int32_t x, unsigned& r, unsigned& g, unsigned& b,
                      unsigned* a = nullptr);
    /// Reverses the four channels of every pixel of a line of the image's width.
    void pixelRGBAswap(void* line);

protected:
    /// The image handle, null when nothing is open.
    ILfile* handle() const noexcept { return fFile; }
    /// Lets a derived class adopt a handle it opened itself (the one held before is closed).
    void adoptHandle(ILfile* file);

private:
    struct Zoom;
    int readZoomedLine(int32_t y, void* line, float* zline);
    int readZoomedRow(int32_t y, void* line, float* zline);
    void ensureLineBuffers();

    ILfile* fFile = nullptr;
    std::string fName; // for reopen
    bool fWriting = false;
    std::vector<uint8_t> fLine;
    std::vector<float> fZline;
    std::vector<uint8_t> fColor;
    std::vector<float> fZbuffer;
    std::vector<uint8_t> fLookups;
    int32_t fWaterline = 0;
    int32_t fStartline = 0;
    // Geometry of color() for save, remembered by load.
    int32_t fHeldWidth = 0, fHeldHeight = 0, fHeldType = 0, fHeldBpc = 1;
    int32_t fHeldCompression = ILZ_RLE;
    std::unique_ptr<Zoom> fZoom;
};
