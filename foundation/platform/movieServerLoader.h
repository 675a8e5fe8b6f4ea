// Finds and loads the movie module, a shared library (movieServer.so) opened with dlopen on first
// need, as the image-conversion plug-in is: the codecs live in the module, so the library itself
// links none and works without it. Where it lives: the environment variable
// FOUNDATION_MOVIE_SERVER (a full path) when set, which is the seam tests use; otherwise
// "foundation/bin/movieServer.so" beside the foundation library, and then beside a "../lib"
// directory next to the program (for programs that link the library's objects directly).
#pragma once

#include <cstdint>
#include <string>

namespace foundation::platform {

/// What the module tells of a movie opened for reading; plain data, shared with the module.
struct MovieServerInfo {
    int32_t width;
    int32_t height;
    int32_t rateNumerator;   ///< frames per second as a fraction
    int32_t rateDenominator; ///< 1 for whole rates, 1001 for the NTSC ones
    int64_t frameCount;
    int32_t alpha;      ///< 1 when the frames carry alpha
    char codec[32];     ///< "h264", "prores", "prores4444", "ffv1", or the codec's own name
    char container[32]; ///< "mp4", "mov", "matroska", or the container's own name
};

/// The module's entry points, all present once loaded (a module missing one does not load).
struct MovieServerEntries {
    /// Opens a temporary beside `name` for a movie of the given size, rate (a fraction), codec
    /// name, quality (-1 for the codec's default), alpha and bits a channel of the frames (8, or
    /// 16 for the most the codec keeps); the writer, or null.
    void* (*openWriter)(const char* name, int32_t width, int32_t height, int32_t rateNumerator,
                        int32_t rateDenominator, const char* codec, int32_t quality, int32_t alpha,
                        int32_t bitsPerChannel);
    /// Encodes one frame of width x height 4-byte pixels, top row first, `stride` bytes a row;
    /// `rgbaOrder` 1 when byte 0 is red, 0 when it is blue. 0, or -1.
    int32_t (*writeFrame)(void* writer, const uint8_t* pixels, int32_t stride, int32_t rgbaOrder);
    /// Encodes one frame of width x height pixels of four 16-bit channels in host order (blue,
    /// green, red, alpha), top row first, `stride` bytes a row. 0, or -1.
    int32_t (*writeFrame16)(void* writer, const uint16_t* pixels, int32_t stride);
    /// Finishes the movie and renames it over its name; frees the writer in every case. 0, or -1
    /// (the temporary is then removed).
    int32_t (*finishWriter)(void* writer);
    /// Drops an unfinished movie: removes the temporary and frees the writer.
    void (*abandonWriter)(void* writer);
    /// Opens `name` for reading; the reader, or null.
    void* (*openReader)(const char* name);
    /// Fills `info` for an open reader. 0, or -1.
    int32_t (*readerInfo)(void* reader, MovieServerInfo* info);
    /// Decodes the next frame into width x height 4-byte pixels as writeFrame lays them out.
    /// 0 for a frame, 1 at the end, -1 after a failure.
    int32_t (*readFrame)(void* reader, uint8_t* pixels, int32_t stride, int32_t rgbaOrder);
    /// Closes a reader and frees it.
    void (*closeReader)(void* reader);
    /// Why the module's last call on this thread failed.
    const char* (*lastError)();
};

/// Loads the module once and returns its entries; null when it cannot be loaded
/// (movieServerLoadError says why). Later calls return the same entries.
const MovieServerEntries* loadMovieServer();
/// The path the loader opens (or would open).
std::string movieServerPath();
/// Why the last load failed ("" after success).
const char* movieServerLoadError();
/// Forgets the module's entries; the next loadMovieServer loads it again (tests that point
/// FOUNDATION_MOVIE_SERVER elsewhere).
void killMovieServer();

} // namespace foundation::platform
