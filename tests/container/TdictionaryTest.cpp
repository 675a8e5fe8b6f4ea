// The skip list through a small dictionary of int keys: ordering, shape and levels, removal,
// bookmarks (whose searches must end exactly where a search from the head ends), reset, and
// random operation sequences against std::map. Nodes count themselves, so that destruction of
// every node shows.
#include <foundation/container/Tdictionary.h>
#include <foundation/string/Tstring.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Live nodes, stored or temporary.
int gLiveNodes = 0;

class IntNode : public TdictionaryEntry<IntNode, int, int> {
public:
    IntNode(const int& key, const int& value) : TdictionaryEntry(key, value) { ++gLiveNodes; }
    ~IntNode() override { --gLiveNodes; }
    IntNode(const IntNode&) = delete;
    IntNode& operator=(const IntNode&) = delete;
    static int compareKeys(const int& a, const int& b) noexcept { return a < b ? -1 : (a > b); }
};

// The protected operations under int keys, with and without bookmarks.
class IntDictionary : public Tdictionary {
public:
    IntNode* insert(int key, int value = 0) {
        IntNode probe(key, value);
        return static_cast<IntNode*>(insertNode(probe));
    }
    IntNode* insert(int key, Tbookmark& bookmark, int value = 0) {
        IntNode probe(key, value);
        return static_cast<IntNode*>(insertNode(probe, bookmark));
    }
    IntNode* search(int key) {
        IntNode probe(key, 0);
        return static_cast<IntNode*>(searchNode(probe));
    }
    IntNode* search(int key, Tbookmark& bookmark) {
        IntNode probe(key, 0);
        return static_cast<IntNode*>(searchNode(probe, bookmark));
    }
    bool remove(int key) {
        IntNode probe(key, 0);
        return removeNode(probe);
    }
    static IntNode* next(TdictionaryNode* node) {
        return static_cast<IntNode*>(Tdictionary::next(node));
    }

    // The keys in level-0 order.
    std::vector<int> keys() {
        std::vector<int> out;
        for (IntNode* node = next(this); node; node = next(node))
            out.push_back(node->fKey);
        return out;
    }
    // The keys at every level from 0 to level() - 1, each walked from the head.
    std::vector<std::vector<int>> shape() {
        std::vector<std::vector<int>> levels(static_cast<size_t>(level()));
        for (int i = 0; i < level(); ++i)
            for (TdictionaryNode* node = forward(i); node; node = node->forward(i))
                levels[static_cast<size_t>(i)].push_back(static_cast<IntNode*>(node)->fKey);
        return levels;
    }
    // The key of a path node; the head reads as INT_MIN.
    int keyOf(TdictionaryNode* node) {
        return node == this ? std::numeric_limits<int>::min() : static_cast<IntNode*>(node)->fKey;
    }
};

std::vector<TdictionaryNode*> contents(const Tbookmark& bookmark) {
    std::vector<TdictionaryNode*> out;
    for (int i = 0; i < Tbookmark::kLevels; ++i)
        out.push_back(bookmark[i]);
    return out;
}

// The path a bookmark must hold after any search for `key`: at every level, the last node
// before the key, found by walking the level from the head; the head above the top level.
std::vector<TdictionaryNode*> expectedPath(IntDictionary& dictionary, int key) {
    std::vector<TdictionaryNode*> out(Tbookmark::kLevels, &dictionary);
    for (int i = 0; i < dictionary.level(); ++i) {
        TdictionaryNode* node = &dictionary;
        while (node->forward(i) && static_cast<IntNode*>(node->forward(i))->fKey < key)
            node = node->forward(i);
        out[static_cast<size_t>(i)] = node;
    }
    return out;
}

// Every level sorted, each a subsequence of the one below, the top one not empty, and the
// level within bounds.
void expectWellFormed(IntDictionary& dictionary) {
    ASSERT_GE(dictionary.level(), 0);
    ASSERT_LE(dictionary.level(), Tdictionary::kMaxLevel);
    auto levels = dictionary.shape();
    for (size_t i = 0; i < levels.size(); ++i) {
        ASSERT_TRUE(std::is_sorted(levels[i].begin(), levels[i].end())) << "level " << i;
        if (i > 0) {
            ASSERT_TRUE(std::includes(levels[i - 1].begin(), levels[i - 1].end(), levels[i].begin(),
                                      levels[i].end()))
                << "level " << i;
        }
    }
    if (!levels.empty()) {
        ASSERT_FALSE(levels.back().empty()) << "the top level must hold a node";
    }
    for (int i = dictionary.level(); i < Tdictionary::kMaxLevel; ++i)
        ASSERT_EQ(dictionary.forward(i), nullptr) << "link above the level " << i;
}

std::vector<int> shuffled(int n, unsigned seed) {
    std::vector<int> keys(static_cast<size_t>(n));
    std::iota(keys.begin(), keys.end(), 0);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
    return keys;
}

} // namespace

TEST(Tdictionary, EmptySearchReturnsNullAndLeavesAnAllHeadBookmark) {
    IntDictionary dictionary;
    Tbookmark bookmark;
    EXPECT_EQ(contents(bookmark), std::vector<TdictionaryNode*>(Tbookmark::kLevels, nullptr));
    EXPECT_EQ(dictionary.level(), 0);
    EXPECT_EQ(dictionary.first(), nullptr);
    EXPECT_EQ(dictionary.search(5), nullptr);
    EXPECT_EQ(dictionary.search(5, bookmark), nullptr);
    EXPECT_EQ(contents(bookmark), std::vector<TdictionaryNode*>(Tbookmark::kLevels, &dictionary));
    // Searching again from that bookmark, for a key either side, keeps it so.
    EXPECT_EQ(dictionary.search(-5, bookmark), nullptr);
    EXPECT_EQ(contents(bookmark), std::vector<TdictionaryNode*>(Tbookmark::kLevels, &dictionary));
    bookmark.clear();
    EXPECT_EQ(contents(bookmark), std::vector<TdictionaryNode*>(Tbookmark::kLevels, nullptr));
}

TEST(Tdictionary, HeadIsTyped) {
    IntDictionary dictionary;
    EXPECT_EQ(dictionary.typeof(), TdictionaryTmeta);
    EXPECT_TRUE(TdictionaryTmeta->isa(TdictionaryNodeTmeta));
    EXPECT_STREQ(TdictionaryTmeta->name(), "Tdictionary");
    EXPECT_STREQ(TdictionaryNodeTmeta->name(), "TdictionaryNode");
    EXPECT_EQ(dictionary.cast(TdictionaryNodeTmeta),
              static_cast<void*>(static_cast<TdictionaryNode*>(&dictionary)));
    EXPECT_EQ(dictionary.clone(3), nullptr);
    IntNode* node = dictionary.insert(1);
    EXPECT_EQ(node->typeof(), TdictionaryNodeTmeta);
}

TEST(Tdictionary, NodesKeepKeyAndValue) {
    IntDictionary dictionary;
    IntNode* stored = dictionary.insert(4, 40);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->fKey, 4);
    EXPECT_EQ(stored->fValue, 40);
    EXPECT_EQ(dictionary.search(4), stored);
    IntNode source(9, 90);
    stored->setValue(source);
    EXPECT_EQ(stored->fKey, 4);
    EXPECT_EQ(dictionary.search(4)->fValue, 90);
}

TEST(Tdictionary, RemoveAbsentReturnsFalseAndChangesNothing) {
    IntDictionary empty;
    EXPECT_FALSE(empty.remove(3));
    EXPECT_EQ(empty.level(), 0);

    IntDictionary dictionary;
    Tdictionary::seedLevels(Tdictionary::kSeed);
    for (int key : shuffled(200, 7))
        dictionary.insert(key * 10);
    auto shape = dictionary.shape();
    int level = dictionary.level();
    int live = gLiveNodes;
    for (int key : {-1, 5, 15, 995, 1995, 2000, 100000}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(dictionary.remove(key));
        EXPECT_EQ(dictionary.level(), level);
        EXPECT_EQ(dictionary.shape(), shape);
        EXPECT_EQ(gLiveNodes, live);
    }
    // Removing a present key removes that one node only, once.
    EXPECT_TRUE(dictionary.remove(500));
    EXPECT_FALSE(dictionary.remove(500));
    EXPECT_EQ(gLiveNodes, live - 1);
    EXPECT_EQ(dictionary.search(500), nullptr);
    EXPECT_NE(dictionary.search(490), nullptr);
    EXPECT_NE(dictionary.search(510), nullptr);
}

TEST(Tdictionary, WalkVisitsKeysInOrderAfterRandomInsertion) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        IntDictionary dictionary;
        std::vector<int> keys = shuffled(1000, seed);
        for (int key : keys)
            dictionary.insert(key * 3 - 1500, key);
        std::vector<int> expected(1000);
        for (int i = 0; i < 1000; ++i)
            expected[static_cast<size_t>(i)] = i * 3 - 1500;
        EXPECT_EQ(dictionary.keys(), expected);
        ASSERT_NO_FATAL_FAILURE(expectWellFormed(dictionary));
        for (int key : keys) {
            IntNode* found = dictionary.search(key * 3 - 1500);
            ASSERT_NE(found, nullptr);
            ASSERT_EQ(found->fValue, key);
            ASSERT_EQ(dictionary.search(key * 3 - 1499), nullptr);
        }
    }
}

TEST(Tdictionary, ShapeRepeatsWithAFixedSeed) {
    IntDictionary first, second;
    std::vector<int> keys = shuffled(3000, 11);
    Tdictionary::seedLevels(Tdictionary::kSeed);
    for (int key : keys)
        first.insert(key);
    Tdictionary::seedLevels(Tdictionary::kSeed);
    // The application's own use of the C library's generator does not shift the levels.
    srandom(99);
    for (size_t i = 0; i < keys.size(); ++i) {
        second.insert(keys[i]);
        if (i % 100 == 0)
            (void)random();
    }
    ASSERT_GT(first.level(), 3) << "too few levels for the comparison to mean much";
    EXPECT_EQ(first.level(), second.level());
    EXPECT_EQ(first.shape(), second.shape());
    ASSERT_NO_FATAL_FAILURE(expectWellFormed(first));

    // About one node in four reaches each next level.
    auto levels = first.shape();
    EXPECT_EQ(levels[0].size(), keys.size());
    EXPECT_GT(levels[1].size(), keys.size() / 8);
    EXPECT_LT(levels[1].size(), keys.size() / 2);

    // Another seed builds another shape from the same keys.
    IntDictionary third;
    Tdictionary::seedLevels(Tdictionary::kSeed + 1);
    for (int key : keys)
        third.insert(key);
    EXPECT_NE(first.shape(), third.shape());
}

TEST(Tdictionary, LevelsStayBoundedAndDropAfterRemovals) {
    IntDictionary dictionary;
    Tdictionary::seedLevels(Tdictionary::kSeed);
    std::vector<int> keys = shuffled(20000, 5);
    int previous = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        dictionary.insert(keys[i]);
        // A node rises at most one level above the dictionary's.
        ASSERT_LE(dictionary.level(), previous + 1) << "insertion " << i;
        ASSERT_GE(dictionary.level(), previous);
        ASSERT_LE(dictionary.level(), Tdictionary::kMaxLevel);
        previous = dictionary.level();
    }
    ASSERT_NO_FATAL_FAILURE(expectWellFormed(dictionary));

    // Remove the nodes of the top level, one level at a time: the level falls to the highest
    // level still holding a node.
    while (dictionary.level() > 0) {
        int top = dictionary.level();
        auto shape = dictionary.shape();
        for (int key : shape.back())
            ASSERT_TRUE(dictionary.remove(key));
        ASSERT_LT(dictionary.level(), top);
        auto remaining = dictionary.shape();
        ASSERT_EQ(remaining.size(), static_cast<size_t>(dictionary.level()));
        if (dictionary.level() > 0) {
            // The new top level is not empty, and no emptied level was kept.
            ASSERT_FALSE(remaining.back().empty());
        }
        ASSERT_NO_FATAL_FAILURE(expectWellFormed(dictionary));
    }
    EXPECT_EQ(dictionary.first(), nullptr);
    EXPECT_EQ(dictionary.search(keys[0]), nullptr);
}

// A bookmark search must give the node a search from the head gives, and leave the bookmark as
// a fresh bookmark would be left: probes near the last one (where the bookmark helps), far from
// it, before the first key and after the last, present and absent.
TEST(Tdictionary, BookmarkSearchEqualsPlainSearch) {
    const unsigned seeds[] = {20240611u, 7u, 99u};
    const int sizes[] = {1, 2, 10, 400, 3000};
    for (unsigned seed : seeds) {
        for (int size : sizes) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " size " + std::to_string(size));
            std::mt19937 rng(seed);
            Tdictionary::seedLevels(seed);
            IntDictionary dictionary;
            for (int key : shuffled(size, seed))
                dictionary.insert(key * 2); // even keys present, odd absent
            const int span = size * 2;
            Tbookmark bookmark;
            int probe = 0;
            for (int step = 0; step < 4000; ++step) {
                switch (rng() % 4) {
                case 0: probe += static_cast<int>(rng() % 7) - 3; break;           // a step or two
                case 1: probe += static_cast<int>(rng() % 101) - 50; break;        // nearby
                case 2: probe = static_cast<int>(rng() % (span + 20)) - 10; break; // anywhere
                default: probe = (rng() % 2) ? -5 - static_cast<int>(rng() % 5) : span + 5; // ends
                }
                IntNode* plain = dictionary.search(probe);
                Tbookmark fresh;
                IntNode* fromFresh = dictionary.search(probe, fresh);
                IntNode* fromBookmark = dictionary.search(probe, bookmark);
                ASSERT_EQ(fromBookmark, plain) << "step " << step << " probe " << probe;
                ASSERT_EQ(fromFresh, plain) << "step " << step << " probe " << probe;
                ASSERT_EQ(contents(bookmark), contents(fresh))
                    << "step " << step << " probe " << probe;
                ASSERT_EQ(contents(bookmark), expectedPath(dictionary, probe))
                    << "step " << step << " probe " << probe;
                bool present = probe >= 0 && probe < span && probe % 2 == 0;
                ASSERT_EQ(plain != nullptr, present) << "probe " << probe;
            }
        }
    }
}

// Insertions through a bookmark keep it valid for the next search; insertions and removals by
// any other path make the next search ignore it. Either way the answers are a plain search's.
TEST(Tdictionary, BookmarkFollowsItsOwnInsertions) {
    const unsigned seed = 4242u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Tdictionary::seedLevels(seed);
    IntDictionary dictionary;
    std::map<int, int> reference;
    Tbookmark walking, other;
    int key = 0;
    for (int step = 0; step < 6000; ++step) {
        key = (rng() % 3 == 0) ? static_cast<int>(rng() % 4000)
                               : key + static_cast<int>(rng() % 9) - 3;
        Tbookmark& bookmark = (rng() % 5 == 0) ? other : walking;
        IntNode* found = dictionary.search(key, bookmark);
        ASSERT_EQ(found != nullptr, reference.count(key) == 1) << "step " << step;
        ASSERT_EQ(contents(bookmark), expectedPath(dictionary, key)) << "step " << step;
        if (!found) {
            IntNode* made = dictionary.insert(key, bookmark, step);
            reference[key] = step;
            ASSERT_EQ(made->fKey, key);
            // The path still ends before the key, and the new node follows it at level 0.
            ASSERT_EQ(contents(bookmark), expectedPath(dictionary, key)) << "step " << step;
            ASSERT_EQ(bookmark[0]->forward(0), made);
        } else if (rng() % 4 == 0) {
            ASSERT_TRUE(dictionary.remove(key));
            reference.erase(key);
        }
    }
    std::vector<int> expected;
    for (const auto& entry : reference)
        expected.push_back(entry.first);
    EXPECT_EQ(dictionary.keys(), expected);
    ASSERT_NO_FATAL_FAILURE(expectWellFormed(dictionary));
}

// After removals by other means the bookmark's nodes may be freed: the search must not touch
// them (AddressSanitizer builds catch it if it does) and must answer as a plain search.
TEST(Tdictionary, BookmarkIsIgnoredAfterOtherChanges) {
    IntDictionary dictionary;
    Tdictionary::seedLevels(Tdictionary::kSeed);
    for (int key : shuffled(500, 3))
        dictionary.insert(key * 2);

    struct Case {
        const char* what;
        int searched;    // the search that fills the bookmark
        int probe;       // the search after the change
        bool removePath; // remove every node of the path; otherwise reset
    };
    const Case cases[] = {
        {"path removed, probe after", 501, 503, true},
        {"path removed, probe before", 501, 301, true},
        {"path removed, same key", 700, 700, true},
        {"path removed, probe far", 10, 990, true},
        {"reset", 400, 402, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tbookmark bookmark;
        dictionary.search(c.searched, bookmark);
        if (c.removePath) {
            std::vector<int> doomed;
            for (int i = 0; i < Tbookmark::kLevels; ++i)
                if (bookmark[i] != &dictionary)
                    doomed.push_back(dictionary.keyOf(bookmark[i]));
            std::sort(doomed.begin(), doomed.end());
            doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
            ASSERT_FALSE(doomed.empty());
            for (int key : doomed)
                ASSERT_TRUE(dictionary.remove(key));
        } else {
            dictionary.reset();
        }
        IntNode* plain = dictionary.search(c.probe);
        EXPECT_EQ(dictionary.search(c.probe, bookmark), plain);
        EXPECT_EQ(contents(bookmark), expectedPath(dictionary, c.probe));
        // An insertion through the stale bookmark goes where it belongs.
        if (!plain) {
            IntNode* made = dictionary.insert(c.probe, bookmark);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(dictionary.search(c.probe), made);
        }
        auto keys = dictionary.keys();
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        ASSERT_NO_FATAL_FAILURE(expectWellFormed(dictionary));
    }

    // A bookmark filled by one dictionary is ignored by another.
    IntDictionary another;
    for (int key : {1, 3, 5, 7})
        another.insert(key);
    Tbookmark foreign;
    dictionary.search(3, foreign);
    EXPECT_EQ(another.search(3, foreign), another.search(3));
    EXPECT_EQ(contents(foreign), expectedPath(another, 3));
    // Even when both have seen as many changes.
    IntDictionary twin;
    for (int key : {2, 4, 6, 8})
        twin.insert(key);
    Tbookmark twinPath;
    twin.search(6, twinPath);
    EXPECT_EQ(another.search(6, twinPath), nullptr);
    EXPECT_EQ(contents(twinPath), expectedPath(another, 6));
    // An insertion through another bookmark also makes this one stale.
    Tbookmark first, second;
    another.search(6, first);
    another.insert(4, second);
    ASSERT_TRUE(another.remove(5)); // the node that ended the path at level 0
    EXPECT_EQ(another.search(6, first), nullptr);
    EXPECT_EQ(contents(first), expectedPath(another, 6));
}

// A bookmark kept past its dictionary, then used with a new dictionary made at the same address
// after as many changes: the path names the old dictionary's freed nodes and must be ignored.
TEST(Tdictionary, BookmarkOfADestroyedDictionaryIsIgnored) {
    alignas(IntDictionary) unsigned char storage[sizeof(IntDictionary)];
    Tbookmark bookmark;
    auto* old = ::new (static_cast<void*>(storage)) IntDictionary;
    for (int key = 0; key < 100; ++key)
        old->insert(key);
    ASSERT_NE(old->search(50, bookmark), nullptr);
    old->~IntDictionary();

    auto* fresh = ::new (static_cast<void*>(storage)) IntDictionary;
    for (int key = 1000; key < 1100; ++key)
        fresh->insert(key);
    EXPECT_EQ(fresh->search(1050, bookmark), fresh->search(1050));
    EXPECT_EQ(contents(bookmark), expectedPath(*fresh, 1050));
    EXPECT_EQ(fresh->search(10, bookmark), nullptr);
    EXPECT_EQ(contents(bookmark), expectedPath(*fresh, 10));
    fresh->~IntDictionary();
}

TEST(Tdictionary, ResetDestroysEveryNode) {
    int before = gLiveNodes;
    {
        IntDictionary dictionary;
        for (int key : shuffled(300, 9))
            dictionary.insert(key);
        EXPECT_EQ(gLiveNodes, before + 300);
        dictionary.reset();
        EXPECT_EQ(gLiveNodes, before);
        EXPECT_EQ(dictionary.level(), 0);
        EXPECT_EQ(dictionary.first(), nullptr);
        EXPECT_EQ(dictionary.search(5), nullptr);
        for (int i = 0; i < Tdictionary::kMaxLevel; ++i)
            EXPECT_EQ(dictionary.forward(i), nullptr) << i;
        // Usable again, and reset twice is harmless.
        dictionary.reset();
        for (int key : {3, 1, 2})
            dictionary.insert(key);
        EXPECT_EQ(dictionary.keys(), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(gLiveNodes, before + 3);
    }
    // The destructor releases what is left.
    EXPECT_EQ(gLiveNodes, before);
}

// Random insertions (only of absent keys, as callers must), removals, plain and bookmark
// searches and resets against std::map.
TEST(Tdictionary, AgreesWithStdMapUnderRandomOperations) {
    for (unsigned seed : {1u, 77u, 123456u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        Tdictionary::seedLevels(seed);
        IntDictionary dictionary;
        std::map<int, int> reference;
        Tbookmark bookmark;
        const int range = (seed % 2) ? 64 : 2000;
        for (int step = 0; step < 20000; ++step) {
            int key = static_cast<int>(rng() % static_cast<unsigned>(range));
            unsigned op = rng() % 100;
            if (op < 40) {
                if (!reference.count(key)) {
                    bool viaBookmark = rng() % 2;
                    IntNode* made = viaBookmark ? dictionary.insert(key, bookmark, step)
                                                : dictionary.insert(key, step);
                    reference[key] = step;
                    ASSERT_EQ(made->fValue, step);
                }
            } else if (op < 70) {
                ASSERT_EQ(dictionary.remove(key), reference.erase(key) == 1) << "step " << step;
            } else if (op < 85) {
                IntNode* found = dictionary.search(key);
                auto it = reference.find(key);
                ASSERT_EQ(found ? found->fValue : -1, it == reference.end() ? -1 : it->second)
                    << "step " << step;
            } else if (op < 99) {
                IntNode* found = dictionary.search(key, bookmark);
                auto it = reference.find(key);
                ASSERT_EQ(found ? found->fValue : -1, it == reference.end() ? -1 : it->second)
                    << "step " << step;
                // Level 0 of the bookmark is the greatest node below the key.
                auto below = reference.lower_bound(key);
                if (below == reference.begin()) {
                    ASSERT_EQ(bookmark[0], &dictionary) << "step " << step;
                } else {
                    ASSERT_EQ(dictionary.keyOf(bookmark[0]), std::prev(below)->first)
                        << "step " << step;
                }
            } else {
                dictionary.reset();
                reference.clear();
            }
            if (step % 250 == 0) {
                std::vector<int> expected;
                for (const auto& entry : reference)
                    expected.push_back(entry.first);
                ASSERT_EQ(dictionary.keys(), expected) << "step " << step;
                ASSERT_NO_FATAL_FAILURE(expectWellFormed(dictionary));
            }
        }
    }
}

TEST(TkeyedDictionary, AgreesWithStdMap) {
    // Random inserts (often of keys present already, which replace the value), removals and
    // look-ups; after every step the size, and every so often the whole order, must be those of
    // std::map.
    const unsigned seed = 20261214;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    TkeyedDictionary<Tstring, int> dictionary;
    std::map<std::string, int> reference;
    for (int step = 0; step < 20000; ++step) {
        std::string key = "k";
        key += std::to_string(rng() % 500);
        const int value = static_cast<int>(rng() % 1000);
        switch (rng() % 3) {
        case 0: {
            auto* entry = dictionary.insert(Tstring(key.c_str()), value);
            reference[key] = value;
            ASSERT_EQ(entry->fValue, value);
            break;
        }
        case 1:
            ASSERT_EQ(dictionary.remove(Tstring(key.c_str())), reference.erase(key) == 1);
            break;
        default: {
            int* found = dictionary.find(Tstring(key.c_str()));
            auto it = reference.find(key);
            ASSERT_EQ(found != nullptr, it != reference.end()) << "step " << step;
            if (found) {
                ASSERT_EQ(*found, it->second);
            }
        }
        }
        ASSERT_EQ(dictionary.size(), reference.size()) << "step " << step;
        if (step % 1000 == 0) {
            auto it = reference.begin();
            for (auto* n = dictionary.firstEntry(); n; n = dictionary.nextEntry(n), ++it) {
                ASSERT_NE(it, reference.end());
                ASSERT_EQ(std::string(*n->fKey), it->first);
                ASSERT_EQ(n->fValue, it->second);
            }
            ASSERT_EQ(it, reference.end());
        }
    }
    dictionary.clear();
    EXPECT_EQ(dictionary.size(), 0u);
    EXPECT_EQ(dictionary.firstEntry(), nullptr);
}

TEST(TkeyedDictionary, InsertingAnExistingKeyReplacesItsValue) {
    TkeyedDictionary<int, std::string, std::greater<int>> byDescendingKey;
    byDescendingKey.insert(1, "one");
    byDescendingKey.insert(3, "three");
    auto* first = byDescendingKey.insert(2, "two");
    EXPECT_EQ(byDescendingKey.insert(2, "deux"), first); // the same entry, a new value
    EXPECT_EQ(byDescendingKey.size(), 3u);
    std::string order;
    for (auto* n = byDescendingKey.firstEntry(); n; n = byDescendingKey.nextEntry(n))
        order.append(std::to_string(n->fKey)).append("=").append(n->fValue).append(" ");
    EXPECT_EQ(order, "3=three 2=deux 1=one ");
    EXPECT_FALSE(byDescendingKey.remove(7));
    EXPECT_TRUE(byDescendingKey.contains(3));
}
