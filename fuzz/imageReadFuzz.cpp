// The tiled image reader on hostile files: the input (after a mode byte) is an image file in
// memory of its exact size, read through the seekable tile index or as a stream, top to bottom
// or bottom to top, by sequential or random rows. Every failure is a code of the message table;
// a row read twice is the same; nothing reads or writes past the caller's line. Rows are limited
// per input (a header may declare 65536 rows; reading them all proves nothing more), and
// libFuzzer's malloc limit catches an allocation the file cannot justify.
#include <foundation/iff/ILimage.h>

#include "foundation/iff/ILimagePrivate.h"
#include "fuzz/fuzzSupport.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using foundation::detail::FuzzInput;

namespace {

constexpr int kRowsPerInput = 48;

void checkCode(int rc, const char* what) {
    FOUNDATION_FUZZ_CHECK(rc >= 0 && std::strcmp(CKstrerror(rc), "unknown error code") != 0,
                          std::string(what) + " gave the unknown code " + std::to_string(rc));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = (CKrefusecommands(1), true);
    (void)once;
    FuzzInput input(data, size);
    const uint8_t mode = input.byte();
    const std::string file = input.rest();
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[file.size() + 1]);
    std::memcpy(bytes.get(), file.data(), file.size());
    char name[64];
    std::snprintf(name, sizeof name, "mem:%ju,%zu",
                  uintmax_t(reinterpret_cast<uintptr_t>(bytes.get())), file.size());

    ILfile* f = ILopen(name, "r");
    FOUNDATION_FUZZ_CHECK(f != nullptr, "a memory file did not open");
    ILctrl(f, ILC_NoConverter | ((mode & 2) ? uint32_t(ILC_BottomUp) : 0u), 0, nullptr);
    if (mode & 1)
        foundation::detail::ILforceStreamed(f, true);
    int32_t w = 0, h = 0, bpc = 0, type = 0;
    int rc = ILgetsize(f, &w, &h);
    checkCode(rc, "ILgetsize");
    if (rc == 0) {
        FOUNDATION_FUZZ_CHECK(ILgetbpp(f, &bpc) == 0 && ILgettype(f, &type) == 0,
                              "a header that read once failed later");
        FOUNDATION_FUZZ_CHECK(w >= 1 && h >= 1 && w <= kILmaxSize && h <= kILmaxSize &&
                                  (bpc == 1 || bpc == 2),
                              "header out of bounds: " + std::to_string(w) + "x" +
                                  std::to_string(h) + " bpc " + std::to_string(bpc));
        const size_t lineBytes = size_t(w) * 4 * size_t(bpc);
        // Exact sizes: AddressSanitizer sees a byte written past the caller's lines.
        std::unique_ptr<uint8_t[]> line(new uint8_t[lineBytes]);
        std::unique_ptr<float[]> zline(new float[size_t(w)]);
        std::vector<uint8_t> first;
        int32_t firstRow = -1;
        for (int i = 0; i < kRowsPerInput && rc == 0; ++i) {
            if (mode & 4) {
                // Row numbers come from the input's last bytes (which also end the file).
                const size_t k = 2 * size_t(i);
                const uint32_t pick = size > k + 1
                                          ? uint32_t(data[size - 1 - k]) << 8 | data[size - 2 - k]
                                          : uint32_t(i);
                const int32_t y = int32_t(pick % uint32_t(h));
                rc = ILreadline(f, y, line.get(), (mode & 8) ? zline.get() : nullptr);
                checkCode(rc, "ILreadline");
                if (rc == 0 && firstRow < 0) {
                    firstRow = y;
                    first.assign(line.get(), line.get() + lineBytes);
                }
            } else {
                rc = ILgetline(f, line.get(), (mode & 8) ? zline.get() : nullptr);
                checkCode(rc, "ILgetline");
                if (rc == 107) {
                    FOUNDATION_FUZZ_CHECK(i == h, "ILgetline ended after " + std::to_string(i) +
                                                      " of " + std::to_string(h) + " rows");
                    break;
                }
            }
        }
        if (firstRow >= 0 && rc == 0 && !(mode & 1)) {
            // Seekable reading gives any row again, and the same.
            rc = ILreadline(f, firstRow, line.get(), nullptr);
            FOUNDATION_FUZZ_CHECK(rc == 0 && std::memcmp(line.get(), first.data(), lineBytes) == 0,
                                  "row " + std::to_string(firstRow) + " read differently again");
        }
    }
    ILclose(f);
    return 0;
}
