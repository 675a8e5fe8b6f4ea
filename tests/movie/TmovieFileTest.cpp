// Movie files through the movie module, checked against FFmpeg's own programs: ffprobe reads
// what we write with the stated codec, size, frame count, rate and duration, the ffmpeg program
// decodes our lossless movies to exactly our frames and writes movies that our reader reads back.
#include <foundation/image/TmovieFile.h>

#include <foundation/image/TpixelMap.h>
#include <foundation/units/TanimTime.h>

#include "foundation/platform/movieServerLoader.h"
#include "tests/testing/runProgram.h"
#include "tests/testing/scopedVariable.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using foundation::testing::ProgramResult;
using foundation::testing::runProgram;
using foundation::testing::ScopedVariable;
using foundation::testing::TempDirectory;

// A smooth animated picture: slow gradients that move with `frame`, alpha a diagonal ramp. The
// bytes are laid out red first when `rgba`, blue first otherwise.
TpixelMap makeFrame(int32_t width, int32_t height, int32_t frame, bool rgba = true) {
    // The loop below writes four bytes per pixel through pixelPointer; setRGBA picks which of red
    // or blue goes first and setChannels(4) makes room for alpha.
    TpixelMap map(width, height);
    map.setRGBA(rgba);
    map.setChannels(4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // u and v run over [0, 1) across the picture and t adds 0.15 radians a frame, so
            // neighbouring frames differ only a little.
            const double u = double(x) / width, v = double(y) / height, t = frame * 0.15;
            const auto channel = [](double value) {
                // The wave spans 127.5 ± 110, so lround gives 18 to 238 and the value never wraps
                // in uint8_t.
                return uint8_t(std::lround(127.5 + 110 * std::sin(value)));
            };
            const uint8_t r = channel(6.0 * u + t);
            const uint8_t g = channel(5.0 * v - t);
            const uint8_t b = channel(4.0 * (u + v) + 0.5 * t);
            // Integer arithmetic keeps alpha below 255: x + y is at most width + height − 2, so in
            // a 64×48 frame 0 the far corner gives 110 × 255 / 112 = 250.
            const uint8_t a = uint8_t((x + y + frame) * 255 / (width + height + frame));
            // Channels are written by index, so rgba alone decides whether red or blue lands in
            // byte 0.
            auto* p = reinterpret_cast<uint8_t*>(map.pixelPointer(x, y));
            p[0] = rgba ? r : b;
            p[1] = g;
            p[2] = rgba ? b : r;
            p[3] = a;
        }
    return map;
}

// The pixel bytes of a map as red, green, blue, alpha.
std::vector<uint8_t> rgbaBytes(const TpixelMap& map) {
    // The copy is width × height × 4 bytes from the first pixel on, so it reads the map as four
    // packed bytes per pixel.
    std::vector<uint8_t> bytes(size_t(map.width()) * size_t(map.height()) * 4);
    std::memcpy(bytes.data(), map.pixelPointer(0, 0), bytes.size());
    // Blue-first maps get bytes 0 and 2 of each pixel swapped, so maps of either order compare in
    // one layout.
    if (!map.isRGBA())
        for (size_t k = 0; k < bytes.size(); k += 4)
            std::swap(bytes[k], bytes[k + 2]);
    return bytes;
}

// Peak signal-to-noise ratio over the colour channels (alpha left out), in dB.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    size_t count = 0;
    // Both vectors are walked only up to the shorter length; each byte at index 3 mod 4 is alpha
    // and is skipped.
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
        if (k % 4 == 3)
            continue;
        const double d = double(a[k]) - double(b[k]);
        sum += d * d;
        ++count;
    }
    const double mse = count ? sum / count : 0;
    // Identical colours give 99 dB, the value the tests read as exact; an MSE of 6.5 gives 10 ·
    // log10(65025 / 6.5) ≈ 40.0 dB, the lossy threshold used below. With no bytes compared the MSE
    // is 0 and the result is also 99.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// ffprobe's view of a movie's first video stream ("codec_name", "width"...) and its container
// ("format.duration"...).
std::map<std::string, std::string> probe(const TempDirectory& directory, const std::string& file) {
    // -count_packets makes nb_read_packets available, and -of flat prints one key=value line per
    // entry, with dotted keys such as streams.stream.0.codec_name and format.duration.
    const ProgramResult result = runProgram(
        "ffprobe",
        {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
         "stream=codec_name,profile,width,height,avg_frame_rate,nb_read_packets,pix_fmt,duration:"
         "format=format_name,duration",
         "-of", "flat", file},
        directory.path());
    std::map<std::string, std::string> fields;
    // The exit status gets its own key so callers can check it before looking up fields that a
    // failed run would not have printed.
    fields["status"] = std::to_string(result.status);
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        // Quoted values lose their first and last character, the surrounding quotes.
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        // Only the text after the last dot of the key is kept, so streams.stream.0.width becomes
        // width; format entries get a format. prefix back, so the container's duration does not
        // overwrite the stream's.
        const bool format = key.rfind("format.", 0) == 0;
        key = key.substr(key.rfind('.') + 1);
        fields[format ? "format." + key : key] = value;
    }
    return fields;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    // The whole file is read as raw bytes; a file that cannot be opened yields an empty vector,
    // which the callers' size checks then catch.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets a scratch directory named movie and the module path variable set for its
// lifetime.
class MovieTest : public ::testing::Test {
protected:
    // The movie server is stopped before each test and again after it, so a server started during
    // the test is started under this test's variable and does not outlive it.
    MovieTest() : fServer("FOUNDATION_MOVIE_SERVER", FOUNDATION_MOVIE_SERVER_PATH) {
        foundation::platform::killMovieServer();
    }
    ~MovieTest() override { foundation::platform::killMovieServer(); }

    std::string file(const std::string& name) const { return fDirectory.file(name); }

    // Writes `frames` frames of makeFrame; the status of close.
    int32_t writeMovie(const std::string& name, int32_t width, int32_t height, TmovieRate rate,
                       TmovieFile::Codec codec, int32_t frames, bool alpha = false) {
        TmovieFile movie;
        movie.setReporting(false);
        movie.setAlpha(alpha);
        // On failure the test is marked failed and −1 returned, so callers asserting a 0 result
        // stop there too.
        if (movie.create(file(name).c_str(), width, height, rate, codec) != 0) {
            ADD_FAILURE() << "create " << name << ": " << *movie.errorMessage();
            return -1;
        }
        // Even frames are laid out red first and odd ones blue first, so both layouts pass through
        // writeFrame in one movie.
        for (int32_t k = 0; k < frames; ++k)
            if (movie.writeFrame(makeFrame(width, height, k, k % 2 == 0)) != 0) {
                ADD_FAILURE() << "frame " << k << ": " << *movie.errorMessage();
                return -1;
            }
        // Close's status is checked here and also returned, so callers can ASSERT on it.
        const int32_t result = movie.close();
        EXPECT_EQ(result, 0) << *movie.errorMessage();
        return result;
    }

    // The names of the files in the scratch directory.
    std::vector<std::string> directoryEntries() const {
        std::vector<std::string> names;
        // Every entry is kept except a name starting with .program; directory_iterator gives no
        // order, so callers sort when there is more than one name.
        for (const auto& entry : std::filesystem::directory_iterator(fDirectory.path()))
            if (entry.path().filename().string()[0] != '.' ||
                entry.path().filename().string().rfind(".program", 0) != 0)
                names.push_back(entry.path().filename().string());
        return names;
    }

    // fServer is declared before fDirectory, so it is built first and destroyed last.
    ScopedVariable fServer;
    TempDirectory fDirectory{"movie"};
};

TEST(TmovieRate, ParsesTheRatesOfTheTimeUnitsExactly) {
    struct Row {
        const char* text;
        int32_t numerator;
        int32_t denominator;
        const char* shown;
    };
    // Decimal rates of the 1001 family become n × 1000 / 1001 ('23.98' is read as 23.976 too),
    // other fractions are reduced, 12.5 giving 25/2, and text() shows the decimal form only for
    // the 1001 family and whole numbers.
    const Row rows[] = {
        {"24", 24, 1, "24"},
        {"25", 25, 1, "25"},
        {"30", 30, 1, "30"},
        {"48", 48, 1, "48"},
        {"50", 50, 1, "50"},
        {"60", 60, 1, "60"},
        {"23.976", 24000, 1001, "23.976"},
        {"23.98", 24000, 1001, "23.976"},
        {"29.97", 30000, 1001, "29.97"},
        {"59.94", 60000, 1001, "59.94"},
        {"12.5", 25, 2, "25/2"},
        {"30000/1001", 30000, 1001, "29.97"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // rate starts at 0/1 so a parse that returned 0 without writing would fail the checks
        // below.
        TmovieRate rate{0, 1};
        ASSERT_EQ(TmovieRate::parse(row.text, rate), 0);
        EXPECT_EQ(rate.numerator, row.numerator);
        EXPECT_EQ(rate.denominator, row.denominator);
        EXPECT_STREQ(*rate.text(), row.shown);
    }
    // Each bad text must return −1 and leave the 7/1 already in rate untouched.
    for (const char* bad : {"", "0", "-24", "fast", "24fps", "24/0", "/25", "0/1"}) {
        SCOPED_TRACE(bad);
        TmovieRate rate{7, 1};
        EXPECT_EQ(TmovieRate::parse(bad, rate), -1);
        EXPECT_EQ(rate, (TmovieRate{7, 1}));
    }
    EXPECT_EQ(TmovieRate::fromTimeUnit(kTimeFrames24), (TmovieRate{24, 1}));
    EXPECT_EQ(TmovieRate::fromTimeUnit(kTimeFrames50), (TmovieRate{50, 1}));
    EXPECT_EQ(TmovieRate::fromTimeUnit(kTimeFrames60), (TmovieRate{60, 1}));
    // Seconds have no frame rate, so the rate made from them is not valid.
    EXPECT_FALSE(TmovieRate::fromTimeUnit(kTimeSeconds).isValid());
}

TEST(TmovieFile, CodecNamesRoundTrip) {
    for (const auto codec :
         {TmovieFile::kH264, TmovieFile::kProRes, TmovieFile::kProRes4444, TmovieFile::kFFV1}) {
        // back is preset to kH264; for the other three codecs only a real lookup makes it match.
        TmovieFile::Codec back = TmovieFile::kH264;
        ASSERT_EQ(TmovieFile::codecFromName(TmovieFile::codecName(codec), back), 0);
        EXPECT_EQ(back, codec);
    }
    // A failed lookup, of an unknown name or of nullptr, returns −1 and must leave kFFV1 in place.
    TmovieFile::Codec unchanged = TmovieFile::kFFV1;
    EXPECT_EQ(TmovieFile::codecFromName("vp9", unchanged), -1);
    EXPECT_EQ(TmovieFile::codecFromName(nullptr, unchanged), -1);
    EXPECT_EQ(unchanged, TmovieFile::kFFV1);
}

// Each codec at each kind of rate: ffprobe and our reader agree with what was asked.
TEST_F(MovieTest, FfprobeReadsWhatWasWritten) {
    struct Row {
        const char* name;
        TmovieFile::Codec codec;
        TmovieRate rate;
        int32_t width;
        int32_t height;
        int32_t frames;
        bool alpha;
        const char* probedCodec;
        const char* profile;
        const char* pixelFormat; // as FFmpeg decodes it: ProRes 4444 decodes to 12 bits
        const char* container;
    };
    // Rows pair each codec with whole and 1001-denominator rates and odd sizes where the codec
    // allows them; alpha appears only with ProRes 4444 and FFV1, whose pixel formats then carry an
    // alpha plane.
    const Row rows[] = {
        {"a.mp4", TmovieFile::kH264, {24, 1}, 64, 48, 10, false, "h264", "High", "yuv420p", "mp4"},
        {"b.mp4",
         TmovieFile::kH264,
         {24000, 1001},
         96,
         54,
         13,
         false,
         "h264",
         "High",
         "yuv420p",
         "mp4"},
        {"c.mp4",
         TmovieFile::kH264,
         {60000, 1001},
         32,
         32,
         7,
         false,
         "h264",
         "High",
         "yuv420p",
         "mp4"},
        {"d.mov",
         TmovieFile::kProRes,
         {25, 1},
         64,
         36,
         6,
         false,
         "prores",
         "Standard",
         "yuv422p10le",
         "mov"},
        {"e.mov",
         TmovieFile::kProRes,
         {30000, 1001},
         50,
         31,
         5,
         false,
         "prores",
         "Standard",
         "yuv422p10le",
         "mov"},
        {"f.mov",
         TmovieFile::kProRes4444,
         {48, 1},
         40,
         30,
         4,
         true,
         "prores",
         "4444",
         "yuva444p12le",
         "mov"},
        {"g.mov",
         TmovieFile::kProRes4444,
         {50, 1},
         33,
         17,
         3,
         false,
         "prores",
         "4444",
         "yuv444p12le",
         "mov"},
        {"h.mkv", TmovieFile::kFFV1, {30, 1}, 33, 17, 9, true, "ffv1", nullptr, "bgra", "matroska"},
        {"i.mkv",
         TmovieFile::kFFV1,
         {60, 1},
         20,
         10,
         8,
         false,
         "ffv1",
         nullptr,
         "bgr0",
         "matroska"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(
            writeMovie(row.name, row.width, row.height, row.rate, row.codec, row.frames, row.alpha),
            0);
        const auto fields = probe(fDirectory, file(row.name));
        // A non-zero status means ffprobe failed and the fields below would be missing, making
        // at() throw; the assert stops first.
        ASSERT_EQ(fields.at("status"), "0");
        EXPECT_EQ(fields.at("codec_name"), row.probedCodec);
        if (row.profile) {
            EXPECT_EQ(fields.at("profile"), row.profile);
        }
        EXPECT_EQ(fields.at("pix_fmt"), row.pixelFormat);
        EXPECT_EQ(fields.at("width"), std::to_string(row.width));
        EXPECT_EQ(fields.at("height"), std::to_string(row.height));
        // ffprobe gives the rate as a fraction, so 24 fps is expected as 24/1.
        EXPECT_EQ(fields.at("avg_frame_rate"),
                  std::to_string(row.rate.numerator) + "/" + std::to_string(row.rate.denominator));
        EXPECT_EQ(fields.at("nb_read_packets"), std::to_string(row.frames));
        // The exact duration is frames × denominator / numerator: 13 frames at 24000/1001 last
        // 13013 / 24000 ≈ 0.542208 s.
        const double duration = double(row.frames) * row.rate.denominator / row.rate.numerator;
        // MP4 and MOV count the track's time in frames, exactly; Matroska's clock ticks in
        // milliseconds and tells only the whole file's duration.
        if (std::string(row.container) == "matroska")
            EXPECT_NEAR(std::stod(fields.at("format.duration")), duration, 0.0015);
        else
            EXPECT_NEAR(std::stod(fields.at("duration")), duration, 1e-6);

        TmovieFile movie;
        movie.setReporting(false);
        // Our reader is then checked against the same row, apart from ffprobe.
        ASSERT_EQ(movie.open(file(row.name).c_str()), 0) << *movie.errorMessage();
        EXPECT_EQ(movie.width(), row.width);
        EXPECT_EQ(movie.height(), row.height);
        EXPECT_EQ(movie.rate(), row.rate);
        EXPECT_EQ(movie.frameCount(), row.frames);
        EXPECT_DOUBLE_EQ(movie.duration(), duration);
        EXPECT_STREQ(*movie.codec(), TmovieFile::codecName(row.codec));
        EXPECT_STREQ(*movie.container(), row.container);
        EXPECT_EQ(movie.alpha(), row.alpha);
        int32_t decoded = 0;
        // One TpixelMap is reused for every frame read.
        TpixelMap frame;
        int32_t result = 0;
        // readFrame returns 0 for each frame, 1 once the frames run out and −1 on error, so the
        // loop stops on either and result tells which.
        while ((result = movie.readFrame(frame)) == 0)
            ++decoded;
        EXPECT_EQ(result, 1) << *movie.errorMessage();
        EXPECT_EQ(decoded, row.frames);
        EXPECT_EQ(movie.close(), 0);
    }
}

// At each frame unit of the animation time, a movie read back lasts exactly its frames: the
// time of its duration is the time of its frame count, to the tick and in SMPTE text.
TEST_F(MovieTest, DurationIsTheAnimationTimeOfItsFrames) {
    for (const TtimeUnitSystem unit : {kTimeFrames24, kTimeFrames25, kTimeFrames30, kTimeFrames48,
                                       kTimeFrames50, kTimeFrames60}) {
        const TmovieRate rate = TmovieRate::fromTimeUnit(unit);
        SCOPED_TRACE(*rate.text());
        // At 24 fps that is 51 frames, which SMPTE shows as 00:00:02:03; at 60 fps it is 123.
        const int32_t frames = 2 * rate.numerator + 3; // two seconds and three frames
        // Each unit rewrites the same time.mkv, a small FFV1 movie.
        ASSERT_EQ(writeMovie("time.mkv", 8, 8, rate, TmovieFile::kFFV1, frames), 0);
        TmovieFile movie;
        ASSERT_EQ(movie.open(file("time.mkv").c_str()), 0) << *movie.errorMessage();
        EXPECT_EQ(movie.frameCount(), frames);
        // One time comes from the duration in seconds the reader reports, the other from the frame
        // count in the unit itself; they must be equal, not just close.
        const TanimTime fromMovie(movie.duration(), kTimeSeconds);
        const TanimTime fromFrames(double(frames), unit);
        EXPECT_TRUE(fromMovie == fromFrames);
        // SMPTE text follows the global unit, so it is set for each unit and put back to
        // kTimeFrames24 after the loop.
        TanimTime::setGlobalCurrentTimeUnit(unit);
        EXPECT_STREQ(*fromMovie.valueInSmpteUnit(), *fromFrames.valueInSmpteUnit());
        EXPECT_STREQ(*fromMovie.valueInSmpteUnit(), "00:00:02:03");
    }
    TanimTime::setGlobalCurrentTimeUnit(kTimeFrames24);
}

// The lossless codec: the ffmpeg program and our reader both give back exactly our frames.
TEST_F(MovieTest, LosslessCodecDecodesToExactlyOurFrames) {
    constexpr int32_t kWidth = 37, kHeight = 21, kFrames = 6;
    for (const bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        ASSERT_EQ(
            writeMovie("lossless.mkv", kWidth, kHeight, {25, 1}, TmovieFile::kFFV1, kFrames, alpha),
            0);
        // ffmpeg decodes every frame into one raw RGBA file, four bytes per pixel, frames back to
        // back.
        const ProgramResult decoded =
            runProgram("ffmpeg",
                       {"-v", "error", "-y", "-i", file("lossless.mkv"), "-f", "rawvideo",
                        "-pix_fmt", "rgba", file("lossless.rgba")},
                       fDirectory.path());
        // A failed decode shows ffmpeg's error output.
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        const std::vector<uint8_t> theirs = readBytes(file("lossless.rgba"));
        const size_t frameBytes = size_t(kWidth) * kHeight * 4;
        ASSERT_EQ(theirs.size(), frameBytes * kFrames);

        TmovieFile movie;
        movie.setReporting(false);
        ASSERT_EQ(movie.open(file("lossless.mkv").c_str()), 0) << *movie.errorMessage();
        for (int32_t k = 0; k < kFrames; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            // The red-first layout is expected even for the odd frames written blue first, so the
            // writer must have settled the byte order itself.
            std::vector<uint8_t> expected = rgbaBytes(makeFrame(kWidth, kHeight, k));
            if (!alpha)
                for (size_t i = 3; i < expected.size(); i += 4)
                    expected[i] = 255;
            // Frame k is the slice [k × frameBytes, (k + 1) × frameBytes) of ffmpeg's output.
            const std::vector<uint8_t> fromFfmpeg(theirs.begin() + ptrdiff_t(frameBytes * k),
                                                  theirs.begin() + ptrdiff_t(frameBytes * (k + 1)));
            EXPECT_TRUE(fromFfmpeg == expected);
            TpixelMap frame;
            ASSERT_EQ(movie.readFrame(frame), 0) << *movie.errorMessage();
            EXPECT_TRUE(frame.isRGBA());
            // Our reader gives four channels only when the movie was written with alpha.
            EXPECT_EQ(frame.channels(), alpha ? 4 : 3);
            EXPECT_TRUE(rgbaBytes(frame) == expected);
        }
        TpixelMap past;
        // After the last frame readFrame returns 1, the end of the movie, not an error.
        EXPECT_EQ(movie.readFrame(past), 1);
    }
}

/// A 16-bit frame (blue, green, red, alpha in host order) of a smooth field whose samples are not
/// multiples of 257, so that 8 bits cannot hold them.
std::vector<uint16_t> deepFrame(int32_t width, int32_t height, int32_t frame) {
    // Samples go pixel by pixel, four per pixel, in the order blue, green, red, alpha.
    std::vector<uint16_t> pixels(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] =
                    uint16_t(1000 + x * 700 + y * 311 + c * 4099 + frame * 97);
    return pixels;
}

/// The frames of a movie decoded by the ffmpeg program as 16-bit RGBA (host order), one vector.
std::vector<uint16_t> decodeDeep(const TempDirectory& directory, const std::string& movie,
                                 const std::string& raw) {
    // rgba64le asks for red, green, blue and alpha at 16 bits each, low byte first, whatever the
    // host.
    const ProgramResult decoded = runProgram(
        "ffmpeg", {"-v", "error", "-y", "-i", movie, "-f", "rawvideo", "-pix_fmt", "rgba64le", raw},
        directory.path());
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    const std::vector<uint8_t> bytes = readBytes(raw);
    std::vector<uint16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

// 16-bit frames: FFV1 set to 16 bits keeps them exactly (ffmpeg decodes them so), ProRes 4444
// codes its 10 bits from them (closer than from the same frames at 8 bits), H.264 takes them at
// 8 bits.
TEST_F(MovieTest, SixteenBitFramesKeepWhatTheCodecHolds) {
    constexpr int32_t kWidth = 48, kHeight = 20, kFrames = 3;
    // write makes a kFrames movie of deepFrame at 24 fps; an ASSERT inside the lambda returns only
    // from the lambda, so the caller's later checks still run.
    const auto write = [&](const std::string& name, TmovieFile::Codec codec, int32_t bits,
                           bool alpha, bool rounded, int32_t quality = -1) {
        TmovieFile movie;
        movie.setReporting(false);
        movie.setAlpha(alpha);
        movie.setBitsPerChannel(bits);
        ASSERT_EQ(movie.create(file(name).c_str(), kWidth, kHeight, {24, 1}, codec, quality), 0)
            << *movie.errorMessage();
        for (int32_t k = 0; k < kFrames; ++k) {
            std::vector<uint16_t> frame = deepFrame(kWidth, kHeight, k);
            // Rounding takes each sample to the nearest of 256 levels and back: 1700 × 255 + 32767
            // = 466267, divided by 65535 gives 7, times 257 gives 1799.
            if (rounded) // the same frame as 8 bits would carry it
                for (uint16_t& v : frame)
                    v = uint16_t((v * 255u + 32767u) / 65535u * 257u);
            ASSERT_EQ(movie.writeFrame16(frame.data(), kWidth, kHeight), 0)
                << *movie.errorMessage();
        }
        // A wrong-sized fourth frame is refused; frames are numbered from 0, so the message names
        // frame 3.
        EXPECT_EQ(movie.writeFrame16(deepFrame(2, 2, 0).data(), 2, 2), -1);
        EXPECT_NE(std::string(*movie.errorMessage()).find("frame 3 is 2x2, the movie is 48x20"),
                  std::string::npos);
        ASSERT_EQ(movie.close(), 0) << *movie.errorMessage();
    };
    const size_t frameSamples = size_t(kWidth) * kHeight * 4;
    // RGBA as ffmpeg gives it, from our blue-first frames.
    const auto expected = [&](int32_t k, bool alpha) {
        const std::vector<uint16_t> bgra = deepFrame(kWidth, kHeight, k);
        std::vector<uint16_t> rgba(bgra.size());
        for (size_t p = 0; p < bgra.size(); p += 4) {
            rgba[p] = bgra[p + 2];
            rgba[p + 1] = bgra[p + 1];
            rgba[p + 2] = bgra[p];
            rgba[p + 3] = alpha ? bgra[p + 3] : 65535;
        }
        return rgba;
    };
    for (const bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        // FFV1 at 16 bits must decode to exactly the samples written, in a planar GBR format with
        // an alpha plane only when asked for.
        write("deep.mkv", TmovieFile::kFFV1, 16, alpha, false);
        const auto fields = probe(fDirectory, file("deep.mkv"));
        EXPECT_EQ(fields.at("pix_fmt"), alpha ? "gbrap16le" : "gbrp16le");
        const std::vector<uint16_t> theirs =
            decodeDeep(fDirectory, file("deep.mkv"), file("deep.raw"));
        ASSERT_EQ(theirs.size(), frameSamples * kFrames);
        for (int32_t k = 0; k < kFrames; ++k)
            EXPECT_TRUE(std::equal(theirs.begin() + ptrdiff_t(frameSamples * k),
                                   theirs.begin() + ptrdiff_t(frameSamples * (k + 1)),
                                   expected(k, alpha).begin()))
                << "frame " << k;
    }
    // ProRes 4444 at its finest quantiser: the mean error against the 16-bit frames, fed at 16
    // and at 8 bits. Ten bits of limited-range YUV leave about a third of the error 8-bit input
    // adds (measured 36 against 54 levels of 65535); frames cut to 8 bits inside would tie.
    const auto meanError = [&](bool rounded) {
        // Quality 1 is passed to create for the finest quantiser; both calls overwrite deep.mov
        // and deep.raw.
        write("deep.mov", TmovieFile::kProRes4444, 16, false, rounded, 1);
        const std::vector<uint16_t> theirs =
            decodeDeep(fDirectory, file("deep.mov"), file("deep.raw"));
        EXPECT_EQ(theirs.size(), frameSamples * kFrames);
        double sum = 0;
        size_t count = 0;
        // The size condition keeps a short decode from being read past its end; with no samples
        // counted the mean is 1e9, which fails the comparison.
        for (int32_t k = 0; k < kFrames && theirs.size() == frameSamples * kFrames; ++k) {
            const std::vector<uint16_t> want = expected(k, false);
            for (size_t i = 0; i < frameSamples; ++i)
                if (i % 4 != 3) {
                    sum += std::abs(double(theirs[frameSamples * size_t(k) + i]) - want[i]);
                    ++count;
                }
        }
        return count ? sum / double(count) : 1e9;
    };
    const double deep = meanError(false), shallow = meanError(true);
    // The 0.8 margin passes 36 against 54, a ratio of about 0.67, but fails when both runs give
    // the same error.
    EXPECT_LT(deep, shallow * 0.8) << deep << " against " << shallow;
    // 8-bit frames in a 16-bit FFV1 movie are scaled by 257, exactly.
    {
        TmovieFile movie;
        movie.setReporting(false);
        movie.setAlpha(true);
        movie.setBitsPerChannel(16);
        ASSERT_EQ(
            movie.create(file("mixed.mkv").c_str(), kWidth, kHeight, {24, 1}, TmovieFile::kFFV1), 0)
            << *movie.errorMessage();
        // The same frame 1 is written twice, red first and then blue first, so both layouts must
        // widen to 16 bits alike.
        for (const bool rgba : {true, false})
            ASSERT_EQ(movie.writeFrame(makeFrame(kWidth, kHeight, 1, rgba)), 0)
                << *movie.errorMessage();
        ASSERT_EQ(movie.close(), 0) << *movie.errorMessage();
        const std::vector<uint16_t> theirs =
            decodeDeep(fDirectory, file("mixed.mkv"), file("mixed.raw"));
        const std::vector<uint8_t> bytes = rgbaBytes(makeFrame(kWidth, kHeight, 1));
        // Two frames of width × height × 4 samples each make twice the byte count of one 8-bit
        // frame.
        ASSERT_EQ(theirs.size(), 2 * bytes.size());
        for (size_t i = 0; i < theirs.size(); ++i)
            ASSERT_EQ(theirs[i], bytes[i % bytes.size()] * 257u) << "sample " << i;
    }
    // H.264 takes the frames at its 8 bits.
    write("deep.mp4", TmovieFile::kH264, 16, false, false);
    // Asking for 16 bits leaves H.264 at its 8-bit 4:2:0 pixel format.
    EXPECT_EQ(probe(fDirectory, file("deep.mp4")).at("pix_fmt"), "yuv420p");
}

// The lossy codecs at their default quality on a smooth animated sequence.
TEST_F(MovieTest, LossyCodecsKeepASmoothSequenceAbove40dB) {
    // 320×180 for 24 frames at the default quality; worst keeps the lowest frame PSNR, starting
    // from the exact value 99.
    constexpr int32_t kWidth = 320, kHeight = 180, kFrames = 24;
    for (const auto codec : {TmovieFile::kH264, TmovieFile::kProRes, TmovieFile::kProRes4444}) {
        SCOPED_TRACE(TmovieFile::codecName(codec));
        // H.264 goes into MP4, both ProRes codecs into MOV.
        const std::string name =
            std::string("smooth.") + (codec == TmovieFile::kH264 ? "mp4" : "mov");
        ASSERT_EQ(writeMovie(name, kWidth, kHeight, {24, 1}, codec, kFrames), 0);
        TmovieFile movie;
        movie.setReporting(false);
        ASSERT_EQ(movie.open(file(name).c_str()), 0) << *movie.errorMessage();
        double worst = 99;
        TpixelMap frame;
        for (int32_t k = 0; k < kFrames; ++k) {
            ASSERT_EQ(movie.readFrame(frame), 0) << *movie.errorMessage();
            worst =
                std::min(worst, psnr(rgbaBytes(frame), rgbaBytes(makeFrame(kWidth, kHeight, k))));
        }
        EXPECT_GE(worst, 40.0);
    }
}

// Movies the ffmpeg program made from raw frames read back with their frame count and pixels.
TEST_F(MovieTest, ReadsMoviesFfmpegWrote) {
    constexpr int32_t kWidth = 48, kHeight = 32, kFrames = 12;
    {
        // The stream closes at the end of this block, so ffmpeg reads a complete file of kFrames
        // RGBA frames back to back.
        std::ofstream raw(file("frames.rgba"), std::ios::binary);
        for (int32_t k = 0; k < kFrames; ++k) {
            const std::vector<uint8_t> bytes = rgbaBytes(makeFrame(kWidth, kHeight, k));
            raw.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    struct Row {
        const char* name;
        std::vector<std::string> codec;
        const char* rate;
        TmovieRate expectedRate;
        double minimumPsnr; // 99 for exact
        bool alpha;
    };
    // FFV1 in BGRA keeps alpha and PNG in RGB24 drops it, both exactly; x264 at qp 0 in 4:4:4 is
    // held to 40 dB and MJPEG to 30 dB.
    const Row rows[] = {
        {"ffmpeg.mkv", {"-c:v", "ffv1", "-pix_fmt", "bgra"}, "25", {25, 1}, 99, true},
        {"ffmpeg.mov",
         {"-c:v", "png", "-pix_fmt", "rgb24"},
         "30000/1001",
         {30000, 1001},
         99,
         false},
        {"ffmpeg.mp4",
         {"-c:v", "libx264", "-pix_fmt", "yuv444p", "-qp", "0"},
         "24000/1001",
         {24000, 1001},
         40,
         false},
        {"ffmpeg.avi", {"-c:v", "mjpeg", "-q:v", "2"}, "24", {24, 1}, 30, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Raw input has no header, so its format, size and rate must come before -i; the codec
        // options follow and the output name comes last.
        std::vector<std::string> args = {"-v",
                                         "error",
                                         "-y",
                                         "-f",
                                         "rawvideo",
                                         "-pix_fmt",
                                         "rgba",
                                         "-s",
                                         std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                         "-r",
                                         row.rate,
                                         "-i",
                                         file("frames.rgba")};
        args.insert(args.end(), row.codec.begin(), row.codec.end());
        args.push_back(file(row.name));
        const ProgramResult made = runProgram("ffmpeg", args, fDirectory.path());
        ASSERT_EQ(made.status, 0) << made.err;

        TmovieFile movie;
        movie.setReporting(false);
        ASSERT_EQ(movie.open(file(row.name).c_str()), 0) << *movie.errorMessage();
        EXPECT_EQ(movie.width(), kWidth);
        EXPECT_EQ(movie.height(), kHeight);
        EXPECT_EQ(movie.frameCount(), kFrames);
        EXPECT_EQ(movie.rate(), row.expectedRate);
        EXPECT_EQ(movie.alpha(), row.alpha);
        TpixelMap frame;
        int32_t k = 0;
        // k counts the frames read, so the check after the loop catches a movie that ends early as
        // well as one with extra frames.
        for (; movie.readFrame(frame) == 0; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            std::vector<uint8_t> expected = rgbaBytes(makeFrame(kWidth, kHeight, k));
            if (!row.alpha)
                for (size_t i = 3; i < expected.size(); i += 4)
                    expected[i] = 255;
            if (row.minimumPsnr >= 99)
                EXPECT_TRUE(rgbaBytes(frame) == expected);
            else
                EXPECT_GE(psnr(rgbaBytes(frame), expected), row.minimumPsnr);
        }
        EXPECT_EQ(k, kFrames) << *movie.errorMessage();
    }
}

// Bad input of every kind: a status and a message, and never a file that looks complete.
TEST_F(MovieTest, BadInputGivesStatusAndMessage) {
    // A valid movie to damage.
    ASSERT_EQ(writeMovie("good.mp4", 64, 48, {24, 1}, TmovieFile::kH264, 12), 0);
    // good.mp4 holds 12 H.264 frames; the first third of its bytes becomes truncated.mp4.
    const std::vector<uint8_t> good = readBytes(file("good.mp4"));
    {
        std::ofstream(file("truncated.mp4"), std::ios::binary)
            .write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size() / 3));
        // Each file is written through a temporary stream that closes at the end of its statement;
        // empty.mkv is opened and closed with nothing written.
        std::ofstream(file("noise.mov"), std::ios::binary) << std::string(4096, '\x5a');
        std::ofstream(file("empty.mkv"), std::ios::binary);
        std::ofstream(file("text.mp4")) << "not a movie at all\n";
    }
    // A directory with a movie name is used both as a create target and as a file to open.
    std::filesystem::create_directory(file("folder.mp4"));

    struct Row {
        const char* what;
        std::string name;
        int32_t width;
        int32_t height;
        TmovieRate rate;
        TmovieFile::Codec codec;
        const char* message; // a part the message must hold
    };
    // Each row breaks one thing; x.mp4 and odd.mp4 are targets of more than one row, and none of
    // them may be created.
    const Row writes[] = {
        {"unknown codec", file("x.mp4"), 64, 48, {24, 1}, TmovieFile::Codec(9), "unknown codec"},
        {"missing directory",
         file("no/such/dir/x.mp4"),
         64,
         48,
         {24, 1},
         TmovieFile::kH264,
         "cannot create a movie in"},
        {"destination is a directory",
         file("folder.mp4"),
         64,
         48,
         {24, 1},
         TmovieFile::kH264,
         "is a directory"},
        {"odd width for 4:2:0",
         file("odd.mp4"),
         63,
         48,
         {24, 1},
         TmovieFile::kH264,
         "needs an even width and height"},
        {"odd height for 4:2:0",
         file("odd.mp4"),
         64,
         47,
         {24, 1},
         TmovieFile::kH264,
         "needs an even width and height"},
        {"odd width for 4:2:2",
         file("odd.mov"),
         63,
         48,
         {24, 1},
         TmovieFile::kProRes,
         "needs an even width"},
        {"no size", file("x.mkv"), 0, 48, {24, 1}, TmovieFile::kFFV1, "is not 1 to 16384"},
        {"no rate", file("x.mkv"), 8, 8, {0, 1}, TmovieFile::kFFV1, "is not positive"},
        {"no name", "", 8, 8, {24, 1}, TmovieFile::kFFV1, "no movie name"},
    };
    for (const Row& row : writes) {
        SCOPED_TRACE(row.what);
        TmovieFile movie;
        movie.setReporting(false);
        // create must fail with −1, say why, and leave the object closed.
        EXPECT_EQ(movie.create(row.name.c_str(), row.width, row.height, row.rate, row.codec), -1);
        EXPECT_NE(std::string(*movie.errorMessage()).find(row.message), std::string::npos)
            << *movie.errorMessage();
        EXPECT_FALSE(movie.isOpen());
    }
    // The refused creates left no file under their target names.
    EXPECT_FALSE(std::filesystem::exists(file("x.mp4")));
    EXPECT_FALSE(std::filesystem::exists(file("odd.mp4")));
    EXPECT_FALSE(std::filesystem::exists(file("x.mkv")));

    // missing.mp4 was never made, and folder.mp4 is the directory.
    for (const char* damaged :
         {"truncated.mp4", "noise.mov", "empty.mkv", "text.mp4", "missing.mp4", "folder.mp4"}) {
        SCOPED_TRACE(damaged);
        TmovieFile movie;
        movie.setReporting(false);
        EXPECT_EQ(movie.open(file(damaged).c_str()), -1);
        // Every failed open carries a non-empty message.
        EXPECT_NE(std::string(*movie.errorMessage()), "");
        if (std::string(damaged) == "truncated.mp4") {
            // FFmpeg's own line says more than its error code; it is kept in the message.
            EXPECT_NE(std::string(*movie.errorMessage()).find("moov atom not found"),
                      std::string::npos)
                << *movie.errorMessage();
        }
        TpixelMap frame;
        // Reading from a movie that failed to open is refused with −1, not reported as an empty
        // movie.
        EXPECT_EQ(movie.readFrame(frame), -1);
    }
    // Only the files made above are there: no temporary was left behind.
    std::vector<std::string> names = directoryEntries();
    // directory_iterator has no set order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"empty.mkv", "folder.mp4", "good.mp4", "noise.mov",
                                               "text.mp4", "truncated.mp4"}));
}

TEST_F(MovieTest, FramesOfAnotherSizeAreNamed) {
    TmovieFile movie;
    movie.setReporting(false);
    // Frames are numbered by how many were written, so a refused frame does not advance the
    // number.
    ASSERT_EQ(movie.create(file("sizes.mkv").c_str(), 32, 16, {24, 1}, TmovieFile::kFFV1), 0);
    ASSERT_EQ(movie.writeFrame(makeFrame(32, 16, 0)), 0);
    ASSERT_EQ(movie.writeFrame(makeFrame(32, 16, 1)), 0);
    // Two frames were written, so the wrong-sized one is named frame 2, and so is the empty map
    // after it.
    EXPECT_EQ(movie.writeFrame(makeFrame(30, 16, 2)), -1);
    EXPECT_STREQ(*movie.errorMessage(), "frame 2 is 30x16, the movie is 32x16");
    EXPECT_EQ(movie.writeFrame(TpixelMap()), -1);
    EXPECT_STREQ(*movie.errorMessage(), "frame 2 is empty");
    // The movie goes on: the frames that fit are kept.
    ASSERT_EQ(movie.writeFrame(makeFrame(32, 16, 2)), 0);
    ASSERT_EQ(movie.close(), 0);
    TmovieFile back;
    ASSERT_EQ(back.open(file("sizes.mkv").c_str()), 0);
    // Only the three frames that fit reached the file.
    EXPECT_EQ(back.frameCount(), 3);
}

// A movie abandoned (or dropped by its destructor) leaves nothing, and an older file of the same
// name stays as it was.
TEST_F(MovieTest, UnfinishedMovieLeavesNothing) {
    { std::ofstream(file("kept.mp4")) << "an older file"; }
    // Both ways of leaving a movie unclosed are tried: abandon, and plain destruction at the end
    // of the inner loop body.
    for (const bool explicitly : {true, false}) {
        SCOPED_TRACE(explicitly ? "abandon" : "destructor");
        // kept.mp4 exists before create and new.mp4 does not, covering both a replaced file and a
        // new one.
        for (const char* name : {"kept.mp4", "new.mp4"}) {
            TmovieFile movie;
            movie.setReporting(false);
            ASSERT_EQ(movie.create(file(name).c_str(), 32, 32, {25, 1}, TmovieFile::kH264), 0);
            ASSERT_EQ(movie.writeFrame(makeFrame(32, 32, 0)), 0);
            ASSERT_EQ(movie.writeFrame(makeFrame(32, 32, 1)), 0);
            if (explicitly)
                movie.abandon();
        }
        // Either way only the older file remains, with the bytes written before.
        EXPECT_EQ(directoryEntries(), std::vector<std::string>{"kept.mp4"});
        const std::vector<uint8_t> kept = readBytes(file("kept.mp4"));
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older file");
    }
}

TEST_F(MovieTest, MissingModuleIsSaid) {
    // The variable now names a module path that does not exist, and stopping the server makes the
    // next use look for the module again.
    ScopedVariable missing("FOUNDATION_MOVIE_SERVER", file("nowhere/movieServer.so").c_str());
    foundation::platform::killMovieServer();
    EXPECT_FALSE(TmovieFile::movieServerAvailable());
    TmovieFile movie;
    movie.setReporting(false);
    EXPECT_EQ(movie.create(file("x.mp4").c_str(), 32, 32, {24, 1}, TmovieFile::kH264), -1);
    EXPECT_NE(std::string(*movie.errorMessage()).find("the movie module is not installed"),
              std::string::npos)
        << *movie.errorMessage();
    // The message also names the path that was looked in.
    EXPECT_NE(std::string(*movie.errorMessage()).find("nowhere/movieServer.so"), std::string::npos);
    // open fails the same way, and the refused create left no x.mp4 behind.
    EXPECT_EQ(movie.open(file("x.mp4").c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(file("x.mp4")));
}

} // namespace
