// The image-conversion plug-in: the four entry points the library loads by name, over format
// modules found at run time in the "plug-ins" directory beside this file. Every conversion goes
// through an image in memory: the source is read whole (by its module, or by the library's IFF
// image reader for our own format), then written whole. The destination is written to a
// temporary file in its directory and renamed over the named file only when complete, so a
// failed conversion never leaves a damaged or half-written file in its place (see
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

int readIff(const char* path, Image& image) {
    IffHandle file(ILopen(path, "r"));
    if (!file)
        return iffFailure("cannot open the IFF image", ckerrno);
    // Only our own format here: never let the library run a converter program for a file
    // that is not one.
    ILctrl(file.get(), ILC_NoConverter, 0, nullptr);
    int32_t width = 0, height = 0, type = 0, bpc = 0;
    int code = ILgetsize(file.get(), &width, &height);
    if (code == 0)
        code = ILgettype(file.get(), &type);
    if (code == 0)
        code = ILgetbpp(file.get(), &bpc);
    if (code != 0)
        return iffFailure("cannot read the IFF image header", code);
    if (!(type & (ILH_Color | ILH_Alpha)))
        return fail("the IFF image has neither colour nor alpha");
    const bool colour = (type & ILH_Color) != 0;
    const bool alpha = (type & ILH_Alpha) != 0;
    // A matte alone (alpha without colour) becomes a grey image of the matte.
    const int32_t channels = colour ? (alpha ? 4 : 3) : 1;
    std::string why;
    if (!foundation::imf::allocate(image, width, height, channels, bpc == 2 ? 16 : 8, why))
        return fail(why);
    std::vector<uint8_t> line(size_t(width) * 4 * size_t(bpc == 2 ? 2 : 1));
    for (int32_t y = 0; y < height; ++y) {
        code = ILreadline(file.get(), y, line.data(), nullptr);
        if (code != 0)
            return iffFailure("cannot read the IFF image", code);
        uint16_t* out = image.row(y);
        for (size_t x = 0; x < size_t(width); ++x) {
            uint16_t bgra[4];
            if (bpc == 2)
                std::memcpy(bgra, line.data() + 8 * x, 8);
            else
                for (size_t c = 0; c < 4; ++c)
                    bgra[c] = line[4 * x + c];
            uint16_t* o = out + x * size_t(channels);
            if (!colour) {
                o[0] = bgra[3];
                continue;
            }
            o[0] = bgra[2];
            o[1] = bgra[1];
            o[2] = bgra[0];
            if (alpha)
                o[3] = bgra[3];
        }
    }
    IffCloser{}(file.release());
    return 0;
}

/// Writes `image` as our IFF image. `sourceChannels` (1 to 4) records the channels of the file a
/// conversion read, in the field kILsourceChannels; 0 leaves it out.
int writeIff(const Image& image, const char* path, int sourceChannels = 0) {
    if (image.width > kILmaxSize || image.height > kILmaxSize)
        return fail("IFF images hold at most 65536 columns and rows");
    IffHandle file(ILopen(path, "w"));
    if (!file)
        return iffFailure("cannot create the IFF image", ckerrno);
    const bool alpha = image.hasAlpha();
    const int bpc = image.bits == 16 ? 2 : 1;
    int code = ILsetsize(file.get(), image.width, image.height);
    if (code == 0)
        code = ILsettype(file.get(), ILH_Color | (alpha ? ILH_Alpha : 0));
    if (code == 0)
        code = ILsetbpp(file.get(), bpc);
    if (code == 0)
        code = ILsetcompression(file.get(), ILZ_RLE);
    if (code == 0 && sourceChannels > 0) {
        const uint8_t channels = uint8_t(sourceChannels);
        code = ILsetfield(file.get(), kILsourceChannels, 1, &channels);
    }
    if (code != 0)
        return iffFailure("cannot set the IFF image header", code);
    std::vector<uint8_t> line(size_t(image.width) * 4 * size_t(bpc));
    const size_t n = size_t(image.channels);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint16_t* in = image.row(y);
        for (size_t x = 0; x < size_t(image.width); ++x) {
            const uint16_t* s = in + x * n;
            const uint16_t grey = s[0];
            const uint16_t bgra[4] = {n >= 3 ? s[2] : grey, n >= 3 ? s[1] : grey, grey,
                                      alpha ? s[n - 1] : uint16_t(image.maxval())};
            if (bpc == 2)
                std::memcpy(line.data() + 8 * x, bgra, 8);
            else
                for (size_t c = 0; c < 4; ++c)
                    line[4 * x + c] = uint8_t(bgra[c]);
        }
        code = ILwriteline(file.get(), line.data(), nullptr);
        if (code != 0)
            return iffFailure("cannot write the IFF image", code);
    }
    code = ILclose(file.release());
    if (code != 0)
        return iffFailure("cannot write the IFF image", code);
    return 0;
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
    Image image;
    try {
        if (readAny(source, image) != 0)
            return -1;
        return writeReplacing(destinationIff, [&](const char* path) {
            return writeIff(image, path, image.channels);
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
    Image image;
    try {
        if (readAny(sourceIff, image) != 0)
            return -1;
        return writeReplacing(destination, [&](const char* path) {
            if (!module)
                return writeIff(image, path);
            std::string why;
            if (module->write(image, path, why) != 0)
                return fail(std::string(module->name) + ": " + why);
            return 0;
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
