#include <foundation/string/Tcrc32.h>

#include <array>
#include <cstring>

namespace {
constexpr uint32_t kPolynomial = 0xEDB88320u;

// Eight tables of 256 entries: table 0 is the classic byte-at-a-time table; table k gives the
// effect of a byte followed by k zero bytes, so that eight bytes are folded with eight
// independent look-ups instead of a chain of eight dependent ones.
constexpr std::array<std::array<uint32_t, 256>, 8> makeTables() {
    std::array<std::array<uint32_t, 256>, 8> tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) ? kPolynomial : 0u);
        tables[0][byte] = crc;
    }
    for (uint32_t byte = 0; byte < 256; ++byte)
        for (size_t k = 1; k < 8; ++k)
            tables[k][byte] = (tables[k - 1][byte] >> 8) ^ tables[0][tables[k - 1][byte] & 0xFFu];
    return tables;
}

constexpr auto kTables = makeTables();

uint32_t load32(const unsigned char* p) noexcept {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

uint32_t portable(uint32_t crc, const unsigned char* p, size_t length) noexcept {
    // The word loads below assume little-endian byte order, which is all this library runs on.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    while (length >= 8) {
        uint32_t low = load32(p) ^ crc;
        uint32_t high = load32(p + 4);
        crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^
              kTables[5][(low >> 16) & 0xFF] ^ kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^
              kTables[2][(high >> 8) & 0xFF] ^ kTables[1][(high >> 16) & 0xFF] ^
              kTables[0][high >> 24];
        p += 8;
        length -= 8;
    }
    while (length--)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
    return crc;
}
} // namespace

uint32_t Tcrc32::calc(const void* data, unsigned length) noexcept {
    return continueCalc(startingCRC(), data, length);
}

uint32_t Tcrc32::continueCalc(unsigned long crc, const void* data, unsigned length) noexcept {
    if (length == 0)
        return static_cast<uint32_t>(crc);
    return portable(static_cast<uint32_t>(crc), static_cast<const unsigned char*>(data), length);
}

uint32_t Tcrc32::calc4(const void* data) noexcept {
    uint32_t crc = load32(static_cast<const unsigned char*>(data)) ^ startingCRC();
    return kTables[3][crc & 0xFF] ^ kTables[2][(crc >> 8) & 0xFF] ^ kTables[1][(crc >> 16) & 0xFF] ^
           kTables[0][crc >> 24];
}
