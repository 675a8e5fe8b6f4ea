// Image files, pixel maps and the IFF image layer used by several threads at once, each on images
// of its own: every thread runs the same chain of conversions (PNG, TIFF, SGI, our IFF image,
// pixel-map zoom, IFF zoom on read) on its own files, and its pixels must be exactly those the
// same chain gives in one thread, which is checked against the source pattern where the chain is
// lossless. Also failures reported from several threads at once, the first load of the plug-in
// and the first list of formats asked for by several threads at once, and the IFF layer's input
// converter changed while others read. A program of its own, so that it runs under
// ThreadSanitizer as well.
#include <foundation/container/TstringArray.h>
#include <foundation/core/Treporter.h>
#include <foundation/iff/ILimage.h>
#include <foundation/iff/TiffImageFile.h>
#include <foundation/image/TimageFile.h>
#include <foundation/image/TpixelMap.h>
#include <foundation/string/Tstring.h>
#include <foundation/string/TstringId.h>

#include "tests/testing/imagePattern.h"
#include "tests/testing/scopedVariable.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace foundation::testing;

namespace {

constexpr int kThreads = 4;
constexpr int kJobs = 8; // more jobs than threads: each thread takes the next job free
constexpr int kRounds = 2;

/// The pixels of a map as bytes, row by row.
std::vector<uint8_t> bytesOf(const TpixelMap& map) {
    std::vector<uint8_t> bytes(size_t(map.width()) * size_t(map.height()) * 4);
    for (int32_t y = 0; y < map.height(); ++y)
        std::memcpy(bytes.data() + size_t(y) * size_t(map.width()) * 4, map.pixelPointer(0, y),
                    size_t(map.width()) * 4);
    return bytes;
}

/// Job `job`'s source: the RGBA pattern at its own size and offset (red first).
TpixelMap sourceMap(int job) {
    const int width = 96 + 13 * job, height = 64 + 7 * job;
    TpixelMap map(width, height);
    map.setRGBA(true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t p[4];
            for (int c = 0; c < 4; ++c)
                p[c] = uint8_t(patternSample(x + job, y, c, 255));
            std::memcpy(map.pixelPointer(x, y), p, 4);
        }
    return map;
}

/// What one run of the chain gives: the pixels after each step, and why it failed ("" if not).
struct ChainResult {
    std::string failure;
    std::vector<uint8_t> fromPng, fromTiff, fromSgi, zoomed, fromIff, iffZoomed;
};

bool writeMap(const std::string& path, const char* format, const TpixelMap& map, std::string& why) {
    TimageFile image;
    image.setAlpha(true);
    if (image.create(path.c_str(), map.width(), map.height(), kRLECompression, format) != 0 ||
        image.writePixelMap(map) != 0 || image.close() != 0) {
        why = path + ": " + image.failureReason();
        return false;
    }
    return true;
}

bool readMap(const std::string& path, TpixelMap& map, std::string& why) {
    TimageFile image;
    map.setRGBA(true);
    if (image.identifyAndOpen(path.c_str(), false) != 0 || image.readPixelMap(map) != 0) {
        why = path + ": " + image.failureReason();
        return false;
    }
    image.close();
    return true;
}

/// Reads the IFF image at `path` through the IFF layer, resampled on read to width x height.
bool readIffZoomed(const std::string& path, int32_t width, int32_t height,
                   std::vector<uint8_t>& out, std::string& why) {
    TiffImageFile file;
    if (!file.open(path.c_str(), "r")) {
        why = path + ": cannot open";
        return false;
    }
    if (const int code = file.setZoom(width, height, "triangle")) {
        why = path + ": setZoom " + std::to_string(code);
        return false;
    }
    out.assign(size_t(width) * size_t(height) * 4, 0);
    for (int32_t y = 0; y < height; ++y)
        if (const int code = file.readLine(y, out.data() + size_t(y) * size_t(width) * 4)) {
            why = path + ": row " + std::to_string(y) + ": " + std::to_string(code);
            return false;
        }
    file.close();
    return true;
}

/// PNG, then TIFF, then SGI, then a pixel-map zoom, then our IFF image, then the IFF layer's zoom
/// on read, all in files of `directory`.
ChainResult runChain(int job, const std::filesystem::path& directory) {
    ChainResult result;
    const std::string base = (directory / ("job" + std::to_string(job))).string();
    const TpixelMap source = sourceMap(job);
    TpixelMap map;
    std::string& why = result.failure;
    if (!writeMap(base + ".png", "png", source, why) || !readMap(base + ".png", map, why))
        return result;
    result.fromPng = bytesOf(map);
    if (!writeMap(base + ".tif", "tiff", map, why) || !readMap(base + ".tif", map, why))
        return result;
    result.fromTiff = bytesOf(map);
    // SGI images are read by the library's own reader, not converted.
    if (!writeMap(base + ".sgi", "sgi", map, why) || !readMap(base + ".sgi", map, why))
        return result;
    result.fromSgi = bytesOf(map);
    const int16_t width = int16_t(map.width() * 3 / 5), height = int16_t(map.height() * 4 / 3);
    if (map.zoom(TportRect(height, 0, 0, width)) != TpixelMap::kOk) {
        why = "zoom failed";
        return result;
    }
    result.zoomed = bytesOf(map);
    if (!writeMap(base + ".iff", "quon", map, why) || !readMap(base + ".iff", map, why))
        return result;
    result.fromIff = bytesOf(map);
    readIffZoomed(base + ".iff", width / 2 + 1, height / 3 + 1, result.iffZoomed, why);
    return result;
}

void expectSame(const ChainResult& reference, const ChainResult& got) {
    EXPECT_EQ(got.failure, "");
    EXPECT_TRUE(got.fromPng == reference.fromPng);
    EXPECT_TRUE(got.fromTiff == reference.fromTiff);
    EXPECT_TRUE(got.fromSgi == reference.fromSgi);
    EXPECT_TRUE(got.zoomed == reference.zoomed);
    EXPECT_TRUE(got.fromIff == reference.fromIff);
    EXPECT_TRUE(got.iffZoomed == reference.iffZoomed);
}

/// Runs `work(index)` for indices 0 to count - 1 in `threads` threads, each taking the next free
/// index, all started together.
template <class Work> void inThreads(int threads, int count, Work work) {
    std::atomic<int> next{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < threads)
                std::this_thread::yield();
            for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1))
                work(i);
        });
    for (std::thread& thread : pool)
        thread.join();
}

class ImageThreads : public ::testing::Test {
protected:
    ImageThreads()
        : fServer("FOUNDATION_IMAGE_SERVER", FOUNDATION_IMAGE_SERVER_PATH),
          fTmpDir("TMPDIR", fTemporaries.path().c_str()) {}

    TempDirectory fFiles{"imageThreads"};
    TempDirectory fTemporaries{"imageThreadsTmp"};
    ScopedVariable fServer;
    ScopedVariable fTmpDir;
};

/// A reporter that several threads may report to at once.
class LockedReporter : public Treporter {
public:
    explicit LockedReporter(std::vector<std::string>& log, std::mutex& lock)
        : fLog(log), fLock(lock) {}
    response reportErrorMsg(Tstring* message, Tstring*) override {
        const std::lock_guard<std::mutex> guard(fLock);
        fLog.push_back(message ? std::string(**message) : std::string());
        return kAcknowledged;
    }
    response reportMsg(Tstring* message, Tstring* title) override {
        return reportErrorMsg(message, title);
    }

private:
    std::vector<std::string>& fLog;
    std::mutex& fLock;
};

// First in the program, so that the threads' reports are the first look-ups of the message
// texts: the resource library is loaded by whichever thread comes first, once.
TEST_F(ImageThreads, FailuresReportedFromSeveralThreadsAtOnce) {
    std::vector<std::string> messages;
    std::mutex lock;
    TerrorHandler handler;
    handler.setReporter(new LockedReporter(messages, lock));
    constexpr int kFailures = 3;
    std::vector<std::string> reasons(size_t(kThreads) * kFailures);
    inThreads(kThreads, kThreads * kFailures, [&](int i) {
        const std::string name = (fFiles.path() / ("junk" + std::to_string(i) + ".png")).string();
        std::ofstream(name) << "not an image " << i;
        TimageFile image;
        if (image.identifyAndOpen(name.c_str()) == 0)
            reasons[size_t(i)] = "opened";
        const std::string missing = name + ".missing";
        if (image.open(missing.c_str()) == 0)
            reasons[size_t(i)] = "opened";
        else
            reasons[size_t(i)] += image.failureReason();
    });
    // identifyAndOpen: 1704, no reason; open of a missing file: 1703 with the plug-in's reason.
    const std::string unidentified = *Tstring(TstringId(TimageFile::kIdentifyMessage));
    const std::string imported = *Tstring(TstringId(TimageFile::kImportFailedMessage));
    ASSERT_FALSE(unidentified.empty());
    ASSERT_EQ(messages.size(), size_t(2 * kThreads * kFailures));
    size_t identify = 0, import = 0;
    for (const std::string& message : messages) {
        identify += message == unidentified;
        import += message == imported + ": cannot open the file";
    }
    EXPECT_EQ(identify, size_t(kThreads * kFailures));
    EXPECT_EQ(import, size_t(kThreads * kFailures));
    for (const std::string& reason : reasons)
        EXPECT_EQ(reason, "cannot open the file");
}

TEST_F(ImageThreads, ConversionsMatchOneThread) {
    // The reference: every job once, in this thread.
    std::vector<ChainResult> reference;
    for (int job = 0; job < kJobs; ++job) {
        const auto directory = fFiles.path() / "single";
        std::filesystem::create_directories(directory);
        reference.push_back(runChain(job, directory));
        const ChainResult& r = reference.back();
        ASSERT_EQ(r.failure, "") << "job " << job;
        // The lossless steps give the source back, so the reference is not merely consistent.
        const std::vector<uint8_t> source = bytesOf(sourceMap(job));
        EXPECT_TRUE(r.fromPng == source) << "job " << job;
        EXPECT_TRUE(r.fromTiff == source) << "job " << job;
        EXPECT_TRUE(r.fromSgi == source) << "job " << job;
        EXPECT_TRUE(r.fromIff == r.zoomed) << "job " << job;
        EXPECT_FALSE(r.iffZoomed.empty()) << "job " << job;
    }
    // The same jobs, several rounds of them, in several threads at once.
    std::vector<ChainResult> got(size_t(kJobs) * kRounds);
    inThreads(kThreads, kJobs * kRounds, [&](int i) {
        const auto directory = fFiles.path() / ("thread" + std::to_string(i));
        std::filesystem::create_directories(directory);
        got[size_t(i)] = runChain(i % kJobs, directory);
    });
    for (int i = 0; i < kJobs * kRounds; ++i) {
        SCOPED_TRACE("job " + std::to_string(i % kJobs) + ", run " + std::to_string(i));
        expectSame(reference[size_t(i % kJobs)], got[size_t(i)]);
    }
    // Every conversion removed its temporary IFF image.
    EXPECT_TRUE(std::filesystem::is_empty(fTemporaries.path()));
}

TEST_F(ImageThreads, FirstLoadOfThePlugInFromSeveralThreads) {
    std::string why;
    const std::string png = (fFiles.path() / "first.png").string();
    ASSERT_TRUE(writeMap(png, "png", sourceMap(1), why)) << why;
    for (int round = 0; round < 3; ++round) {
        // Every thread finds the plug-in not loaded and asks for it at the same moment.
        TimageFile::killImageServer();
        std::vector<std::string> types(kThreads);
        inThreads(kThreads, kThreads,
                  [&](int i) { types[size_t(i)] = *TimageFile::getImageType(png.c_str()); });
        for (const std::string& type : types)
            EXPECT_EQ(type, "png");
    }
}

TEST_F(ImageThreads, AvailableFormatsBuiltOnceForSeveralThreads) {
    // QUON_LOCATION/bin/plug-ins is the plug-in's directory of modules.
    const std::filesystem::path plugins = FOUNDATION_IMAGE_PLUGINS;
    TempDirectory location{"imageThreadsLocation"};
    std::filesystem::create_directories(location.path() / "bin");
    std::filesystem::create_directory_symlink(plugins, location.path() / "bin" / "plug-ins");
    const ScopedVariable quon("QUON_LOCATION", location.path().c_str());
    TimageFile::forgetAvailableFormats();
    std::vector<const TstringArray*> lists(kThreads);
    inThreads(kThreads, kThreads,
              [&](int i) { lists[size_t(i)] = &TimageFile::availableFormats(); });
    std::vector<std::string> names;
    for (unsigned i = 0; i < lists[0]->length(); ++i)
        names.push_back(*(*lists[0])[i]);
    EXPECT_EQ(names, (std::vector<std::string>{"exr", "jpeg", "png", "sgi", "tiff"}));
    for (const TstringArray* list : lists)
        EXPECT_EQ(list, lists[0]);
    TimageFile::forgetAvailableFormats();
}

TEST_F(ImageThreads, InputConverterSetWhileOthersRead) {
    // One thread changes the IFF layer's input converter over and over while others read IFF
    // images: the readers are unaffected (their files are IFF images, which need no converter)
    // and the setter always gets back the value it set.
    std::string why;
    const std::string iff = (fFiles.path() / "read.iff").string();
    ASSERT_TRUE(writeMap(iff, "quon", sourceMap(2), why)) << why;
    const std::vector<uint8_t> expected = bytesOf(sourceMap(2));
    std::atomic<int> mismatches{0};
    inThreads(kThreads, kThreads * 3, [&](int i) {
        if (i == 0) {
            for (int k = 0; k < 200; ++k) {
                const std::string mine = "converter" + std::to_string(k);
                ILinfilter(mine.c_str());
                const char* previous = ILinfilter(nullptr);
                if (!previous || mine != previous)
                    mismatches.fetch_add(1);
            }
            return;
        }
        TpixelMap map;
        std::string failure;
        if (!readMap(iff, map, failure) || bytesOf(map) != expected)
            mismatches.fetch_add(1);
    });
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
