// Forward declarations of the geometry types. The double and single-precision twins of each kind
// are one class template over the scalar type in foundation::detail; the design's names are
// aliases of its two instantiations, so they can be named here without pulling in the templates.
#pragma once

#include <foundation/core/api.h>

namespace foundation::detail {
template <class R> class T3dPointOf;
template <class R> class T4dPointOf;
template <class R> class T4dVectorOf;
template <class R> class TtupleOf;
template <class R> class T4dMatrixOf;
} // namespace foundation::detail

using T3dDblPoint = foundation::detail::T3dPointOf<double>;
using T3dFltPoint = foundation::detail::T3dPointOf<float>;
using T4dDblPoint = foundation::detail::T4dPointOf<double>;
using T4dFltPoint = foundation::detail::T4dPointOf<float>;
using T4dDblVector = foundation::detail::T4dVectorOf<double>;
using T4dFltVector = foundation::detail::T4dVectorOf<float>;
using Ttuple = foundation::detail::TtupleOf<double>;
using TfltTuple = foundation::detail::TtupleOf<float>;
using T4dDblMatrix = foundation::detail::T4dMatrixOf<double>;
using T4dFltMatrix = foundation::detail::T4dMatrixOf<float>;

class Tquaternion;
class TrotateXYZ;
class Tscale;
class Tshear;
class Tshear2;
class TxformMatrix;

class Tbounds;
class TboundingBox;
class TboundingSphere;
class Tfrustum;
class Tplane;
class Tline;
class TlineSegment;
class TboundsRef;

namespace foundation::detail {
// The vector's rotation members are inline forwarders to these, which live with the rotation
// types, so the vector header does not need the rotation headers.
FOUNDATION_API T4dDblVector rotateVector(const T4dDblVector& v, const Tquaternion& q);
FOUNDATION_API T4dDblVector rotateVector(const T4dDblVector& v, const TrotateXYZ& r);
FOUNDATION_API Tquaternion rotationBetween(const T4dDblVector& from, const T4dDblVector& to);
} // namespace foundation::detail
