// Matrix Market files. The reader walks the text line by line with from_chars (locale-free and
// correctly rounded, so any decimal text reads to the nearest double) and collects triplets,
// growing with what it has read rather than with what the size line claims; the writer uses
// to_chars' shortest form, the least text that reads back to the same double.
#include <foundation/sparse/TmatrixMarket.h>

#include <foundation/sparse/TsparseMatrix.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// snprintf cuts text that would pass 319 characters, so a very long path in a message is shortened
// rather than overflowing the buffer.
std::string formatted(const char* format, auto... arguments) {
    char buffer[320];
    std::snprintf(buffer, sizeof buffer, format, arguments...);
    return buffer;
}

// Line feeds are absent because lines are already split on them. The carriage return counts as
// blank, so files with CRLF endings read the same.
bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Changes ASCII letters only and uses no locale, so header words compare case-insensitively the
// same way everywhere.
std::string lowered(std::string_view word) {
    std::string s(word);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Splits one line into blank-separated words.
class Twords {
public:
    explicit Twords(std::string_view line) : fLine(line) {}
    // The next word, or an empty view at the end.
    std::string_view next() noexcept {
        while (fAt < fLine.size() && isBlank(fLine[fAt]))
            ++fAt;
        const size_t start = fAt;
        while (fAt < fLine.size() && !isBlank(fLine[fAt]))
            ++fAt;
        return fLine.substr(start, fAt - start);
    }

private:
    std::string_view fLine;
    size_t fAt = 0;
};

// from_chars takes no leading '+', so it is stripped here. The whole word must be consumed, so
// "12x" fails. A bare "+" becomes empty and fails, and a value beyond int64 gives an error and
// fails.
bool parseInteger(std::string_view word, int64_t& value) noexcept {
    if (!word.empty() && word[0] == '+')
        word.remove_prefix(1);
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

// 1 for a number, 0 for malformed text, -1 for a number beyond the largest double. A number
// below the smallest subnormal reads as a signed zero, as other readers give it.
int parseReal(std::string_view word, double& value) {
    // Strips a leading '+' as parseInteger does. from_chars may accept "inf" or "nan", which the
    // caller's finiteness check then refuses.
    if (!word.empty() && word[0] == '+')
        word.remove_prefix(1);
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || end != word.data() + word.size())
        return 0;
    if (error == std::errc())
        return 1;
    if (error != std::errc::result_out_of_range)
        return 0;
    // from_chars leaves the value alone when out of range: strtod tells overflow from
    // underflow (the text is already known to be a well-formed number).
    const double rounded = std::strtod(std::string(word).c_str(), nullptr);
    // For example, "1e400" gives infinity and so -1, while "1e-400" gives a zero and is accepted.
    if (std::isinf(rounded))
        return -1;
    value = rounded;
    return 1;
}

// Lines of a text, counted from 1; the last line need not end in a line feed.
class Tlines {
public:
    explicit Tlines(std::string_view text) : fText(text) {}
    // When no line feed is left, find gives npos and min turns it into the text's end. fAt then
    // passes the end, so the next call returns false, and a final line feed adds no empty line.
    bool next(std::string_view& line) noexcept {
        if (fAt >= fText.size())
            return false;
        const size_t end = std::min(fText.find('\n', fAt), fText.size());
        line = fText.substr(fAt, end - fAt);
        fAt = end + 1;
        ++fNumber;
        return true;
    }
    int64_t number() const noexcept { return fNumber; }

private:
    std::string_view fText;
    size_t fAt = 0;
    int64_t fNumber = 0;
};

// An empty line counts as blank, and callers test this before reading line[0].
bool isBlankLine(std::string_view line) noexcept {
    return std::all_of(line.begin(), line.end(), isBlank);
}

// 32 bytes hold any double's shortest form. to_chars writes no terminator, so only up to
// result.ptr is appended.
void appendNumber(std::string& text, double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

// 24 bytes hold any int64 with its sign.
void appendInteger(std::string& text, int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

} // namespace

// The file name is added only while read has fSource set. The status returned is whatever
// sparseReport gives for the message.
int32_t TmatrixMarket::fail(std::string why) {
    fError = "Matrix Market: " + (fSource.empty() ? why : fSource + ": " + why);
    return foundation::detail::sparseReport(fError);
}

// Reads the whole file into memory in 64 KiB pieces. ferror tells a read error from the normal end
// of the file.
int32_t TmatrixMarket::read(const char* path, TsparseMatrix& matrix) {
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return fail(formatted("cannot open %s", path ? path : "(null)"));
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return fail(formatted("cannot read %s", path));
    // fSource is set only around parse, so later messages from readText or write do not name this
    // file.
    fSource = path;
    const int32_t status = parse(text, matrix);
    fSource.clear();
    return status;
}

int32_t TmatrixMarket::readText(std::string_view text, TsparseMatrix& matrix) {
    fSource.clear();
    return parse(text, matrix);
}

// The matrix argument is assigned only after every check and setFromTriplets have succeeded, so
// any failure leaves it unchanged. The form read is kept in fFormat, fField and fSymmetry for
// later writes.
int32_t TmatrixMarket::parse(std::string_view text, TsparseMatrix& matrix) {
    Tlines lines(text);
    std::string_view line;
    if (!lines.next(line))
        return fail("line 1: the file is empty");
    Twords header(line);
    if (lowered(header.next()) != "%%matrixmarket")
        return fail("line 1: the file does not begin with %%MatrixMarket");
    const std::string object = lowered(header.next());
    const std::string format = lowered(header.next());
    const std::string field = lowered(header.next());
    const std::string symmetry = lowered(header.next());
    if (object != "matrix")
        return fail(formatted("line 1: the object \"%s\" is not a matrix", object.c_str()));
    Tformat fileFormat;
    if (format == "coordinate")
        fileFormat = kCoordinate;
    else if (format == "array")
        fileFormat = kArray;
    else
        return fail(formatted("line 1: unknown format \"%s\"", format.c_str()));
    Tfield fileField;
    // "double" is taken as a synonym for real, and pattern is allowed only in the coordinate
    // format.
    if (field == "real" || field == "double")
        fileField = kReal;
    else if (field == "integer")
        fileField = kInteger;
    else if (field == "pattern" && fileFormat == kCoordinate)
        fileField = kPattern;
    else if (field == "complex")
        return fail("line 1: complex matrices are not supported");
    else
        return fail(formatted("line 1: unknown field \"%s\" for the %s format", field.c_str(),
                              format.c_str()));
    Tsymmetry fileSymmetry;
    // Hermitian is read as symmetric; with complex fields already refused, the two mean the same
    // for real values. A skew-symmetric pattern is refused, since a pattern has no sign to flip.
    if (symmetry == "general")
        fileSymmetry = kGeneral;
    else if (symmetry == "symmetric" || symmetry == "hermitian")
        fileSymmetry = kSymmetric;
    else if (symmetry == "skew-symmetric" && fileField != kPattern)
        fileSymmetry = kSkewSymmetric;
    else
        return fail(formatted("line 1: unknown symmetry \"%s\" for the %s field", symmetry.c_str(),
                              field.c_str()));
    if (!header.next().empty())
        return fail("line 1: unexpected words after the symmetry");

    // Comments and blank lines, then the size line.
    bool found = false;
    // Only a '%' in the first column marks a comment.
    while (lines.next(line)) {
        if (!line.empty() && line[0] == '%')
            continue;
        if (isBlankLine(line))
            continue;
        found = true;
        break;
    }
    if (!found)
        return fail(formatted("line %lld: the file ends before the size line",
                              static_cast<long long>(lines.number() + 1)));
    const long long sizeLine = lines.number();
    Twords sizes(line);
    int64_t rows = 0, columns = 0, entries = 0;
    // The coordinate format needs three numbers and the array format two; a further word is
    // refused.
    if (!parseInteger(sizes.next(), rows) || !parseInteger(sizes.next(), columns) ||
        (fileFormat == kCoordinate && !parseInteger(sizes.next(), entries)) ||
        !sizes.next().empty())
        return fail(formatted("line %lld: the size line is malformed", sizeLine));
    constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
    // This bound also keeps rows * columns below (2^31 - 1)^2, under 2^63, so the int64 products
    // further down cannot overflow.
    if (rows < 0 || columns < 0 || rows > kLargest || columns > kLargest)
        return fail(formatted("line %lld: the sizes %lld x %lld are out of range", sizeLine,
                              static_cast<long long>(rows), static_cast<long long>(columns)));
    if (rows > fLargestDimension || columns > fLargestDimension)
        return fail(formatted("line %lld: the sizes %lld x %lld pass the largest dimension read, "
                              "%d (setLargestDimension raises it)",
                              sizeLine, static_cast<long long>(rows),
                              static_cast<long long>(columns), fLargestDimension));
    if ((fileSymmetry != kGeneral) && rows != columns)
        return fail(formatted("line %lld: a symmetric matrix must be square", sizeLine));
    // For example, for a 3 × 3 matrix, general gives 9 values, symmetric 6 (lower triangle with
    // diagonal) and skew-symmetric 3 (strictly below the diagonal).
    if (fileFormat == kArray) {
        if (fileSymmetry == kGeneral)
            entries = rows * columns;
        else if (fileSymmetry == kSymmetric)
            entries = rows * (rows + 1) / 2;
        else
            entries = rows * (rows - 1) / 2;
    } else if (entries < 0 || (rows * columns == 0 && entries > 0) || entries > rows * columns) {
        return fail(formatted("line %lld: %lld entries cannot fit a %lld x %lld matrix", sizeLine,
                              static_cast<long long>(entries), static_cast<long long>(rows),
                              static_cast<long long>(columns)));
    }

    // Storage grows with the entries read; the reservation is bounded by what the rest of the
    // text can hold (every entry takes at least two characters).
    std::vector<Ttriplet> triplets;
    // The reservation is at most half the text's size in bytes, so a size line that claims
    // billions of entries cannot force a large allocation.
    const size_t room = (text.size() - std::min(text.size(), size_t(sizeLine))) / 2;
    triplets.reserve(size_t(std::min<int64_t>(entries, int64_t(room))));
    int64_t read = 0;
    int64_t arrayRow = 0, arrayColumn = 0;
    // Skew-symmetric arrays skip the diagonal, so the first value belongs to row 1 of column 0.
    if (fileFormat == kArray && fileSymmetry == kSkewSymmetric)
        arrayRow = 1;
    while (read < entries) {
        if (!lines.next(line))
            return fail(formatted("line %lld: the file ends after %lld of %lld entries",
                                  static_cast<long long>(lines.number() + 1),
                                  static_cast<long long>(read), static_cast<long long>(entries)));
        // Blank and comment lines between entries are skipped without counting. The blank test
        // comes first so line[0] is never read on an empty line.
        if (isBlankLine(line) || line[0] == '%')
            continue;
        const long long number = lines.number();
        Twords words(line);
        int64_t row, column;
        if (fileFormat == kCoordinate) {
            if (!parseInteger(words.next(), row) || !parseInteger(words.next(), column))
                return fail(formatted("line %lld: malformed indices", number));
            if (row < 1 || row > rows || column < 1 || column > columns)
                return fail(formatted("line %lld: the entry (%lld, %lld) is outside the %lld x "
                                      "%lld matrix",
                                      number, static_cast<long long>(row),
                                      static_cast<long long>(column), static_cast<long long>(rows),
                                      static_cast<long long>(columns)));
            // File indices start at 1 and stored ones at 0.
            --row;
            --column;
        } else {
            row = arrayRow;
            column = arrayColumn;
        }
        // Stays 1.0 for a pattern entry, which has no value on its line.
        double value = 1.0;
        if (fileField == kReal) {
            const int parsed = parseReal(words.next(), value);
            if (parsed == 0)
                return fail(formatted("line %lld: malformed value", number));
            if (parsed < 0)
                return fail(
                    formatted("line %lld: the value is beyond the range of doubles", number));
        } else if (fileField == kInteger) {
            int64_t whole;
            if (!parseInteger(words.next(), whole))
                return fail(formatted("line %lld: malformed integer value", number));
            // Integers beyond 2^53 round to the nearest double.
            value = double(whole);
        }
        if (!std::isfinite(value))
            return fail(formatted("line %lld: the value is not finite", number));
        if (!words.next().empty())
            return fail(formatted("line %lld: unexpected text after the entry", number));
        // Array positions never land on this diagonal, so only coordinate lines reach this error.
        if (fileSymmetry == kSkewSymmetric && row == column)
            return fail(
                formatted("line %lld: a skew-symmetric matrix has a diagonal entry", number));
        if (fileFormat == kArray) {
            // Column by column; symmetric forms hold the lower triangle only.
            if (++arrayRow >= rows) {
                ++arrayColumn;
                arrayRow = fileSymmetry == kGeneral     ? 0
                           : fileSymmetry == kSymmetric ? arrayColumn
                                                        : arrayColumn + 1;
            }
        }
        // Every value line counts toward the declared total, including array zeros that are not
        // stored.
        ++read;
        if (fileFormat == kArray && value == 0.0)
            continue;
        // The limit checks size + 2 because a symmetric entry pushes two triplets.
        if (triplets.size() + 2 > size_t(kLargest))
            return fail(formatted("line %lld: more than 2^31 - 1 entries", number));
        triplets.push_back({int32_t(row), int32_t(column), value});
        // The mirrored entry is added here, with its sign flipped for skew-symmetric forms.
        // Entries on the diagonal are stored once.
        if (fileSymmetry != kGeneral && row != column)
            triplets.push_back(
                {int32_t(column), int32_t(row), fileSymmetry == kSkewSymmetric ? -value : value});
    }
    // Lines after the declared entries may only be blank or comments.
    while (lines.next(line))
        if (!isBlankLine(line) && line[0] != '%')
            return fail(formatted("line %lld: more entries than the %lld declared",
                                  static_cast<long long>(lines.number()),
                                  static_cast<long long>(entries)));

    TsparseMatrix result;
    if (result.setFromTriplets(int32_t(rows), int32_t(columns), triplets) != 0)
        return fail(result.errorMessage());
    matrix = std::move(result);
    fFormat = fileFormat;
    fField = fileField;
    fSymmetry = fileSymmetry;
    fDeclaredEntries = entries;
    fError.clear();
    return 0;
}

// Writes in the form held by fFormat, fField and fSymmetry, which parse sets to the form last
// read. text is assigned only on success.
int32_t TmatrixMarket::writeText(const TsparseMatrix& matrix, std::string& text) {
    if (fFormat == kArray && fField == kPattern)
        return fail("the array format has no pattern field");
    if (fSymmetry == kSkewSymmetric && fField == kPattern)
        return fail("a pattern cannot be skew-symmetric");
    if (fSymmetry != kGeneral) {
        if (fSymmetry == kSymmetric && !matrix.isSymmetric(0.0))
            return fail("the matrix is not symmetric");
        if (fSymmetry == kSkewSymmetric) {
            TsparseMatrix sum;
            // A matrix is skew-symmetric exactly when A + Aᵀ has no nonzero stored value.
            if (!matrix.isSquare() || matrix.sum(matrix.transpose(), sum) != 0 ||
                std::any_of(sum.values().begin(), sum.values().end(),
                            [](double v) { return v != 0.0; }))
                return fail("the matrix is not skew-symmetric");
        }
    }
    // The bound keeps the later int64 conversion within range, since int64's largest value is
    // about 9.22e18.
    if (fField == kInteger)
        for (double v : matrix.values())
            if (v != std::trunc(v) || std::fabs(v) >= 9.2e18)
                return fail(formatted("the value %.17g is not an integer", v));

    // These tables are indexed by the enum values, so their order must match the enumerators'.
    static const char* const kFormats[] = {"coordinate", "array"};
    static const char* const kFields[] = {"real", "integer", "pattern"};
    static const char* const kSymmetries[] = {"general", "symmetric", "skew-symmetric"};
    // "%%%%" prints as "%%", the header's required prefix.
    std::string out = formatted("%%%%MatrixMarket matrix %s %s %s\n", kFormats[fFormat],
                                kFields[fField], kSymmetries[fSymmetry]);
    auto appendValue = [&](double v) {
        if (fField == kInteger)
            appendInteger(out, int64_t(v));
        else
            appendNumber(out, v);
    };
    // Which stored entries the form keeps: all, or one triangle.
    auto kept = [&](int32_t row, int32_t column) {
        // Symmetric forms keep the lower triangle with the diagonal, and skew-symmetric forms keep
        // it without the diagonal. For example, a symmetric 2 × 2 matrix storing (0,0), (1,0) and
        // (0,1) writes 2 entries.
        return fSymmetry == kGeneral || (fSymmetry == kSymmetric ? row >= column : row > column);
    };
    const auto starts = matrix.columnStarts();
    const auto rowIndex = matrix.rowIndices();
    const auto values = matrix.values();
    if (fFormat == kCoordinate) {
        // The kept entries are counted in a first pass because the size line, which holds that
        // count, comes before them.
        int64_t count = 0;
        for (int32_t j = 0; j < matrix.columns(); ++j)
            for (int32_t k = starts[size_t(j)]; k < starts[size_t(j) + 1]; ++k)
                count += kept(rowIndex[size_t(k)], j) ? 1 : 0;
        out += formatted("%d %d %lld\n", matrix.rows(), matrix.columns(),
                         static_cast<long long>(count));
        for (int32_t j = 0; j < matrix.columns(); ++j)
            for (int32_t k = starts[size_t(j)]; k < starts[size_t(j) + 1]; ++k) {
                const int32_t r = rowIndex[size_t(k)];
                if (!kept(r, j))
                    continue;
                appendInteger(out, int64_t(r) + 1);
                out += ' ';
                appendInteger(out, int64_t(j) + 1);
                if (fField != kPattern) {
                    out += ' ';
                    appendValue(values[size_t(k)]);
                }
                out += '\n';
            }
    } else {
        out += formatted("%d %d\n", matrix.rows(), matrix.columns());
        for (int32_t j = 0; j < matrix.columns(); ++j) {
            int32_t k = starts[size_t(j)];
            // The walk relies on each column's row indices being ascending: k advances only when
            // the stored row equals r, and any missing position is written as 0.
            for (int32_t r = 0; r < matrix.rows(); ++r) {
                double v = 0.0;
                if (k < starts[size_t(j) + 1] && rowIndex[size_t(k)] == r)
                    v = values[size_t(k++)];
                // This test comes after k has advanced, so skipped stored entries still consume
                // their slot and later rows stay aligned.
                if (!kept(r, j))
                    continue;
                appendValue(v);
                out += '\n';
            }
        }
    }
    text = std::move(out);
    fError.clear();
    return 0;
}

int32_t TmatrixMarket::write(const char* path, const TsparseMatrix& matrix) {
    std::string text;
    // Formats first, so no file is created when the matrix does not fit the form.
    if (writeText(matrix, text) != 0)
        return -1;
    std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
    if (!file)
        return fail(formatted("cannot create %s", path ? path : "(null)"));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose is checked too, because buffered data can still fail to reach the file when it is
    // closed.
    if (std::fclose(file) != 0 || !written)
        return fail(formatted("cannot write %s", path));
    return 0;
}
