// Image files through the IFF image layer, the SGI reader and the conversion plug-in.
//
// The plug-in is reached only through the loader of the platform layer, which opens it once and
// keeps it until killImageServer. The temporary IFF image of a conversion is claimed with an
// exclusive create before anyone writes it: its name is predictable, and a name that someone else
// made first (a stale file, or a link planted in a shared temporary directory) must never be
// written through. TMPDIR and QUON_LOCATION are read from the process environment, not through
// the settings store: the store's first use writes the user's settings files and fills
// QUON_LOCATION with the program's installation root, neither of which an image conversion should
// cause, and a tool or test sets these two variables for itself.
//
// Threads: an image file object belongs to one thread at a time; different objects may read,
// write and convert in different threads at once. Nothing here keeps process-wide state but the
// plug-in (loaded once by the platform layer's slot) and the list of available formats (built
// once under a lock); the temporary name of a conversion holds the object's address, which no
// two live objects share.
#include "foundation/image/TimageFile.h"

#include <foundation/container/TstringArray.h>
#include <foundation/core/Texception.h>
#include <foundation/core/Treporter.h>
#include <foundation/iff/chunkFile.h>
#include <foundation/image/TpixelMap.h>
#include <foundation/image/TsgiImage.h>
#include <foundation/string/TstringId.h>

#include "foundation/iff/chunkFilePrivate.h"
#include "foundation/platform/imageServerLoader.h"
#include "foundation/platform/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <vector>

namespace {

namespace platform = foundation::platform;

// Reports a numbered resource text, followed by `detail` and ": `reason`" (when there is one), as
// an error. A report must not turn a failed image operation into an exception, so a text that
// cannot be built is dropped.
void reportMessage(int32_t number, const char* detail = nullptr,
                   const std::string& reason = std::string()) noexcept {
    if (!theErrorHandler)
        return;
    try {
        Tstring text{TstringId(number)};
        if (detail)
            text += detail;
        if (!reason.empty()) {
            text += ": ";
            text += reason.c_str();
        }
        theErrorHandler->reportError(text);
    } catch (const TmemoryException&) {
    } catch (const std::bad_alloc&) {
    }
}

// ASCII only: the locale must not decide whether "QUON" names our format.
bool equalsIgnoringCase(const char* a, const char* b) noexcept {
    for (; *a && *b; ++a, ++b) {
        const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

// The formats read and written without the plug-in's conversion.
bool isNativeFormat(const char* format) noexcept {
    return equalsIgnoringCase(format, "quon") || equalsIgnoringCase(format, "tdi");
}

// The name the plug-in gives a file it does not recognise.
constexpr const char kUnrecognised[] = "__none_";

const char* environmentValue(const char* name) noexcept {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The plug-in identifies and reads plain files only; the chunk library, which opens our own IFF
// images, would run a command for some names (pipes, hosts, compressed files). Reading, the
// name is always that of a plain file, so those forms are refused while it is opened: in this
// thread only, since the process-wide switch is not ours to flip while other threads open files.
class RefuseCommands {
public:
    RefuseCommands() noexcept : fPrevious(foundation::detail::refuseCommandsInThread(1)) {}
    ~RefuseCommands() { foundation::detail::refuseCommandsInThread(fPrevious); }
    RefuseCommands(const RefuseCommands&) = delete;
    RefuseCommands& operator=(const RefuseCommands&) = delete;

private:
    int fPrevious;
};

// The name the chunk library opens as the plain file `name`, which is what identify looked at:
// a relative name is anchored at the current directory, so that "stdin", "fd:3" or "host:file"
// name files here.
std::string plainFileName(const char* name) {
    return name[0] == '/' ? std::string(name) : std::string("./") + name;
}

// Why the plug-in's last call failed, or "" when it gives no reason.
std::string serverReason(const platform::ImageServerEntries* server) {
    const char* why = server && server->lastError ? server->lastError() : nullptr;
    return why ? std::string(why) : std::string();
}

// The IFF layer's failure `code` as the tools show the chunk library's: "(109) bad image
// structure".
std::string codeReason(int code) {
    if (code == 0)
        code = ckerrno;
    if (code == 0)
        return std::string();
    // Appended piece by piece: g++ 12 warns falsely about "(" + std::string.
    std::string text(1, '(');
    text += std::to_string(code);
    text += ") ";
    text += CKstrerror(code);
    return text;
}

// A 16-bit channel rounded to 8 bits.
uint8_t to8(uint16_t v) noexcept {
    return static_cast<uint8_t>((static_cast<uint32_t>(v) * 255u + 32767u) / 65535u);
}

// The list availableFormats hands out; empty until built. The lock makes the first build happen
// once when several threads ask at the same time; the list is not changed again until
// forgetAvailableFormats.
struct FormatList {
    std::mutex lock;
    TstringArray names;
    bool built = false;
};

FormatList& theFormats() {
    static FormatList list;
    return list;
}

} // namespace

TimageFile::TimageFile() noexcept = default;

TimageFile::~TimageFile() {
    // The base destructor would close only the IFF image and leave the conversion and the
    // temporary file behind.
    if (isOpen())
        close();
    removeTemporary();
}

bool TimageFile::isOpen() const noexcept {
    return (fSgi && fSgi->isOpen()) || isActive();
}

bool TimageFile::makeTemporaryName() {
    // Without TMPDIR the system's temporary directory (the Windows fallback, the root of drive
    // C:, has no counterpart here).
    const char* directory = environmentValue("TMPDIR");
    char name[4096];
    const int n =
        std::snprintf(name, sizeof name, "%s/quon%d%lx.iff", directory ? directory : "/tmp",
                      static_cast<int>(platform::processId()),
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof name) {
        fReason = "the temporary directory's name is too long";
        return false;
    }
    // Claim the name: an exclusive create fails on anything already there, links included. A
    // leftover of our own (an earlier process of the same id) is removed once and claimed again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (std::FILE* file = std::fopen(name, "wx")) {
            std::fclose(file);
            fTemporary = name;
            return true;
        }
        if (errno != EEXIST || std::remove(name) != 0)
            break;
    }
    // The reason matters: an unwritable TMPDIR must not read as a fault of the image.
    fReason =
        std::string("cannot create the temporary image ") + name + ": " + std::strerror(errno);
    return false;
}

void TimageFile::removeTemporary() noexcept {
    if (fTemporary.empty())
        return;
    std::remove(fTemporary.c_str());
    fTemporary.clear();
}

int32_t TimageFile::fail(int32_t message, const char* detail, std::string reason) {
    fReason = std::move(reason);
    if (!fQuiet)
        reportMessage(message, detail, fReason);
    return -1;
}

int32_t TimageFile::report(int32_t message, const char* detail, std::string reason) {
    fReason = std::move(reason);
    reportMessage(message, detail, fReason);
    return -1;
}

bool TimageFile::startReading(const char* name) {
    if (isOpen())
        close();
    if (name && *name)
        return true;
    fail(kNoNameMessage);
    return false;
}

// ---- opening ----

int32_t TimageFile::identifyAndOpen(const char* name, bool report) {
    fQuiet = !report;
    struct Restore {
        bool& quiet;
        ~Restore() { quiet = false; }
    } restore{fQuiet};
    fReason.clear();
    if (!startReading(name))
        return -1;
    const platform::ImageServerEntries* server = platform::loadImageServer();
    if (!server)
        return fail(kServerLoadMessage, nullptr, platform::imageServerLoadError());
    const char* identified = server->identify ? server->identify(name) : nullptr;
    if (!identified || !*identified)
        return fail(kIdentifyMessage, nullptr, serverReason(server));
    if (std::strcmp(identified, kUnrecognised) == 0)
        return fail(kIdentifyMessage);
    // The plug-in's answer lives in its own buffer, which the next call changes.
    const std::string format = identified;
    if (format == "quon" || format == "tdi") {
        // Read directly only what the pixel readers take as it is: a real IFF image (not one the
        // IFF layer would pass through a converter program) with 8-bit channels.
        bool direct = false;
        const RefuseCommands refuse;
        if (TiffImageFile::open(plainFileName(name).c_str(), "r")) {
            modifyControlFlags(ILC_NoConverter, 0);
            direct =
                type() != 0 && bytesPerPixel() == 1 && (queryControlFlags() & ILC_Converted) == 0;
            TiffImageFile::close();
        }
        return open(name, direct);
    }
    if (format == "sgi")
        return openSgi(name);
    return open(name, false);
}

int32_t TimageFile::openSgi(const char* name) {
    auto sgi = std::make_unique<TsgiImage>();
    if (sgi->open(name) != 0)
        return fail(kCannotReadMessage, name, sgi->errorMessage());
    // Grey with alpha (2 channels) carries alpha as much as RGBA does; dropping it would lose the
    // channel when the image is written again.
    fAlpha = sgi->channels() == 4 || sgi->channels() == 2;
    fSgi = std::move(sgi);
    fFilename = name;
    fNoConversion = true;
    fWriting = false;
    return 0;
}

int32_t TimageFile::open(const char* name, bool directlyReadable) {
    fReason.clear();
    if (!startReading(name))
        return -1;
    std::string source = plainFileName(name);
    if (!directlyReadable) {
        const platform::ImageServerEntries* server = platform::loadImageServer();
        if (!server)
            return fail(kNoServerMessage, nullptr, platform::imageServerLoadError());
        const char* identified = server->identify ? server->identify(name) : nullptr;
        const std::string format = identified ? identified : "";
        if (format != "quon" && format != "tdi") {
            if (!makeTemporaryName())
                return fail(kImportFailedMessage, nullptr, fReason);
            if (!server->anytoiff || server->anytoiff(name, fTemporary.c_str(), 0) != 0) {
                removeTemporary();
                return fail(kImportFailedMessage, nullptr, serverReason(server));
            }
            source = fTemporary;
        }
    }
    // Never let the IFF layer run a converter program on a file that is not an IFF image: the
    // plug-in is this class's converter. The header is read now, so that a file that is not an
    // image fails here rather than at the first line.
    const RefuseCommands refuse;
    bool opened = TiffImageFile::open(source.c_str(), "r");
    int code = opened ? 0 : ckerrno;
    if (opened) {
        modifyControlFlags(ILC_NoConverter, 0);
        int32_t width = 0, height = 0;
        code = ILgetsize(handle(), &width, &height);
        opened = code == 0 && width > 0 && height > 0;
        if (!opened)
            TiffImageFile::close();
    }
    if (!opened) {
        removeTemporary();
        return fail(kCannotReadMessage, name, codeReason(code ? code : 106));
    }
    fAlpha = (type() & ILH_Alpha) != 0;
    fFilename = name;
    fNoConversion = fTemporary.empty();
    fWriting = false;
    return 0;
}

int32_t TimageFile::create(const char* name, int32_t width, int32_t height,
                           TfileCompression compression, const char* format) {
    if (isOpen())
        return -1;
    fReason.clear();
    const char* shown = name ? name : "";
    const bool convert = format && *format && !isNativeFormat(format);
    fFormat = convert ? format : "";
    // As when reading: the name is that of a plain file, never a command of the chunk library
    // ("stdout", standard output, stays as it is).
    std::string target = !*shown                             ? std::string()
                         : std::strcmp(shown, "stdout") == 0 ? shown
                                                             : plainFileName(shown);
    if (convert) {
        // Found out now rather than after the whole image has been written.
        if (!platform::loadImageServer()) {
            fFormat.clear();
            return report(kServerLoadMessage, nullptr, platform::imageServerLoadError());
        }
        if (!*shown || !makeTemporaryName()) {
            fFormat.clear();
            return report(kCannotCreateMessage, shown, fReason);
        }
        target = fTemporary;
    }
    const RefuseCommands refuse;
    bool made = *shown && TiffImageFile::open(target.c_str(), "w");
    int code = *shown && !made ? ckerrno : 0;
    if (made) {
        code = setType(ILH_Color | ILH_Alpha);
        code = code ? code : setBytesPerPixel(1);
        code = code ? code : setCompression(compression);
        code = code ? code : setSize(width, height);
        made = code == 0;
    }
    if (!made) {
        if (isActive())
            TiffImageFile::close();
        removeTemporary();
        fFormat.clear();
        return report(kCannotCreateMessage, shown, code ? codeReason(code) : std::string());
    }
    fFilename = shown;
    fWriting = true;
    fLinesWritten = false;
    fNoConversion = !convert;
    return 0;
}

int TimageFile::close() {
    if (fSgi) {
        fSgi.reset();
        fFilename = Tstring();
        return 0;
    }
    if (!isActive()) {
        removeTemporary();
        return -1;
    }
    fReason.clear();
    int result = 0;
    const bool writing = fWriting;
    const int32_t written = waterline(), lines = height();
    const int closed = TiffImageFile::close();
    if (writing && closed != 0) {
        // A damaged or incomplete IFF image is not converted into the named file. The IFF layer
        // answers 106 for lines missing; said plainly, that is what the caller needs to know.
        std::string why = codeReason(closed);
        if (closed == 106 && written < lines)
            why = std::string("only ")
                      .append(std::to_string(written))
                      .append(" of ")
                      .append(std::to_string(lines))
                      .append(" lines were written");
        result = report(kCannotCreateMessage, *fFilename, why);
    } else if (writing && !fFormat.empty()) {
        const platform::ImageServerEntries* server = platform::loadImageServer();
        if (!server) {
            result = report(kServerLoadMessage, nullptr, platform::imageServerLoadError());
        } else if (!server->ifftoany ||
                   server->ifftoany(fTemporary.c_str(), *fFilename, fFormat.c_str()) != 0) {
            result = report(kExportFailedMessage, nullptr, serverReason(server));
        }
    }
    fFormat.clear();
    removeTemporary();
    fFilename = Tstring();
    fWriting = false;
    fLinesWritten = false;
    return result;
}

// ---- size ----

void TimageFile::getDimensions(int32_t& width, int32_t& height) const {
    if (fSgi) {
        width = fSgi->width();
        height = fSgi->height();
    } else if (isActive()) {
        getNewSize(width, height);
    } else {
        width = height = 0;
    }
}

TportRect TimageFile::size() const {
    int32_t width = 0, height = 0;
    getDimensions(width, height);
    const auto side = [](int32_t v) { return static_cast<int16_t>(std::clamp(v, 0, 32767)); };
    return TportRect(side(height), 0, 0, side(width));
}

// ---- pixel maps ----

int32_t TimageFile::readPixelMap(TpixelMap& map) {
    if (!isOpen() || fWriting)
        return -1;
    fReason.clear();
    int32_t width = 0, height = 0;
    getDimensions(width, height);
    // Every failure names the file (message 1698) and says why: a damaged file, or one too large
    // for a pixel map, must not fail without a word.
    if (width <= 0 || height <= 0 || width > TpixelMap::kMaxSide || height > TpixelMap::kMaxSide)
        return fail(kCannotReadMessage, *fFilename,
                    std::to_string(width) + " x " + std::to_string(height) +
                        " is larger than a pixel map holds (32767 x 32767)");
    if (map.setSize(width, height) != TpixelMap::kOk)
        return fail(kCannotReadMessage, *fFilename, "out of memory");
    std::string why;
    const int32_t result = fSgi ? readSgiRows(map, why) : readIffRows(map, why);
    if (result != 0) {
        map.setSize(0, 0);
        return fail(kCannotReadMessage, *fFilename, why);
    }
    map.setChannels(fAlpha ? 4 : 3);
    return 0;
}

int32_t TimageFile::readIffRows(TpixelMap& map, std::string& why) {
    const int32_t width = map.width();
    const int32_t bpc = bytesPerPixel() == 2 ? 2 : 1;
    const bool hasAlpha = (type() & ILH_Alpha) != 0;
    const bool rgba = map.isRGBA();
    std::vector<uint8_t> wide;
    if (bpc == 2)
        wide.resize(static_cast<size_t>(width) * 8);
    for (int32_t y = 0; y < map.height(); ++y) {
        // The caller's line layout of the IFF layer is blue, green, red, alpha: 8-bit lines
        // land in the map's row as they are.
        auto* row = reinterpret_cast<uint8_t*>(map.pixelPointer(0, y));
        if (const int code = readLine(y, bpc == 2 ? static_cast<void*>(wide.data()) : row)) {
            why = std::string("row ").append(std::to_string(y)).append(": ");
            why += codeReason(code);
            return -1;
        }
        if (bpc == 2) {
            for (size_t k = 0; k < static_cast<size_t>(width) * 4; ++k) {
                uint16_t v;
                std::memcpy(&v, wide.data() + 2 * k, 2);
                row[k] = to8(v);
            }
        }
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = row + 4 * x;
            if (!hasAlpha)
                p[3] = 255;
            if (rgba)
                std::swap(p[0], p[2]);
        }
    }
    return 0;
}

int32_t TimageFile::readSgiRows(TpixelMap& map, std::string& why) {
    const bool rgba = map.isRGBA();
    for (int32_t y = 0; y < map.height(); ++y) {
        auto* row = reinterpret_cast<uint8_t*>(map.pixelPointer(0, y));
        if (fSgi->readRGBA(y, row) != 0) {
            why = fSgi->errorMessage();
            return -1;
        }
        if (!rgba)
            for (int32_t x = 0; x < map.width(); ++x)
                std::swap(row[4 * x], row[4 * x + 2]);
    }
    return 0;
}

int32_t TimageFile::writePixelMap(const TpixelMap& map) {
    return writePixelMapRegion(0, 0, map.width() - 1, map.height() - 1, map);
}

int32_t TimageFile::writePixelMapRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                        const TpixelMap& map) {
    fReason.clear();
    if (!isActive() || !fWriting || map.isEmpty())
        return -1;
    if (x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0 || x1 >= map.width() || y1 >= map.height() ||
        x1 - x0 + 1 != width())
        return -1;
    // A map's channels are 8 bits: an image set to 16 bits takes its lines from writeLine.
    if (bytesPerPixel() != 1) {
        fReason = "pixel maps write 8-bit images only";
        return -1;
    }
    if (!fLinesWritten && !fAlpha)
        setType(ILH_Color); // refused (103) once lines were written through the IFF layer
    fLinesWritten = true;
    const bool rgba = map.isRGBA();
    const size_t count = static_cast<size_t>(x1 - x0 + 1);
    std::vector<uint8_t> line(count * 4);
    for (int32_t y = y0; y <= y1; ++y) {
        std::memcpy(line.data(), map.pixelPointer(x0, y), line.size());
        for (size_t x = 0; x < count; ++x) {
            uint8_t* p = line.data() + 4 * x;
            if (rgba)
                std::swap(p[0], p[2]);
            if (!fAlpha)
                p[3] = 255;
        }
        if (const int code = writeLine(line.data())) {
            fReason = codeReason(code);
            return -1;
        }
    }
    return 0;
}

// ---- the plug-in ----

Tstring TimageFile::getImageType(const char* name) {
    const platform::ImageServerEntries* server = platform::loadImageServer();
    if (!server) {
        reportMessage(kServerLoadMessage, nullptr, platform::imageServerLoadError());
        return Tstring();
    }
    const char* identified = server->identify && name ? server->identify(name) : nullptr;
    if (!identified || std::strcmp(identified, kUnrecognised) == 0)
        return Tstring();
    return Tstring(identified);
}

const TstringArray& TimageFile::availableFormats() {
    FormatList& list = theFormats();
    const std::lock_guard<std::mutex> guard(list.lock);
    if (list.built)
        return list.names;
    list.built = true;
    const char* location = environmentValue("QUON_LOCATION");
    if (!location) {
        reportMessage(kNoLocationMessage);
        return list.names;
    }
    const std::string directory = std::string(location) + "/bin/plug-ins/";
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) {
        reportMessage(kNoPluginDirMessage, directory.c_str());
        return list.names;
    }
    // Each module is "<format>.<suffix>": callers want format names, once each, in a fixed order.
    std::set<std::string> names;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string entry = it->path().filename().string();
        const std::string::size_type dot = entry.find('.');
        if (entry.empty() || entry[0] == '.' || dot == std::string::npos)
            continue;
        names.insert(entry.substr(0, dot));
    }
    for (const std::string& name : names)
        list.names.addLast(Tstring(name.c_str()));
    return list.names;
}

void TimageFile::forgetAvailableFormats() {
    FormatList& list = theFormats();
    const std::lock_guard<std::mutex> guard(list.lock);
    list.names = TstringArray();
    list.built = false;
}

void TimageFile::killImageServer() {
    platform::killImageServer();
}

Tstring TimageFile::imageServerPath() {
    return Tstring(platform::imageServerPath().c_str());
}
