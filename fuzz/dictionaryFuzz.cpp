// Fuzzes the skip list with operation sequences over a small range of int keys, checked against
// std::map after every step. The first byte picks the level generator's seed and the key range;
// then each operation is two bytes, an operation code (low four bits; the top bit picks one of
// two bookmarks) and a key. The bookmarks live through the whole sequence, so that searches start
// from paths left by earlier searches and insertions, and from stale paths across removals,
// resets and the dictionary's destruction and remaking at the same address: every bookmark
// search must end exactly where a search from the head ends.
#include <foundation/container/Tdictionary.h>

#include "fuzz/fuzzSupport.h"

#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using foundation::detail::FuzzInput;

// Enough for long bookmark walks, short enough to keep each input fast.
constexpr int kMaxOperations = 4096;

class IntNode : public TdictionaryEntry<IntNode, int, int> {
public:
    IntNode(const int& key, const int& value) : TdictionaryEntry(key, value) {}
    static int compareKeys(const int& a, const int& b) noexcept { return a < b ? -1 : (a > b); }
};

class IntDictionary : public Tdictionary {
public:
    IntNode* insert(int key, int value, Tbookmark* bookmark) {
        IntNode probe(key, value);
        return static_cast<IntNode*>(bookmark ? insertNode(probe, *bookmark) : insertNode(probe));
    }
    IntNode* search(int key, Tbookmark* bookmark) {
        IntNode probe(key, 0);
        return static_cast<IntNode*>(bookmark ? searchNode(probe, *bookmark) : searchNode(probe));
    }
    bool remove(int key) {
        IntNode probe(key, 0);
        return removeNode(probe);
    }
    int keyOf(TdictionaryNode* node) {
        return node == this ? -1000000 : static_cast<IntNode*>(node)->fKey;
    }
};

std::string listing(IntDictionary& dictionary) {
    std::string out = "level " + std::to_string(dictionary.level()) + ":";
    for (TdictionaryNode* node = dictionary.first(); node; node = node->forward(0))
        out += " " + std::to_string(dictionary.keyOf(node));
    return out;
}

// The in-order walk equals the map, values included, and the levels are well formed: each
// sorted, each within the one below (checked by every node of a level being reached at the
// level below before any greater key), the top one not empty, no link above the level.
template <class Context>
void checkContents(IntDictionary& dictionary, const std::map<int, int>& reference,
                   const Context& context) {
    auto it = reference.begin();
    for (TdictionaryNode* node = dictionary.first(); node; node = node->forward(0), ++it) {
        auto* entry = static_cast<IntNode*>(node);
        FOUNDATION_FUZZ_CHECK(it != reference.end(), context() + ": extra node " +
                                                         std::to_string(entry->fKey) + "; " +
                                                         listing(dictionary));
        FOUNDATION_FUZZ_CHECK(entry->fKey == it->first && entry->fValue == it->second,
                              context() + ": node " + std::to_string(entry->fKey) + " where " +
                                  std::to_string(it->first) + " belongs; " + listing(dictionary));
    }
    FOUNDATION_FUZZ_CHECK(it == reference.end(), context() + ": missing " +
                                                     std::to_string(it->first) + "; " +
                                                     listing(dictionary));

    const int level = dictionary.level();
    FOUNDATION_FUZZ_CHECK(level >= 0 && level <= Tdictionary::kMaxLevel,
                          context() + ": level " + std::to_string(level));
    FOUNDATION_FUZZ_CHECK((level == 0) == reference.empty(),
                          context() + ": " + listing(dictionary));
    if (level > 0)
        FOUNDATION_FUZZ_CHECK(dictionary.forward(level - 1) != nullptr,
                              context() + ": empty top level; " + listing(dictionary));
    for (int i = level; i < Tdictionary::kMaxLevel; ++i)
        FOUNDATION_FUZZ_CHECK(dictionary.forward(i) == nullptr,
                              context() + ": link above the level at " + std::to_string(i));
    for (int i = 1; i < level; ++i) {
        TdictionaryNode* below = dictionary.forward(i - 1);
        int previous = -1000000;
        for (TdictionaryNode* node = dictionary.forward(i); node; node = node->forward(i)) {
            int key = dictionary.keyOf(node);
            FOUNDATION_FUZZ_CHECK(key > previous, context() + ": level " + std::to_string(i) +
                                                      " out of order at " + std::to_string(key));
            previous = key;
            while (below && below != node && dictionary.keyOf(below) < key)
                below = below->forward(i - 1);
            FOUNDATION_FUZZ_CHECK(below == node, context() + ": node " + std::to_string(key) +
                                                     " of level " + std::to_string(i) +
                                                     " is missing from the level below");
        }
    }
}

// A bookmark just filled for `key` holds, at every level below the top, the last node before
// the key (so level 0 is the greatest node below the key, or the head), and the head above.
template <class Context>
void checkPath(IntDictionary& dictionary, const Tbookmark& bookmark, int key,
               const std::map<int, int>& reference, const Context& context) {
    auto below = reference.lower_bound(key);
    int expected0 = below == reference.begin() ? -1000000 : std::prev(below)->first;
    FOUNDATION_FUZZ_CHECK(
        bookmark[0] && dictionary.keyOf(bookmark[0]) == expected0,
        context() + ": bookmark level 0 is " +
            (bookmark[0] ? std::to_string(dictionary.keyOf(bookmark[0])) : std::string("null")) +
            ", expected " + std::to_string(expected0) + "; " + listing(dictionary));
    for (int i = 0; i < Tbookmark::kLevels; ++i) {
        TdictionaryNode* expected = &dictionary;
        if (i < dictionary.level())
            while (expected->forward(i) && dictionary.keyOf(expected->forward(i)) < key)
                expected = expected->forward(i);
        FOUNDATION_FUZZ_CHECK(bookmark[i] == expected,
                              context() + ": bookmark level " + std::to_string(i) + " is " +
                                  (bookmark[i] ? std::to_string(dictionary.keyOf(bookmark[i]))
                                               : std::string("null")) +
                                  ", expected " + std::to_string(dictionary.keyOf(expected)) +
                                  "; " + listing(dictionary));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t header = input.byte();
    // The shape follows the generator; seeding it per input keeps every input reproducible.
    Tdictionary::seedLevels(Tdictionary::kSeed + (header & 0x7F));
    const int range = (header & 0x80) ? 256 : 24;

    // The dictionary lives in storage of its own so that it can be destroyed and made again at
    // the same address while the bookmarks live on.
    alignas(IntDictionary) unsigned char storage[sizeof(IntDictionary)];
    IntDictionary& dictionary = *::new (static_cast<void*>(storage)) IntDictionary;
    std::map<int, int> reference;
    Tbookmark bookmarks[2];

    for (int step = 0; step < kMaxOperations && !input.empty(); ++step) {
        const uint8_t op = input.byte();
        const int key = static_cast<int>(input.byte()) % range - 4; // a few keys below zero
        Tbookmark* bookmark = &bookmarks[op >> 7];
        // Built only when a check fails: the checks run after every step.
        auto context = [&] {
            return "step " + std::to_string(step) + " op " + std::to_string(op & 0x0F) +
                   " bookmark " + std::to_string(op >> 7) + " key " + std::to_string(key);
        };
        auto present = reference.find(key);
        IntNode* plain = dictionary.search(key, nullptr);
        FOUNDATION_FUZZ_CHECK((plain != nullptr) == (present != reference.end()),
                              context() + ": plain search; " + listing(dictionary));

        switch (op & 0x0F) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5: {
            // Insert when absent, as callers must; through the bookmark for codes 3 to 5.
            if (plain)
                break;
            Tbookmark* through = (op & 0x0F) >= 3 ? bookmark : nullptr;
            IntNode* node = dictionary.insert(key, step, through);
            FOUNDATION_FUZZ_CHECK(node && node->fKey == key && node->fValue == step, context());
            reference.emplace(key, step);
            if (through) {
                checkPath(dictionary, *through, key, reference,
                          [&] { return context() + " after insertion"; });
                FOUNDATION_FUZZ_CHECK((*through)[0]->forward(0) == node, context());
            }
            break;
        }
        case 6:
        case 7:
        case 8: {
            bool removed = dictionary.remove(key);
            FOUNDATION_FUZZ_CHECK(removed == (present != reference.end()), context() + ": remove");
            reference.erase(key);
            break;
        }
        case 9:
        case 10:
        case 11:
        case 12:
        case 13: {
            IntNode* found = dictionary.search(key, bookmark);
            FOUNDATION_FUZZ_CHECK(
                found == plain, context() + ": bookmark search found " +
                                    (found ? std::to_string(found->fKey) : std::string("nothing")) +
                                    "; " + listing(dictionary));
            checkPath(dictionary, *bookmark, key, reference, context);
            break;
        }
        case 14: bookmark->clear(); break;
        default:
            // Resets are rare: one key value in eight; as rare, the dictionary is destroyed and
            // made again in place.
            if (key % 8 == 0) {
                dictionary.reset();
                reference.clear();
            } else if (key % 8 == 4) {
                dictionary.~IntDictionary();
                ::new (static_cast<void*>(storage)) IntDictionary;
                reference.clear();
            }
            break;
        }
        checkContents(dictionary, reference, context);
    }
    dictionary.~IntDictionary();
    return 0;
}
