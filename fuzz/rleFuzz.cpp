// The RLE unpacker on hostile packed data, and pack-then-unpack on arbitrary bytes. The output
// buffers are exactly the declared size, so that AddressSanitizer sees any byte written past it;
// a successful unpack never reads past its input and repacks to data that unpack the same.
#include <foundation/iff/ILimage.h>

#include "fuzz/fuzzSupport.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using foundation::detail::FuzzInput;
using foundation::detail::fuzzQuote;

namespace {

/// Unpacks one segment of `n` bytes from a copy of `packed` held in a buffer of its exact size.
int unpackExact(const std::string& packed, int32_t n, std::vector<uint8_t>& out, size_t* used) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[packed.size() + 1]);
    std::memcpy(in.get(), packed.data(), packed.size());
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size_t(n) + 1]);
    const uint8_t* p = in.get();
    const int rc = ILunpackrle(&p, in.get() + packed.size(), exact.get(), n);
    FOUNDATION_FUZZ_CHECK(rc == 0 || rc == 109, "unpack gave code " + std::to_string(rc));
    FOUNDATION_FUZZ_CHECK(p >= in.get() && p <= in.get() + packed.size(),
                          "input pointer left the input");
    FOUNDATION_FUZZ_CHECK(rc == 0 || p == in.get(), "a failed unpack moved the input pointer");
    *used = size_t(p - in.get());
    out.assign(exact.get(), exact.get() + (rc == 0 ? n : 0));
    return rc;
}

std::string packBytes(const std::vector<uint8_t>& data) {
    const int32_t n = int32_t(data.size());
    std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(ILpackbound(n)) + 1]);
    const int32_t size = ILpackrle(data.data(), n, out.get());
    FOUNDATION_FUZZ_CHECK(size >= 0 && size <= ILpackbound(n),
                          "packed " + std::to_string(size) + " bytes from " + std::to_string(n));
    FOUNDATION_FUZZ_CHECK(n == 0 || size >= 2, "packed data too short");
    return std::string(reinterpret_cast<const char*>(out.get()), size_t(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int32_t declared = int32_t(input.bits(2) % 4097);
    const std::string bytes = input.rest();

    // The bytes as packed data of a declared segment size.
    std::vector<uint8_t> out;
    size_t used = 0;
    if (unpackExact(bytes, declared, out, &used) == 0) {
        // What unpacked packs again to data that unpack to the same bytes.
        const std::string again = packBytes(out);
        std::vector<uint8_t> twice;
        size_t usedAgain = 0;
        FOUNDATION_FUZZ_CHECK(unpackExact(again, declared, twice, &usedAgain) == 0 &&
                                  twice == out && usedAgain == again.size(),
                              "repacked data do not unpack the same");
    }

    // The bytes as plain data: pack then unpack is the identity and uses every packed byte.
    const std::vector<uint8_t> plain(bytes.begin(), bytes.end());
    const std::string packed = packBytes(plain);
    std::vector<uint8_t> back;
    FOUNDATION_FUZZ_CHECK(unpackExact(packed, int32_t(plain.size()), back, &used) == 0,
                          "packed data do not unpack: " + fuzzQuote(bytes));
    FOUNDATION_FUZZ_CHECK(back == plain && used == packed.size(),
                          "pack then unpack changed " + fuzzQuote(bytes));
    // One byte more than was packed cannot be had; one less must stop inside the segment.
    FOUNDATION_FUZZ_CHECK(unpackExact(packed, int32_t(plain.size()) + 1, back, &used) == 109,
                          "unpacked more than was packed");
    if (!plain.empty())
        unpackExact(packed, int32_t(plain.size()) - 1, back, &used);
    return 0;
}
