// OpenEXR's floating-point samples for `foundation image`, beside the conversion plug-in: the
// plug-in's image and the IFF layer hold 8- and 16-bit integers only, so an OpenEXR image that is
// to stay floating point is read and written here, with OpenEXR's own library, and never passes
// through them. The interface keeps OpenEXR's headers out of the command code: exrFloat.cpp,
// which links OpenEXR, is built into a module (exrFloat.so) of the plug-in's package, and the tool
// implements these classes over that module's table (exrFloatModule.h) in exrFloatClient.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace foundation::tool {

/// How a floating-point step ended.
enum class ExrStatus {
    kExrDone,
    kExrNotFloat,    ///< the file's layout has no float path (luminance-chroma, subsampled): `why`
    kExrReadFailed,  ///< IN cannot be read: `why`
    kExrWriteFailed, ///< OUT cannot be written: `why`
    kExrNotInstalled ///< the module of the float path (exrFloat.so) cannot be opened: `why`
};

/// Copies the channels R, G, B, A and Y of OpenEXR file `in` (those present) to a new OpenEXR
/// file `out`, each at its own sample type (half stays half, float stays float) and the values as
/// stored, so colour stays premultiplied as it was and nothing is clamped or rounded. Windows and
/// pixel aspect are kept; OUT is ZIP-compressed, in increasing line order. Streams by bands of
/// rows. Other channels (depth, layers) are left out.
ExrStatus exrCopyFloat(const std::string& in, const std::string& out, std::string& why);

/// The rows of an OpenEXR file's R, G, B, A and Y channels (those present) as 32-bit floats,
/// interleaved in that order, the values as stored (premultiplied colour).
class ExrFloatRows {
public:
    ExrFloatRows();
    ~ExrFloatRows();
    ExrFloatRows(const ExrFloatRows&) = delete;
    ExrFloatRows& operator=(const ExrFloatRows&) = delete;

    /// Opens `path`: kExrDone, kExrNotFloat or kExrReadFailed with `why`.
    ExrStatus open(const std::string& path, std::string& why);
    /// Reads row `y` (0 the data window's top row) into `row` (width * channels floats); false
    /// with `why` set.
    bool read(int32_t y, float* row, std::string& why);

    int32_t width = 0, height = 0;
    size_t channels = 0;

private:
    friend class ExrFloatWriter;
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};

/// A new OpenEXR file of the channels of `like` at their sample types, written row by row from
/// interleaved floats.
class ExrFloatWriter {
public:
    ExrFloatWriter();
    ~ExrFloatWriter();
    ExrFloatWriter(const ExrFloatWriter&) = delete;
    ExrFloatWriter& operator=(const ExrFloatWriter&) = delete;

    /// Creates `path` of `width` x `height` pixels; false with `why` set.
    bool create(const std::string& path, const ExrFloatRows& like, int32_t width, int32_t height,
                std::string& why);
    /// Writes the next row (width * channels floats); false with `why` set.
    bool write(const float* row, std::string& why);
    /// Finishes the file; false with `why` set.
    bool close(std::string& why);

private:
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};

} // namespace foundation::tool
