// Fuzzes the arrays with operation sequences. The input's first byte chooses whether the sorted
// arrays allow duplicates (bits 0 and 1) and the growth increment (bits 2 to 4); each following
// byte b picks an operation, on the integer sorted array when b % 3 is 0, on the string sorted
// array when it is 1 and on the pair of plain and string arrays when it is 2, with b / 3 choosing
// which one, and the bytes after it give the operands. A Tint32SortedArray over a few small keys
// (so that equal keys are common) and a TsortedStringArray over short strings of a few bytes either
// side of 0x80 are compared with std::multiset after every step: the order, the length, find's
// status, index (the first of an equal run, or the insertion point) and count. A TstringArray and a
// Tint32Array driven in step are compared with std::vector, including insertions of their own
// elements while they grow and while their storage moves into mapped memory and out of it. The
// number of operations and the array lengths are capped to keep each input quick.
#include <foundation/container/Tarray.h>
#include <foundation/container/TobjArray.h>
#include <foundation/container/TstringArray.h>

#include "fuzz/fuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using foundation::detail::FuzzInput;
using foundation::detail::fuzzQuote;
using foundation::detail::fuzzView;

constexpr int kMaxOperations = 3000;
constexpr unsigned kMaxLength = 1500;
// Enough 4-byte and 8-byte elements to pass the 64512 bytes where storage becomes mapped memory.
constexpr unsigned kMappedLength = 17000;

// ---- keys: small integers and short byte strings ----

int32_t readKey(FuzzInput& in, int32_t*) {
    return static_cast<int32_t>(in.byte() % 16) - 8;
}
std::string readKey(FuzzInput& in, std::string*) {
    static const char alphabet[] = {'a', 'b', '\x7f', '\x80', '\xff', '\0'};
    std::string key(in.byte() % 4, ' ');
    for (char& c : key)
        c = alphabet[in.byte() % sizeof alphabet];
    return key;
}

int32_t toElement(int32_t key) {
    return key;
}
Tstring toElement(const std::string& key) {
    return Tstring(key.data(), static_cast<unsigned long>(key.size()));
}
int32_t toKey(int32_t element) {
    return element;
}
std::string toKey(const Tstring& element) {
    return std::string(fuzzView(element));
}
const std::string& toKey(const std::string& key) {
    return key;
}

std::string show(int32_t key) {
    return std::to_string(key);
}
std::string show(const std::string& key) {
    return fuzzQuote(key);
}

template <class Range> std::string showAll(const Range& range) {
    std::string out = "[";
    for (const auto& element : range) {
        if (out.size() > 1)
            out += ' ';
        out += show(toKey(element));
        if (out.size() > 2000) {
            out += " ...";
            break;
        }
    }
    return out + "]";
}

// ---- the sorted arrays against std::multiset ----

template <class Array, class Key> class SortedHarness {
public:
    SortedHarness(const char* name, bool duplicates, unsigned increment)
        : fName(name), fArray(duplicates, increment), fDuplicates(duplicates) {}

    void step(FuzzInput& in, unsigned op, int stepNumber) {
        fStep = stepNumber;
        std::vector<Key> ordered(fModel.begin(), fModel.end());
        unsigned length = static_cast<unsigned>(ordered.size());
        Key key = readKey(in, static_cast<Key*>(nullptr));
        auto first = std::lower_bound(ordered.begin(), ordered.end(), key);
        unsigned position = static_cast<unsigned>(first - ordered.begin());
        bool present = first != ordered.end() && *first == key;
        unsigned count = static_cast<unsigned>(fModel.count(key));
        // Whether `key` may stand between ordered[before - 1] and ordered[after].
        auto fits = [&](unsigned before, unsigned after) {
            if (before > 0 &&
                (fDuplicates ? key < ordered[before - 1] : !(ordered[before - 1] < key)))
                return false;
            if (after < length && (fDuplicates ? ordered[after] < key : !(key < ordered[after])))
                return false;
            return true;
        };
        switch (op % 6) {
        case 0: {
            int expected = fDuplicates || !present ? 0 : -1;
            int status = fArray.insert(toElement(key));
            check(status == expected, "insert " + show(key) + " gave " + std::to_string(status));
            if (status == 0)
                fModel.insert(key);
            break;
        }
        case 1: {
            if (length >= kMaxLength)
                break;
            unsigned at = in.byte() % (length + 2);
            bool ok = at <= length && fits(at, at);
            int status = fArray.insert(toElement(key), at);
            check(status == (ok ? 0 : -1), "insert " + show(key) + " at " + std::to_string(at) +
                                               " gave " + std::to_string(status));
            if (status == 0)
                fModel.insert(key);
            break;
        }
        case 2: {
            int status = fArray.remove(toElement(key));
            check(status == (present ? 0 : -1),
                  "remove " + show(key) + " gave " + std::to_string(status));
            if (status == 0)
                fModel.erase(fModel.find(key));
            break;
        }
        case 3: {
            unsigned index = 0xDEAD;
            unsigned found = 0xDEAD;
            int status = fArray.find(toElement(key), index, found);
            check(status == (present ? 0 : -1) && index == position && found == count,
                  "find " + show(key) + " gave status " + std::to_string(status) + ", index " +
                      std::to_string(index) + ", count " + std::to_string(found) +
                      "; expected index " + std::to_string(position) + ", count " +
                      std::to_string(count));
            unsigned plainIndex = 0xDEAD;
            check(fArray.find(toElement(key), plainIndex) == status && plainIndex == index,
                  "find " + show(key) + " without count disagrees");
            break;
        }
        case 4: {
            if (length == 0)
                break;
            unsigned at = in.byte() % length;
            bool ok = fits(at, at + 1);
            int status = fArray.change(at, toElement(key));
            check(status == (ok ? 0 : -1), "change " + std::to_string(at) + " to " + show(key) +
                                               " gave " + std::to_string(status));
            if (status == 0) {
                fModel.erase(fModel.find(ordered[at]));
                fModel.insert(key);
            }
            break;
        }
        default: {
            // A batch appended in any order, then sorted; without duplicates only new keys.
            unsigned n = in.byte() % 5;
            for (unsigned i = 0; i < n && fModel.size() < kMaxLength; ++i) {
                Key extra = i == 0 ? key : readKey(in, static_cast<Key*>(nullptr));
                if (!fDuplicates && fModel.count(extra))
                    continue;
                fArray.addLast(toElement(extra));
                fModel.insert(extra);
            }
            fArray.sort();
            break;
        }
        }
        checkContents(op % 6);
    }

private:
    void check(bool condition, const std::string& what) const {
        FOUNDATION_FUZZ_CHECK(condition, std::string(fName) + " step " + std::to_string(fStep) +
                                             (fDuplicates ? " (duplicates)" : " (unique)") + ": " +
                                             what + "\narray " + showAll(fArray) + "\nmodel " +
                                             showAll(fModel));
    }

    void checkContents(unsigned op) const {
        bool same = fArray.length() == fModel.size();
        auto expected = fModel.begin();
        for (unsigned i = 0; same && i < fArray.length(); ++i, ++expected)
            same = toKey(fArray[i]) == *expected;
        check(same, "contents differ after operation " + std::to_string(op));
    }

    const char* fName;
    Array fArray;
    std::multiset<Key> fModel;
    bool fDuplicates;
    int fStep = 0;
};

// ---- a string array and a plain array against std::vector ----

class PairHarness {
public:
    explicit PairHarness(unsigned increment) : fStrings(increment), fInts(increment) {}

    void step(FuzzInput& in, unsigned op, int stepNumber) {
        fStep = stepNumber;
        unsigned length = fInts.length();
        switch (op % 9) {
        case 0:
        case 1: {
            if (length >= kMaxLength)
                break;
            std::string text = readKey(in, static_cast<std::string*>(nullptr));
            int32_t value = static_cast<int32_t>(in.byte());
            unsigned at = op % 9 == 0 ? length : in.byte() % (length + 2);
            if (at == length) {
                fStrings.addLast(toElement(text));
                fInts.addLast(value);
            } else {
                fStrings.insert(toElement(text), at);
                fInts.insert(value, at);
            }
            size_t clamped = std::min<size_t>(at, fTexts.size());
            fTexts.insert(fTexts.begin() + static_cast<long>(clamped), text);
            fValues.insert(fValues.begin() + static_cast<long>(clamped), value);
            break;
        }
        case 2: {
            unsigned at = in.byte() % (length + 2);
            unsigned count = in.byte() % 6;
            fStrings.removeAt(at, count);
            fInts.removeAt(at, count);
            if (at < length) {
                size_t end = std::min<size_t>(size_t{at} + count, length);
                fTexts.erase(fTexts.begin() + at, fTexts.begin() + static_cast<long>(end));
                fValues.erase(fValues.begin() + at, fValues.begin() + static_cast<long>(end));
            }
            break;
        }
        case 3: {
            unsigned n = in.byte() % (std::min(length * 2, kMaxLength) + 4);
            fStrings.changeLogicalSizeTo(n);
            fInts.changeLogicalSizeTo(n);
            // New strings are empty; new plain elements hold whatever the storage held, so they
            // are given values here.
            fTexts.resize(n);
            fValues.resize(n);
            for (unsigned i = length; i < n; ++i)
                fInts[i] = fValues[i] = static_cast<int32_t>(i);
            break;
        }
        case 4: {
            // Elements of the arrays themselves, appended (several) or inserted (one) while the
            // storage may have to move.
            if (length == 0 || length >= kMaxLength)
                break;
            unsigned from = in.byte() % length;
            unsigned n = 1 + in.byte() % std::min(4u, length - from);
            unsigned at = in.byte() % (length + 1);
            if (at < length)
                n = 1;
            std::vector<std::string> texts(fTexts.begin() + from, fTexts.begin() + from + n);
            std::vector<int32_t> values(fValues.begin() + from, fValues.begin() + from + n);
            if (at == length) {
                fStrings.addLast(fStrings.begin() + from, n);
                fInts.addLast(fInts.data() + from, n);
            } else {
                fStrings.insert(fStrings[from], at);
                fInts.insert(fInts.data() + from, 1, at);
            }
            fTexts.insert(fTexts.begin() + at, texts.begin(), texts.end());
            fValues.insert(fValues.begin() + at, values.begin(), values.end());
            break;
        }
        case 5: {
            if (length > kMaxLength / 2)
                break;
            fStrings.catenate(fStrings);
            fInts.catenate(fInts);
            std::vector<std::string> texts(fTexts);
            std::vector<int32_t> values(fValues);
            fTexts.insert(fTexts.end(), texts.begin(), texts.end());
            fValues.insert(fValues.end(), values.begin(), values.end());
            break;
        }
        case 6: {
            unsigned n = in.byte() % 4;
            fStrings.removeLast(n);
            fInts.removeLast(n);
            size_t keep = n >= length ? 0 : length - n;
            fTexts.resize(keep);
            fValues.resize(keep);
            break;
        }
        case 7: {
            // Past 64512 bytes the storage moves to mapped memory, and back when it shrinks.
            unsigned n = kMappedLength + in.byte();
            if (length >= n)
                break;
            fStrings.changeLogicalSizeTo(n);
            fInts.changeLogicalSizeTo(n);
            fTexts.resize(n);
            fValues.resize(n);
            for (unsigned i = length; i < n; ++i)
                fInts[i] = fValues[i] = static_cast<int32_t>(i);
            break;
        }
        default: {
            if (in.byte() % 2) {
                fStrings.pack();
                fInts.pack();
            } else {
                unsigned n = in.byte() % (length + 8);
                fStrings.changePhysicalSizeTo(n);
                fInts.changePhysicalSizeTo(n);
                if (n < length) {
                    fTexts.resize(n);
                    fValues.resize(n);
                }
            }
            break;
        }
        }
        checkContents(op % 9);
    }

private:
    void checkContents(unsigned op) const {
        bool same = fStrings.length() == fTexts.size() && fInts.length() == fValues.size();
        // Arrays past the mapped threshold are compared whole when they get there and when their
        // storage is resized; in between, their ends are enough to keep each step cheap.
        unsigned length = fStrings.length();
        bool whole = length <= kMaxLength || op == 7 || op == 8;
        for (unsigned i = 0; same && i < length; ++i) {
            if (!whole && i == 64 && length > 128)
                i = length - 64;
            same = fuzzView(fStrings[i]) == fTexts[i] && fInts[i] == fValues[i];
        }
        FOUNDATION_FUZZ_CHECK(same, "arrays step " + std::to_string(fStep) +
                                        ": contents differ after operation " + std::to_string(op) +
                                        "\nstrings " + showAll(fStrings) + "\nexpected " +
                                        showAll(fTexts) + "\nints " + showAll(fInts) +
                                        "\nexpected " + showAll(fValues));
    }

    TstringArray fStrings;
    Tint32Array fInts;
    std::vector<std::string> fTexts;
    std::vector<int32_t> fValues;
    int fStep = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t flags = in.byte();
    unsigned increment = (flags >> 2) % 8; // 0 is taken as 1
    SortedHarness<Tint32SortedArray, int32_t> ints("Tint32SortedArray", flags & 1, increment);
    SortedHarness<TsortedStringArray, std::string> strings("TsortedStringArray", flags & 2,
                                                           increment);
    PairHarness pair(increment);
    for (int step = 0; step < kMaxOperations && !in.empty(); ++step) {
        uint8_t op = in.byte();
        switch (op % 3) {
        case 0: ints.step(in, op / 3u, step); break;
        case 1: strings.step(in, op / 3u, step); break;
        default: pair.step(in, op / 3u, step); break;
        }
    }
    return 0;
}
