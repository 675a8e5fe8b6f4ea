// The IFF image interface: plain IL functions over a chunk-file handle that read and write
// tiled images. A file is a FOR4 group of type CIMG holding FVER, TBHD, an optional FLDS, AUTH,
// DATE and a FOR4 group of type TBMP with one RGBA chunk (and, for images with depth, one ZBUF
// chunk) per tile. Callers see whole scan lines; the interface buffers lines into bands of one
// tile row and cuts the bands into tiles, so that memory stays at one band whatever the image's
// height. Failures set `ckerrno` (image codes 100 to 114 beside the chunk library's own) and every
// function returns it: 0 for success.
//
// Caller's lines. A colour line holds 4 channels per pixel in the order blue, green, red, alpha,
// each channel as wide as the image's bytes per channel (1: uint8_t; 2: uint16_t in host byte
// order), so a line is width * 4 * bytes-per-channel bytes. The file stores only the channels the
// image type has (colour: red, green, blue; alpha: alpha); channels a type lacks read back as 0
// and are ignored on writing. A depth line is one 32-bit float per pixel.
//
// Writing: ILopen(name, "w"), the header setters, then ILwriteline once per line (height times),
// then ILclose. Reading: ILopen(name, "r"), the header getters, then ILreadline(y) in any order or
// ILgetline for the next line, then ILclose. Lines run top to bottom unless the control flag
// ILC_BottomUp is set, in which case the first line written or got is the bottom one; ILreadline
// always counts rows from the top.
#pragma once

#include <foundation/core/api.h>
#include <foundation/iff/chunkFile.h>

#include <cstdint>

/// An open image file; made by ILopen and released by ILclose.
struct ILfile;

/// Image flags (ILgettype / ILsettype). Only bits 0 to 3 are stored in the file.
enum : int32_t {
    ILH_Color = 1,   ///< red, green and blue channels
    ILH_Alpha = 2,   ///< an alpha channel
    ILH_Zbuffer = 4, ///< a depth buffer (ZBUF chunks)
    ILH_Extra = 8,   ///< stored and kept, with no channel of its own
    /// A matte: ILsettype drops the colour bit of a type carrying this bit and keeps bits 1 to 3.
    ILH_Matte = 16,
};

/// Control flags (ILctrl).
enum : uint32_t {
    /// Lines run bottom to top: the first line written (or got with ILgetline) is the bottom row.
    ILC_BottomUp = 0x1,
    /// Never run an input converter for a file that is not an IFF image: fail with 101 instead.
    /// Set it before the first header query (ILopen reads the header lazily).
    ILC_NoConverter = 0x2,
    /// Set by the library: the image was not an IFF image file and is read through a converter
    /// program (ILICVT); the pixels are whatever the converter made of the original.
    ILC_Converted = 0x10000,
};

/// Compression indices (TBHD offset 20). Only None and RLE have packers; any other index makes
/// the first tile write fail with 108, and a file naming one fails to read with 108.
enum : int32_t {
    ILZ_None = 0,
    ILZ_RLE = 1,
    ILZ_QRL = 2,
    ILZ_QR4 = 3,
};

/// The named field (FLDS) that the conversion plug-in leaves in an IFF image it made from a file
/// of another format: one byte, the channels of that file (1 grey, 2 grey and alpha, 3 colour,
/// 4 colour and alpha), which the image itself cannot tell, since it holds grey as colour.
inline constexpr uint32_t kILsourceChannels = 0x5343484E; // "SCHN"

/// The format version this library writes in FVER (files without FVER read as this too).
inline constexpr int32_t kILversion = 0x10000;
/// The largest width or height: tile corners are 16-bit values.
inline constexpr int32_t kILmaxSize = 65536;

// ---- opening and closing ----

/// Opens an image. "r": the name is searched in ".", "$GRAPH/image" and "$GRAPH/tex"; the header
/// is read when first needed; a file that is not an IFF file is read through the converter named
/// by the environment variable ILICVT (default "toimg -s"), run as "pipe:CONVERTER NAME stdout".
/// "w": the CIMG group is begun at once; when ILOCVT names a converter, the IFF image is written
/// to it as "pipe:CONVERTER stdin NAME", so that it makes the named file. Null on failure, with
/// `ckerrno` set (24 for a bad mode, or the chunk library's code).
FOUNDATION_API ILfile* ILopen(const char* name, const char* mode);
/// Finishes a file being written (the header and the last band even when lines are missing:
/// missing lines are written as zeros and 106 is returned) and closes it. Null gives 0.
FOUNDATION_API int ILclose(ILfile* file);
/// The chunk-file handle underneath (for the FLDS and raw services of the chunk library).
FOUNDATION_API CKfile* ILckfile(ILfile* file);
/// Sets the process-wide input converter command, overriding ILICVT; null restores the default.
/// Returns the previous override (null when none), valid until this thread's next call. Safe
/// while other threads open images (they take the override in force when they open).
FOUNDATION_API const char* ILinfilter(const char* command);

// ---- header getters (read the header first when the file is being read) ----

FOUNDATION_API int ILgetsize(ILfile* file, int32_t* width, int32_t* height);
FOUNDATION_API int ILgetorigin(ILfile* file, int32_t* x, int32_t* y);
/// The image flags & 31.
FOUNDATION_API int ILgettype(ILfile* file, int32_t* type);
/// Bytes per channel: 1, or 2 for 16-bit images.
FOUNDATION_API int ILgetbpp(ILfile* file, int32_t* bytesPerChannel);
FOUNDATION_API int ILgetratio(ILfile* file, int32_t* numerator, int32_t* denominator);
FOUNDATION_API int ILgetcompression(ILfile* file, int32_t* compression);
/// The format version (FVER; 0x10000 when the file has none).
FOUNDATION_API int ILgetversion(ILfile* file, int32_t* version);
/// The page count and page size kept in the named fields "PAGE" and "PDEF" (0 when absent).
FOUNDATION_API int ILgetpages(ILfile* file, int32_t* pages);
FOUNDATION_API int ILgetpagesize(ILfile* file, int32_t* width, int32_t* height);
/// The number of tiles the header announces.
FOUNDATION_API int ILgettiles(ILfile* file, int32_t* tiles);
/// The tile size: fixed by ILconfig, chosen from the image size when the header is written, or,
/// when reading, that of the first tile (0 before any tile was seen).
FOUNDATION_API int ILgettilesize(ILfile* file, int32_t* width, int32_t* height);
/// Bytes of one caller's colour line: width * 4 * bytes per channel.
FOUNDATION_API int ILgetlinesize(ILfile* file, int32_t* bytes);

// ---- header setters: 103 once the header is written; ignored (0) on a file being read ----

/// Width and height, each 1 to kILmaxSize (else 106).
FOUNDATION_API int ILsetsize(ILfile* file, int32_t width, int32_t height);
FOUNDATION_API int ILsetorigin(ILfile* file, int32_t x, int32_t y);
/// A type with ILH_Matte set keeps bits 1 to 3, any other keeps bits 0 to 3.
FOUNDATION_API int ILsettype(ILfile* file, int32_t type);
/// 1 or 2 bytes per channel (else 106).
FOUNDATION_API int ILsetbpp(ILfile* file, int32_t bytesPerChannel);
FOUNDATION_API int ILsetratio(ILfile* file, int32_t numerator, int32_t denominator);
/// Any index is accepted here; one without a packer fails with 108 at the first tile write.
FOUNDATION_API int ILsetcompression(ILfile* file, int32_t compression);
FOUNDATION_API int ILsetpages(ILfile* file, int32_t pages);
FOUNDATION_API int ILsetpagesize(ILfile* file, int32_t width, int32_t height);
/// Fixes the tile size (each 1 to 65535, else 106) instead of the choice by image size.
FOUNDATION_API int ILconfig(ILfile* file, int32_t tileWidth, int32_t tileHeight);
/// Per-channel lookup tables applied to 8-bit channel values before they are stored, indexed by
/// the caller's channel (0 blue, 1 green, 2 red, 3 alpha); null removes them. The tables are
/// copied.
FOUNDATION_API int ILsetlookups(ILfile* file, const uint8_t (*tables)[256]);

// ---- named fields (FLDS) ----

/// Sets the field `tag` to `size` bytes (replacing an earlier value; size 0 removes it).
FOUNDATION_API int ILsetfield(ILfile* file, uint32_t tag, int32_t size, const void* data);
/// The field's bytes (valid until the field changes or the file is closed) and size; 1 when the
/// image has no such field (and *data null, *size 0).
FOUNDATION_API int ILgetfield(ILfile* file, uint32_t tag, const void** data, int32_t* size);
/// Copies every named field of `from` into `to`.
FOUNDATION_API int ILcopyfields(ILfile* to, ILfile* from);

// ---- writing ----

/// Writes FVER, TBHD, FLDS, AUTH and DATE and flushes; 103 when already written, 106 when the
/// size is not set.
FOUNDATION_API int ILputheader(ILfile* file);
/// Writes the next line (top to bottom, or bottom to top under ILC_BottomUp). `zline` is needed
/// only for images with depth (null writes depth 0). 107 after the last line.
FOUNDATION_API int ILwriteline(ILfile* file, const void* line, const float* zline);
/// Writes every remaining line with one pixel (4 channels in the caller's layout) and depth.
FOUNDATION_API int ILfill(ILfile* file, const void* pixel, float depth);
/// Writes one tile directly: columns x1..x2 and rows y1..y2 (inclusive) of caller-format pixels,
/// (x2 - x1 + 1) pixels per row, rows top to bottom; `depth` as many floats (null: 0). Cannot be
/// mixed with ILwriteline (109). 106 for a rectangle outside the image.
FOUNDATION_API int ILwritetile(ILfile* file, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               const void* pixels, const float* depth);
/// Ends direct tile writing: the image is complete.
FOUNDATION_API int ILendtile(ILfile* file);

// ---- reading ----

/// Reads row `y` (0 is the top row) into `line` (may be null) and `zline` (may be null; zeros
/// for an image without depth). Pixels no tile covers read as 0. 106 for a row outside the image;
/// 20 when a row before the current band is asked of a stream.
FOUNDATION_API int ILreadline(ILfile* file, int32_t y, void* line, float* zline);
/// Reads the next line in the line order; 107 after the last one.
FOUNDATION_API int ILgetline(ILfile* file, void* line, float* zline);

// ---- control ----

/// Sets the control flags in `set` and clears those in `clear` (set wins); the flags before
/// through `previous` when not null. ILC_Converted cannot be changed; the line order cannot
/// change once lines have been written (42).
FOUNDATION_API int ILctrl(ILfile* file, uint32_t set, uint32_t clear, uint32_t* previous);
/// The control flags.
FOUNDATION_API uint32_t ILgetctrl(ILfile* file);

// ---- packers and unpackers of tile data ----
// Tile data are byte segments: for each tile row, for each stored channel, for each byte plane of
// the channel (8-bit: one; 16-bit: the high bytes, then the low bytes), the row's bytes of that
// plane. RLE packs every segment by itself; runs never cross segments.

/// The most bytes ILpackrle can produce from `n` bytes.
inline constexpr int32_t ILpackbound(int32_t n) {
    return n + (n + 127) / 128;
}
/// Packs `n` bytes with RLE into `out` (room for ILpackbound(n) bytes); returns the packed size.
/// A stretch of 3 or more equal bytes becomes runs (control byte (count - 1) | 0x80 and the
/// value, at most 128 each; a remainder of 1 or 2 bytes joins the following literal); everything
/// else becomes literals (control byte count - 1, then the bytes, at most 128 each).
FOUNDATION_API int32_t ILpackrle(const uint8_t* in, int32_t n, uint8_t* out);
/// Unpacks exactly `n` bytes of one RLE segment from [*in, end) into `out` and advances *in past
/// what was used. 109 when the input ends first or a run or literal would pass the n bytes.
FOUNDATION_API int ILunpackrle(const uint8_t** in, const uint8_t* end, uint8_t* out, int32_t n);
/// Copies `n` raw bytes, as ILunpackrle does (109 when fewer remain).
FOUNDATION_API int ILunpack(const uint8_t** in, const uint8_t* end, uint8_t* out, int32_t n);
/// The QRL packing is not supported by this library: always 108.
FOUNDATION_API int ILunpackqrl(const uint8_t** in, const uint8_t* end, uint8_t* out, int32_t n);
