// The out-of-line parts of the bit sets. The fixed-length field works a word at a time: shifts
// by any distance read each destination word from a 64-bit window over the source words, and the
// word that holds the ownership bit is rebuilt after every operation that could disturb it, so
// that no operation on bits 0 to N - 1 can change who frees the storage.
#include <foundation/container/TbitField.h>

#include <foundation/core/Texception.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// The bits of word k that hold positions below p.
uint32_t maskBelow(uint64_t k, uint64_t p) noexcept {
    const uint64_t first = k * 32;
    if (p <= first)
        return 0;
    if (p >= first + 32)
        return kAllOnes;
    return (uint32_t{1} << (p - first)) - 1;
}

// The bits of word k that hold positions lo to hi - 1.
uint32_t maskRange(uint64_t k, uint64_t lo, uint64_t hi) noexcept {
    return maskBelow(k, hi) & ~maskBelow(k, lo);
}

// The 32 bits that start at position `pos` of `count` words, the first of them in bit 0.
// Positions outside the words, negative ones included, read as clear, which lets a shift take
// its source from before the start or past the end without special cases.
uint32_t bitsAt(const uint32_t* words, uint64_t count, int64_t pos) noexcept {
    const int64_t k = pos >= 0 ? pos / 32 : -((31 - pos) / 32); // rounded towards minus infinity
    const auto shift = static_cast<unsigned>(pos - k * 32);
    auto word = [&](int64_t j) -> uint64_t {
        return j >= 0 && static_cast<uint64_t>(j) < count ? words[j] : 0;
    };
    return static_cast<uint32_t>((word(k) | word(k + 1) << 32) >> shift);
}

// Word k of a fixed field of `count` bits in `wordCount` words, restricted to the bits below
// `count` so that its ownership bit never leaks into another field; 0 past its words.
uint32_t dataWord(const uint32_t* words, unsigned count, unsigned wordCount, unsigned k) noexcept {
    return k < wordCount ? words[k] & maskBelow(k, count) : 0;
}

// The bit count of a rows × columns matrix, which must fit the 32-bit count of a fixed field.
unsigned matrixBits(uint64_t rows, uint64_t columns) {
    if (rows > UINT32_MAX || columns > UINT32_MAX || rows * columns > UINT32_MAX)
        throw TmemoryException();
    return static_cast<unsigned>(rows * columns);
}

} // namespace

// Tbitset ---------------------------------------------------------------------------------------

// Defined here so that the virtual table is emitted once, in the library.
Tbitset::~Tbitset() = default;

unsigned Tbitset::capacity() const noexcept {
    return 32;
}

bool Tbitset::isEmpty() const noexcept {
    return fBits == 0;
}

unsigned Tbitset::size() const noexcept {
    return static_cast<unsigned>(std::popcount(fBits));
}

// TbitFieldN ------------------------------------------------------------------------------------

bool TbitFieldN::operator[](unsigned i) const noexcept {
    return i / 32 < length() && ((wordAt(i / 32) >> (i % 32)) & 1u) != 0;
}

void TbitFieldN::setBit(unsigned i, bool on) {
    const unsigned w = i / 32;
    if (w >= length()) {
        // A clear bit beyond the words is already clear; growing for it would only add zeros.
        if (!on)
            return;
        if (changeLogicalSizeTo(w + 1) != 0)
            throw TmemoryException();
    }
    uint32_t& word = TuInt32Array::operator[](w);
    const uint32_t mask = uint32_t{1} << (i % 32);
    word = on ? word | mask : word & ~mask;
}

void TbitFieldN::resetAll() noexcept {
    for (unsigned w = 0, n = length(); w < n; ++w)
        TuInt32Array::operator[](w) = 0;
}

void TbitFieldN::setAll() noexcept {
    for (unsigned w = 0, n = length(); w < n; ++w)
        TuInt32Array::operator[](w) = kAllOnes;
}

bool TbitFieldN::anySet() const noexcept {
    for (unsigned w = 0, n = length(); w < n; ++w)
        if (wordAt(w) != 0)
            return true;
    return false;
}

bool TbitFieldN::testBits(const TbitFieldN& mask) const noexcept {
    const unsigned n = length();
    for (unsigned w = 0, m = mask.length(); w < m; ++w) {
        const uint32_t have = w < n ? wordAt(w) : 0;
        if ((mask.wordAt(w) & ~have) != 0)
            return false;
    }
    return true;
}

bool TbitFieldN::operator==(const TbitFieldN& other) const noexcept {
    const unsigned a = length(), b = other.length();
    for (unsigned w = 0, n = std::max(a, b); w < n; ++w) {
        const uint32_t x = w < a ? wordAt(w) : 0;
        const uint32_t y = w < b ? other.wordAt(w) : 0;
        if (x != y)
            return false;
    }
    return true;
}

// TbitFieldFixedN -------------------------------------------------------------------------------

TbitFieldFixedN::TbitFieldFixedN(unsigned n, uint32_t* storage) {
    if (n == 0)
        return;
    const size_t bytes = bytesNeeded(n);
    if (storage) {
        std::memset(storage, 0, bytes);
        fBits = storage;
    } else {
        fBits = static_cast<uint32_t*>(std::calloc(bytes / sizeof(uint32_t), sizeof(uint32_t)));
        if (!fBits)
            throw TmemoryException();
    }
    fCount = n;
    setTail(storage == nullptr);
}

TbitFieldFixedN::TbitFieldFixedN(const TbitFieldFixedN& other) : TbitFieldFixedN(other.fCount) {
    if (fBits) {
        std::memcpy(fBits, other.fBits, bytesNeeded(fCount));
        setTail(true);
    }
}

TbitFieldFixedN& TbitFieldFixedN::operator=(const TbitFieldFixedN& other) {
    if (this == &other)
        return *this;
    if (fCount == other.fCount) {
        // Same length: the bits go into the storage we have, whoever owns it.
        if (fBits) {
            const bool owner = ownsStorage();
            std::memcpy(fBits, other.fBits, bytesNeeded(fCount));
            setTail(owner);
        }
        return *this;
    }
    TbitFieldFixedN copy(other);
    swap(copy);
    return *this;
}

TbitFieldFixedN* TbitFieldFixedN::clone() const {
    return new TbitFieldFixedN(*this);
}

void TbitFieldFixedN::swap(TbitFieldFixedN& other) noexcept {
    std::swap(fCount, other.fCount);
    std::swap(fBits, other.fBits);
}

void TbitFieldFixedN::setTail(bool owner) noexcept {
    uint32_t& last = fBits[fCount / 32];
    const uint32_t ownerBit = uint32_t{1} << (fCount % 32);
    last = (last & (ownerBit - 1)) | (owner ? ownerBit : 0);
}

// The three whole-field operations touch the full words below N and the bits below N of the
// last word, and so never the ownership bit or the padding above it.
void TbitFieldFixedN::resetAll() noexcept {
    if (!fBits)
        return;
    std::memset(fBits, 0, (fCount / 32) * sizeof(uint32_t));
    fBits[fCount / 32] &= ~maskBelow(fCount / 32, fCount);
}

void TbitFieldFixedN::setAll() noexcept {
    if (!fBits)
        return;
    std::memset(fBits, 0xFF, (fCount / 32) * sizeof(uint32_t));
    fBits[fCount / 32] |= maskBelow(fCount / 32, fCount);
}

void TbitFieldFixedN::invertAll() noexcept {
    if (!fBits)
        return;
    for (unsigned k = 0, full = fCount / 32; k < full; ++k)
        fBits[k] = ~fBits[k];
    fBits[fCount / 32] ^= maskBelow(fCount / 32, fCount);
}

void TbitFieldFixedN::andIt(const TbitFieldFixedN& other) noexcept {
    const unsigned otherWords = other.elementCount();
    for (unsigned k = 0, n = elementCount(); k < n; ++k)
        fBits[k] &= dataWord(other.fBits, other.fCount, otherWords, k) | ~maskBelow(k, fCount);
}

void TbitFieldFixedN::orIt(const TbitFieldFixedN& other) noexcept {
    const unsigned otherWords = other.elementCount();
    for (unsigned k = 0, n = elementCount(); k < n; ++k)
        fBits[k] |= dataWord(other.fBits, other.fCount, otherWords, k) & maskBelow(k, fCount);
}

bool TbitFieldFixedN::anySet() const noexcept {
    for (unsigned k = 0, n = elementCount(); k < n; ++k)
        if ((fBits[k] & maskBelow(k, fCount)) != 0)
            return true;
    return false;
}

bool TbitFieldFixedN::operator==(const TbitFieldFixedN& other) const noexcept {
    if (fCount != other.fCount)
        return false;
    for (unsigned k = 0, n = elementCount(); k < n; ++k)
        if (((fBits[k] ^ other.fBits[k]) & maskBelow(k, fCount)) != 0)
            return false;
    return true;
}

bool TbitFieldFixedN::insertBit(unsigned i, bool value) noexcept {
    if (i >= fCount)
        return false;
    const bool previous = bitAt(i);
    insertBits(i, 1, value);
    return previous;
}

bool TbitFieldFixedN::removeBit(unsigned i) noexcept {
    if (i >= fCount)
        return false;
    const bool removed = bitAt(i);
    removeBits(i, 1);
    return removed;
}

void TbitFieldFixedN::insertBits(unsigned i, unsigned n, bool value) noexcept {
    if (i >= fCount || n == 0)
        return;
    const bool owner = ownsStorage();
    // More than the bits from i to the end is the same as all of them: every one is replaced.
    const uint64_t shift = std::min<uint64_t>(n, fCount - i);
    const uint64_t fillEnd = i + shift;
    const uint32_t fill = value ? kAllOnes : 0;
    const uint64_t words = elementCount();
    // Highest word first, so that every word is read before it is written: word k takes its
    // moved bits from words k - 1 and k only.
    for (uint64_t k = words; k-- > i / 32;) {
        const uint32_t keep = maskBelow(k, i);
        const uint32_t filled = maskRange(k, i, fillEnd);
        const auto from = static_cast<int64_t>(k * 32) - static_cast<int64_t>(shift);
        const uint32_t moved = bitsAt(fBits, words, from);
        fBits[k] = (fBits[k] & keep) | (fill & filled) | (moved & ~(keep | filled));
    }
    // The top bits moved past N, over the ownership bit and into the padding.
    setTail(owner);
}

void TbitFieldFixedN::removeBits(unsigned i, unsigned n) noexcept {
    if (i >= fCount || n == 0)
        return;
    const bool owner = ownsStorage();
    const uint64_t shift = std::min<uint64_t>(n, fCount - i);
    const uint64_t words = elementCount();
    // Lowest word first: word k takes its moved bits from words k and above.
    for (uint64_t k = i / 32; k < words; ++k) {
        const uint32_t keep = maskBelow(k, i);
        const uint32_t moved = bitsAt(fBits, words, static_cast<int64_t>(k * 32 + shift));
        fBits[k] = (fBits[k] & keep) | (moved & ~keep);
    }
    // The ownership bit and the padding moved down into the last `shift` bits, which must end
    // up clear.
    const uint64_t clearFrom = fCount - shift;
    for (uint64_t k = clearFrom / 32; k < words; ++k)
        fBits[k] &= ~maskRange(k, clearFrom, fCount);
    setTail(owner);
}

void TbitFieldFixedN::switchArray(unsigned n, uint32_t* storage) noexcept {
    if (n == 0 || !storage) {
        fCount = 0;
        fBits = nullptr;
        return;
    }
    fCount = n;
    fBits = storage;
}

void TbitFieldFixedN::resizeArray(unsigned n, uint32_t* storage, bool keep) {
    // Built aside first, so that a failed allocation leaves this field untouched.
    TbitFieldFixedN fresh(n, storage);
    if (keep && fresh.fBits && fBits) {
        const bool owner = fresh.ownsStorage();
        const uint64_t kept = std::min(fCount, fresh.fCount);
        for (uint64_t k = 0; k < (kept + 31) / 32; ++k)
            fresh.fBits[k] = fBits[k] & maskBelow(k, kept);
        fresh.setTail(owner);
    }
    // The old storage goes with `fresh`, whose destructor frees it when it was ours.
    swap(fresh);
}

void TbitFieldFixedN::releaseBits() noexcept {
    if (ownsStorage())
        std::free(fBits);
    fBits = nullptr;
    fCount = 0;
}

// TbitMatrix ------------------------------------------------------------------------------------

TbitMatrix::TbitMatrix(unsigned rows, unsigned columns)
    : fRows(rows), fColumns(columns), fBits(matrixBits(rows, columns)) {}

void TbitMatrix::grow(unsigned extraRows, unsigned extraColumns) {
    const uint64_t rows = uint64_t{fRows} + extraRows;
    const uint64_t columns = uint64_t{fColumns} + extraColumns;
    const uint64_t side = (std::max(rows, columns) + 31) / 32 * 32;
    if (side == fRows && side == fColumns)
        return;
    TbitFieldFixedN grown(matrixBits(side, side));
    // Every new row starts on a word boundary, so each old row is copied as whole words read
    // from wherever it started in the old packing.
    const uint32_t* from = fBits.words();
    const uint64_t fromWords = fBits.elementCount();
    uint32_t* to = grown.words();
    for (uint64_t r = 0; r < fRows; ++r)
        for (uint64_t c = 0; c < fColumns; c += 32) {
            const auto at = static_cast<int64_t>(r * fColumns + c);
            to[(r * side + c) / 32] = bitsAt(from, fromWords, at) & maskBelow(0, fColumns - c);
        }
    fBits.swap(grown);
    fRows = fColumns = static_cast<uint32_t>(side);
}

uint8_t* TbitMatrix::rowPtr(unsigned r) noexcept {
    uint32_t* words = fBits.words();
    return words ? reinterpret_cast<uint8_t*>(words) + uint64_t{r} * fColumns / 8 : nullptr;
}

const uint8_t* TbitMatrix::rowPtr(unsigned r) const noexcept {
    const uint32_t* words = fBits.words();
    return words ? reinterpret_cast<const uint8_t*>(words) + uint64_t{r} * fColumns / 8 : nullptr;
}
