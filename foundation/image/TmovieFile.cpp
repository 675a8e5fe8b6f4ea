// Movie files through the movie module. The module is reached only through the platform layer's
// loader; this side keeps the library's conventions (status results, the reason in
// errorMessage and through the error handler) and checks everything a caller can get wrong
// before the module sees it, so the module's messages are left for codec and file failures.
#include "foundation/image/TmovieFile.h"

#include <foundation/core/Texception.h>
#include <foundation/core/Treporter.h>
#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/image/TpixelMap.h>

#include "foundation/platform/movieServerLoader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

namespace platform = foundation::platform;

// fServer holds the loader's entry table as an untyped pointer; each entry call casts it back
// here, and it is only set by create or open from loadMovieServer's result.
const platform::MovieServerEntries* entriesOf(const void* server) noexcept {
    return static_cast<const platform::MovieServerEntries*>(server);
}

// The module's reason for its last failure, or `fallback` when it gives none.
std::string moduleReason(const platform::MovieServerEntries* server, const char* fallback) {
    // Both a missing lastError entry and an empty reason fall back to `fallback`, so a failure
    // message never ends in an empty text.
    const char* why = server && server->lastError ? server->lastError() : nullptr;
    return why && *why ? std::string(why) : std::string(fallback);
}

// For example 1920 and 1080 give "1920x1080", as used in the size mismatch messages.
std::string sizeText(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// codecName and codecFromName index this table by the Codec value from kH264 to kFFV1, so its
// order must follow the enum.
constexpr const char* kCodecNames[] = {"h264", "prores", "prores4444", "ffv1"};

} // namespace

// ---- frame rates ----

TmovieRate TmovieRate::fromTimeUnit(TtimeUnitSystem unit) noexcept {
    // Any time unit without a listed frame rate gives a zero numerator, which framesPerSecond and
    // duration turn into 0.
    switch (unit) {
    case kTimeFrames15: return {15, 1};
    case kTimeFrames24: return {24, 1};
    case kTimeFrames25: return {25, 1};
    case kTimeFrames30: return {30, 1};
    case kTimeFrames48: return {48, 1};
    case kTimeFrames50: return {50, 1};
    case kTimeFrames60: return {60, 1};
    default: return {0, 1};
    }
}

// Accepts "n/d" or a decimal number and answers 0 with `rate` set, or -1 leaving `rate` untouched;
// "12.5" becomes 12500/1000 and is reduced to 25/2, "23.976" becomes 24000/1001.
int32_t TmovieRate::parse(const char* text, TmovieRate& rate) {
    if (!text || !*text)
        return -1;
    char* end = nullptr;
    // The numerator must end exactly at the slash. An empty denominator ("30/") passes the *end
    // test because strtol stops at once, which is why slash[1] is checked.
    if (const char* slash = std::strchr(text, '/')) {
        const long numerator = std::strtol(text, &end, 10);
        if (end != slash)
            return -1;
        const long denominator = std::strtol(slash + 1, &end, 10);
        if (*end || slash[1] == '\0' || numerator <= 0 || denominator <= 0 ||
            numerator > INT32_MAX || denominator > INT32_MAX)
            return -1;
        rate = {int32_t(numerator), int32_t(denominator)};
        return 0;
    }
    // A leading digit is required, so strtod is never given a sign, spaces, ".5" or words such as
    // "inf".
    if (*text < '0' || *text > '9')
        return -1;
    const double value = std::strtod(text, &end);
    // The upper limit keeps value * 1000 well inside int32_t when it is rounded and converted
    // below.
    if (*end || !(value > 0) || value > 100000)
        return -1;
    // The NTSC rates are written rounded; they mean n * 1000 / 1001 exactly.
    for (const int32_t whole : {24, 30, 48, 60, 120}) {
        const double ntsc = whole * 1000.0 / 1001.0;
        // 29.97 lies within 0.006 of 30000/1001 (29.97003), so it is taken as the exact NTSC rate
        // 30000/1001 rather than 2997/100.
        if (std::fabs(value - ntsc) < 0.006 && std::fabs(value - whole) > 0.006) {
            rate = {whole * 1000, 1001};
            return 0;
        }
    }
    // The rate is kept to thousandths; anything below 0.0005 rounds to 0 and is refused.
    const double thousandths = std::round(value * 1000);
    if (thousandths < 1)
        return -1;
    int32_t numerator = int32_t(thousandths);
    int32_t denominator = 1000;
    // 1000 is 2^3 * 5^3, so 2 and 5 are the only factors the fraction can share with it;
    // 30000/1000 reduces to 30/1.
    for (const int32_t factor : {2, 5}) {
        while (denominator % factor == 0 && numerator % factor == 0) {
            numerator /= factor;
            denominator /= factor;
        }
    }
    rate = {numerator, denominator};
    return 0;
}

double TmovieRate::framesPerSecond() const noexcept {
    return isValid() ? double(numerator) / denominator : 0;
}

Tstring TmovieRate::text() const {
    char buffer[32];
    // Whole rates print as "25", NTSC rates through "%.3f" with trailing zeros dropped (30000/1001
    // gives "29.970", then "29.97"), and any other rate as the fraction "25/2".
    if (denominator == 1) {
        std::snprintf(buffer, sizeof buffer, "%d", int(numerator));
    } else if (denominator == 1001 && numerator % 1000 == 0) {
        // The NTSC rates by their usual names: 23.976, 29.97, 59.94.
        std::snprintf(buffer, sizeof buffer, "%.3f", numerator / 1001.0);
        char* end = buffer + std::strlen(buffer);
        while (end[-1] == '0')
            *--end = '\0';
    } else {
        std::snprintf(buffer, sizeof buffer, "%d/%d", int(numerator), int(denominator));
    }
    return buffer;
}

// ---- movie files ----

const char* TmovieFile::codecName(Codec codec) noexcept {
    // Values outside the table give an empty name instead of reading past it.
    return codec >= kH264 && codec <= kFFV1 ? kCodecNames[codec] : "";
}

// The match is exact and case-sensitive; on a null or unknown name `codec` is left as it was.
int32_t TmovieFile::codecFromName(const char* name, Codec& codec) noexcept {
    if (!name)
        return -1;
    for (int32_t k = kH264; k <= kFFV1; ++k)
        if (std::strcmp(name, kCodecNames[k]) == 0) {
            codec = Codec(k);
            return 0;
        }
    return -1;
}

TmovieFile::TmovieFile() noexcept = default;

// A movie still being written is abandoned through the module, not finished, so only close
// produces a complete file.
TmovieFile::~TmovieFile() {
    abandon();
}

// The reason stays readable in fError. Only memory exceptions from the handler are swallowed; any
// other one still propagates.
int32_t TmovieFile::fail(const std::string& why) {
    fError = why.c_str();
    if (fReporting && theErrorHandler) {
        // A report must not turn a failed movie operation into an exception.
        try {
            theErrorHandler->reportError(fError);
        } catch (const TmemoryException&) {
        } catch (const std::bad_alloc&) {
        }
    }
    return -1;
}

// Called by close and abandon before the module is reached, so the object is left closed and
// reusable even when finishing fails. Swapping with an empty vector frees fRow's memory, which
// clear would keep.
void TmovieFile::forget() noexcept {
    fHandle = nullptr;
    fServer = nullptr;
    fWriting = false;
    fFilename = Tstring();
    std::vector<uint8_t>().swap(fRow);
}

bool TmovieFile::movieServerAvailable() {
    return platform::loadMovieServer() != nullptr;
}

Tstring TmovieFile::movieServerPath() {
    return platform::movieServerPath().c_str();
}

// Everything a caller controls is checked before the module is loaded. fError is cleared first so
// that a success leaves it empty.
int32_t TmovieFile::create(const char* name, int32_t width, int32_t height, TmovieRate rate,
                           Codec codec, int32_t quality) {
    fError = Tstring();
    if (isOpen())
        return fail("a movie is already open: " + std::string(*fFilename));
    if (!name || !*name)
        return fail("no movie name");
    if (codec < kH264 || codec > kFFV1)
        return fail("unknown codec " + std::to_string(int32_t(codec)));
    if (!rate.isValid())
        return fail("frame rate " + std::to_string(rate.numerator) + "/" +
                    std::to_string(rate.denominator) + " is not positive");
    const platform::MovieServerEntries* server = platform::loadMovieServer();
    if (!server)
        return fail("the movie module is not installed or does not load (" +
                    platform::movieServerPath() + "): " + platform::movieServerLoadError());
    // Only ProRes 4444 and FFV1 carry alpha; with any other codec a requested alpha is dropped,
    // and fAlpha is stored below so alpha() then answers false.
    const bool alpha = fAlpha && (codec == kProRes4444 || codec == kFFV1);
    void* writer =
        server->openWriter(name, width, height, rate.numerator, rate.denominator, codecName(codec),
                           quality, alpha ? 1 : 0, fBitsPerChannel == 16 ? 16 : 8);
    if (!writer)
        return fail(moduleReason(server, "cannot create the movie"));
    fServer = server;
    fHandle = writer;
    fWriting = true;
    fAlpha = alpha;
    fWidth = width;
    fHeight = height;
    fRate = rate;
    fFrameCount = 0;
    fFilename = name;
    fCodec = codecName(codec);
    // H.264 goes into MP4, FFV1 into Matroska, both ProRes codecs into QuickTime.
    fContainer = codec == kH264 ? "mp4" : codec == kFFV1 ? "matroska" : "mov";
    return 0;
}

// The map's pixels are handed over as rows of width * 4 bytes, with the map's RGBA flag telling
// the module its byte order.
int32_t TmovieFile::writeFrame(const TpixelMap& map) {
    fError = Tstring();
    if (!isWriting())
        return fail("no movie is being written");
    const std::string frame = "frame " + std::to_string(fFrameCount);
    if (map.isEmpty())
        return fail(frame + " is empty");
    if (map.width() != fWidth || map.height() != fHeight)
        return fail(frame + " is " + sizeText(map.width(), map.height()) + ", the movie is " +
                    sizeText(fWidth, fHeight));
    const auto* pixels = reinterpret_cast<const uint8_t*>(map.pixelPointer(0, 0));
    // For a 2 x 1 map the 8 bytes are copied into fRow and bytes 3 and 7 set to 255, so a map
    // without alpha is written fully opaque.
    if (fAlpha && map.channels() < 4) {
        // A map without alpha is opaque, whatever its fourth bytes hold.
        const size_t bytes = size_t(fWidth) * size_t(fHeight) * 4;
        try {
            fRow.assign(pixels, pixels + bytes);
        } catch (const std::bad_alloc&) {
            return fail(frame + ": out of memory");
        }
        for (size_t k = 3; k < bytes; k += 4)
            fRow[k] = 255;
        pixels = fRow.data();
    }
    const auto* server = entriesOf(fServer);
    if (server->writeFrame(fHandle, pixels, fWidth * 4, map.isRGBA() ? 1 : 0) != 0)
        return fail(frame + ": " + moduleReason(server, "cannot encode"));
    ++fFrameCount;
    return 0;
}

// Each row is width * 8 bytes: four 16-bit channels a pixel.
int32_t TmovieFile::writeFrame16(const uint16_t* pixels, int32_t width, int32_t height) {
    fError = Tstring();
    if (!isWriting())
        return fail("no movie is being written");
    const std::string frame = "frame " + std::to_string(fFrameCount);
    if (!pixels)
        return fail(frame + " is empty");
    if (width != fWidth || height != fHeight)
        return fail(frame + " is " + sizeText(width, height) + ", the movie is " +
                    sizeText(fWidth, fHeight));
    const auto* server = entriesOf(fServer);
    if (server->writeFrame16(fHandle, pixels, fWidth * 8) != 0)
        return fail(frame + ": " + moduleReason(server, "cannot encode"));
    ++fFrameCount;
    return 0;
}

// Width, height, rate, frame count, alpha and codec all come from the module's description of the
// file.
int32_t TmovieFile::open(const char* name) {
    fError = Tstring();
    if (isOpen())
        return fail("a movie is already open: " + std::string(*fFilename));
    if (!name || !*name)
        return fail("no movie name");
    const platform::MovieServerEntries* server = platform::loadMovieServer();
    if (!server)
        return fail("the movie module is not installed or does not load (" +
                    platform::movieServerPath() + "): " + platform::movieServerLoadError());
    void* reader = server->openReader(name);
    if (!reader)
        return fail(moduleReason(server, "cannot read the movie"));
    platform::MovieServerInfo info{};
    if (server->readerInfo(reader, &info) != 0) {
        // The reason is taken before closeReader, which could replace the module's last error.
        const std::string why = moduleReason(server, "cannot read the movie");
        server->closeReader(reader);
        return fail(why);
    }
    fServer = server;
    fHandle = reader;
    fWriting = false;
    fFilename = name;
    fWidth = info.width;
    fHeight = info.height;
    // The rate is kept as the module gives it; if it is not valid, duration answers 0.
    fRate = {info.rateNumerator, info.rateDenominator};
    fFrameCount = info.frameCount;
    fAlpha = info.alpha != 0;
    fCodec = info.codec;
    fContainer = info.container;
    return 0;
}

// A frame is decoded into fRow first, so `map` changes only on success. A module result of 1 is
// passed on as it is, without a failure report and without touching `map`.
int32_t TmovieFile::readFrame(TpixelMap& map) {
    fError = Tstring();
    if (!isOpen() || fWriting)
        return fail("no movie is being read");
    // Checked before allocating, so an oversized movie fails without trying to get the memory.
    if (fWidth > TpixelMap::kMaxSide || fHeight > TpixelMap::kMaxSide)
        return fail("the movie is " + sizeText(fWidth, fHeight) + ", larger than a pixel map");
    const size_t bytes = size_t(fWidth) * size_t(fHeight) * 4;
    try {
        fRow.resize(bytes);
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a frame of " + sizeText(fWidth, fHeight));
    }
    const auto* server = entriesOf(fServer);
    // The final 1 is the same flag writeFrame passes for RGBA maps, matching setRGBA(true) below.
    const int32_t result = server->readFrame(fHandle, fRow.data(), fWidth * 4, 1);
    if (result == 1)
        return 1;
    if (result != 0)
        return fail(moduleReason(server, "cannot decode the movie"));
    if (map.setSize(fWidth, fHeight) != TpixelMap::kOk)
        return fail("out of memory for a frame of " + sizeText(fWidth, fHeight));
    std::memcpy(map.pixelPointer(0, 0), fRow.data(), bytes);
    map.setRGBA(true);
    map.setChannels(fAlpha ? 4 : 3);
    map.setDirty();
    return 0;
}

// The handle is taken and the object forgotten before the module is called, so a failed finish
// still leaves the movie closed; closing a reader always answers 0.
int32_t TmovieFile::close() {
    fError = Tstring();
    if (!isOpen())
        return fail("no movie is open");
    const auto* server = entriesOf(fServer);
    void* handle = fHandle;
    const bool writing = fWriting;
    forget();
    if (!writing) {
        server->closeReader(handle);
        return 0;
    }
    if (server->finishWriter(handle) != 0)
        return fail(moduleReason(server, "cannot finish the movie"));
    return 0;
}

// Used by the destructor: it reports nothing and cannot throw, and a writer is discarded rather
// than finished.
void TmovieFile::abandon() noexcept {
    if (!isOpen())
        return;
    const auto* server = entriesOf(fServer);
    void* handle = fHandle;
    const bool writing = fWriting;
    forget();
    if (writing)
        server->abandonWriter(handle);
    else
        server->closeReader(handle);
}

// Seconds as frames * denominator / numerator: 240 frames at 24000/1001 give 240 * 1001 / 24000 =
// 10.01.
double TmovieFile::duration() const noexcept {
    return fRate.isValid() ? double(fFrameCount) * fRate.denominator / fRate.numerator : 0;
}

// One line describing the open movie, or a closed notice.
void TmovieFile::debug(TdebugOutput& out, unsigned) const {
    if (!isOpen()) {
        out.print("TmovieFile closed\n");
        return;
    }
    out.print("TmovieFile %s %s: %dx%d, %d/%d fps, %s in %s%s, %lld frames\n",
              fWriting ? "writing" : "reading", *fFilename, int(fWidth), int(fHeight),
              int(fRate.numerator), int(fRate.denominator), *fCodec, *fContainer,
              fAlpha ? " with alpha" : "", static_cast<long long>(fFrameCount));
}
