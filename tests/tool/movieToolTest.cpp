// `foundation movie` run as a user runs it, as a separate process that finds the movie module
// beside the library: frames made by ffmpeg become a movie that ffprobe reads as stated, info
// tells what ffmpeg made, and the usage errors and failures give their exit codes and leave no
// movie behind.
#include "tests/testing/runProgram.h"
#include "tests/testing/scopedVariable.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace foundation::testing;

namespace {

// The texts of `parts` one after the other (chains of std::string `+` make g++ 12 at -O3 warn
// falsely about overlapping copies).
template <typename... Parts> std::string concat(const Parts&... parts) {
    // Appending each part to one string keeps the text of every part in order and avoids the `+`
    // chains the note above describes.
    std::string out;
    (out.append(parts), ...);
    return out;
}

// Each test gets its own temporary directory, and every program, whether the tool, ffmpeg or
// ffprobe, runs inside it. Relative names such as out.mkv or big.png therefore refer to files in
// that directory.
class MovieTool : public ::testing::Test {
protected:
    ProgramResult run(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {}) {
        // The working directory is the temporary one, so relative arguments and outputs resolve
        // there. `environment` adds variables for this call only, which is how the missing-module
        // row points the tool elsewhere.
        return runProgram(FOUNDATION_TOOL, args, fDir.path(), {}, environment);
    }
    // Returns the full path of `name` inside the test directory; no file is created.
    std::string file(const std::string& name) const { return fDir.file(name); }
    // `count` PNG frames of ffmpeg's test pattern, f0.png, f1.png...
    std::vector<std::string> makeFrames(int count, const std::string& size) {
        // Paths are returned in frame order, so callers can pass them straight to `movie make` as
        // its FRAME... arguments.
        std::vector<std::string> names;
        for (int k = 0; k < count; ++k) {
            // Frame k is written to f<k>.png, so a second call with a smaller count overwrites the
            // same names.
            names.push_back(file(concat("f", std::to_string(k), ".png")));
            // At one frame per second, `select=eq(n\,k)` keeps the k-th picture of the moving test
            // pattern, so the frames differ from one another. The backslash escapes the comma,
            // which would otherwise split the filter graph.
            const ProgramResult made = runProgram("ffmpeg",
                                                  {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                   concat("testsrc2=s=", size, ":r=1"), "-vf",
                                                   concat("select=eq(n\\,", std::to_string(k), ")"),
                                                   "-frames:v", "1", names.back()},
                                                  fDir.path());
            // This is EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions
            // that return void. A failed frame is reported, and the test then fails later when the
            // tool reads the frame.
            EXPECT_EQ(made.status, 0) << made.err;
        }
        return names;
    }

    // Declared before fDir, so it is set up first and restored last. It is built with nullptr for
    // FOUNDATION_MOVIE_SERVER, so the tool runs are not steered by that variable; only a row that
    // passes it through `run` sets it.
    ScopedVariable fNoServer{"FOUNDATION_MOVIE_SERVER", nullptr};
    TempDirectory fDir{"movieTool"};
};

TEST_F(MovieTool, MakesAMovieFfprobeReads) {
    // The option forms `--fps 23.976` and `--codec=ffv1` are both used here, so both the
    // separate-value and the `=` spellings are exercised.
    std::vector<std::string> args{"movie", "make", "--fps", "23.976", "--codec=ffv1"};
    const std::vector<std::string> frames = makeFrames(5, "40x30");
    args.insert(args.end(), frames.begin(), frames.end());
    // The output is the last argument; every argument between the options and it is taken as a
    // frame.
    args.push_back(file("out.mkv"));
    const ProgramResult made = run(args);
    ASSERT_EQ(made.status, 0) << made.err;
    const ProgramResult probed =
        runProgram("ffprobe",
                   {"-v", "error", "-count_packets", "-show_entries",
                    "stream=codec_name,width,height,avg_frame_rate,nb_read_packets", "-of",
                    "csv=p=0", file("out.mkv")},
                   fDir.path());
    // 23.976 fps is stored as the exact NTSC rate 24000/1001. Counting packets gives 5, one per
    // frame.
    EXPECT_EQ(probed.out, "ffv1,40,30,24000/1001,5\n");

    // `info` is given the relative name, and the JSON echoes it back as "out.mkv". The duration is
    // 5 frames × 1001/24000 s = 0.2085416…, printed as 0.208542.
    const ProgramResult described = run({"movie", "info", "--json", "out.mkv"});
    ASSERT_EQ(described.status, 0) << described.err;
    EXPECT_EQ(described.out,
              "{\"file\": \"out.mkv\", \"container\": \"matroska\", \"codec\": \"ffv1\", "
              "\"width\": 40, \"height\": 30, \"frames\": 5, \"rate\": \"24000/1001\", "
              "\"fps\": 23.976, \"duration\": 0.208542, \"alpha\": false}\n");
}

// --fit scales a frame of another size to the first frame's, as `image zoom` would: the lossless
// movie decodes (by ffmpeg) to the zoomed frame exactly. Without it the same frames fail.
TEST_F(MovieTool, FitScalesFramesToTheFirstFramesSize) {
    const std::vector<std::string> frames = makeFrames(2, "32x24");
    // Without a select filter or a rate, this writes only the first 48x40 picture of the test
    // pattern.
    const ProgramResult other = runProgram("ffmpeg",
                                           {"-v", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc2=s=48x40", "-frames:v", "1", file("big.png")},
                                           fDir.path());
    ASSERT_EQ(other.status, 0) << other.err;
    const ProgramResult refused =
        run({"movie", "make", "--codec", "ffv1", frames[0], "big.png", frames[1], "out.mkv"});
    // Status 1 marks a failure while making the movie; usage errors below use 2.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("big.png is 48x40, the movie is 32x24 (as "), std::string::npos)
        << refused.err;
    // The refused run must not leave a partial out.mkv, which would also make the next step's
    // checks meaningless.
    EXPECT_FALSE(std::filesystem::exists(file("out.mkv")));

    const ProgramResult made = run(
        {"movie", "make", "--codec", "ffv1", "--fit", frames[0], "big.png", frames[1], "out.mkv"});
    ASSERT_EQ(made.status, 0) << made.err;
    const ProgramResult probed = runProgram("ffprobe",
                                            {"-v", "error", "-count_packets", "-show_entries",
                                             "stream=codec_name,width,height,nb_read_packets",
                                             "-of", "csv=p=0", file("out.mkv")},
                                            fDir.path());
    // The middle frame was scaled rather than dropped: 3 frames come out, all at the first frame's
    // 32x24.
    EXPECT_EQ(probed.out, "ffv1,32,24,3\n");
    // The tool's own zoom gives the reference picture that --fit must reproduce.
    ASSERT_EQ(run({"image", "zoom", "big.png", "zoomed.png", "32x24"}).status, 0);
    // Decodes only the first frame of whatever `input` selects to packed 8-bit RGB on standard
    // output ("-"), so pictures can be compared byte for byte.
    const auto raw = [&](const std::vector<std::string>& input) {
        std::vector<std::string> args{"-v", "error"};
        args.insert(args.end(), input.begin(), input.end());
        args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        const ProgramResult decoded = runProgram("ffmpeg", args, fDir.path());
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        return decoded.out;
    };
    // n=1 is the movie's second frame, the one made from big.png.
    const std::string second = raw({"-i", file("out.mkv"), "-vf", "select=eq(n\\,1)"});
    // 32 × 24 pixels × 3 bytes = 2304 bytes, which confirms a whole frame at the movie's size.
    ASSERT_EQ(second.size(), 32u * 24u * 3u);
    EXPECT_EQ(second, raw({"-i", file("zoomed.png")}));
    // This guards against a comparison that would pass for any frame.
    EXPECT_NE(second, raw({"-i", file("out.mkv")})); // the first frame is another picture
}

// 16-bit frames (PNG that ffmpeg wrote at 16 bits) make an FFV1 movie of 16-bit RGB that ffmpeg
// decodes to the frames exactly; H.264 keeps its 8 bits.
TEST_F(MovieTool, SixteenBitFramesKeepTheirDepthInFfv1) {
    std::vector<std::string> frames;
    for (int k = 0; k < 3; ++k) {
        frames.push_back(file(concat("deep", std::to_string(k), ".png")));
        // After converting to rgb48be, geq adds position-dependent offsets, so the 16-bit samples
        // are not plain 8-bit values widened; an 8-bit round trip would not reproduce them
        // exactly.
        const ProgramResult made =
            runProgram("ffmpeg",
                       {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=40x30:r=1", "-vf",
                        concat("select=eq(n\\,", std::to_string(k),
                               "),format=rgb48be,geq=r='r(X,Y)*1.0"
                               "+X*3':g='g(X,Y)+Y*5':b='b(X,Y)+X*Y'"),
                        "-frames:v", "1", "-pix_fmt", "rgb48be", frames.back()},
                       fDir.path());
        ASSERT_EQ(made.status, 0) << made.err;
    }
    // This checks, through the tool itself, that the input really has 2 bytes per channel before
    // the movie is judged on keeping that depth.
    ASSERT_NE(run({"image", "info", frames[0]}).out.find("bytes per channel: 2"),
              std::string::npos);
    std::vector<std::string> args{"movie", "make", "--codec", "ffv1"};
    args.insert(args.end(), frames.begin(), frames.end());
    args.push_back(file("deep.mkv"));
    const ProgramResult made = run(args);
    ASSERT_EQ(made.status, 0) << made.err;
    const ProgramResult probed = runProgram(
        "ffprobe",
        {"-v", "error", "-show_entries", "stream=pix_fmt", "-of", "csv=p=0", file("deep.mkv")},
        fDir.path());
    // gbrp16le is planar 16-bit RGB, so FFV1 kept the frames' depth.
    EXPECT_EQ(probed.out, "gbrp16le\n");
    const auto raw = [&](const std::vector<std::string>& input) {
        std::vector<std::string> call{"-v", "error"};
        call.insert(call.end(), input.begin(), input.end());
        // Unlike the lambda in the fit test, this adds no -frames:v, so every frame of the input
        // is decoded, as 16-bit little-endian RGB.
        call.insert(call.end(), {"-f", "rawvideo", "-pix_fmt", "rgb48le", "-"});
        const ProgramResult decoded = runProgram("ffmpeg", call, fDir.path());
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        return decoded.out;
    };
    std::string frameBytes;
    for (const std::string& frame : frames)
        frameBytes += raw({"-i", frame});
    // 3 frames × 40 × 30 pixels × 6 bytes (three 2-byte channels) = 21600 bytes.
    ASSERT_EQ(frameBytes.size(), 3u * 40u * 30u * 6u);
    // EXPECT_TRUE on `==` is used instead of EXPECT_EQ, so a failure does not print both
    // 21600-byte strings.
    EXPECT_TRUE(raw({"-i", file("deep.mkv")}) == frameBytes);

    // Index 3 is the value after "--codec" (movie, make, --codec, ffv1). The last argument is the
    // output, so the same frames now go to an H.264 MP4.
    args[3] = "h264";
    args.back() = file("deep.mp4");
    ASSERT_EQ(run(args).status, 0);
    const ProgramResult h264 = runProgram(
        "ffprobe",
        {"-v", "error", "-show_entries", "stream=pix_fmt", "-of", "csv=p=0", file("deep.mp4")},
        fDir.path());
    // yuv420p has 8 bits per sample: H.264 output is reduced rather than refused.
    EXPECT_EQ(h264.out, "yuv420p\n");
}

TEST_F(MovieTool, FailuresAndUsageErrors) {
    const std::vector<std::string> frames = makeFrames(2, "32x32");
    // lavfi's test sources round sizes to even: odd ones are scaled to.
    for (const char* size : {"30x32", "31x32"}) {
        // `std::string(size, 2)` takes the first two characters, so "30x32" gives the scale
        // "30:32" and "31x32" gives "31:32". The file is then named after the full size, for
        // example 30x32.png.
        const std::string scale = concat(std::string(size, 2), ":32");
        const ProgramResult made = runProgram(
            "ffmpeg",
            {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=32x32", "-vf",
             concat("scale=", scale), "-frames:v", "1", file(concat(std::string(size), ".png"))},
            fDir.path());
        ASSERT_EQ(made.status, 0) << made.err;
    }
    // The text is not a movie, so `info` must report a read failure; the shell's status is not
    // checked.
    runProgram("sh", {"-c", "echo not a movie >damaged.mp4"}, fDir.path());
    struct Row {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // The usage errors exit with 2 and the failures with 1. Each message is matched as a substring
    // of standard error, so the trailing "(as " and ": " only pin the start of longer messages.
    const Row rows[] = {
        {"no verb", {"movie"}, 2, "expected make or info"},
        {"unknown codec",
         {"movie", "make", "--codec", "vp9", frames[0], "x.mp4"},
         2,
         "unknown codec \"vp9\""},
        {"bad rate",
         {"movie", "make", "--fps", "fast", frames[0], "x.mp4"},
         2,
         "bad frame rate \"fast\""},
        {"no output", {"movie", "make", frames[0]}, 2, "expected FRAME... and OUT"},
        {"frame of another size",
         {"movie", "make", frames[0], frames[1], "30x32.png", "x.mp4"},
         1,
         "30x32.png is 30x32, the movie is 32x32 (as "},
        {"unreadable frame",
         {"movie", "make", frames[0], "missing.png", "x.mp4"},
         1,
         "cannot read missing.png"},
        {"odd size for h264",
         {"movie", "make", "31x32.png", "x.mp4"},
         1,
         "needs an even width and height"},
        {"missing module",
         {"movie", "make", frames[0], "x.mp4"},
         1,
         "the movie module is not installed"},
        {"damaged movie", {"movie", "info", "damaged.mp4"}, 1, "cannot read damaged.mp4: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> environment;
        // Only this row gets the variable, pointing into a "none" directory that the test never
        // creates.
        if (std::string(row.what) == "missing module")
            environment.push_back(concat("FOUNDATION_MOVIE_SERVER=", file("none/movieServer.so")));
        const ProgramResult result = run(row.args, environment);
        EXPECT_EQ(result.status, row.status);
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    }
    // Checked once after all rows: none of the failing runs that named x.mp4 may have left it
    // behind.
    EXPECT_FALSE(std::filesystem::exists(file("x.mp4")));
}

} // namespace
