// `foundation movie make|info`: movie files through TmovieFile and the movie module. Frames are
// read by TimageFile in any format the conversion plug-in reads, so a sequence rendered to PNG,
// TIFF, EXR or our IFF images becomes a movie as the library's own programs would make it. The
// movie is written through a temporary that only a complete run renames into place.
#include "commands.h"

#include "cli.h"

#include <foundation/core/Treporter.h>
#include <foundation/iff/ILimage.h>
#include <foundation/image/TimageFile.h>
#include <foundation/image/TmovieFile.h>
#include <foundation/image/TpixelMap.h>
#include <foundation/string/Tstring.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace foundation::tool {
namespace {

const char* const kMovieUsage =
    "usage: foundation movie make [--fps RATE] [--codec CODEC] [--quality Q] [--fit]\n"
    "                             FRAME... OUT\n"
    "       foundation movie info [--json] FILE\n"
    "\n"
    "make   writes the frames, in the order given, as the movie OUT. Frames are images in\n"
    "       any format the conversion plug-in reads, all of one size (the first frame's):\n"
    "       a frame of another size is an error naming it, unless --fit is given, which\n"
    "       scales it to the first frame's size (each side on its own, by area-weighted\n"
    "       means as image zoom does; the aspect ratio is not kept). When the first\n"
    "       frame has 16-bit channels, prores, prores4444 and ffv1 take every frame at\n"
    "       16 bits (ffv1 keeps them all, ProRes codes its 10 from them; a frame scaled\n"
    "       by --fit passes at 8); h264 keeps 8 bits.\n"
    "       RATE is frames per second: 24 (the default), 25, 30, 48, 50, 60, the NTSC\n"
    "       rates 23.976, 29.97 and 59.94 (kept exactly as 24000/1001...), or N/D.\n"
    "       CODEC is h264 (in MP4, the default), prores (ProRes 422 in QuickTime),\n"
    "       prores4444 (ProRes 4444 in QuickTime, with the frames' alpha) or ffv1\n"
    "       (lossless, in Matroska, with the frames' alpha). Q is the codec's quality\n"
    "       scale: H.264's CRF 0 to 51 (default 18), ProRes' qscale 1 to 31; lower is\n"
    "       better. h264 needs an even width and height, prores an even width.\n"
    "info   the container, codec, size, frame count, rate and duration of FILE; --json\n"
    "       writes one JSON object.\n"
    "\n"
    "The movie module is found beside the library (FOUNDATION_MOVIE_SERVER names another).\n"
    "\n"
    "exit status: 0 done, 1 a file cannot be read or written, 2 usage error.\n";

std::string number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

/// Reads FRAME into `map` (red first); the failure line's text in `why`.
/// The library's reports while a frame is read, collected instead of shown (a failure names them
/// in one line); the handler before is back when the collector goes.
class FrameReports {
public:
    FrameReports() : fPrevious(theErrorHandler) {
        fHandler.setReporter(new CollectingReporter(&fMessages));
        theErrorHandler = &fHandler;
    }
    ~FrameReports() { theErrorHandler = fPrevious; }
    FrameReports(const FrameReports&) = delete;
    FrameReports& operator=(const FrameReports&) = delete;

    /// "cannot read NAME: first report; second report".
    std::string failure(const std::string& name) const {
        std::string why = join("cannot read ", name);
        for (size_t i = 0; i < fMessages.size(); ++i)
            why += join(i == 0 ? ": " : "; ", fMessages[i]);
        return why;
    }

private:
    std::vector<std::string> fMessages;
    TerrorHandler fHandler;
    TerrorHandler* fPrevious;
};

bool readFrame(const std::string& name, TpixelMap& map, bool& alpha, std::string& why) {
    const FrameReports reports;
    TimageFile image;
    map.setRGBA(true);
    const bool read = image.identifyAndOpen(name.c_str()) == 0 && image.readPixelMap(map) == 0;
    alpha = image.alpha();
    if (read)
        return true;
    why = reports.failure(name);
    return false;
}

/// Reads FRAME, whose size is `width` x `height`, as 16-bit lines (blue, green, red, alpha in host
/// order; 8-bit images scaled by 257, a missing alpha opaque) into `pixels`; false with the
/// failure line's text in `why`.
bool readDeepFrame(const std::string& name, int32_t width, int32_t height,
                   std::vector<uint16_t>& pixels, std::string& why) {
    const FrameReports reports;
    // open (not identifyAndOpen) gives every format, SGI included, as lines of the IFF layer.
    TimageFile image;
    bool read = image.open(name.c_str()) == 0;
    int32_t w = 0, h = 0;
    image.getDimensions(w, h);
    read = read && w == width && h == height;
    const bool deep = image.bytesPerPixel() == 2;
    const bool alpha = (image.type() & ILH_Alpha) != 0;
    const size_t samples = static_cast<size_t>(width) * 4;
    if (read)
        pixels.resize(samples * static_cast<size_t>(height));
    std::vector<uint8_t> narrow(samples);
    for (int32_t y = 0; y < height && read; ++y) {
        uint16_t* row = pixels.data() + samples * static_cast<size_t>(y);
        read = image.readLine(y, deep ? static_cast<void*>(row) : narrow.data()) == 0;
        if (!deep)
            for (size_t k = 0; k < samples; ++k)
                row[k] = static_cast<uint16_t>(narrow[k] * 257u);
        if (!alpha)
            for (size_t k = 3; k < samples; k += 4)
                row[k] = 65535;
    }
    if (read)
        return true;
    why = reports.failure(name);
    return false;
}

/// Whether FRAME has 16-bit channels (false also when it cannot be read: reading it says why).
bool isDeepFrame(const std::string& name) {
    TerrorHandler handler; // quiet: a frame that cannot be read fails when it is read
    TerrorHandler* previous = theErrorHandler;
    theErrorHandler = &handler;
    TimageFile image;
    const bool deep = image.open(name.c_str()) == 0 && image.bytesPerPixel() == 2;
    theErrorHandler = previous;
    return deep;
}

int runMake(const Args& operands, const std::string& fps, const std::string& codecName,
            const std::string& quality, bool fit) {
    const char* command = "movie make";
    if (operands.size() < 2)
        return usageError(command, "expected FRAME... and OUT");
    TmovieRate rate;
    if (!fps.empty() && TmovieRate::parse(fps.c_str(), rate) != 0)
        return usageError(command, join("bad frame rate \"", fps, "\""));
    TmovieFile::Codec codec = TmovieFile::kH264;
    if (!codecName.empty() && TmovieFile::codecFromName(codecName.c_str(), codec) != 0)
        return usageError(
            command, join("unknown codec \"", codecName, "\" (h264, prores, prores4444, ffv1)"));
    int32_t scale = -1;
    if (!quality.empty()) {
        char* end = nullptr;
        const long value = std::strtol(quality.c_str(), &end, 10);
        if (*end || value < 0 || value > 63)
            return usageError(command, join("bad quality \"", quality, "\""));
        scale = static_cast<int32_t>(value);
    }
    const std::string& out = operands.back();
    const size_t frames = operands.size() - 1;

    TmovieFile movie;
    movie.setReporting(false);
    // A sequence of 16-bit frames goes to a movie of the most the codec keeps (FFV1's 16 bits,
    // ProRes' 10 from all 16), its frames handed over at 16 bits; H.264 keeps 8 either way.
    const bool deep = codec != TmovieFile::kH264 && isDeepFrame(operands[0]);
    if (deep)
        movie.setBitsPerChannel(16);
    std::vector<uint16_t> pixels;
    Progress progress;
    progress.phase("writing", static_cast<int64_t>(frames));
    std::string first;
    for (size_t k = 0; k < frames; ++k) {
        const std::string& name = operands[k];
        TpixelMap map;
        bool alpha = false;
        bool scaled = false; // resampled to the movie's size by --fit
        std::string why;
        if (!readFrame(name, map, alpha, why))
            return failure(command, why);
        if (k == 0) {
            first = name;
            movie.setAlpha(alpha);
            if (movie.create(out.c_str(), map.width(), map.height(), rate, codec, scale) != 0)
                return failure(command, join("cannot write ", out, ": ", *movie.errorMessage()));
        } else if ((map.width() != movie.width() || map.height() != movie.height()) && fit) {
            scaled = true;
            // Rectangles hold v upwards: top is the height.
            if (map.zoom(TportRect(static_cast<int16_t>(movie.height()), 0, 0,
                                   static_cast<int16_t>(movie.width()))) != TpixelMap::kOk)
                return failure(command, join("cannot scale ", name, ": out of memory"));
        } else if (map.width() != movie.width() || map.height() != movie.height()) {
            return failure(command, join(name, " is ", std::to_string(map.width()), "x",
                                         std::to_string(map.height()), ", the movie is ",
                                         std::to_string(movie.width()), "x",
                                         std::to_string(movie.height()), " (as ", first, ")"));
        }
        // A frame scaled by --fit passes at 8 bits, as the pixel map resampled it.
        if (deep && !scaled && !readDeepFrame(name, movie.width(), movie.height(), pixels, why))
            return failure(command, why);
        const int32_t written =
            deep && !scaled ? movie.writeFrame16(pixels.data(), movie.width(), movie.height())
                            : movie.writeFrame(map);
        if (written != 0)
            return failure(command,
                           join("cannot write ", out, ": ", name, ": ", *movie.errorMessage()));
        progress.update(static_cast<int64_t>(k + 1));
    }
    // Finishing flushes the encoder's delayed frames, which may take a while of its own.
    progress.phase("finishing");
    if (movie.close() != 0)
        return failure(command, join("cannot write ", out, ": ", *movie.errorMessage()));
    progress.finish();
    return kExitOk;
}

int runInfo(const Args& operands, bool json) {
    const char* command = "movie info";
    if (operands.size() != 1)
        return usageError(command, "expected one FILE");
    const std::string& name = operands[0];
    TmovieFile movie;
    movie.setReporting(false);
    if (movie.open(name.c_str()) != 0)
        return failure(command, join("cannot read ", name, ": ", *movie.errorMessage()));
    const TmovieRate rate = movie.rate();
    const std::string fraction =
        join(std::to_string(rate.numerator), "/", std::to_string(rate.denominator));
    std::string text;
    if (json) {
        text = join("{\"file\": ", jsonString(name),
                    ", \"container\": ", jsonString(*movie.container()),
                    ", \"codec\": ", jsonString(*movie.codec()),
                    ", \"width\": ", std::to_string(movie.width()),
                    ", \"height\": ", std::to_string(movie.height()),
                    ", \"frames\": ", std::to_string(movie.frameCount()),
                    ", \"rate\": ", jsonString(fraction),
                    ", \"fps\": ", number(rate.framesPerSecond(), "%.6g"),
                    ", \"duration\": ", number(movie.duration(), "%.6f"),
                    ", \"alpha\": ", movie.alpha() ? "true" : "false", "}\n");
    } else {
        text = join("container: ", *movie.container(), "\ncodec: ", *movie.codec(),
                    movie.alpha() ? " (with alpha)" : "", "\nsize: ", std::to_string(movie.width()),
                    "x", std::to_string(movie.height()),
                    "\nframes: ", std::to_string(movie.frameCount()), "\nrate: ", *rate.text(),
                    " fps (", fraction, ")\nduration: ", number(movie.duration(), "%.6f"), " s\n");
    }
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0)
        return failure(command, "cannot write to standard output");
    return kExitOk;
}

} // namespace

int movieCommand(const Args& args) {
    if (args.empty())
        return usageError("movie", "expected make or info");
    if (wantsHelp(args)) {
        std::fputs(kMovieUsage, stdout);
        return kExitOk;
    }
    const std::string& verb = args[0];
    if (verb != "make" && verb != "info")
        return usageError("movie", join("unknown command \"", verb, "\""));
    const std::string command = join("movie ", verb);
    // --fps, --codec and --quality take a value: joined as --fps=24, or as the next word.
    const bool making = verb == "make";
    std::vector<ValuedOption> valued = {{"--fps", "a value", making, {}},
                                        {"--codec", "a value", making, {}},
                                        {"--quality", "a value", making, {}}};
    Args words;
    std::string problem;
    if (!takeValuedOptions(args, 1, valued, words, problem))
        return usageError(command, problem);
    Args options;
    Args operands;
    const std::vector<std::string> known =
        verb == "info" ? std::vector<std::string>{"--json"} : std::vector<std::string>{"--fit"};
    if (!splitOptions(words, known, options, operands, problem))
        return usageError(command, problem);
    if (verb == "info")
        return runInfo(operands, !options.empty());
    return runMake(operands, valued[0].value, valued[1].value, valued[2].value, !options.empty());
}

} // namespace foundation::tool
