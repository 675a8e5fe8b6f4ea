// The packers and unpackers of image tile data. RLE works on one segment (one plane of one
// channel of one tile row) at a time: a control byte with the top bit set is a run of
// (c & 0x7F) + 1 copies of the next byte, any other a literal of c + 1 bytes. The unpackers decode
// exactly the segment's length and refuse input that would write past it, so a damaged tile can
// never write outside its buffer.
#include "foundation/iff/ILimage.h"

#include <algorithm>
#include <cstring>

namespace {

int fail(int code) {
    return ckerrno = code;
}

/// The length of the run of equal bytes starting at `p`, at most `limit` (limit >= 1). Short
/// runs are the common case in busy pictures and are counted byte by byte; a run that reaches 16
/// bytes goes on eight bytes at a time.
inline int32_t runLength(const uint8_t* p, int32_t limit) {
    const uint8_t v = p[0];
    const int32_t shortLimit = std::min<int32_t>(limit, 16);
    int32_t j = 1;
    while (j < shortLimit && p[j] == v)
        ++j;
    if (j < 16)
        return j;
    uint64_t pattern;
    std::memset(&pattern, v, sizeof pattern);
    while (j + 8 <= limit) {
        uint64_t word;
        std::memcpy(&word, p + j, sizeof word);
        if (word != pattern)
            break;
        j += 8;
    }
    while (j < limit && p[j] == v)
        ++j;
    return j;
}

/// Writes the literal bytes [from, from + n) in pieces of at most 128.
inline uint8_t* putLiteral(const uint8_t* from, int32_t n, uint8_t* o) {
    while (n > 0) {
        const int32_t k = std::min<int32_t>(n, 128);
        *o++ = static_cast<uint8_t>(k - 1);
        std::memcpy(o, from, static_cast<size_t>(k));
        o += k;
        from += k;
        n -= k;
    }
    return o;
}

// The unpacker copies and fills 1 to 128 bytes at a time. Given std::memcpy or std::memset with
// a count it knows to be at most 128, g++ inlines them as `rep movsq` / `rep stosq`, whose start-up
// cost dominates copies this short (noise, all 128-byte literals, decoded at a quarter of the
// speed of a library memcpy). Fixed-size moves instead: 16-byte pieces with the last one ending
// exactly at the count (overlapping the one before), then two overlapping 8- or 4-byte moves
// below 16, as the C library's small copies do. Nothing is written outside [o, o + n).

/// Copies n bytes, 1 <= n <= 128, between buffers that do not overlap.
inline void copyShort(uint8_t* o, const uint8_t* p, int32_t n) {
    if (n >= 16) {
        for (int32_t k = 0; k < n - 16; k += 16)
            std::memcpy(o + k, p + k, 16);
        std::memcpy(o + n - 16, p + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(o, p, 8);
        std::memcpy(o + n - 8, p + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(o, p, 4);
        std::memcpy(o + n - 4, p + n - 4, 4);
    } else {
        o[0] = p[0];
        o[n - 1] = p[n - 1];
        o[n / 2] = p[n / 2];
    }
}

/// Fills n bytes with v, 1 <= n <= 128.
inline void fillShort(uint8_t* o, uint8_t v, int32_t n) {
    const uint64_t word = uint64_t(v) * 0x0101010101010101u;
    if (n >= 16) {
        uint64_t block[2] = {word, word};
        for (int32_t k = 0; k < n - 16; k += 16)
            std::memcpy(o + k, block, 16);
        std::memcpy(o + n - 16, block, 16);
    } else if (n >= 8) {
        std::memcpy(o, &word, 8);
        std::memcpy(o + n - 8, &word, 8);
    } else if (n >= 4) {
        std::memcpy(o, &word, 4);
        std::memcpy(o + n - 4, &word, 4);
    } else {
        o[0] = v;
        o[n - 1] = v;
        o[n / 2] = v;
    }
}

} // namespace

int32_t ILpackrle(const uint8_t* in, int32_t n, uint8_t* out) {
    if (!in || !out || n <= 0)
        return 0;
    uint8_t* o = out;
    int32_t literalStart = 0;
    int32_t i = 0;
    while (i < n) {
        // Cheap test first: most positions in busy data start no run at all.
        if (i + 2 < n && (in[i] != in[i + 1] || in[i] != in[i + 2])) {
            ++i;
            continue;
        }
        const int32_t r = runLength(in + i, std::min<int32_t>(n - i, 128));
        if (r < 3) {
            i += r;
            continue;
        }
        o = putLiteral(in + literalStart, i - literalStart, o);
        *o++ = static_cast<uint8_t>((r - 1) | 0x80);
        *o++ = in[i];
        i += r;
        literalStart = i;
    }
    o = putLiteral(in + literalStart, n - literalStart, o);
    return static_cast<int32_t>(o - out);
}

int ILunpackrle(const uint8_t** in, const uint8_t* end, uint8_t* out, int32_t n) {
    if (!in || !*in || n < 0 || (n > 0 && !out))
        return fail(42);
    const uint8_t* p = *in;
    uint8_t* o = out;
    uint8_t* const oend = out + n;
    while (o < oend) {
        if (p >= end)
            return fail(109);
        const uint8_t c = *p++;
        const int32_t count = (c & 0x7F) + 1;
        if (count > oend - o)
            return fail(109);
        if (c & 0x80) {
            if (p >= end)
                return fail(109);
            fillShort(o, *p++, count);
        } else {
            if (end - p < count)
                return fail(109);
            copyShort(o, p, count);
            p += count;
        }
        o += count;
    }
    *in = p;
    return ckerrno = 0;
}

int ILunpack(const uint8_t** in, const uint8_t* end, uint8_t* out, int32_t n) {
    if (!in || !*in || n < 0 || (n > 0 && !out))
        return fail(42);
    if (end - *in < n)
        return fail(109);
    if (n > 0)
        std::memcpy(out, *in, static_cast<size_t>(n));
    *in += n;
    return ckerrno = 0;
}

int ILunpackqrl(const uint8_t**, const uint8_t*, uint8_t*, int32_t) {
    // The QRL packing is not implemented: files that use it are refused rather than misread.
    return fail(108);
}
