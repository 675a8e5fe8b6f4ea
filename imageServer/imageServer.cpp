// The image-conversion plug-in: the four entry points the library loads by name, over format
// modules found at run time in the "plug-ins" directory beside this file. Modules write from rows
// handed over one at a time: our own IFF image (the library's temporary image, the usual source
// of ifftoany) is read row by row as the destination is written, so that converting it never
// holds the picture; any other source is read whole by its module first. The destination is
// written to a temporary file in its directory and renamed over the named file only when
// complete, so a failed conversion never leaves a damaged or half-written file in its place (see
// writeReplacing for links, FIFOs and permissions).
#include "imageServer/imfFormat.h"

#include <foundation/iff/ILimage.h>
#include <foundation/iff/chunkFile.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>

namespace {

using foundation::imf::Format;
using foundation::imf::Image;

/// The name identify gives our own IFF image.
constexpr const char* kIffName = "quon";
/// The name identify gives a file it does not recognise.
constexpr const char* kNone = "__none_";

struct Module {
    void* handle;
    const Format* format;
};

// The modules are loaded once (std::call_once) and only read afterwards, so conversions of
// different files may run in several threads at once. What an entry point hands back by pointer
// (the reason of a failure, the identified format) is kept per thread: each caller reads the
// answer of its own last call.
std::vector<Module> theModules;
std::once_flag theModulesLoaded;
thread_local std::string theError;
thread_local std::string theIdentified;

int fail(std::string why) {
    theError = std::move(why);
    return -1;
}

std::string pluginDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pluginDirectory), &info) == 0 || !info.dli_fname)
        return "plug-ins";
    const std::string self = info.dli_fname;
    const std::string::size_type slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/plug-ins";
}

void loadModulesOnce() {
    const std::string directory = pluginDirectory();
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 3 && name[0] != '.' && name.compare(name.size() - 3, 3, ".so") == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    // A fixed order, so that the first module to claim a file is the same on every run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = directory + "/" + name;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            continue; // a module whose codec is missing costs its format only
        auto entry =
            reinterpret_cast<foundation::imf::Entry>(dlsym(handle, foundation::imf::kEntryName));
        const Format* format = entry ? entry() : nullptr;
        if (!format || !format->name || !format->recognise || !format->read || !format->write) {
            dlclose(handle);
            continue;
        }
        theModules.push_back({handle, format});
    }
}

void loadModules() {
    std::call_once(theModulesLoaded, loadModulesOnce);
}

bool nameMatches(const Format& format, const std::string& wanted) {
    if (strcasecmp(format.name, wanted.c_str()) == 0)
        return true;
    const std::string aliases = format.aliases ? format.aliases : "";
    size_t start = 0;
    while (start <= aliases.size()) {
        const size_t comma = std::min(aliases.find(',', start), aliases.size());
        if (strcasecmp(aliases.substr(start, comma - start).c_str(), wanted.c_str()) == 0)
            return true;
        start = comma + 1;
    }
    return false;
}

const Format* formatNamed(const std::string& wanted) {
    for (const Module& module : theModules)
        if (nameMatches(*module.format, wanted))
            return module.format;
    return nullptr;
}

bool isIffName(const std::string& name) {
    return strcasecmp(name.c_str(), kIffName) == 0 || strcasecmp(name.c_str(), "iff") == 0;
}

/// The format of the file's first bytes: the IFF image name, a module's name, kNone, or "" when
/// the file cannot be read.
std::string formatOf(const char* path, const Format** found) {
    *found = nullptr;
    std::FILE* file = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        theError = "cannot open the file";
        return "";
    }
    unsigned char head[64];
    const size_t size = std::fread(head, 1, sizeof head, file);
    const bool broken = std::ferror(file) != 0;
    std::fclose(file);
    if (broken) {
        theError = "cannot read the file";
        return "";
    }
    if (size >= 12 && std::memcmp(head, "FOR4", 4) == 0 && std::memcmp(head + 8, "CIMG", 4) == 0)
        return kIffName;
    for (const Module& module : theModules)
        if (module.format->recognise(head, size)) {
            *found = module.format;
            return module.format->name;
        }
    return kNone;
}

// ---- our IFF image, through the library's image interface ----

struct IffCloser {
    void operator()(ILfile* file) const { ILclose(file); }
};
using IffHandle = std::unique_ptr<ILfile, IffCloser>;

int iffFailure(const char* what, int code) {
    return fail(std::string(what) + ": " + CKstrerror(code));
}

/// Our IFF image read row by row, as the samples of Image's layout: a matte alone (alpha without
/// colour) becomes a grey image of the matte.
class IffRows final : public foundation::imf::RowSource {
public:
    /// Opens the image and reads its header: 0, or -1 with the reason in theError.
    int open(const char* path) {
        fFile.reset(ILopen(path, "r"));
        if (!fFile)
            return iffFailure("cannot open the IFF image", ckerrno);
        // Only our own format here: never let the library run a converter program for a file
        // that is not one.
        ILctrl(fFile.get(), ILC_NoConverter, 0, nullptr);
        int32_t type = 0, bpc = 0;
        int code = ILgetsize(fFile.get(), &width, &height);
        if (code == 0)
            code = ILgettype(fFile.get(), &type);
        if (code == 0)
            code = ILgetbpp(fFile.get(), &bpc);
        if (code != 0)
            return iffFailure("cannot read the IFF image header", code);
        if (!(type & (ILH_Color | ILH_Alpha)))
            return fail("the IFF image has neither colour nor alpha");
        fColour = (type & ILH_Color) != 0;
        fAlpha = (type & ILH_Alpha) != 0;
        channels = fColour ? (fAlpha ? 4 : 3) : 1;
        bits = bpc == 2 ? 16 : 8;
        if (width <= 0 || height <= 0 ||
            uint64_t(width) * uint64_t(height) > foundation::imf::kMaxPixels)
            return fail(width <= 0 || height <= 0 ? "empty image" : "image too large");
        fLine.resize(size_t(width) * 4 * size_t(bpc == 2 ? 2 : 1));
        fSamples.resize(rowSamples());
        return 0;
    }
    const uint16_t* next() noexcept override {
        if (fRow >= height)
            return nullptr;
        const int code = ILreadline(fFile.get(), fRow++, fLine.data(), nullptr);
        if (code != 0) {
            fCode = code;
            return nullptr;
        }
        const size_t n = size_t(channels);
        for (size_t x = 0; x < size_t(width); ++x) {
            uint16_t bgra[4];
            if (bits == 16)
                std::memcpy(bgra, fLine.data() + 8 * x, 8);
            else
                for (size_t c = 0; c < 4; ++c)
                    bgra[c] = fLine[4 * x + c];
            uint16_t* o = fSamples.data() + x * n;
            if (!fColour) {
                o[0] = bgra[3];
                continue;
            }
            o[0] = bgra[2];
            o[1] = bgra[1];
            o[2] = bgra[0];
            if (fAlpha)
                o[3] = bgra[3];
        }
        return fSamples.data();
    }
    std::string error() const override {
        return std::string("cannot read the IFF image: ") + CKstrerror(fCode);
    }

private:
    IffHandle fFile;
    bool fColour = false;
    bool fAlpha = false;
    int32_t fRow = 0;
    int fCode = 0;
    std::vector<uint8_t> fLine;
    std::vector<uint16_t> fSamples;
};

int readIff(const char* path, Image& image) {
    IffRows rows;
    if (rows.open(path) != 0)
        return -1;
    std::string why;
    if (!foundation::imf::allocate(image, rows.width, rows.height, rows.channels, rows.bits, why))
        return fail(why);
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint16_t* in = rows.next();
        if (!in)
            return fail(rows.error());
        std::memcpy(image.row(y), in, rows.rowSamples() * sizeof(uint16_t));
    }
    return 0;
}

/// Our IFF image written row by row as a module reads them. `sourceChannels` (1 to 4) records the
/// channels of the file a conversion read, in the field kILsourceChannels (-1: the channels start
/// is given); 0 leaves it out.
class IffWriter final : public foundation::imf::RowSink {
public:
    IffWriter(const char* path, int sourceChannels)
        : fPath(path), fSourceChannels(sourceChannels) {}

    bool start(int64_t width, int64_t height, int32_t channels, int32_t bits,
               std::string& why) override {
        if (width > kILmaxSize || height > kILmaxSize)
            return refuse(why, "IFF images hold at most 65536 columns and rows");
        if (width <= 0 || height <= 0 || channels < 1 || channels > 4 || (bits != 8 && bits != 16))
            return refuse(why, "unsupported pixel layout");
        if (uint64_t(width) * uint64_t(height) > foundation::imf::kMaxPixels)
            return refuse(why, "image too large");
        fFile.reset(ILopen(fPath, "w"));
        if (!fFile)
            return refuse(why, std::string("cannot create the IFF image: ") + CKstrerror(ckerrno));
        fWidth = int32_t(width);
        fChannels = channels;
        fAlpha = channels == 2 || channels == 4;
        fBpc = bits == 16 ? 2 : 1;
        fOpaque = bits == 16 ? 0xFFFF : 0xFF;
        int code = ILsetsize(fFile.get(), int32_t(width), int32_t(height));
        if (code == 0)
            code = ILsettype(fFile.get(), ILH_Color | (fAlpha ? ILH_Alpha : 0));
        if (code == 0)
            code = ILsetbpp(fFile.get(), fBpc);
        if (code == 0)
            code = ILsetcompression(fFile.get(), ILZ_RLE);
        if (code == 0 && fSourceChannels != 0) {
            const uint8_t source = uint8_t(fSourceChannels < 0 ? channels : fSourceChannels);
            code = ILsetfield(fFile.get(), kILsourceChannels, 1, &source);
        }
        if (code != 0)
            return refuse(why, std::string("cannot set the IFF image header: ") + CKstrerror(code));
        fLine.resize(size_t(width) * 4 * size_t(fBpc));
        return true;
    }
    bool put(const uint16_t* in, std::string& why) override {
        const size_t n = size_t(fChannels);
        for (size_t x = 0; x < size_t(fWidth); ++x) {
            const uint16_t* s = in + x * n;
            const uint16_t grey = s[0];
            const uint16_t bgra[4] = {n >= 3 ? s[2] : grey, n >= 3 ? s[1] : grey, grey,
                                      fAlpha ? s[n - 1] : fOpaque};
            if (fBpc == 2)
                std::memcpy(fLine.data() + 8 * x, bgra, 8);
            else
                for (size_t c = 0; c < 4; ++c)
                    fLine[4 * x + c] = uint8_t(bgra[c]);
        }
        const int code = ILwriteline(fFile.get(), fLine.data(), nullptr);
        if (code != 0)
            return refuse(why, std::string("cannot write the IFF image: ") + CKstrerror(code));
        return true;
    }
    /// Finishes the file: 0, or -1 with the reason in theError.
    int finish() {
        const int code = fFile ? ILclose(fFile.release()) : 106;
        return code != 0 ? iffFailure("cannot write the IFF image", code) : 0;
    }

private:
    static bool refuse(std::string& why, std::string text) {
        why = std::move(text);
        return false;
    }

    const char* fPath;
    int fSourceChannels;
    IffHandle fFile;
    int32_t fWidth = 0;
    int32_t fChannels = 0;
    int fBpc = 1;
    bool fAlpha = false;
    uint16_t fOpaque = 0xFF;
    std::vector<uint8_t> fLine;
};

/// Writes `image` as our IFF image. `sourceChannels` (1 to 4) records the channels of the file a
/// conversion read, in the field kILsourceChannels; 0 leaves it out.
int writeIff(foundation::imf::RowSource& image, const char* path, int sourceChannels = 0) {
    IffWriter writer(path, sourceChannels);
    std::string why;
    if (!writer.start(image.width, image.height, image.channels, image.bits, why))
        return fail(why);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint16_t* in = image.next();
        if (!in)
            return fail(image.error());
        if (!writer.put(in, why))
            return fail(why);
    }
    return writer.finish();
}

// ---- reading any format and writing safely ----

int readAny(const char* path, Image& image) {
    const Format* module = nullptr;
    const std::string format = formatOf(path, &module);
    if (format.empty())
        return -1;
    if (format == kIffName)
        return readIff(path, image);
    if (!module)
        return fail("unrecognised image format");
    std::string why;
    if (module->read(path, image, why) != 0)
        return fail(std::string(module->name) + ": " + why);
    return 0;
}

/// The directory part of `path` ("." when it has none).
std::string directoryOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

/// The file a chain of symbolic links ends at, which need not exist yet (a link may name the file
/// a conversion is to create); "" for a loop or an unreadable link.
std::string resolveLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        std::string target(size_t(PATH_MAX), '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || size_t(length) >= target.size())
            return "";
        target.resize(size_t(length));
        path = target[0] == '/' ? target : directoryOf(path) + "/" + target;
    }
    return "";
}

/// The process's umask. Linux shows it in /proc/self/status, which reads it without changing it:
/// umask() can only be read by setting it, and setting it for a moment would give a file that
/// another thread creates meanwhile the wrong permissions. Where the line is missing, the
/// umask is read the old way under a lock (only this plug-in's threads are then covered).
mode_t currentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return mode_t(mask);
    }
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

/// The permissions a new file gets from this process: 0666 less the umask.
mode_t newFileMode() {
    return 0666 & ~currentUmask();
}

/// Writes the destination so that a failed conversion leaves the old file as it was, and so that
/// nobody else's file can be written through a planted name:
/// - the temporary is made by mkstemp (a fresh name, created exclusively, never through a
///   link) in the directory of the file finally replaced, then renamed over it;
/// - a destination that is a symbolic link is resolved, and the file it names is replaced,
///   so the link stays a link;
/// - a destination that exists and is not a regular file (a FIFO, a device) is written in place,
///   since renaming over it would replace it with a regular file;
/// - a regular file keeps its permissions; a new one gets 0666 less the umask.
template <class Write> int writeReplacing(const char* destination, Write write) {
    const std::string target = resolveLinks(destination);
    if (target.empty())
        return fail("cannot resolve the destination link");
    struct stat status {};
    mode_t mode = newFileMode();
    if (stat(target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return fail("the destination is a directory");
        if (!S_ISREG(status.st_mode))
            return write(target.c_str());
        mode = status.st_mode & 07777;
    }
    std::string temporary = directoryOf(target) + "/.imageServer-XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0)
        return fail(std::string("cannot create a temporary file: ") + std::strerror(errno));
    // The module opens the name mkstemp made; a file swapped in under that name meanwhile (only
    // possible for someone who may write the directory anyway) is caught before the rename.
    struct stat made {};
    const bool ok = fstat(descriptor, &made) == 0 && write(temporary.c_str()) == 0;
    struct stat written {};
    const bool same = ok && lstat(temporary.c_str(), &written) == 0 && S_ISREG(written.st_mode) &&
                      written.st_dev == made.st_dev && written.st_ino == made.st_ino;
    if (same)
        fchmod(descriptor, mode);
    close(descriptor);
    if (!ok || !same) {
        unlink(temporary.c_str());
        return ok ? fail("the temporary file was replaced while being written") : -1;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return fail("cannot replace the destination file");
    }
    return 0;
}

std::string extensionOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    const std::string::size_type dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return path.substr(dot + 1);
}

} // namespace

FOUNDATION_IMF_ENTRY void loadAllIMFPlugins() {
    loadModules();
}

FOUNDATION_IMF_ENTRY int anytoiff(const char* source, const char* destinationIff, int) {
    loadModules();
    theError.clear();
    if (!source || !*source || !destinationIff || !*destinationIff)
        return fail("no file name");
    try {
        // A module that reads row by row hands each row straight to the IFF image, so that the
        // picture is never held; the others read it whole first.
        const Format* module = nullptr;
        const std::string format = formatOf(source, &module);
        if (format.empty())
            return -1;
        if (module && module->readRows)
            return writeReplacing(destinationIff, [&](const char* path) {
                IffWriter writer(path, -1);
                std::string why;
                if (module->readRows(source, writer, why) != 0)
                    return fail(std::string(module->name) + ": " + why);
                return writer.finish();
            });
        Image image;
        if (readAny(source, image) != 0)
            return -1;
        return writeReplacing(destinationIff, [&](const char* path) {
            foundation::imf::ImageRows rows(image);
            return writeIff(rows, path, image.channels);
        });
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

FOUNDATION_IMF_ENTRY int ifftoany(const char* sourceIff, const char* destination,
                                  const char* format) {
    loadModules();
    theError.clear();
    if (!sourceIff || !*sourceIff || !destination || !*destination)
        return fail("no file name");
    const std::string wanted = format && *format ? format : extensionOf(destination);
    const Format* module = isIffName(wanted) ? nullptr : formatNamed(wanted);
    if (!module && !isIffName(wanted))
        return fail("no module writes the format \"" + wanted + "\"");
    // An IFF source (the usual one: the library's temporary image) is read row by row as the
    // destination is written, so that the conversion never holds the whole picture; other
    // sources are read whole by their modules first.
    const auto writeRows = [&](foundation::imf::RowSource& rows, const char* path) {
        if (!module)
            return writeIff(rows, path);
        std::string why;
        if (module->write(rows, path, why) != 0)
            return fail(std::string(module->name) + ": " + why);
        return 0;
    };
    try {
        const Format* sourceModule = nullptr;
        const std::string sourceFormat = formatOf(sourceIff, &sourceModule);
        if (sourceFormat.empty())
            return -1;
        if (sourceFormat == kIffName)
            return writeReplacing(destination, [&](const char* path) {
                IffRows rows;
                return rows.open(sourceIff) != 0 ? -1 : writeRows(rows, path);
            });
        Image image;
        if (readAny(sourceIff, image) != 0)
            return -1;
        return writeReplacing(destination, [&](const char* path) {
            foundation::imf::ImageRows rows(image);
            return writeRows(rows, path);
        });
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

FOUNDATION_IMF_ENTRY const char* identify(const char* name) {
    loadModules();
    theError.clear();
    const Format* module = nullptr;
    theIdentified = formatOf(name, &module);
    return theIdentified.empty() ? nullptr : theIdentified.c_str();
}

FOUNDATION_IMF_ENTRY const char* imageServerError() {
    return theError.c_str();
}
