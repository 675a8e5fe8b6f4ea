// The ordered dictionary: a probabilistic skip list of polymorphic nodes. The list knows nothing
// of keys and values; each node class compares, clones a search key into a stored node and
// destroys itself, and a derived dictionary wraps the protected operations with its own key and
// value types; `TkeyedDictionary` is such a dictionary ready for any ordered key and value. A
// `Tbookmark` remembers the path of a search so that a following search near the same key can start
// part-way down instead of at the head.
#pragma once

#include <foundation/core/Tmetaclass.h>
#include <foundation/core/api.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>

/// A node of a dictionary: a key, a value and its own forward links.
class FOUNDATION_API TdictionaryNode {
    FOUNDATION_TYPED_ROOT_CLASS(TdictionaryNode)

    virtual ~TdictionaryNode();
    /// Negative when this node sorts before `key`, 0 when equal, positive after.
    virtual int compare(TdictionaryNode& key) = 0;
    /// Copies the value of `source` (a node of the same class) into this node.
    virtual void setValue(TdictionaryNode& source);
    /// A new heap node holding this node's key and value with `level` null forward links.
    virtual TdictionaryNode* clone(long level) = 0;
    /// Releases a node made by clone.
    virtual void destroy();
    /// Forward link `i` (below the node's level).
    virtual TdictionaryNode*& forward(long i) = 0;

protected:
    TdictionaryNode() noexcept = default;
    // A copy is a different node: it never shares the original's links.
    TdictionaryNode(const TdictionaryNode&) noexcept {}
    TdictionaryNode& operator=(const TdictionaryNode&) noexcept { return *this; }

    /// The node's forward links where a node class keeps them in one array (the array behind
    /// forward()), or null. The dictionary then follows links without a virtual call on its
    /// hot paths; a node class that leaves it null is reached through forward().
    TdictionaryNode** fLinks = nullptr;

private:
    friend class Tdictionary;
    TdictionaryNode*& link(long i) { return fLinks ? fLinks[i] : forward(i); }
};
FOUNDATION_METACLASS(TdictionaryNode);

class Tdictionary;

/// The path of the last search: for every level, the last node before the searched key. A
/// bookmark remembers which dictionary filled it and that dictionary's change count; once the
/// dictionary has changed by other means than an insertion through this bookmark, the path may
/// name removed nodes, so the next search ignores it and starts from the head.
class FOUNDATION_API Tbookmark {
public:
    static constexpr int kLevels = 16;
    Tbookmark() noexcept : fNodes{}, fOwner(nullptr), fStamp(0) {}
    /// Forgets the path.
    void clear() noexcept {
        for (auto& node : fNodes)
            node = nullptr;
        fOwner = nullptr;
    }
    /// The last node before the searched key at `level` (null in a new bookmark).
    TdictionaryNode* operator[](int level) const noexcept { return fNodes[level]; }

private:
    friend class Tdictionary;
    TdictionaryNode* fNodes[kLevels];
    const Tdictionary* fOwner;
    uint64_t fStamp;
};

/// The head of a skip list and its operations.
class FOUNDATION_API Tdictionary : public TdictionaryNode {
    FOUNDATION_TYPED_CLASS(Tdictionary)

    /// The highest level a node can have.
    static constexpr int kMaxLevel = 16;
    /// Draws below this 31-bit value raise a node's level: one in four.
    static constexpr long kLevelThreshold = 0x20000000;
    /// The seed of the level generator, set by the first dictionary made on each thread.
    static constexpr unsigned kSeed = 1013904223u;
    /// Restarts the calling thread's level generator from `seed`: dictionaries built after it on
    /// that thread with the same keys in the same order have the same shape.
    static void seedLevels(unsigned seed);

    Tdictionary() noexcept;
    /// Destroys every node.
    ~Tdictionary() override;
    Tdictionary(const Tdictionary&) = delete;
    Tdictionary& operator=(const Tdictionary&) = delete;

    int compare(TdictionaryNode& key) override;
    /// The head holds no key: null.
    TdictionaryNode* clone(long level) override;
    TdictionaryNode*& forward(long i) override { return fForward[i]; }

    /// Destroys every node and empties the dictionary.
    void reset();
    /// The current level: 0 when empty.
    int level() const noexcept { return fLevel; }
    /// The first node in order, or null.
    TdictionaryNode* first() noexcept { return fForward[0]; }
    /// The level-0 successor of `node`, or null at the end.
    static TdictionaryNode* next(TdictionaryNode* node) { return node->link(0); }

protected:
    /// Inserts a clone of `key` and returns it; equal keys are not looked for.
    TdictionaryNode* insertNode(TdictionaryNode& key);
    TdictionaryNode* insertNode(TdictionaryNode& key, Tbookmark& bookmark);
    /// Removes and destroys the node equal to `key`; false when there is none.
    bool removeNode(TdictionaryNode& key);
    /// The node equal to `key`, or null.
    TdictionaryNode* searchNode(TdictionaryNode& key);
    /// As searchNode, leaving in `bookmark`, for every level, the last node that sorts before
    /// `key` (the head counting as such a node). An existing bookmark is a starting hint.
    TdictionaryNode* searchNode(TdictionaryNode& key, Tbookmark& bookmark);

private:
    /// Fills `path` with the last node before `key` at every level, starting from `bookmark`
    /// when given.
    void findPath(TdictionaryNode& key, TdictionaryNode** path, const Tbookmark* bookmark);
    /// Links a clone of `key` of a random level after the predecessors in `path`.
    TdictionaryNode* linkAfter(TdictionaryNode& key, TdictionaryNode** path);
    /// Whether `node` is the head or sorts before `key`.
    bool before(TdictionaryNode* node, TdictionaryNode& key) {
        return node == this || node->compare(key) < 0;
    }
    int randomLevel();

    int32_t fLevel;
    TdictionaryNode* fForward[kMaxLevel];
    // Counts insertions and removals, so that a bookmark can tell whether its path still holds.
    uint64_t fChanges;
};
FOUNDATION_METACLASS(Tdictionary);

/// The storage of the nodes of a derived dictionary: a key, a value and the forward links,
/// allocated with the node in one block. `Derived` is the node class: it is constructible from
/// (key, value), has `static int compareKeys(const Key&, const Key&)` and its own type members.
template <class Derived, class Key, class Value> class TdictionaryEntry : public TdictionaryNode {
public:
    Key fKey;
    Value fValue;

    TdictionaryEntry(const Key& key, const Value& value) : fKey(key), fValue(value) {}

    int compare(TdictionaryNode& key) override {
        return Derived::compareKeys(fKey, static_cast<Derived&>(key).fKey);
    }
    void setValue(TdictionaryNode& source) override {
        fValue = static_cast<Derived&>(source).fValue;
    }
    TdictionaryNode* clone(long level) override {
        void* block = ::operator new(sizeof(Derived) + size_t(level) * sizeof(TdictionaryNode*));
        Derived* node = ::new (block) Derived(fKey, fValue);
        TdictionaryNode** links = node->links();
        for (long i = 0; i < level; ++i)
            links[i] = nullptr;
        node->fLinks = links;
        return node;
    }
    void destroy() override {
        Derived* self = static_cast<Derived*>(this);
        self->~Derived();
        ::operator delete(static_cast<void*>(self));
    }
    TdictionaryNode*& forward(long i) override { return links()[i]; }

private:
    // The links follow the node in the block that clone() allocated.
    TdictionaryNode** links() noexcept {
        return reinterpret_cast<TdictionaryNode**>(
            reinterpret_cast<char*>(static_cast<Derived*>(this)) + sizeof(Derived));
    }
};

namespace foundation::detail {

/// The node of a TkeyedDictionary: a key and a value ordered by `Less`.
template <class Key, class Value, class Less>
class TkeyedDictionaryNode
    : public TdictionaryEntry<TkeyedDictionaryNode<Key, Value, Less>, Key, Value> {
public:
    using TdictionaryEntry<TkeyedDictionaryNode, Key, Value>::TdictionaryEntry;
    static int compareKeys(const Key& a, const Key& b) {
        Less less;
        return less(a, b) ? -1 : less(b, a) ? 1 : 0;
    }
};

} // namespace foundation::detail

/// A ready-to-use ordered dictionary from `Key` to `Value`, ordered by `Less` (a strict weak
/// order; equal keys are those neither of which is less). Keys and values are stored by copy;
/// `Value` must be default-constructible (a search builds a node from the key alone).
///
///     TkeyedDictionary<Tstring, int> ages;
///     ages.insert("ada", 36);
///     ages.insert("alan", 41);
///     ages.insert("ada", 37);                  // the key exists: its value becomes 37
///     if (int* age = ages.find("ada")) ...     // 37
///     for (auto* n = ages.firstEntry(); n; n = ages.nextEntry(n))
///         use(n->fKey, n->fValue);             // in key order: ada, alan
template <class Key, class Value, class Less = std::less<Key>>
class TkeyedDictionary : public Tdictionary {
public:
    using Node = foundation::detail::TkeyedDictionaryNode<Key, Value, Less>;

    /// Stores `value` under `key`. When the key is present already, its value is replaced and
    /// no second entry is made. Returns the stored entry.
    Node* insert(const Key& key, const Value& value) {
        Node probe(key, value);
        Tbookmark bookmark;
        if (TdictionaryNode* found = searchNode(probe, bookmark)) {
            found->setValue(probe);
            return static_cast<Node*>(found);
        }
        ++fCount;
        return static_cast<Node*>(insertNode(probe, bookmark));
    }
    /// The value stored under `key`, or null.
    Value* find(const Key& key) {
        Node probe(key, Value());
        TdictionaryNode* found = searchNode(probe);
        return found ? &static_cast<Node*>(found)->fValue : nullptr;
    }
    bool contains(const Key& key) { return find(key) != nullptr; }
    /// Removes the entry of `key`; false when there is none.
    bool remove(const Key& key) {
        Node probe(key, Value());
        if (!removeNode(probe))
            return false;
        --fCount;
        return true;
    }
    /// The number of entries.
    size_t size() const noexcept { return fCount; }
    /// Removes every entry.
    void reset() {
        Tdictionary::reset();
        fCount = 0;
    }
    void clear() { reset(); }
    /// The entry with the smallest key, or null.
    Node* firstEntry() noexcept { return static_cast<Node*>(first()); }
    /// The entry after `entry` in key order, or null.
    static Node* nextEntry(Node* entry) { return static_cast<Node*>(next(entry)); }

private:
    size_t fCount = 0;
};
