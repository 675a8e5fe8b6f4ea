// What every fuzz target shares: a reader that turns the fuzz input into values without ever
// reading past its end, and a check macro that prints the broken property with the offending
// strings made visible before it aborts, so that libFuzzer and the replay driver both see a crash.
#pragma once

#include <foundation/string/Tstring.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

/// The entry point of every fuzz target, called once per input by libFuzzer or the replay driver.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace foundation::detail {

/// Reads values from the front of the fuzz input; an exhausted input reads as zero bytes, so a
/// short input is always a valid input.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) noexcept : fData(data), fSize(size) {}

    size_t remaining() const noexcept { return fSize - fPos; }
    bool empty() const noexcept { return fPos == fSize; }

    uint8_t byte() noexcept { return fPos < fSize ? fData[fPos++] : 0; }

    /// `n` bytes (at most 8) as a little-endian unsigned number.
    uint64_t bits(int n) noexcept {
        uint64_t value = 0;
        for (int i = 0; i < n; ++i)
            value |= static_cast<uint64_t>(byte()) << (8 * i);
        return value;
    }

    /// Up to `n` bytes, fewer when the input runs out.
    std::string take(size_t n) {
        size_t count = n < remaining() ? n : remaining();
        std::string out(reinterpret_cast<const char*>(fData + fPos), count);
        fPos += count;
        return out;
    }

    /// Everything that is left.
    std::string rest() { return take(remaining()); }

    /// The bytes up to the next NUL (which is consumed), or the rest when there is none.
    std::string field() {
        if (empty())
            return std::string();
        const void* nul = std::memchr(fData + fPos, 0, remaining());
        if (!nul)
            return rest();
        size_t n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (fData + fPos));
        std::string out = take(n);
        ++fPos;
        return out;
    }

private:
    const uint8_t* fData;
    size_t fSize;
    size_t fPos = 0;
};

/// `text` with every byte outside printable ASCII written as \xHH, quoted, for failure reports.
inline std::string fuzzQuote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    out += '"';
    return out;
}

/// `x` with enough digits to tell it from every other double.
inline std::string fuzzReal(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

/// The bytes of a Tstring, embedded NULs included.
inline std::string_view fuzzView(const Tstring& s) {
    return std::string_view(*s, s.size());
}

[[noreturn]] inline void fuzzFailure(const char* file, int line, const char* condition,
                                     const std::string& detail) {
    std::fprintf(stderr, "%s:%d: property violated: %s\n%s\n", file, line, condition,
                 detail.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace foundation::detail

/// Aborts with `explanation` (a std::string expression, evaluated only on failure) when
/// `condition` is false.
#define FOUNDATION_FUZZ_CHECK(condition, explanation)                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::foundation::detail::fuzzFailure(__FILE__, __LINE__, #condition, (explanation));      \
    } while (0)
