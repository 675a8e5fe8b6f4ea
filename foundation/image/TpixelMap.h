// In-memory rasters of 32-bit pixels. A TpixelMap holds its pixels row by row with no gap
// between rows, in a block it owns (mapped memory labelled "Pixel Map", or the C heap) or in a
// block its caller lends it. Pixel coordinates always count from 0 at the first pixel of the
// block, whatever the map's rectangle says: the rectangle records where the map sits, its width
// and height give the raster's size. Resampling is an area-weighted mean computed in double
// precision; the fast paths give bit-for-bit the results of the plain per-pixel sum.
#pragma once

#include <foundation/core/api.h>
#include <foundation/geometry/TdblRect.h>

#include <cstddef>
#include <cstdint>

/// One pixel: four 8-bit channels in one 32-bit word. Channel k is byte k of the word in memory.
using Tpixel32 = uint32_t;

/// A raster of Tpixel32 with a 16-bit rectangle.
///
/// The rectangle is a TportRect, whose v axis grows upwards: the map reads its first row from
/// the rectangle's low v side (the `bottom` field) and its extent from width() = right - left
/// and height() = top - bottom. setSize(w, h) therefore stores left 0, bottom 0, right w, top h,
/// built as TportRect(h, 0, 0, w). Sides are combined in 32 bits, so a rectangle spanning more
/// than 32767 units does not wrap; a rectangle with a non-positive width or height is an empty
/// map.
///
/// Operations that allocate return kOk (0), kOutOfMemory (2) when the memory cannot be had (the
/// map is then unchanged), or kFailed (-1) for unusable arguments.
class FOUNDATION_API TpixelMap {
public:
    /// Status values of the allocating operations.
    enum Status : int32_t { kOk = 0, kOutOfMemory = 2, kFailed = -1 };
    /// The label of owned blocks in mapped memory.
    static constexpr const char kBlockLabel[] = "Pixel Map";
    /// The largest width or height setSize accepts (the rectangle holds 16-bit sides).
    static constexpr int32_t kMaxSide = 32767;

    /// An empty map: no block, rectangle 0, 4 channels, mapped memory, no flag set.
    TpixelMap() noexcept;
    /// A deep copy: the copy owns a block of its own, even when `other` borrows its block.
    /// Throws TmemoryException when the memory cannot be had.
    TpixelMap(const TpixelMap& other);
    /// A map of `width` x `height` pixels, all 0, as setSize. Throws TmemoryException when the
    /// memory cannot be had; sizes outside 0..kMaxSide give an empty map.
    TpixelMap(int32_t width, int32_t height);
    /// set(other); throws TmemoryException when the memory cannot be had.
    TpixelMap& operator=(const TpixelMap& other);
    /// Releases an owned block; a borrowed block is left to its owner.
    virtual ~TpixelMap();

    /// Sets the rectangle to (left 0, bottom 0, right width, top height). When both sizes are
    /// non-zero a new block of zeroed pixels replaces the old one; otherwise the block is
    /// released. kFailed (map unchanged) for a size outside 0..kMaxSide.
    int32_t setSize(int32_t width, int32_t height);
    /// The rectangle.
    const TportRect& size() const noexcept { return fRect; }
    /// Copies the rectangle to `out`.
    void getSize(TportRect& out) const noexcept { out = fRect; }
    /// Pixels per row: right - left, or 0 when that is not positive.
    int32_t width() const noexcept;
    /// Rows: top - bottom of the rectangle, or 0 when that is not positive.
    int32_t height() const noexcept;
    /// Whether the map has no pixel block.
    bool isEmpty() const noexcept { return fPixels == nullptr; }

    /// The channel count (informative; a pixel always holds four bytes).
    uint8_t channels() const noexcept { return fChannels; }
    void setChannels(uint8_t channels) noexcept { fChannels = channels; }
    /// Bytes per pixel: always 4.
    int32_t depth() const noexcept { return 4; }
    /// Chooses where the next owned block comes from: mapped memory (true) or the C heap. A
    /// block already held is released the way it was made, whatever the flag says by then.
    void useMmap(bool flag) noexcept { fUseMmap = flag; }
    bool usesMmap() const noexcept { return fUseMmap; }
    bool isDirty() const noexcept { return fDirty; }
    void setDirty(bool dirty = true) noexcept { fDirty = dirty; }
    /// Whether byte 0 of each pixel is red (else blue).
    bool isRGBA() const noexcept { return fRGBA; }
    void setRGBA(bool rgba = true) noexcept { fRGBA = rgba; }
    /// Whether the block belongs to the caller (see setPixelPtr).
    bool isBorrowed() const noexcept { return fBorrowed; }

    /// Makes this map a deep copy of `other`: rectangle, pixels, channel count and flags; the
    /// copy owns its block. kOk, or kOutOfMemory leaving this map unchanged.
    int32_t set(const TpixelMap& other);

    /// The pixel block (null when empty): width() x height() pixels, row by row.
    Tpixel32* pixels() noexcept { return fPixels; }
    const Tpixel32* pixels() const noexcept { return fPixels; }
    /// Bytes of the pixel block.
    size_t byteCount() const noexcept;

    /// Fills every pixel with `value`.
    void setPixel(Tpixel32 value) noexcept;
    /// Writes `count` consecutive pixels of the block starting at (x, y), continuing into the
    /// following rows: the first of `values` repeated when `repeat` is set, else `count` values
    /// in turn. A run that would pass the end of the block is cut there. Returns the number of
    /// pixels written: 0 when (x, y) lies outside the map, `count` is not positive or `values`
    /// is null.
    int32_t setPixel(int32_t x, int32_t y, int32_t count, const Tpixel32* values,
                     bool repeat) noexcept;
    /// Reads `count` consecutive pixels from (x, y) into `values`, cut at the end of the block
    /// like setPixel. Returns the number of pixels read.
    int32_t getPixel(int32_t x, int32_t y, int32_t count, Tpixel32* values) const noexcept;
    /// The pixel at `point` (x, y counted from 0), or 0 when the point lies outside the map
    /// (x >= width() included).
    Tpixel32 pixel(const Tpoint& point) const noexcept;
    /// The address of the pixel at (x, y), or null outside the map.
    Tpixel32* pixelPointer(const Tpoint& point) noexcept {
        return pixelPointer(point.x(), point.y());
    }
    const Tpixel32* pixelPointer(const Tpoint& point) const noexcept {
        return pixelPointer(point.x(), point.y());
    }
    Tpixel32* pixelPointer(int32_t x, int32_t y) noexcept;
    const Tpixel32* pixelPointer(int32_t x, int32_t y) const noexcept;

    /// Adopts `block`, which holds `rect`'s width x height pixels and stays the caller's: the
    /// map's own block is released first and the block is never freed by the map. A null block
    /// leaves an empty map with the rectangle `rect`.
    void setPixelPtr(Tpixel32* block, const TportRect& rect) noexcept;

    /// Resamples to the size of `rect` by area-weighted means (truncated; a mean within 1e-6
    /// below a whole level counts as that level) and takes `rect` as the rectangle.
    /// Nothing happens when the size is unchanged. A destination pixel that no source pixel
    /// covers (an empty source) is 0, and message 1714 is reported once. A borrowed block is
    /// replaced by an owned one. A non-positive size releases the block.
    int32_t zoom(const TportRect& rect);
    /// The same as zoom.
    int32_t scale(const TportRect& rect) { return zoom(rect); }

    /// Copies `source` into this map so that its pixel (0, 0) lands on (x, y), cut to this map.
    /// `source` may be this map. kOk when at least one pixel was copied, else kFailed.
    int32_t pasteImage(const TpixelMap& source, int32_t x, int32_t y);
    int32_t pasteImage(const TpixelMap& source, const Tpoint& at) {
        return pasteImage(source, at.x(), at.y());
    }
    /// Replaces every pixel of this map by `source` resampled to this map's size (zoom's
    /// arithmetic), keeping this map's rectangle and block (a borrowed block is written in
    /// place). kFailed when either map is empty; kOutOfMemory when the resampled copy cannot be
    /// made.
    int32_t setImage(const TpixelMap& source);
    /// Makes `out` a copy of the pixels in `region` (columns left..right-1, rows bottom..top-1,
    /// counted from 0 as pixels are), cut to this map; `out` gets the rectangle (0, 0, w, h), this
    /// map's channel count and RGBA flag, and a block of its own. `out` may be this map. kFailed
    /// (out unchanged) when the cut region is empty.
    int32_t subImage(const TportRect& region, TpixelMap& out) const;

    /// Exchanges bytes 0 and 2 of every pixel and toggles the RGBA flag (an empty map only
    /// toggles the flag).
    void rgbaSwitch() noexcept;
    /// Reverses the four bytes of every pixel; the RGBA flag is left alone.
    void bgraSwitch() noexcept;
    /// Turns the rows upside down in place; nothing for an empty map.
    void verticalFlip() noexcept;
    /// Makes `out` a copy of this map turned upside down. An empty map reports message 1717 and
    /// gives kFailed; kOutOfMemory when the copy cannot be made. `out` may be this map.
    int32_t verticalFlip(TpixelMap& out) const;

private:
    // Releases an owned block; forgets a borrowed one.
    void release() noexcept;
    // Takes `block` (made by allocateBlock with `mapped`) as the owned block.
    void adopt(Tpixel32* block, bool mapped) noexcept;

    TportRect fRect;
    Tpixel32* fPixels = nullptr;
    uint8_t fChannels = 4;
    bool fUseMmap = true;
    bool fDirty = false;
    bool fBorrowed = false;
    bool fRGBA = false;
    // How the owned block was made, so that it is released the same way even when the
    // use-mapped-memory flag changed in between.
    bool fBlockMapped = false;
};
