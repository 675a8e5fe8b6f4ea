// The point-list operations, written once and instantiated for the three listed point types.
// Nodes come from the C++ heap one at a time; the lists are for short, edited sequences, where
// arrays would move every later point on each insertion.
#include <foundation/geometry/T4dDblPointArray.h>

namespace foundation::detail {

template <class P> TpointListOf<P>::TpointListOf(const TpointListOf& other) {
    for (const Tlink* n = other.fHead; n; n = n->next)
        append(n->point);
}

// Builds the full copy before touching this list and then move-assigns it, so if an allocation
// during the copy throws, this list keeps its old nodes. The copy's destructor then finds it
// empty.
template <class P> TpointListOf<P>& TpointListOf<P>::operator=(const TpointListOf& other) {
    if (this != &other) {
        TpointListOf copy(other);
        *this = static_cast<TpointListOf&&>(copy);
    }
    return *this;
}

template <class P> TpointListOf<P>& TpointListOf<P>::operator=(TpointListOf&& other) noexcept {
    // The self check matters because reset would otherwise free the very nodes about to be taken
    // over.
    if (this != &other) {
        reset();
        fHead = other.fHead;
        fTail = other.fTail;
        other.fHead = other.fTail = nullptr;
    }
    return *this;
}

// Inserting at the head of an empty list also makes the node the tail; inserting after the current
// tail moves the tail to the node.
template <class P> void TpointListOf<P>::linkAfter(Tlink* node, Tlink* after) noexcept {
    if (after) {
        node->next = after->next;
        after->next = node;
        if (fTail == after)
            fTail = node;
    } else {
        node->next = fHead;
        fHead = node;
        if (!fTail)
            fTail = node;
    }
}

template <class P> void TpointListOf<P>::unlink(Tlink* prev, Tlink* node) noexcept {
    // When `node` is the only node, prev is null, head becomes null via node->next and the tail
    // becomes null too.
    if (prev)
        prev->next = node->next;
    else
        fHead = node->next;
    if (fTail == node)
        fTail = prev;
}

template <class P>
typename TpointListOf<P>::Tlink* TpointListOf<P>::insert(const P& p, Tlink* after) {
    Tlink* node = new Tlink{nullptr, p};
    linkAfter(node, after);
    return node;
}

template <class P>
typename TpointListOf<P>::Tlink* TpointListOf<P>::find(const P& p) const noexcept {
    for (Tlink* n = fHead; n; n = n->next)
        if (n->point == p)
            return n;
    return nullptr;
}

template <class P> bool TpointListOf<P>::remove(const P& p) noexcept {
    Tlink* prev = nullptr;
    // `prev` trails `n` by one step, so the pair handed to removeAt always passes its predecessor
    // check.
    for (Tlink* n = fHead; n; prev = n, n = n->next)
        if (n->point == p)
            return removeAt(prev, n);
    return false;
}

template <class P> bool TpointListOf<P>::removeAt(Tlink* prev, Tlink* node) noexcept {
    // Example: for the list a→b, removeAt(nullptr, b) fails because b is not the head, and
    // removeAt(a, b) succeeds.
    if (!node || (prev ? prev->next != node : fHead != node))
        return false;
    unlink(prev, node);
    delete node;
    return true;
}

template <class P> bool TpointListOf<P>::move(Tlink* prev, Tlink* node, Tlink* after) noexcept {
    // Rejecting `after == node` stops the node from being linked after itself, which would form a
    // cycle.
    if (!node || node == after || (prev ? prev->next != node : fHead != node))
        return false;
    // Unlink, then relink; `after` is a node of the list other than `node`, so it survives.
    unlink(prev, node);
    linkAfter(node, after);
    return true;
}

template <class P> void TpointListOf<P>::reset() noexcept {
    for (Tlink* n = fHead; n;) {
        // The successor is read before the delete, because the node cannot be read once freed.
        Tlink* next = n->next;
        delete n;
        n = next;
    }
    fHead = fTail = nullptr;
}

template <class P>
typename TpointListOf<P>::Tlink* TpointListOf<P>::itemAt(unsigned index) const noexcept {
    Tlink* n = fHead;
    // Example: with index 2 on a→b→c the loop steps twice and returns c; index 3 runs off the tail
    // and returns null.
    for (; n && index > 0; --index)
        n = n->next;
    return n;
}

template <class P> int TpointListOf<P>::indexOf(const Tlink* node) const noexcept {
    int i = 0;
    for (const Tlink* n = fHead; n; n = n->next, ++i)
        if (n == node)
            return i;
    return -1;
}

template <class P> unsigned TpointListOf<P>::length() const noexcept {
    unsigned count = 0;
    for (const Tlink* n = fHead; n; n = n->next)
        ++count;
    return count;
}

// These explicit instantiations emit the members defined here for the three point types only; any
// other P would be left without definitions.
template class TpointListOf<T4dDblPoint>;
template class TpointListOf<T3dFltPoint>;
template class TpointListOf<T4dFltPoint>;

} // namespace foundation::detail
