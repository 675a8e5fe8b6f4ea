// The seeding operations and the stepping of a caller's state; the draws themselves are inline.
#include <foundation/portability/Trand48.h>

void Trand48::srand(long seed) noexcept {
    // The C library keeps only the low 32 bits of the seed, whatever the width of long.
    fX = (uint64_t(uint32_t(seed)) << 16) | 0x330E;
    fA = kDefaultMultiplier;
    fC = kDefaultAddend;
}

Trand48::Words Trand48::seed(const Words& x) noexcept {
    const Words previous = toWords(fX);
    fX = fromWords(x);
    fA = kDefaultMultiplier;
    fC = kDefaultAddend;
    return previous;
}

void Trand48::lcong(const std::array<uint16_t, 7>& params) noexcept {
    fX = fromWords({params[0], params[1], params[2]});
    fA = fromWords({params[3], params[4], params[5]});
    fC = params[6];
}

double Trand48::erand(Words& x) const noexcept {
    uint64_t value = fromWords(x);
    const double result = toDouble(step(value));
    x = toWords(value);
    return result;
}

long Trand48::nrand(Words& x) const noexcept {
    uint64_t value = fromWords(x);
    const long result = long(step(value) >> 17);
    x = toWords(value);
    return result;
}

long Trand48::jrand(Words& x) const noexcept {
    uint64_t value = fromWords(x);
    const long result = long(int32_t(uint32_t(step(value) >> 16)));
    x = toWords(value);
    return result;
}
