// Movie files written from and read back into pixel maps, through the movie module
// (movieServer.so, loaded on first need beside the library): the codecs live in the module, so
// the library links none, and without the module every open answers -1 with a message that says
// the module is missing. Writing goes to a temporary file in the destination's directory that
// close renames over the name, so a failed or abandoned movie never looks complete.
#pragma once

#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>
#include <foundation/units/Tunit.h>

#include <cstdint>
#include <string>
#include <vector>

class TdebugOutput;
class TpixelMap;

/// A frame rate as an exact fraction: 24/1, 25/1, 24000/1001 (23.976), 30000/1001 (29.97)...
/// Timestamps count whole frames, so a movie of n frames lasts exactly n * denominator /
/// numerator seconds.
struct FOUNDATION_API TmovieRate {
    int32_t numerator = 24;
    int32_t denominator = 1;

    /// The rate of a frame unit of the animation time (kTimeFrames15 to kTimeFrames60); 0/1
    /// (invalid) for the units that are not frames.
    static TmovieRate fromTimeUnit(TtimeUnitSystem unit) noexcept;
    /// Parses "24", "25", "29.97", "23.976", "59.94" (the NTSC rates become n*1000/1001), any
    /// other whole or decimal number of frames per second (kept to a thousandth), or "N/D". 0,
    /// or -1 when the text is not a positive rate (`rate` is then left as it was).
    static int32_t parse(const char* text, TmovieRate& rate);
    /// Whether both parts are positive.
    bool isValid() const noexcept { return numerator > 0 && denominator > 0; }
    /// Frames per second as a double (0 when invalid).
    double framesPerSecond() const noexcept;
    /// "24", "25", "23.976", "29.97" for the usual rates, else "N/D".
    Tstring text() const;
    bool operator==(const TmovieRate&) const = default;
};

/// A movie file: create, writeFrame for each frame, close; or open, readFrame until it answers 1,
/// close.
///
/// Codecs: kH264 (H.264 in MP4, 4:2:0, even width and height), kProRes (ProRes 422 in MOV, even
/// width), kProRes4444 (ProRes 4444 in MOV, with alpha when setAlpha is on) and kFFV1 (FFV1 in
/// Matroska, lossless RGB, with alpha when setAlpha is on). Odd sizes for the codecs that halve
/// the colour resolution are refused rather than padded, so the file's size is the size asked.
/// Frames are pixel maps in either byte order (the map's RGBA flag), row 0 the top row; every
/// frame must have the movie's size. Failures answer -1 and leave their reason in errorMessage
/// (also reported through theErrorHandler unless setReporting(false)).
class FOUNDATION_API TmovieFile {
public:
    enum Codec : int32_t { kH264 = 0, kProRes = 1, kProRes4444 = 2, kFFV1 = 3 };

    /// The codec's name: "h264", "prores", "prores4444", "ffv1".
    static const char* codecName(Codec codec) noexcept;
    /// The codec of a name codecName gives. 0, or -1 for any other name.
    static int32_t codecFromName(const char* name, Codec& codec) noexcept;

    TmovieFile() noexcept;
    /// Closes a movie being read; abandons a movie being written (it is not finished).
    ~TmovieFile();
    TmovieFile(const TmovieFile&) = delete;
    TmovieFile& operator=(const TmovieFile&) = delete;

    /// Starts writing `name`: a movie of width x height at `rate` with `codec`; `quality` is the
    /// codec's own scale (H.264: CRF 0-51, default 18; ProRes: qscale 1-31, lower is better;
    /// FFV1 ignores it), -1 for the default. 0, or -1 when a movie is already open, the module
    /// does not load, the codec or size or rate is refused, or the destination's directory is
    /// not writable.
    int32_t create(const char* name, int32_t width, int32_t height, TmovieRate rate, Codec codec,
                   int32_t quality = -1);
    /// Encodes `map` as the next frame. 0, or -1 when nothing is being written, the map's size
    /// is not the movie's (the message names the frame, counted from 0) or the encoder fails;
    /// the movie stays open after a wrong size, and close still finishes the frames before it.
    int32_t writeFrame(const TpixelMap& map);
    /// Encodes the next frame from 16-bit channels: width x height pixels, top row first, each
    /// blue, green, red, alpha as uint16_t in host order (the IFF image layer's 16-bit lines,
    /// width * 4 values a row, no gap). Alpha is used when the movie has alpha. What the file
    /// keeps depends on the codec and on setBitsPerChannel (see there). 0, or -1 as writeFrame.
    int32_t writeFrame16(const uint16_t* pixels, int32_t width, int32_t height);
    /// Opens `name` for reading. 0, or -1 when a movie is already open, the module does not load
    /// or the file is not a movie the module decodes.
    int32_t open(const char* name);
    /// Decodes the next frame into `map`: resized to the movie, RGBA byte order, 4 channels when
    /// the movie has alpha, else 3 (alpha 255). 0 for a frame, 1 after the last, -1 after a
    /// failure (the map is then left as it was).
    int32_t readFrame(TpixelMap& map);
    /// Reading: closes the movie, 0. Writing: finishes the movie and gives it its name, 0; -1
    /// when finishing fails (no file is left under the name). -1 when nothing is open.
    int32_t close();
    /// Drops a movie being written without finishing it (nothing is left behind), or closes one
    /// being read.
    void abandon() noexcept;

    bool isOpen() const noexcept { return fHandle != nullptr; }
    bool isWriting() const noexcept { return fHandle && fWriting; }
    /// The name given to create or open (empty when none is open).
    const Tstring& filename() const noexcept { return fFilename; }
    int32_t width() const noexcept { return fWidth; }
    int32_t height() const noexcept { return fHeight; }
    TmovieRate rate() const noexcept { return fRate; }
    /// Reading: the frames the movie holds. Writing: the frames written so far.
    int64_t frameCount() const noexcept { return fFrameCount; }
    /// frameCount / rate in seconds.
    double duration() const noexcept;
    /// The codec's name (codecName, or the codec's own name for other movies read).
    const Tstring& codec() const noexcept { return fCodec; }
    /// "mp4", "mov", "matroska", or the container's own name for other movies read.
    const Tstring& container() const noexcept { return fContainer; }
    /// Whether the frames carry alpha. Set before create for kProRes4444 and kFFV1 (the other
    /// codecs carry none); set by open from the movie.
    bool alpha() const noexcept { return fAlpha; }
    void setAlpha(bool alpha) noexcept { fAlpha = alpha; }
    /// The bits a channel the movie is made to keep, set before create: 8 (the default) or 16.
    /// With 16, FFV1 codes 16-bit RGB (8-bit frames scaled by 257, 16-bit ones exactly), and
    /// ProRes codes its 10 bits from writeFrame16's samples rather than from 8-bit ones; H.264
    /// keeps 8 bits either way. writeFrame16 works at either setting (with 8, its frames are
    /// brought to what the codec keeps at 8).
    int32_t bitsPerChannel() const noexcept { return fBitsPerChannel; }
    void setBitsPerChannel(int32_t bits) noexcept { fBitsPerChannel = bits == 16 ? 16 : 8; }
    /// Why the last call failed ("" after success).
    const Tstring& errorMessage() const noexcept { return fError; }
    /// Whether failures are also reported through theErrorHandler (on by default).
    void setReporting(bool on) noexcept { fReporting = on; }

    /// Whether the movie module loads (it is loaded when it does).
    static bool movieServerAvailable();
    /// Where the module is loaded from (FOUNDATION_MOVIE_SERVER when set, else beside the
    /// library: `LIBDIR/foundation/bin/movieServer.so`).
    static Tstring movieServerPath();

    /// Writes the movie's state (name, mode, size, rate, codec, frames) to `out`.
    void debug(TdebugOutput& out, unsigned flags = 0) const;

private:
    int32_t fail(const std::string& why);
    const void* server() const noexcept { return fServer; }
    void forget() noexcept;

    const void* fServer = nullptr; ///< the module's entries while a movie is open
    void* fHandle = nullptr;       ///< the module's writer or reader
    bool fWriting = false;
    bool fAlpha = false;
    bool fReporting = true;
    int32_t fBitsPerChannel = 8;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    int64_t fFrameCount = 0;
    TmovieRate fRate{};
    Tstring fFilename;
    Tstring fCodec;
    Tstring fContainer;
    Tstring fError;
    std::vector<uint8_t> fRow; ///< a frame's pixels while reading
};
