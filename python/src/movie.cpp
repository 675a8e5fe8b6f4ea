// foundation.movie: movies from NumPy frames and back, through the library's movie files (the
// run-time movie module over FFmpeg). Frames are (height, width, 3 or 4) uint8 arrays, red,
// green, blue (and alpha), top row first; a movie reads back as one (frames, height, width,
// channels) array. Encoding and decoding run without the GIL.
#include "common.h"

#include <foundation/image/TmovieFile.h>
#include <foundation/image/TpixelMap.h>

#include <cstring>

namespace foundation::python {

namespace {

// Writes and reads movies for the Python module. writeMovie checks each frame with frameArgument
// and creates the movie file from the first frame's shape. It then widens every frame to RGBA with
// fillMap and hands it to the movie file. readMovie does the reverse: it cuts each decoded RGBA
// frame back to 3 or 4 channels into one growing buffer. Movie-file failures travel as
// MovieFailure, which bindMovie's translator turns into foundation.movie.Error, while bad
// arguments raise TypeError or ValueError directly.
struct MovieFailure {
    std::string message;
};

// Accepts only a str, int or float and parses its Python text, so the int 30 is parsed as "30" and
// a str such as "24000/1001" as it stands. A nonzero result from TmovieRate::parse raises
// ValueError.
TmovieRate rateOf(const py::handle& value) {
    TmovieRate rate;
    const std::string text = py::str(value);
    if (!py::isinstance<py::str>(value) && !py::isinstance<py::int_>(value) &&
        !py::isinstance<py::float_>(value))
        throw py::type_error("fps must be a number or a text such as \"29.97\" or \"24000/1001\"");
    if (TmovieRate::parse(text.c_str(), rate) != 0)
        throw py::value_error("fps \"" + text + "\" is not a positive frame rate");
    return rate;
}

/// Copies one (h, w, c) uint8 frame into an RGBA pixel map of the movie's size.
void fillMap(const py::array& frame, TpixelMap& map, int32_t width, int32_t height, int channels) {
    // Needs frame to be C-contiguous, which frameArgument ensures, and map to be already sized
    // width × height with 4 channels. Source pixel i starts at byte channels·i and target pixel i
    // at byte 4·i. For example, with 3 channels pixel 2 copies bytes 6 to 8 into bytes 8 to 10,
    // and byte 11, its alpha, becomes 255.
    const auto* in = static_cast<const uint8_t*>(frame.data());
    auto* out = reinterpret_cast<uint8_t*>(map.pixels());
    const size_t pixels = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < pixels; ++i) {
        out[4 * i] = in[channels * i];
        out[4 * i + 1] = in[channels * i + 1];
        out[4 * i + 2] = in[channels * i + 2];
        out[4 * i + 3] = channels == 4 ? in[channels * i + 3] : 255;
    }
}

// Only uint8 arrays of rank 3 with 3 or 4 channels pass. index numbers the frame in the error
// messages.
py::array frameArgument(const py::handle& value, size_t index) {
    if (!py::isinstance<py::array>(value))
        throw py::type_error("frame " + std::to_string(index) + " is not a numpy.ndarray");
    py::array frame = py::reinterpret_borrow<py::array>(value);
    if (!frame.dtype().is(py::dtype::of<uint8_t>()))
        throw py::type_error("frames must be uint8, not " + std::string(py::str(frame.dtype())));
    if (frame.ndim() != 3 || (frame.shape(2) != 3 && frame.shape(2) != 4))
        throw py::value_error("frame " + std::to_string(index) +
                              " must have shape (height, width, 3 or 4)");
    // ensure returns the array as C-contiguous, because fillMap walks its bytes linearly with a
    // fixed stride of channels.
    return py::array::ensure(frame, py::array::c_style);
}

// The rate and codec are checked before anything is opened, so a bad name raises with no file
// created. The file itself is created only on the first frame, whose height, width and channels
// every later frame must match.
void writeMovie(const std::string& path, const py::iterable& frames, const py::handle& fps,
                const std::string& codecName, int quality) {
    const TmovieRate rate = rateOf(fps);
    TmovieFile::Codec codec{};
    if (TmovieFile::codecFromName(codecName.c_str(), codec) != 0)
        throw py::value_error("codec must be h264, prores, prores4444 or ffv1, not \"" + codecName +
                              "\"");
    TmovieFile movie;
    movie.setReporting(false);
    TpixelMap map;
    map.setRGBA(true);
    int32_t width = 0, height = 0;
    int channels = 0;
    size_t index = 0;
    for (const py::handle item : frames) {
        const py::array frame = frameArgument(item, index);
        if (index == 0) {
            height = static_cast<int32_t>(frame.shape(0));
            width = static_cast<int32_t>(frame.shape(1));
            channels = static_cast<int>(frame.shape(2));
            int32_t created = 0;
            {
                Unlocked unlocked;
                // Alpha is set before create, so a 4-channel first frame makes the whole movie
                // carry alpha.
                movie.setAlpha(channels == 4);
                created = movie.create(path.c_str(), width, height, rate, codec, quality);
                // A failed map allocation is folded into created, so it raises the same
                // MovieFailure as a failed create.
                if (created == 0 && map.setSize(width, height) != 0)
                    created = -1;
                map.setChannels(4);
            }
            if (created != 0)
                throw MovieFailure{"cannot write " + path + ": " + *movie.errorMessage()};
        } else if (frame.shape(0) != height || frame.shape(1) != width ||
                   frame.shape(2) != channels) {
            {
                Unlocked unlocked;
                // The partly written file is abandoned before the shape error is raised.
                movie.abandon();
            }
            throw py::value_error("frame " + std::to_string(index) +
                                  " differs in shape from the first frame");
        }
        int32_t written = 0;
        {
            Unlocked unlocked;
            fillMap(frame, map, width, height, channels);
            written = movie.writeFrame(map);
        }
        if (written != 0) {
            // The message is taken before abandon, so the reported text is the one writeFrame
            // left.
            const std::string why = *movie.errorMessage();
            Unlocked unlocked;
            movie.abandon();
            throw MovieFailure{"cannot write " + path + ": " + why};
        }
        ++index;
    }
    // With no frames the file was never created, so there is nothing to close or abandon.
    if (index == 0)
        throw py::value_error("a movie needs at least one frame");
    int32_t closed = 0;
    {
        Unlocked unlocked;
        closed = movie.close();
    }
    if (closed != 0)
        throw MovieFailure{"cannot write " + path + ": " + *movie.errorMessage()};
}

// Decodes every frame into one byte buffer inside the Unlocked scope, and builds the NumPy array
// only after that scope ends. Any failure is kept as text in failure and raised afterwards.
py::object readMovie(const std::string& path) {
    TmovieFile movie;
    movie.setReporting(false);
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    int channels = 3;
    int64_t frames = 0;
    std::string failure;
    {
        Unlocked unlocked;
        if (movie.open(path.c_str()) != 0) {
            failure = *movie.errorMessage();
        } else {
            width = movie.width();
            height = movie.height();
            channels = movie.alpha() ? 4 : 3;
            TpixelMap map;
            const size_t frameBytes = static_cast<size_t>(width) * height * channels;
            for (;;) {
                // readFrame returns 0 for a frame, 1 at the end of the movie, and any other value
                // on failure.
                const int32_t got = movie.readFrame(map);
                if (got == 1)
                    break;
                if (got != 0) {
                    failure = *movie.errorMessage();
                    break;
                }
                const auto* in = reinterpret_cast<const uint8_t*>(map.pixels());
                const size_t at = pixels.size();
                // The buffer grows by one frame on each pass. For example, two 4 × 2 RGB frames
                // take 24 bytes each, 48 in all.
                pixels.resize(at + frameBytes);
                for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
                    std::memcpy(&pixels[at + i * channels], in + 4 * i, channels);
                ++frames;
            }
            movie.close();
        }
    }
    if (!failure.empty())
        throw MovieFailure{"cannot read " + path + ": " + failure};
    // A movie with no frames yields shape (0, height, width, channels), and the copy is skipped.
    py::array_t<uint8_t> out({static_cast<py::ssize_t>(frames), static_cast<py::ssize_t>(height),
                              static_cast<py::ssize_t>(width), static_cast<py::ssize_t>(channels)});
    if (!pixels.empty())
        std::memcpy(out.mutable_data(), pixels.data(), pixels.size());
    return out;
}

} // namespace

void bindMovie(py::module_& parent) {
    py::module_ m = parent.def_submodule("movie", "Movies from NumPy frames");
    // Only MovieFailure is caught here; any other exception leaves this translator and goes on to
    // pybind11's other translators.
    py::register_exception_translator([](std::exception_ptr pointer) {
        try {
            if (pointer)
                std::rethrow_exception(pointer);
        } catch (const MovieFailure& failure) {
            // Error is looked up in foundation.movie each time a failure is translated.
            const py::object error = py::module_::import("foundation.movie").attr("Error");
            PyErr_SetObject(error.ptr(), error(failure.message).ptr());
        }
    });
    // The defaults are fps 24, codec "ffv1" and quality -1; quality is passed unchanged to create.
    m.def(
        "write",
        [](const py::object& path, const py::object& frames, const py::object& fps,
           const std::string& codec, int quality) {
            // A 4-D array passes this check too, and iterating it yields its (height, width,
            // channels) frames.
            if (!py::isinstance<py::iterable>(frames))
                throw py::type_error("frames must be an array or an iterable of arrays");
            writeMovie(pathArgument(path), frames, fps, codec, quality);
        },
        py::arg("path"), py::arg("frames"), py::arg("fps") = 24, py::arg("codec") = "ffv1",
        py::arg("quality") = -1);
    m.def(
        "read", [](const py::object& path) { return readMovie(pathArgument(path)); },
        py::arg("path"));
    m.def("available", &TmovieFile::movieServerAvailable,
          "Whether the movie module loads (FFmpeg's libraries installed).");
}

} // namespace foundation::python
