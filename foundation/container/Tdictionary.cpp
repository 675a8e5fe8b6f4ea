#include <foundation/container/Tdictionary.h>

#include <atomic>
#include <cstdlib>

FOUNDATION_DEFINE_TYPED_CLASS(TdictionaryNode, "TdictionaryNode", nullptr, 0)
FOUNDATION_DEFINE_TYPED_CLASS(Tdictionary, "Tdictionary", nullptr, 0, TdictionaryNode)

TdictionaryNode::~TdictionaryNode() = default;

void TdictionaryNode::setValue(TdictionaryNode&) {}

void TdictionaryNode::destroy() {
    delete this;
}

namespace {
// Node levels come from a 31-bit generator of the C library with a state of our own: the same
// sequence that srandom(seed) and random() would give, but one that neither takes the C
// library's lock on every draw nor shifts when the application draws from random() itself, so
// a program builds the same shapes on every run.
struct LevelGenerator {
    random_data fData{};
    char fState[128]{};
    bool fSeeded = false;

    void seed(unsigned value) {
        fData = random_data{};
        initstate_r(value, fState, sizeof fState, &fData);
        fSeeded = true;
    }
    int32_t draw() {
        // A thread that inserts into a dictionary another thread made has not seeded its own.
        if (!fSeeded)
            seed(Tdictionary::kSeed);
        int32_t value;
        random_r(&fData, &value);
        return value;
    }
};

// Constant-initialised, so that drawing a level needs no initialisation check. One per thread:
// dictionaries built on separate threads draw from separate generators, and each thread builds
// the same shapes on every run.
thread_local LevelGenerator gLevels;

LevelGenerator& levelGenerator() {
    return gLevels;
}
} // namespace

void Tdictionary::seedLevels(unsigned seed) {
    levelGenerator().seed(seed);
}

namespace {
// Each dictionary counts its changes from a base of its own, 2^32 apart from every other
// dictionary's: a bookmark that outlived its dictionary then never matches a later dictionary
// made at the same address after as many changes, whose path would name freed nodes.
std::atomic<uint64_t> gNextChangeBase{0};
} // namespace

Tdictionary::Tdictionary() noexcept
    : fLevel(0), fForward{},
      fChanges(gNextChangeBase.fetch_add(uint64_t{1} << 32, std::memory_order_relaxed)) {
    fLinks = fForward;
    LevelGenerator& generator = levelGenerator();
    if (!generator.fSeeded)
        generator.seed(kSeed);
}

Tdictionary::~Tdictionary() {
    reset();
}

int Tdictionary::compare(TdictionaryNode&) {
    // The head holds no key and sorts before every node.
    return -1;
}

TdictionaryNode* Tdictionary::clone(long) {
    return nullptr;
}

void Tdictionary::reset() {
    TdictionaryNode* node = fForward[0];
    while (node) {
        TdictionaryNode* following = node->link(0);
        node->destroy();
        node = following;
    }
    for (auto& link : fForward)
        link = nullptr;
    fLevel = 0;
    ++fChanges;
}

int Tdictionary::randomLevel() {
    int level = 1;
    LevelGenerator& generator = levelGenerator();
    while (generator.draw() < kLevelThreshold && level <= fLevel)
        ++level;
    return level < kMaxLevel ? level : kMaxLevel;
}

// About 4^7 = 16384 nodes: beyond what the first caches hold of this many nodes and keys.
constexpr int kFetchAheadLevel = 8;

void Tdictionary::findPath(TdictionaryNode& key, TdictionaryNode** path,
                           const Tbookmark* bookmark) {
    for (int i = fLevel; i < kMaxLevel; ++i)
        path[i] = this;
    if (fLevel == 0)
        return;

    int start = fLevel - 1;
    TdictionaryNode* node = this;
    if (bookmark && bookmark->fOwner == this && bookmark->fStamp == fChanges) {
        TdictionaryNode* const* marks = bookmark->fNodes;
        if (before(marks[0], key)) {
            // The key lies at or after the marked path: climb only as far as the levels whose
            // marked node is no longer the last one before the key. Above that level the
            // marked nodes are still the predecessors.
            int level = 0;
            while (level + 1 < fLevel) {
                TdictionaryNode* following = marks[level + 1]->link(level + 1);
                if (!following || !before(following, key))
                    break;
                ++level;
            }
            start = level;
        } else {
            // The key lies before the marked path: climb until a marked node sorts before it
            // (the head always does).
            int level = 1;
            while (level < fLevel && !before(marks[level], key))
                ++level;
            start = level < fLevel ? level : fLevel - 1;
            if (level == fLevel)
                marks = nullptr;
        }
        if (marks) {
            for (int i = fLevel - 1; i > start; --i)
                path[i] = marks[i];
            node = marks[start];
        }
    }

    // The node that ended the level above needs no second comparison at the level below.
    // In a dictionary too large for the caches every visit is a miss: there, while a node is
    // compared at one level, the node that the level below would compare next is fetched, so
    // that the two fetches overlap. A small dictionary stays in the cache and skips the work.
    const bool fetchAhead = fLevel >= kFetchAheadLevel;
    TdictionaryNode* stop = nullptr;
    for (int i = start; i >= 0; --i) {
        TdictionaryNode* following = node->link(i);
        while (following && following != stop) {
            if (fetchAhead && i > 0)
                __builtin_prefetch(node->link(i - 1));
            if (following->compare(key) >= 0)
                break;
            node = following;
            following = node->link(i);
        }
        stop = following;
        path[i] = node;
    }
}

TdictionaryNode* Tdictionary::searchNode(TdictionaryNode& key) {
    TdictionaryNode* path[kMaxLevel];
    findPath(key, path, nullptr);
    TdictionaryNode* candidate = fLevel ? path[0]->link(0) : nullptr;
    return candidate && candidate->compare(key) == 0 ? candidate : nullptr;
}

TdictionaryNode* Tdictionary::searchNode(TdictionaryNode& key, Tbookmark& bookmark) {
    TdictionaryNode* path[kMaxLevel];
    findPath(key, path, &bookmark);
    for (int i = 0; i < kMaxLevel; ++i)
        bookmark.fNodes[i] = path[i];
    bookmark.fOwner = this;
    bookmark.fStamp = fChanges;
    TdictionaryNode* candidate = fLevel ? path[0]->link(0) : nullptr;
    return candidate && candidate->compare(key) == 0 ? candidate : nullptr;
}

TdictionaryNode* Tdictionary::linkAfter(TdictionaryNode& key, TdictionaryNode** path) {
    int level = randomLevel();
    TdictionaryNode* node = key.clone(level);
    if (level > fLevel)
        fLevel = level; // the new levels' predecessors are the head, already in the path
    for (int i = 0; i < level; ++i) {
        node->link(i) = path[i]->link(i);
        path[i]->link(i) = node;
    }
    ++fChanges;
    return node;
}

TdictionaryNode* Tdictionary::insertNode(TdictionaryNode& key) {
    TdictionaryNode* path[kMaxLevel];
    findPath(key, path, nullptr);
    return linkAfter(key, path);
}

TdictionaryNode* Tdictionary::insertNode(TdictionaryNode& key, Tbookmark& bookmark) {
    TdictionaryNode* path[kMaxLevel];
    findPath(key, path, &bookmark);
    TdictionaryNode* node = linkAfter(key, path);
    // The path still ends before the key: the new node is equal to it, not before it.
    for (int i = 0; i < kMaxLevel; ++i)
        bookmark.fNodes[i] = path[i];
    bookmark.fOwner = this;
    bookmark.fStamp = fChanges;
    return node;
}

bool Tdictionary::removeNode(TdictionaryNode& key) {
    TdictionaryNode* path[kMaxLevel];
    findPath(key, path, nullptr);
    TdictionaryNode* candidate = fLevel ? path[0]->link(0) : nullptr;
    if (!candidate || candidate->compare(key) != 0)
        return false;
    for (int i = 0; i < fLevel; ++i) {
        if (path[i]->link(i) != candidate)
            break;
        path[i]->link(i) = candidate->link(i);
    }
    candidate->destroy();
    while (fLevel > 0 && !fForward[fLevel - 1])
        --fLevel;
    ++fChanges;
    return true;
}
