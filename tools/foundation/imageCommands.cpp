// `foundation image info|convert|zoom|formats`: image files through TimageFile, the IFF image
// layer and the conversion plug-in. A conversion copies lines of the IFF layer from IN to OUT at
// IN's depth (8 or 16 bits a channel), so no sample is rounded and no copy of the whole picture
// is made; OpenEXR to OpenEXR goes beside the IFF layer at floating point (exrFloat.h). Resampling
// of 8-bit images goes through a TpixelMap, so that it is the one the library's own programs get;
// 16-bit images are resampled row by row at 16 bits by the same definition. The library's messages
// for a failure are collected by an error handler installed for the command and shown after the
// file's name, on one line.
#include "commands.h"

#include "cli.h"
#include "exrFloat.h"
#include "imageJobs.h"

#include <foundation/container/TstringArray.h>
#include <foundation/core/Treporter.h>
#include <foundation/geometry/TdblRect.h>
#include <foundation/iff/ILimage.h>
#include <foundation/iff/chunkFile.h>
#include <foundation/image/TimageFile.h>
#include <foundation/image/TpixelMap.h>
#include <foundation/image/TsgiImage.h>
#include <foundation/string/Tstring.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace foundation::tool {
namespace {

const char* const kImageUsage =
    "usage: foundation image info [--json] FILE\n"
    "       foundation image convert [--format FORMAT] [--depth 8|16|float] IN OUT\n"
    "       foundation image convert --format FORMAT [--depth 8|16|float] [--jobs N] INPUT... OUTDIR\n"
    "       foundation image zoom [--format FORMAT] IN OUT WIDTHxHEIGHT\n"
    "       foundation image formats\n"
    "\n"
    "info     the format, size, channels (grey or colour, alpha or not) and bytes per\n"
    "         channel of FILE (2 for 16-bit images; OpenEXR's floating point is said\n"
    "         too); for our IFF images also the compression and the tiles.\n"
    "         --json writes one JSON object (\"colour\": \"grey\", \"colour\" or \"none\").\n"
    "convert  reads IN in any format the conversion plug-in knows and writes OUT,\n"
    "         line by line at IN's depth (8 or 16 bits a channel), or at the depth\n"
    "         --depth gives (16 to 8 bits rounds, 8 to 16 scales by 257). OpenEXR to\n"
    "         OpenEXR stays floating point: R, G, B, A and Y are copied at their own\n"
    "         types (half or float) and values, colour premultiplied as stored; other\n"
    "         channels are left out. Into other formats, and with --depth 8 or 16,\n"
    "         OpenEXR's samples are clamped to [0, 1] and scaled to 16 bits (8 with\n"
    "         --depth 8), and a note on standard error says so. --depth float asks\n"
    "         for floating point: OUT must then be OpenEXR.\n"
    "         With several INPUTs, or when the last operand is an existing directory,\n"
    "         each INPUT is written to OUTDIR/STEM.EXT: STEM is its name less its last\n"
    "         extension, EXT the FORMAT word in lower case (iff for quon). They are\n"
    "         converted in N threads (--jobs; default 1, 0 for one per core); each\n"
    "         failure names its file, the others are still converted, and a failed\n"
    "         input leaves no output (each is written to a temporary file in OUTDIR,\n"
    "         renamed when complete).\n"
    "zoom     reads IN, resamples it to WIDTHxHEIGHT pixels (each 1 to 32767) by\n"
    "         area-weighted means, and writes OUT. With sx and sy the old width and\n"
    "         height over the new, output pixel (x, y) is the mean of the input pixels\n"
    "         under its footprint [(x - 0.5) sx, (x + 0.5) sx] x [(y - 0.5) sy,\n"
    "         (y + 0.5) sy], each weighted by the area it overlaps, the part outside the\n"
    "         image left out, and the mean truncated, not rounded (a mean within 1e-6\n"
    "         below a whole level counts as that level). The footprint is centred at\n"
    "         the scaled position (x sx, y sy), not at ((x + 0.5) sx, (y + 0.5) sy) as\n"
    "         in other tools' area resize: the result is shifted by half an output\n"
    "         pixel against theirs.\n"
    "formats  the formats installed as plug-in modules, one a line.\n"
    "\n"
    "The format of OUT comes from --format or from its extension: .iff (our IFF image,\n"
    "format \"quon\"), .png, .jpg or .jpeg, .tif or .tiff, .exr, .sgi or .rgb. FORMAT is\n"
    "one of quon (or iff), png, jpeg (jpg), tiff (tif), exr, sgi (rgb). IFF, PNG,\n"
    "TIFF and SGI images keep 16 bits, OpenEXR stores them as half floats, JPEG\n"
    "rounds to 8 bits and keeps no alpha. zoom resamples at IN's depth, an OpenEXR\n"
    "image into OpenEXR at floating point (the means themselves, not truncated).\n"
    "\n"
    "FILE and IN may be \"-\" for standard input (copied to a temporary file first);\n"
    "OUT may be \"-\" for standard output, for IFF images only. Other names are plain\n"
    "files.\n"
    "\n"
    "The plug-in is found beside the library (FOUNDATION_IMAGE_SERVER names another);\n"
    "formats lists $QUON_LOCATION/bin/plug-ins, and when QUON_LOCATION is not set, the\n"
    "directory of the plug-in in use (QUON_LOCATION is then the plug-in's directory's\n"
    "parent, <libdir>/foundation when installed).\n"
    "\n"
    "A file that cannot be read fails with \"cannot read FILE: REASON\" in every command.\n"
    "\n"
    "exit status: 0 done, 1 a file cannot be read, identified or written (with several\n"
    "INPUTs, any of them), 2 usage error.\n";

/// The error handler of one command: what the library reported, and the failure built from it.
class Reports {
public:
    Reports() {
        // One of several conversions in threads: the command's one handler brings this thread's
        // reports here (a handler of our own would replace the process-wide one under the
        // others).
        if (std::vector<std::string>** collector = jobReportCollector()) {
            fCollector = collector;
            *collector = &fMessages;
            return;
        }
        fHandler.emplace();
        fHandler->setReporter(new CollectingReporter(&fMessages));
    }
    ~Reports() {
        if (fCollector)
            *fCollector = nullptr;
    }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;
    /// "WHAT: the library's messages" (or WHAT alone), as the command's failure.
    int fail(const char* command, const std::string& what) {
        std::string text = what;
        for (size_t i = 0; i < fMessages.size(); ++i)
            text += join(i == 0 ? ": " : "; ", fMessages[i]);
        fMessages.clear();
        return failure(command, text);
    }
    void clear() { fMessages.clear(); }
    /// "cannot read FILE: REASON" (or the library's messages when there is no reason), the one
    /// wording every command gives a file it cannot read, whatever stage found the fault.
    int readFailure(const char* command, const std::string& shown, const std::string& reason) {
        if (reason.empty())
            return fail(command, join("cannot read ", shown));
        fMessages.clear();
        return failure(command, join("cannot read ", shown, ": ", reason));
    }

private:
    std::vector<std::string> fMessages;
    std::vector<std::string>** fCollector = nullptr;
    std::optional<TerrorHandler> fHandler;
};

/// Whether two ASCII texts are equal without regard to case.
bool sameWord(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

/// The plug-in's name for a format word or file-name extension; empty when unknown.
std::string formatNamed(const std::string& word) {
    static const struct {
        const char* word;
        const char* format;
    } kFormats[] = {
        {"quon", "quon"}, {"iff", "quon"}, {"png", "png"}, {"jpeg", "jpeg"}, {"jpg", "jpeg"},
        {"tiff", "tiff"}, {"tif", "tiff"}, {"exr", "exr"}, {"sgi", "sgi"},   {"rgb", "sgi"},
    };
    for (const auto& entry : kFormats)
        if (sameWord(word, entry.word))
            return entry.format;
    return "";
}

std::string extensionOf(const std::string& name) {
    const std::string leaf = std::filesystem::path(name).filename().string();
    const std::string::size_type dot = leaf.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : leaf.substr(dot + 1);
}

/// The name the library should open for the plain file `name`: relative names are anchored at
/// the current directory, so that the chunk library takes "stdout" or "host:file" for files.
std::string plainName(const std::string& name) {
    return !name.empty() && name[0] == '/' ? name : join("./", name);
}

/// An input file: a plain file, or standard input copied to a temporary file (the plug-in and
/// the readers need a file they can open by name, some of them more than once).
class InputFile {
public:
    explicit InputFile(const std::string& name) : fName(name) {}
    ~InputFile() {
        if (!fTemporary.empty())
            std::remove(fTemporary.c_str());
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    /// Makes the file ready; false with the reason in `why`.
    bool prepare(std::string& why) {
        if (fPrepared)
            return true; // standard input is copied once
        fPrepared = copy(why);
        return fPrepared;
    }
    /// The name to give the library.
    const std::string& path() const { return fPath; }
    /// The name as messages show it.
    std::string shown() const { return fName == "-" ? "standard input" : fName; }

private:
    bool copy(std::string& why) {
        if (fName != "-") {
            std::FILE* file = std::fopen(fName.c_str(), "rb");
            if (!file) {
                why = std::strerror(errno);
                return false;
            }
            std::fclose(file);
            std::error_code error;
            if (std::filesystem::is_directory(fName, error)) {
                why = "is a directory";
                return false;
            }
            fPath = fName; // TimageFile and the readers open it as a plain file
            return true;
        }
        const char* directory = std::getenv("TMPDIR");
        std::string pattern =
            join(directory && *directory ? directory : "/tmp", "/foundation-image-XXXXXX");
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            why = join("cannot make a temporary file: ", std::strerror(errno));
            return false;
        }
        fTemporary = pattern;
        std::FILE* out = fdopen(fd, "wb");
        if (!out) {
            close(fd);
            why = "cannot make a temporary file";
            return false;
        }
        std::vector<char> buffer(65536);
        bool ok = true;
        for (;;) {
            const size_t got = std::fread(buffer.data(), 1, buffer.size(), stdin);
            if (got > 0 && std::fwrite(buffer.data(), 1, got, out) != got)
                ok = false;
            if (got < buffer.size())
                break;
        }
        if (std::ferror(stdin)) {
            why = "cannot read standard input";
            ok = false;
        } else if (!ok) {
            why = "cannot write the temporary copy of standard input";
        }
        if (std::fclose(out) != 0 && ok) {
            why = "cannot write the temporary copy of standard input";
            ok = false;
        }
        fPath = fTemporary;
        return ok;
    }

    std::string fName;
    std::string fPath;
    std::string fTemporary;
    bool fPrepared = false;
};

// ---- info ----

struct Info {
    std::string format;
    int32_t width = 0, height = 0;
    int32_t channels = 0;
    bool colour = false; ///< red, green and blue (else grey, or a matte without either)
    bool grey = false;   ///< the file holds grey
    bool alpha = false;
    int32_t bytesPerChannel = 0;
    // IFF images only.
    bool iff = false;
    std::string compression;
    bool depth = false;
    int32_t tiles = 0, tileWidth = 0, tileHeight = 0;
    // SGI images only.
    bool sgi = false;
    bool rle = false;
};

/// A code of the IFF layer as the tool shows it: "(109) bad image structure".
std::string codeText(int code) {
    return join("(", std::to_string(code), ") ", CKstrerror(code));
}

std::string compressionName(int32_t index) {
    static const char* const kNames[] = {"None", "RLE", "QRL", "QR4"};
    return index >= 0 && index < 4 ? kNames[index] : join("unknown (", std::to_string(index), ")");
}

/// Reads the header of our IFF image directly, for what only it has (compression and tiles).
bool iffInfo(const std::string& path, Info& info, std::string& why) {
    ILfile* file = ILopen(plainName(path).c_str(), "r");
    if (!file) {
        why = codeText(ckerrno);
        return false;
    }
    ILctrl(file, ILC_NoConverter, 0, nullptr);
    int32_t type = 0, compression = 0;
    int code = ILgetsize(file, &info.width, &info.height);
    if (code == 0)
        code = ILgettype(file, &type);
    if (code == 0)
        code = ILgetbpp(file, &info.bytesPerChannel);
    if (code == 0)
        code = ILgetcompression(file, &compression);
    if (code == 0)
        code = ILgettiles(file, &info.tiles);
    if (code != 0) {
        ILclose(file);
        why = codeText(code);
        return false;
    }
    // The tile size of a file being read is that of its first tile. Its failure is worded as a
    // conversion's reading of the same row words it.
    if (info.width > 0 && info.height > 0)
        code = ILreadline(file, 0, nullptr, nullptr);
    if (code == 0)
        code = ILgettilesize(file, &info.tileWidth, &info.tileHeight);
    ILclose(file);
    if (code != 0) {
        why = join("row 0: ", codeText(code));
        return false;
    }
    info.iff = true;
    info.alpha = (type & ILH_Alpha) != 0;
    info.colour = (type & ILH_Color) != 0;
    info.channels = (info.colour ? 3 : 0) + (info.alpha ? 1 : 0);
    info.depth = (type & ILH_Zbuffer) != 0;
    info.compression = compressionName(compression);
    return true;
}

bool sgiInfo(const std::string& path, Info& info, std::string& why) {
    TsgiImage image;
    if (image.open(path.c_str()) != 0) {
        why = image.errorMessage();
        return false;
    }
    info.sgi = true;
    info.width = image.width();
    info.height = image.height();
    info.channels = image.channels();
    info.alpha = info.channels == 2 || info.channels == 4;
    info.colour = info.channels >= 3;
    info.grey = info.channels <= 2;
    info.bytesPerChannel = image.bytesPerChannel();
    info.rle = image.isRLE();
    return true;
}

std::string colourText(const Info& info) {
    return info.colour ? "colour" : info.grey ? "grey" : "none";
}

std::string channelText(const Info& info) {
    std::string what = info.colour || info.grey ? colourText(info) : std::string();
    if (info.alpha)
        what += what.empty() ? "alpha" : " and alpha";
    return join(std::to_string(info.channels), " (", what.empty() ? "none" : what, ")");
}

int runInfo(const Args& operands, bool json) {
    if (operands.size() != 1)
        return usageError("image info", "expected one FILE");
    Reports reports;
    InputFile input(operands[0]);
    std::string why;
    // Other formats are converted whole to be described, which may take seconds.
    Progress progress;
    progress.phase("reading");
    if (!input.prepare(why))
        return failure("image info", join("cannot open ", input.shown(), ": ", why));
    Info info;
    info.format = *TimageFile::getImageType(input.path().c_str());
    // Opened as convert and zoom open it, so that a file they cannot read fails here in the
    // same words; then each format is described by what only it has.
    TimageFile image;
    if (image.identifyAndOpen(input.path().c_str()) != 0)
        return reports.readFailure("image info", input.shown(), image.failureReason());
    bool read = true;
    if (info.format == "quon") {
        image.close();
        read = iffInfo(input.path(), info, why);
    } else if (info.format == "sgi") {
        image.close();
        read = sgiInfo(input.path(), info, why);
    } else {
        // Other formats are described as the library reads them (converted to an IFF image,
        // with the source's alpha and bytes per channel); the conversion notes whether the file
        // held grey, which the IFF image holds as colour.
        image.getDimensions(info.width, info.height);
        info.alpha = image.alpha();
        info.colour = (image.type() & ILH_Color) != 0;
        info.channels = (info.colour ? 3 : 0) + (info.alpha ? 1 : 0);
        const void* field = nullptr;
        if (image.getField(TiffTag(kILsourceChannels), &field) == 1 && field) {
            const int32_t source = *static_cast<const uint8_t*>(field);
            if (source == 1 || source == 2) {
                info.grey = true;
                info.colour = false;
                info.channels = source;
            }
        }
        info.bytesPerChannel = image.bytesPerPixel();
        image.close();
    }
    if (!read)
        return reports.readFailure("image info", input.shown(), why);
    progress.finish();
    std::string out;
    if (json) {
        out = join("{\"file\": ", jsonString(input.shown()),
                   ", \"format\": ", jsonString(info.format),
                   ", \"width\": ", std::to_string(info.width),
                   ", \"height\": ", std::to_string(info.height));
        out += join(", \"channels\": ", std::to_string(info.channels),
                    ", \"colour\": ", jsonString(colourText(info)),
                    ", \"alpha\": ", info.alpha ? "true" : "false",
                    ", \"bytesPerChannel\": ", std::to_string(info.bytesPerChannel));
        if (info.iff)
            out += join(", \"compression\": ", jsonString(info.compression),
                        ", \"depth\": ", info.depth ? "true" : "false",
                        ", \"tiles\": ", std::to_string(info.tiles),
                        ", \"tileWidth\": ", std::to_string(info.tileWidth),
                        ", \"tileHeight\": ", std::to_string(info.tileHeight));
        if (info.sgi)
            out += join(", \"compression\": ", info.rle ? "\"RLE\"" : "\"None\"");
        if (info.format == "exr")
            out += ", \"float\": true";
        out += "}\n";
    } else {
        out = join(input.shown(), ": ", info.format, " image\n");
        out += join("  size:              ", std::to_string(info.width), " x ",
                    std::to_string(info.height), "\n");
        out += join("  channels:          ", channelText(info), "\n");
        out += join("  bytes per channel: ", std::to_string(info.bytesPerChannel), "\n");
        // The plug-in reads OpenEXR's floating-point samples as 16-bit integers.
        if (info.format == "exr")
            out += "  samples:           floating point, read clamped to [0, 1] at 16 bits\n";
        if (info.iff) {
            out += join("  compression:       ", info.compression, "\n");
            out += join("  depth buffer:      ", info.depth ? "yes" : "no", "\n");
            out +=
                join("  tiles:             ", std::to_string(info.tiles), " of ",
                     std::to_string(info.tileWidth), " x ", std::to_string(info.tileHeight), "\n");
        }
        if (info.sgi)
            out += join("  compression:       ", info.rle ? "RLE" : "None", "\n");
    }
    if (std::fputs(out.c_str(), stdout) == EOF || std::fflush(stdout) != 0)
        return failure("image info", "cannot write to standard output");
    return kExitOk;
}

// ---- convert and zoom ----

/// Where and how OUT is written.
struct Output {
    std::string name;   ///< as given
    std::string path;   ///< as the library opens it
    std::string format; ///< the plug-in's format name
    std::string shown() const { return name == "-" ? "standard output" : shownOutputName(name); }
};

/// Chooses OUT's format; a usage error's text in `why` when there is none.
bool chooseOutput(const std::string& name, const std::string& formatOption, Output& out,
                  std::string& why) {
    out.name = name;
    if (!formatOption.empty()) {
        out.format = formatNamed(formatOption);
        if (out.format.empty()) {
            why = join("unknown format \"", formatOption, "\"");
            return false;
        }
    } else if (name == "-") {
        out.format = "quon";
    } else {
        out.format = formatNamed(extensionOf(name));
        if (out.format.empty()) {
            why =
                join("cannot tell the format of \"", name, "\" from its extension: give --format");
            return false;
        }
    }
    if (name == "-" && out.format != "quon") {
        why = "standard output takes IFF images only";
        return false;
    }
    out.path = name == "-" ? "stdout" : plainName(name);
    return true;
}

/// IN opened for reading row by row at its own depth, as lines of the IFF layer's layout (blue,
/// green, red, alpha; `bytes` bytes a channel, 16-bit channels in host order): through
/// TimageFile for every format the IFF layer reads (our IFF images directly, the others from the
/// plug-in's temporary IFF image), through the SGI reader for SGI images. Nothing holds the whole
/// picture: a conversion costs a few lines of memory here, whatever the image's size.
class LineSource {
public:
    /// Opens IN; false with `status` set to the command's failure.
    bool open(InputFile& input, Reports& reports, int& status, const char* command,
              Progress& progress) {
        std::string why;
        // Copying standard input to a temporary file is part of reading it.
        progress.phase("reading");
        if (!input.prepare(why)) {
            status = failure(command, join("cannot open ", input.shown(), ": ", why));
            return false;
        }
        fShown = input.shown();
        if (fImage.identifyAndOpen(input.path().c_str()) != 0) {
            status = reports.readFailure(command, fShown, fImage.failureReason());
            return false;
        }
        fFormat = *TimageFile::getImageType(input.path().c_str());
        alpha = fImage.alpha();
        if (fFormat == "sgi") {
            // SGI images have no IFF lines: the SGI reader gives their rows at 16 bits.
            fImage.close();
            fSgi = std::make_unique<TsgiImage>();
            if (fSgi->open(input.path().c_str()) != 0) {
                status = reports.readFailure(command, fShown, fSgi->errorMessage());
                return false;
            }
            width = fSgi->width();
            height = fSgi->height();
            bytes = fSgi->bytesPerChannel() == 2 ? 2 : 1;
            fWide.resize(static_cast<size_t>(width) * 4);
        } else {
            fImage.getDimensions(width, height);
            bytes = fImage.bytesPerPixel() == 2 ? 2 : 1;
        }
        return true;
    }
    /// The plug-in's name for IN's format ("png", "quon", "exr"...).
    const std::string& format() const { return fFormat; }
    /// Reads row `y` (0 the top row) into `line` (width * 4 * bytes bytes); false with the
    /// reason in `why`.
    bool read(int32_t y, void* line, std::string& why) {
        if (fSgi) {
            if (fSgi->readRGBA16(y, fWide.data()) != 0) {
                why = fSgi->errorMessage();
                return false;
            }
            for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
                const uint16_t* p = fWide.data() + 4 * x;
                const uint16_t bgra[4] = {p[2], p[1], p[0], p[3]};
                if (bytes == 2) {
                    std::memcpy(static_cast<uint8_t*>(line) + 8 * x, bgra, 8);
                } else {
                    // 8-bit SGI samples came scaled by 257: the division is exact.
                    for (size_t c = 0; c < 4; ++c)
                        static_cast<uint8_t*>(line)[4 * x + c] =
                            static_cast<uint8_t>(bgra[c] / 257);
                }
            }
            return true;
        }
        if (const int code = fImage.readLine(y, line)) {
            why = join("row ", std::to_string(y), ": ", codeText(code));
            return false;
        }
        return true;
    }
    const std::string& shown() const { return fShown; }

    int32_t width = 0, height = 0;
    int32_t bytes = 1;
    bool alpha = false;

private:
    TimageFile fImage;
    std::unique_ptr<TsgiImage> fSgi;
    std::vector<uint16_t> fWide;
    std::string fFormat;
    std::string fShown;
};

/// Rewrites `count` channels of `from` bytes each into `to` bytes each in place (`line` holds
/// count * max(from, to) bytes): 16 to 8 bits rounds, 8 to 16 bits scales by 257, so that a
/// level's fraction of white stays the same either way.
void changeDepth(uint8_t* line, size_t count, int32_t from, int32_t to) {
    if (from == to)
        return;
    if (from == 2) {
        for (size_t k = 0; k < count; ++k) {
            uint16_t v;
            std::memcpy(&v, line + 2 * k, 2);
            line[k] = static_cast<uint8_t>((static_cast<uint32_t>(v) * 255u + 32767u) / 65535u);
        }
        return;
    }
    // Backwards, so that no byte is overwritten before it is read.
    for (size_t k = count; k-- > 0;) {
        const uint16_t v = static_cast<uint16_t>(line[k] * 257u);
        std::memcpy(line + 2 * k, &v, 2);
    }
}

/// Closes OUT, which finishes the file and converts it to its target format.
int closeOutput(const Output& out, TimageFile& image, Reports& reports, const char* command,
                Progress& progress) {
    // Closing is one more long call for a converted format.
    progress.phase(out.format == "quon" ? "finishing" : "converting");
    if (image.close() != 0)
        return reports.fail(command, join("cannot write ", out.shown()));
    if (out.name == "-" && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        return failure(command, "cannot write to standard output");
    return kExitOk;
}

/// Copies IN to OUT line by line at `depth` bytes a channel (0: IN's own).
int convertLines(LineSource& source, const Output& out, int32_t depth, Reports& reports,
                 const char* command, Progress& progress) {
    const int32_t bytes = depth ? depth : source.bytes;
    TimageFile image;
    image.setAlpha(source.alpha);
    if (image.create(out.path.c_str(), source.width, source.height, kRLECompression,
                     out.format.c_str()) != 0)
        return reports.fail(command, join("cannot write ", out.shown()));
    // The lines come from the IFF layer, not from a pixel map: the header says their depth and
    // whether the target carries alpha.
    int code = image.setBytesPerPixel(bytes);
    if (code == 0)
        code = image.setType(source.alpha ? ILH_Color | ILH_Alpha : ILH_Color);
    if (code != 0) {
        image.close();
        return reports.fail(command, join("cannot write ", out.shown(), ": ", codeText(code)));
    }
    const size_t channels = static_cast<size_t>(source.width) * 4;
    std::vector<uint8_t> line(channels * 2);
    progress.phase("writing", source.height);
    for (int32_t y = 0; y < source.height; ++y) {
        std::string why;
        if (!source.read(y, line.data(), why)) {
            image.close();
            return reports.readFailure(command, source.shown(), why);
        }
        changeDepth(line.data(), channels, source.bytes, bytes);
        code = image.writeLine(line.data());
        if (code != 0) {
            image.close();
            return reports.fail(command, join("cannot write ", out.shown(), ": ", codeText(code)));
        }
        if ((y & 63) == 63 || y + 1 == source.height)
            progress.update(y + 1);
    }
    return closeOutput(out, image, reports, command, progress);
}

/// The taps of one axis of an area-weighted resampling from `from` to `to` samples: output sample
/// k is the mean of the source samples under [(k - 0.5) s, (k + 0.5) s] (s = from / to), each
/// weighted by the length it overlaps, the part outside the source left out.
struct AxisTaps {
    std::vector<int32_t> first;               ///< the first source sample of each output sample
    std::vector<std::vector<double>> weights; ///< its weights, from `first` on
    std::vector<double> sums;                 ///< their sums
};

AxisTaps axisTaps(int32_t from, int32_t to) {
    AxisTaps taps;
    const double scale = static_cast<double>(from) / to;
    for (int32_t k = 0; k < to; ++k) {
        const double lo = (k - 0.5) * scale, hi = (k + 0.5) * scale;
        const int32_t i0 = std::max(static_cast<int32_t>(lo), 0);
        const int32_t i1 = std::min(static_cast<int32_t>(hi), from - 1);
        std::vector<double> weights;
        double sum = 0;
        for (int32_t i = i0; i <= i1; ++i) {
            weights.push_back(std::min(i + 1.0, hi) - std::max(static_cast<double>(i), lo));
            sum += weights.back();
        }
        taps.first.push_back(i0);
        taps.weights.push_back(std::move(weights));
        taps.sums.push_back(sum);
    }
    return taps;
}

/// Area-weighted resampling, row by row, of images of `channels` samples a pixel of type
/// `Sample`: each source row is read once and resampled across into doubles, and only the rows
/// under one output row's footprint are kept. The means are those TpixelMap::zoom takes at 8 bits
/// (the footprint, the weights), formed across first, then down; integer samples are truncated
/// with a mean within 1e-6 below a whole level counted as that level, floating-point ones are the
/// means themselves.
template <typename Sample> class AreaZoom {
public:
    AreaZoom(int32_t fromWidth, int32_t fromHeight, int32_t width, int32_t height, size_t channels)
        : fAcross(axisTaps(fromWidth, width)), fDown(axisTaps(fromHeight, height)), fWidth(width),
          fChannels(channels), fIn(static_cast<size_t>(fromWidth) * channels),
          fSum(static_cast<size_t>(width) * channels) {}

    /// Forms output row `y` (rows asked for top to bottom) into `out`, reading the source rows it
    /// needs through `read(j, Sample* row)`; false as soon as a read is.
    template <typename Read> bool row(int32_t y, Sample* out, Read&& read) {
        const size_t outSamples = fSum.size();
        const int32_t j0 = fDown.first[static_cast<size_t>(y)];
        const int32_t j1 = j0 + static_cast<int32_t>(fDown.weights[static_cast<size_t>(y)].size());
        const int32_t drop = std::min(j0 - fKept, static_cast<int32_t>(fRows.size()));
        if (drop > 0) {
            fRows.erase(fRows.begin(), fRows.begin() + drop);
            fKept += drop;
        }
        fKept = fRows.empty() ? j0 : fKept;
        while (fKept + static_cast<int32_t>(fRows.size()) < j1) {
            if (!read(fKept + static_cast<int32_t>(fRows.size()), fIn.data()))
                return false;
            std::vector<double> across(outSamples, 0.0);
            for (int32_t x = 0; x < fWidth; ++x) {
                const std::vector<double>& w = fAcross.weights[static_cast<size_t>(x)];
                const Sample* p = fIn.data() + fChannels * static_cast<size_t>(fAcross.first[x]);
                double* o = across.data() + fChannels * static_cast<size_t>(x);
                for (size_t i = 0; i < w.size(); ++i)
                    for (size_t c = 0; c < fChannels; ++c)
                        o[c] += w[i] * p[fChannels * i + c];
            }
            fRows.push_back(std::move(across));
        }
        std::fill(fSum.begin(), fSum.end(), 0.0);
        const std::vector<double>& w = fDown.weights[static_cast<size_t>(y)];
        for (size_t j = 0; j < w.size(); ++j) {
            const std::vector<double>& kept = fRows[static_cast<size_t>(j0 - fKept) + j];
            for (size_t k = 0; k < outSamples; ++k)
                fSum[k] += w[j] * kept[k];
        }
        for (int32_t x = 0; x < fWidth; ++x) {
            const double area =
                fAcross.sums[static_cast<size_t>(x)] * fDown.sums[static_cast<size_t>(y)];
            for (size_t c = 0; c < fChannels; ++c) {
                const size_t k = fChannels * static_cast<size_t>(x) + c;
                if constexpr (std::is_floating_point_v<Sample>)
                    out[k] = area > 0 ? static_cast<Sample>(fSum[k] / area) : Sample(0);
                else
                    out[k] = area > 0 ? static_cast<Sample>(
                                            std::min(65535.0, std::floor(fSum[k] / area + 1e-6)))
                                      : Sample(0);
            }
        }
        return true;
    }

private:
    AxisTaps fAcross, fDown;
    int32_t fWidth;
    size_t fChannels;
    std::vector<Sample> fIn;
    std::vector<double> fSum;
    // The source rows resampled across, from row `fKept` on.
    std::vector<std::vector<double>> fRows;
    int32_t fKept = 0;
};

/// Resamples IN to `width` x `height` at 16 bits a channel and writes OUT, row by row.
int zoomLines(LineSource& source, const Output& out, int32_t width, int32_t height,
              Reports& reports, const char* command, Progress& progress) {
    AreaZoom<uint16_t> zoom(source.width, source.height, width, height, 4);
    TimageFile image;
    image.setAlpha(source.alpha);
    if (image.create(out.path.c_str(), width, height, kRLECompression, out.format.c_str()) != 0)
        return reports.fail(command, join("cannot write ", out.shown()));
    int code = image.setBytesPerPixel(2);
    if (code == 0)
        code = image.setType(source.alpha ? ILH_Color | ILH_Alpha : ILH_Color);
    if (code != 0) {
        image.close();
        return reports.fail(command, join("cannot write ", out.shown(), ": ", codeText(code)));
    }
    std::vector<uint16_t> line(static_cast<size_t>(width) * 4);
    progress.phase("resampling", height);
    for (int32_t y = 0; y < height; ++y) {
        std::string why;
        if (!zoom.row(y, line.data(),
                      [&](int32_t j, uint16_t* in) { return source.read(j, in, why); })) {
            image.close();
            return reports.readFailure(command, source.shown(), why);
        }
        code = image.writeLine(line.data());
        if (code != 0) {
            image.close();
            return reports.fail(command, join("cannot write ", out.shown(), ": ", codeText(code)));
        }
        if ((y & 63) == 63 || y + 1 == height)
            progress.update(y + 1);
    }
    return closeOutput(out, image, reports, command, progress);
}

/// The `--depth` of floating point (the bytes of a float sample).
constexpr int32_t kFloatDepth = 4;

/// Converts (`size` null) or resamples OpenEXR file IN to OpenEXR at floating point, the samples
/// as stored: kExrDone when written, kExrNotFloat when IN has no float path and none is `required`,
/// else a failure in `status`.
ExrStatus floatTransfer(InputFile& input, const Output& out, const int32_t* size, bool required,
                        Reports& reports, const char* command, Progress& progress, int& status) {
    std::string why;
    ExrStatus done = ExrStatus::kExrDone;
    if (!size) {
        progress.phase("converting");
        done = exrCopyFloat(input.path(), out.path, why);
    } else {
        ExrFloatRows rows;
        done = rows.open(input.path(), why);
        // The source's own size leaves the pixels as they are, as at 8 and 16 bits.
        if (done == ExrStatus::kExrDone && rows.width == size[0] && rows.height == size[1])
            return floatTransfer(input, out, nullptr, required, reports, command, progress, status);
        ExrFloatWriter writer;
        if (done == ExrStatus::kExrDone && !writer.create(out.path, rows, size[0], size[1], why))
            done = ExrStatus::kExrWriteFailed;
        if (done == ExrStatus::kExrDone) {
            AreaZoom<float> zoom(rows.width, rows.height, size[0], size[1], rows.channels);
            std::vector<float> line(static_cast<size_t>(size[0]) * rows.channels);
            progress.phase("resampling", size[1]);
            for (int32_t y = 0; y < size[1] && done == ExrStatus::kExrDone; ++y) {
                if (!zoom.row(y, line.data(),
                              [&](int32_t j, float* in) { return rows.read(j, in, why); }))
                    done = ExrStatus::kExrReadFailed;
                else if (!writer.write(line.data(), why))
                    done = ExrStatus::kExrWriteFailed;
                else if ((y & 63) == 63 || y + 1 == size[1])
                    progress.update(y + 1);
            }
            if (done == ExrStatus::kExrDone && !writer.close(why))
                done = ExrStatus::kExrWriteFailed;
        }
    }
    // Without the float module (exrFloat.so) OpenEXR takes the plug-in's 16-bit path, unless
    // floating point was asked for: nothing is written then.
    if (done == ExrStatus::kExrNotInstalled) {
        if (!required)
            return ExrStatus::kExrNotFloat;
        status = failure(command, why);
        return ExrStatus::kExrReadFailed;
    }
    if (done == ExrStatus::kExrNotFloat && required) {
        status = failure(command, join("cannot read ", input.shown(), " at floating point: ", why));
        return ExrStatus::kExrReadFailed;
    }
    if (done == ExrStatus::kExrReadFailed)
        status = reports.readFailure(command, input.shown(), why);
    else if (done == ExrStatus::kExrWriteFailed)
        status = failure(command, join("cannot write ", out.shown(), ": ", why));
    return done;
}

/// Writes `map` to OUT, band by band under a progress bar.
int writeOutput(const Output& out, const TpixelMap& map, bool alpha, Reports& reports,
                const char* command, Progress& progress) {
    TimageFile image;
    image.setAlpha(alpha);
    if (image.create(out.path.c_str(), map.width(), map.height(), kRLECompression,
                     out.format.c_str()) != 0)
        return reports.fail(command, join("cannot write ", out.shown()));
    progress.phase("writing", map.height());
    constexpr int32_t kBand = 64;
    for (int32_t y = 0; y < map.height(); y += kBand) {
        const int32_t last = std::min(map.height(), y + kBand) - 1;
        if (image.writePixelMapRegion(0, y, map.width() - 1, last, map) != 0) {
            const std::string why = image.failureReason();
            image.close();
            return reports.fail(command, join("cannot write ", out.shown(), ": ", why));
        }
        progress.update(last + 1);
    }
    return closeOutput(out, image, reports, command, progress);
}

/// "WIDTHxHEIGHT", each 1 to the largest side of a pixel map.
bool parseSize(const std::string& text, int32_t& width, int32_t& height) {
    const std::string::size_type x = text.find_first_of("xX");
    if (x == std::string::npos)
        return false;
    const auto side = [](const std::string& digits, int32_t& value) {
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = static_cast<int32_t>(std::stol(digits));
        return value >= 1 && value <= TpixelMap::kMaxSide;
    };
    return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

/// Reads IN, resamples it to `size` (width, height) when given, and writes OUT. `depth` is the
/// bytes a channel of OUT (1 or 2, kFloatDepth for floating point), 0 for IN's own.
int transfer(const char* command, const std::string& inName, const std::string& outName,
             const std::string& format, const int32_t* size, int32_t depth) {
    Output out;
    std::string why;
    if (!chooseOutput(outName, format, out, why))
        return usageError(command, why);
    if (depth == kFloatDepth && out.format != "exr")
        return failure(command,
                       join("cannot write ", out.shown(), " at floating point: format \"",
                            out.format, "\" holds integer samples only (exr holds floats)"));
    Reports reports;
    InputFile input(inName);
    int status = kExitOk;
    // One bar over the whole command: reading, resampling and writing may each take seconds.
    Progress progress;
    // OpenEXR to OpenEXR stays floating point, read and written beside the plug-in, whose image
    // holds integers only.
    if (out.format == "exr" && (depth == 0 || depth == kFloatDepth)) {
        if (!input.prepare(why))
            return failure(command, join("cannot open ", input.shown(), ": ", why));
        if (TimageFile::getImageType(input.path().c_str()) == "exr") {
            const ExrStatus done = floatTransfer(input, out, size, depth == kFloatDepth, reports,
                                                 command, progress, status);
            if (done != ExrStatus::kExrNotFloat)
                return status;
        }
    }
    // Integer samples asked for at floating point: OpenEXR holds them as it always does.
    if (depth == kFloatDepth)
        depth = 0;
    LineSource source;
    if (!source.open(input, reports, status, command, progress))
        return status;
    // The plug-in brings floating-point samples to 16 bits; the user is told, since the values
    // outside [0, 1] are gone from OUT.
    if (source.format() == "exr") {
        Progress::clearActive();
        std::fprintf(stderr,
                     "foundation %s: note: %s holds floating-point samples: clamped to [0, 1] "
                     "and scaled to %d bits\n",
                     command, source.shown().c_str(), depth == 1 ? 8 : 16);
    }
    if (!size)
        return convertLines(source, out, depth, reports, command, progress);
    // 16-bit sources are resampled at 16 bits, row by row; 8-bit ones by the library's own
    // resampling of a pixel map, which holds the lines as the IFF layer gives them (blue first).
    if (source.bytes == 2 && size[0] == source.width && size[1] == source.height)
        return convertLines(source, out, 0, reports, command, progress); // nothing to resample
    if (source.bytes == 2)
        return zoomLines(source, out, size[0], size[1], reports, command, progress);
    if (source.width > TpixelMap::kMaxSide || source.height > TpixelMap::kMaxSide)
        return failure(command,
                       join("cannot read ", source.shown(), ": ", std::to_string(source.width),
                            " x ", std::to_string(source.height),
                            " is larger than a pixel map holds (32767 x 32767)"));
    TpixelMap map;
    map.setRGBA(false);
    if (map.setSize(source.width, source.height) != TpixelMap::kOk)
        return failure(command, join("cannot read ", source.shown(), ": out of memory"));
    progress.phase("reading", source.height);
    for (int32_t y = 0; y < source.height; ++y) {
        if (!source.read(y, map.pixelPointer(0, y), why))
            return reports.readFailure(command, source.shown(), why);
        if ((y & 63) == 63)
            progress.update(y + 1);
    }
    map.setChannels(source.alpha ? 4 : 3);
    progress.phase("resampling");
    // Rectangles hold v upwards: top is the height.
    if (map.zoom(TportRect(static_cast<int16_t>(size[1]), 0, 0, static_cast<int16_t>(size[0]))) !=
        TpixelMap::kOk)
        return reports.fail(command, "cannot resample: out of memory");
    return writeOutput(out, map, source.alpha, reports, command, progress);
}

/// The bytes a channel `--depth` asks for: 0 when not given, -1 when the value is not one.
int32_t depthNamed(const std::string& value) {
    if (value.empty())
        return 0;
    return value == "8" ? 1 : value == "16" ? 2 : value == "float" ? kFloatDepth : -1;
}

int runConvert(const Args& operands, const std::string& format, const std::string& depth,
               const std::string& jobsText) {
    const int32_t bytes = depthNamed(depth);
    if (bytes < 0)
        return usageError("image convert",
                          join("bad depth \"", depth, "\": expected 8, 16 or float"));
    std::error_code error;
    const bool many = operands.size() > 2 ||
                      (operands.size() == 2 && std::filesystem::is_directory(operands[1], error));
    if (!many && !jobsText.empty() && operands.size() == 2)
        return usageError("image convert", "--jobs is for several INPUTs and an OUTDIR");
    if (!many) {
        if (operands.size() != 2)
            return usageError("image convert", "expected IN and OUT");
        return transfer("image convert", operands[0], operands[1], format, nullptr, bytes);
    }
    // Several inputs: each converted by the single-file path, around it the threads.
    const std::string& directory = operands.back();
    if (!std::filesystem::is_directory(directory, error))
        return usageError("image convert", join("OUTDIR \"", directory, "\" is not a directory"));
    if (format.empty())
        return usageError("image convert", "give --format FORMAT for the outputs in OUTDIR");
    if (formatNamed(format).empty())
        return usageError("image convert", join("unknown format \"", format, "\""));
    unsigned jobs = 1;
    if (!jobsText.empty() && !parseJobs(jobsText, jobs))
        return usageError("image convert", join("bad --jobs \"", jobsText,
                                                "\": expected a number of threads, 0 to 1024"));
    const Args inputs(operands.begin(), operands.end() - 1);
    return convertInputs("image convert", inputs, directory, extensionForFormat(format), jobs,
                         [&](const std::string& input, const std::string& output) {
                             return transfer("image convert", input, output, format, nullptr,
                                             bytes);
                         });
}

int runZoom(const Args& operands, const std::string& format) {
    if (operands.size() != 3)
        return usageError("image zoom", "expected IN, OUT and WIDTHxHEIGHT");
    int32_t size[2] = {0, 0};
    if (!parseSize(operands[2], size[0], size[1]))
        return usageError("image zoom", join("bad size \"", operands[2],
                                             "\": expected WIDTHxHEIGHT, each 1 to 32767"));
    return transfer("image zoom", operands[0], operands[1], format, size, 0);
}

int runFormats(const Args& operands) {
    if (!operands.empty())
        return usageError("image formats", "expected no operand");
    const char* location = std::getenv("QUON_LOCATION");
    if (!location || !*location) {
        // The installed layout: <libdir>/foundation/bin/imageServer.so and its modules in
        // <libdir>/foundation/bin/plug-ins, so the location is the plug-in's directory's parent.
        const std::filesystem::path server = *TimageFile::imageServerPath();
        const std::string derived = server.parent_path().parent_path().string();
        setenv("QUON_LOCATION", derived.c_str(), 1);
    }
    Reports reports;
    TimageFile::forgetAvailableFormats();
    const TstringArray& formats = TimageFile::availableFormats();
    if (formats.length() == 0)
        return reports.fail("image formats", "no image formats are installed");
    std::string out;
    for (unsigned i = 0; i < formats.length(); ++i)
        out += join(*formats[i], "\n");
    if (std::fputs(out.c_str(), stdout) == EOF || std::fflush(stdout) != 0)
        return failure("image formats", "cannot write to standard output");
    return kExitOk;
}

} // namespace

int imageCommand(const Args& args) {
    if (args.empty())
        return usageError("image", "expected info, convert, zoom or formats");
    if (wantsHelp(args))
        return printHelp(kImageUsage, args);
    const std::string& verb = args[0];
    if (verb != "info" && verb != "convert" && verb != "zoom" && verb != "formats")
        return usageError("image", join("unknown command \"", verb, "\""));
    const std::string command = join("image ", verb);
    // Every name is a plain file: the chunk library's forms that run a command (pipes, hosts,
    // compressed files) are refused.
    CKrefusecommands(1);
    // --format takes a value: joined as --format=F, or as the next word.
    std::vector<ValuedOption> valued = {
        {"--format", "a FORMAT", verb == "convert" || verb == "zoom", {}},
        {"--depth", "8, 16 or float", verb == "convert", {}},
        {"--jobs", "a number N", verb == "convert", {}}};
    Args words;
    std::string problem;
    if (!takeValuedOptions(args, 1, valued, words, problem))
        return usageError(command, problem);
    const std::string& format = valued[0].value;
    Args options;
    Args operands;
    const std::vector<std::string> known =
        verb == "info" ? std::vector<std::string>{"--json"} : std::vector<std::string>{};
    if (!splitOptions(words, known, options, operands, problem))
        return usageError(command, problem);
    if (verb == "info")
        return runInfo(operands, !options.empty());
    if (verb == "convert")
        return runConvert(operands, format, valued[1].value, valued[2].value);
    if (verb == "zoom")
        return runZoom(operands, format);
    return runFormats(operands);
}

} // namespace foundation::tool
