// The machinery behind Tcrc32: the polynomial arithmetic from which every table and folding
// constant is derived at compile time, and the kernels that compute the CRC (a portable table
// kernel and, on x86-64, carry-less multiplication kernels chosen once at run time). Tests,
// benchmarks and the fuzz target call a kernel by name to check each one against a reference.
#pragma once

#include <cstddef>
#include <cstdint>

namespace foundation::detail {

/// The CRC-32 generator polynomial x^32 + x^26 + ... + 1 without its x^32 term, in reflected
/// order: bit 31 holds the coefficient of x^0 and bit 0 that of x^31.
inline constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;

/// x^e mod P in the reflected order of a CRC value (bit 31 is x^0, bit 0 is x^31). A CRC value
/// is itself such a remainder, so this is also the state reached from a single 1 bit after e - 32
/// more bits of zeros.
constexpr uint32_t crc32XPowerMod(unsigned e) noexcept {
    uint32_t r = 0x80000000u; // x^0
    // Multiplying by x moves every coefficient one bit towards bit 0; the x^31 term (bit 0)
    // becomes x^32, which is the rest of the polynomial modulo P.
    for (unsigned i = 0; i < e; ++i)
        r = (r >> 1) ^ ((r & 1u) ? kCrc32Polynomial : 0u);
    return r;
}

/// The whole polynomial P (33 coefficients) reflected in 33 bits: bit 0 is x^32, bit 32 is x^0.
constexpr uint64_t crc32Polynomial33() noexcept {
    return (uint64_t{kCrc32Polynomial} << 1) | 1u;
}

/// The Barrett constant floor(x^64 / P), a polynomial of degree 32, reflected in 33 bits like
/// crc32Polynomial33().
constexpr uint64_t crc32BarrettMu() noexcept {
    // Long division in the natural order (bit i holds x^i). The dividend x^64 is one bit followed
    // by 64 zeros; a 33-bit window slides over it, and whenever its top bit (x^32 relative to the
    // window) is set, P times x^b is subtracted and x^b enters the quotient.
    uint64_t natural = uint64_t{1} << 32; // P in natural order, from the reflected constant
    for (int i = 0; i < 32; ++i)
        if ((kCrc32Polynomial >> i) & 1u)
            natural |= uint64_t{1} << (31 - i);

    uint64_t window = 0, quotient = 0;
    for (int b = 64; b >= 0; --b) {
        window = (window << 1) | (b == 64 ? 1u : 0u);
        if (window & (uint64_t{1} << 32)) {
            window ^= natural;
            quotient |= uint64_t{1} << b;
        }
    }
    uint64_t reflected = 0;
    for (int i = 0; i <= 32; ++i)
        if ((quotient >> i) & 1u)
            reflected |= uint64_t{1} << (32 - i);
    return reflected;
}

/// The ways of computing a CRC-32, from the one every processor runs to the widest.
enum class Crc32Kernel {
    kPortable, ///< eight-byte table look-ups in several interleaved streams
    kPclmul,   ///< 128-bit carry-less multiplication folding four blocks at a time (PCLMULQDQ)
    kAvx2,     ///< 256-bit carry-less multiplication folding eight blocks (VPCLMULQDQ, AVX2)
    kAvx512,   ///< 512-bit carry-less multiplication folding sixteen blocks (VPCLMULQDQ, AVX-512)
};

/// Every kernel, for tests that try each.
inline constexpr Crc32Kernel kCrc32Kernels[] = {Crc32Kernel::kPortable, Crc32Kernel::kPclmul,
                                                Crc32Kernel::kAvx2, Crc32Kernel::kAvx512};

/// A kernel's name for messages: "portable", "pclmul", "avx2", "avx512".
const char* crc32KernelName(Crc32Kernel kernel) noexcept;

/// Whether this build and this processor can run `kernel`.
bool crc32KernelAvailable(Crc32Kernel kernel) noexcept;

/// The kernel Tcrc32 uses here: the widest available one.
Crc32Kernel crc32SelectedKernel() noexcept;

/// A kernel's entry point: continues a CRC over `length` bytes (`data` must not be null).
using Crc32Function = uint32_t (*)(uint32_t crc, const unsigned char* data, size_t length) noexcept;

/// The entry point of `kernel`, or null when this build or processor cannot run it.
Crc32Function crc32KernelFunction(Crc32Kernel kernel) noexcept;

/// Continues `crc` over `length` bytes at `data` with `kernel`, which must be available (an
/// unavailable one is replaced by the portable kernel). `data` may be null when `length` is 0.
uint32_t crc32With(Crc32Kernel kernel, uint32_t crc, const void* data, size_t length) noexcept;

/// The portable kernel: runs anywhere.
uint32_t crc32Portable(uint32_t crc, const unsigned char* data, size_t length) noexcept;

#if defined(__x86_64__)
/// The carry-less multiplication kernels (Tcrc32Fold.cpp). Call only when the processor has the
/// instructions: crc32KernelAvailable says so.
uint32_t crc32Pclmul(uint32_t crc, const unsigned char* data, size_t length) noexcept;
uint32_t crc32Avx2(uint32_t crc, const unsigned char* data, size_t length) noexcept;
uint32_t crc32Avx512(uint32_t crc, const unsigned char* data, size_t length) noexcept;
#endif

} // namespace foundation::detail
