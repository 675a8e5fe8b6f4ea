// Tfile, the formatted text file: a thin owner of a file stream that writes numbers, strings and
// geometric values in the package's ASCII data style and reads words and numbers back. Long runs
// of values are broken into continuation lines ("\n\t\t") when wrapping is on, never inside a
// double-quoted string; the wrap decision rests on a running character count kept with cheap
// fixed estimates for integers. Floating-point values are formatted into a small buffer (by
// std::to_chars, which gives printf's text exactly, where the flags allow; by snprintf otherwise)
// and handed to the stream buffer as bytes, so a value costs no more than fprintf. Every operation
// records its outcome in a status code reached through virtual operations that subclasses may
// override.
#pragma once

#include <foundation/core/Tmetaclass.h>
#include <foundation/core/api.h>
#include <foundation/geometry/fwd.h>
#include <foundation/string/Tstring.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ios>

class TbitField32;
class TbitField64;
class TdoubleArray;
class Tint32Array;

FOUNDATION_METACLASS(Tfile);

/// A formatted text file (run-time type name "file"). Without a stream (before the first
/// successful `open` creates one) every stream operation does nothing.
///
/// Status: -1 (kBad) at construction and after any failed stream operation, 0 (kGood) after a
/// successful one, 5 (kEndOfFile) when a read reached the end of the file without failing.
class FOUNDATION_API Tfile {
    FOUNDATION_TYPED_ROOT_CLASS(Tfile)

public:
    /// Status codes.
    static constexpr int kBad = -1;
    static constexpr int kGood = 0;
    static constexpr int kEndOfFile = 5;
    /// The longest word `>>` reads into a Tstring; a longer word is read in pieces.
    static constexpr unsigned kMaxWord = 1023;

    /// No stream, wrapping off, wrap width 72, status kBad.
    Tfile() noexcept = default;
    /// Closes and deletes the owned stream.
    virtual ~Tfile();
    Tfile(const Tfile&) = delete;
    Tfile& operator=(const Tfile&) = delete;

    /// The status of the last operation.
    virtual int status() const { return fStatus; }
    /// Records a failure: status kBad.
    virtual void badStream() { fStatus = kBad; }
    /// Records a success: status kGood.
    virtual void goodStream() { fStatus = kGood; }
    /// Records the end of the file: status kEndOfFile.
    virtual void endOfFile() { fStatus = kEndOfFile; }

    /// Opens `name` with `mode`, a combination of std::ios_base::openmode bits (in, out, app,
    /// ate, trunc); binary is always added, so no newline translation happens. Creates the stream
    /// on first use, in the classic locale (numbers are written and read the same whatever locale
    /// the program installs), closes a file still open, restarts the running count, line mark and
    /// inside-quotes flag, stores the name and sets the precision to 17. Status kBad when the
    /// file cannot be opened (or `name` is null), else kGood.
    Tfile& open(const char* name, int mode);
    /// Flushes and closes the file (kBad when that fails); clears the line mark.
    void close();
    /// True when a file is open.
    bool isOpen() const;
    /// True without a stream or when the stream's fail or bad bit is set.
    bool fail() const;
    /// Forgets a failure: clears the stream's fail, bad and end-of-file bits and sets the status
    /// to kGood (kBad without a stream). A failed read (a word that is not a number, the end of
    /// the file) otherwise makes every later read fail; after `clearError` reading goes on from
    /// where the failed read left the stream. `seekg` and `seekp` clear a failure themselves.
    void clearError();
    /// Writes buffered output to the file.
    void flush();
    /// The file's size in bytes, after flushing pending output; 0 when nothing is open or the
    /// name is empty, 0 with kBad when the size cannot be had.
    long size();
    /// The stored file name.
    const Tstring& name() const noexcept { return fName; }
    /// The owned stream (null before the first open), for stream flags, width and fill.
    std::fstream* stream() const noexcept { return fStream; }

    /// Stream positioning, as the stream does it; the tell operations give -1 without a stream
    /// and when the stream cannot tell (at the end of a read, where the status becomes kBad).
    /// A seek first clears an earlier failure (as `clearError`), so that rewinding a file whose
    /// read failed reads it again; the status is then that of the seek.
    void seekg(std::streamoff offset, std::ios_base::seekdir direction = std::ios_base::beg);
    void seekp(std::streamoff offset, std::ios_base::seekdir direction = std::ios_base::beg);
    std::streamoff tellg();
    std::streamoff tellp();

    /// Writes one byte as it is: no wrap check, not counted.
    void put(char c);
    /// Reads one byte into `c`; kEndOfFile or kBad at the end.
    void get(char& c);
    /// Reads up to `size` - 1 bytes into `buffer` up to (not including) `delimiter`, which stays
    /// in the stream; always NUL-terminates when `size` > 0. Null or empty buffers do nothing.
    void get(char* buffer, long size, char delimiter = '\n');
    /// Reads a line of up to `size` - 1 bytes into `buffer`, consuming `delimiter`; a longer line
    /// fills the buffer and fails, as the stream does. Always NUL-terminates when `size` > 0.
    void getline(char* buffer, long size, char delimiter = '\n');
    /// Reads up to `count` bytes into `buffer` (fewer at the end: kEndOfFile or kBad).
    void read(char* buffer, long count);
    /// Writes `count` bytes as they are: no wrap check, not counted.
    void write(const char* bytes, long count);
    /// The bytes moved by the last read, write, get or getline.
    long gcount() const noexcept { return fLastCount; }

    /// The stream precision for floating-point output (0 without a stream).
    void setPrecision(int precision);
    int precision() const;
    /// Line wrapping, off by default.
    void setWrapping(bool on) noexcept {
        fFlags = on ? (fFlags | kWrappingBit) : (fFlags & ~kWrappingBit);
    }
    bool isWrapping() const noexcept { return (fFlags & kWrappingBit) != 0; }
    /// The wrap width, 72 by default.
    void setWrapWidth(unsigned width) noexcept { fWrapWidth = width; }
    unsigned wrapWidth() const noexcept { return fWrapWidth; }
    /// Whether an odd number of double quotes has been written (see the output operators).
    bool isInsideQuotes() const noexcept { return (fFlags & kInsideQuotesBit) != 0; }
    /// The characters counted since the last line start.
    uint64_t runningCount() const noexcept { return fCount; }

    /// Writes a NUL-terminated string (null writes nothing) after a wrap check; counts its length.
    /// A newline in it moves the line mark after the last newline; with wrapping on, each double
    /// quote flips the inside-quotes flag.
    Tfile& operator<<(const char* text);
    /// As the C string, with every byte of `text`.
    Tfile& operator<<(const Tstring& text);
    /// Writes one character, without a wrap check; counts 1. A double quote flips the
    /// inside-quotes flag; a newline restarts the count when wrapping is on.
    Tfile& operator<<(char c);
    /// Integers in the stream's integer format after a wrap check, counted as 6 (4 for short).
    Tfile& operator<<(int value);
    Tfile& operator<<(unsigned int value);
    Tfile& operator<<(short value);
    Tfile& operator<<(long value);
    /// A float with 8 significant digits ("%.8g" under the default flags).
    Tfile& operator<<(float value);
    /// A double at the stream precision, at most 17 ("%.17g" under the default flags). Showpos,
    /// showpoint, scientific, fixed and uppercase change the format as they do for printf's
    /// flags; the text is padded to the stream width with its fill (width is then reset to 0).
    Tfile& operator<<(double value);
    /// A boolean: "yes" for non-zero, "no" for zero.
    Tfile& operator<<(unsigned char flag);
    /// A boolean: "yes" or "no".
    Tfile& operator<<(bool flag) { return *this << static_cast<unsigned char>(flag ? 1 : 0); }
    /// The 32 bits as one unsigned decimal, counted as 6.
    Tfile& operator<<(const TbitField32& bits);
    /// The low and the high 32 bits as signed decimals separated by a space, counted as 6 each.
    Tfile& operator<<(const TbitField64& bits);

    /// The sixteen elements row by row, separated by spaces; wrap checks before each row.
    Tfile& writeASCII(const T4dDblMatrix& matrix);
    /// The first `n` (1 to 4) of x, y, z, w separated by spaces, a wrap check before each.
    Tfile& writeASCII(const T4dDblPoint& point, int n);
    /// x, y, z, w separated by spaces, with one wrap check before them.
    Tfile& writeASCII(const Tquaternion& q);
    /// The element count, then " " and each element, a wrap check before each element.
    Tfile& writeASCII(const TdoubleArray& values);
    Tfile& writeASCII(const Tint32Array& values);
    /// "\"xform\" " then, space-separated: scale (3), rotation angles (3), rotation order, the
    /// translation (3), shear (3), scale pivot point (3), scale translation (3), rotate pivot point
    /// (3), rotate translation (3), rotate orientation (4), joint orientation (4), joint scale (3)
    /// and "yes"/"no" for use-joint-scale. Components as the accessors give them.
    Tfile& writeASCII(const TxformMatrix& xform);

    /// Reads a whitespace-delimited word of at most `size` - 1 bytes into `buffer` (the rest of a
    /// longer word stays for the next read) and NUL-terminates it; an empty buffer reads nothing.
    /// Returns the bytes stored, which tells a word holding a NUL byte from a shorter one.
    unsigned long readWord(char* buffer, unsigned long size);
    /// Reads a word into a character array, bounded by its size.
    template <std::size_t N> Tfile& operator>>(char (&buffer)[N]) {
        readWord(buffer, N);
        return *this;
    }
    /// Reads a word of at most 1023 bytes; the rest of a longer word stays for the next read.
    Tfile& operator>>(Tstring& word);
    /// Numbers in the stream's format. Out-of-range integers fail (kBad) as the stream says.
    Tfile& operator>>(int& value);
    Tfile& operator>>(unsigned int& value);
    Tfile& operator>>(short& value);
    Tfile& operator>>(unsigned short& value);
    Tfile& operator>>(long& value);
    Tfile& operator>>(unsigned long& value);
    Tfile& operator>>(double& value);
    /// Read as a double; at or beyond ±3.40282346e38 it becomes ±FLT_MAX.
    Tfile& operator>>(float& value);

private:
    static constexpr uint32_t kWrappingBit = 1;
    static constexpr uint32_t kInsideQuotesBit = 2;

    void wrapCheck();
    void emit(const char* bytes, std::size_t n);
    void writeText(const char* text, std::size_t n);
    void putCounted(char c);
    void putReal(double value, bool isFloat);
    template <class Integer> Tfile& writeInteger(Integer value, unsigned counted);
    template <class Number> Tfile& readNumber(Number& value);
    void afterWrite();
    void afterRead();
    /// The shared steps of the unformatted reads: nothing without a stream; a read with no room
    /// moves nothing and says so in gcount; otherwise `read` runs on the stream and its count and
    /// outcome are recorded.
    template <class Read> void unformattedRead(bool hasRoom, Read&& read);
    /// An array's text: a wrap check, its count (counted 6), then per element a counted space,
    /// a wrap check and `writeElement`.
    template <class Array, class Write>
    Tfile& writeArray(const Array& values, Write&& writeElement);

    std::fstream* fStream = nullptr;
    uint64_t fCount = 0;
    int32_t fLastCount = 0;
    Tstring fName;
    uint32_t fWrapWidth = 72;
    uint64_t fLineMark = 0;
    uint32_t fFlags = 0;
    bool fOwnsStream = false;
    int32_t fStatus = kBad;
};
