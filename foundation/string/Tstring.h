// Tstring is the library's string: a single pointer to a reference-counted character block that
// copies share until one of them writes (copy on write). A null pointer is the empty string, so
// empty strings allocate nothing and copying a string costs one increment.
#pragma once

#include <foundation/core/api.h>
#include <foundation/core/referenceCount.h>
#include <foundation/string/TstringId.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace foundation::detail {

inline uint64_t byteSwap(uint64_t x) noexcept {
    return __builtin_bswap64(x);
}
inline uint32_t byteSwap(uint32_t x) noexcept {
    return __builtin_bswap32(x);
}

/// Unsigned byte order of two runs of n bytes, sizeof(Word) <= n <= 2 sizeof(Word), from two
/// overlapping word loads (the first and the last word).
template <class Word> inline int compareWords(const char* a, const char* b, unsigned n) noexcept {
    Word x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    if (x == y) {
        std::memcpy(&x, a + n - sizeof x, sizeof x);
        std::memcpy(&y, b + n - sizeof y, sizeof y);
        if (x == y)
            return 0;
    }
    return byteSwap(x) < byteSwap(y) ? -1 : 1;
}

/// Unsigned byte order of two runs of `n` bytes: -1, 0 or 1. Short runs are compared a word at a
/// time in the caller, which saves the library call that dominates comparisons of short names.
inline int compareBytes(const char* a, const char* b, unsigned n) noexcept {
    if (n > 16) {
        int c = std::memcmp(a, b, n);
        return c == 0 ? 0 : (c >> 31) | 1;
    }
    if (n >= 8)
        return compareWords<uint64_t>(a, b, n);
    if (n >= 4)
        return compareWords<uint32_t>(a, b, n);
    for (unsigned i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    return 0;
}

/// The string hash of `length` (at least 1) characters: for each character, taken as a signed
/// byte, h = (h << 1) ^ c; then h ^ (h >> 10) ^ (h >> 20).
inline uint32_t shiftXorHash(const char* chars, unsigned length) noexcept {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(chars);
    uint32_t h = 0;
    // Each step shifts earlier characters one place further left, so after 32 steps they have
    // left the 32-bit word: only the last 32 characters decide the result.
    unsigned i = length > 32 ? length - 32 : 0;
#if defined(__SSE2__)
    // Sixteen plain ASCII characters at a time: the folding below, done on both halves of sixteen
    // bytes at once. A look-up hashes its key before anything else, and the fewer instructions
    // this takes, the further ahead the processor can start the memory reads of later look-ups.
    for (; i + 16 <= length; i += 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(w) != 0)
            break;
        // 16-bit lanes: (c0 << 1) ^ c1, ...; doubling a byte whose top bit is clear cannot carry
        // into its neighbour.
        const __m128i pairs = _mm_xor_si128(_mm_and_si128(_mm_add_epi8(w, w), _mm_set1_epi16(0xFF)),
                                            _mm_srli_epi16(w, 8));
        // 32-bit lanes: (c0 << 3) ^ (c1 << 2) ^ (c2 << 1) ^ c3, ...
        const __m128i quads =
            _mm_xor_si128(_mm_and_si128(_mm_slli_epi32(pairs, 2), _mm_set1_epi32(0xFFFF)),
                          _mm_srli_epi32(pairs, 16));
        // 64-bit lanes: characters 0 to 7 and 8 to 15, each folded as eight steps.
        const __m128i groups =
            _mm_xor_si128(_mm_and_si128(_mm_slli_epi64(quads, 4), _mm_set1_epi64x(0xFFFFFFFF)),
                          _mm_srli_epi64(quads, 32));
        const auto first = static_cast<uint32_t>(_mm_cvtsi128_si32(groups));
        const auto second =
            static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(groups, groups)));
        h = (h << 16) ^ (first << 8) ^ second;
    }
#endif
    // Eight plain ASCII characters at a time: eight steps shift h by 8 and fold in character j
    // of the group shifted by 7 - j. Those terms are formed side by side from one word, by
    // folding neighbours pairwise (characters, then pairs, then quadruples) instead of a chain
    // of eight dependent steps. A byte with its top bit set (which widens to a negative value)
    // sends the rest through the step-by-step loop.
    for (; i + 8 <= length; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, sizeof w);
        if (w & 0x8080808080808080u)
            break;
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "character j is byte j");
        // 16-bit lanes: (c0 << 1) ^ c1, (c2 << 1) ^ c3, ...
        uint64_t pairs = ((w & 0x00FF00FF00FF00FFu) << 1) ^ ((w >> 8) & 0x00FF00FF00FF00FFu);
        // 32-bit lanes: (c0 << 3) ^ (c1 << 2) ^ (c2 << 1) ^ c3, and the same for c4 to c7.
        uint64_t quads =
            ((pairs & 0x0000FFFF0000FFFFu) << 2) ^ ((pairs >> 16) & 0x0000FFFF0000FFFFu);
        uint64_t group = ((quads & 0xFFFFFFFFu) << 4) ^ (quads >> 32);
        h = (h << 8) ^ static_cast<uint32_t>(group);
    }
    for (; i < length; ++i)
        h = (h << 1) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(s[i])));
    return h ^ (h >> 10) ^ (h >> 20);
}

} // namespace foundation::detail

class TstringArray;
class TfootprintInfo;
class Tstring;

namespace foundation::detail {

/// One argument of the type-checked formatter, as its directive reads it.
struct TformatValue {
    char kind = 0; ///< 's' text, 'r' resource identifier, 'd' integer, 'f' real, 0 none of these
    const Tstring* string = nullptr;
    const char* text = nullptr;
    const TstringId* resource = nullptr;
    int32_t integer = 0;
    double real = 0.0;
};

/// Whether conversion letter `conversion` takes an argument of `kind` (see TformatValue): "s" a
/// text, "r" a resource identifier, "d" an integer, "f" a real or an integer.
constexpr bool formatFits(char conversion, char kind) noexcept {
    switch (conversion) {
    case 's': return kind == 's';
    case 'r': return kind == 'r';
    case 'd': return kind == 'd';
    case 'f': return kind == 'f' || kind == 'd';
    default: return false;
    }
}

/// Named so that the compiler's message says what went wrong: a directive of a literal pattern
/// names an argument that is missing or of a type its conversion does not take. Never defined.
void formatDirectiveDoesNotMatchItsArgument();

} // namespace foundation::detail

namespace foundation::detail {

/// The directive kind of an argument type (see TformatValue), 0 for a type no directive takes.
template <class T> constexpr char formatKind() noexcept {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, Tstring> || std::is_convertible_v<const U&, const char*>)
        return 's';
    else if constexpr (std::is_same_v<U, TstringId>)
        return 'r';
    else if constexpr (std::is_integral_v<U> && !std::is_same_v<U, bool> && sizeof(U) <= 4)
        return 'd';
    else if constexpr (std::is_floating_point_v<U>)
        return 'f';
    else
        return 0;
}

} // namespace foundation::detail

/// A format pattern checked at compile time against the types of the arguments that go with
/// it (see Tstring::format); made implicitly from a string literal.
template <class... Args> class TformatPattern {
public:
    template <class Text>
    requires std::is_convertible_v<const Text&, const char*>
    consteval TformatPattern(const Text& pattern) : fText(pattern) { check(); }
    const char* text() const noexcept { return fText; }

private:
    // The directives as the formatter reads them: "^^"; "^N", an optional "(W)" or "(W.P)" and
    // a letter; anything else after a caret is no directive.
    consteval void check() const {
        constexpr char kinds[] = {foundation::detail::formatKind<Args>()..., 0};
        const char* p = fText;
        for (size_t i = 0; p[i];) {
            if (p[i++] != '^')
                continue;
            if (p[i] == '^') {
                ++i;
                continue;
            }
            if (p[i] < '0' || p[i] > '9') {
                if (p[i])
                    ++i;
                continue;
            }
            unsigned long number = 0;
            for (; p[i] >= '0' && p[i] <= '9'; ++i)
                if (number < 1000) // past 255 it is no argument number anyway
                    number = number * 10 + static_cast<unsigned long>(p[i] - '0');
            if (p[i] == '(') {
                while (p[i] && p[i] != ')')
                    ++i;
                if (!p[i])
                    return; // an unclosed width ends the pattern
                ++i;
            }
            const char conversion = p[i];
            if (!conversion)
                return;
            ++i;
            const bool known =
                conversion == 's' || conversion == 'r' || conversion == 'd' || conversion == 'f';
            if (!known || number < 1 || number > 255)
                continue;
            if (number > sizeof...(Args) ||
                !foundation::detail::formatFits(conversion, kinds[number - 1]))
                foundation::detail::formatDirectiveDoesNotMatchItsArgument();
        }
    }

    const char* fText;
};

/// Shared copy-on-write string. Lengths and positions are byte counts.
class FOUNDATION_API Tstring {
public:
    /// The heap block behind a string: a 12-byte header followed by the NUL-terminated characters.
    /// A block of B bytes has capacity B - 16.
    struct TstringData {
        uint32_t fRefCount; ///< sharers; 1 for a new block
        uint32_t fLength;   ///< characters in use
        uint32_t fCapacity; ///< characters that fit, not counting the terminating NUL
        char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
        const char* chars() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    };

    /// The text returned for every empty string: a single NUL.
    static const char* const kNullStr;
    /// Default `places` of setDouble (see there: significant digits after the integer part).
    static int32_t fsPrecision;

    // Construction and assignment.
    Tstring() noexcept = default;
    Tstring(const char* text);
    Tstring(const char* text, unsigned long length);
    Tstring(const TstringId& id);
    /// An empty string with room for `n` characters (no block when `n` is 0).
    explicit Tstring(unsigned n);
    Tstring(const Tstring& other) noexcept : fData(other.fData) {
        if (fData)
            share(fData);
    }
    Tstring(Tstring&& other) noexcept : fData(other.fData) { other.fData = nullptr; }
    ~Tstring() { release(); }

    Tstring& operator=(const Tstring& other) noexcept {
        if (other.fData != fData) {
            if (other.fData)
                share(other.fData);
            release();
            fData = other.fData;
        }
        return *this;
    }
    Tstring& operator=(Tstring&& other) noexcept {
        if (this != &other) {
            release();
            fData = other.fData;
            other.fData = nullptr;
        }
        return *this;
    }
    Tstring& operator=(const char* text) { return set(text); }

    /// Replaces the contents with `text` (null gives the empty string).
    Tstring& set(const char* text);
    /// Replaces the contents with `length` bytes of `text`.
    Tstring& set(const char* text, unsigned long length);
    /// Shares the block of `other`.
    Tstring& set(const Tstring& other) noexcept { return *this = other; }
    /// Replaces the contents with the resource text of `id`.
    Tstring& set(const TstringId& id);
    Tstring& copy(const char* text, unsigned long length) { return set(text, length); }
    Tstring& copy(const TstringId& id) { return set(id); }
    void swap(Tstring& other) noexcept {
        TstringData* d = fData;
        fData = other.fData;
        other.fData = d;
    }
    /// A shared block is released (the string becomes null); an own block is kept with length 0.
    void clear() noexcept;

    // Access.
    unsigned size() const noexcept { return fData ? fData->fLength : 0; }
    bool isEmpty() const noexcept { return size() == 0; }
    /// The NUL-terminated characters, or kNullStr.
    const char* operator*() const noexcept { return fData ? fData->chars() : kNullStr; }
    /// The character at `i`, or 0 beyond the end.
    char operator[](unsigned long i) const noexcept {
        return fData && i < fData->fLength ? fData->chars()[i] : 0;
    }
    /// Up to 255 characters in a buffer of the calling thread whose first byte is the length;
    /// overwritten by the next call in that thread.
    const unsigned char* asPascal() const noexcept;
    /// The block's capacity (0 for null).
    unsigned capacity() const noexcept { return fData ? fData->fCapacity : 0; }
    /// The number of strings sharing the block (0 for null).
    unsigned shareCount() const noexcept {
        return fData ? foundation::detail::countNow(fData->fRefCount) : 0;
    }
    /// Whether two strings share one block (two nulls do).
    bool sharesWith(const Tstring& other) const noexcept { return fData == other.fData; }

    // Appending. A long string grows geometrically, so piecewise building is amortised constant
    // time per append. Running out of memory throws TmemoryException and keeps the contents.
    Tstring& append(const Tstring& other);
    Tstring& append(const TstringId& id);
    Tstring& append(const char* text);
    Tstring& append(const char* text, unsigned long length);
    Tstring& catenate(const Tstring& other) { return append(other); }
    Tstring& catenate(const TstringId& id) { return append(id); }
    Tstring& catenate(const char* text) { return append(text); }
    Tstring& catenate(const char* text, unsigned long length) { return append(text, length); }
    Tstring& appendSpace() { return append(" ", 1); }
    Tstring& appendNewline() { return append("\n", 1); }
    Tstring& operator+=(const Tstring& other) { return append(other); }
    Tstring& operator+=(const char* text) { return append(text); }
    Tstring& operator+=(char c) { return append(&c, 1); }
    Tstring operator+(const Tstring& other) const;
    Tstring operator+(const char* text) const;

    // Capacity.
    /// Makes an own block with room for `n` characters; with `keep` the contents stay, without it
    /// a grown or unshared-and-replaced block is emptied. Throws TmemoryException (the string
    /// unchanged) when the memory cannot be had.
    void reserve(unsigned n, bool keep);
    /// Capacity becomes `n`; contents stay, truncated to `n` when longer. Throws TmemoryException
    /// (the string unchanged) when `n` exceeds 0xFFFFFF00 or the memory cannot be had.
    void resize(unsigned long n);
    /// Resizes to the length.
    void shrink() { resize(size()); }

    // Comparison: -1, 0 or 1 in unsigned byte order; a null `const char*` compares as 1.
    // Inline: comparisons sit in the inner loops of sorting and searching.
    int compare(const Tstring& other) const noexcept {
        const TstringData* a = fData;
        const TstringData* b = other.fData;
        if (a == b)
            return 0;
        if (!a || !b) // null is the empty string
            return a ? (a->fLength != 0) : -(b->fLength != 0);
        unsigned la = a->fLength, lb = b->fLength;
        int c = foundation::detail::compareBytes(a->chars(), b->chars(), la < lb ? la : lb);
        if (c != 0)
            return c;
        return (la > lb) - (la < lb);
    }
    int compare(const char* text) const noexcept;
    /// Case-insensitive comparison in the current locale; a null `const char*` gives 1.
    int caseCompare(const Tstring& other) const noexcept;
    int caseCompare(const char* text) const noexcept;
    bool operator<(const Tstring& o) const noexcept { return compare(o) < 0; }
    bool operator<=(const Tstring& o) const noexcept { return compare(o) <= 0; }
    bool operator>(const Tstring& o) const noexcept { return compare(o) > 0; }
    bool operator>=(const Tstring& o) const noexcept { return compare(o) >= 0; }
    bool operator<(const char* t) const noexcept { return compare(t) < 0; }
    bool operator<=(const char* t) const noexcept { return compare(t) <= 0; }
    bool operator>(const char* t) const noexcept { return compare(t) > 0; }
    bool operator>=(const char* t) const noexcept { return compare(t) >= 0; }
    /// Same block, or equal lengths and bytes; null equals empty.
    bool operator==(const Tstring& other) const noexcept {
        if (fData == other.fData)
            return true;
        unsigned a = size();
        return a == other.size() && std::memcmp(**this, *other, a) == 0;
    }
    bool operator!=(const Tstring& other) const noexcept { return !(*this == other); }
    /// True when both are empty; false when the first characters differ; else strcoll equality.
    bool operator==(const char* text) const noexcept;
    /// Byte comparison, true at the first difference; false for a null argument.
    bool operator!=(const char* text) const noexcept;

    // Search. Positions are returned as long, -1 for none.
    long index(char c, unsigned long from = 0) const noexcept;
    long rindex(char c) const noexcept { return rindex(c, size()); }
    /// Last `c` among the first min(limit, length) characters.
    long rindex(char c, unsigned long limit) const noexcept;
    /// First occurrence of `pattern` (0 for an empty pattern). Both are taken whole, NUL bytes
    /// included, as index and compare do.
    long findstr(const Tstring& pattern) const noexcept;
    /// `out` becomes characters `from` to min(to, length - 1), inclusive; returns 0.
    long substring(unsigned long from, unsigned long to, Tstring& out) const;
    Tstring substring(unsigned long from, unsigned long to) const;

    // Editing (copy on write: sharers never see the change).
    /// Replaces every non-overlapping occurrence of `from`, left to right.
    Tstring& substitute(const Tstring& from, const Tstring& to);
    /// Appends to `out` (which is not cleared) each non-empty field between `separator`s, in
    /// order, including the remainder after the last one. Returns 0.
    long split(char separator, TstringArray& out) const;
    /// Removes every white-space character.
    Tstring& removeSpaces();
    /// Removes leading and trailing space characters (' ' only).
    Tstring& removeInitialAndFinalSpaces();
    /// Trims white space and turns each inner run of white space into one space.
    Tstring& collapseWhiteSpace();
    Tstring& capitalize();
    Tstring& toUpperCase();
    Tstring& toLowerCase();
    /// Replaces C escape sequences (`\a \b \f \n \r \t \v \\ \" \?`, ``\'`` and octal `\ooo`) by
    /// the characters they denote; an unknown escape is left as it stands.
    Tstring& decodeEscapeSequences();
    /// Writes control characters 7 to 13 as letter escapes, a backslash as `\\` and other
    /// non-printable bytes as three-digit octal; with `quotes` also escapes double quotes.
    Tstring& encodeEscapeSequences(bool quotes);

    // Paths: components are separated by '/' or '\\'.
    /// Cuts the string at the last '.' of its last path component, the dot included; a dot in a
    /// directory name does not count.
    Tstring& stripExtension();
    /// The text after the last '.' of the last path component, empty when it has none.
    Tstring extension() const;
    /// The text before the last '.' of the last path component, the whole string when it has none.
    Tstring root() const;
    /// The string without `suffix` when it ends with it (empty when equal), else the whole string.
    Tstring root(const Tstring& suffix) const;
    /// Keeps only the last path component (as baseName; an empty string stays empty).
    Tstring& stripPath();
    /// Last path component, ignoring trailing separators; "." for an empty path and "\\" for a
    /// path of separators only.
    Tstring baseName() const;
    /// Directory part, as POSIX dirname with '/' and '\\' as separators and "\\" as the root.
    Tstring directoryPath() const;

    /// 0xFFFFFFFF for the empty string; else a shift-xor of the signed characters, folded.
    /// Inline: the hash tables compute it on every look-up.
    uint32_t hash() const noexcept {
        unsigned length = size();
        if (length == 0)
            return 0xFFFFFFFFu;
        return foundation::detail::shiftXorHash(fData->chars(), length);
    }

    // Number text.
    Tstring& setInt32(int32_t value);
    Tstring& setUInt32(uint32_t value);
    /// setDouble(value, fsPrecision).
    Tstring& setDouble(double value);
    /// Formats `value` with "%.Nlg", N = places + k, where k is the number of digits of the
    /// integer part of |value| (1 when |value| < 1), both capped at 800; `places` 0 means
    /// fsPrecision, and a count that is then 0 or negative formats with plain "%lg". This is
    /// `places` significant digits after the integer part, not a fixed count of decimal places:
    /// trailing zeros are dropped, a fraction's leading zeros do not count, and small values
    /// take exponent form. Any |value| <= 1e-10 is written "0". So with 3 places: 3.14159 gives
    /// "3.142", 1.0/3 "0.3333", 0.000123456 "0.0001235", 2.5 "2.5", 1e-5 "1e-05" and 1e-11 "0".
    Tstring& setDouble(double value, long places);
    /// The value as atol would read it, saturated to 32 bits.
    int32_t asInt32() const noexcept;
    /// The value as atoi would read it, saturated to 32 bits.
    int asInt16() const noexcept;
    double asFloat() const noexcept;
    /// The value as "%lu" would read it, in 32 bits; 0 when nothing converts.
    uint32_t asUInt32() const noexcept;
    bool isInt32() const noexcept;
    bool isInt16() const noexcept { return isInt32(); }
    bool isUInt32() const noexcept;
    bool isDouble() const noexcept;
    bool isFloat() const noexcept { return isDouble(); }

    // Matching.
    /// Whole-string glob match: '*', '?', '\\' escapes; an empty side matches only an empty side.
    /// The whole string takes part, NUL bytes included (they match only a NUL of a Tstring
    /// pattern, or a '?' or '*').
    bool matches(const char* pattern) const noexcept;
    bool matches(const Tstring& pattern) const noexcept;
    /// True when the string contains '*' or '?'.
    bool isWildCard() const noexcept;
    /// What a regular-expression match came to: matched, no match, an expression that does not
    /// compile (or holds a NUL byte), or one refused because the C library would search
    /// without end or take seconds and hundreds of megabytes to compile it.
    enum TregexpStatus : int32_t {
        kRegexpMatched = 0,
        kRegexpNoMatch = -1,
        kRegexpInvalid = -2,
        kRegexpRefused = -3,
    };
    /// POSIX extended regular expression match. An expression that neither starts with "^" nor
    /// ends with an unescaped "$" must match the whole string; one anchored at one end is used
    /// as written. Returns the number of groups (1 when there are none) and fills the receivers
    /// with groups 1, 2, ... up to the first null receiver (a group that took no part is
    /// cleared); 0 when there is no match or the expression does not compile or is refused
    /// (back-references, and the few shapes on which the C library's search never ends or
    /// whose compiled form would be huge). The form with a TregexpStatus tells those apart.
    /// Matching is by bytes, whatever the process locale; the whole string is searched, NUL
    /// bytes included ("." does not match a NUL, as POSIX has it, but a bracket such as "[^a]"
    /// does).
    int matchesRegexp(const char* expression, Tstring* g1 = nullptr, Tstring* g2 = nullptr,
                      Tstring* g3 = nullptr, Tstring* g4 = nullptr, Tstring* g5 = nullptr,
                      Tstring* g6 = nullptr, Tstring* g7 = nullptr, Tstring* g8 = nullptr,
                      Tstring* g9 = nullptr) const;
    int matchesRegexp(const Tstring& expression, Tstring* g1 = nullptr, Tstring* g2 = nullptr,
                      Tstring* g3 = nullptr, Tstring* g4 = nullptr, Tstring* g5 = nullptr,
                      Tstring* g6 = nullptr, Tstring* g7 = nullptr, Tstring* g8 = nullptr,
                      Tstring* g9 = nullptr) const;
    /// As above, and `status` says whether the string matched, did not, or the expression was
    /// invalid or refused.
    int matchesRegexp(const char* expression, TregexpStatus& status, Tstring* g1 = nullptr,
                      Tstring* g2 = nullptr, Tstring* g3 = nullptr, Tstring* g4 = nullptr,
                      Tstring* g5 = nullptr, Tstring* g6 = nullptr, Tstring* g7 = nullptr,
                      Tstring* g8 = nullptr, Tstring* g9 = nullptr) const;
    int matchesRegexp(const Tstring& expression, TregexpStatus& status, Tstring* g1 = nullptr,
                      Tstring* g2 = nullptr, Tstring* g3 = nullptr, Tstring* g4 = nullptr,
                      Tstring* g5 = nullptr, Tstring* g6 = nullptr, Tstring* g7 = nullptr,
                      Tstring* g8 = nullptr, Tstring* g9 = nullptr) const;

    // Formatting.
    /// Expands `pattern` with positional directives: "^^" is '^'; "^N" then an optional "(W)" or
    /// "(W.P)" then one of s (Tstring*), r (TstringId*), d (int) or f (double) inserts argument N.
    /// Arguments are read in number order; numbers that no directive uses take no argument.
    /// Returns 0.
    long format(const Tstring* pattern, ...);
    /// The type-checked form: argument N of the pattern is the Nth of `args`. "s" takes a
    /// Tstring or a C string, "r" a TstringId, "d" an integer of at most 32 bits, "f" a
    /// floating-point value or such an integer (converted). A literal pattern is checked at
    /// compile time: a directive whose argument is missing or of another type does not compile.
    /// Returns 0.
    template <class... Args>
    long format(TformatPattern<std::type_identity_t<Args>...> pattern, const Args&... args);
    /// The same with a pattern known only at run time (a translated resource text, say): a
    /// directive whose argument is missing or of another type makes it return -1 and leave the
    /// string unchanged.
    template <class Pattern, class... Args>
    requires std::is_same_v<Pattern, Tstring>
    long format(const Pattern& pattern, const Args&... args);

    void _getFootprint(TfootprintInfo& info) const;
    /// The footprint function of the class: the string, and its character block once however
    /// many strings share it.
    static bool _sGetFootprint(const void* object, TfootprintInfo& info);

private:
    TstringData* fData = nullptr;

    // The count is atomic (see referenceCount.h), so strings on several threads may share a
    // block. A count of 1 seen by the only sharer cannot grow behind its back, since copying
    // needs a string that shares the block, so the last sharer frees without the
    // read-modify-write.
    static void share(TstringData* d) noexcept {
        foundation::detail::countUp(d->fRefCount, uint32_t(1));
    }
    static bool isOnlySharer(TstringData* d) noexcept {
        return foundation::detail::countNow(d->fRefCount) < 2;
    }
    // Drops one sharer; frees the block when it was the last. One test of the thread flag, then
    // either the plain count or the atomic one.
    static void unshare(TstringData* d) noexcept {
        if (foundation::detail::onlyOneThread()) {
            if (--d->fRefCount == 0)
                std::free(d);
        } else if (std::atomic_ref<uint32_t>(d->fRefCount).load(std::memory_order_acquire) == 1 ||
                   std::atomic_ref<uint32_t>(d->fRefCount)
                           .fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::free(d);
        }
    }
    void release() noexcept {
        if (fData)
            unshare(fData);
        fData = nullptr;
    }
    // Makes the block own and able to hold `n` characters (see reserve); `amortise` lets a long
    // block grow geometrically. Throws TmemoryException, leaving the string unchanged, when
    // memory runs out or `n` is beyond the 32-bit fields.
    void grow(unsigned long n, bool keep, bool amortise = false);
    // Makes the block own and applies `edit(chars, length)`, which returns the new length.
    template <class Edit> Tstring& editInPlace(Edit edit);
    // Expands `length` pattern bytes with the typed `values`, argument N being values[N - 1];
    // -1 (and no change) when a directive's argument is missing or of the wrong kind.
    long formatValues(const char* pattern, size_t length,
                      const foundation::detail::TformatValue* values, size_t count);
    // Glob match of the whole string against `length` pattern bytes.
    bool matchesGlob(const char* pattern, unsigned long length) const noexcept;
    // Sets the length and terminator of an own block.
    void setLength(unsigned n) noexcept {
        fData->fLength = n;
        fData->chars()[n] = '\0';
    }
};

namespace foundation::detail {

template <class T> TformatValue formatValue(const T& argument) {
    TformatValue value;
    value.kind = formatKind<T>();
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, Tstring>)
        value.string = &argument;
    else if constexpr (std::is_convertible_v<const U&, const char*>)
        value.text = argument;
    else if constexpr (std::is_same_v<U, TstringId>)
        value.resource = &argument;
    else if constexpr (std::is_integral_v<U> && !std::is_same_v<U, bool> && sizeof(U) <= 4)
        value.integer = static_cast<int32_t>(argument);
    else if constexpr (std::is_floating_point_v<U>)
        value.real = static_cast<double>(argument);
    return value;
}

} // namespace foundation::detail

template <class... Args>
long Tstring::format(TformatPattern<std::type_identity_t<Args>...> pattern, const Args&... args) {
    const foundation::detail::TformatValue values[] = {foundation::detail::formatValue(args)...,
                                                       foundation::detail::TformatValue()};
    return formatValues(pattern.text(), std::strlen(pattern.text()), values, sizeof...(Args));
}

template <class Pattern, class... Args>
requires std::is_same_v<Pattern, Tstring>
long Tstring::format(const Pattern& pattern, const Args&... args) {
    const foundation::detail::TformatValue values[] = {foundation::detail::formatValue(args)...,
                                                       foundation::detail::TformatValue()};
    // The pattern may be this string: the expansion reads it in full before replacing it.
    const Tstring kept(pattern);
    return formatValues(*kept, kept.size(), values, sizeof...(Args));
}
