// Trand48: the 48-bit linear congruential generator of the C library's drand48 family as an
// object, so that every thread, scene or simulation can own a generator and reproduce its
// sequence anywhere. The state is X (48 bits), the multiplier a and the addend c; each draw steps
// X = a·X + c mod 2^48 and returns the top bits of the new X. The results are exactly those of
// the C functions of the same names (drand48, lrand48, mrand48, erand48, nrand48, jrand48,
// srand48, seed48, lcong48) started from the same state, since a scene seeded on one machine
// must draw the same values on another; unlike them, two generators never share anything.
#pragma once

#include <foundation/core/api.h>

#include <array>
#include <cstdint>

/// A 48-bit linear congruential generator with the C library's drand48 arithmetic.
///
/// A new generator is in the state the C library's functions have before any seeding: X = 0,
/// a = 0x5DEECE66D, c = 0xB, so its first drand() is what a program's first drand48() gives.
class FOUNDATION_API Trand48 {
public:
    /// Three 16-bit words, least significant first: the layout of the C functions' arrays.
    using Words = std::array<uint16_t, 3>;

    static constexpr uint64_t kDefaultMultiplier = 0x5DEECE66DULL;
    static constexpr uint16_t kDefaultAddend = 0xB;

    /// The C functions' state before any seeding.
    Trand48() noexcept = default;
    /// As srand(seed).
    explicit Trand48(long seed) noexcept { srand(seed); }

    /// srand48: X becomes the low 32 bits of `seed` followed by 0x330E; a and c their defaults.
    void srand(long seed) noexcept;
    /// seed48: X becomes `x` (least significant word first); a and c their defaults. Returns the
    /// previous X.
    Words seed(const Words& x) noexcept;
    /// lcong48: X from params[0..2], a from params[3..5], c from params[6].
    void lcong(const std::array<uint16_t, 7>& params) noexcept;

    /// drand48: a double uniformly in [0, 1), X / 2^48 exactly.
    double drand() noexcept { return toDouble(step(fX)); }
    /// lrand48: a long uniformly in [0, 2^31), the top 31 bits of X.
    long lrand() noexcept { return long(step(fX) >> 17); }
    /// mrand48: a long uniformly in [-2^31, 2^31), the top 32 bits of X as a signed number.
    long mrand() noexcept { return long(int32_t(uint32_t(step(fX) >> 16))); }

    /// erand48, nrand48, jrand48: as drand, lrand and mrand, but stepping the caller's X in `x`
    /// with this generator's a and c (as the C functions use the parameters last set by lcong48),
    /// leaving this generator's own X alone.
    double erand(Words& x) const noexcept;
    long nrand(Words& x) const noexcept;
    long jrand(Words& x) const noexcept;

    /// The current X, multiplier and addend.
    Words state() const noexcept { return toWords(fX); }
    uint64_t multiplier() const noexcept { return fA; }
    uint16_t addend() const noexcept { return fC; }

private:
    static constexpr uint64_t kMask = (uint64_t(1) << 48) - 1;

    /// Steps `x` and returns the new value.
    uint64_t step(uint64_t& x) const noexcept {
        x = (fA * x + fC) & kMask;
        return x;
    }
    /// X / 2^48: exact, since X has 48 significant bits at most.
    static double toDouble(uint64_t x) noexcept { return double(x) * 0x1p-48; }
    static uint64_t fromWords(const Words& w) noexcept {
        return uint64_t(w[0]) | uint64_t(w[1]) << 16 | uint64_t(w[2]) << 32;
    }
    static Words toWords(uint64_t x) noexcept {
        return {uint16_t(x), uint16_t(x >> 16), uint16_t(x >> 32)};
    }

    uint64_t fX = 0;
    uint64_t fA = kDefaultMultiplier;
    uint16_t fC = kDefaultAddend;
};
