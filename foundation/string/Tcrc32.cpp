// Tcrc32 picks its kernel once: the first call finds the widest one this processor runs and
// stores it in a function pointer that every later call jumps through. The pointer starts out
// as that resolver, so a call made while the program is still constructing its static objects
// is served too. The portable kernel, also used for short buffers and on processors without
// carry-less multiplication, reads eight bytes per step from several interleaved streams.
#include <foundation/string/Tcrc32.h>

#include "foundation/string/Tcrc32Private.h"

#include <array>
#include <atomic>
#include <cstring>

namespace foundation::detail {
namespace {

using Table = std::array<uint32_t, 256>;
using WordTables = std::array<Table, 8>;

// State after one more zero byte: the low byte leaves through the byte table.
constexpr uint32_t advanceOneZeroByte(const Table& byteTable, uint32_t state) {
    return (state >> 8) ^ byteTable[state & 0xFFu];
}

// Eight tables of 256 entries, one per byte offset within an eight-byte word: table k gives the
// state reached from a byte at offset k followed by the 7 - k bytes after it, taken as zeros.
// Eight bytes are then folded with eight independent look-ups instead of a chain of eight
// dependent ones. Table 7 is the classic byte-at-a-time table; each earlier offset is one zero
// byte further on than the next.
constexpr WordTables makeWordTables() {
    WordTables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) ? kCrc32Polynomial : 0u);
        tables[7][byte] = crc;
    }
    for (size_t k = 7; k-- > 0;)
        for (uint32_t byte = 0; byte < 256; ++byte)
            tables[k][byte] = advanceOneZeroByte(tables[7], tables[k + 1][byte]);
    return tables;
}

constexpr WordTables kWordTables = makeWordTables();
constexpr const Table& kByteTable = kWordTables[7];

// The state after eight bytes whose value, with the incoming state already added to the first
// four, is `lo` (the first four bytes) and `hi` (the last four). Taking the word as two 32-bit
// halves reaches each byte with fewer instructions than shifting one 64-bit word, and here
// instructions, not look-ups, set the pace.
constexpr uint32_t foldWord(const WordTables& tables, uint32_t lo, uint32_t hi) noexcept {
    return tables[0][lo & 0xFF] ^ tables[1][(lo >> 8) & 0xFF] ^ tables[2][(lo >> 16) & 0xFF] ^
           tables[3][lo >> 24] ^ tables[4][hi & 0xFF] ^ tables[5][(hi >> 8) & 0xFF] ^
           tables[6][(hi >> 16) & 0xFF] ^ tables[7][hi >> 24];
}

// The interleaved streams of the portable kernel. A round takes kStreams consecutive eight-byte
// words, one per stream; each stream keeps its own state, so the look-ups of one round do not
// wait for each other, and a stream's state skips over the other streams' words in the same
// step that folds its own. Five streams are about as many as the registers hold.
constexpr size_t kStreams = 5;
constexpr size_t kRoundBytes = 8 * kStreams;

// Like the word tables, but each byte is also followed by the other streams' words (taken as
// zeros): the distance from a stream's word to its next one. The last offset skips those words
// with one word step each; every earlier offset is one zero byte further on than the next.
constexpr WordTables makeStreamTables() {
    WordTables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t state = kByteTable[byte];
        for (size_t word = 1; word < kStreams; ++word)
            state = foldWord(kWordTables, state, 0);
        tables[7][byte] = state;
    }
    for (size_t k = 7; k-- > 0;)
        for (uint32_t byte = 0; byte < 256; ++byte)
            tables[k][byte] = advanceOneZeroByte(kByteTable, tables[k + 1][byte]);
    return tables;
}

constexpr WordTables kStreamTables = makeStreamTables();

uint32_t load32(const unsigned char* p) noexcept {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The word loads assume little-endian byte order, which is all this library runs on.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

} // namespace

uint32_t crc32Portable(uint32_t crc, const unsigned char* p, size_t length) noexcept {
    // Interleaving needs at least two rounds to pay: the last round is always folded one word
    // after the other, so that each stream's state joins the others where its next word is.
    if (length >= 2 * kRoundBytes) {
        size_t rounds = length / kRoundBytes;
        uint32_t state[kStreams] = {crc};
        for (size_t round = 1; round < rounds; ++round) {
            for (size_t s = 0; s < kStreams; ++s)
                state[s] =
                    foldWord(kStreamTables, load32(p + 8 * s) ^ state[s], load32(p + 8 * s + 4));
            p += kRoundBytes;
        }
        crc = 0;
        for (size_t s = 0; s < kStreams; ++s)
            crc = foldWord(kWordTables, load32(p + 8 * s) ^ state[s] ^ crc, load32(p + 8 * s + 4));
        p += kRoundBytes;
        length -= rounds * kRoundBytes;
    }
    for (; length >= 8; p += 8, length -= 8)
        crc = foldWord(kWordTables, load32(p) ^ crc, load32(p + 4));
    while (length--)
        crc = advanceOneZeroByte(kByteTable, crc ^ *p++);
    return crc;
}

namespace {

// The entry point of a kernel this build has, whether or not the processor runs it.
Crc32Function kernelFunction(Crc32Kernel kernel) noexcept {
    switch (kernel) {
#if defined(__x86_64__)
    case Crc32Kernel::kPclmul: return crc32Pclmul;
    case Crc32Kernel::kAvx2: return crc32Avx2;
    case Crc32Kernel::kAvx512: return crc32Avx512;
#endif
    default: return crc32Portable;
    }
}

uint32_t resolveAndRun(uint32_t crc, const unsigned char* p, size_t length) noexcept;

// Every call goes through this pointer. It is constant-initialised to the resolver, which
// replaces it with the chosen kernel; racing first calls store the same value.
std::atomic<Crc32Function> theKernel{resolveAndRun};

uint32_t resolveAndRun(uint32_t crc, const unsigned char* p, size_t length) noexcept {
    Crc32Function kernel = kernelFunction(crc32SelectedKernel());
    theKernel.store(kernel, std::memory_order_relaxed);
    return kernel(crc, p, length);
}

} // namespace

const char* crc32KernelName(Crc32Kernel kernel) noexcept {
    switch (kernel) {
    case Crc32Kernel::kPortable: return "portable";
    case Crc32Kernel::kPclmul: return "pclmul";
    case Crc32Kernel::kAvx2: return "avx2";
    case Crc32Kernel::kAvx512: return "avx512";
    }
    return "?";
}

bool crc32KernelAvailable(Crc32Kernel kernel) noexcept {
#if defined(__x86_64__)
    // The detection may run before the run-time library's own start-up code has filled in
    // what __builtin_cpu_supports reads (a static object of another library calling us).
    __builtin_cpu_init();
    switch (kernel) {
    case Crc32Kernel::kPortable: return true;
    case Crc32Kernel::kPclmul:
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    case Crc32Kernel::kAvx2:
        // "avx2" and "avx512f" are reported only when the operating system saves the wide
        // registers.
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") &&
               __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    case Crc32Kernel::kAvx512:
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") &&
               __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("vpclmulqdq");
    }
    return false;
#else
    return kernel == Crc32Kernel::kPortable;
#endif
}

Crc32Kernel crc32SelectedKernel() noexcept {
    for (size_t i = std::size(kCrc32Kernels); i-- > 0;)
        if (crc32KernelAvailable(kCrc32Kernels[i]))
            return kCrc32Kernels[i];
    return Crc32Kernel::kPortable;
}

Crc32Function crc32KernelFunction(Crc32Kernel kernel) noexcept {
    return crc32KernelAvailable(kernel) ? kernelFunction(kernel) : nullptr;
}

uint32_t crc32With(Crc32Kernel kernel, uint32_t crc, const void* data, size_t length) noexcept {
    if (length == 0)
        return crc;
    Crc32Function function = crc32KernelFunction(kernel);
    return (function ? function : crc32Portable)(crc, static_cast<const unsigned char*>(data),
                                                 length);
}

} // namespace foundation::detail

namespace foundation::detail {
namespace {
// The dispatch itself, inlined into both entry points: an exported function calling another
// would go through the symbol table of the shared library.
inline uint32_t dispatch(uint32_t crc, const void* data, unsigned length) noexcept {
    if (length == 0)
        return crc;
    return theKernel.load(std::memory_order_relaxed)(crc, static_cast<const unsigned char*>(data),
                                                     length);
}
} // namespace
} // namespace foundation::detail

uint32_t Tcrc32::calc(const void* data, unsigned length) noexcept {
    return foundation::detail::dispatch(startingCRC(), data, length);
}

uint32_t Tcrc32::continueCalc(unsigned long crc, const void* data, unsigned length) noexcept {
    return foundation::detail::dispatch(static_cast<uint32_t>(crc), data, length);
}

uint32_t Tcrc32::calc4(const void* data) noexcept {
    // The last four bytes of a word: four independent look-ups, no dispatch.
    using foundation::detail::kWordTables;
    uint32_t crc =
        foundation::detail::load32(static_cast<const unsigned char*>(data)) ^ startingCRC();
    return kWordTables[4][crc & 0xFF] ^ kWordTables[5][(crc >> 8) & 0xFF] ^
           kWordTables[6][(crc >> 16) & 0xFF] ^ kWordTables[7][crc >> 24];
}
