// The arithmetic of the C library's additive generator, step for step, with table indices where
// the C functions keep pointers into the caller's buffer.
#include <foundation/portability/Trandom.h>

#include <cstring>

void Trandom::srandom(unsigned seed) noexcept {
    if (seed == 0)
        seed = 1;
    fTable[0] = int32_t(seed);
    if (fType == 0)
        return;
    const int degree = kDegrees[fType];
    // Park and Miller's minimal standard generator, 16807 x mod 2^31 - 1, by Schrage's method so
    // that nothing overflows 31 bits. The C library starts it from the seed taken as a signed
    // 32-bit word, so a seed of 2^31 or more starts from a negative word (and / and % truncate
    // toward zero): kept, since the sequences must agree.
    int64_t word = int32_t(seed);
    for (int i = 1; i < degree; ++i) {
        const int64_t hi = word / 127773;
        const int64_t lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0)
            word += 2147483647;
        fTable[i] = int32_t(word);
    }
    fFront = unsigned(kSeparations[fType]);
    fRear = 0;
    for (int i = 0; i < 10 * degree; ++i)
        random();
}

int Trandom::initState(unsigned seed, size_t stateBytes) noexcept {
    if (stateBytes < kMinStateBytes)
        return -1;
    fType = stateBytes >= 256   ? 4
            : stateBytes >= 128 ? 3
            : stateBytes >= 64  ? 2
            : stateBytes >= 32  ? 1
                                : 0;
    srandom(seed);
    return 0;
}

long Trandom::random() noexcept {
    if (fType == 0) {
        const int32_t value = int32_t((uint32_t(fTable[0]) * 1103515245U + 12345U) & 0x7FFFFFFF);
        fTable[0] = value;
        return value;
    }
    const unsigned degree = unsigned(kDegrees[fType]);
    const uint32_t sum = uint32_t(fTable[fFront]) + uint32_t(fTable[fRear]);
    fTable[fFront] = int32_t(sum);
    // The lowest bit of the sum is the least random: it is dropped.
    const long result = long(sum >> 1);
    if (++fFront >= degree) {
        fFront = 0;
        ++fRear;
    } else if (++fRear >= degree) {
        fRear = 0;
    }
    return result;
}

size_t Trandom::stateBytes() const noexcept {
    return fType == 0 ? kMinStateBytes : size_t(kDegrees[fType] + 1) * 4;
}

void Trandom::saveState(void* buffer) const noexcept {
    // The first word: the table type, and for the additive tables the rear position too.
    const int32_t info = fType == 0 ? 0 : int32_t(kTypes * fRear) + fType;
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::memcpy(bytes, &info, 4);
    const size_t words = fType == 0 ? 1 : size_t(kDegrees[fType]);
    std::memcpy(bytes + 4, fTable.data(), words * 4);
}

int Trandom::loadState(const void* buffer) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    int32_t info = 0;
    std::memcpy(&info, bytes, 4);
    if (info < 0)
        return -1;
    const int type = info % kTypes;
    const unsigned rear = unsigned(info / kTypes);
    const unsigned degree = unsigned(kDegrees[type]);
    if (type != 0 && rear >= degree)
        return -1;
    fType = type;
    std::memcpy(fTable.data(), bytes + 4, (type == 0 ? 1 : degree) * 4);
    if (type != 0) {
        fRear = rear;
        fFront = (rear + unsigned(kSeparations[type])) % degree;
    }
    return 0;
}
