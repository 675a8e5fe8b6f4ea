// Tcrc32: the CRC-32 of IEEE 802.3 (polynomial 0xEDB88320 in reflected form) as the library uses
// it to hash pointers and to check data. It starts from 0xFFFFFFFF and is never inverted at the
// end, so a value is always the complement of the usual CRC-32 of the same bytes and can be
// continued with more data as it stands. calc and continueCalc fold the data with the
// processor's carry-less multiplication where it has it (chosen at the first call) and use
// tables elsewhere; calc4 is four table look-ups.
#pragma once

#include <foundation/core/api.h>

#include <cstdint>

/// CRC-32 over byte buffers; static functions only.
class FOUNDATION_API Tcrc32 {
public:
    Tcrc32() = delete;

    /// The value of no data: 0xFFFFFFFF.
    static constexpr uint32_t startingCRC() noexcept { return 0xFFFFFFFFu; }
    /// The CRC of `length` bytes at `data`, started from startingCRC(). "123456789" gives
    /// 0x340BC6D9. `data` may be null when `length` is 0.
    static uint32_t calc(const void* data, unsigned length) noexcept;
    /// Continues `crc` (a result of calc or continueCalc; only its low 32 bits count) with
    /// `length` more bytes: calc(a + b) == continueCalc(calc(a), b).
    static uint32_t continueCalc(unsigned long crc, const void* data, unsigned length) noexcept;
    /// calc of exactly 4 bytes, as used to hash a pointer's bytes.
    static uint32_t calc4(const void* data) noexcept;
};
