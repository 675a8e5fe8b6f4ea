// The formatted text file. Output goes straight to the stream buffer (sputn) once the stream is
// known to be good, so a value costs its conversion and a copy; the conversions that printf would
// do are done by std::to_chars where it gives the same text (finite values without the point
// flag, whose trailing zeros to_chars cannot keep) and by snprintf with the same format elsewhere.
#include <foundation/file/Tfile.h>

#include <foundation/container/Tarray.h>
#include <foundation/container/TbitField.h>
#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/T4dDblVector.h>
#include <foundation/geometry/Tquaternion.h>
#include <foundation/geometry/TxformMatrix.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <locale>
#include <system_error>

FOUNDATION_DEFINE_TYPED_CLASS(Tfile, "file", FOUNDATION_CREATOR(Tfile), 0)

namespace {

// Room for the longest conversion at precision 17: "%.17f" of the largest double is 309 integer
// digits, the point, 17 decimals and a sign.
constexpr std::size_t kRealBuffer = 400;

// A float at or beyond this magnitude reads as the largest finite float.
constexpr double kFloatLimit = 3.40282346e38;

// Converts a stream count such as gcount() to the 32-bit last-count field, capping it at INT32_MAX
// instead of letting a larger count wrap.
int32_t clampCount(std::streamsize n) {
    return static_cast<int32_t>(std::min<std::streamsize>(n, INT32_MAX));
}

} // namespace

Tfile::~Tfile() {
    if (fOwnsStream)
        delete fStream;
}

// A null name marks the stream bad and leaves any open file open; otherwise the file currently
// open is closed before `name` is opened.
Tfile& Tfile::open(const char* name, int mode) {
    if (!name) {
        badStream();
        return *this;
    }
    // The stream is created on first use and owned from then on, so the destructor deletes it; a
    // stream that the object does not own is reused as it is.
    if (!fStream) {
        fStream = new std::fstream;
        // The data style is a file format, not a display: integers are written and read in the
        // classic locale whatever the program set globally, or a locale that groups thousands
        // would write "1,500" where a reader expects 1500.
        fStream->imbue(std::locale::classic());
        fOwnsStream = true;
    }
    // A new file starts at a line start, outside any quotes, whatever the previous file left.
    fCount = 0;
    fLineMark = 0;
    fFlags &= ~kInsideQuotesBit;
    fName = name;
    if (fStream->is_open())
        fStream->close();
    fStream->clear();
    // Binary mode is added to every open, so line ends are written and read as the bytes they are,
    // with no translation on any platform.
    fStream->open(name, static_cast<std::ios_base::openmode>(mode) | std::ios_base::binary);
    if (!fStream->is_open() || fStream->fail())
        badStream();
    else
        goodStream();
    // Precision is set to 17 after every open, including a failed one, so each file starts with
    // doubles written at full precision whatever the previous file used.
    fStream->precision(17);
    return *this;
}

void Tfile::close() {
    if (!fStream)
        return;
    fStream->close();
    // Only the line mark is reset here; the column count and quote state are reset by the next
    // open.
    fLineMark = 0;
    if (fStream->fail())
        badStream();
    else
        goodStream();
}

bool Tfile::isOpen() const {
    return fStream && fStream->is_open();
}

bool Tfile::fail() const {
    return !fStream || fStream->fail();
}

void Tfile::flush() {
    if (!fStream)
        return;
    fStream->flush();
    afterWrite();
}

// Answers 0 for a closed stream or an empty name, and also when the size cannot be read, which
// marks the stream bad; sizes above LONG_MAX are capped.
long Tfile::size() {
    if (!isOpen() || fName.size() == 0)
        return 0;
    // Buffered output belongs to the file as far as its writer is concerned.
    fStream->flush();
    std::error_code error;
    // The size comes from the file system by name rather than from the stream, which is why the
    // buffer is flushed first.
    const std::uintmax_t bytes = std::filesystem::file_size(*fName, error);
    if (error) {
        badStream();
        return 0;
    }
    goodStream();
    return static_cast<long>(std::min<std::uintmax_t>(bytes, LONG_MAX));
}

// Without a stream this reports bad, since there is nothing to clear.
void Tfile::clearError() {
    if (!fStream) {
        badStream();
        return;
    }
    fStream->clear();
    goodStream();
}

// A stream in a failed state ignores seeks, so a failure would stick to every later read; a seek
// is the caller starting again, so the failure is forgotten first.
void Tfile::seekg(std::streamoff offset, std::ios_base::seekdir direction) {
    if (!fStream)
        return;
    fStream->clear();
    fStream->seekg(offset, direction);
    afterWrite();
}

// Output seeks follow the same rule as input seeks: the failure is cleared first so the seek takes
// effect.
void Tfile::seekp(std::streamoff offset, std::ios_base::seekdir direction) {
    if (!fStream)
        return;
    fStream->clear();
    fStream->seekp(offset, direction);
    afterWrite();
}

// The stream answers -1 and sets its fail bit when asked at the end of the file; the status
// then says so too, so that status() and fail() never disagree.
std::streamoff Tfile::tellg() {
    if (!fStream)
        return -1;
    const std::streamoff position = fStream->tellg();
    if (fStream->fail())
        badStream();
    return position;
}

std::streamoff Tfile::tellp() {
    if (!fStream)
        return -1;
    const std::streamoff position = fStream->tellp();
    if (fStream->fail())
        badStream();
    return position;
}

void Tfile::put(char c) {
    if (!fStream)
        return;
    fStream->put(c);
    afterWrite();
}

// Shared by the unformatted reads. When `hasRoom` is false, for example a null buffer or a size of
// 0, the stream is not touched and the status stays as it was; only the last count is zeroed.
template <class Read> void Tfile::unformattedRead(bool hasRoom, Read&& read) {
    if (!fStream)
        return;
    if (!hasRoom) {
        fLastCount = 0; // nothing moved
        return;
    }
    read(*fStream);
    // gcount() is taken right after the read, before any other stream call can reset it.
    fLastCount = clampCount(fStream->gcount());
    afterRead();
}

void Tfile::get(char& c) {
    unformattedRead(true, [&](std::fstream& s) { s.get(c); });
}

// Reads at most size - 1 characters and leaves the delimiter in the stream; getline below consumes
// it.
void Tfile::get(char* buffer, long size, char delimiter) {
    unformattedRead(buffer && size > 0, [&](std::fstream& s) { s.get(buffer, size, delimiter); });
}

void Tfile::getline(char* buffer, long size, char delimiter) {
    unformattedRead(buffer && size > 0,
                    [&](std::fstream& s) { s.getline(buffer, size, delimiter); });
}

void Tfile::read(char* buffer, long count) {
    unformattedRead(buffer && count >= 0, [&](std::fstream& s) { s.read(buffer, count); });
}

void Tfile::write(const char* bytes, long count) {
    if (!fStream)
        return;
    if (!bytes || count < 0) {
        fLastCount = 0; // nothing moved
        return;
    }
    fStream->write(bytes, count);
    // A failed write reports 0 moved, even though part of it may have reached the buffer.
    fLastCount = fStream->fail() ? 0 : clampCount(count);
    afterWrite();
}

void Tfile::setPrecision(int precision) {
    if (fStream)
        fStream->precision(precision);
}

int Tfile::precision() const {
    return fStream ? static_cast<int>(fStream->precision()) : 0;
}

// ---- output primitives ----

void Tfile::afterWrite() {
    // Output never reports end of file; the stream is either bad or good.
    if (fStream->fail())
        badStream();
    else
        goodStream();
}

// Failure takes precedence over end of file: a read that hit the end and also got nothing reports
// bad, not end of file.
void Tfile::afterRead() {
    if (fStream->fail())
        badStream();
    else if (fStream->eof())
        endOfFile();
    else
        goodStream();
}

// Breaks the line only when wrapping is on and the output is outside quotes. Example: with a width
// of 80, fCount 95 and fLineMark 10, the line holds 85 > 80, so newline and two tabs are written;
// the two tabs are not counted, because fCount is reset to 0 after them.
void Tfile::wrapCheck() {
    if ((fFlags & (kWrappingBit | kInsideQuotesBit)) == kWrappingBit &&
        fCount - fLineMark > fWrapWidth) {
        emit("\n\t\t", 3);
        fCount = 0;
        fLineMark = 0;
    }
}

// A stream that is not good gets its fail bit set and the bytes are dropped, so once it has failed
// every later value is lost until clearError or a seek clears it. A short sputn marks the stream
// bad.
void Tfile::emit(const char* bytes, std::size_t n) {
    // The stream's own write would build a sentry for every value; a good stream needs none.
    if (fStream->rdstate() == std::ios_base::goodbit) {
        const auto wanted = static_cast<std::streamsize>(n);
        if (fStream->rdbuf()->sputn(bytes, wanted) != wanted)
            fStream->setstate(std::ios_base::badbit);
    } else {
        fStream->setstate(std::ios_base::failbit);
    }
}

// The wrap check comes before the text, so a long text is never split. Example: fCount 10 and
// "ab\ncd" (n 5): the newline is at i = 3, so the mark becomes 13 and fCount 15, which leaves a
// current line of 2.
void Tfile::writeText(const char* text, std::size_t n) {
    wrapCheck();
    emit(text, n);
    const uint64_t start = fCount;
    fCount += n;
    for (std::size_t i = n; i > 0; --i)
        if (text[i - 1] == '\n') {
            // The mark sits just after the newline, so count - mark is the current line's length.
            fLineMark = start + i;
            break;
        }
    // Quote state is tracked only while wrapping: an odd number of '"' in the text flips it, so a
    // text holding a whole quoted name, such as "\"xform\" ", leaves it unchanged.
    if (fFlags & kWrappingBit) {
        std::size_t quotes = 0;
        for (std::size_t i = 0; i < n; ++i)
            quotes += text[i] == '"';
        if (quotes & 1)
            fFlags ^= kInsideQuotesBit;
    }
}

// Unlike writeText, this flips the quote state for a '"' whether or not wrapping is on, and it
// never checks for a wrap itself.
void Tfile::putCounted(char c) {
    if (c == '"')
        fFlags ^= kInsideQuotesBit;
    emit(&c, 1);
    ++fCount;
    if (c == '\n' && (fFlags & kWrappingBit)) {
        fCount = 0;
        fLineMark = 0;
    }
}

// Floats are written with 8 significant digits whatever precision is set; precision is capped at
// 17, and a negative one becomes 6.
void Tfile::putReal(double value, bool isFloat) {
    const std::ios_base::fmtflags flags = fStream->flags();
    std::streamsize precision = isFloat ? 8 : fStream->precision();
    if (precision < 0)
        precision = 6; // printf's precision when none is given
    precision = std::min<std::streamsize>(precision, 17);
    const auto floatField = flags & std::ios_base::floatfield;
    const bool scientific = floatField == std::ios_base::scientific;
    const bool fixed = floatField == std::ios_base::fixed;
    const bool plus = (flags & std::ios_base::showpos) != 0;
    const bool point = (flags & std::ios_base::showpoint) != 0;
    const bool upper = (flags & std::ios_base::uppercase) != 0;

    char text[kRealBuffer];
    std::size_t n;
    // to_chars handles finite values without showpoint; infinities, NaN and showpoint go through
    // snprintf.
    if (!point && std::isfinite(value)) {
        // printf's "+" only puts a plus before a number without a minus, and upper case only
        // changes the exponent's letter of a finite value: both are done here around to_chars.
        const std::chars_format format = scientific ? std::chars_format::scientific
                                         : fixed    ? std::chars_format::fixed
                                                    : std::chars_format::general;
        // The first byte of the buffer is left free so that a '+' can be put in front. Example:
        // 2.5 with showpos gives "+2.5" starting at text, so no move is needed; without showpos
        // the text starts at text + 1 and is moved down one byte.
        char* start = text + 1;
        const auto result =
            std::to_chars(start, text + sizeof text, value, format, static_cast<int>(precision));
        if (plus && *start != '-')
            *--start = '+';
        n = static_cast<std::size_t>(result.ptr - start);
        if (upper)
            for (char* c = start; c != result.ptr; ++c)
                if (*c == 'e')
                    *c = 'E';
        if (start != text)
            std::memmove(text, start, n);
    } else {
        // The largest format, "%+#.17G" with its NUL, takes 8 bytes. A precision of 10 or more is
        // written as two digits, which the cap at 17 keeps possible.
        char format[12];
        char* f = format;
        *f++ = '%';
        if (plus)
            *f++ = '+';
        if (point)
            *f++ = '#';
        *f++ = '.';
        if (precision >= 10)
            *f++ = static_cast<char>('0' + precision / 10);
        *f++ = static_cast<char>('0' + precision % 10);
        const char letter = scientific ? 'e' : fixed ? 'f' : 'g';
        *f++ = upper ? static_cast<char>(letter - 'a' + 'A') : letter;
        *f = '\0';
        const int written = std::snprintf(text, sizeof text, format, value);
        // A negative snprintf result writes nothing, and a truncated one is cut to the buffer.
        n = written < 0 ? 0
                        : std::min<std::size_t>(static_cast<std::size_t>(written), sizeof text - 1);
    }

    // Width is honoured once and then reset to 0, as a stream's own insertion does. Example: -1.5
    // with width 6 and internal adjustment gives "-", two fill characters, then "1.5".
    const std::streamsize width = fStream->width();
    if (width <= 0 || static_cast<std::size_t>(width) <= n) {
        emit(text, n);
        fCount += n;
        if (width != 0)
            fStream->width(0);
        return;
    }
    const std::size_t pad = static_cast<std::size_t>(width) - n;
    // Padding is written in chunks of up to 64 fill characters, so any width is possible without a
    // larger buffer.
    char fill[64];
    std::memset(fill, fStream->fill(), sizeof fill);
    auto emitFill = [&] {
        for (std::size_t left = pad; left > 0;) {
            const std::size_t chunk = std::min(left, sizeof fill);
            emit(fill, chunk);
            left -= chunk;
        }
    };
    const auto adjust = flags & std::ios_base::adjustfield;
    if (adjust == std::ios_base::left) {
        emit(text, n);
        emitFill();
    } else if (adjust == std::ios_base::internal && n > 0 && (text[0] == '-' || text[0] == '+')) {
        emit(text, 1);
        emitFill();
        emit(text + 1, n - 1);
    } else {
        emitFill();
        emit(text, n);
    }
    // fCount advances by the full padded length, unlike the integer paths, which add a fixed
    // amount.
    fCount += n + pad;
    fStream->width(0);
}

// `counted` is the amount added to fCount whatever the number of digits written: 6 for int,
// unsigned and long, 4 for short. Wrapping therefore follows this count rather than the real
// length of the line.
template <class Integer> Tfile& Tfile::writeInteger(Integer value, unsigned counted) {
    if (!fStream)
        return *this;
    wrapCheck();
    *fStream << value;
    fCount += counted;
    afterWrite();
    return *this;
}

// ---- output operators ----

Tfile& Tfile::operator<<(const char* text) {
    // A null text writes nothing and leaves the status unchanged.
    if (!fStream || !text)
        return *this;
    writeText(text, std::strlen(text));
    afterWrite();
    return *this;
}

Tfile& Tfile::operator<<(const Tstring& text) {
    if (!fStream)
        return *this;
    writeText(*text, text.size());
    afterWrite();
    return *this;
}

Tfile& Tfile::operator<<(char c) {
    if (!fStream)
        return *this;
    putCounted(c);
    afterWrite();
    return *this;
}

Tfile& Tfile::operator<<(int value) {
    return writeInteger(value, 6);
}

Tfile& Tfile::operator<<(unsigned int value) {
    return writeInteger(value, 6);
}

Tfile& Tfile::operator<<(short value) {
    return writeInteger(value, 4);
}

Tfile& Tfile::operator<<(long value) {
    return writeInteger(value, 6);
}

Tfile& Tfile::operator<<(float value) {
    if (!fStream)
        return *this;
    wrapCheck();
    putReal(value, true);
    afterWrite();
    return *this;
}

Tfile& Tfile::operator<<(double value) {
    if (!fStream)
        return *this;
    wrapCheck();
    putReal(value, false);
    afterWrite();
    return *this;
}

// A flag is written as the word "yes" or "no", never as a number.
Tfile& Tfile::operator<<(unsigned char flag) {
    if (!fStream)
        return *this;
    if (flag)
        writeText("yes", 3);
    else
        writeText("no", 2);
    afterWrite();
    return *this;
}

Tfile& Tfile::operator<<(const TbitField32& bits) {
    if (!fStream)
        return *this;
    wrapCheck();
    char text[16];
    // Written in decimal through to_chars, with the nominal 6 added to fCount.
    const auto result = std::to_chars(text, text + sizeof text, bits.value());
    emit(text, static_cast<std::size_t>(result.ptr - text));
    fCount += 6;
    afterWrite();
    return *this;
}

Tfile& Tfile::operator<<(const TbitField64& bits) {
    if (!fStream)
        return *this;
    wrapCheck();
    // The 64 bits are written as two signed 32-bit decimals, the low half first, separated by a
    // space. The low half gets 12 bytes, enough for "-2147483648".
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(bits.value()));
    const auto high = static_cast<int32_t>(static_cast<uint32_t>(bits.value() >> 32));
    char text[32] = {};
    const std::size_t lowLength =
        static_cast<std::size_t>(std::to_chars(text, text + 12, low).ptr - text);
    text[lowLength] = ' ';
    const char* end = std::to_chars(text + lowLength + 1, text + sizeof text, high).ptr;
    emit(text, static_cast<std::size_t>(end - text));
    fCount += 6 + 1 + 6;
    afterWrite();
    return *this;
}

// ---- compound values ----

Tfile& Tfile::writeASCII(const T4dDblMatrix& matrix) {
    if (!fStream)
        return *this;
    // A wrap is checked only before the first value of each row, so a row of four values is never
    // split.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            if (row || column)
                putCounted(' ');
            if (column == 0)
                wrapCheck();
            putReal(matrix.m[row][column], false);
        }
    afterWrite();
    return *this;
}

Tfile& Tfile::writeASCII(const T4dDblPoint& point, int n) {
    if (!fStream)
        return *this;
    // At most four components are written; an n of 0 or less writes nothing.
    const double components[4] = {point.x, point.y, point.z, point.w};
    n = std::min(n, 4);
    for (int i = 0; i < n; ++i) {
        if (i)
            putCounted(' ');
        wrapCheck();
        putReal(components[i], false);
    }
    afterWrite();
    return *this;
}

Tfile& Tfile::writeASCII(const Tquaternion& q) {
    if (!fStream)
        return *this;
    // A single wrap check comes before the four components, so a quaternion always stays on one
    // line.
    wrapCheck();
    putReal(q.x, false);
    putCounted(' ');
    putReal(q.y, false);
    putCounted(' ');
    putReal(q.z, false);
    putCounted(' ');
    putReal(q.w, false);
    afterWrite();
    return *this;
}

template <class Array, class Write>
Tfile& Tfile::writeArray(const Array& values, Write&& writeElement) {
    if (!fStream)
        return *this;
    // The element count comes first, then each element preceded by a space; a wrap may come before
    // any element.
    wrapCheck();
    *fStream << values.length();
    fCount += 6;
    for (const auto& value : values) {
        putCounted(' ');
        wrapCheck();
        writeElement(value);
    }
    afterWrite();
    return *this;
}

Tfile& Tfile::writeASCII(const TdoubleArray& values) {
    return writeArray(values, [this](double value) { putReal(value, false); });
}

Tfile& Tfile::writeASCII(const Tint32Array& values) {
    return writeArray(values, [this](int32_t value) {
        *fStream << value;
        fCount += 6;
    });
}

Tfile& Tfile::writeASCII(const TxformMatrix& xform) {
    if (!fStream)
        return *this;
    // The order written is scale, rotation, rotation order, translation, shear, scale pivot, scale
    // translation, rotate pivot, rotate translation, rotate orient, joint orient, joint scale, and
    // finally the joint scale flag as "yes" or "no".
    writeText("\"xform\" ", 8);
    bool first = true;
    // Puts a space before every value except the first, so the output starts straight after the
    // "xform" tag's own space.
    auto separate = [&] {
        if (!first)
            putCounted(' ');
        first = false;
    };
    auto real = [&](double value) {
        separate();
        wrapCheck();
        putReal(value, false);
    };
    auto triple = [&](double x, double y, double z) {
        real(x);
        real(y);
        real(z);
    };
    auto quaternion = [&](const Tquaternion& q) {
        separate();
        wrapCheck();
        putReal(q.x, false);
        putCounted(' ');
        putReal(q.y, false);
        putCounted(' ');
        putReal(q.z, false);
        putCounted(' ');
        putReal(q.w, false);
    };
    triple(xform.scale().x, xform.scale().y, xform.scale().z);
    const TrotateXYZ& rotation = xform.rotationXYZ();
    triple(rotation.x, rotation.y, rotation.z);
    separate();
    wrapCheck();
    *fStream << static_cast<int>(rotation.order);
    fCount += 6;
    const T4dDblVector translation = xform.translation();
    triple(translation.x, translation.y, translation.z);
    triple(xform.shear().xy, xform.shear().xz, xform.shear().yz);
    // The pivots are kept negated, so a pivot at the origin comes back as -0; adding 0 writes it
    // as the 0 it is.
    const T4dDblPoint scalePivot = xform.scalePivot();
    triple(scalePivot.x + 0.0, scalePivot.y + 0.0, scalePivot.z + 0.0);
    const T4dDblVector scaleTranslation = xform.scaleTranslation();
    triple(scaleTranslation.x, scaleTranslation.y, scaleTranslation.z);
    const T4dDblPoint rotatePivot = xform.rotatePivot();
    triple(rotatePivot.x + 0.0, rotatePivot.y + 0.0, rotatePivot.z + 0.0);
    const T4dDblVector rotateTranslation = xform.rotateTranslation();
    triple(rotateTranslation.x, rotateTranslation.y, rotateTranslation.z);
    quaternion(xform.rotateOrient());
    quaternion(xform.jointOrient());
    triple(xform.jointScale().x, xform.jointScale().y, xform.jointScale().z);
    putCounted(' ');
    if (xform.useJointScale())
        writeText("yes", 3);
    else
        writeText("no", 2);
    afterWrite();
    return *this;
}

// ---- input ----

unsigned long Tfile::readWord(char* buffer, unsigned long size) {
    if (!fStream || !buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    unsigned long n = 0;
    // The sentry skips leading whitespace and fails on a stream that is not good, in which case
    // nothing is read and the buffer stays empty.
    std::istream::sentry sentry(*fStream); // skips leading whitespace
    if (sentry) {
        const auto& types = std::use_facet<std::ctype<char>>(fStream->getloc());
        std::streambuf* source = fStream->rdbuf();
        std::ios_base::iostate state = std::ios_base::goodbit;
        int c = source->sgetc();
        // At most size - 1 characters are kept, leaving room for the NUL. Example: size 4 and the
        // input "abcdef" give "abc", and "def" is left for the next read.
        while (n + 1 < size) {
            if (c == std::char_traits<char>::eof()) {
                state |= std::ios_base::eofbit;
                break;
            }
            if (types.is(std::ctype_base::space, static_cast<char>(c)))
                break;
            buffer[n++] = static_cast<char>(c);
            c = source->snextc();
        }
        buffer[n] = '\0';
        // An empty word, found at end of file, sets the fail bit, which afterRead then reports as
        // bad.
        if (n == 0)
            state |= std::ios_base::failbit;
        fStream->width(0);
        fStream->setstate(state);
    }
    afterRead();
    return n;
}

Tfile& Tfile::operator>>(Tstring& word) {
    if (!fStream)
        return *this;
    // A word longer than kMaxWord is split: the rest comes back on the next read.
    char buffer[kMaxWord + 1];
    const unsigned long n = readWord(buffer, sizeof buffer);
    word.set(buffer, n);
    return *this;
}

template <class Number> Tfile& Tfile::readNumber(Number& value) {
    if (!fStream)
        return *this;
    *fStream >> value;
    afterRead();
    return *this;
}

Tfile& Tfile::operator>>(int& value) {
    return readNumber(value);
}
Tfile& Tfile::operator>>(unsigned int& value) {
    return readNumber(value);
}
Tfile& Tfile::operator>>(short& value) {
    return readNumber(value);
}
Tfile& Tfile::operator>>(unsigned short& value) {
    return readNumber(value);
}
Tfile& Tfile::operator>>(long& value) {
    return readNumber(value);
}
Tfile& Tfile::operator>>(unsigned long& value) {
    return readNumber(value);
}
Tfile& Tfile::operator>>(double& value) {
    return readNumber(value);
}

Tfile& Tfile::operator>>(float& value) {
    if (!fStream)
        return *this;
    // Read as a double and then narrowed: magnitudes at or beyond kFloatLimit become ±FLT_MAX
    // instead of infinity, and a failed read leaves 0 in `value`.
    double wide = 0.0;
    readNumber(wide);
    if (wide >= kFloatLimit)
        value = FLT_MAX;
    else if (wide <= -kFloatLimit)
        value = -FLT_MAX;
    else
        value = static_cast<float>(wide);
    return *this;
}
