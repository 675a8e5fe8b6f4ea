// The movie module: writes and reads movie files through FFmpeg's libraries, behind the plain C
// entry points the library's loader finds by name. The library hands frames over as 4-byte
// pixels; the module owns every codec decision (pixel formats, colour tags, containers). A movie
// being written goes to a temporary file in its destination's directory and is renamed over the
// name only once its trailer is written, so a failed or abandoned write never leaves a file that
// looks complete.
#include "foundation/platform/movieServerLoader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Marks each entry point as C-linked and visible in the shared library's export table, so the
// loader can find it by its plain name whatever the build's default symbol visibility is.
#define MOVIE_SERVER_EXPORT extern "C" __attribute__((visibility("default")))

using foundation::platform::MovieServerInfo;

namespace {

// The text movieServerError returns. It is set by fail on this thread only, so one thread's
// failure never overwrites another's, and it is replaced only by the next failure, never cleared
// by a call that succeeds.
thread_local std::string theError;
// FFmpeg's last error line on this thread ("moov atom not found"): it often says more than the
// error code, so failures carry it.
thread_local std::string theLogLine;

// The log callback startCall installs. It drops anything milder than an error (FFmpeg's levels
// grow as severity falls), formats the rest with its context prefix, trims trailing newlines and
// spaces, and keeps the last non-empty line for fail to append.
void keepLogLine(void* object, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR)
        return;
    // av_log_format_line2 cuts a longer line short to fit this buffer, so a very long message is
    // kept only in part.
    char line[512];
    // A set prefix flag asks FFmpeg to start the line with its "[context]" prefix.
    int prefix = 1;
    av_log_format_line2(object, level, format, args, line, sizeof line, &prefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (!text.empty())
        theLogLine = std::move(text);
}

// FFmpeg writes its messages to standard error by default; a library must not. They are kept
// for the failure messages instead (the callback is FFmpeg's one process-wide setting).
void startCall() {
    // A function-local static is initialised exactly once per process and thread-safely, so the
    // callback is installed on the first call into the module from any thread.
    static const bool quiet = [] {
        av_log_set_callback(keepLogLine);
        return true;
    }();
    (void)quiet;
    // Clearing at the start of every entry point keeps an FFmpeg message from an earlier call from
    // being attached to an unrelated failure.
    theLogLine.clear();
}

// Records `why` as this thread's error and returns `result`, so a failure site reads `return
// fail(..., nullptr)` or `return fail(..., -1)` with the entry point's own failure value. The last
// FFmpeg log line is appended in parentheses unless the text already contains it.
template <class T> T fail(std::string why, T result) {
    if (!theLogLine.empty() && why.find(theLogLine) == std::string::npos)
        why += " (" + theLogLine + ")";
    theError = std::move(why);
    return result;
}

// Turns an AVERROR code into FFmpeg's text for it; the zeroed buffer is always terminated.
std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// What each of our codec names means to FFmpeg.
struct CodecChoice {
    // The name callers pass as codecName; findCodec matches it exactly and case-sensitively.
    const char* name;
    // Looked up with avcodec_find_encoder_by_name when a writer opens; an FFmpeg build without it
    // makes the open fail.
    const char* encoder;
    // The muxer's short name given to avformat_alloc_output_context2, so the container is chosen
    // here and not by the destination's extension.
    const char* container;
    AVPixelFormat format;      // without alpha
    AVPixelFormat alphaFormat; // with alpha (the same when the codec carries none)
    AVPixelFormat deepFormat;  // for a movie of 16-bit frames: the most the codec keeps
    AVPixelFormat deepAlphaFormat;
    // Passed as the "profile" option only when 0 or more.
    int profile;     // the encoder's "profile" option, or -1
    // With evenWidth or evenHeight set, movieServerOpenWriter refuses an odd side before anything
    // is created on disk.
    bool evenWidth;  // chroma halved across
    bool evenHeight; // chroma halved down
};

// Rows findCodec searches. For h264 all four formats are the same 8-bit 4:2:0, so requests for
// alpha or 16 bits fall back to it, and prores likewise has one format for all; prores4444 is the
// only YUV row whose alpha format differs.
constexpr CodecChoice kCodecs[] = {
    // 16-bit frames: H.264 stays at 8 bits (the usual playblast; players take 8 bits), ProRes
    // codes 10 bits either way and now gets them from the frames, FFV1 codes 16-bit planar RGB.
    {"h264", "libx264", "mp4", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P,
     AV_PIX_FMT_YUV420P, -1, true, true},
    {"prores", "prores_ks", "mov", AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P10LE,
     AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P10LE, 2, true, false},
    {"prores4444", "prores_ks", "mov", AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUVA444P10LE,
     AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUVA444P10LE, 4, false, false},
    // FFV1 codes RGB itself, so the frames come back bit for bit.
    {"ffv1", "ffv1", "matroska", AV_PIX_FMT_BGR0, AV_PIX_FMT_BGRA, AV_PIX_FMT_GBRP16LE,
     AV_PIX_FMT_GBRAP16LE, -1, false, false},
};

// A linear search by exact name, returning nullptr for an unknown one, which the caller reports
// together with the list of known names.
const CodecChoice* findCodec(const char* name) {
    for (const CodecChoice& choice : kCodecs)
        if (std::strcmp(choice.name, name) == 0)
            return &choice;
    return nullptr;
}

// The 8-bit packed RGB formats frames are copied into as they are.
bool isRgbFormat(AVPixelFormat format) {
    // Only these targets take the byte-copy path in movieServerWriteFrame; they are the ffv1 row's
    // 8-bit formats.
    return format == AV_PIX_FMT_BGR0 || format == AV_PIX_FMT_BGRA;
}

// Any RGB format, packed or planar: no colour matrix, no range.
bool codesRgb(AVPixelFormat format) {
    // Asks the pixel-format descriptor instead of listing formats, so GBRP16LE and GBRAP16LE count
    // as RGB too; a format without a descriptor counts as not RGB.
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
    return description && (description->flags & AV_PIX_FMT_FLAG_RGB);
}

// Copies 4-byte pixels, swapping red and blue when `swap` is set (RGBA <-> BGRA).
void copyRow(uint8_t* to, const uint8_t* from, int32_t width, bool swap) {
    // Same byte order on both sides: one memcpy of width*4 bytes, with width widened to size_t
    // before multiplying.
    if (!swap) {
        std::memcpy(to, from, static_cast<size_t>(width) * 4);
        return;
    }
    // Swaps bytes 0 and 2 of each pixel and keeps green and alpha: 10,20,30,40 becomes
    // 30,20,10,40.
    for (int32_t x = 0; x < width; ++x, to += 4, from += 4) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = from[3];
    }
}

// The temporary file goes in this directory, so the final rename stays within one filesystem.
// "movie.mp4" gives ".", "/movie.mp4" gives "/", "out/a.mov" gives "out".
std::string directoryOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Everything after the last slash, or the whole path when there is none: "out/a.mov" gives
// "a.mov".
std::string baseOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a newly created file gets: 0666 less the process's umask, which can only be read by
// setting it (briefly, on the writing thread; the module writes no other files meanwhile).
mode_t creationMode() {
    // umask sets a new mask and returns the old one in one call; the 022 lasts only until the next
    // line restores the old mask. With an old mask of 022 the result is 0644.
    const mode_t mask = umask(022);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// One movie being written, owned through the handle movieServerOpenWriter returns and deleted by
// movieServerFinishWriter or movieServerAbandonWriter. The destructor frees every FFmpeg object
// and removes the temporary file unless finishing has cleared `temporary`.
struct Writer {
    const CodecChoice* codec = nullptr;
    std::string name;
    std::string temporary;
    int32_t width = 0;
    int32_t height = 0;
    bool alpha = false;
    // Frames successfully encoded so far; it doubles as the next frame's timestamp, since the time
    // base is one tick a frame.
    int64_t frames = 0;
    AVFormatContext* format = nullptr;
    AVCodecContext* context = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // A converter is built for one source format, so RGBA input uses `scaler` and BGRA input uses
    // this one, which lets rgbaOrder change from frame to frame.
    SwsContext* scalerSwapped = nullptr;
    SwsContext* scalerDeep = nullptr; // from 16-bit frames
    // Reused across frames; each frame resizes it to width*height*4 samples.
    std::vector<uint16_t> wide;       // an 8-bit frame widened for a 16-bit RGB movie

    ~Writer() {
        sws_freeContext(scaler);
        sws_freeContext(scalerSwapped);
        sws_freeContext(scalerDeep);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
        // pb is set only once avio_open succeeded; after a finish, avio_closep has already nulled
        // it, so the file is not closed twice.
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
        // Empty only after a successful rename, so the finished movie stays; on every other path
        // the partial file is deleted.
        if (!temporary.empty())
            std::remove(temporary.c_str());
    }

    // Converts a frame of `from` pixels into the frame to encode through `scaler` (made on first
    // use). YUV targets get the BT.709 limited-range matrix the stream is tagged with.
    bool convert(const uint8_t* pixels, int32_t stride, AVPixelFormat from,
                 SwsContext*& converter) {
        // The frame's format was set from the codec context's pix_fmt when the writer opened, so
        // this is the encoder's input format.
        const AVPixelFormat target = static_cast<AVPixelFormat>(frame->format);
        // Built on the first frame with the same size in and out, so it only changes pixel format;
        // SWS_FULL_CHR_H_INP reads the source's chroma at full horizontal resolution.
        if (!converter) {
            converter = sws_getContext(width, height, from, width, height, target,
                                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                                       nullptr, nullptr);
            if (!converter)
                return fail("cannot convert frames to " + std::string(av_get_pix_fmt_name(target)),
                            false);
            // Arguments are source table, source range, destination table, destination range,
            // brightness, contrast, saturation: full-range RGB in, limited-range BT.709 out, with
            // contrast and saturation at 1.0 in 16.16 fixed point.
            if (!codesRgb(target)) {
                const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
                sws_setColorspaceDetails(converter, coefficients, 1, coefficients, 0, 0, 1 << 16,
                                         1 << 16);
            }
        }
        // Packed input has one plane, so one pointer and one stride in bytes per row.
        const uint8_t* source[1] = {pixels};
        const int sourceStride[1] = {stride};
        sws_scale(converter, source, sourceStride, 0, height, frame->data, frame->linesize);
        return true;
    }

    // Sends `input` (null to drain) and writes every packet the encoder gives back.
    int32_t encode(const AVFrame* input) {
        // A null input puts the encoder into draining, after which receive hands out the buffered
        // packets and then AVERROR_EOF.
        int result = avcodec_send_frame(context, input);
        if (result < 0)
            return fail("cannot encode frame " + std::to_string(frames) + ": " + averror(result),
                        -1);
        for (;;) {
            result = avcodec_receive_packet(context, packet);
            // EAGAIN means the encoder wants another frame before it gives more, and EOF means it
            // is drained; either ends this call with success.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return 0;
            if (result < 0)
                return fail("cannot encode: " + averror(result), -1);
            // Packets carry the context's one-tick-a-frame time base, while the muxer may have
            // picked its own stream time base in avformat_write_header, so timestamps are
            // rescaled.
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes the packet's reference and leaves it blank, so the same packet is
            // reused for the next receive.
            result = av_interleaved_write_frame(format, packet);
            if (result < 0)
                return fail("cannot write " + name + ": " + averror(result), -1);
        }
    }
};

// One movie being read, owned through the handle movieServerOpenReader returns and deleted by
// movieServerCloseReader. `stream` indexes the chosen video stream, frameCount is fixed at open,
// framesRead counts frames delivered and names them in errors, and draining is set once the file
// has no more packets.
struct Reader {
    AVFormatContext* format = nullptr;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    int64_t frameCount = 0;
    int64_t framesRead = 0;
    bool draining = false;
    std::string name;

    ~Reader() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
        avformat_close_input(&format);
    }
};

// Counts the stream's packets: a container that does not state its frame count (Matroska) is
// read through once, since a video packet holds one frame for every codec we write.
int64_t countPackets(const std::string& name, int stream) {
    // A second, separate open keeps the reader's own read position untouched. It returns -1 when
    // the file cannot be opened, and a failed packet allocation gives a count of 0.
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, name.c_str(), nullptr, nullptr) < 0)
        return -1;
    int64_t count = 0;
    AVPacket* packet = av_packet_alloc();
    // Reads to the end or the first read error, counting only packets of `stream`; each packet is
    // unreferenced at once, so memory does not grow.
    while (packet && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream)
            ++count;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return count;
}

} // namespace

// The pointer stays valid until this thread's next failure replaces the text; it is empty if
// nothing has failed on this thread.
MOVIE_SERVER_EXPORT const char* movieServerError() {
    return theError.c_str();
}

// Checks every argument before touching the disk, then creates the temporary file, sets up
// container, stream and encoder, writes the header and allocates the reusable frame. It returns a
// Writer as an opaque handle, or nullptr with the error set; the unique_ptr undoes any partial
// setup, deleting the temporary file once one exists.
MOVIE_SERVER_EXPORT void* movieServerOpenWriter(const char* name, int32_t width, int32_t height,
                                                int32_t rateNumerator, int32_t rateDenominator,
                                                const char* codecName, int32_t quality,
                                                int32_t alpha, int32_t bitsPerChannel) {
    startCall();
    if (!name || !*name)
        return fail("no movie name", nullptr);
    const CodecChoice* codec = codecName ? findCodec(codecName) : nullptr;
    if (!codec)
        return fail(std::string("unknown codec \"") + (codecName ? codecName : "") +
                        "\" (h264, prores, prores4444, ffv1)",
                    nullptr);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return fail("size " + std::to_string(width) + "x" + std::to_string(height) +
                        " is not 1 to 16384 a side",
                    nullptr);
    // h264 needs both sides even; prores halves chroma only across, so only the width: 1921x1080
    // fails, 1920x1081 passes.
    if ((codec->evenWidth && width % 2) || (codec->evenHeight && height % 2))
        return fail("size " + std::to_string(width) + "x" + std::to_string(height) + ": " +
                        codec->name + " halves the colour resolution and needs an even " +
                        (codec->evenHeight ? "width and height" : "width"),
                    nullptr);
    if (rateNumerator <= 0 || rateDenominator <= 0)
        return fail("frame rate " + std::to_string(rateNumerator) + "/" +
                        std::to_string(rateDenominator) + " is not positive",
                    nullptr);
    const AVCodec* encoder = avcodec_find_encoder_by_name(codec->encoder);
    if (!encoder)
        return fail(std::string("this FFmpeg has no ") + codec->encoder + " encoder", nullptr);

    // A failing stat (no file yet) is fine; only an existing directory is refused, since the
    // rename over it would otherwise fail only after the whole movie was written.
    struct stat status {};
    if (stat(name, &status) == 0 && S_ISDIR(status.st_mode))
        return fail(std::string(name) + " is a directory", nullptr);

    auto writer = std::make_unique<Writer>();
    writer->codec = codec;
    writer->name = name;
    writer->width = width;
    writer->height = height;
    // Alpha is kept only where the codec row has a distinct alpha format, so asking for alpha with
    // h264 or prores writes an opaque movie without failing.
    writer->alpha = alpha != 0 && codec->alphaFormat != codec->format;

    // A hidden name beside the destination: "out/a.mov" gives "out/.a.mov.XXXXXX", and mkstemp
    // replaces the six X's to make a new, unique file.
    std::string temporary = directoryOf(name) + "/." + baseOf(name) + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0)
        return fail("cannot create a movie in " + directoryOf(name) + ": " + std::strerror(errno),
                    nullptr);
    // mkstemp creates the file with mode 0600; fchmod gives it the mode an ordinary create would.
    // The descriptor is closed because avio_open reopens the file by name.
    fchmod(descriptor, creationMode());
    close(descriptor);
    writer->temporary = temporary;

    const AVRational rate{rateNumerator, rateDenominator};
    // Passing the container name means the temporary name's odd suffix has no effect on the format
    // chosen.
    int result = avformat_alloc_output_context2(&writer->format, nullptr, codec->container,
                                                temporary.c_str());
    if (result < 0 || !writer->format)
        return fail("cannot make a " + std::string(codec->container) + " movie: " + averror(result),
                    nullptr);
    writer->stream = avformat_new_stream(writer->format, nullptr);
    writer->context = avcodec_alloc_context3(encoder);
    writer->frame = av_frame_alloc();
    writer->packet = av_packet_alloc();
    if (!writer->stream || !writer->context || !writer->frame || !writer->packet)
        return fail("out of memory", nullptr);

    AVCodecContext* context = writer->context;
    context->width = width;
    context->height = height;
    // One tick a frame: every timestamp is a whole frame, so the duration is frames / rate.
    context->time_base = av_inv_q(rate);
    context->framerate = rate;
    // 16 bits picks the deep formats and any other value the 8-bit ones, each with or without
    // alpha: ffv1 at 16 bits with alpha gives GBRAP16LE, while h264 gives YUV420P in all four
    // cases.
    context->pix_fmt = bitsPerChannel == 16
                           ? (writer->alpha ? codec->deepAlphaFormat : codec->deepFormat)
                       : writer->alpha ? codec->alphaFormat
                                       : codec->format;
    context->sample_aspect_ratio = AVRational{1, 1};
    // As many threads as cores, as the ffmpeg program uses (libavcodec's default is one).
    context->thread_count = 0;
    // RGB formats carry no matrix or range; YUV ones are tagged BT.709 limited range, matching
    // what convert sets on the scaler.
    if (!codesRgb(context->pix_fmt)) {
        context->color_range = AVCOL_RANGE_MPEG;
        context->colorspace = AVCOL_SPC_BT709;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_BT709;
    }
    // Containers like mp4 and mov keep the codec headers in the container's own header, and the
    // encoder writes them there only with this flag.
    if (writer->format->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (codec->profile >= 0)
        av_dict_set_int(&options, "profile", codec->profile, 0);
    if (std::strcmp(codec->encoder, "libx264") == 0) {
        av_dict_set(&options, "preset", "medium", 0);
        // Lower CRF means higher quality; a negative quality gives 18.
        av_dict_set_int(&options, "crf", quality >= 0 ? quality : 18, 0);
    } else if (std::strcmp(codec->encoder, "prores_ks") == 0) {
        // A negative quality leaves prores_ks its own default quantiser.
        if (quality >= 0)
            av_dict_set_int(&options, "qscale", quality, 0);
    } else {
        // FFV1 version 3 with a checksum on each slice: damage is found on reading.
        av_dict_set_int(&options, "level", 3, 0);
        av_dict_set_int(&options, "slicecrc", 1, 0);
        // Every frame is a keyframe, so any frame decodes on its own.
        context->gop_size = 1;
    }
    // avcodec_open2 takes the options it used out of the dictionary; any left over are freed here
    // without comment.
    result = avcodec_open2(context, encoder, &options);
    av_dict_free(&options);
    if (result < 0)
        return fail(std::string("cannot open the ") + codec->encoder +
                        " encoder: " + averror(result),
                    nullptr);
    // Copied after opening so the stream also gets what the open produced, such as the global
    // header.
    result = avcodec_parameters_from_context(writer->stream->codecpar, context);
    if (result < 0)
        return fail("cannot set up the stream: " + averror(result), nullptr);
    writer->stream->time_base = context->time_base;
    writer->stream->avg_frame_rate = rate;
    writer->stream->r_frame_rate = rate;

    // The muxer writes through this handle into the file mkstemp made.
    result = avio_open(&writer->format->pb, temporary.c_str(), AVIO_FLAG_WRITE);
    if (result < 0)
        return fail("cannot write " + temporary + ": " + averror(result), nullptr);
    result = avformat_write_header(writer->format, nullptr);
    if (result < 0)
        return fail("cannot write the header of " + std::string(name) + ": " + averror(result),
                    nullptr);

    // av_frame_get_buffer below sizes the planes from format, width and height, so these must be
    // set first; an alignment of 0 lets FFmpeg choose one for the CPU.
    writer->frame->format = context->pix_fmt;
    // Some encoders (ProRes) take the colour tags from each frame rather than from the context.
    writer->frame->color_range = context->color_range;
    writer->frame->colorspace = context->colorspace;
    writer->frame->color_primaries = context->color_primaries;
    writer->frame->color_trc = context->color_trc;
    writer->frame->width = width;
    writer->frame->height = height;
    result = av_frame_get_buffer(writer->frame, 0);
    if (result < 0)
        return fail("out of memory for a frame", nullptr);
    return writer.release();
}

// Takes one 8-bit frame of 4-byte pixels, BGRA or RGBA when rgbaOrder is non-zero, with `stride`
// bytes per row. Packed RGB targets get a byte copy, 16-bit RGB targets widening then swscale, and
// YUV targets swscale. It returns 0, or -1 with the error set.
MOVIE_SERVER_EXPORT int32_t movieServerWriteFrame(void* handle, const uint8_t* pixels,
                                                  int32_t stride, int32_t rgbaOrder) {
    startCall();
    auto* writer = static_cast<Writer*>(handle);
    if (!writer || !pixels)
        return fail("no frame", -1);
    AVFrame* frame = writer->frame;
    // The encoder may still hold the previous frame's buffers; make_writable then gives the frame
    // fresh ones so that frame is not overwritten.
    int result = av_frame_make_writable(frame);
    if (result < 0)
        return fail("out of memory for a frame", -1);
    const AVPixelFormat target = static_cast<AVPixelFormat>(frame->format);
    if (isRgbFormat(target)) {
        for (int32_t y = 0; y < writer->height; ++y)
            copyRow(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                    pixels + static_cast<ptrdiff_t>(y) * stride, writer->width, rgbaOrder != 0);
    } else if (codesRgb(target)) {
        // 16-bit RGB: swscale widens 8-bit samples by shifting, not by 257, so the frame is
        // widened here (blue first, as the 16-bit frames come) and converted as they are.
        const size_t samples = static_cast<size_t>(writer->width) * 4;
        try {
            // 1920x1080 needs 8,294,400 samples, about 16.6 MB.
            writer->wide.resize(samples * static_cast<size_t>(writer->height));
        } catch (const std::bad_alloc&) {
            return fail("out of memory for a frame", -1);
        }
        for (int32_t y = 0; y < writer->height; ++y) {
            const uint8_t* in = pixels + static_cast<ptrdiff_t>(y) * stride;
            uint16_t* out = writer->wide.data() + samples * static_cast<size_t>(y);
            for (size_t p = 0; p < samples; p += 4) {
                // Output is B,G,R,A whatever the input order; times 257 maps 0..255 exactly onto
                // 0..65535: 128 becomes 32896 and 255 becomes 65535.
                out[p] = static_cast<uint16_t>(in[p + (rgbaOrder ? 2 : 0)] * 257u);
                out[p + 1] = static_cast<uint16_t>(in[p + 1] * 257u);
                out[p + 2] = static_cast<uint16_t>(in[p + (rgbaOrder ? 0 : 2)] * 257u);
                out[p + 3] = static_cast<uint16_t>(in[p + 3] * 257u);
            }
        }
        // The widened buffer has no padding, so its stride is width*8 bytes; it shares scalerDeep
        // with movieServerWriteFrame16, since both feed BGRA64.
        if (!writer->convert(reinterpret_cast<const uint8_t*>(writer->wide.data()),
                             writer->width * 8, AV_PIX_FMT_BGRA64, writer->scalerDeep))
            return -1;
    } else if (!writer->convert(pixels, stride, rgbaOrder ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA,
                                rgbaOrder ? writer->scaler : writer->scalerSwapped)) {
        return -1;
    }
    // `frames` advances only after encode succeeds, so a failed frame's timestamp is reused by the
    // next.
    frame->pts = writer->frames;
    if (writer->encode(frame) != 0)
        return -1;
    ++writer->frames;
    return 0;
}

// Takes 16-bit samples with `stride` in bytes and always converts through scalerDeep, whatever the
// target; an h264 target is reduced to 8-bit 4:2:0.
MOVIE_SERVER_EXPORT int32_t movieServerWriteFrame16(void* handle, const uint16_t* pixels,
                                                    int32_t stride) {
    startCall();
    auto* writer = static_cast<Writer*>(handle);
    if (!writer || !pixels)
        return fail("no frame", -1);
    if (av_frame_make_writable(writer->frame) < 0)
        return fail("out of memory for a frame", -1);
    // Blue, green, red, alpha, 16 bits each in the machine's order.
    if (!writer->convert(reinterpret_cast<const uint8_t*>(pixels), stride, AV_PIX_FMT_BGRA64,
                         writer->scalerDeep))
        return -1;
    writer->frame->pts = writer->frames;
    if (writer->encode(writer->frame) != 0)
        return -1;
    ++writer->frames;
    return 0;
}

// Deleting the Writer removes the temporary file, so any file already at the destination name is
// left as it was.
MOVIE_SERVER_EXPORT void movieServerAbandonWriter(void* handle) {
    delete static_cast<Writer*>(handle);
}

// Drains the encoder, writes the trailer, closes the file, then renames it. The unique_ptr
// consumes the handle on every path; on failure the temporary file is removed and the destination
// keeps what it held.
MOVIE_SERVER_EXPORT int32_t movieServerFinishWriter(void* handle) {
    startCall();
    std::unique_ptr<Writer> writer(static_cast<Writer*>(handle));
    if (!writer)
        return fail("no movie", -1);
    if (writer->encode(nullptr) != 0)
        return -1;
    int result = av_write_trailer(writer->format);
    if (result < 0)
        return fail("cannot finish " + writer->name + ": " + averror(result), -1);
    // Closing before the rename flushes buffered bytes, so a write error is reported here instead
    // of leaving a short movie under the name.
    result = avio_closep(&writer->format->pb);
    if (result < 0)
        return fail("cannot write " + writer->name + ": " + averror(result), -1);
    // On POSIX, rename replaces an existing destination in one step, so the name holds either the
    // old file or the complete new one.
    if (std::rename(writer->temporary.c_str(), writer->name.c_str()) != 0)
        return fail("cannot replace " + writer->name + ": " + std::strerror(errno), -1);
    // Keeps the destructor from deleting the movie just renamed into place.
    writer->temporary.clear();
    return 0;
}

// Opens the file, probes its streams, picks the best video stream and its decoder, opens the
// decoder and fixes frameCount. It returns a Reader handle, or nullptr with the error set, and the
// unique_ptr frees any partial setup.
MOVIE_SERVER_EXPORT void* movieServerOpenReader(const char* name) {
    startCall();
    if (!name || !*name)
        return fail("no movie name", nullptr);
    auto reader = std::make_unique<Reader>();
    reader->name = name;
    int result = avformat_open_input(&reader->format, name, nullptr, nullptr);
    if (result < 0)
        return fail(std::string("cannot read ") + name + ": " + averror(result), nullptr);
    // Probing reads ahead where the header leaves parameters unknown, which fills in the width and
    // height checked below.
    result = avformat_find_stream_info(reader->format, nullptr);
    if (result < 0)
        return fail(std::string("cannot read ") + name + ": " + averror(result), nullptr);
    const AVCodec* decoder = nullptr;
    // Also hands back the decoder for the chosen stream.
    reader->stream = av_find_best_stream(reader->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (reader->stream < 0 || !decoder)
        return fail(std::string(name) + " holds no video that can be decoded", nullptr);
    const AVStream* stream = reader->format->streams[reader->stream];
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0)
        return fail(std::string(name) + ": the video has no size", nullptr);
    reader->context = avcodec_alloc_context3(decoder);
    reader->frame = av_frame_alloc();
    reader->packet = av_packet_alloc();
    if (!reader->context || !reader->frame || !reader->packet)
        return fail("out of memory", nullptr);
    // 0 lets libavcodec choose the thread count from the cores.
    reader->context->thread_count = 0;
    result = avcodec_parameters_to_context(reader->context, stream->codecpar);
    if (result >= 0)
        result = avcodec_open2(reader->context, decoder, nullptr);
    if (result < 0)
        return fail(std::string("cannot decode ") + name + ": " + averror(result), nullptr);
    // nb_frames is used when the container states it; otherwise countPackets reads the whole file
    // once more.
    reader->frameCount =
        stream->nb_frames > 0 ? stream->nb_frames : countPackets(name, reader->stream);
    if (reader->frameCount < 0)
        return fail(std::string("cannot read ") + name, nullptr);
    return reader.release();
}

// Fills `info` from the stream's parameters without decoding. The rate prefers avg_frame_rate over
// r_frame_rate, and an unknown rate becomes 0/1. Codec and container names are mapped back to the
// names the writer takes.
MOVIE_SERVER_EXPORT int32_t movieServerReaderInfo(void* handle, MovieServerInfo* info) {
    const auto* reader = static_cast<const Reader*>(handle);
    if (!reader || !info)
        return fail("no movie", -1);
    const AVStream* stream = reader->format->streams[reader->stream];
    const AVCodecParameters* parameters = stream->codecpar;
    *info = MovieServerInfo{};
    info->width = parameters->width;
    info->height = parameters->height;
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    info->rateNumerator = rate.num > 0 && rate.den > 0 ? rate.num : 0;
    info->rateDenominator = rate.num > 0 && rate.den > 0 ? rate.den : 1;
    info->frameCount = reader->frameCount;
    const AVPixFmtDescriptor* pixels =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format));
    // Taken from the stream's pixel format; a format without a descriptor reads as no alpha.
    info->alpha = pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0;

    std::string codec = avcodec_get_name(parameters->codec_id);
    // FFmpeg names every ProRes "prores"; the 4444 and XQ profiles report as prores4444 so the
    // name can be passed back to the writer.
    if (parameters->codec_id == AV_CODEC_ID_PRORES &&
        (parameters->profile == FF_PROFILE_PRORES_4444 ||
         parameters->profile == FF_PROFILE_PRORES_XQ))
        codec = "prores4444";
    std::string container = reader->format->iformat->name;
    // The QuickTime/MP4 demuxer's name is a comma list beginning "mov,"; rfind at position 0 tests
    // that prefix.
    if (container.rfind("mov,", 0) == 0) {
        // One demuxer reads both: the file's brand tells QuickTime from MP4.
        const AVDictionaryEntry* brand =
            av_dict_get(reader->format->metadata, "major_brand", nullptr, 0);
        // A brand starting "qt" marks QuickTime; any other brand, or none, reports mp4.
        container = brand && std::strncmp(brand->value, "qt", 2) == 0 ? "mov" : "mp4";
    } else if (container.rfind("matroska", 0) == 0) {
        container = "matroska";
    } else if (const std::string::size_type comma = container.find(',');
               comma != std::string::npos) {
        // Other comma lists keep only the first name: "x,y" becomes "x".
        container.resize(comma);
    }
    // snprintf cuts the name to the field's size and always terminates it.
    std::snprintf(info->codec, sizeof info->codec, "%s", codec.c_str());
    std::snprintf(info->container, sizeof info->container, "%s", container.c_str());
    return 0;
}

// Decodes the next frame into `pixels` as 8-bit BGRA, or RGBA when rgbaOrder is set, with `stride`
// bytes per row. It returns 0 for a frame, 1 at the end and -1 on failure. On EAGAIN it feeds one
// packet of the video stream, or the flush at end of file, and tries again.
MOVIE_SERVER_EXPORT int32_t movieServerReadFrame(void* handle, uint8_t* pixels, int32_t stride,
                                                 int32_t rgbaOrder) {
    startCall();
    auto* reader = static_cast<Reader*>(handle);
    if (!reader || !pixels)
        return fail("no movie", -1);
    // Built before decoding, so errors name the frame being read, counted from 0.
    const std::string where = reader->name + ", frame " + std::to_string(reader->framesRead);
    for (;;) {
        int result = avcodec_receive_frame(reader->context, reader->frame);
        if (result == 0)
            break;
        if (result == AVERROR_EOF)
            return 1;
        if (result != AVERROR(EAGAIN))
            return fail("cannot decode " + where + ": " + averror(result), -1);
        // Once the flush has been sent, EAGAIN means no frame will follow, so it is taken as the
        // end.
        if (reader->draining)
            return 1;
        for (;;) {
            // Packets of other streams are unreferenced and skipped.
            result = av_read_frame(reader->format, reader->packet);
            if (result < 0) {
                // At end of file or a read error, a null packet flushes the decoder so its
                // buffered frames still come out.
                reader->draining = true;
                result = avcodec_send_packet(reader->context, nullptr);
                break;
            }
            if (reader->packet->stream_index == reader->stream) {
                result = avcodec_send_packet(reader->context, reader->packet);
                av_packet_unref(reader->packet);
                break;
            }
            av_packet_unref(reader->packet);
        }
        // A send reporting EOF is not a failure; the receive at the top of the loop then reports
        // the end.
        if (result < 0 && result != AVERROR_EOF)
            return fail("cannot decode " + where + ": " + averror(result), -1);
    }
    AVFrame* frame = reader->frame;
    const AVCodecParameters* parameters = reader->format->streams[reader->stream]->codecpar;
    // The caller's buffer is sized from the stream's width and height, so a frame of another size
    // is refused instead of being written past it.
    if (frame->width != parameters->width || frame->height != parameters->height) {
        av_frame_unref(frame);
        return fail(where + " changes the size of the movie", -1);
    }
    const AVPixelFormat source = static_cast<AVPixelFormat>(frame->format);
    const AVPixelFormat target = rgbaOrder ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA;
    // The converter is reused while size, formats and flags stay the same, and rebuilt when
    // rgbaOrder or the source format changes.
    reader->scaler = sws_getCachedContext(
        reader->scaler, frame->width, frame->height, source, frame->width, frame->height, target,
        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!reader->scaler) {
        av_frame_unref(frame);
        return fail("cannot convert " + where + " from " + std::string(av_get_pix_fmt_name(source)),
                    -1);
    }
    const AVPixFmtDescriptor* sourceDescription = av_pix_fmt_desc_get(source);
    if (sourceDescription && !(sourceDescription->flags & AV_PIX_FMT_FLAG_RGB)) {
        // The frame's tag, else the container's; untagged video is taken as BT.601, as players
        // do for it.
        const AVColorSpace space = frame->colorspace != AVCOL_SPC_UNSPECIFIED
                                       ? frame->colorspace
                                       : parameters->color_space;
        // Only BT.709 gets the 709 matrix; every other space, untagged included, gets swscale's
        // default BT.601 matrix.
        const int matrix = space == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
        const int* coefficients = sws_getCoefficients(matrix);
        // Source range is full for JPEG-range frames and limited otherwise; the destination is
        // full range because the output is RGB.
        sws_setColorspaceDetails(reader->scaler, coefficients,
                                 frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
    }
    uint8_t* target0[1] = {pixels};
    const int targetStride[1] = {stride};
    sws_scale(reader->scaler, frame->data, frame->linesize, 0, frame->height, target0,
              targetStride);
    // A source without alpha reads as opaque.
    if (!sourceDescription || !(sourceDescription->flags & AV_PIX_FMT_FLAG_ALPHA))
        for (int y = 0; y < frame->height; ++y) {
            // Alpha is byte 3 of each pixel in both BGRA and RGBA, so one loop serves both orders.
            uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * stride;
            for (int x = 0; x < frame->width; ++x)
                row[x * 4 + 3] = 255;
        }
    // Unreferencing hands the frame's buffers back to the decoder before the next call.
    av_frame_unref(frame);
    ++reader->framesRead;
    return 0;
}

// Frees the decoder, the demuxer and the converter together; deleting a null handle does nothing.
MOVIE_SERVER_EXPORT void movieServerCloseReader(void* handle) {
    delete static_cast<Reader*>(handle);
}
