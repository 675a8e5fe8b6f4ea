// The dictionary from class names to metaclasses, ordered as the names compare as TcharString.
#pragma once

#include <foundation/container/Tdictionary.h>
#include <foundation/core/Tmetaclass.h>
#include <foundation/core/api.h>
#include <foundation/string/TcharString.h>

/// A node of a TtypeDictionary: a class name (not owned) and its metaclass.
class FOUNDATION_API TtypeDictionaryNode
    : public TdictionaryEntry<TtypeDictionaryNode, TcharString, Tmetaclass*> {
    FOUNDATION_TYPED_CLASS(TtypeDictionaryNode)

    TtypeDictionaryNode(const TcharString& key, Tmetaclass* value) : TdictionaryEntry(key, value) {}
    /// TcharString order: -1, 0 or 1.
    static int compareKeys(const TcharString& a, const TcharString& b) noexcept {
        return a < b ? -1 : (b < a ? 1 : 0);
    }
};
FOUNDATION_METACLASS(TtypeDictionaryNode);

/// Class names mapped to metaclasses.
class FOUNDATION_API TtypeDictionary : public Tdictionary {
    FOUNDATION_TYPED_CLASS(TtypeDictionary)

    TtypeDictionary() noexcept = default;
    /// Maps `name` (which must outlive the entry) to `metaclass`; false, changing nothing, when
    /// the name is already present.
    bool insert(const TcharString& name, Tmetaclass* metaclass);
    /// The metaclass of `name`, or null.
    Tmetaclass* find(const TcharString& name);
    /// Removes `name`; false when absent.
    bool remove(const TcharString& name);
    /// The first entry in name order, or null.
    TtypeDictionaryNode* firstEntry() noexcept {
        return static_cast<TtypeDictionaryNode*>(first());
    }
    /// The entry after `node`, or null.
    static TtypeDictionaryNode* next(TtypeDictionaryNode* node) {
        return static_cast<TtypeDictionaryNode*>(Tdictionary::next(node));
    }
    /// The number of entries (counted by walking).
    unsigned count();
};
FOUNDATION_METACLASS(TtypeDictionary);
