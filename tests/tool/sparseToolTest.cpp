// `foundation sparse info|solve` run as a user runs them, on Matrix Market files written here.
#include "tests/testing/runProgram.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using foundation::testing::ProgramResult;
using foundation::testing::runProgram;
using foundation::testing::TempDirectory;

// A symmetric positive definite tridiagonal system (4 on the diagonal, 1 beside it) and two
// right-hand sides.
const char* const kMatrix = "%%MatrixMarket matrix coordinate real symmetric\n"
                            "% tridiagonal\n3 3 5\n1 1 4\n2 1 1\n2 2 4\n3 2 1\n3 3 4\n";
// Matrix Market arrays are listed column by column, so the two right-hand sides are (1, 2, 3) and
// (0, 1, 0).
const char* const kRightHandSides = "%%MatrixMarket matrix array real general\n3 2\n1\n2\n3\n0\n"
                                    "1\n0\n";

class SparseTool : public ::testing::Test {
protected:
    // Both inputs are written before any test body runs, so every test can refer to A.mtx and
    // B.mtx by relative name.
    SparseTool() : fDir("sparseTool") {
        TempDirectory::write(fDir.file("A.mtx"), kMatrix);
        TempDirectory::write(fDir.file("B.mtx"), kRightHandSides);
    }
    ProgramResult run(const std::vector<std::string>& args) {
        // Running inside the temporary directory makes the relative file names in each test's
        // arguments resolve to the files written there.
        return runProgram(FOUNDATION_TOOL, args, fDir.path());
    }
    TempDirectory fDir;
};

} // namespace

TEST_F(SparseTool, InfoDescribesTheMatrix) {
    const ProgramResult r = run({"sparse", "info", "A.mtx"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The file stores 5 entries, but the 2 off-diagonal ones are mirrored, giving 7 of 9 cells: a
    // density of 7/9 = 0.777778.
    EXPECT_EQ(r.out, "size: 3 x 3\nentries: 7 (density 0.777778)\nfile: coordinate real "
                     "symmetric\nsymmetric: yes\ndiagonal entries: 3\n");
    const ProgramResult json = run({"sparse", "info", "--json", "A.mtx"});
    EXPECT_EQ(json.status, 0);
    // Only the size and entry-count fields are pinned, so other fields may be added to the JSON or
    // reordered.
    EXPECT_NE(json.out.find("\"rows\": 3, \"columns\": 3, \"entries\": 7"), std::string::npos);
}

TEST_F(SparseTool, PictureShowsThePattern) {
    const ProgramResult r = run({"sparse", "info", "A.mtx", "--picture", "pattern.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // ImageMagick reads the PNG back as 8-bit grey: black where there is an entry.
    const ProgramResult grey =
        runProgram("convert", {fDir.file("pattern.png"), "-depth", "8", "gray:-"}, fDir.path());
    // ImageMagick is an outside dependency; the message says so when `convert` is absent or fails.
    ASSERT_EQ(grey.status, 0) << "ImageMagick's convert is needed: " << grey.err;
    // The length is given explicitly because the expected bytes contain NULs, which would end a C
    // string early.
    EXPECT_EQ(grey.out, std::string("\0\0\xff\0\0\0\xff\0\0", 9));
}

TEST_F(SparseTool, SolveWritesTheSolutionWithEveryMethod) {
    // The exact solution of the first system is (5, 8, 19) / 28, of the second (-2, 8, -2) / 28.
    const double expected[] = {5.0 / 28, 8.0 / 28, 19.0 / 28, -2.0 / 28, 8.0 / 28, -2.0 / 28};
    for (const char* method : {"cholesky", "lu", "qr", "cg"}) {
        SCOPED_TRACE(method);
        const ProgramResult r =
            run({"sparse", "solve", "A.mtx", "B.mtx", "X.mtx", "--method", method});
        ASSERT_EQ(r.status, 0) << r.err;
        // `rfind` from position 0 only matches at the start, so this checks that the output begins
        // with the prefix.
        EXPECT_EQ(r.out.rfind("residual: ", 0), 0u) << r.out;
        // Skips the 10 characters of "residual: " and parses the number that follows.
        EXPECT_LT(std::strtod(r.out.c_str() + 10, nullptr), 1e-14);
        std::istringstream x(TempDirectory::read(fDir.file("X.mtx")));
        std::string banner;
        std::getline(x, banner);
        EXPECT_EQ(banner, "%%MatrixMarket matrix array real general");
        int rows = 0, columns = 0;
        x >> rows >> columns;
        ASSERT_EQ(rows, 3);
        ASSERT_EQ(columns, 2);
        for (double want : expected) {
            double got = 0.0;
            x >> got;
            // The tolerance of 1e-15 holds each method, cg included, to near machine precision on
            // this small system.
            EXPECT_NEAR(got, want, 1e-15);
        }
    }
}

TEST_F(SparseTool, FailuresNameTheCauseAndExitWithTheirCode) {
    TempDirectory::write(fDir.file("bad.mtx"),
                         "%%MatrixMarket matrix coordinate real general\n3 3 2\n1 1 1\n");
    // The second diagonal entry is −1, so this diagonal matrix is not positive definite.
    TempDirectory::write(fDir.file("indefinite.mtx"),
                         "%%MatrixMarket matrix coordinate real general\n3 3 3\n1 1 1\n2 2 -1\n"
                         "3 3 1\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"sparse", "info", "bad.mtx"}, 1, "bad.mtx: line 4: the file ends after 1 of 2 entries"},
        {{"sparse", "info", "missing.mtx"}, 1, "cannot open missing.mtx"},
        {{"sparse", "solve", "indefinite.mtx", "B.mtx", "X.mtx"},
         1,
         "not positive definite: the factorisation failed at column 1"},
        {{"sparse", "solve", "A.mtx", "B.mtx"}, 2, "expected A.mtx B.mtx X.mtx"},
        {{"sparse", "solve", "A.mtx", "B.mtx", "X.mtx", "--method", "svd"},
         2,
         "unknown method \"svd\""},
        {{"sparse", "info", "--frobnicate", "A.mtx"}, 2, "unknown option --frobnicate"},
        {{"sparse", "transpose"}, 2, "unknown command \"transpose\""},
    };
    // Exit code 1 marks failures reading or solving, and 2 marks usage errors; each message is
    // matched as a substring.
    for (const Case& c : cases) {
        // The command and last argument label each case in a failure report.
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        const ProgramResult r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The commands are a module the tool opens at run time (installed with the sparse library):
// without it the tool still knows the group and says what is missing, whatever the command.
TEST_F(SparseTool, MissingModuleIsReported) {
    // The variable points into a directory that does not exist, so loading the module fails.
    const std::vector<std::string> missing = {"FOUNDATION_SPARSE_COMMANDS=" +
                                              fDir.file("none/sparseCommands.so")};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sparse", "info", "A.mtx"},
          std::vector<std::string>{"sparse", "solve", "A.mtx", "B.mtx", "X.mtx"},
          std::vector<std::string>{"sparse", "--help"}}) {
        // args[1] is the command, or --help for the last case.
        SCOPED_TRACE(args[1]);
        const ProgramResult r = runProgram(FOUNDATION_TOOL, args, fDir.path(), "", missing);
        EXPECT_EQ(r.status, 1);
        // Even --help prints nothing on standard output when the module cannot be loaded.
        EXPECT_EQ(r.out, "");
        // The message must start with this text; the parenthesis goes on to give the detail,
        // checked next for the package name.
        EXPECT_EQ(r.err.rfind("foundation sparse: sparse matrix support is not installed (", 0), 0u)
            << r.err;
        EXPECT_NE(r.err.find("libfoundation-sparse1"), std::string::npos) << r.err;
    }
    // A file that is not a module at all: the loader's reason is in the message.
    TempDirectory::write(fDir.file("sparseCommands.so"), "not a module");
    const ProgramResult text =
        runProgram(FOUNDATION_TOOL, {"sparse", "info", "A.mtx"}, fDir.path(), "",
                   {"FOUNDATION_SPARSE_COMMANDS=" + fDir.file("sparseCommands.so")});
    EXPECT_EQ(text.status, 1);
    // The message names the file that failed to load, right after "not installed (".
    EXPECT_NE(text.err.find("not installed (" + fDir.file("sparseCommands.so")), std::string::npos)
        << text.err;
    // A shared object without the entry point (the core library, beside the tool's directory).
    const std::string library =
        (std::filesystem::path(FOUNDATION_TOOL).parent_path().parent_path() / "lib" /
         "libfoundation.so.1")
            .string();
    const ProgramResult other =
        runProgram(FOUNDATION_TOOL, {"sparse", "info", "A.mtx"}, fDir.path(), "",
                   {"FOUNDATION_SPARSE_COMMANDS=" + library});
    EXPECT_EQ(other.status, 1);
    // Here the file loads as a shared object but lacks the entry point, which gives a message
    // different from "not installed". It is compared whole.
    EXPECT_EQ(other.err, "foundation sparse: " + library +
                             " is not the sparse commands' module (its entry point is missing)\n");
}
