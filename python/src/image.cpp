// foundation.image: image files as NumPy arrays of shape (height, width, channels), uint8 or
// uint16 as stored, top row first. Reading goes through the IFF layer's lines (16 bits kept),
// SGI images through the SGI reader (their own channel count kept); every other format through
// the conversion plug-in. The arrays are filled in C++ with the GIL released: a row of the
// file's blue-green-red-alpha lines is reordered straight into the array's memory.
#include "common.h"

#include <foundation/iff/ILimage.h>
#include <foundation/image/TimageFile.h>
#include <foundation/image/TsgiImage.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace foundation::python {

namespace {

/// A failure of an image file, raised as foundation.image.Error with the library's messages.
struct ImageFailure {
    // The complete text raised, already prefixed with what failed.
    std::string message;
};

/// "what: the library's messages", or "what: reason" when it reported nothing.
[[noreturn]] void failImage(const MessageLog& log, const std::string& what, const char* reason) {
    // Collected library messages win over the reason. With the message "bad header" the text is
    // "cannot read a.iff: bad header". With no messages and a null or empty reason it is just
    // "cannot read a.iff", since log.text then appends nothing.
    if (!log.messages().empty() || !reason || !*reason)
        throw ImageFailure{log.text(what)};
    throw ImageFailure{what + ": " + reason};
}

// Turns a library status code into a reason of the form "(code) text" through CKstrerror, then
// follows the same rule, so collected messages still replace it.
[[noreturn]] void failImage(const MessageLog& log, const std::string& what, int code) {
    const std::string reason = "(" + std::to_string(code) + ") " + CKstrerror(code);
    failImage(log, what, reason.c_str());
}

// Inverse of compressionNamed for the four known values; any other value gives "unknown", which
// info reports as is.
const char* compressionName(TfileCompression compression) {
    switch (compression) {
    case kNoCompression: return "none";
    case kRLECompression: return "rle";
    case kQRLCompression: return "qrl";
    case kQR4Compression: return "qr4";
    }
    return "unknown";
}

// Case-sensitive: only the four lowercase words match, so "RLE" raises ValueError listing them.
TfileCompression compressionNamed(const std::string& name) {
    if (name == "none")
        return kNoCompression;
    if (name == "rle")
        return kRLECompression;
    if (name == "qrl")
        return kQRLCompression;
    if (name == "qr4")
        return kQR4Compression;
    throw py::value_error("compression must be \"none\", \"rle\", \"qrl\" or \"qr4\", not \"" +
                          name + "\"");
}

/// The plug-in's format for a format word or a file name's extension; empty for our IFF image.
std::string formatFor(const std::optional<std::string>& format, const std::string& path) {
    // Takes the word from format= when given, otherwise from the text after the last dot of the
    // part after the last slash. For example, "shots/Frame.JPG" gives "JPG", which is lowercased
    // to "jpg" and maps to "jpeg".
    std::string word;
    if (format) {
        word = *format;
    } else {
        const std::string::size_type slash = path.rfind('/');
        const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string::size_type dot = leaf.rfind('.');
        // A leaf such as ".png" starts with its only dot and counts as having no extension, as
        // does "frame".
        if (dot == std::string::npos || dot == 0)
            throw py::value_error("the file name has no extension: give format=");
        word = leaf.substr(dot + 1);
    }
    // Lowercasing lets "TIF", "Tif" and "tif" all match the table.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An empty format marks the library's own IFF image; callers test target.empty() to allow
    // depth and tiles.
    static const struct {
        const char* word;
        const char* format;
    } kFormats[] = {{"quon", ""},     {"iff", ""},     {"tdi", ""},      {"png", "png"},
                    {"jpeg", "jpeg"}, {"jpg", "jpeg"}, {"tiff", "tiff"}, {"tif", "tiff"},
                    {"exr", "exr"},   {"sgi", "sgi"},  {"rgb", "sgi"}};
    for (const auto& entry : kFormats)
        if (word == entry.word)
            return entry.format;
    throw py::value_error("unknown image format \"" + word + "\"");
}

/// Relative names are anchored at the current directory, so that the library takes "stdout" or
/// "host:file" for plain files.
std::string plainName(const std::string& name) {
    // Absolute paths pass through unchanged; "out.png" becomes "./out.png", and an empty name
    // becomes "./".
    return !name.empty() && name[0] == '/' ? name : "./" + name;
}

// Each line holds four samples per pixel whatever the array's channel count. Pixel x starts at 4*x
// in the line and at x*channels in the row, and with three channels the alpha sample is dropped.
template <class Sample>
void copyLine(const Sample* line, Sample* row, int32_t width, int channels) {
    // Lines are blue, green, red, alpha; the array is red, green, blue[, alpha].
    for (int32_t x = 0; x < width; ++x) {
        const Sample* in = line + 4 * x;
        Sample* out = row + static_cast<size_t>(x) * channels;
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (channels == 4)
            out[3] = in[3];
    }
}

template <class Sample>
void fillLine(const Sample* row, Sample* line, int32_t width, int channels) {
    // Every bit set: 255 for uint8 and 65535 for uint16, used as the alpha of arrays that have
    // none.
    const Sample opaque = static_cast<Sample>(~Sample(0));
    for (int32_t x = 0; x < width; ++x) {
        const Sample* in = row + static_cast<size_t>(x) * channels;
        Sample* out = line + 4 * x;
        // A grey pixel is copied into blue, green and red alike.
        if (channels == 1) {
            out[0] = out[1] = out[2] = in[0];
            out[3] = opaque;
        } else {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = channels == 4 ? in[3] : opaque;
        }
    }
}

// zoom is a (width, height) pair handed to setZoom together with filter; depth asks for the depth
// buffer instead of colour.
struct ReadOptions {
    std::optional<std::pair<int32_t, int32_t>> zoom;
    std::string filter = "auto";
    bool depth = false;
};

/// Reads an SGI image with its own channel count; false when the file is not one.
bool readSgi(const std::string& name, const ReadOptions& options, py::object& result) {
    TsgiImage sgi;
    int32_t width = 0, height = 0, channels = 0, bytes = 0;
    {
        Unlocked unlocked;
        // A failed open is not an error here: readImage then tries the IFF layer instead.
        if (sgi.open(name.c_str()) != 0)
            return false;
        width = sgi.width();
        height = sgi.height();
        channels = sgi.channels();
        bytes = sgi.bytesPerChannel();
    }
    // Checked only after a successful open, so zoom given for other formats still reaches the IFF
    // layer.
    if (options.zoom || options.depth)
        throw py::value_error("zoom and depth are for images read through the IFF layer, not "
                              "SGI images");
    // Two bytes per channel gives uint16; any other value gives uint8.
    py::array array(bytes == 2 ? py::dtype::of<uint16_t>() : py::dtype::of<uint8_t>(),
                    std::vector<py::ssize_t>{height, width, channels});
    void* data = array.mutable_data();
    std::string reason;
    {
        Unlocked unlocked;
        // Holds one channel of one row at a time, widened to 16 bits whatever the file's sample
        // size.
        std::vector<uint16_t> values(static_cast<size_t>(width));
        // The reason.empty() test ends the row loop once the inner loop has broken out on a failed
        // read.
        for (int32_t y = 0; y < height && reason.empty(); ++y)
            for (int32_t c = 0; c < channels; ++c) {
                if (sgi.readRow(y, c, values.data()) != 0) {
                    reason = sgi.errorMessage();
                    break;
                }
                // Channels are interleaved in the array, so sample (y, x, c) sits at (y*width +
                // x)*channels + c. For example, width 10, 3 channels, y 2, c 1 gives base 61, and
                // x 4 adds 12 for 73.
                const size_t base = (static_cast<size_t>(y) * width) * channels + c;
                for (int32_t x = 0; x < width; ++x) {
                    const size_t at = base + static_cast<size_t>(x) * channels;
                    if (bytes == 2)
                        static_cast<uint16_t*>(data)[at] = values[x];
                    else
                        static_cast<uint8_t*>(data)[at] = static_cast<uint8_t>(values[x]);
                }
            }
    }
    // Raised only after the unlocked scope has ended.
    if (!reason.empty())
        throw ImageFailure{"cannot read " + name + ": " + reason};
    result = array;
    return true;
}

py::object readImage(const std::string& path, const ReadOptions& options) {
    const std::string name = plainName(path);
    py::object sgiResult;
    // Depth reads skip the SGI reader altogether.
    if (!options.depth && readSgi(name, options, sgiResult))
        return sgiResult;

    // Closed and destroyed with the library lock held, also when a failure unwinds.
    struct LockedImage {
        TimageFile file;
        ~LockedImage() {
            Unlocked unlocked;
            file.close();
        }
    };
    auto image = std::make_unique<LockedImage>();
    TimageFile& file = image->file;
    int32_t width = 0, height = 0, bytes = 0, type = 0;
    {
        Unlocked unlocked;
        MessageLog log;
        // The failure text prefers collected messages over failureReason.
        if (file.identifyAndOpen(name.c_str()) != 0)
            failImage(log, "cannot read " + path, file.failureReason());
        // An opened file that is not active has no lines, and is reported as its own error.
        if (!file.isActive()) {
            file.close();
            throw ImageFailure{"cannot read " + path + ": no lines to read"};
        }
        // The filter name goes to setZoom as given; its default "auto" comes from the binding.
        if (options.zoom) {
            const int code =
                file.setZoom(options.zoom->first, options.zoom->second, options.filter.c_str());
            if (code != 0) {
                file.close();
                throw ImageFailure{"cannot zoom " + path + ": (" + std::to_string(code) + ") " +
                                   CKstrerror(code)};
            }
        }
        // Fetched after setZoom, so the array takes whatever size the file reports with the zoom
        // in place.
        file.getDimensions(width, height);
        bytes = file.bytesPerPixel();
        type = file.type();
    }
    // The type is known only once the file is open, so this check waits until now and closes the
    // file before raising.
    if (options.depth && !(type & ILH_Zbuffer)) {
        {
            Unlocked unlocked;
            file.close();
        }
        throw py::value_error(path + " has no depth buffer");
    }
    // Channels follow the alpha flag alone: 4 with it, 3 without.
    const int channels = (type & ILH_Alpha) ? 4 : 3;
    py::array array;
    // A depth read gives a 2-D float32 array with one value per pixel.
    if (options.depth)
        array = py::array(py::dtype::of<float>(), std::vector<py::ssize_t>{height, width});
    else
        array = py::array(bytes == 2 ? py::dtype::of<uint16_t>() : py::dtype::of<uint8_t>(),
                          std::vector<py::ssize_t>{height, width, channels});
    void* data = array.mutable_data();
    {
        Unlocked unlocked;
        MessageLog log;
        // One line of width*4 samples of bytes each; for example, width 100 at 16 bits gives 800
        // bytes.
        std::vector<uint8_t> line(static_cast<size_t>(width) * 4 * static_cast<size_t>(bytes));
        // Sized only when the file has a depth buffer; otherwise readLine gets nullptr for depth.
        std::vector<float> zline((type & ILH_Zbuffer) ? static_cast<size_t>(width) : 0);
        for (int32_t y = 0; y < height; ++y) {
            if (const int code =
                    file.readLine(y, line.data(), zline.empty() ? nullptr : zline.data());
                code != 0) {
                file.close();
                failImage(log, "cannot read " + path, code);
            }
            // Depth requires the Zbuffer flag, so zline holds width floats here and is copied as
            // is into row y.
            if (options.depth) {
                std::memcpy(static_cast<float*>(data) + static_cast<size_t>(y) * width,
                            zline.data(), zline.size() * sizeof(float));
            } else if (bytes == 2) {
                copyLine(reinterpret_cast<const uint16_t*>(line.data()),
                         static_cast<uint16_t*>(data) + static_cast<size_t>(y) * width * channels,
                         width, channels);
            } else {
                copyLine(line.data(),
                         static_cast<uint8_t*>(data) + static_cast<size_t>(y) * width * channels,
                         width, channels);
            }
        }
        file.close();
    }
    return array;
}

/// Checks an array to be written: (h, w) or (h, w, c) with c 1, 3 or 4, uint8 or uint16.
py::array imageArgument(const py::handle& value) {
    // The message names the value's type, for example "not list".
    if (!py::isinstance<py::array>(value))
        throw py::type_error("image must be a numpy.ndarray, not " +
                             std::string(py::str(py::type::of(value).attr("__name__"))));
    py::array array = py::reinterpret_borrow<py::array>(value);
    // Other dtypes, float included, are refused rather than converted.
    if (!array.dtype().is(py::dtype::of<uint8_t>()) && !array.dtype().is(py::dtype::of<uint16_t>()))
        throw py::type_error("image dtype must be uint8 or uint16, not " +
                             std::string(py::str(array.dtype())));
    // A 2-D array becomes (h, w, 1), which writeImage writes as grey.
    if (array.ndim() == 2)
        array = array.attr("reshape")(array.shape(0), array.shape(1), 1);
    if (array.ndim() != 3)
        throw py::value_error("image must have shape (height, width) or (height, width, "
                              "channels), not " +
                              std::to_string(array.ndim()) + " dimensions");
    const py::ssize_t channels = array.shape(2);
    if (channels != 1 && channels != 3 && channels != 4)
        throw py::value_error("image must have 1, 3 or 4 channels, not " +
                              std::to_string(channels));
    // Each side must lie between 1 and 65536 inclusive.
    if (array.shape(0) < 1 || array.shape(1) < 1 || array.shape(0) > 65536 ||
        array.shape(1) > 65536)
        throw py::value_error("image sides must be 1 to 65536 pixels");
    // A C-contiguous copy only when the caller's array is not one already.
    return py::array::ensure(array, py::array::c_style);
}

// The arguments (format, compression, depth and tile) are all checked before file.create is
// called. Only then does the file get created, configured and filled line by line.
void writeImage(const std::string& path, const py::handle& image,
                const std::optional<std::string>& format, const std::string& compressionText,
                const std::optional<std::pair<int32_t, int32_t>>& tile,
                const py::object& depthValue) {
    const py::array array = imageArgument(image);
    const std::string target = formatFor(format, path);
    const TfileCompression compression = compressionNamed(compressionText);
    const int32_t height = static_cast<int32_t>(array.shape(0));
    const int32_t width = static_cast<int32_t>(array.shape(1));
    const int channels = static_cast<int>(array.shape(2));
    // uint16 arrays are written with 2 bytes per sample, uint8 arrays with one.
    const bool sixteen = array.dtype().is(py::dtype::of<uint16_t>());
    // A default array_t is an empty array, not a null handle: say whether depth was given.
    py::array_t<float, py::array::c_style | py::array::forcecast> depth;
    // depth=None means no depth buffer; from here on this flag is tested rather than the array.
    const bool hasDepth = !depthValue.is_none();
    if (hasDepth) {
        // Depth goes only to the library's IFF writer, marked by an empty target.
        if (!target.empty())
            throw py::value_error("a depth buffer is written to IFF images only");
        if (!py::isinstance<py::array>(depthValue))
            throw py::type_error("depth must be a numpy.ndarray");
        // forcecast converts a depth array of another numeric dtype to C-contiguous float32, which
        // must then match the image's height and width.
        depth = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(depthValue);
        if (!depth || depth.ndim() != 2 || depth.shape(0) != height || depth.shape(1) != width)
            throw py::value_error("depth must have shape (height, width) of the image");
    }
    if (tile) {
        if (!target.empty())
            throw py::value_error("tiles are written to IFF images only");
        // Tile sides come from the (width, height) pair; only positivity is checked here.
        if (tile->first < 1 || tile->second < 1)
            throw py::value_error("tile sides must be positive");
    }
    const std::string name = plainName(path);
    Unlocked unlocked;
    MessageLog log;
    TimageFile file;
    // Alpha is set before create, and only for four-channel arrays.
    file.setAlpha(channels == 4);
    // The plug-in format is passed by name; nullptr asks for an IFF image.
    if (file.create(name.c_str(), width, height, compression,
                    target.empty() ? nullptr : target.c_str()) != 0)
        failImage(log, "cannot write " + path, file.failureReason());
    // Each step runs only while code is still 0, so the first failing call skips all later ones
    // and its code is the one reported.
    int code = 0;
    if (sixteen)
        code = file.setBytesPerPixel(2);
    if (code == 0)
        code = file.setType(ILH_Color | (channels == 4 ? ILH_Alpha : 0) |
                            (hasDepth ? ILH_Zbuffer : 0));
    if (code == 0 && tile) {
        code = file.setTwidth(tile->first);
        if (code == 0)
            code = file.setTheight(tile->second);
    }
    const size_t sample = sixteen ? 2 : 1;
    // Reused for every row: width pixels of four samples, each sample bytes wide.
    std::vector<uint8_t> line(static_cast<size_t>(width) * 4 * sample);
    for (int32_t y = 0; y < height && code == 0; ++y) {
        // Offset in samples of row y in the contiguous array; for example, width 100 and 3
        // channels gives 300*y.
        const size_t offset = static_cast<size_t>(y) * width * channels;
        if (sixteen)
            fillLine(static_cast<const uint16_t*>(array.data()) + offset,
                     reinterpret_cast<uint16_t*>(line.data()), width, channels);
        else
            fillLine(static_cast<const uint8_t*>(array.data()) + offset, line.data(), width,
                     channels);
        // Depth row y starts y*width floats into the C-contiguous depth array.
        code = file.writeLine(line.data(),
                              hasDepth ? depth.data() + static_cast<size_t>(y) * width : nullptr);
    }
    // The file is closed first, then the failing code is raised.
    if (code != 0) {
        file.close();
        failImage(log, "cannot write " + path, code);
    }
    // A failure at close is reported too, through failureReason.
    if (file.close() != 0)
        failImage(log, "cannot write " + path, file.failureReason());
}

// SGI files are described by the SGI reader; all others are opened through TimageFile. The keys
// compression, tile, origin, ratio and pages appear only for files not converted by the plug-in.
py::dict imageInfo(const std::string& path) {
    const std::string name = plainName(path);
    py::dict info;
    {
        std::string format;
        {
            Unlocked unlocked;
            format = *TimageFile::getImageType(name.c_str());
        }
        info["format"] = format;
        if (format == "sgi") {
            TsgiImage sgi;
            int32_t opened = 0;
            {
                Unlocked unlocked;
                opened = sgi.open(name.c_str());
            }
            if (opened != 0)
                throw ImageFailure{"cannot read " + path + ": " + sgi.errorMessage()};
            info["width"] = sgi.width();
            info["height"] = sgi.height();
            info["channels"] = sgi.channels();
            info["bytes_per_channel"] = sgi.bytesPerChannel();
            // SGI compression is reported only as "rle" or "none", and depth is always False.
            info["compression"] = sgi.isRLE() ? "rle" : "none";
            info["depth"] = false;
            return info;
        }
    }
    int32_t width = 0, height = 0, ox = 0, oy = 0, num = 0, den = 0, type = 0, bytes = 0;
    int32_t tw = 0, th = 0, pages = 0;
    TfileCompression compression = kNoCompression;
    bool converted = false;
    {
        Unlocked unlocked;
        MessageLog log;
        TimageFile file;
        if (file.identifyAndOpen(name.c_str()) != 0)
            failImage(log, "cannot read " + path, file.failureReason());
        file.getDimensions(width, height);
        file.getOrigin(ox, oy);
        file.getRatio(num, den);
        type = file.type();
        bytes = file.bytesPerPixel();
        compression = file.compression();
        converted = file.isConverted();
        // Skipped for converted files and for images with a zero side.
        if (!converted && width > 0 && height > 0) {
            // The tile size read is that of the first tile: read the top row to meet it.
            std::vector<uint8_t> line(static_cast<size_t>(width) * 4 *
                                      static_cast<size_t>(std::max(bytes, 1)));
            // A depth line of width floats is always supplied, whether or not the file has a depth
            // buffer.
            std::vector<float> zline(static_cast<size_t>(width));
            if (const int code = file.readLine(0, line.data(), zline.data()); code != 0) {
                file.close();
                failImage(log, "cannot read " + path, code);
            }
        }
        tw = file.twidth();
        th = file.theight();
        pages = file.pages();
        file.close();
    }
    info["width"] = width;
    info["height"] = height;
    // As in read, channels is 4 with alpha and 3 otherwise.
    info["channels"] = (type & ILH_Alpha) ? 4 : 3;
    info["bytes_per_channel"] = bytes;
    info["depth"] = (type & ILH_Zbuffer) != 0;
    info["converted"] = converted;
    if (!converted) {
        // Fields of the IFF image itself (a converted file has those of its temporary image).
        info["compression"] = compressionName(compression);
        info["tile"] = py::make_tuple(tw, th);
        info["origin"] = py::make_tuple(ox, oy);
        info["ratio"] = py::make_tuple(num, den);
        info["pages"] = pages;
    }
    return info;
}

// None means the argument was not given; any other value must be a two-item sequence of ints,
// taken as (width, height).
std::optional<std::pair<int32_t, int32_t>> sizeArgument(const py::object& value, const char* name) {
    if (value.is_none())
        return std::nullopt;
    // A str is a sequence too, and "ab" would otherwise pass the length test.
    if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) ||
        py::len(value) != 2)
        throw py::type_error(std::string(name) + " must be a (width, height) pair");
    const py::sequence pair = value;
    for (const py::handle item : pair)
        if (!py::isinstance<py::int_>(item))
            throw py::type_error(std::string(name) + " must hold two ints");
    // The cast raises for values outside the int32_t range.
    return std::make_pair(pair[0].cast<int32_t>(), pair[1].cast<int32_t>());
}

} // namespace

// Adds the submodule foundation.image with read, read_depth, write and info, and maps ImageFailure
// to its Python Error class.
void bindImage(py::module_& parent) {
    py::module_ m = parent.def_submodule("image", "Image files as NumPy arrays");

    // Rethrows to inspect the exception's type; anything other than ImageFailure escapes the
    // catch, and pybind11 then tries its other translators.
    py::register_exception_translator([](std::exception_ptr pointer) {
        try {
            if (pointer)
                std::rethrow_exception(pointer);
        } catch (const ImageFailure& failure) {
            // Error is looked up in the Python package at each failure, so foundation.image must
            // be importable then.
            const py::object error = py::module_::import("foundation.image").attr("Error");
            PyErr_SetObject(error.ptr(), error(failure.message).ptr());
        }
    });

    m.def(
        "read",
        [](const py::object& path, const py::object& zoom, const std::string& filter) {
            ReadOptions options;
            options.zoom = sizeArgument(zoom, "zoom");
            options.filter = filter;
            // pathArgument accepts str, bytes or os.PathLike.
            return readImage(pathArgument(path), options);
        },
        py::arg("path"), py::arg("zoom") = py::none(), py::arg("filter") = "auto");
    m.def(
        "read_depth",
        [](const py::object& path, const py::object& zoom) {
            ReadOptions options;
            options.zoom = sizeArgument(zoom, "zoom");
            // read_depth takes no filter, so any zoom uses the default "auto".
            options.depth = true;
            return readImage(pathArgument(path), options);
        },
        py::arg("path"), py::arg("zoom") = py::none());
    m.def(
        "write",
        [](const py::object& path, const py::object& image, std::optional<std::string> format,
           const std::string& compression, const py::object& tile, const py::object& depth) {
            // compression defaults to "rle", and tile is checked as a pair before writeImage sees
            // it.
            writeImage(pathArgument(path), image, format, compression, sizeArgument(tile, "tile"),
                       depth);
        },
        py::arg("path"), py::arg("image"), py::arg("format") = py::none(),
        py::arg("compression") = "rle", py::arg("tile") = py::none(),
        py::arg("depth") = py::none());
    m.def(
        "info", [](const py::object& path) { return imageInfo(pathArgument(path)); },
        py::arg("path"));
}

} // namespace foundation::python
