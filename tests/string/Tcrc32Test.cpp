// Tcrc32 against zlib, the reference CRC-32: Tcrc32 never inverts its result, so
// continueCalc(c, data) must equal ~crc32(~c, data) of zlib. Every kernel this processor runs is
// checked on its own (the portable one and each carry-less multiplication width), over every
// length up to 4 KiB at every alignment within 16 bytes, split at arbitrary points, and over
// buffers of several MiB; the compile-time constants the folding rests on are checked too.
#include <foundation/string/Tcrc32.h>

#include "foundation/string/Tcrc32Private.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace foundation::detail {
// Kernel parameters print by name in test reports.
void PrintTo(Crc32Kernel kernel, std::ostream* out) {
    *out << crc32KernelName(kernel);
}
} // namespace foundation::detail

namespace {

using foundation::detail::Crc32Kernel;
using foundation::detail::crc32KernelAvailable;
using foundation::detail::crc32KernelName;
using foundation::detail::crc32With;

// zlib's CRC-32 in Tcrc32's form: continued from `crc`, not inverted.
uint32_t reference(uint32_t crc, const unsigned char* data, size_t length) {
    uLong value = ~crc & 0xFFFFFFFFu;
    // zlib takes at most 4 GiB - 1 per call; feed it in pieces to be safe on any size.
    while (length > 0) {
        uInt piece = length > (1u << 30) ? (1u << 30) : static_cast<uInt>(length);
        value = crc32(value, data, piece);
        data += piece;
        length -= piece;
    }
    return ~static_cast<uint32_t>(value);
}

std::vector<unsigned char> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(rng());
    return bytes;
}

TEST(Tcrc32, CheckValueIsTheComplementOfTheUsualOne) {
    EXPECT_EQ(Tcrc32::calc("123456789", 9), 0x340BC6D9u);
    EXPECT_EQ(~Tcrc32::calc("123456789", 9), 0xCBF43926u);
}

TEST(Tcrc32, NoDataGivesTheStartingValue) {
    EXPECT_EQ(Tcrc32::calc(nullptr, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Tcrc32::startingCRC(), 0xFFFFFFFFu);
    EXPECT_EQ(Tcrc32::continueCalc(0x12345678u, nullptr, 0), 0x12345678u);
    // Only the low 32 bits of the value continued from count.
    EXPECT_EQ(Tcrc32::continueCalc(0xAB12345678ul, "x", 1),
              Tcrc32::continueCalc(0x12345678u, "x", 1));
}

TEST(Tcrc32, Calc4EqualsCalcOfTheSameBytes) {
    const unsigned char bytes[][4] = {{0, 0, 0, 0}, {1, 2, 3, 4}, {0xFF, 0xFE, 0x80, 0x7F}};
    for (const auto& four : bytes)
        EXPECT_EQ(Tcrc32::calc4(four), Tcrc32::calc(four, 4));
    const uint32_t seed = 404;
    auto random = randomBytes(4 * 1000 + 3, seed);
    for (size_t i = 0; i + 4 <= random.size(); i += 3) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", offset " + std::to_string(i));
        ASSERT_EQ(Tcrc32::calc4(random.data() + i), reference(0xFFFFFFFFu, random.data() + i, 4));
    }
}

TEST(Tcrc32, ContinuingEqualsOnePass) {
    const char* text = "The quick brown fox jumps over the lazy dog, twice over.";
    unsigned length = static_cast<unsigned>(std::strlen(text));
    uint32_t whole = Tcrc32::calc(text, length);
    for (unsigned split = 0; split <= length; ++split) {
        SCOPED_TRACE(split);
        EXPECT_EQ(Tcrc32::continueCalc(Tcrc32::calc(text, split), text + split, length - split),
                  whole);
    }
}

TEST(Tcrc32, CalcMatchesZlibOnSeveralMebibytes) {
    const uint32_t seed = 77;
    auto bytes = randomBytes((5u << 20) + 29, seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_EQ(Tcrc32::calc(bytes.data() + 3, static_cast<unsigned>(bytes.size() - 3)),
              reference(0xFFFFFFFFu, bytes.data() + 3, bytes.size() - 3));
}

TEST(Tcrc32, SelectedKernelIsAvailableAndUsed) {
    Crc32Kernel selected = foundation::detail::crc32SelectedKernel();
    EXPECT_TRUE(crc32KernelAvailable(selected));
    EXPECT_TRUE(crc32KernelAvailable(Crc32Kernel::kPortable));
    // The widest available kernel is chosen.
    for (Crc32Kernel kernel : foundation::detail::kCrc32Kernels) {
        if (crc32KernelAvailable(kernel)) {
            EXPECT_GE(static_cast<int>(selected), static_cast<int>(kernel))
                << crc32KernelName(kernel);
        }
    }
}

// --- The constants the folding is built from --------------------------------------------------

// x^e mod P, checked against zlib: the message made of the single byte 1 << b followed by k zero
// bytes is the polynomial x^(8(k+1) - 1 - b), and its CRC from zero is that times x^32 mod P.
TEST(Tcrc32Constants, PowersOfXMatchZlib) {
    for (unsigned e = 0; e < 32; ++e)
        EXPECT_EQ(foundation::detail::crc32XPowerMod(e), 0x80000000u >> e) << e;
    std::vector<unsigned char> message(300);
    for (unsigned e = 32; e < 2200; ++e) {
        unsigned b = (8 - (e - 31) % 8) % 8; // makes e - 31 + b a multiple of 8
        size_t length = (e - 31 + b) / 8;
        std::fill(message.begin(), message.end(), 0);
        message[0] = static_cast<unsigned char>(1u << b);
        ASSERT_EQ(foundation::detail::crc32XPowerMod(e), reference(0, message.data(), length))
            << "e = " << e;
    }
}

// Carry-less product of two polynomials in natural order (bit i is x^i), 128 bits as two halves.
struct Product {
    uint64_t low = 0, high = 0;
};
Product multiply(uint64_t a, uint64_t b) {
    Product p;
    for (int i = 0; i < 64; ++i)
        if ((b >> i) & 1u) {
            p.low ^= a << i;
            if (i)
                p.high ^= a >> (64 - i);
        }
    return p;
}

uint64_t naturalFrom33(uint64_t reflected) {
    uint64_t natural = 0;
    for (int i = 0; i <= 32; ++i)
        if ((reflected >> i) & 1u)
            natural |= uint64_t{1} << (32 - i);
    return natural;
}

TEST(Tcrc32Constants, BarrettConstantIsTheQuotientOfXTo64ByP) {
    uint64_t p = naturalFrom33(foundation::detail::crc32Polynomial33());
    EXPECT_EQ(p, 0x104C11DB7u); // the generator polynomial as usually written
    uint64_t mu = naturalFrom33(foundation::detail::crc32BarrettMu());
    ASSERT_EQ(mu >> 32, 1u) << "mu has degree 32";
    // x^64 = mu * P + r with r of degree below 32: mu * P agrees with x^64 from x^32 upwards.
    Product muP = multiply(mu, p);
    EXPECT_EQ(muP.high, 1u);
    EXPECT_EQ(muP.low >> 32, 0u);
}

// --- Every kernel against zlib ----------------------------------------------------------------

class Tcrc32Kernel : public ::testing::TestWithParam<Crc32Kernel> {
protected:
    void SetUp() override {
        if (!crc32KernelAvailable(GetParam()))
            GTEST_SKIP() << "this processor lacks the " << crc32KernelName(GetParam()) << " kernel";
    }
    uint32_t run(uint32_t crc, const unsigned char* data, size_t length) const {
        return crc32With(GetParam(), crc, data, length);
    }
};

// Every length up to 4 KiB (every tail length, every count of whole blocks and of wide steps)
// at every offset within 16 bytes, each from a different starting value.
TEST_P(Tcrc32Kernel, EveryLengthAndAlignmentMatchesZlib) {
    const uint32_t seed = 2026;
    auto bytes = randomBytes(4096 + 16, seed);
    std::mt19937 rng(seed);
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t length = 0; length <= 4096; ++length) {
            uint32_t crc = static_cast<uint32_t>(rng());
            const unsigned char* data = bytes.data() + offset;
            uint32_t expected = reference(crc, data, length);
            uint32_t actual = run(crc, data, length);
            if (actual != expected)
                FAIL() << "seed " << seed << ", offset " << offset << ", length " << length
                       << ", start 0x" << std::hex << crc << ": 0x" << actual << " instead of 0x"
                       << expected;
        }
}

// Runs of equal bytes (zeros, ones) are where a folding constant that is merely close would
// still cancel out; check them at lengths around the step sizes.
TEST_P(Tcrc32Kernel, UniformBuffersMatchZlib) {
    for (unsigned char fill : {0x00, 0xFF, 0x5A}) {
        std::vector<unsigned char> bytes(9000, fill);
        for (size_t length : {15u, 16u, 17u, 63u, 64u, 65u, 255u, 256u, 257u, 1000u, 8999u}) {
            SCOPED_TRACE(::testing::Message() << "fill " << int{fill} << ", length " << length);
            EXPECT_EQ(run(0xFFFFFFFFu, bytes.data(), length),
                      reference(0xFFFFFFFFu, bytes.data(), length));
            EXPECT_EQ(run(0, bytes.data() + 1, length), reference(0, bytes.data() + 1, length));
        }
    }
}

// A value continued at any split equals the value in one pass, for one, two or three splits.
TEST_P(Tcrc32Kernel, ContinuingAtArbitrarySplitsEqualsOnePass) {
    const uint32_t seed = 31337;
    auto bytes = randomBytes(20000, seed);
    std::mt19937 rng(seed);
    for (int round = 0; round < 400; ++round) {
        size_t length = rng() % bytes.size();
        size_t offset = rng() % (bytes.size() - length + 1);
        const unsigned char* data = bytes.data() + offset;
        size_t a = length ? rng() % (length + 1) : 0;
        size_t b = a + (length - a ? rng() % (length - a + 1) : 0);
        uint32_t whole = reference(0xFFFFFFFFu, data, length);
        uint32_t once = run(run(0xFFFFFFFFu, data, a), data + a, length - a);
        uint32_t twice = run(run(run(0xFFFFFFFFu, data, a), data + a, b - a), data + b, length - b);
        if (once != whole || twice != whole)
            FAIL() << "seed " << seed << ", round " << round << ": length " << length << " at "
                   << offset << ", split at " << a << " and " << b;
    }
}

TEST_P(Tcrc32Kernel, SeveralMebibytesMatchZlib) {
    const uint32_t seed = 5;
    auto bytes = randomBytes((6u << 20) + 100, seed);
    for (size_t offset : {0u, 1u, 13u, 64u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", offset " << offset);
        size_t length = bytes.size() - offset - (offset * 7) % 61;
        EXPECT_EQ(run(0x0F0F0F0Fu, bytes.data() + offset, length),
                  reference(0x0F0F0F0Fu, bytes.data() + offset, length));
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Tcrc32Kernel,
                         ::testing::ValuesIn(foundation::detail::kCrc32Kernels),
                         [](const ::testing::TestParamInfo<Crc32Kernel>& kernel) {
                             return std::string(crc32KernelName(kernel.param));
                         });

} // namespace
