// `foundation image info|convert|zoom|formats`: image files through TimageFile, the IFF image
// layer and the conversion plug-in. Pixels travel as a TpixelMap (8 bits per channel), so that
// every conversion and resampling is the one the library's own programs get. The library's
// messages for a failure are collected by an error handler installed for the command and shown
// after the file's name, on one line.
#include "commands.h"

#include "cli.h"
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
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace foundation::tool {
namespace {

const char* const kImageUsage =
    "usage: foundation image info [--json] FILE\n"
    "       foundation image convert [--format FORMAT] IN OUT\n"
    "       foundation image convert --format FORMAT [--jobs N] INPUT... OUTDIR\n"
    "       foundation image zoom [--format FORMAT] IN OUT WIDTHxHEIGHT\n"
    "       foundation image formats\n"
    "\n"
    "info     the format, size, channels (grey or colour, alpha or not) and bytes per\n"
    "         channel of FILE; for our IFF images also the compression and the tiles.\n"
    "         --json writes one JSON object (\"colour\": \"grey\", \"colour\" or \"none\").\n"
    "convert  reads IN in any format the conversion plug-in knows and writes OUT.\n"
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
    "one of quon (or iff), png, jpeg (jpg), tiff (tif), exr, sgi (rgb). Pixels pass\n"
    "through 8 bits per channel: 16-bit channels are rounded. JPEG keeps no alpha.\n"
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
    /// The name to give the library.
    const std::string& path() const { return fPath; }
    /// The name as messages show it.
    std::string shown() const { return fName == "-" ? "standard input" : fName; }

private:
    std::string fName;
    std::string fPath;
    std::string fTemporary;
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
        out += "}\n";
    } else {
        out = join(input.shown(), ": ", info.format, " image\n");
        out += join("  size:              ", std::to_string(info.width), " x ",
                    std::to_string(info.height), "\n");
        out += join("  channels:          ", channelText(info), "\n");
        out += join("  bytes per channel: ", std::to_string(info.bytesPerChannel), "\n");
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

/// Reads IN whole into `map` (red first).
bool readInput(InputFile& input, TpixelMap& map, bool& alpha, Reports& reports, int& status,
               const char* command, Progress& progress) {
    std::string why;
    // Copying standard input to a temporary file is part of reading it.
    progress.phase("reading");
    if (!input.prepare(why)) {
        status = failure(command, join("cannot open ", input.shown(), ": ", why));
        return false;
    }
    TimageFile image;
    if (image.identifyAndOpen(input.path().c_str()) != 0) {
        status = reports.readFailure(command, input.shown(), image.failureReason());
        return false;
    }
    int32_t width = 0, height = 0;
    image.getDimensions(width, height);
    map.setRGBA(true);
    if (width > TpixelMap::kMaxSide || height > TpixelMap::kMaxSide) {
        status = failure(command, join("cannot read ", input.shown(), ": ", std::to_string(width),
                                       " x ", std::to_string(height),
                                       " is larger than a pixel map holds (32767 x 32767)"));
        return false;
    }
    if (image.readPixelMap(map) != 0) {
        status = reports.readFailure(command, input.shown(), image.failureReason());
        return false;
    }
    alpha = image.alpha();
    image.close();
    return true;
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
    // Closing finishes the file and converts it to its target format: one more long call.
    progress.phase(out.format == "quon" ? "finishing" : "converting");
    if (image.close() != 0)
        return reports.fail(command, join("cannot write ", out.shown()));
    if (out.name == "-" && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        return failure(command, "cannot write to standard output");
    return kExitOk;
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

/// Reads IN, resamples it to `size` (width, height) when given, and writes OUT.
int transfer(const char* command, const std::string& inName, const std::string& outName,
             const std::string& format, const int32_t* size) {
    Output out;
    std::string why;
    if (!chooseOutput(outName, format, out, why))
        return usageError(command, why);
    Reports reports;
    InputFile input(inName);
    TpixelMap map;
    bool alpha = false;
    int status = kExitOk;
    // One bar over the whole command: reading, resampling and writing may each take seconds.
    Progress progress;
    if (!readInput(input, map, alpha, reports, status, command, progress))
        return status;
    if (size)
        progress.phase("resampling");
    // Rectangles hold v upwards: top is the height.
    if (size && map.zoom(TportRect(static_cast<int16_t>(size[1]), 0, 0,
                                   static_cast<int16_t>(size[0]))) != TpixelMap::kOk)
        return reports.fail(command, "cannot resample: out of memory");
    return writeOutput(out, map, alpha, reports, command, progress);
}

int runConvert(const Args& operands, const std::string& format, const std::string& jobsText) {
    std::error_code error;
    const bool many = operands.size() > 2 ||
                      (operands.size() == 2 && std::filesystem::is_directory(operands[1], error));
    if (!many && !jobsText.empty() && operands.size() == 2)
        return usageError("image convert", "--jobs is for several INPUTs and an OUTDIR");
    if (!many) {
        if (operands.size() != 2)
            return usageError("image convert", "expected IN and OUT");
        return transfer("image convert", operands[0], operands[1], format, nullptr);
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
                             return transfer("image convert", input, output, format, nullptr);
                         });
}

int runZoom(const Args& operands, const std::string& format) {
    if (operands.size() != 3)
        return usageError("image zoom", "expected IN, OUT and WIDTHxHEIGHT");
    int32_t size[2] = {0, 0};
    if (!parseSize(operands[2], size[0], size[1]))
        return usageError("image zoom", join("bad size \"", operands[2],
                                             "\": expected WIDTHxHEIGHT, each 1 to 32767"));
    return transfer("image zoom", operands[0], operands[1], format, size);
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
        return runConvert(operands, format, valued[1].value);
    if (verb == "zoom")
        return runZoom(operands, format);
    return runFormats(operands);
}

} // namespace foundation::tool
