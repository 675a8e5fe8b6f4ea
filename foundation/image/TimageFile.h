// Image files of any format the image-conversion plug-in serves. Our own IFF images are read and
// written directly through TiffImageFile, SGI images are read row by row by TsgiImage, and every
// other format is converted to or from a temporary IFF image by the plug-in (imageServer.so,
// loaded on first need), so that the rest of the library only ever meets one pixel layout.
//
// Temporary images are named "TMPDIR/quon<pid><object in hex>.iff" (TMPDIR from the process
// environment, "/tmp" when it is unset), claimed exclusively before use and removed when the
// image is closed, also after every failure. Failures answer -1 and report a numbered resource
// message (1697 to 1710) through theErrorHandler.
#pragma once

#include <foundation/core/api.h>
#include <foundation/geometry/TdblRect.h>
#include <foundation/iff/TiffImageFile.h>
#include <foundation/string/Tstring.h>

#include <cstdint>
#include <memory>
#include <string>

class TpixelMap;
class TsgiImage;
class TstringArray;

/// An image file read or written through the IFF image layer, the SGI reader or the plug-in.
///
/// Reading: identifyAndOpen(name) (or open(name) for a file known to be an IFF image or any
/// format the plug-in converts), then readPixelMap, then close. Writing: setAlpha as wanted,
/// create(name, width, height, compression, format), writePixelMap (or writePixelMapRegion band
/// by band, or the IFF layer's writeLine), then close, which converts to the target format.
///
/// Pixel maps are read and written in the map's own byte order: when the map's RGBA flag is set
/// byte 0 of a pixel is red (red, green, blue, alpha), otherwise it is blue (blue, green, red,
/// alpha, the IFF layer's line layout). Row 0 of the map is the top row of the image.
///
/// 16-bit channels: pixel maps hold 8 bits per channel, the IFF layer 8 or 16. To keep 16 bits,
/// use the IFF layer's lines of the base class, whose channels are uint16_t in host byte order
/// (blue, green, red, alpha; width * 8 bytes a line) when bytesPerPixel() is 2:
/// - writing: create(...), then setBytesPerPixel(2) (and setType for the channels wanted) before
///   the first line, then writeLine(line) height times, then close; a converted format (PNG,
///   TIFF, SGI) receives the 16 bits, EXR its nearest half values, JPEG 8 bits;
/// - reading: identifyAndOpen(name) (or open), then bytesPerPixel() says 1 or 2 and readLine(y,
///   line) gives row y from the top in that width. A 16-bit PNG, TIFF or SGI reads as 2 (SGI
///   images through identifyAndOpen are read by the SGI reader and have no lines: use TsgiImage
///   for them); readPixelMap rounds 16 bits to 8.
///
/// After a failure, failureReason() says why in the words of the layer that found it, and the
/// message reported ends with the same text after ": ".
///
/// Threads: different image file objects may be used in different threads at the same time
/// (reading, writing, converting); one object is used by one thread at a time. The plug-in is
/// loaded once for all threads, and killImageServer may be called while others convert (their
/// entries stay valid). availableFormats may be called from several threads at once;
/// forgetAvailableFormats only while no other thread holds the list it returned.
class FOUNDATION_API TimageFile : public TiffImageFile {
public:
    /// Resource messages of image files.
    enum Message : int32_t {
        kNoNameMessage = 1697,       ///< open with an empty name
        kCannotReadMessage = 1698,   ///< the image cannot be opened for reading (name follows)
        kCannotCreateMessage = 1699, ///< the image cannot be created (name follows)
        kNoServerMessage = 1700,     ///< the plug-in cannot be reached while opening
        kExportFailedMessage = 1701, ///< converting to the target format failed on close
        kImportFailedMessage = 1703, ///< converting the file to an IFF image failed
        kIdentifyMessage = 1704,     ///< the file's format cannot be identified
        kServerLoadMessage = 1705,   ///< the plug-in fails to load
        kNoLocationMessage = 1709,   ///< QUON_LOCATION is not set when listing formats
        kNoPluginDirMessage = 1710,  ///< the plug-in directory is missing (its name follows)
    };

    TimageFile() noexcept;
    /// Closes the image when still open (converting an image being created, as close does).
    ~TimageFile() override;

    /// The IFF layer's open stays reachable: open(name, "r") or open(name, "w") opens an IFF
    /// image without any conversion.
    using TiffImageFile::open;

    /// Finds the file's format with the plug-in and opens it for reading: our IFF images
    /// directly (an 8-bit one without asking the plug-in again), SGI images through the SGI
    /// reader, every other format through a converted temporary IFF image. `report` false makes a
    /// failure quiet (for callers that only probe a file). 0, or -1 after a failure: 1704 when
    /// the format cannot be identified or is not recognised, 1705 when the plug-in does not
    /// load, and the messages of open.
    int32_t identifyAndOpen(const char* name, bool report = true);
    /// Opens `name` for reading. Unless `directlyReadable` says the file is an 8-bit IFF image
    /// already, the plug-in is asked for its format and every format other than "quon" and
    /// "tdi" is converted to a temporary IFF image first. 0, or -1 after reporting 1697 (empty
    /// name), 1700 (plug-in unreachable), 1703 (conversion failed; the plug-in's reason
    /// follows) or 1698 and the name (the IFF image cannot be read). Input converter programs of
    /// the IFF layer are never run, and names are those of plain files: the chunk library's
    /// forms that run a command (pipes, hosts, compressed files) are refused.
    int32_t open(const char* name, bool directlyReadable = false);
    /// Creates `name`: an IFF image of type colour + alpha, 8 bits per channel, with the given
    /// size and compression (setBytesPerPixel(2) and setType may change the channels before the
    /// first line: see the class comment for 16-bit lines). With a `format` other than "quon" and
    /// "tdi" (any case) the image is written to a temporary IFF image that close converts to
    /// `format`; without one, or with "quon"/"tdi", the named file itself is written, as a plain
    /// file as in open ("stdout" writes to standard output). 0, or -1 when an image is already
    /// open, and after reporting 1705 (the plug-in is needed and does not load) or 1699 and the
    /// name (the file cannot be created, or the size is not 1 to 65536).
    int32_t create(const char* name, int32_t width, int32_t height,
                   TfileCompression compression = kRLECompression, const char* format = nullptr);
    /// Closes the image. An image being created is finished and, when it has a target format,
    /// converted to it; the temporary IFF image, if any, is removed in every case. 0; -1 when
    /// nothing was open, or after reporting 1699 (the IFF image could not be finished: the
    /// target is then not converted), 1705 or 1701 (the conversion failed; the plug-in's reason
    /// follows).
    int close() override;
    /// Whether an image is open (IFF or SGI).
    bool isOpen() const noexcept;
    /// Whether the open image goes through a temporary IFF image: read from the plug-in's
    /// conversion, or written for conversion on close.
    bool isConverted() const noexcept { return isOpen() && !fNoConversion; }
    /// The name given to identifyAndOpen, open or create (empty when none is open).
    const Tstring& filename() const noexcept { return fFilename; }
    /// Why the last failed operation (identifyAndOpen, open, create, close, readPixelMap,
    /// writePixelMapRegion) failed, in the words of the layer that found it: the plug-in's reason
    /// ("png: Read Error"), the SGI reader's, the IFF layer's code and text ("(109) bad image
    /// structure") or the system's ("cannot create the temporary image NAME: Permission
    /// denied"); empty after a success and where the message says all there is.
    const char* failureReason() const noexcept { return fReason.c_str(); }
    /// Whether the image carries alpha. Opening sets it from the image (IFF type with alpha, SGI
    /// images of 2 or 4 channels); writing a pixel map stores the map's alpha only when it is set.
    bool alpha() const noexcept { return fAlpha; }
    void setAlpha(bool alpha) noexcept { fAlpha = alpha; }

    /// The image's size: the size lines are read at for an IFF image (its zoom included), the
    /// SGI image's size, or 0 x 0 when nothing is open.
    void getDimensions(int32_t& width, int32_t& height) const;
    /// The size as a rectangle (left 0, bottom 0, right width, top height), each side cut to the
    /// 16-bit range.
    TportRect size() const;

    /// Reads the whole image into `map`: the map is resized to the image, its pixels are written
    /// in its byte order (see the class comment), 16-bit channels are rounded to 8 bits, an image
    /// without alpha reads as opaque (255), and the channel count becomes 4 with alpha, else 3.
    /// 0; -1 when nothing is open for reading, the image is larger than a map holds, the memory
    /// cannot be had or a row cannot be read (the map is then left empty; the last three after
    /// reporting 1698, the name and the reason).
    int32_t readPixelMap(TpixelMap& map);
    /// Writes every row of `map` as the next lines of the image being created:
    /// writePixelMapRegion over the whole map.
    int32_t writePixelMap(const TpixelMap& map);
    /// Writes rows y0 to y1 of columns x0 to x1 (inclusive, counted from 0 as the map's pixels
    /// are) as the next lines of the image being created; the region must lie in the map and be
    /// as wide as the image. Before the first line, an image whose alpha flag is clear is made
    /// colour only (type 1), so that its target file carries no alpha. 0; -1 when nothing is
    /// being created, the region does not fit, the image was set to 16 bits (its lines come from
    /// writeLine), or the IFF layer refuses a line (`ckerrno`; failureReason says which).
    int32_t writePixelMapRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                const TpixelMap& map);

    /// The plug-in's name for the format of file `name` ("quon", "png", "jpeg", "tiff", "exr",
    /// "sgi"...); empty when the file is not recognised, cannot be read or the plug-in does not
    /// load (1705 reported).
    static Tstring getImageType(const char* name);
    /// The formats installed as plug-in modules: the names (before the first '.') of the entries
    /// of $QUON_LOCATION/bin/plug-ins/ that contain a '.' and do not begin with one, sorted, each
    /// once. Built on the first call and kept for the process; empty after reporting 1709
    /// (QUON_LOCATION unset) or 1710 and the directory (missing).
    static const TstringArray& availableFormats();
    /// Drops the list of availableFormats, so that the next call builds it again (for programs
    /// and tests that change QUON_LOCATION).
    static void forgetAvailableFormats();
    /// Unloads the plug-in; the next conversion loads it again.
    static void killImageServer();
    /// Where the plug-in is loaded from (FOUNDATION_IMAGE_SERVER when set, else beside the
    /// library: `LIBDIR/foundation/bin/imageServer.so`).
    static Tstring imageServerPath();

private:
    // Keeps `reason` and reports `message`, `detail` and ": reason" unless the operation is
    // quiet; -1.
    int32_t fail(int32_t message, const char* detail = nullptr, std::string reason = {});
    // The same, reported also when quiet (create and close have no quiet form).
    int32_t report(int32_t message, const char* detail = nullptr, std::string reason = {});
    // Closes what is open and checks the name (1697); false when the name is empty.
    bool startReading(const char* name);
    int32_t openSgi(const char* name);
    bool makeTemporaryName();
    void removeTemporary() noexcept;
    int32_t readSgiRows(TpixelMap& map, std::string& why);
    int32_t readIffRows(TpixelMap& map, std::string& why);

    bool fAlpha = false;
    bool fLinesWritten = false; ///< lines were written since create (create clears it)
    bool fNoConversion = false; ///< the open file was read directly, without conversion
    bool fWriting = false;
    bool fQuiet = false;
    Tstring fFilename;
    std::string fTemporary; ///< the temporary IFF image, or empty
    std::string fFormat;    ///< the target format of an image being created, or empty
    std::string fReason;    ///< why the last operation failed (failureReason)
    std::unique_ptr<TsgiImage> fSgi;
};
