// Fuzzes the C escape sequences of Tstring. The whole input, NULs included, is the string.
// Encoding is compared with a reference encoder and must decode back to the original bytes;
// decoding arbitrary bytes is compared with a reference decoder and may never lengthen the
// string. Copies taken before each edit must keep their bytes.
#include <foundation/string/Tstring.h>

#include "fuzz/fuzzSupport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using foundation::detail::fuzzQuote;
using foundation::detail::fuzzView;

bool isPrintable(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}

std::string referenceEncode(std::string_view s, bool quotes) {
    static const char kLetters[] = "abtnvfr"; // characters 7 to 13
    std::string out;
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 7 && u <= 13) {
            out += '\\';
            out += kLetters[u - 7];
        } else if (c == '\\' || (quotes && c == '"')) {
            out += '\\';
            out += c;
        } else if (!isPrintable(u)) {
            out += '\\';
            out += static_cast<char>('0' + (u >> 6));
            out += static_cast<char>('0' + ((u >> 3) & 7));
            out += static_cast<char>('0' + (u & 7));
        } else {
            out += c;
        }
    }
    return out;
}

// Decodes like C: letter escapes, the four quoted characters and one to three octal digits; any
// other backslash stays, as does a final one. Returns false for an octal escape above \377,
// whose value no char can hold.
bool referenceDecode(std::string_view s, std::string& out) {
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c != '\\' || i + 1 == s.size()) {
            out += c;
            continue;
        }
        char e = s[i + 1];
        const char* letters = "abfnrtv";
        const char* values = "\a\b\f\n\r\t\v";
        if (e != '\0' && std::string_view(letters).find(e) != std::string_view::npos) {
            out += values[std::string_view(letters).find(e)];
            ++i;
        } else if (e == '\\' || e == '"' || e == '\'' || e == '?') {
            out += e;
            ++i;
        } else if (e >= '0' && e <= '7') {
            unsigned value = 0;
            size_t digits = 0;
            while (digits < 3 && i + 1 + digits < s.size() && s[i + 1 + digits] >= '0' &&
                   s[i + 1 + digits] <= '7')
                value = value * 8 + static_cast<unsigned>(s[i + 1 + digits++] - '0');
            if (value > 0377)
                return false;
            out += static_cast<char>(value);
            i += digits;
        } else {
            out += c;
        }
    }
    return true;
}

void checkRoundTrip(const Tstring& original, bool quotes) {
    const std::string bytes(fuzzView(original));
    Tstring encoded(original);
    encoded.encodeEscapeSequences(quotes);
    const std::string_view text = fuzzView(encoded);
    auto context = [&] {
        return fuzzQuote(bytes) + (quotes ? " with quotes" : "") + " encoded as " + fuzzQuote(text);
    };
    FOUNDATION_FUZZ_CHECK(fuzzView(original) == bytes, context() + " changed its sharer");
    std::string expected = referenceEncode(bytes, quotes);
    FOUNDATION_FUZZ_CHECK(text == expected, context() + " instead of " + fuzzQuote(expected));
    for (char c : text)
        FOUNDATION_FUZZ_CHECK(isPrintable(static_cast<unsigned char>(c)), context());

    Tstring decoded(encoded);
    decoded.decodeEscapeSequences();
    FOUNDATION_FUZZ_CHECK(fuzzView(decoded) == bytes,
                          context() + " decoded as " + fuzzQuote(fuzzView(decoded)));
    FOUNDATION_FUZZ_CHECK(fuzzView(encoded) == text, context() + " changed by decoding a sharer");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Tstring original(bytes.data(), static_cast<unsigned long>(bytes.size()));
    checkRoundTrip(original, false);
    checkRoundTrip(original, true);

    // Decoding arbitrary text: the sharer stays, the result never grows.
    Tstring decoded(original);
    decoded.decodeEscapeSequences();
    auto context = [&] { return fuzzQuote(bytes) + " decoded as " + fuzzQuote(fuzzView(decoded)); };
    FOUNDATION_FUZZ_CHECK(fuzzView(original) == bytes, context() + " changed its sharer");
    FOUNDATION_FUZZ_CHECK(decoded.size() <= original.size(), context());
    std::string expected;
    if (referenceDecode(bytes, expected))
        FOUNDATION_FUZZ_CHECK(fuzzView(decoded) == expected,
                              context() + " instead of " + fuzzQuote(expected));

    // An own, unshared block is decoded in place.
    Tstring own(bytes.data(), static_cast<unsigned long>(bytes.size()));
    own.decodeEscapeSequences();
    FOUNDATION_FUZZ_CHECK(own == decoded,
                          context() + " but in place as " + fuzzQuote(fuzzView(own)));
    return 0;
}
