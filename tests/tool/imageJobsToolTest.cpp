// `foundation image convert` with several inputs and an output directory, in one or several
// threads (--jobs): each output is the one the single-file form gives for its input, named after
// it; a failed input is named, leaves nothing behind (an older output of the same name stays as
// it was) and does not stop the others; and the usage errors of the form.
#include "tests/testing/imagePattern.h"
#include "tests/testing/runProgram.h"
#include "tests/testing/scopedVariable.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace foundation::testing;

namespace {

// Reads the file in binary mode, so outputs are compared byte for byte with no newline
// translation.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects the bare names of the directory's entries into a set, so the tests check exactly which
// outputs exist, in any order, and any extra file such as a leftover fails them;
// std::filesystem::directory_iterator throws if the directory does not exist.
std::set<std::string> namesIn(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// Each test gets a fresh working directory with the five inputs and empty out and single
// directories, and a separate TMPDIR whose emptiness is checked.
class ImageJobsTool : public ::testing::Test {
protected:
    // gtest builds a new fixture for every test, so the inputs are remade each time; the members
    // are initialised before this body runs, which lets it use kInputs and fDir.
    ImageJobsTool() {
        std::filesystem::create_directory(fDir.path() / "out");
        std::filesystem::create_directory(fDir.path() / "single");
        // The inputs, in several formats, made by ImageMagick from patterns of their own sizes.
        for (size_t i = 0; i < kInputs.size(); ++i) {
            // Input i is (40 + 9i) x (30 + 5i): a.png is 40 x 30 and e.tiff 76 x 50, so an output
            // made from the wrong input cannot match its single-file counterpart.
            const PamImage pattern = patternImage(40 + 9 * int(i), 30 + 5 * int(i), 4, 255);
            const std::string pam = fDir.file("pattern" + std::to_string(i) + ".pam");
            writeNetpbm(pam, pattern, false);
            const ProgramResult made =
                runProgram("convert", {pam, fDir.file(kInputs[i])}, fDir.path());
            EXPECT_EQ(made.status, 0) << "ImageMagick's convert is needed: " << made.err;
        }
    }
    // Runs the tool inside the test's directory, so names like out/a.png resolve there, with
    // TMPDIR pointed at fTemporaries so that a leftover temporary file fails the emptiness checks.
    ProgramResult run(const std::vector<std::string>& args) {
        return runProgram(FOUNDATION_TOOL, args, fDir.path(), {},
                          {"TMPDIR=" + fTemporaries.path().string()});
    }
    // For example, options {--format, png} and inputs {a.png, b.tif} give image convert --format
    // png a.png b.tif out.
    std::vector<std::string> convertArgs(const std::vector<std::string>& options,
                                         const std::vector<std::string>& inputs,
                                         const std::string& directory = "out") {
        std::vector<std::string> args{"image", "convert"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.push_back(directory);
        return args;
    }

    // The double extension and the four-letter one check that only the last extension is replaced:
    // under --format tif, d.pam.png gives d.pam.tif and e.tiff gives e.tif.
    const std::vector<std::string> kInputs{"a.png", "b.tif", "c.sgi", "d.pam.png", "e.tiff"};
    // FOUNDATION_IMAGE_SERVER is held with no value for each test's lifetime, so the runner's own
    // setting cannot change the results.
    ScopedVariable fNoServer{"FOUNDATION_IMAGE_SERVER", nullptr};
    TempDirectory fDir{"imageJobsTool"};
    TempDirectory fTemporaries{"imageJobsToolTmp"};
};

TEST_F(ImageJobsTool, EachOutputIsTheSingleFileConversion) {
    struct Case {
        const char* format;
        const char* jobs; // nullptr: no --jobs
        std::vector<std::string> outputs;
    };
    // Format PNG in capitals still names outputs .png, --jobs 0 is accepted, and quon writes .iff
    // files.
    const Case cases[] = {
        {"png", nullptr, {"a.png", "b.png", "c.png", "d.pam.png", "e.png"}},
        {"PNG", "2", {"a.png", "b.png", "c.png", "d.pam.png", "e.png"}},
        {"tif", "0", {"a.tif", "b.tif", "c.tif", "d.pam.tif", "e.tif"}},
        {"quon", "4", {"a.iff", "b.iff", "c.iff", "d.pam.iff", "e.iff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " --jobs " + (c.jobs ? c.jobs : "none"));
        // Clears the previous case's outputs so namesIn sees only this case's; the last case's
        // .iff files stay for the check after the loop.
        std::filesystem::remove_all(fDir.path() / "out");
        std::filesystem::create_directory(fDir.path() / "out");
        std::vector<std::string> options{"--format", c.format};
        if (c.jobs)
            options.insert(options.end(), {"--jobs", c.jobs});
        const ProgramResult many = run(convertArgs(options, kInputs));
        ASSERT_EQ(many.status, 0) << many.err;
        EXPECT_EQ(many.out, "");
        EXPECT_EQ(many.err, "");
        // One output per input, named from it, and nothing else: a stray partial or temporary file
        // in out fails here.
        EXPECT_EQ(namesIn(fDir.path() / "out"),
                  std::set<std::string>(c.outputs.begin(), c.outputs.end()));
        for (size_t i = 0; i < kInputs.size(); ++i) {
            SCOPED_TRACE(kInputs[i]);
            const std::string single = "single/" + c.outputs[i];
            ASSERT_EQ(run({"image", "convert", "--format", c.format, kInputs[i], single}).status,
                      0);
            const std::string mine = "out/" + c.outputs[i];
            // For these formats the two files must be identical, so the number of threads cannot
            // change what is written.
            if (std::string(c.format) != "quon") {
                EXPECT_EQ(contents(fDir.path() / mine), contents(fDir.path() / single));
                continue;
            }
            // Our IFF images carry the time of writing: compare their pixels, as PNG.
            ASSERT_EQ(run({"image", "convert", mine, "mine.png"}).status, 0);
            ASSERT_EQ(run({"image", "convert", single, "single.png"}).status, 0);
            EXPECT_EQ(contents(fDir.path() / "mine.png"), contents(fDir.path() / "single.png"));
        }
    }
    // The pixels are the inputs' own (the single-file form is checked against ImageMagick
    // elsewhere; one input here too, so that the comparison above cannot pass on two wrongs).
    ASSERT_EQ(run({"image", "convert", "out/a.iff", "a-back.png"}).status, 0);
    // out/a.iff is left by the last case, quon; pam:- makes ImageMagick write PAM to standard
    // output for decodeNetpbm.
    const ProgramResult back = runProgram("convert", {"a-back.png", "pam:-"}, fDir.path());
    ASSERT_EQ(back.status, 0);
    const PamImage decoded = decodeNetpbm(back.out);
    // a.png is input 0 of the constructor's formula, so its samples come from patternImage(40, 30,
    // 4, 255).
    const PamImage pattern = patternImage(40, 30, 4, 255);
    ASSERT_EQ(decoded.width, pattern.width);
    ASSERT_EQ(decoded.height, pattern.height);
    EXPECT_EQ(decoded.samples, pattern.samples);
    EXPECT_TRUE(std::filesystem::is_empty(fTemporaries.path()));
}

TEST_F(ImageJobsTool, OneInputIntoAnExistingDirectory) {
    const ProgramResult one = run({"image", "convert", "--format", "tiff", "a.png", "out"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(namesIn(fDir.path() / "out"), std::set<std::string>{"a.tiff"});
}

TEST_F(ImageJobsTool, FailedInputsAreNamedLeaveNothingAndDoNotStopTheOthers) {
    std::ofstream(fDir.file("junk.png")) << "not an image";
    // An older output of a failing input stays as it was.
    std::ofstream(fDir.file("out/junk.iff")) << "older";
    // Each pass first removes a.iff and b.iff, so finding them proves this pass wrote them;
    // junk.iff is never removed and must still read older after both passes.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        std::filesystem::remove(fDir.path() / "out" / "a.iff");
        std::filesystem::remove(fDir.path() / "out" / "b.iff");
        const ProgramResult r = run(convertArgs({"--format", "iff", "--jobs", jobs},
                                                {"a.png", "junk.png", "missing.png", "b.tif"}));
        // Status 1 marks failed inputs, unlike the status 2 of the usage errors below.
        EXPECT_EQ(r.status, 1);
        // junk.png exists but is no image and is reported as cannot read, while the absent
        // missing.png is reported as cannot open.
        EXPECT_NE(r.err.find("foundation image convert: cannot read junk.png"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("foundation image convert: cannot open missing.png"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("foundation image convert: 2 of 4 inputs failed\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("a.png"), std::string::npos) << r.err;
        EXPECT_EQ(namesIn(fDir.path() / "out"),
                  (std::set<std::string>{"a.iff", "b.iff", "junk.iff"}));
        EXPECT_EQ(contents(fDir.path() / "out" / "junk.iff"), "older");
        EXPECT_TRUE(std::filesystem::is_empty(fTemporaries.path()));
    }
}

TEST_F(ImageJobsTool, OutputsGetTheUsualPermissions) {
    // As a file the single-file form creates: 0666 less the umask (the runner's umask, 022),
    // not the 0600 of a temporary file.
    ASSERT_EQ(run(convertArgs({"--format", "png"}, {"a.png", "b.tif"})).status, 0);
    ASSERT_EQ(run({"image", "convert", "a.png", "single/a.png"}).status, 0);
    struct stat mine {
    }, single{};
    ASSERT_EQ(stat(fDir.file("out/a.png").c_str(), &mine), 0);
    ASSERT_EQ(stat(fDir.file("single/a.png").c_str(), &single), 0);
    // Only the permission bits are compared, since st_mode also holds the file type bits.
    EXPECT_EQ(mine.st_mode & 0777, single.st_mode & 0777);
}

TEST_F(ImageJobsTool, UsageErrors) {
    // more must exist for more/../a.png to resolve to a.png, so the last case fails on the shared
    // output name and not on a missing input.
    std::filesystem::create_directory(fDir.path() / "more");
    // Each case misuses one part of the several-input form: no --format, an unknown format, --jobs
    // not a number or too large, --jobs with only IN and OUT, an OUTDIR that does not exist,
    // standard input among the inputs, or two inputs mapping to one output.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"a.png", "b.tif", "out"}, "give --format FORMAT for the outputs in OUTDIR"},
        {{"--format", "bmp", "a.png", "b.tif", "out"}, "unknown format \"bmp\""},
        {{"--format", "png", "--jobs", "x", "a.png", "b.tif", "out"}, "bad --jobs \"x\""},
        {{"--format", "png", "--jobs", "5000", "a.png", "b.tif", "out"}, "bad --jobs \"5000\""},
        {{"--format", "png", "--jobs", "2", "a.png", "x.png"},
         "--jobs is for several INPUTs and an OUTDIR"},
        {{"--format", "png", "a.png", "b.tif", "nowhere"}, "OUTDIR \"nowhere\" is not a directory"},
        {{"--format", "png", "a.png", "-", "out"},
         "standard input cannot be one of several inputs"},
        {{"--format", "png", "a.png", "more/../a.png", "out"},
         "\"a.png\" and \"more/../a.png\" would both be written to out/a.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args{"image", "convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = run(args);
        // Usage errors exit 2, and rfind(text, 0) == 0 checks that the message starts standard
        // error.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(std::string("foundation image convert: ") + c.message, 0), 0u)
            << r.err;
        // out must stay empty after every case, so no output of a valid input such as a.png is
        // left behind.
        EXPECT_TRUE(namesIn(fDir.path() / "out").empty());
    }
}

} // namespace
