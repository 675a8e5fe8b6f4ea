// Fuzzes reading through Tfile. The input is a short program followed by file contents: the first
// byte gives the program's length, each program step picks an input operation (a word into a
// Tstring or a bounded character buffer, every numeric type, getline, get, read, seeking,
// reopening) and a size. The contents are written to a scratch file that Tfile reads with the
// program. Every step checks what a reader relies on: the caller's buffer is never written past
// its size (guard bytes follow it), a word holds at most 1023 bytes, none of them white space,
// and is exactly the next word of the contents; bytes read are the file's bytes; a float is never
// beyond the largest finite float; the status agrees with the stream state. Finally the first
// doubles taken from the contents are written with wrapping on and must read back exactly.
#include <foundation/file/Tfile.h>

#include "fuzz/fuzzSupport.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using foundation::detail::FuzzInput;
using foundation::detail::fuzzQuote;

constexpr unsigned char kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 16;

// One scratch directory per process, in memory when the system offers one.
const std::filesystem::path& scratchDirectory() {
    static const std::filesystem::path directory = [] {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::path base =
            fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::random_device entropy;
        for (;;) {
            fs::path candidate = base / ("foundation-fileReadFuzz-" + std::to_string(entropy()) +
                                         "-" + std::to_string(entropy()));
            if (fs::create_directory(candidate, error))
                return candidate;
        }
    }();
    return directory;
}

struct ScratchCleanup {
    ~ScratchCleanup() {
        std::error_code error;
        std::filesystem::remove_all(scratchDirectory(), error);
    }
};
const ScratchCleanup theCleanup;

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A buffer of `size` bytes followed by guard bytes that must survive every read.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t size) : fSize(size), fBytes(size + kGuardBytes, kGuard) {}
    char* data() { return reinterpret_cast<char*>(fBytes.data()); }
    std::size_t size() const { return fSize; }
    bool guardsIntact() const {
        for (std::size_t i = fSize; i < fBytes.size(); ++i)
            if (fBytes[i] != kGuard)
                return false;
        return true;
    }
    // The position of the first NUL within the buffer, or the size when there is none.
    std::size_t terminator() const {
        const void* nul = std::memchr(fBytes.data(), 0, fSize);
        return nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) -
                                              fBytes.data())
                   : fSize;
    }

private:
    std::size_t fSize;
    std::vector<unsigned char> fBytes;
};

void checkStatus(const Tfile& file, const char* operation) {
    const int status = file.status();
    FOUNDATION_FUZZ_CHECK(status == Tfile::kBad || status == Tfile::kGood ||
                              status == Tfile::kEndOfFile,
                          std::string(operation) + ": status " + std::to_string(status));
    FOUNDATION_FUZZ_CHECK(file.fail() == (status == Tfile::kBad),
                          std::string(operation) + ": status " + std::to_string(status) +
                              " disagrees with the stream state");
}

// The next word of `contents` from `position`, at most `limit` bytes.
std::string expectedWord(const std::string& contents, std::size_t position, std::size_t limit) {
    while (position < contents.size() && isSpace(contents[position]))
        ++position;
    std::size_t end = position;
    while (end < contents.size() && !isSpace(contents[end]) && end - position < limit)
        ++end;
    return contents.substr(position, end - position);
}

template <class Number> void readNumber(Tfile& file, const char* name) {
    Number value{};
    file >> value;
    checkStatus(file, name);
}

void runProgram(Tfile& file, const std::string& path, const std::string& contents,
                FuzzInput& program) {
    while (!program.empty()) {
        const uint8_t step = program.byte();
        const std::size_t size = program.byte() % 80 + (step & 0x80 ? 1000 : 0);
        // Where the stream stands before the step, for the checks against the contents; -1 when
        // unknown.
        // (tellg on a stream at its end would itself fail the stream, so only a good one is asked.)
        const std::streamoff position = file.stream()->good() ? file.tellg() : -1;
        const bool known = position >= 0 && static_cast<std::size_t>(position) <= contents.size();
        const auto at = static_cast<std::size_t>(known ? position : 0);
        switch (step % 16) {
        case 0: {
            Tstring word;
            file >> word;
            checkStatus(file, "word");
            FOUNDATION_FUZZ_CHECK(word.size() <= Tfile::kMaxWord,
                                  "word of " + std::to_string(word.size()) + " bytes");
            const std::string_view text = foundation::detail::fuzzView(word);
            for (char c : text)
                FOUNDATION_FUZZ_CHECK(!isSpace(c), "white space in word " + fuzzQuote(text));
            if (known && !file.fail()) {
                const std::string expected = expectedWord(contents, at, Tfile::kMaxWord);
                FOUNDATION_FUZZ_CHECK(text == expected,
                                      "word " + fuzzQuote(text) + " for " + fuzzQuote(expected));
            }
            break;
        }
        case 1: {
            GuardedBuffer buffer(size);
            const unsigned long n = file.readWord(buffer.data(), buffer.size());
            checkStatus(file, "readWord");
            FOUNDATION_FUZZ_CHECK(buffer.guardsIntact(), "readWord wrote past the buffer");
            if (size > 0) {
                FOUNDATION_FUZZ_CHECK(n < size && buffer.data()[n] == '\0',
                                      "readWord stored " + std::to_string(n) + " of " +
                                          std::to_string(size));
                if (known && !file.fail()) {
                    const std::string expected = expectedWord(contents, at, size - 1);
                    const std::string_view got(buffer.data(), n);
                    FOUNDATION_FUZZ_CHECK(got == expected,
                                          "word " + fuzzQuote(got) + " for " + fuzzQuote(expected));
                }
            }
            break;
        }
        case 2: {
            char array[8];
            std::memset(array, 'x', sizeof array);
            file >> array;
            checkStatus(file, "array");
            FOUNDATION_FUZZ_CHECK(std::memchr(array, 0, sizeof array) != nullptr,
                                  "unterminated array word");
            break;
        }
        case 3: readNumber<int>(file, "int"); break;
        case 4: readNumber<unsigned int>(file, "unsigned"); break;
        case 5: readNumber<short>(file, "short"); break;
        case 6: readNumber<unsigned short>(file, "unsigned short"); break;
        case 7: readNumber<long>(file, "long"); break;
        case 8: readNumber<unsigned long>(file, "unsigned long"); break;
        case 9: readNumber<double>(file, "double"); break;
        case 10: {
            float value = 0;
            file >> value;
            checkStatus(file, "float");
            FOUNDATION_FUZZ_CHECK(!(std::fabs(value) > FLT_MAX),
                                  "float beyond the largest finite float");
            break;
        }
        case 11: {
            GuardedBuffer buffer(size);
            const char delimiter = (step & 0x40) ? ';' : '\n';
            file.getline(buffer.data(), static_cast<long>(buffer.size()), delimiter);
            checkStatus(file, "getline");
            FOUNDATION_FUZZ_CHECK(buffer.guardsIntact(), "getline wrote past the buffer");
            FOUNDATION_FUZZ_CHECK(file.gcount() >= 0 &&
                                      static_cast<std::size_t>(file.gcount()) <= size,
                                  "getline count " + std::to_string(file.gcount()));
            if (size > 0)
                FOUNDATION_FUZZ_CHECK(buffer.terminator() < size, "getline left no NUL");
            break;
        }
        case 12: {
            GuardedBuffer buffer(size);
            if (step & 0x40) {
                char c = 0;
                file.get(c);
                checkStatus(file, "get");
                if (known && !file.fail())
                    FOUNDATION_FUZZ_CHECK(at < contents.size() && c == contents[at],
                                          "get gave a byte not in the file");
            } else {
                file.get(buffer.data(), static_cast<long>(buffer.size()));
                checkStatus(file, "get buffer");
                FOUNDATION_FUZZ_CHECK(buffer.guardsIntact(), "get wrote past the buffer");
                if (size > 0)
                    FOUNDATION_FUZZ_CHECK(buffer.terminator() < size, "get left no NUL");
            }
            break;
        }
        case 13: {
            GuardedBuffer buffer(size);
            file.read(buffer.data(), static_cast<long>(buffer.size()));
            checkStatus(file, "read");
            FOUNDATION_FUZZ_CHECK(buffer.guardsIntact(), "read wrote past the buffer");
            const long n = file.gcount();
            FOUNDATION_FUZZ_CHECK(n >= 0 && static_cast<std::size_t>(n) <= size,
                                  "read count " + std::to_string(n));
            if (known && n > 0)
                FOUNDATION_FUZZ_CHECK(at + static_cast<std::size_t>(n) <= contents.size() &&
                                          std::memcmp(buffer.data(), contents.data() + at,
                                                      static_cast<std::size_t>(n)) == 0,
                                      "read gave bytes not in the file");
            break;
        }
        case 14:
            file.seekg(
                static_cast<std::streamoff>(contents.empty() ? 0 : size % (contents.size() + 1)));
            checkStatus(file, "seekg");
            break;
        default:
            file.open(path.c_str(), std::ios::in);
            FOUNDATION_FUZZ_CHECK(file.status() == Tfile::kGood, "reopening failed");
            break;
        }
    }
}

// Doubles taken from the contents' bytes, written with wrapping on, must read back exactly.
void roundTrip(const std::string& contents) {
    std::vector<double> values;
    for (std::size_t i = 0; i + 8 <= contents.size() && values.size() < 32; i += 8) {
        double x;
        std::memcpy(&x, contents.data() + i, sizeof x);
        if (std::isfinite(x))
            values.push_back(x);
    }
    if (values.empty())
        return;
    const std::string path = (scratchDirectory() / "roundTrip.txt").string();
    {
        Tfile out;
        out.open(path.c_str(), std::ios::out | std::ios::trunc);
        out.setWrapping(true);
        out.setWrapWidth(static_cast<unsigned>(contents[0]) % 100);
        out << "\"quoted\" ";
        for (double x : values)
            out << x << ' ';
        checkStatus(out, "writing doubles");
    }
    Tfile in;
    in.open(path.c_str(), std::ios::in);
    Tstring quoted;
    in >> quoted;
    for (double x : values) {
        double y = 0;
        in >> y;
        FOUNDATION_FUZZ_CHECK(std::memcmp(&x, &y, sizeof x) == 0,
                              foundation::detail::fuzzReal(x) + " read back as " +
                                  foundation::detail::fuzzReal(y));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::size_t programLength = 2u * (input.byte() % 32);
    const std::string programBytes = input.take(programLength);
    const std::string contents = input.rest();
    const std::string path = (scratchDirectory() / "input.txt").string();
    writeFile(path, contents);

    Tfile file;
    file.open(path.c_str(), std::ios::in);
    checkStatus(file, "open");
    FuzzInput program(reinterpret_cast<const uint8_t*>(programBytes.data()), programBytes.size());
    runProgram(file, path, contents, program);
    file.close();
    roundTrip(contents);
    return 0;
}
