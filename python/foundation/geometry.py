"""Points, vectors, matrices and rotations in double precision, under the library's names.

Row vectors: a point is transformed as ``p @ M`` and ``A @ B`` applies ``A`` first, so the
translation of a matrix sits in its last row (``M[3, 0:3]``). ``numpy.asarray(m)`` of a matrix,
point, vector, quaternion or Euler rotation is a view of its storage (no copy): writing to the
view changes the object. Every class also takes an array-like of the right shape."""

from foundation._foundation import geometry as _geometry

T4dDblMatrix = _geometry.T4dDblMatrix
T4dDblVector = _geometry.T4dDblVector
T3dDblPoint = _geometry.T3dDblPoint
T4dDblPoint = _geometry.T4dDblPoint
Tquaternion = _geometry.Tquaternion
TrotateXYZ = _geometry.TrotateXYZ
TrotOrder = _geometry.TrotOrder
TxformMatrix = _geometry.TxformMatrix

__all__ = ["T3dDblPoint", "T4dDblMatrix", "T4dDblPoint", "T4dDblVector", "Tquaternion",
           "TrotOrder", "TrotateXYZ", "TxformMatrix"]
