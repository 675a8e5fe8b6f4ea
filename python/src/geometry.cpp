// foundation.geometry: the double-precision geometry classes under their library names. Each
// value class exposes its own storage through the buffer protocol (a 4x4 matrix as float64
// rows, points and vectors as their components), so numpy.asarray(m) is a view without a copy,
// and each accepts any array-like of the right shape in its constructor. Row vectors: p' = p·M,
// and A·B applies A first, written p @ M and A @ B in Python.
#include "common.h"

#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/T4dDblVector.h>
#include <foundation/geometry/Tquaternion.h>
#include <foundation/geometry/TrotateXYZ.h>
#include <foundation/geometry/Tscale.h>
#include <foundation/geometry/TxformMatrix.h>

#include <array>
#include <sstream>

namespace foundation::python {

namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

/// `value` as N doubles (shape (N,), or `rows` x `columns` for a matrix): TypeError when it is
/// not numeric, ValueError for another shape.
template <size_t N>
std::array<double, N> valuesOf(const py::handle& value, const char* what,
                               std::vector<py::ssize_t> shape) {
    // Text is refused before any conversion, so a string raises TypeError with its own message
    // instead of reaching the array conversion.
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value))
        throw py::type_error(std::string(what) + " must be numbers, not text");
    // ensure converts any array-like to a C-ordered float64 array, copying only when needed; on
    // failure it gives an empty handle with a Python error pending.
    Array array = Array::ensure(value);
    if (!array) {
        // The pending conversion error is cleared so that the TypeError raised below is the only
        // one Python sees.
        PyErr_Clear();
        throw py::type_error(std::string(what) + " must be an array-like of numbers");
    }
    // The shape is compared dimension by dimension, so a flat list of 16 numbers fails for a
    // matrix, which needs exactly (4, 4).
    std::vector<py::ssize_t> got(array.shape(), array.shape() + array.ndim());
    if (got != shape) {
        std::string text;
        for (const py::ssize_t side : shape)
            text += (text.empty() ? "" : ", ") + std::to_string(side);
        throw py::value_error(std::string(what) + " must have shape (" + text +
                              (shape.size() == 1 ? ",)" : ")"));
    }
    std::array<double, N> out{};
    // The shape check guarantees exactly N elements in C order, so copying N doubles from the
    // start of the data reads all of them.
    std::copy(array.data(), array.data() + N, out.begin());
    return out;
}

T4dDblMatrix matrixOf(const py::handle& value) {
    // An existing matrix is copied as it is; anything else goes through valuesOf and must have
    // shape (4, 4).
    if (py::isinstance<T4dDblMatrix>(value))
        return value.cast<T4dDblMatrix>();
    const auto v = valuesOf<16>(value, "a matrix", {4, 4});
    T4dDblMatrix m;
    // Values are written in row-major order through &m.m[0][0], treating the 4x4 array as 16
    // consecutive doubles, so input element [r][c] lands at m[r][c].
    std::copy(v.begin(), v.end(), &m.m[0][0]);
    return m;
}

// Describes n consecutive doubles starting at data as a one-dimensional buffer with an 8-byte
// stride; the buffer points into the object itself, so writes through a NumPy view change the
// object.
py::buffer_info vectorBuffer(double* data, py::ssize_t n) {
    return py::buffer_info(data, sizeof(double), py::format_descriptor<double>::format(), 1, {n},
                           {static_cast<py::ssize_t>(sizeof(double))});
}

std::string numbers(std::initializer_list<double> values) {
    std::ostringstream out;
    // Seventeen significant digits are enough to tell any two doubles apart, so a repr printed and
    // read back gives the same values.
    out.precision(17);
    bool first = true;
    for (const double v : values) {
        // Values are separated by ", " with nothing before the first: {1, 2.5} gives "1, 2.5".
        out << (first ? "" : ", ") << v;
        first = false;
    }
    return out.str();
}

/// The parts common to the three-component classes (vector, 3D point).
template <class T, class Class> void bindTriple(Class& c, const char* name) {
    // Three constructors: no arguments, three numbers, or one array-like of shape (3,) checked by
    // valuesOf with the class name in its messages.
    c.def(py::init<>())
        .def(py::init<double, double, double>(), py::arg("x"), py::arg("y"), py::arg("z"))
        .def(py::init([name](const py::object& value) {
                 const auto v = valuesOf<3>(value, name, {3});
                 return T(v[0], v[1], v[2]);
             }),
             py::arg("values"))
        .def_readwrite("x", &T::x)
        .def_readwrite("y", &T::y)
        .def_readwrite("z", &T::z)
        .def_buffer([](T& t) { return vectorBuffer(&t.x, 3); })
        .def("__len__", [](const T&) { return 3; })
        .def("__getitem__",
             [](const T& t, int i) {
                 // Python-style negative indices are allowed: (i + 3) % 3 maps -1 to 2 and -3 to 0
                 // and leaves 0 to 2 unchanged; anything outside -3 to 2 raises IndexError.
                 if (i < -3 || i > 2)
                     throw py::index_error("index out of range");
                 // Indexing from &t.x treats x, y and z as three adjacent doubles, the same layout
                 // the buffer relies on.
                 return (&t.x)[(i + 3) % 3];
             })
        .def("__eq__", [](const T& a, const T& b) { return a == b; })
        .def(
            "equivalent", [](const T& a, const T& b, double tol) { return a.equivalent(b, tol); },
            py::arg("other"), py::arg("tolerance"))
        .def("__matmul__", [](const T& t, const T4dDblMatrix& m) { return t * m; })
        .def("__mul__", [](const T& t, const T4dDblMatrix& m) { return t * m; })
        .def("__repr__", [name](const T& t) {
            // The repr names the class and its components at full precision, for example
            // T4dDblVector(1, 0, 0).
            return std::string(name) + "(" + numbers({t.x, t.y, t.z}) + ")";
        });
}

} // namespace

void bindGeometry(py::module_& parent) {
    py::module_ m = parent.def_submodule("geometry", "Points, vectors, matrices, rotations");

    // Each rotation order is one member; kXYZ is the default order taken by the quaternion, Euler
    // and transformation bindings below.
    py::enum_<TrotOrder>(m, "TrotOrder", "The order of the three axis rotations.")
        .value("XYZ", kXYZ)
        .value("YZX", kYZX)
        .value("ZXY", kZXY)
        .value("XZY", kXZY)
        .value("YXZ", kYXZ)
        .value("ZYX", kZYX);

    // All four classes are registered before any method is bound, so methods of one can take or
    // return the others, such as a point's @ taking a matrix.
    py::class_<T4dDblMatrix> matrix(m, "T4dDblMatrix", py::buffer_protocol(),
                                    "A 4x4 matrix for row vectors (p' = p @ M).");
    py::class_<T4dDblVector> vector(m, "T4dDblVector", py::buffer_protocol(), "A 3D vector.");
    py::class_<T3dDblPoint> point3(m, "T3dDblPoint", py::buffer_protocol(), "A 3D point.");
    py::class_<T4dDblPoint> point4(m, "T4dDblPoint", py::buffer_protocol(),
                                   "A homogeneous point (x, y, z, w).");

    // A matrix is built with no arguments or from any array-like accepted by matrixOf, including
    // another T4dDblMatrix.
    matrix.def(py::init<>())
        .def(py::init(&matrixOf), py::arg("values"))
        .def_buffer([](T4dDblMatrix& a) {
            // The buffer is the matrix's own 16 doubles, rows 32 bytes apart and columns 8 bytes
            // apart, so numpy.asarray gives a writable 4x4 view.
            return py::buffer_info(&a.m[0][0], sizeof(double),
                                   py::format_descriptor<double>::format(), 2, {4, 4},
                                   {static_cast<py::ssize_t>(4 * sizeof(double)),
                                    static_cast<py::ssize_t>(sizeof(double))});
        })
        .def("__getitem__",
             [](const T4dDblMatrix& a, std::pair<int, int> at) {
                 // The index is a pair (row, column), each from 0 to 3; negative indices are
                 // refused here, unlike in the three-component classes.
                 if (at.first < 0 || at.first > 3 || at.second < 0 || at.second > 3)
                     throw py::index_error("matrix index out of range");
                 return a.m[at.first][at.second];
             })
        .def("__setitem__",
             [](T4dDblMatrix& a, std::pair<int, int> at, double value) {
                 if (at.first < 0 || at.first > 3 || at.second < 0 || at.second > 3)
                     throw py::index_error("matrix index out of range");
                 a.m[at.first][at.second] = value;
             })
        .def("__matmul__", [](const T4dDblMatrix& a, const T4dDblMatrix& b) { return a * b; })
        .def("__mul__", [](const T4dDblMatrix& a, const T4dDblMatrix& b) { return a * b; })
        .def("__mul__", [](const T4dDblMatrix& a, double s) { return a * s; })
        .def("__eq__", [](const T4dDblMatrix& a, const T4dDblMatrix& b) { return a == b; })
        .def("equivalent", &T4dDblMatrix::equivalent, py::arg("other"), py::arg("tolerance"))
        .def("inverse", &T4dDblMatrix::inverse,
             "The inverse; a singular matrix gives the identity.")
        .def("transpose", &T4dDblMatrix::transpose)
        .def("adjoint", &T4dDblMatrix::adjoint)
        .def("det", &T4dDblMatrix::det4x4)
        .def("det3x3", &T4dDblMatrix::det3x3)
        .def("is_affine", &T4dDblMatrix::isAffine)
        .def("__repr__", [](const T4dDblMatrix& a) {
            // The repr prints the four rows as nested lists inside the class name, the same
            // nesting the values constructor accepts.
            std::string text = "T4dDblMatrix([";
            for (int r = 0; r < 4; ++r)
                text += std::string(r ? ", [" : "[") +
                        numbers({a.m[r][0], a.m[r][1], a.m[r][2], a.m[r][3]}) + "]";
            return text + "])";
        });
    // Lets a NumPy array be passed wherever a T4dDblMatrix parameter is expected, by trying the
    // values constructor on it.
    py::implicitly_convertible<py::array, T4dDblMatrix>();

    bindTriple<T4dDblVector>(vector, "T4dDblVector");
    vector.def("dot", &T4dDblVector::dot)
        .def("cross", &T4dDblVector::crossProduct)
        .def("length", &T4dDblVector::length)
        .def("normal", &T4dDblVector::normal, "The unit vector; the zero vector stays zero.")
        .def("__add__", [](const T4dDblVector& a, const T4dDblVector& b) { return a + b; })
        .def("__sub__", [](const T4dDblVector& a, const T4dDblVector& b) { return a - b; })
        .def("__neg__", [](const T4dDblVector& a) { return a * -1.0; })
        .def("__mul__", [](const T4dDblVector& a, double s) { return a * s; })
        .def("__rmul__", [](const T4dDblVector& a, double s) { return a * s; });

    // Points share the triple bindings and add a distance, point minus point, and point plus
    // vector.
    bindTriple<T3dDblPoint>(point3, "T3dDblPoint");
    point3
        .def("distance_to",
             [](const T3dDblPoint& a, const T3dDblPoint& b) { return a.distanceTo(b); })
        .def("__sub__", [](const T3dDblPoint& a, const T3dDblPoint& b) { return a - b; })
        .def("__add__", [](const T3dDblPoint& a, const T4dDblVector& v) { return a + v; });

    // The homogeneous point has four components and is bound on its own; w defaults to 1.0 in the
    // numeric constructor, so T4dDblPoint(1, 2, 3) is (1, 2, 3, 1).
    point4.def(py::init<>())
        .def(py::init<double, double, double, double>(), py::arg("x"), py::arg("y"), py::arg("z"),
             py::arg("w") = 1.0)
        .def(py::init([](const py::object& value) {
                 // The array-like form needs all four components, w included, and does not default
                 // it.
                 const auto v = valuesOf<4>(value, "T4dDblPoint", {4});
                 return T4dDblPoint(v[0], v[1], v[2], v[3]);
             }),
             py::arg("values"))
        .def_readwrite("x", &T4dDblPoint::x)
        .def_readwrite("y", &T4dDblPoint::y)
        .def_readwrite("z", &T4dDblPoint::z)
        .def_readwrite("w", &T4dDblPoint::w)
        .def_buffer([](T4dDblPoint& p) { return vectorBuffer(&p.x, 4); })
        .def("__matmul__", [](const T4dDblPoint& p, const T4dDblMatrix& a) { return p * a; })
        .def("__mul__", [](const T4dDblPoint& p, const T4dDblMatrix& a) { return p * a; })
        .def("__eq__", [](const T4dDblPoint& a, const T4dDblPoint& b) { return a == b; })
        .def("__repr__", [](const T4dDblPoint& p) {
            return "T4dDblPoint(" + numbers({p.x, p.y, p.z, p.w}) + ")";
        });

    py::class_<Tquaternion>(m, "Tquaternion", py::buffer_protocol(),
                            "A rotation as a quaternion (x, y, z, w).")
        .def(py::init<>())
        .def(py::init<double, double, double, double>(), py::arg("x"), py::arg("y"), py::arg("z"),
             py::arg("w"))
        .def(py::init([](double angle, const py::object& axis) {
                 // The axis goes through valuesOf, so a list, a tuple or a NumPy array of three
                 // numbers all work.
                 const auto v = valuesOf<3>(axis, "axis", {3});
                 return Tquaternion(angle, T4dDblVector(v[0], v[1], v[2]));
             }),
             py::arg("angle"), py::arg("axis"), "The rotation by `angle` radians about `axis`.")
        .def(py::init([](const T4dDblMatrix& a) { return Tquaternion(a); }), py::arg("matrix"))
        .def(py::init([](const TrotateXYZ& r) { return Tquaternion(r); }), py::arg("euler"))
        .def_readwrite("x", &Tquaternion::x)
        .def_readwrite("y", &Tquaternion::y)
        .def_readwrite("z", &Tquaternion::z)
        .def_readwrite("w", &Tquaternion::w)
        .def_buffer([](Tquaternion& q) { return vectorBuffer(&q.x, 4); })
        .def("__mul__", [](const Tquaternion& a, const Tquaternion& b) { return a * b; })
        .def("__eq__", [](const Tquaternion& a, const Tquaternion& b) { return a == b; })
        .def("equivalent", &Tquaternion::equivalent, py::arg("other"), py::arg("tolerance"))
        .def("conjugate", &Tquaternion::conjugate)
        .def("inverse", &Tquaternion::inverse)
        .def("normalize", &Tquaternion::normalize)
        .def("matrix", &Tquaternion::convertToMatrix)
        .def(
            "euler", [](const Tquaternion& q, TrotOrder order) { return TrotateXYZ(q, order); },
            py::arg("order") = kXYZ)
        .def("__repr__", [](const Tquaternion& q) {
            return "Tquaternion(" + numbers({q.x, q.y, q.z, q.w}) + ")";
        });

    py::class_<TrotateXYZ>(m, "TrotateXYZ", py::buffer_protocol(),
                           "Euler angles (radians) about X, Y and Z applied in `order`.")
        .def(py::init<>())
        .def(py::init<double, double, double, TrotOrder>(), py::arg("x"), py::arg("y"),
             py::arg("z"), py::arg("order") = kXYZ)
        .def(py::init([](const T4dDblMatrix& a, TrotOrder order) { return TrotateXYZ(a, order); }),
             py::arg("matrix"), py::arg("order") = kXYZ)
        .def_readwrite("x", &TrotateXYZ::x)
        .def_readwrite("y", &TrotateXYZ::y)
        .def_readwrite("z", &TrotateXYZ::z)
        .def_readwrite("order", &TrotateXYZ::order)
        .def_buffer([](TrotateXYZ& r) { return vectorBuffer(&r.x, 3); })
        .def("matrix", [](const TrotateXYZ& r) { return Tquaternion(r).convertToMatrix(); })
        .def("quaternion", [](const TrotateXYZ& r) { return Tquaternion(r); })
        .def("__repr__", [](const TrotateXYZ& r) {
            // The order prints as its integer value, not as its enumeration name.
            return "TrotateXYZ(" + numbers({r.x, r.y, r.z}) +
                   ", order=" + std::to_string(static_cast<int>(r.order)) + ")";
        });

    // TxformMatrix exposes no buffer; its components are read and set through the properties
    // below.
    py::class_<TxformMatrix>(m, "TxformMatrix",
                             "A transformation of separate components (scale, shear, rotation, "
                             "translation, pivots) composed into a matrix.")
        .def(py::init<>())
        .def(
            py::init([](const T4dDblMatrix& a, TrotOrder order) { return TxformMatrix(a, order); }),
            py::arg("matrix"), py::arg("order") = kXYZ)
        .def("matrix", &TxformMatrix::matrix)
        .def("inverse", &TxformMatrix::inverse)
        .def_property(
            "scale",
            [](const TxformMatrix& t) {
                const Tscale& s = t.scale();
                // Scale is returned as a plain (x, y, z) tuple rather than as a bound object.
                return py::make_tuple(s.x, s.y, s.z);
            },
            [](TxformMatrix& t, const py::object& value) {
                // The setters take any array-like of shape (3,) and apply it through scaleTo or
                // translateTo.
                const auto v = valuesOf<3>(value, "scale", {3});
                t.scaleTo(Tscale(v[0], v[1], v[2]));
            })
        .def_property(
            "translation", [](const TxformMatrix& t) { return t.translation(); },
            [](TxformMatrix& t, const py::object& value) {
                const auto v = valuesOf<3>(value, "translation", {3});
                t.translateTo(T4dDblVector(v[0], v[1], v[2]));
            })
        .def_property(
            "rotation", [](const TxformMatrix& t) { return t.rotationXYZ(); },
            [](TxformMatrix& t, const TrotateXYZ& r) { t.rotateTo(r); })
        .def_property_readonly("rotation_order", &TxformMatrix::rotationOrder)
        .def("set_rotate_pivot",
             [](TxformMatrix& t, const py::object& value) {
                 const auto v = valuesOf<3>(value, "pivot", {3});
                 // Pivots are given as three coordinates and stored as points with w = 1.0.
                 t.setRotatePivot(T4dDblPoint(v[0], v[1], v[2], 1.0));
             })
        .def("set_scale_pivot",
             [](TxformMatrix& t, const py::object& value) {
                 const auto v = valuesOf<3>(value, "pivot", {3});
                 t.setScalePivot(T4dDblPoint(v[0], v[1], v[2], 1.0));
             })
        .def("__eq__", [](const TxformMatrix& a, const TxformMatrix& b) { return a == b; })
        .def("equivalent", &TxformMatrix::equivalent, py::arg("other"), py::arg("tolerance"));
}

} // namespace foundation::python
