// Fuzzes Tcrc32 against zlib. The input's first bytes choose how far into its allocation the
// data starts (and so its alignment), the value to continue from and two split points; the rest is
// the data. Each kernel the processor runs (portable and carry-less multiplication of each width)
// must give zlib's value in one pass and when continued at the split points, and so must
// Tcrc32::calc, continueCalc and, on the first four bytes, calc4.
#include <foundation/string/Tcrc32.h>

#include "foundation/string/Tcrc32Private.h"
#include "fuzz/fuzzSupport.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using foundation::detail::FuzzInput;

// zlib's CRC-32 in Tcrc32's form: continued from `crc`, not inverted.
uint32_t reference(uint32_t crc, const unsigned char* data, size_t length) {
    if (length == 0) // zlib answers its own starting value for a null buffer
        return crc;
    return ~static_cast<uint32_t>(crc32(~crc & 0xFFFFFFFFu, data, static_cast<uInt>(length)));
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    size_t offset = in.byte() % 64;
    uint32_t start = static_cast<uint32_t>(in.bits(4));
    size_t splitA = static_cast<size_t>(in.bits(2));
    size_t splitB = static_cast<size_t>(in.bits(2));
    std::string rest = in.rest();

    // The data at the chosen distance from the start of an allocation that ends with it, so
    // that the sanitizer sees any read past its end.
    size_t n = rest.size();
    std::vector<unsigned char> storage(offset + n);
    if (n)
        std::memcpy(storage.data() + offset, rest.data(), n);
    const unsigned char* p = storage.data() + offset;

    splitA = n ? splitA % (n + 1) : 0;
    splitB = n ? splitB % (n + 1) : 0;
    if (splitA > splitB)
        std::swap(splitA, splitB);
    const std::string where = "length " + std::to_string(n) + ", splits " + std::to_string(splitA) +
                              " and " + std::to_string(splitB);

    const uint32_t expected = reference(start, p, n);
    const uint32_t fromStart = reference(Tcrc32::startingCRC(), p, n);
    for (auto kernel : foundation::detail::kCrc32Kernels) {
        if (!foundation::detail::crc32KernelAvailable(kernel))
            continue;
        auto run = [kernel](uint32_t crc, const unsigned char* at, size_t length) {
            return foundation::detail::crc32With(kernel, crc, at, length);
        };
        const std::string name = foundation::detail::crc32KernelName(kernel);
        uint32_t whole = run(start, p, n);
        FOUNDATION_FUZZ_CHECK(whole == expected, name + ": " + hex(whole) + " instead of " +
                                                     hex(expected) + ", " + where);
        uint32_t split =
            run(run(run(start, p, splitA), p + splitA, splitB - splitA), p + splitB, n - splitB);
        FOUNDATION_FUZZ_CHECK(split == expected, name + " continued: " + hex(split) +
                                                     " instead of " + hex(expected) + ", " + where);
    }

    uint32_t calc = Tcrc32::calc(p, static_cast<unsigned>(n));
    FOUNDATION_FUZZ_CHECK(calc == fromStart,
                          "calc: " + hex(calc) + " instead of " + hex(fromStart) + ", " + where);
    uint32_t continued = Tcrc32::continueCalc(Tcrc32::calc(p, static_cast<unsigned>(splitA)),
                                              p + splitA, static_cast<unsigned>(n - splitA));
    FOUNDATION_FUZZ_CHECK(continued == fromStart, "continueCalc: " + hex(continued) +
                                                      " instead of " + hex(fromStart) + ", " +
                                                      where);
    if (n >= 4) {
        uint32_t four = Tcrc32::calc4(p);
        uint32_t want = reference(Tcrc32::startingCRC(), p, 4);
        FOUNDATION_FUZZ_CHECK(four == want, "calc4: " + hex(four) + " instead of " + hex(want));
    }
    return 0;
}
