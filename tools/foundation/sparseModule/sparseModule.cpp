// `foundation sparse info|solve`: Matrix Market files through the sparse-matrix library. This is
// a module of its own (sparseCommands.so), which the tool opens at run time: the sparse library
// links SuiteSparse, parts of which are GPL, so the tool itself links none of it and runs without
// it; the module is installed with the sparse library. Its one entry point takes the words after
// "sparse" and answers the command's exit status.
#include "tools/foundation/cli.h"

#include <foundation/sparse/TmatrixMarket.h>
#include <foundation/sparse/TsparseMatrix.h>
#include <foundation/sparse/TsparseSolver.h>

#include <foundation/image/TimageFile.h>
#include <foundation/image/TpixelMap.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace foundation::tool {
namespace {

// Printed for help by sparseCommand; it promises the exit statuses 0, 1 and 2 that the functions
// below return through kExitOk, failure and usageError.
const char* const kSparseUsage =
    "usage: foundation sparse info FILE.mtx [--json] [--picture OUT.png]\n"
    "       foundation sparse solve A.mtx B.mtx X.mtx [--method cholesky|lu|qr|cg]\n"
    "\n"
    "info   prints the size, the stored entries, the form the file declares, whether the\n"
    "       matrix is symmetric and how full its diagonal is. --picture writes the pattern's\n"
    "       density as an image (at most 512 pixels a side; darker is denser; the format\n"
    "       follows OUT's extension).\n"
    "solve  solves A X = B (least squares for qr) for every column of B and writes X as a\n"
    "       Matrix Market array; prints the relative residual |A X - B| / |B|. The method is\n"
    "       cholesky by default (symmetric positive definite A); lu for general square A; qr\n"
    "       for least squares; cg for conjugate gradients. Progress goes to standard error.\n"
    "\n"
    "exit status: 0 done, 1 a file or the solve failed, 2 usage error.\n";

// These three tables are indexed directly by reader.format(), reader.field() and
// reader.symmetry(), so their order must follow the values those calls answer.
const char* const kFormats[] = {"coordinate", "array"};
const char* const kFields[] = {"real", "integer", "pattern"};
const char* const kSymmetries[] = {"general", "symmetric", "skew-symmetric"};

// The density picture: each pixel covers a block of rows and columns and is as dark as the share
// of entries it holds relative to the fullest block; any entry at all shows.
int writePicture(const TsparseMatrix& matrix, const std::string& path) {
    // Each side of the picture is the matrix's side, capped at 512 and raised to at least 1, so an
    // empty 0 x 0 matrix still gets a 1 x 1 white image.
    constexpr int32_t kSide = 512;
    const int32_t width = std::max(1, std::min(matrix.columns(), kSide));
    const int32_t height = std::max(1, std::min(matrix.rows(), kSide));
    std::vector<int64_t> counts(size_t(width) * size_t(height), 0);
    for (int32_t j = 0; j < matrix.columns(); ++j) {
        // Column j falls in pixel column j * width / columns; with 1000 columns and width 512,
        // column 999 maps to 999 * 512 / 1000 = 511, the last pixel. This division runs only
        // inside the loop, so it never divides by zero.
        const int64_t x = int64_t(j) * width / matrix.columns();
        for (int32_t k = matrix.columnStarts()[size_t(j)]; k < matrix.columnStarts()[size_t(j) + 1];
             ++k) {
            // Row indices map the same way onto height. The 64-bit product keeps index * 512 from
            // overflowing a 32-bit int.
            const int64_t y = int64_t(matrix.rowIndices()[size_t(k)]) * height / matrix.rows();
            ++counts[size_t(y) * size_t(width) + size_t(x)];
        }
    }
    // Raised to 1 so an all-empty picture does not divide by zero below.
    const int64_t fullest = std::max<int64_t>(1, *std::max_element(counts.begin(), counts.end()));
    TpixelMap map;
    map.setRGBA(true);
    if (map.setSize(width, height) != 0)
        return failure("sparse info", "cannot make the picture");
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int64_t c = counts[size_t(y) * size_t(width) + size_t(x)];
            // An empty block stays white (255). A full block goes to 0, and the rest fall between
            // 0 and 200. With fullest = 1000, a block holding one entry gives 200 - 0 = 200, so a
            // single entry still shows against the white.
            const uint32_t grey = c == 0 ? 255u : uint32_t(200 - 200 * c / fullest);
            // The same grey goes into the three low bytes, and 255 goes into the top byte, which
            // is the opaque alpha for the RGBA map set above.
            const Tpixel32 pixel = grey | (grey << 8) | (grey << 16) | (255u << 24);
            map.setPixel(x, y, 1, &pixel, false);
        }
    // The extension without its dot picks the format: "out.png" gives "png", and "out" gives ""
    // and falls back to "png" below.
    std::string format = std::filesystem::path(path).extension().string();
    if (!format.empty())
        format.erase(0, 1);
    TimageFile image;
    image.setAlpha(false);
    if (image.create(path.c_str(), width, height, kRLECompression,
                     format.empty() ? "png" : format.c_str()) != 0)
        return failure("sparse info", join("cannot write ", path));
    // On a failed write the image is still closed before returning; the close result is not
    // checked there, since the command already fails.
    if (image.writePixelMapRegion(0, 0, width - 1, height - 1, map) != 0) {
        image.close();
        return failure("sparse info", join("cannot write ", path));
    }
    if (image.close() != 0)
        return failure("sparse info", join("cannot write ", path));
    return kExitOk;
}

// Prints a report on one matrix, with --json choosing one JSON line over labelled lines, then
// optionally writes the picture.
int sparseInfo(const Args& operands, bool json, const std::string& picture) {
    if (operands.size() != 1)
        return usageError("sparse info", "expected one FILE.mtx");
    TmatrixMarket reader;
    TsparseMatrix matrix;
    if (reader.read(operands[0].c_str(), matrix) != 0)
        return failure("sparse info", reader.errorMessage());
    const bool symmetric = matrix.isSymmetric(0.0);
    int64_t diagonal = 0;
    // Counts the stored diagonal positions up to the shorter side: a 3 x 5 matrix checks (0,0),
    // (1,1) and (2,2).
    for (int32_t i = 0; i < std::min(matrix.rows(), matrix.columns()); ++i)
        diagonal += matrix.contains(i, i) ? 1 : 0;
    const double cells = double(matrix.rows()) * double(matrix.columns());
    // Stored entries over all cells: 4 entries in a 2 x 4 matrix give 0.5. A matrix with no cells
    // reports 0 rather than dividing by zero.
    const double density = cells > 0 ? double(matrix.nonZeros()) / cells : 0.0;
    if (json) {
        std::printf("{\"rows\": %d, \"columns\": %d, \"entries\": %lld, \"format\": \"%s\", "
                    "\"field\": \"%s\", \"symmetry\": \"%s\", \"symmetric\": %s, "
                    "\"diagonal\": %lld, \"density\": %.6g}\n",
                    matrix.rows(), matrix.columns(), static_cast<long long>(matrix.nonZeros()),
                    kFormats[reader.format()], kFields[reader.field()],
                    kSymmetries[reader.symmetry()], symmetric ? "true" : "false",
                    static_cast<long long>(diagonal), density);
    } else {
        std::printf("size: %d x %d\nentries: %lld (density %.6g)\nfile: %s %s %s\n"
                    "symmetric: %s\ndiagonal entries: %lld\n",
                    matrix.rows(), matrix.columns(), static_cast<long long>(matrix.nonZeros()),
                    density, kFormats[reader.format()], kFields[reader.field()],
                    kSymmetries[reader.symmetry()], symmetric ? "yes" : "no",
                    static_cast<long long>(diagonal));
    }
    // The picture is written after the report, so a failure here gives exit status 1 with the
    // report already printed.
    if (!picture.empty())
        return writePicture(matrix, picture);
    return kExitOk;
}

// Reads A and B, solves for every column of B at once, and then writes X. The residual and, for
// cg, the iteration count are printed after X is written.
int sparseSolve(const Args& operands, const std::string& methodName) {
    if (operands.size() != 3)
        return usageError("sparse solve", "expected A.mtx B.mtx X.mtx");
    TsparseSolver::Tmethod method;
    if (methodName == "cholesky")
        method = TsparseSolver::kCholesky;
    else if (methodName == "lu")
        method = TsparseSolver::kLU;
    else if (methodName == "qr")
        method = TsparseSolver::kQR;
    else if (methodName == "cg")
        method = TsparseSolver::kConjugateGradient;
    else
        return usageError("sparse solve", join("unknown method \"", methodName, "\""));
    TmatrixMarket reader;
    TsparseMatrix a, b;
    // One reader serves both files. The second read runs only when the first succeeds, so
    // errorMessage belongs to whichever read failed.
    if (reader.read(operands[0].c_str(), a) != 0 || reader.read(operands[1].c_str(), b) != 0)
        return failure("sparse solve", reader.errorMessage());
    // Only the row counts are compared here; whether A's shape suits the chosen method is left to
    // the solver.
    if (b.rows() != a.rows())
        return failure("sparse solve", join("B has ", std::to_string(b.rows()),
                                            " rows where A has ", std::to_string(a.rows())));
    // The right-hand sides as dense columns, one after the other.
    const size_t rows = size_t(a.rows()), columns = size_t(a.columns());
    const int32_t count = b.columns();
    // B is laid out densely, column after column. With 3 rows, the entry at row 2, column 1 lands
    // in rhs[1 * 3 + 2] = 5, and entries B does not store stay 0.
    std::vector<double> rhs(rows * size_t(count), 0.0);
    for (int32_t j = 0; j < count; ++j)
        for (int32_t k = b.columnStarts()[size_t(j)]; k < b.columnStarts()[size_t(j) + 1]; ++k)
            rhs[size_t(j) * rows + size_t(b.rowIndices()[size_t(k)])] = b.values()[size_t(k)];
    // X has A's column count per right-hand side, so a non-square A (as with qr) gets the right
    // size of unknowns.
    std::vector<double> x(columns * size_t(count), 0.0);

    TsparseSolver solver(method);
    // Each step is one library call: the bar shows which step a long solve is in.
    Progress progress;
    // The three calls run in this order on the same solver and matrix, and each failure returns
    // before the next phase is shown.
    progress.phase("analysing");
    if (solver.analyse(a) != 0)
        return failure("sparse solve", solver.errorMessage());
    progress.phase("factoring");
    if (solver.factor(a) != 0)
        return failure("sparse solve", solver.errorMessage());
    progress.phase("solving");
    if (solver.solve(rhs, x, count) != 0)
        return failure("sparse solve", solver.errorMessage());
    progress.finish();

    // |A X - B| / |B| over all right-hand sides (Frobenius norms).
    double residual = 0.0, norm = 0.0;
    // One column of A X, reused for each right-hand side in turn.
    std::vector<double> ax(rows);
    for (int32_t j = 0; j < count; ++j) {
        // Passes column j of X, a span of `columns` doubles starting at j * columns.
        a.multiply({x.data() + size_t(j) * columns, columns}, ax);
        for (size_t i = 0; i < rows; ++i) {
            const double r = ax[i] - rhs[size_t(j) * rows + i];
            residual += r * r;
            norm += rhs[size_t(j) * rows + i] * rhs[size_t(j) * rows + i];
        }
    }
    TsparseMatrix solution;
    // Builds X in compressed columns; starts[0] is 0 from the vector's initialisation. X columns
    // [1, 0, 2] and [0, 0, 0] give rowIndex {0, 2}, values {1, 2} and starts {0, 2, 2}.
    std::vector<int32_t> starts(size_t(count) + 1), rowIndex;
    std::vector<double> values;
    for (int32_t j = 0; j < count; ++j) {
        for (size_t i = 0; i < columns; ++i)
            if (x[size_t(j) * columns + i] != 0.0) {
                rowIndex.push_back(int32_t(i));
                values.push_back(x[size_t(j) * columns + i]);
            }
        starts[size_t(j) + 1] = int32_t(rowIndex.size());
    }
    if (solution.setFromColumns(a.columns(), count, std::move(starts), std::move(rowIndex),
                                std::move(values)) != 0)
        return failure("sparse solve", solution.errorMessage());
    TmatrixMarket writer;
    // The array format matches the dense Matrix Market array the usage promises for X.
    writer.setFormat(TmatrixMarket::kArray);
    if (writer.write(operands[2].c_str(), solution) != 0)
        return failure("sparse solve", writer.errorMessage());
    // When B is all zeros, the norm is 0 and the absolute residual is printed instead of a ratio.
    std::printf("residual: %.3e\n", norm > 0.0 ? std::sqrt(residual / norm) : std::sqrt(residual));
    if (method == TsparseSolver::kConjugateGradient)
        std::printf("iterations: %d\n", solver.iterations());
    return kExitOk;
}

int sparseCommand(const Args& args) {
    if (args.empty())
        return usageError("sparse", "expected info or solve");
    // Help is checked after the empty case, so a bare "sparse" is a usage error, not help.
    if (wantsHelp(args)) {
        std::fputs(kSparseUsage, stdout);
        return kExitOk;
    }
    const std::string& verb = args[0];
    if (verb != "info" && verb != "solve")
        return usageError("sparse", join("unknown command \"", verb, "\""));
    const std::string command = join("sparse ", verb);
    // --method and --picture take a value: joined as --method=M, or as the next word.
    std::vector<ValuedOption> valued = {{"--method", "cholesky, lu, qr or cg", verb == "solve", {}},
                                        {"--picture", "OUT.png", verb == "info", {}}};
    Args words;
    std::string problem;
    // Options are taken from word 1 on, past the verb. Each valued option's third field is true
    // only for the verb it belongs to.
    if (!takeValuedOptions(args, 1, valued, words, problem))
        return usageError(command, problem);
    // With no --method given, the solve uses cholesky.
    const std::string method = valued[0].value.empty() ? "cholesky" : valued[0].value;
    const std::string& picture = valued[1].value;
    Args options, operands;
    // Only info knows an option (--json); solve's list is empty.
    const std::vector<std::string> known =
        verb == "info" ? std::vector<std::string>{"--json"} : std::vector<std::string>{};
    if (!splitOptions(words, known, options, operands, problem))
        return usageError(command, problem);
    // --json is the only option info knows, so any option left over means JSON output.
    if (verb == "info")
        return sparseInfo(operands, !options.empty(), picture);
    return sparseSolve(operands, method);
}

} // namespace
} // namespace foundation::tool

/// The module's entry point: the words after "sparse" (`count` of them); the exit status.
extern "C" __attribute__((visibility("default"))) int
foundationSparseCommand(int count, const char* const* words) {
    // Each word is copied into a std::string, so the caller's pointers need to live only for the
    // duration of this call.
    foundation::tool::Args args;
    for (int i = 0; i < count; ++i)
        args.emplace_back(words[i]);
    return foundation::tool::sparseCommand(args);
}
