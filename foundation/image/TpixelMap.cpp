// Pixel maps: storage, pixel access, channel swaps, flips, region copies and resampling.
//
// Resampling gives every destination pixel the area-weighted mean of the source pixels under its
// footprint, in double precision, truncated. The plain form of that sum walks the footprint of
// each destination pixel and recomputes every overlap; here the overlaps of each column and row
// are computed once into tables, and the taps of zero weight (which add exactly nothing) are left
// out. The paths below all give the plain form's results bit for bit:
// - Halving both sides is a sum of four pixels and a shift.
// - When every weight of both axes is a multiple of 2^-m for a small m (integer factors, 1.5,
//   powers of two up and down...), every product and partial sum of the plain form is an exact
//   double, so the sums may be formed in any order: separably (rows first), in single precision
//   while they stay below 2^24, else in 32-bit integers. The quotient is then the floor of a
//   quotient of two integers, which the plain form's division of the same sums (both scaled by
//   one power of two) also gives.
// - Otherwise the plain form's operations are performed in its order (rows of the footprint
//   outer, columns inner, weight = column overlap x row overlap), so every rounding is the same.
// Before truncation 1e-6 is added to every quotient (kLevelTolerance below), so that rounding in
// the sums does not lose a level.
#include "foundation/image/TpixelMap.h"

#include <foundation/core/Texception.h>
#include <foundation/core/Treporter.h>
#include <foundation/memory/Tallocator.h>
#include <foundation/memory/mmap.h>
#include <foundation/string/Tstring.h>
#include <foundation/string/TstringId.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t kNoCoverageMessage = 1714;
constexpr int32_t kFlipEmptyMessage = 1717;

// Truncating the quotient of two rounded sums would turn a mean that is a whole level, such as
// that of a constant 255 image, into the level below whenever the sums round the other way (a
// third of the pixels of 1000 -> 333). A quotient within this much below a whole level counts as
// that level. The integer path adds it to the same double quotient as the plain form; in the
// single-precision paths (divisors below 65793) an exact quotient A / S that is not a whole
// level lies at least 1/S > 1.5e-5 below the next one, so the tolerance cannot move its floor,
// and those paths take the floor directly.
constexpr double kLevelTolerance = 1e-6;

// Reports a numbered resource text as an error. Reporting must not turn a failed image operation
// into an exception, so a text that cannot be built is dropped.
void reportMessage(int32_t number) noexcept {
    if (!theErrorHandler)
        return;
    try {
        theErrorHandler->reportError(Tstring(TstringId(number)));
    } catch (const TmemoryException&) {
    } catch (const std::bad_alloc&) {
    }
}

// A side length from two 16-bit sides, in 32 bits so that wide rectangles do not wrap; 0 when
// not positive.
int32_t extent(int16_t low, int16_t high) noexcept {
    const int32_t n = static_cast<int32_t>(high) - static_cast<int32_t>(low);
    return n > 0 ? n : 0;
}

size_t pixelCount(int32_t width, int32_t height) noexcept {
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// A block of `count` pixels (count > 0) from mapped memory or the C heap; zeroed when `clear` is
// set. kOk or kOutOfMemory. The mapped allocator throws on exhaustion; the heap is asked only
// for what the free-memory estimate allows, so a huge request is refused rather than left to
// the kernel's overcommit.
int32_t allocateBlock(size_t count, bool mapped, bool clear, Tpixel32*& out) noexcept {
    const size_t bytes = count * sizeof(Tpixel32);
    void* block = nullptr;
    if (mapped) {
        try {
            block = mmapAlloc(bytes, TpixelMap::kBlockLabel);
        } catch (const TmemoryException&) {
            return TpixelMap::kOutOfMemory;
        } catch (const std::bad_alloc&) {
            return TpixelMap::kOutOfMemory;
        }
        if (!block)
            return TpixelMap::kOutOfMemory;
        // Large blocks are fresh zero-filled mappings, except in the allocator's malloc mode,
        // where mmapSize answers 0.
        if (clear && (bytes < TmallocAllocator::kLargeBlockBytes || mmapSize(block) == 0))
            std::memset(block, 0, bytes);
    } else {
        if (bytes >= TmallocAllocator::kLargeBlockBytes &&
            (bytes > static_cast<size_t>(LONG_MAX) ||
             !TmallocAllocator::checkFreeMemory(static_cast<long>(bytes))))
            return TpixelMap::kOutOfMemory;
        block = clear ? std::calloc(count, sizeof(Tpixel32)) : std::malloc(bytes);
        if (!block)
            return TpixelMap::kOutOfMemory;
    }
    out = static_cast<Tpixel32*>(block);
    return TpixelMap::kOk;
}

void freeBlock(Tpixel32* block, bool mapped) noexcept {
    if (!block)
        return;
    if (mapped)
        mmapFree(block);
    else
        std::free(block);
}

// ---- resampling ----

// The taps of one axis: for destination index d, the source indices index[start[d]] ..
// index[start[d + 1] - 1] with their overlaps in `weight`, zero overlaps left out.
struct AxisTaps {
    std::vector<int32_t> start, index;
    std::vector<double> weight;
    // For the integer path: weight x 2^shift, the per-destination sum of those, and whether
    // every weight is such a multiple.
    std::vector<uint32_t> scaled;
    std::vector<uint32_t> scaledSum;
    int shift = 0;
    bool exact = false;
    uint32_t maxScaledSum = 0;
    int32_t maxTaps = 0;
};

// The largest power of two tried for exact weights: weights of the usual factors (halves,
// quarters, thirds of 1.5...) need a few bits; beyond this the double path is used.
constexpr int kMaxShift = 12;

void buildAxis(int32_t oldSize, int32_t newSize, AxisTaps& taps) {
    const double factor = static_cast<double>(oldSize) / static_cast<double>(newSize);
    taps.start.resize(static_cast<size_t>(newSize) + 1);
    for (int32_t d = 0; d < newSize; ++d) {
        taps.start[static_cast<size_t>(d)] = static_cast<int32_t>(taps.index.size());
        const double lo = (d - 0.5) * factor;
        const double hi = (d + 0.5) * factor;
        int32_t first = static_cast<int32_t>(lo);
        if (first < 0)
            first = 0;
        int32_t last = static_cast<int32_t>(hi);
        if (last > oldSize - 1)
            last = oldSize - 1;
        for (int32_t i = first; i <= last; ++i) {
            const double w =
                std::min(static_cast<double>(i + 1), hi) - std::max(static_cast<double>(i), lo);
            if (w != 0.0) {
                taps.index.push_back(i);
                taps.weight.push_back(w);
            }
        }
        const int32_t n =
            static_cast<int32_t>(taps.index.size()) - taps.start[static_cast<size_t>(d)];
        taps.maxTaps = std::max(taps.maxTaps, n);
    }
    taps.start[static_cast<size_t>(newSize)] = static_cast<int32_t>(taps.index.size());

    // The smallest power of two that turns every weight into an integer, if a small one does.
    taps.exact = false;
    for (int m = 0; m <= kMaxShift && !taps.exact; ++m) {
        bool all = true;
        for (double w : taps.weight) {
            const double s = std::ldexp(w, m);
            if (s != std::floor(s) || s < 0.0) {
                all = false;
                break;
            }
        }
        if (all) {
            taps.exact = true;
            taps.shift = m;
        }
    }
    if (!taps.exact)
        return;
    taps.scaled.resize(taps.weight.size());
    for (size_t k = 0; k < taps.weight.size(); ++k)
        taps.scaled[k] = static_cast<uint32_t>(std::ldexp(taps.weight[k], taps.shift));
    taps.scaledSum.assign(static_cast<size_t>(newSize), 0);
    for (int32_t d = 0; d < newSize; ++d) {
        uint32_t sum = 0;
        for (int32_t k = taps.start[static_cast<size_t>(d)];
             k < taps.start[static_cast<size_t>(d) + 1]; ++k)
            sum += taps.scaled[static_cast<size_t>(k)];
        taps.scaledSum[static_cast<size_t>(d)] = sum;
        taps.maxScaledSum = std::max(taps.maxScaledSum, sum);
    }
}

#if defined(__SSE2__)
// The four channels of a pixel as two pairs of doubles.
inline void pixelToDoubles(const uint8_t* p, __m128d& low, __m128d& high) noexcept {
    int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    low = _mm_cvtepi32_pd(ints);
    high = _mm_cvtepi32_pd(_mm_srli_si128(ints, 8));
}
#endif

// The plain form's arithmetic, in its order, over the tables. The channels are computed two to
// a register, each lane performing exactly the scalar operations (no fused multiply-add: the
// product is rounded before it is added), and the weight sum is carried in both lanes of one
// register by the same additions.
void resampleDouble(const Tpixel32* src, int32_t srcWidth, Tpixel32* dst, int32_t dstWidth,
                    int32_t dstHeight, const AxisTaps& cols, const AxisTaps& rows) {
    const size_t ringRows = static_cast<size_t>(std::max(rows.maxTaps, 1));
    std::vector<const uint8_t*> lines(ringRows);
#if defined(__SSE2__)
    // Source rows converted to doubles once, when a destination row's footprint spans few rows
    // (enlarging and mild reductions, where each source pixel is read many times); a ring of
    // them as in the single-precision path.
    const size_t rowValues = static_cast<size_t>(srcWidth) * 4;
    const bool converted = ringRows <= 8;
    std::vector<double> ring(converted ? ringRows * rowValues : 0);
    std::vector<int32_t> ringRow(ringRows, -1);
    std::vector<const double*> doubleLines(ringRows);
    auto convertedRow = [&](int32_t j) -> const double* {
        const size_t slot = static_cast<size_t>(j) % ringRows;
        double* d = ring.data() + slot * rowValues;
        if (ringRow[slot] != j) {
            ringRow[slot] = j;
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(
                src + static_cast<size_t>(j) * static_cast<size_t>(srcWidth));
            for (size_t k = 0; k < rowValues; ++k)
                d[k] = bytes[k];
        }
        return d;
    };
#endif
    for (int32_t y = 0; y < dstHeight; ++y) {
        const int32_t r0 = rows.start[static_cast<size_t>(y)];
        const int32_t r1 = rows.start[static_cast<size_t>(y) + 1];
        const double* wys = rows.weight.data() + r0;
        const int32_t rowTaps = r1 - r0;
        for (int32_t r = 0; r < rowTaps; ++r) {
            const int32_t j = rows.index[static_cast<size_t>(r0 + r)];
            lines[static_cast<size_t>(r)] = reinterpret_cast<const uint8_t*>(
                src + static_cast<size_t>(j) * static_cast<size_t>(srcWidth));
#if defined(__SSE2__)
            if (converted)
                doubleLines[static_cast<size_t>(r)] = convertedRow(j);
#endif
        }
        uint8_t* out = reinterpret_cast<uint8_t*>(dst + static_cast<size_t>(y) *
                                                            static_cast<size_t>(dstWidth));
        for (int32_t x = 0; x < dstWidth; ++x) {
            const int32_t c0 = cols.start[static_cast<size_t>(x)];
            const int32_t c1 = cols.start[static_cast<size_t>(x) + 1];
            const double* wxs = cols.weight.data() + c0;
            const int32_t* offsets = cols.index.data() + c0;
            const int32_t colTaps = c1 - c0;
#if defined(__SSE2__)
            __m128d sum = _mm_setzero_pd(), a01 = _mm_setzero_pd(), a23 = _mm_setzero_pd();
            if (converted) {
                for (int32_t r = 0; r < rowTaps; ++r) {
                    const double wy = wys[r];
                    const double* line = doubleLines[static_cast<size_t>(r)];
                    for (int32_t c = 0; c < colTaps; ++c) {
                        const __m128d w = _mm_set1_pd(wxs[c] * wy);
                        const double* p = line + static_cast<size_t>(offsets[c]) * 4;
                        sum = _mm_add_pd(sum, w);
                        a01 = _mm_add_pd(a01, _mm_mul_pd(w, _mm_loadu_pd(p)));
                        a23 = _mm_add_pd(a23, _mm_mul_pd(w, _mm_loadu_pd(p + 2)));
                    }
                }
            } else {
                for (int32_t r = 0; r < rowTaps; ++r) {
                    const double wy = wys[r];
                    const uint8_t* line = lines[static_cast<size_t>(r)];
                    for (int32_t c = 0; c < colTaps; ++c) {
                        const __m128d w = _mm_set1_pd(wxs[c] * wy);
                        __m128d p01, p23;
                        pixelToDoubles(line + static_cast<size_t>(offsets[c]) * 4, p01, p23);
                        sum = _mm_add_pd(sum, w);
                        a01 = _mm_add_pd(a01, _mm_mul_pd(w, p01));
                        a23 = _mm_add_pd(a23, _mm_mul_pd(w, p23));
                    }
                }
            }
            int32_t word = 0;
            if (_mm_cvtsd_f64(sum) != 0.0) {
                const __m128d tolerance = _mm_set1_pd(kLevelTolerance);
                const __m128i q = _mm_unpacklo_epi64(
                    _mm_cvttpd_epi32(_mm_add_pd(_mm_div_pd(a01, sum), tolerance)),
                    _mm_cvttpd_epi32(_mm_add_pd(_mm_div_pd(a23, sum), tolerance)));
                word = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q));
            }
            std::memcpy(out + static_cast<size_t>(x) * 4, &word, 4);
#else
            double sum = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
            for (int32_t r = 0; r < rowTaps; ++r) {
                const double wy = wys[r];
                const uint8_t* line = lines[static_cast<size_t>(r)];
                for (int32_t c = 0; c < colTaps; ++c) {
                    const double w = wxs[c] * wy;
                    const uint8_t* p = line + static_cast<size_t>(offsets[c]) * 4;
                    sum += w;
                    a0 += w * p[0];
                    a1 += w * p[1];
                    a2 += w * p[2];
                    a3 += w * p[3];
                }
            }
            uint8_t* o = out + static_cast<size_t>(x) * 4;
            o[0] = o[1] = o[2] = o[3] = 0;
            if (sum != 0.0) {
                o[0] = static_cast<uint8_t>(static_cast<int32_t>(a0 / sum + kLevelTolerance));
                o[1] = static_cast<uint8_t>(static_cast<int32_t>(a1 / sum + kLevelTolerance));
                o[2] = static_cast<uint8_t>(static_cast<int32_t>(a2 / sum + kLevelTolerance));
                o[3] = static_cast<uint8_t>(static_cast<int32_t>(a3 / sum + kLevelTolerance));
            }
#endif
        }
    }
}

// Exact weights: separable integer sums. The horizontal sums of source rows are kept in a ring
// of as many rows as a destination row's footprint can span, so each is computed once.
void resampleExact(const Tpixel32* src, int32_t srcWidth, Tpixel32* dst, int32_t dstWidth,
                   int32_t dstHeight, const AxisTaps& cols, const AxisTaps& rows) {
    const size_t lineValues = static_cast<size_t>(dstWidth) * 4;
    const size_t ringRows = static_cast<size_t>(std::max(rows.maxTaps, 1));
    std::vector<uint32_t> ring(ringRows * lineValues);
    std::vector<int32_t> ringRow(ringRows, -1);
    std::vector<uint32_t> acc(lineValues);

    auto horizontal = [&](int32_t j) -> const uint32_t* {
        const size_t slot = static_cast<size_t>(j) % ringRows;
        uint32_t* h = ring.data() + slot * lineValues;
        if (ringRow[slot] == j)
            return h;
        ringRow[slot] = j;
        const uint8_t* line = reinterpret_cast<const uint8_t*>(
            src + static_cast<size_t>(j) * static_cast<size_t>(srcWidth));
        for (int32_t x = 0; x < dstWidth; ++x) {
            uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            const int32_t c1 = cols.start[static_cast<size_t>(x) + 1];
            for (int32_t c = cols.start[static_cast<size_t>(x)]; c < c1; ++c) {
                const uint32_t w = cols.scaled[static_cast<size_t>(c)];
                const uint8_t* p =
                    line + static_cast<size_t>(cols.index[static_cast<size_t>(c)]) * 4;
                s0 += w * p[0];
                s1 += w * p[1];
                s2 += w * p[2];
                s3 += w * p[3];
            }
            uint32_t* o = h + static_cast<size_t>(x) * 4;
            o[0] = s0;
            o[1] = s1;
            o[2] = s2;
            o[3] = s3;
        }
        return h;
    };

    for (int32_t y = 0; y < dstHeight; ++y) {
        const int32_t r0 = rows.start[static_cast<size_t>(y)];
        const int32_t r1 = rows.start[static_cast<size_t>(y) + 1];
        std::fill(acc.begin(), acc.end(), 0u);
        for (int32_t r = r0; r < r1; ++r) {
            const uint32_t wy = rows.scaled[static_cast<size_t>(r)];
            const uint32_t* h = horizontal(rows.index[static_cast<size_t>(r)]);
            for (size_t k = 0; k < lineValues; ++k)
                acc[k] += wy * h[k];
        }
        const double sy = rows.scaledSum[static_cast<size_t>(y)];
        uint8_t* out = reinterpret_cast<uint8_t*>(dst + static_cast<size_t>(y) *
                                                            static_cast<size_t>(dstWidth));
        for (int32_t x = 0; x < dstWidth; ++x) {
            const double s = static_cast<double>(cols.scaledSum[static_cast<size_t>(x)]) * sy;
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = static_cast<uint8_t>(static_cast<int32_t>(
                    static_cast<double>(acc[static_cast<size_t>(x) * 4 + static_cast<size_t>(c)]) /
                        s +
                    kLevelTolerance));
        }
    }
}

// Exact weights with small sums, in single precision. Every sum is an integer below 2^24, so
// float holds it exactly, and the order of the additions (or a fused multiply-add) cannot change
// it. The quotient floor(A / S) is taken as trunc(A * fl(1/S) + 2^-12): the product is within
// 3.1e-5 of A / S (two roundings relative to a quotient of at most 255) and the addition adds at
// most 7.7e-6 more, less than the 2^-12 added, so an exact integer quotient is not pushed below
// itself; and a quotient that is not an integer lies at least 1/S below the next integer, which
// for S <= 2048 is more than 2^-12 plus that error, so it is not pushed above it either. Larger
// divisors (up to 2^24 / 255, so that the sums stay exact in float) take the quotient in double
// precision the same way, with 2^-30 added against an error below 1e-13.
constexpr uint32_t kMaxFloatDivisor = 2048;
constexpr float kQuotientNudge = 1.0f / 4096.0f;
constexpr double kWideQuotientNudge = 1.0 / 1073741824.0;
constexpr double kMaxWideDivisor = 16777216.0 / 255.0;

void resampleFloat(const Tpixel32* src, int32_t srcWidth, Tpixel32* dst, int32_t dstWidth,
                   int32_t dstHeight, const AxisTaps& cols, const AxisTaps& rows) {
    const size_t lineValues = static_cast<size_t>(dstWidth) * 4;
    const size_t ringRows = static_cast<size_t>(std::max(rows.maxTaps, 1));
    std::vector<float> ring(ringRows * lineValues);
    std::vector<int32_t> ringRow(ringRows, -1);
    std::vector<float> rowWeight(ringRows);
    std::vector<const float*> rowLine(ringRows);
    const bool wide = static_cast<double>(cols.maxScaledSum) * rows.maxScaledSum > kMaxFloatDivisor;
    std::vector<float> reciprocal(static_cast<size_t>(dstWidth));
    std::vector<double> wideReciprocal(static_cast<size_t>(dstWidth));
    uint32_t reciprocalRowSum = 0;

    // Every destination column gets the same number of taps, the missing ones with weight 0
    // (which adds an exact 0), so that the inner loop has a fixed length.
    const size_t taps = static_cast<size_t>(std::max(cols.maxTaps, 1));
    std::vector<int32_t> tapOffset(static_cast<size_t>(dstWidth) * taps);
    std::vector<float> tapWeight(static_cast<size_t>(dstWidth) * taps, 0.0f);
    for (int32_t x = 0; x < dstWidth; ++x) {
        const int32_t c0 = cols.start[static_cast<size_t>(x)];
        const int32_t n = cols.start[static_cast<size_t>(x) + 1] - c0;
        for (size_t t = 0; t < taps; ++t) {
            const size_t k = static_cast<size_t>(x) * taps + t;
            const int32_t c = static_cast<int32_t>(t) < n ? c0 + static_cast<int32_t>(t) : c0;
            tapOffset[k] = cols.index[static_cast<size_t>(c)] * 4;
            if (static_cast<int32_t>(t) < n)
                tapWeight[k] = static_cast<float>(cols.scaled[static_cast<size_t>(c)]);
        }
    }
    // One source row as floats, converted once however many taps read each pixel.
    std::vector<float> line(static_cast<size_t>(srcWidth) * 4);

    auto horizontal = [&](int32_t j) -> const float* {
        const size_t slot = static_cast<size_t>(j) % ringRows;
        float* h = ring.data() + slot * lineValues;
        if (ringRow[slot] == j)
            return h;
        ringRow[slot] = j;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(
            src + static_cast<size_t>(j) * static_cast<size_t>(srcWidth));
        const size_t values = static_cast<size_t>(srcWidth) * 4;
        for (size_t k = 0; k < values; ++k)
            line[k] = bytes[k];
        const float* f = line.data();
        const int32_t* offset = tapOffset.data();
        const float* weight = tapWeight.data();
        for (int32_t x = 0; x < dstWidth; ++x, offset += taps, weight += taps) {
#if defined(__SSE2__)
            __m128 sum = _mm_mul_ps(_mm_set1_ps(weight[0]), _mm_loadu_ps(f + offset[0]));
            for (size_t t = 1; t < taps; ++t)
                sum = _mm_add_ps(sum,
                                 _mm_mul_ps(_mm_set1_ps(weight[t]), _mm_loadu_ps(f + offset[t])));
            _mm_storeu_ps(h + static_cast<size_t>(x) * 4, sum);
#else
            float* o = h + static_cast<size_t>(x) * 4;
            for (int c = 0; c < 4; ++c) {
                float s = weight[0] * f[offset[0] + c];
                for (size_t t = 1; t < taps; ++t)
                    s += weight[t] * f[offset[t] + c];
                o[c] = s;
            }
#endif
        }
        return h;
    };

    for (int32_t y = 0; y < dstHeight; ++y) {
        const int32_t r0 = rows.start[static_cast<size_t>(y)];
        const int32_t r1 = rows.start[static_cast<size_t>(y) + 1];
        const size_t rowTaps = static_cast<size_t>(r1 - r0);
        for (size_t t = 0; t < rowTaps; ++t) {
            rowWeight[t] = static_cast<float>(rows.scaled[static_cast<size_t>(r0) + t]);
            rowLine[t] = horizontal(rows.index[static_cast<size_t>(r0) + t]);
        }
        // The divisors change only with the row's weight sum, which is the same for all rows
        // but the first and last few.
        const uint32_t sy = rows.scaledSum[static_cast<size_t>(y)];
        if (sy != reciprocalRowSum) {
            reciprocalRowSum = sy;
            for (int32_t x = 0; x < dstWidth; ++x) {
                const uint32_t divisor = cols.scaledSum[static_cast<size_t>(x)] * sy;
                reciprocal[static_cast<size_t>(x)] = 1.0f / static_cast<float>(divisor);
                wideReciprocal[static_cast<size_t>(x)] = 1.0 / static_cast<double>(divisor);
            }
        }
        uint8_t* out = reinterpret_cast<uint8_t*>(dst + static_cast<size_t>(y) *
                                                            static_cast<size_t>(dstWidth));
        int32_t x = 0;
#if defined(__SSE2__)
        const __m128 nudge = _mm_set1_ps(kQuotientNudge);
        const __m128d wideNudge = _mm_set1_pd(kWideQuotientNudge);
        // The quotients of four channels in double precision.
        auto wideQuotient = [&](__m128 a, double r) {
            const __m128d rr = _mm_set1_pd(r);
            const __m128i low =
                _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(a), rr), wideNudge));
            const __m128i high = _mm_cvttpd_epi32(
                _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), rr), wideNudge));
            return _mm_unpacklo_epi64(low, high);
        };
        for (; x + 3 < dstWidth; x += 4) {
            const size_t at = static_cast<size_t>(x) * 4;
            __m128 wy = _mm_set1_ps(rowWeight[0]);
            __m128 a0 = _mm_mul_ps(wy, _mm_loadu_ps(rowLine[0] + at));
            __m128 a1 = _mm_mul_ps(wy, _mm_loadu_ps(rowLine[0] + at + 4));
            __m128 a2 = _mm_mul_ps(wy, _mm_loadu_ps(rowLine[0] + at + 8));
            __m128 a3 = _mm_mul_ps(wy, _mm_loadu_ps(rowLine[0] + at + 12));
            for (size_t t = 1; t < rowTaps; ++t) {
                wy = _mm_set1_ps(rowWeight[t]);
                a0 = _mm_add_ps(a0, _mm_mul_ps(wy, _mm_loadu_ps(rowLine[t] + at)));
                a1 = _mm_add_ps(a1, _mm_mul_ps(wy, _mm_loadu_ps(rowLine[t] + at + 4)));
                a2 = _mm_add_ps(a2, _mm_mul_ps(wy, _mm_loadu_ps(rowLine[t] + at + 8)));
                a3 = _mm_add_ps(a3, _mm_mul_ps(wy, _mm_loadu_ps(rowLine[t] + at + 12)));
            }
            if (wide) {
                const double* r = wideReciprocal.data() + x;
                const __m128i q01 = _mm_packs_epi32(wideQuotient(a0, r[0]), wideQuotient(a1, r[1]));
                const __m128i q23 = _mm_packs_epi32(wideQuotient(a2, r[2]), wideQuotient(a3, r[3]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4),
                                 _mm_packus_epi16(q01, q23));
                continue;
            }
            const float* r = reciprocal.data() + x;
            const __m128i q0 =
                _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(a0, _mm_set1_ps(r[0])), nudge));
            const __m128i q1 =
                _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(a1, _mm_set1_ps(r[1])), nudge));
            const __m128i q2 =
                _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(a2, _mm_set1_ps(r[2])), nudge));
            const __m128i q3 =
                _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(a3, _mm_set1_ps(r[3])), nudge));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4),
                             _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3)));
        }
#endif
        for (; x < dstWidth; ++x) {
            const size_t at = static_cast<size_t>(x) * 4;
            const float r = reciprocal[static_cast<size_t>(x)];
            const double wr = wideReciprocal[static_cast<size_t>(x)];
            for (size_t c = 0; c < 4; ++c) {
                float a = rowWeight[0] * rowLine[0][at + c];
                for (size_t t = 1; t < rowTaps; ++t)
                    a += rowWeight[t] * rowLine[t][at + c];
                out[at + c] = static_cast<uint8_t>(
                    wide ? static_cast<int32_t>(static_cast<double>(a) * wr + kWideQuotientNudge)
                         : static_cast<int32_t>(a * r + kQuotientNudge));
            }
        }
    }
}

// Halving both sides. Destination column x >= 1 averages source columns 2x - 1 and 2x, column 0
// has source column 0 alone (the footprint's other half lies outside), and rows likewise; all
// weights are 1. Using the first column (row) twice for the edge gives the same quotient as using
// it once (2a / 4 = a / 2), so every pixel is floor(sum of four / 4), a shift.
void halve(const Tpixel32* src, int32_t srcWidth, Tpixel32* dst, int32_t dstWidth,
           int32_t dstHeight) noexcept {
    for (int32_t y = 0; y < dstHeight; ++y) {
        const uint8_t* top = reinterpret_cast<const uint8_t*>(
            src + static_cast<size_t>(y == 0 ? 0 : 2 * y - 1) * static_cast<size_t>(srcWidth));
        const uint8_t* bottom = reinterpret_cast<const uint8_t*>(
            src + static_cast<size_t>(2 * y) * static_cast<size_t>(srcWidth));
        uint8_t* out = reinterpret_cast<uint8_t*>(dst + static_cast<size_t>(y) *
                                                            static_cast<size_t>(dstWidth));
        auto one = [&](int32_t x) {
            const size_t a = static_cast<size_t>(x == 0 ? 0 : 2 * x - 1) * 4;
            const size_t b = static_cast<size_t>(2 * x) * 4;
            for (size_t c = 0; c < 4; ++c)
                out[static_cast<size_t>(x) * 4 + c] = static_cast<uint8_t>(
                    (top[a + c] + top[b + c] + bottom[a + c] + bottom[b + c]) >> 2);
        };
        one(0);
        int32_t x = 1;
#if defined(__SSE2__)
        // Four destination pixels from source pixels 2x - 1 .. 2x + 6: two 16-byte loads per
        // row, the last of which ends at pixel 2x + 6 <= 2 * dstWidth - 2.
        const __m128i zero = _mm_setzero_si128();
        for (; x + 3 < dstWidth; x += 4) {
            const size_t at = static_cast<size_t>(2 * x - 1) * 4;
            const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at));
            const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at + 16));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + at));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + at + 16));
            // Column sums of two rows, 16 bits per channel, two pixels per register.
            const __m128i s0 =
                _mm_add_epi16(_mm_unpacklo_epi8(t0, zero), _mm_unpacklo_epi8(b0, zero));
            const __m128i s1 =
                _mm_add_epi16(_mm_unpackhi_epi8(t0, zero), _mm_unpackhi_epi8(b0, zero));
            const __m128i s2 =
                _mm_add_epi16(_mm_unpacklo_epi8(t1, zero), _mm_unpacklo_epi8(b1, zero));
            const __m128i s3 =
                _mm_add_epi16(_mm_unpackhi_epi8(t1, zero), _mm_unpackhi_epi8(b1, zero));
            // Add the two pixels of each register: the sums land in its low half.
            const __m128i p0 = _mm_add_epi16(s0, _mm_srli_si128(s0, 8));
            const __m128i p1 = _mm_add_epi16(s1, _mm_srli_si128(s1, 8));
            const __m128i p2 = _mm_add_epi16(s2, _mm_srli_si128(s2, 8));
            const __m128i p3 = _mm_add_epi16(s3, _mm_srli_si128(s3, 8));
            const __m128i q01 = _mm_srli_epi16(_mm_unpacklo_epi64(p0, p1), 2);
            const __m128i q23 = _mm_srli_epi16(_mm_unpacklo_epi64(p2, p3), 2);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4),
                             _mm_packus_epi16(q01, q23));
        }
#endif
        for (; x < dstWidth; ++x)
            one(x);
    }
}

constexpr size_t kMaxRingBytes = size_t{64} << 20;

// Resamples `src` (srcWidth x srcHeight, both positive) into `dst` (dstWidth x dstHeight, both
// positive).
void resample(const Tpixel32* src, int32_t srcWidth, int32_t srcHeight, Tpixel32* dst,
              int32_t dstWidth, int32_t dstHeight) {
    if (srcWidth == 2 * dstWidth && srcHeight == 2 * dstHeight) {
        halve(src, srcWidth, dst, dstWidth, dstHeight);
        return;
    }
    AxisTaps cols, rows;
    buildAxis(srcWidth, dstWidth, cols);
    buildAxis(srcHeight, dstHeight, rows);
    const double divisor = static_cast<double>(cols.maxScaledSum) * rows.maxScaledSum;
    // The separable paths keep the horizontal sums of every source row under one destination
    // row; a strong reduction of tall rows into wide ones would make that ring huge, and the
    // per-pixel path needs none.
    const bool ringFits = static_cast<double>(std::max(rows.maxTaps, 1)) * dstWidth * 16.0 <=
                          static_cast<double>(kMaxRingBytes);
    if (!ringFits)
        resampleDouble(src, srcWidth, dst, dstWidth, dstHeight, cols, rows);
    else if (cols.exact && rows.exact && divisor < kMaxWideDivisor)
        resampleFloat(src, srcWidth, dst, dstWidth, dstHeight, cols, rows);
    else if (cols.exact && rows.exact && 255.0 * divisor < 2147483648.0)
        // Integer sums must stay below 2^31 (they are converted as signed values).
        resampleExact(src, srcWidth, dst, dstWidth, dstHeight, cols, rows);
    else
        resampleDouble(src, srcWidth, dst, dstWidth, dstHeight, cols, rows);
}

} // namespace

// ---- construction and storage ----

TpixelMap::TpixelMap() noexcept = default;

TpixelMap::TpixelMap(const TpixelMap& other) {
    if (set(other) != kOk)
        throw TmemoryException();
}

TpixelMap::TpixelMap(int32_t width, int32_t height) {
    if (setSize(width, height) == kOutOfMemory)
        throw TmemoryException();
}

TpixelMap& TpixelMap::operator=(const TpixelMap& other) {
    if (set(other) != kOk)
        throw TmemoryException();
    return *this;
}

TpixelMap::~TpixelMap() {
    release();
}

void TpixelMap::release() noexcept {
    if (!fBorrowed)
        freeBlock(fPixels, fBlockMapped);
    fPixels = nullptr;
    fBorrowed = false;
    fBlockMapped = false;
}

void TpixelMap::adopt(Tpixel32* block, bool mapped) noexcept {
    release();
    fPixels = block;
    fBlockMapped = mapped;
}

int32_t TpixelMap::width() const noexcept {
    return extent(fRect.left, fRect.right);
}

int32_t TpixelMap::height() const noexcept {
    return extent(fRect.lowV(), fRect.highV());
}

size_t TpixelMap::byteCount() const noexcept {
    return fPixels ? pixelCount(width(), height()) * sizeof(Tpixel32) : 0;
}

int32_t TpixelMap::setSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
        return kFailed;
    const TportRect rect(static_cast<int16_t>(height), 0, 0, static_cast<int16_t>(width));
    if (width == 0 || height == 0) {
        release();
        fRect = rect;
        return kOk;
    }
    Tpixel32* block = nullptr;
    const int32_t status = allocateBlock(pixelCount(width, height), fUseMmap, true, block);
    if (status != kOk)
        return status;
    adopt(block, fUseMmap);
    fRect = rect;
    return kOk;
}

int32_t TpixelMap::set(const TpixelMap& other) {
    if (&other == this)
        return kOk;
    Tpixel32* block = nullptr;
    if (other.fPixels) {
        const int32_t status =
            allocateBlock(pixelCount(other.width(), other.height()), other.fUseMmap, false, block);
        if (status != kOk)
            return status;
        std::memcpy(block, other.fPixels, other.byteCount());
    }
    adopt(block, other.fUseMmap);
    fRect = other.fRect;
    fChannels = other.fChannels;
    fUseMmap = other.fUseMmap;
    fDirty = other.fDirty;
    fRGBA = other.fRGBA;
    return kOk;
}

void TpixelMap::setPixelPtr(Tpixel32* block, const TportRect& rect) noexcept {
    release();
    fPixels = block;
    fBorrowed = block != nullptr;
    fRect = rect;
}

// ---- pixel access ----

void TpixelMap::setPixel(Tpixel32 value) noexcept {
    if (!fPixels)
        return;
    std::fill_n(fPixels, pixelCount(width(), height()), value);
}

int32_t TpixelMap::setPixel(int32_t x, int32_t y, int32_t count, const Tpixel32* values,
                            bool repeat) noexcept {
    Tpixel32* at = pixelPointer(x, y);
    if (!at || count <= 0 || !values)
        return 0;
    const size_t room = pixelCount(width(), height()) - static_cast<size_t>(at - fPixels);
    const size_t n = std::min(static_cast<size_t>(count), room);
    if (repeat)
        std::fill_n(at, n, values[0]);
    else
        std::memmove(at, values, n * sizeof(Tpixel32));
    return static_cast<int32_t>(n);
}

int32_t TpixelMap::getPixel(int32_t x, int32_t y, int32_t count, Tpixel32* values) const noexcept {
    const Tpixel32* at = pixelPointer(x, y);
    if (!at || count <= 0 || !values)
        return 0;
    const size_t room = pixelCount(width(), height()) - static_cast<size_t>(at - fPixels);
    const size_t n = std::min(static_cast<size_t>(count), room);
    std::memmove(values, at, n * sizeof(Tpixel32));
    return static_cast<int32_t>(n);
}

Tpixel32 TpixelMap::pixel(const Tpoint& point) const noexcept {
    const Tpixel32* at = pixelPointer(point.x(), point.y());
    return at ? *at : 0;
}

Tpixel32* TpixelMap::pixelPointer(int32_t x, int32_t y) noexcept {
    return const_cast<Tpixel32*>(std::as_const(*this).pixelPointer(x, y));
}

const Tpixel32* TpixelMap::pixelPointer(int32_t x, int32_t y) const noexcept {
    const int32_t w = width();
    if (!fPixels || x < 0 || y < 0 || x >= w || y >= height())
        return nullptr;
    return fPixels + static_cast<size_t>(w) * static_cast<size_t>(y) + static_cast<size_t>(x);
}

// ---- resampling and region copies ----

int32_t TpixelMap::zoom(const TportRect& rect) {
    const int32_t newWidth = extent(rect.left, rect.right);
    const int32_t newHeight = extent(rect.lowV(), rect.highV());
    const int32_t oldWidth = width(), oldHeight = height();
    if (newWidth == oldWidth && newHeight == oldHeight)
        return kOk;
    if (newWidth == 0 || newHeight == 0) {
        release();
        fRect = rect;
        return kOk;
    }
    Tpixel32* block = nullptr;
    const bool covered = fPixels && oldWidth > 0 && oldHeight > 0;
    const int32_t status =
        allocateBlock(pixelCount(newWidth, newHeight), fUseMmap, !covered, block);
    if (status != kOk)
        return status;
    if (covered) {
        try {
            resample(fPixels, oldWidth, oldHeight, block, newWidth, newHeight);
        } catch (const std::bad_alloc&) {
            freeBlock(block, fUseMmap);
            return kOutOfMemory;
        }
    } else {
        // Nothing lies under any destination pixel: they stay 0.
        reportMessage(kNoCoverageMessage);
    }
    adopt(block, fUseMmap);
    fRect = rect;
    return kOk;
}

int32_t TpixelMap::pasteImage(const TpixelMap& source, int32_t x, int32_t y) {
    const int32_t w = width(), h = height();
    const int32_t sw = source.width(), sh = source.height();
    if (!fPixels || !source.fPixels)
        return kFailed;
    // A source sharing memory with this map (itself, or a map borrowing the same buffer) is
    // copied first, so that rows are not overwritten before they are read.
    const auto begin = reinterpret_cast<uintptr_t>(fPixels);
    const auto sourceBegin = reinterpret_cast<uintptr_t>(source.fPixels);
    if (sourceBegin < begin + byteCount() && begin < sourceBegin + source.byteCount()) {
        TpixelMap copy;
        if (copy.set(source) != kOk)
            return kOutOfMemory;
        return pasteImage(copy, x, y);
    }
    // The overlap in this map's coordinates, computed in 64 bits so that no offset wraps.
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{x} + sw, w);
    const int64_t y1 = std::min<int64_t>(int64_t{y} + sh, h);
    if (x0 >= x1 || y0 >= y1)
        return kFailed;
    const size_t run = static_cast<size_t>(x1 - x0);
    for (int64_t row = y0; row < y1; ++row) {
        const Tpixel32* from = source.fPixels +
                               static_cast<size_t>(row - y) * static_cast<size_t>(sw) +
                               static_cast<size_t>(x0 - x);
        std::memcpy(fPixels + static_cast<size_t>(row) * static_cast<size_t>(w) +
                        static_cast<size_t>(x0),
                    from, run * sizeof(Tpixel32));
    }
    return kOk;
}

int32_t TpixelMap::setImage(const TpixelMap& source) {
    const int32_t w = width(), h = height();
    const int32_t sw = source.width(), sh = source.height();
    if (!fPixels || !source.fPixels)
        return kFailed;
    if (&source == this)
        return kOk;
    if (sw == w && sh == h) {
        std::memcpy(fPixels, source.fPixels, byteCount());
        return kOk;
    }
    // Into a scratch block first: the source may share memory with this map's block (two maps
    // borrowing one buffer).
    Tpixel32* scratch = nullptr;
    const int32_t status = allocateBlock(pixelCount(w, h), false, false, scratch);
    if (status != kOk)
        return status;
    try {
        resample(source.fPixels, sw, sh, scratch, w, h);
    } catch (const std::bad_alloc&) {
        freeBlock(scratch, false);
        return kOutOfMemory;
    }
    std::memcpy(fPixels, scratch, byteCount());
    freeBlock(scratch, false);
    return kOk;
}

int32_t TpixelMap::subImage(const TportRect& region, TpixelMap& out) const {
    const int32_t w = width(), h = height();
    const int32_t x0 = std::max<int32_t>(region.left, 0);
    const int32_t y0 = std::max<int32_t>(region.lowV(), 0);
    const int32_t x1 = std::min<int32_t>(region.right, w);
    const int32_t y1 = std::min<int32_t>(region.highV(), h);
    if (!fPixels || x0 >= x1 || y0 >= y1)
        return kFailed;
    const int32_t cw = x1 - x0, ch = y1 - y0;
    Tpixel32* block = nullptr;
    const int32_t status = allocateBlock(pixelCount(cw, ch), out.fUseMmap, false, block);
    if (status != kOk)
        return status;
    for (int32_t row = 0; row < ch; ++row)
        std::memcpy(block + static_cast<size_t>(row) * static_cast<size_t>(cw),
                    fPixels + static_cast<size_t>(row + y0) * static_cast<size_t>(w) +
                        static_cast<size_t>(x0),
                    static_cast<size_t>(cw) * sizeof(Tpixel32));
    // Read everything from this map before `out` (which may be this map) changes.
    const uint8_t channels = fChannels;
    const bool rgba = fRGBA;
    out.adopt(block, out.fUseMmap);
    out.fRect = TportRect(static_cast<int16_t>(ch), 0, 0, static_cast<int16_t>(cw));
    out.fChannels = channels;
    out.fRGBA = rgba;
    return kOk;
}

// ---- channel swaps and flips ----

void TpixelMap::rgbaSwitch() noexcept {
    fRGBA = !fRGBA;
    if (!fPixels)
        return;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(fPixels);
    const size_t n = pixelCount(width(), height());
    for (size_t k = 0; k < n; ++k)
        std::swap(bytes[k * 4], bytes[k * 4 + 2]);
}

void TpixelMap::bgraSwitch() noexcept {
    if (!fPixels)
        return;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(fPixels);
    const size_t n = pixelCount(width(), height());
    for (size_t k = 0; k < n; ++k) {
        std::swap(bytes[k * 4], bytes[k * 4 + 3]);
        std::swap(bytes[k * 4 + 1], bytes[k * 4 + 2]);
    }
}

void TpixelMap::verticalFlip() noexcept {
    if (!fPixels)
        return;
    const size_t w = static_cast<size_t>(width());
    const int32_t h = height();
    for (int32_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(fPixels + static_cast<size_t>(top) * w,
                         fPixels + static_cast<size_t>(top) * w + w,
                         fPixels + static_cast<size_t>(bottom) * w);
}

int32_t TpixelMap::verticalFlip(TpixelMap& out) const {
    if (!fPixels) {
        reportMessage(kFlipEmptyMessage);
        return kFailed;
    }
    if (&out != this) {
        const int32_t status = out.set(*this);
        if (status != kOk)
            return status;
    }
    out.verticalFlip();
    return kOk;
}
