// Containers of points and vectors: typed arrays by value, arrays of pointers that do not own
// what they point to, arrays of quadrilaterals (four corner points by value), and singly linked
// point lists. The arrays are the named thin types over the plain-array template; the three
// lists are thin types over one list template whose nodes hold the point by value.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/core/api.h>
#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/T4dDblVector.h>
#include <foundation/geometry/TdblRect.h>

namespace foundation::detail {

/// The four corners of a quadrilateral, by value.
template <class P> struct FOUNDATION_API TquadPointsOf { P corner[4]; };

/// A singly linked list of points of type P by value, keeping its head and tail. Each node
/// (`Tlink`) holds the next pointer and one point; the list owns its nodes. Operations that are
/// given a node trust it to belong to the list, except removeAt and move, which check that the
/// given predecessor is really the node's predecessor and otherwise do nothing.
template <class P> class FOUNDATION_API TpointListOf {
public:
    /// One node: the next node (null at the tail) and the point.
    struct Tlink {
        Tlink* next;
        P point;
    };

    /// An empty list.
    TpointListOf() noexcept = default;
    /// A copy with nodes of its own.
    TpointListOf(const TpointListOf& other);
    /// Replaces the nodes by copies of those of `other`.
    TpointListOf& operator=(const TpointListOf& other);
    /// Takes over the nodes of `other`, which is left empty.
    TpointListOf(TpointListOf&& other) noexcept : fHead(other.fHead), fTail(other.fTail) {
        other.fHead = other.fTail = nullptr;
    }
    /// Frees the nodes and takes over those of `other`.
    TpointListOf& operator=(TpointListOf&& other) noexcept;
    ~TpointListOf() { reset(); }

    /// The first node, null when the list is empty.
    Tlink* head() const noexcept { return fHead; }
    /// The last node, null when the list is empty.
    Tlink* tail() const noexcept { return fTail; }
    /// Inserts a node holding `p` after `after`, or at the head when `after` is null. Returns the
    /// new node.
    Tlink* insert(const P& p, Tlink* after = nullptr);
    /// Appends a node holding `p` at the tail. Returns the new node.
    Tlink* append(const P& p) { return insert(p, fTail); }
    /// The first node whose point equals `p` exactly (all components), or null.
    Tlink* find(const P& p) const noexcept;
    /// Removes (and frees) the first node whose point equals `p` exactly; false when none does.
    bool remove(const P& p) noexcept;
    /// Removes and frees `node`, whose predecessor is `prev` (null when `node` is the head).
    /// False, and nothing changes, when `prev` is not the node's predecessor.
    bool removeAt(Tlink* prev, Tlink* node) noexcept;
    /// Moves `node` (predecessor `prev`, null for the head) to after `after`, or to the head
    /// when `after` is null. False, and nothing changes, when `prev` is not the node's
    /// predecessor or `after` is the node itself.
    bool move(Tlink* prev, Tlink* node, Tlink* after) noexcept;
    /// Frees all nodes.
    void reset() noexcept;
    /// The point of `node`.
    static const P& get(const Tlink* node) noexcept { return node->point; }
    /// Replaces the point of `node`.
    static void put(Tlink* node, const P& p) noexcept { node->point = p; }
    /// The node after `node`; with a null node, the head (so a walk can start from null).
    Tlink* next(const Tlink* node) const noexcept { return node ? node->next : fHead; }
    /// The node at `index` counted from the head, or null past the tail.
    Tlink* itemAt(unsigned index) const noexcept;
    /// The index of `node` counted from the head, or -1 when it is not in the list.
    int indexOf(const Tlink* node) const noexcept;
    /// The number of nodes, counted by walking the list.
    unsigned length() const noexcept;

private:
    /// Links `node` in after `after`, or at the head when `after` is null.
    void linkAfter(Tlink* node, Tlink* after) noexcept;
    /// Unlinks `node`, whose predecessor is `prev` (null for the head), without freeing it.
    void unlink(Tlink* prev, Tlink* node) noexcept;

    Tlink* fHead = nullptr;
    Tlink* fTail = nullptr;
};

} // namespace foundation::detail

/// Points, vectors and plane points by value.
FOUNDATION_TYPED_ARRAY(T3dDblPointArray, T3dDblPoint);
FOUNDATION_TYPED_ARRAY(T4dDblPointArray, T4dDblPoint);
FOUNDATION_TYPED_ARRAY(T3dFltPointArray, T3dFltPoint);
FOUNDATION_TYPED_ARRAY(T4dFltPointArray, T4dFltPoint);
FOUNDATION_TYPED_ARRAY(TdblPointArray, TdblPoint);
FOUNDATION_TYPED_ARRAY(TpointArray, Tpoint);
FOUNDATION_TYPED_ARRAY(T4dDblVectorArray, T4dDblVector);
FOUNDATION_TYPED_ARRAY(T4dFltVectorArray, T4dFltVector);

/// Pointers to points and vectors, not owned.
FOUNDATION_TYPED_ARRAY(T4dDblPointPtrArray, T4dDblPoint*);
FOUNDATION_TYPED_ARRAY(T3dFltPointPtrArray, T3dFltPoint*);
FOUNDATION_TYPED_ARRAY(T4dFltPointPtrArray, T4dFltPoint*);
FOUNDATION_TYPED_ARRAY(T4dDblVectorPtrArray, T4dDblVector*);
FOUNDATION_TYPED_ARRAY(T4dFltVectorPtrArray, T4dFltVector*);

/// Pointers to point arrays, not owned.
FOUNDATION_TYPED_ARRAY(T4dDblPointArrayPtrArray, T4dDblPointArray*);
FOUNDATION_TYPED_ARRAY(T3dFltPointArrayPtrArray, T3dFltPointArray*);
FOUNDATION_TYPED_ARRAY(T4dFltPointArrayPtrArray, T4dFltPointArray*);

/// Quadrilaterals (four corner points) by value.
FOUNDATION_TYPED_ARRAY(TquadPointsArray, foundation::detail::TquadPointsOf<T4dDblPoint>);
FOUNDATION_TYPED_ARRAY(T3dFltQuadPointsArray, foundation::detail::TquadPointsOf<T3dFltPoint>);
FOUNDATION_TYPED_ARRAY(T4dFltQuadPointsArray, foundation::detail::TquadPointsOf<T4dFltPoint>);

/// A singly linked list of double-precision homogeneous points.
class FOUNDATION_API T4dDblPointList : public foundation::detail::TpointListOf<T4dDblPoint> {};
/// A singly linked list of single-precision points.
class FOUNDATION_API T3dFltPointList : public foundation::detail::TpointListOf<T3dFltPoint> {};
/// A singly linked list of single-precision homogeneous points.
class FOUNDATION_API T4dFltPointList : public foundation::detail::TpointListOf<T4dFltPoint> {};
