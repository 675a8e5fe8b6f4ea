// Block management, editing, searching and path operations of Tstring. Short blocks are sized
// exactly (multiples of 20 bytes when made, of 4 when grown); an appended-to block past a few
// hundred bytes at least doubles when it grows, so long strings built piecewise cost amortised
// constant time per append. Running out of memory throws TmemoryException and leaves the string
// as it was.
#include <foundation/string/Tstring.h>

#include <foundation/core/Texception.h>
#include <foundation/diagnostics/Tfootprint.h>

#include "foundation/platform/collate.h"
#include "foundation/platform/resourceStrings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

const char* const Tstring::kNullStr = "";
int32_t Tstring::fsPrecision = 6;

namespace {

using Data = Tstring::TstringData;

// The largest length whose block size still fits the 32-bit fields.
constexpr unsigned long kMaxLength = 0xFFFFFF00UL;

// Size of a new block for n characters: the smallest multiple of 20 that holds n + 16 bytes.
inline size_t newBlockBytes(unsigned long n) {
    return ((n + 35) / 20) * 20;
}

// Size of a reallocated block for n characters: n + 20 rounded down to a multiple of 4.
inline size_t reallocBytes(unsigned long n) {
    return (n + 20) & ~static_cast<size_t>(3);
}

Data* newBlock(unsigned long n) {
    size_t bytes = newBlockBytes(n);
    auto* d = static_cast<Data*>(std::malloc(bytes));
    if (!d)
        return nullptr;
    d->fRefCount = 1;
    d->fLength = 0;
    d->fCapacity = static_cast<uint32_t>(bytes - 16);
    d->chars()[0] = '\0';
    return d;
}

// The text of a resource identifier; the loader's limit of 511 bytes cuts it at 510 characters.
struct ResourceText {
    char chars[511];
    size_t length;
    explicit ResourceText(const TstringId& id)
        : length(foundation::platform::loadResourceString(id.number(), chars, sizeof chars)) {}
};

inline bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

inline int sign(int v) {
    return (v > 0) - (v < 0);
}

} // namespace

// Capacity for an unshared block that must hold n characters. Up to kGeometricFrom bytes the
// block is exactly what is asked (rounded to 4 bytes), which keeps short strings small; beyond
// it, a growing block at least doubles, so that building a long string by many
// small appends costs amortised constant time per append instead of one reallocation each.
namespace {

constexpr size_t kGeometricFrom = 256;

size_t grownBytes(unsigned long n, unsigned long capacity, bool amortise) {
    size_t bytes = reallocBytes(n);
    if (!amortise || bytes < kGeometricFrom)
        return bytes;
    size_t current = capacity + 16;
    size_t wanted = current * 2;
    size_t limit = reallocBytes(kMaxLength);
    return std::min(std::max(bytes, wanted & ~static_cast<size_t>(3)), limit);
}

} // namespace

void Tstring::grow(unsigned long n, bool keep, bool amortise) {
    if (n > kMaxLength)
        throw TmemoryException();
    if (!fData) {
        fData = newBlock(n);
        if (!fData)
            throw TmemoryException();
        return;
    }
    if (isOnlySharer(fData)) {
        if (n > fData->fCapacity) {
            size_t bytes = grownBytes(n, fData->fCapacity, amortise && keep);
            auto* d = static_cast<Data*>(std::realloc(fData, bytes));
            if (!d && bytes > reallocBytes(n)) {
                // The extra room is a convenience; the exact size may still be had.
                bytes = reallocBytes(n);
                d = static_cast<Data*>(std::realloc(fData, bytes));
            }
            if (!d)
                throw TmemoryException(); // the old block and its text are untouched
            fData = d;
            fData->fCapacity = static_cast<uint32_t>(bytes - 16);
            if (!keep)
                setLength(0);
        }
        return;
    }
    // Shared: make the own block first, and leave the shared one only once that succeeded.
    Data* shared = fData;
    unsigned long length = shared->fLength;
    Data* own = newBlock(keep ? std::max(n, length) : n);
    if (!own)
        throw TmemoryException();
    if (keep) {
        std::memcpy(own->chars(), shared->chars(), length + 1);
        own->fLength = static_cast<uint32_t>(length);
    }
    unshare(shared); // another sharer may have left meanwhile: then this was the last
    fData = own;
}

Tstring::Tstring(const char* text) {
    set(text);
}

Tstring::Tstring(const char* text, unsigned long length) {
    set(text, length);
}

Tstring::Tstring(const TstringId& id) {
    set(id);
}

Tstring::Tstring(unsigned n) {
    if (n > 0)
        grow(n, false);
}

Tstring& Tstring::set(const char* text) {
    return set(text, text ? std::strlen(text) : 0);
}

Tstring& Tstring::set(const char* text, unsigned long length) {
    if (!text || length == 0) {
        clear();
        return *this;
    }
    // The text may lie inside our own block; an unshared block that must grow cannot hold it
    // (it would already be long enough), and a shared one stays alive through its other owner.
    grow(length, false);
    std::memmove(fData->chars(), text, length);
    setLength(static_cast<unsigned>(length));
    return *this;
}

Tstring& Tstring::set(const TstringId& id) {
    if (id.isCatalog())
        return *this;
    ResourceText text(id);
    return set(text.chars, text.length);
}

void Tstring::clear() noexcept {
    if (!fData)
        return;
    if (!isOnlySharer(fData))
        release();
    else
        setLength(0);
}

const unsigned char* Tstring::asPascal() const noexcept {
    thread_local unsigned char buffer[256]; // one per thread, so threads do not overwrite theirs
    unsigned length = std::min(size(), 255u);
    buffer[0] = static_cast<unsigned char>(length);
    if (length)
        std::memcpy(buffer + 1, fData->chars(), length);
    return buffer;
}

Tstring& Tstring::append(const Tstring& other) {
    if (other.isEmpty())
        return *this;
    // Appending a string to itself: keep the source alive while the block changes.
    Tstring keep(other);
    return append(keep.fData->chars(), keep.fData->fLength);
}

Tstring& Tstring::append(const TstringId& id) {
    if (id.isCatalog())
        return *this;
    ResourceText text(id);
    return append(text.chars, text.length);
}

Tstring& Tstring::append(const char* text) {
    return append(text, text ? std::strlen(text) : 0);
}

Tstring& Tstring::append(const char* text, unsigned long length) {
    if (!text || length == 0)
        return *this;
    // The common case of piecewise building: an own block with room. The text may lie in the
    // block itself, which does not move here.
    if (fData && isOnlySharer(fData) && length <= fData->fCapacity - fData->fLength) {
        const unsigned old = fData->fLength;
        std::memmove(fData->chars() + old, text, length);
        setLength(static_cast<unsigned>(old + length));
        return *this;
    }
    unsigned long old = size();
    // Remember where the text sits if it is inside our own block, which may move.
    const char* base = fData ? fData->chars() : nullptr;
    bool inside = base && text >= base && text <= base + fData->fCapacity;
    size_t offset = inside ? static_cast<size_t>(text - base) : 0;
    if (length > kMaxLength - old)
        throw TmemoryException();
    grow(old + length, true, true);
    if (inside)
        text = fData->chars() + offset;
    std::memmove(fData->chars() + old, text, length);
    setLength(static_cast<unsigned>(old + length));
    return *this;
}

Tstring Tstring::operator+(const Tstring& other) const {
    Tstring result(*this);
    result.append(other);
    return result;
}

Tstring Tstring::operator+(const char* text) const {
    Tstring result(*this);
    result.append(text);
    return result;
}

void Tstring::reserve(unsigned n, bool keep) {
    grow(n, keep);
}

void Tstring::resize(unsigned long n) {
    if (n > kMaxLength)
        throw TmemoryException();
    if (!fData && n == 0)
        return;
    if (!fData || n > fData->fCapacity) {
        grow(n, true);
        return;
    }
    if (n == fData->fCapacity)
        return;
    if (!isOnlySharer(fData)) {
        Data* shared = fData;
        Data* own = newBlock(n);
        if (!own)
            throw TmemoryException();
        fData = own;
        unsigned keep = static_cast<unsigned>(std::min<unsigned long>(n, shared->fLength));
        std::memcpy(fData->chars(), shared->chars(), keep);
        setLength(keep);
        unshare(shared); // another sharer may have left meanwhile: then this was the last
        return;
    }
    size_t bytes = reallocBytes(n);
    if (fData->fLength > n)
        setLength(static_cast<unsigned>(n));
    auto* d = static_cast<Data*>(std::realloc(fData, bytes));
    if (!d) {
        // Shrinking in place failed; the old block is still valid, so keep it.
        return;
    }
    fData = d;
    fData->fCapacity = static_cast<uint32_t>(bytes - 16);
}

int Tstring::compare(const char* text) const noexcept {
    if (!text)
        return 1;
    return sign(std::strcmp(**this, text));
}

int Tstring::caseCompare(const Tstring& other) const noexcept {
    return caseCompare(*other);
}

int Tstring::caseCompare(const char* text) const noexcept {
    if (!text)
        return 1;
    return sign(foundation::platform::caseInsensitiveCompare(**this, text));
}

bool Tstring::operator==(const char* text) const noexcept {
    const char* t = text ? text : "";
    const char* s = **this;
    if (s[0] == '\0' && t[0] == '\0')
        return true;
    if (s[0] != t[0])
        return false;
    return std::strcoll(s, t) == 0;
}

bool Tstring::operator!=(const char* text) const noexcept {
    if (!text)
        return false;
    return std::strcmp(**this, text) != 0;
}

long Tstring::index(char c, unsigned long from) const noexcept {
    unsigned length = size();
    if (from >= length)
        return -1;
    const char* s = fData->chars();
    const void* hit = std::memchr(s + from, c, length - from);
    return hit ? static_cast<const char*>(hit) - s : -1;
}

long Tstring::rindex(char c, unsigned long limit) const noexcept {
    unsigned long n = std::min<unsigned long>(limit, size());
    const char* s = **this;
    for (unsigned long i = n; i > 0; --i)
        if (s[i - 1] == c)
            return static_cast<long>(i - 1);
    return -1;
}

long Tstring::findstr(const Tstring& pattern) const noexcept {
    const std::string_view text(**this, size());
    const size_t hit = text.find(std::string_view(*pattern, pattern.size()));
    return hit == std::string_view::npos ? -1 : static_cast<long>(hit);
}

long Tstring::substring(unsigned long from, unsigned long to, Tstring& out) const {
    unsigned length = size();
    if (length == 0) {
        out.clear();
        return 0;
    }
    unsigned long last = std::min<unsigned long>(to, length - 1);
    if (from > last) {
        out.clear();
        return 0;
    }
    if (from == 0 && last == length - 1)
        out = *this;
    else
        out.set(fData->chars() + from, last - from + 1);
    return 0;
}

Tstring Tstring::substring(unsigned long from, unsigned long to) const {
    Tstring out;
    substring(from, to, out);
    return out;
}

Tstring& Tstring::substitute(const Tstring& from, const Tstring& to) {
    if (from.isEmpty() || isEmpty())
        return *this;
    std::string_view text(fData->chars(), fData->fLength);
    std::string_view needle(from.fData->chars(), from.fData->fLength);
    size_t hit = text.find(needle);
    if (hit == std::string_view::npos)
        return *this;
    Tstring result;
    size_t start = 0;
    while (hit != std::string_view::npos) {
        result.append(text.data() + start, hit - start);
        result.append(*to, to.size());
        start = hit + needle.size();
        hit = text.find(needle, start);
    }
    result.append(text.data() + start, text.size() - start);
    swap(result);
    return *this;
}

template <class Edit> Tstring& Tstring::editInPlace(Edit edit) {
    if (isEmpty())
        return *this;
    grow(size(), true);
    setLength(edit(fData->chars(), fData->fLength));
    return *this;
}

namespace {

inline bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

Tstring& Tstring::removeSpaces() {
    editInPlace([](char* s, unsigned n) {
        unsigned out = 0;
        for (unsigned i = 0; i < n; ++i)
            if (!isBlank(s[i]))
                s[out++] = s[i];
        return out;
    });
    return *this;
}

Tstring& Tstring::removeInitialAndFinalSpaces() {
    editInPlace([](char* s, unsigned n) {
        unsigned begin = 0, end = n;
        while (begin < end && s[begin] == ' ')
            ++begin;
        while (end > begin && s[end - 1] == ' ')
            --end;
        std::memmove(s, s + begin, end - begin);
        return end - begin;
    });
    return *this;
}

Tstring& Tstring::collapseWhiteSpace() {
    editInPlace([](char* s, unsigned n) {
        unsigned out = 0;
        bool pendingSpace = false;
        for (unsigned i = 0; i < n; ++i) {
            if (isBlank(s[i])) {
                pendingSpace = out > 0;
                continue;
            }
            if (pendingSpace)
                s[out++] = ' ';
            pendingSpace = false;
            s[out++] = s[i];
        }
        return out;
    });
    return *this;
}

Tstring& Tstring::capitalize() {
    if (!isEmpty() && std::islower(static_cast<unsigned char>((*this)[0])))
        editInPlace([](char* s, unsigned n) {
            s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
            return n;
        });
    return *this;
}

Tstring& Tstring::toUpperCase() {
    editInPlace([](char* s, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
        return n;
    });
    return *this;
}

Tstring& Tstring::toLowerCase() {
    editInPlace([](char* s, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        return n;
    });
    return *this;
}

Tstring& Tstring::decodeEscapeSequences() {
    if (index('\\') < 0)
        return *this;
    editInPlace([](char* s, unsigned n) {
        unsigned out = 0;
        for (unsigned i = 0; i < n; ++i) {
            char c = s[i];
            if (c != '\\' || i + 1 == n) {
                s[out++] = c;
                continue;
            }
            char e = s[i + 1];
            char decoded;
            switch (e) {
            case 'a': decoded = '\a'; break;
            case 'b': decoded = '\b'; break;
            case 'f': decoded = '\f'; break;
            case 'n': decoded = '\n'; break;
            case 'r': decoded = '\r'; break;
            case 't': decoded = '\t'; break;
            case 'v': decoded = '\v'; break;
            case '\\':
            case '"':
            case '\'':
            case '?': decoded = e; break;
            default:
                if (e >= '0' && e <= '7') {
                    unsigned value = 0, digits = 0;
                    while (digits < 3 && i + 1 + digits < n && s[i + 1 + digits] >= '0' &&
                           s[i + 1 + digits] <= '7') {
                        value = value * 8 + static_cast<unsigned>(s[i + 1 + digits] - '0');
                        ++digits;
                    }
                    s[out++] = static_cast<char>(value & 0xFF);
                    i += digits;
                    continue;
                }
                // Not an escape we know: keep both characters.
                s[out++] = c;
                continue;
            }
            s[out++] = decoded;
            ++i;
        }
        return out;
    });
    return *this;
}

Tstring& Tstring::encodeEscapeSequences(bool quotes) {
    static const char kLetters[] = "abtnvfr"; // escapes of characters 7 to 13
    unsigned length = size();
    if (length == 0)
        return *this;
    const char* s = fData->chars();
    Tstring result(length + length / 4);
    for (unsigned i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char escaped[5] = {'\\', 0, 0, 0, 0};
        if (c >= 7 && c <= 13) {
            escaped[1] = kLetters[c - 7];
            result.append(escaped, 2);
        } else if (c == '\\' || (quotes && c == '"')) {
            escaped[1] = static_cast<char>(c);
            result.append(escaped, 2);
        } else if (!std::isprint(c)) {
            escaped[1] = static_cast<char>('0' + ((c >> 6) & 7));
            escaped[2] = static_cast<char>('0' + ((c >> 3) & 7));
            escaped[3] = static_cast<char>('0' + (c & 7));
            result.append(escaped, 4);
        } else {
            result.append(s + i, 1);
        }
    }
    swap(result);
    return *this;
}

namespace {

// The last '.' of the last path component, -1 when that component has none: a dot in a
// directory name ("proj.v2/scene") is not an extension.
long extensionDot(const char* s, unsigned long length) noexcept {
    for (unsigned long i = length; i > 0; --i) {
        if (s[i - 1] == '.')
            return static_cast<long>(i - 1);
        if (isSeparator(s[i - 1]))
            return -1;
    }
    return -1;
}

} // namespace

Tstring& Tstring::stripExtension() {
    long dot = extensionDot(**this, size());
    if (dot >= 0)
        editInPlace([dot](char*, unsigned) { return static_cast<unsigned>(dot); });
    return *this;
}

Tstring Tstring::extension() const {
    long dot = extensionDot(**this, size());
    if (dot < 0)
        return Tstring();
    return Tstring(**this + dot + 1, size() - static_cast<unsigned long>(dot) - 1);
}

Tstring Tstring::root() const {
    long dot = extensionDot(**this, size());
    if (dot < 0)
        return *this;
    return Tstring(**this, static_cast<unsigned long>(dot));
}

Tstring Tstring::root(const Tstring& suffix) const {
    unsigned length = size(), tail = suffix.size();
    if (tail > length || std::memcmp(**this + (length - tail), *suffix, tail) != 0)
        return *this;
    return Tstring(**this, length - tail);
}

Tstring& Tstring::stripPath() {
    if (!isEmpty())
        *this = baseName();
    return *this;
}

Tstring Tstring::baseName() const {
    unsigned long end = size();
    if (end == 0)
        return Tstring(".");
    const char* s = **this;
    while (end > 0 && isSeparator(s[end - 1]))
        --end;
    if (end == 0)
        return Tstring("\\");
    unsigned long start = end;
    while (start > 0 && !isSeparator(s[start - 1]))
        --start;
    if (start == 0 && end == size())
        return *this;
    return Tstring(s + start, end - start);
}

Tstring Tstring::directoryPath() const {
    unsigned long end = size();
    if (end == 0)
        return Tstring(".");
    const char* s = **this;
    while (end > 0 && isSeparator(s[end - 1]))
        --end;
    if (end == 0)
        return Tstring("\\");
    while (end > 0 && !isSeparator(s[end - 1]))
        --end;
    if (end == 0)
        return Tstring(".");
    while (end > 0 && isSeparator(s[end - 1]))
        --end;
    if (end == 0)
        return Tstring("\\");
    return Tstring(s, end);
}

// ----- Footprints -----

namespace {

// A character block: its header, its capacity and the terminating NUL, rounded as the
// allocation was (a block of B bytes holds B - 16 characters). Shared blocks are counted once
// per measurement through the visited set.
bool blockFootprint(const void* object, TfootprintInfo& info) {
    if (object)
        info.setSize(static_cast<const Tstring::TstringData*>(object)->fCapacity + 16u);
    return true;
}

const TfootprintRegistration theBlockRegistration("TstringData", 0, blockFootprint);
const TfootprintRegistration theStringRegistration("Tstring", sizeof(Tstring),
                                                   &Tstring::_sGetFootprint);

} // namespace

bool Tstring::_sGetFootprint(const void* object, TfootprintInfo& info) {
    if (!object)
        return true;
    info.setSize(sizeof(Tstring));
    info.addPtr("TstringData", static_cast<const Tstring*>(object)->fData);
    return true;
}

void Tstring::_getFootprint(TfootprintInfo& info) const {
    _sGetFootprint(this, info);
}
