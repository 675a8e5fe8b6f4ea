// The inside of the image handle, shared by the IL functions and their tests: the tile byte
// layout and the limits that keep a hostile header from making the reader allocate more than the
// file can justify.
#pragma once

#include <foundation/iff/ILimage.h>

#include <cstdint>

namespace foundation::detail {

/// RLE turns at most 2 bytes into 128: a packed tile shorter than 1/64 of its raw size cannot be
/// genuine, and is refused before anything is allocated for it.
inline constexpr int64_t kILmaxExpansion = 64;
/// Reading chunk data from a stream of unknown length grows the buffer by this much at a time,
/// so that a declared size is only believed as far as bytes arrive.
inline constexpr int32_t kILreadStep = 1 << 20;

/// The tile chooser for an image size.
void chooseTileSize(int32_t width, int32_t height, int32_t* tileWidth, int32_t* tileHeight);

/// Bytes of a tile's raw colour data: width * height * channels * bytes per channel.
inline int64_t tileRawSize(int32_t width, int32_t height, int32_t channels, int32_t bpc) {
    return int64_t(width) * height * channels * bpc;
}

/// Sets the page count; once the header is written, patches the PAGE field in place (103 when
/// the header was written without one, 20 on a stream).
int ILrewritepages(ILfile* file, int32_t pages);

/// For tests and fuzzing: reads tiles in file order, as from a stream, even when the file could
/// seek (the tile index is then not built).
void ILforceStreamed(ILfile* file, bool on);

} // namespace foundation::detail
