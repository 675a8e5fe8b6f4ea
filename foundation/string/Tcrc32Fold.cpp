// The carry-less multiplication kernels of Tcrc32 for x86-64. They keep the data in 128-bit
// blocks and move ("fold") a block forward over the bytes that follow it by multiplying it with
// a power of x modulo the polynomial, so that many blocks are combined with independent
// multiplications; only at the end is the last block reduced to a 32-bit CRC (Barrett
// reduction). Each kernel is compiled for its instruction set alone and is called only after
// Tcrc32 has checked that the processor has it, so the library still runs on processors without.
//
// The arithmetic, in the reflected order every CRC-32 uses: a 128-bit register holding 16 bytes
// of the message is a polynomial of degree below 128 whose bit j is the coefficient of x^(127-j),
// so the first byte in memory holds the highest powers. A CRC value is the remainder of
// (message * x^32) mod P, its bit i the coefficient of x^(31-i). PCLMULQDQ multiplies two 64-bit
// halves without carries; for reflected operands the 127-bit product lands one place off, so
// that the product of halves A and B reads, as a 128-bit register, as A * B * x. A constant
// K (a remainder, degree below 32) held in the low 32 bits of a 64-bit half reads as K * x^32;
// multiplying a half by it therefore gives A * K * x^33.
#include "foundation/string/Tcrc32Private.h"

#if defined(__x86_64__)

// g++ 12 reports the deliberately undefined starting values inside its own AVX-512 intrinsics
// (extracting and broadcasting lanes) as "may be used uninitialized" once they are inlined here;
// those values are never read. The region covers the intrinsics' header, where the warning points.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

namespace foundation::detail {
namespace {

// --- Constants --------------------------------------------------------------------------------

// A block X = H * x^64 + L (H in the low 64 bits of the register, the earlier bytes; L in the
// high 64 bits) that is followed by `distance` more bits of message contributes
// X * x^distance = H * x^(64 + distance) + L * x^distance. With the x^33 of the multiplication
// (see above), H is multiplied by x^(distance + 31) mod P and L by x^(distance - 33) mod P; the
// sum has degree below 128 and is added to the block `distance` bits later.
struct FoldConstants {
    uint64_t early; // for H, the low half of the register
    uint64_t late;  // for L, the high half
};

constexpr FoldConstants foldBy(unsigned distance) {
    return {crc32XPowerMod(distance + 31), crc32XPowerMod(distance - 33)};
}

constexpr FoldConstants kFold128 = foldBy(128);   // to the next block
constexpr FoldConstants kFold256 = foldBy(256);   // two blocks on
constexpr FoldConstants kFold384 = foldBy(384);   // three blocks on
constexpr FoldConstants kFold512 = foldBy(512);   // four blocks on: one step of four lanes
constexpr FoldConstants kFold768 = foldBy(768);   // six blocks (three 256-bit registers) on
constexpr FoldConstants kFold1024 = foldBy(1024); // eight blocks (two 512-bit registers) on
constexpr FoldConstants kFold1536 = foldBy(1536); // twelve blocks on
constexpr FoldConstants kFold2048 = foldBy(2048); // sixteen blocks: one step of four registers

// The final reduction of a block X to the CRC X * x^32 mod P (see reduce):
// - x^95 mod P folds the 64 high-degree coefficients H onto the rest: H * x^95 * x^33
//   = H * x^128, which stands for the whole register times x^64 when L moves down 64 places;
// - x^63 mod P folds the 32 highest remaining coefficients J likewise: J * x^63 * x^65
//   = J * x^128 for the register times x^32;
// - the Barrett constant mu = floor(x^64 / P) and P itself divide the remaining 64-bit value.
constexpr uint64_t kReduce95 = crc32XPowerMod(95);
constexpr uint64_t kReduce63 = crc32XPowerMod(63);
constexpr uint64_t kBarrettMu = crc32BarrettMu();
constexpr uint64_t kPolynomial33 = crc32Polynomial33();

static_assert((kBarrettMu & kPolynomial33 & 1u) != 0, "both have degree 32: bit 0 is set");

// Byte-shuffle controls for the last partial block of n bytes (0 < n < 16), read as 16 bytes of
// this window: from offset n they move bytes 0..n-1 up to 16-n..15 and clear the rest; from
// offset 16 + n they move bytes n..15 down to 0..15-n and clear the rest (0x80 clears a byte).
constexpr unsigned char kShuffleWindow[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

#define FOUNDATION_CRC_PCLMUL __attribute__((target("pclmul,sse4.1"), always_inline)) inline
#define FOUNDATION_CRC_AVX2                                                                        \
    __attribute__((target("pclmul,sse4.1,avx2,vpclmulqdq"), always_inline)) inline
#define FOUNDATION_CRC_AVX512                                                                      \
    __attribute__((target("pclmul,sse4.1,avx2,avx512f,vpclmulqdq"), always_inline)) inline

// --- 128-bit blocks ---------------------------------------------------------------------------

FOUNDATION_CRC_PCLMUL __m128i constants128(FoldConstants k) {
    return _mm_set_epi64x(static_cast<long long>(k.late), static_cast<long long>(k.early));
}

FOUNDATION_CRC_PCLMUL __m128i load128(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// `x` moved forward by the distance of `k`.
FOUNDATION_CRC_PCLMUL __m128i fold128(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// The CRC of everything folded into `x`: X * x^32 mod P.
FOUNDATION_CRC_PCLMUL uint32_t reduce(__m128i x) {
    const __m128i k =
        _mm_set_epi64x(static_cast<long long>(kReduce63), static_cast<long long>(kReduce95));
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    // X = H * x^64 + L. H * (x^95 mod P) * x^33 + L * x^64 (L moved to the low half) stands for
    // X * x^64 and has degree 33..127: bits 0..94.
    __m128i y = _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_srli_si128(x, 8));
    // Y = J * x^96 + R with J the 32 coefficients in bits 0..31. J * (x^63 mod P) * x^65 plus
    // R * x^32 (R moved down four bytes) stands for Y * x^32 = X * x^96 and has degree 65..127:
    // bits 0..62, which read as V * x^64 with V the low 64 bits. So V = X * x^32 (mod P).
    y = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(y, low32), k, 0x10), _mm_srli_si128(y, 4));
    // Barrett: V = Vh * x^32 + Vl, with Vh in bits 0..31 and Vl in bits 32..63. The quotient
    // q = floor(Vh * mu / x^32) is exact for degree below 64; Vh * mu reads as Vh * mu * x^64, so
    // q lands in bits 0..31. Then V mod P = Vl + (q * P mod x^32), and q * P reads as
    // q * P * x^64, putting its low 32 coefficients in bits 32..63 beside Vl.
    const __m128i barrett =
        _mm_set_epi64x(static_cast<long long>(kPolynomial33), static_cast<long long>(kBarrettMu));
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(y, low32), barrett, 0x00);
    __m128i qp = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x10);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(y, qp), 1));
}

// `x` followed by the last `n` bytes T (0 < n < 16) ending at `end`, as one block: the message
// there is X * x^(8n) + T. Multiplying by x^(8n) moves X's bytes n..15 down to 0..15-n, where the
// tail bytes complete them to a full block, and pushes bytes 0..n-1 out of it; placed at bytes
// 16-n..15 of a register of their own, those stand for a block one block earlier, which is
// folded forward onto the first. The tail comes from the last 16 bytes of the message, which lie
// within the buffer since a whole block precedes the tail, so nothing past its end is read.
FOUNDATION_CRC_PCLMUL __m128i foldPartial(__m128i x, const unsigned char* end, size_t n) {
    const __m128i toTop = load128(kShuffleWindow + n);         // byte j <- byte j + n - 16
    const __m128i toBottom = load128(kShuffleWindow + 16 + n); // byte j <- byte j + n
    __m128i pushedOut = _mm_shuffle_epi8(x, toTop);
    __m128i kept = _mm_shuffle_epi8(x, toBottom);
    // toTop has its high bit set exactly on bytes 0..15-n, where the kept bytes go.
    __m128i block = _mm_blendv_epi8(load128(end - 16), kept, toTop);
    return _mm_xor_si128(fold128(pushedOut, constants128(kFold128)), block);
}

// Folds `x` over whole blocks and the partial tail of the `n` bytes at `p`, and reduces it.
FOUNDATION_CRC_PCLMUL uint32_t finish(__m128i x, const unsigned char* p, size_t n) {
    const __m128i k128 = constants128(kFold128);
    for (; n >= 16; p += 16, n -= 16)
        x = _mm_xor_si128(fold128(x, k128), load128(p));
    if (n)
        x = foldPartial(x, p + n, n);
    return reduce(x);
}

// Four consecutive blocks combined into one: each is moved forward onto the last.
FOUNDATION_CRC_PCLMUL __m128i foldFour(__m128i x0, __m128i x1, __m128i x2, __m128i x3) {
    __m128i a =
        _mm_xor_si128(fold128(x0, constants128(kFold384)), fold128(x1, constants128(kFold256)));
    return _mm_xor_si128(_mm_xor_si128(a, fold128(x2, constants128(kFold128))), x3);
}

// The kernel body for 128-bit registers, shared by the wider kernels for their short inputs.
FOUNDATION_CRC_PCLMUL uint32_t pclmulBody(uint32_t crc, const unsigned char* p, size_t n) {
    if (n < 16)
        return crc32Portable(crc, p, n);
    __m128i x = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    p += 16;
    n -= 16;
    if (n >= 48) {
        // Four lanes, each folded over the four blocks of a 64-byte step, so that the
        // multiplications of one step do not wait for each other.
        __m128i x1 = load128(p), x2 = load128(p + 16), x3 = load128(p + 32);
        p += 48;
        n -= 48;
        const __m128i k512 = constants128(kFold512);
        for (; n >= 64; p += 64, n -= 64) {
            x = _mm_xor_si128(fold128(x, k512), load128(p));
            x1 = _mm_xor_si128(fold128(x1, k512), load128(p + 16));
            x2 = _mm_xor_si128(fold128(x2, k512), load128(p + 32));
            x3 = _mm_xor_si128(fold128(x3, k512), load128(p + 48));
        }
        x = foldFour(x, x1, x2, x3);
    }
    return finish(x, p, n);
}

// --- 256-bit registers ------------------------------------------------------------------------

FOUNDATION_CRC_AVX2 __m256i constants256(FoldConstants k) {
    return _mm256_set_epi64x(static_cast<long long>(k.late), static_cast<long long>(k.early),
                             static_cast<long long>(k.late), static_cast<long long>(k.early));
}

FOUNDATION_CRC_AVX2 __m256i load256(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Both 128-bit lanes of `y` moved forward by the distance of `k`, plus `add`.
FOUNDATION_CRC_AVX2 __m256i fold256(__m256i y, __m256i k, __m256i add) {
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00),
                                             _mm256_clmulepi64_epi128(y, k, 0x11)),
                            add);
}

// --- 512-bit registers ------------------------------------------------------------------------

FOUNDATION_CRC_AVX512 __m512i constants512(FoldConstants k) {
    return _mm512_broadcast_i32x4(constants128(k));
}

FOUNDATION_CRC_AVX512 __m512i load512(const unsigned char* p) {
    return _mm512_loadu_si512(p);
}

// Each of the four 128-bit lanes of `z` moved forward by the distance of `k`, plus `add`.
FOUNDATION_CRC_AVX512 __m512i fold512(__m512i z, __m512i k, __m512i add) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z, k, 0x00),
                                     _mm512_clmulepi64_epi128(z, k, 0x11), add, 0x96);
}

// The four lanes of `z` combined into one block: lane i moves forward by 3 - i blocks.
FOUNDATION_CRC_AVX512 __m128i foldLanes(__m512i z) {
    const __m512i k = _mm512_set_epi64(
        0, 0, static_cast<long long>(kFold128.late), static_cast<long long>(kFold128.early),
        static_cast<long long>(kFold256.late), static_cast<long long>(kFold256.early),
        static_cast<long long>(kFold384.late), static_cast<long long>(kFold384.early));
    // Lane 3 has zero constants, so it drops out of the products and is added as it stands.
    __m512i moved = fold512(z, k, _mm512_maskz_mov_epi64(0xC0, z));
    __m256i half =
        _mm256_xor_si256(_mm512_castsi512_si256(moved), _mm512_extracti64x4_epi64(moved, 1));
    return _mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
}

// Wide loads that straddle two cache lines cost two; on a long buffer it pays to take the bytes
// before the first `alignment` boundary on their own (a short CRC) and fold the rest from there.
constexpr size_t kAlignFrom = 1024;

FOUNDATION_CRC_PCLMUL void alignStart(uint32_t& crc, const unsigned char*& p, size_t& n,
                                      size_t alignment) {
    size_t head = (alignment - reinterpret_cast<uintptr_t>(p) % alignment) % alignment;
    if (n >= kAlignFrom && head) {
        crc = pclmulBody(crc, p, head);
        p += head;
        n -= head;
    }
}

} // namespace

__attribute__((target("pclmul,sse4.1"))) uint32_t crc32Pclmul(uint32_t crc, const unsigned char* p,
                                                              size_t n) noexcept {
    return pclmulBody(crc, p, n);
}

__attribute__((target("pclmul,sse4.1,avx2,vpclmulqdq"))) uint32_t
crc32Avx2(uint32_t crc, const unsigned char* p, size_t n) noexcept {
    alignStart(crc, p, n, 32);
    if (n < 64)
        return pclmulBody(crc, p, n);
    __m256i y0 = _mm256_xor_si256(load256(p), _mm256_set_epi64x(0, 0, 0, crc));
    p += 32;
    n -= 32;
    const __m256i k256 = constants256(kFold256);
    if (n >= 96) {
        // Four registers of two lanes: eight independent folds per 128-byte step.
        __m256i y1 = load256(p), y2 = load256(p + 32), y3 = load256(p + 64);
        p += 96;
        n -= 96;
        const __m256i k1024 = constants256(kFold1024);
        for (; n >= 128; p += 128, n -= 128) {
            y0 = fold256(y0, k1024, load256(p));
            y1 = fold256(y1, k1024, load256(p + 32));
            y2 = fold256(y2, k1024, load256(p + 64));
            y3 = fold256(y3, k1024, load256(p + 96));
        }
        y0 = fold256(y0, constants256(kFold768), fold256(y1, constants256(kFold512), y3));
        y0 = fold256(y2, k256, y0);
    }
    for (; n >= 32; p += 32, n -= 32)
        y0 = fold256(y0, k256, load256(p));
    __m128i x = _mm_xor_si128(fold128(_mm256_castsi256_si128(y0), constants128(kFold128)),
                              _mm256_extracti128_si256(y0, 1));
    return finish(x, p, n);
}

__attribute__((target("pclmul,sse4.1,avx2,avx512f,vpclmulqdq"))) uint32_t
crc32Avx512(uint32_t crc, const unsigned char* p, size_t n) noexcept {
    alignStart(crc, p, n, 64);
    if (n < 64)
        return pclmulBody(crc, p, n);
    __m512i z0 = _mm512_xor_si512(load512(p),
                                  _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    p += 64;
    n -= 64;
    const __m512i k512 = constants512(kFold512);
    if (n >= 192) {
        // Four registers of four lanes: sixteen independent folds per 256-byte step.
        __m512i z1 = load512(p), z2 = load512(p + 64), z3 = load512(p + 128);
        p += 192;
        n -= 192;
        const __m512i k2048 = constants512(kFold2048);
        for (; n >= 256; p += 256, n -= 256) {
            z0 = fold512(z0, k2048, load512(p));
            z1 = fold512(z1, k2048, load512(p + 64));
            z2 = fold512(z2, k2048, load512(p + 128));
            z3 = fold512(z3, k2048, load512(p + 192));
        }
        z0 = fold512(z0, constants512(kFold1536), fold512(z1, constants512(kFold1024), z3));
        z0 = fold512(z2, k512, z0);
    }
    for (; n >= 64; p += 64, n -= 64)
        z0 = fold512(z0, k512, load512(p));
    return finish(foldLanes(z0), p, n);
}

} // namespace foundation::detail

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
