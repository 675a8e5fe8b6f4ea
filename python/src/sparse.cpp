// foundation._sparse: the sparse-matrix library from Python, in a module of its own so that the
// core module needs no SuiteSparse. Matrices cross to and from scipy.sparse in compressed-column
// form, the library's own layout: CSC arrays are copied once into the matrix (checked by the
// library) and copied once out into NumPy arrays for scipy.sparse.csc_matrix.
#include "common.h"

#include <foundation/sparse/TsparseMatrix.h>
#include <foundation/sparse/TsparseSolver.h>

#include <stdexcept>

namespace foundation::python {

namespace {
// Binds TsparseMatrix and a solve function into the separate extension module _sparse. At import,
// PYBIND11_MODULE reads the core module's _library_lock capsule and stores the mutex pointer here,
// and libraryLock hands it out. fromScipy brings a scipy.sparse matrix into canonical CSC form and
// copies its three arrays into the matrix, and toScipy copies them back out. Library failures
// become ValueError through failSparse, and wrong Python types raise TypeError.
std::mutex* theLibraryLock = nullptr;
} // namespace

/// The lock of the core module, which every call into the libraries takes.
std::mutex& libraryLock() {
    // This is valid only after PYBIND11_MODULE has stored the pointer. Until then theLibraryLock
    // is null.
    return *theLibraryLock;
}

namespace {

/// A failure of the sparse library, raised as ValueError with its message.
[[noreturn]] void failSparse(const std::string& what, const char* message) {
    // The library's message is appended only when it is non-null and non-empty. For example,
    // ("multiply", "bad size") gives "multiply: bad size", while a null message gives just
    // "multiply".
    throw py::value_error(what + (message && *message ? std::string(": ") + message : ""));
}

template <class T> std::vector<T> vectorOf(const py::handle& value, const char* what) {
    // forcecast converts other numeric dtypes, such as int64 index arrays, to T. When ensure fails
    // it returns null with a Python error set, which is cleared so that a TypeError of our own is
    // raised.
    auto array = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(value);
    if (!array) {
        PyErr_Clear();
        throw py::type_error(std::string(what) + " must be numeric");
    }
    if (array.ndim() != 1)
        throw py::value_error(std::string(what) + " must be one-dimensional");
    // Always copies, so the vector owns its data apart from the NumPy array.
    return std::vector<T>(array.data(), array.data() + array.size());
}

TsparseMatrix fromScipy(const py::object& matrix) {
    const py::module_ sparse = py::module_::import("scipy.sparse");
    if (!sparse.attr("issparse")(matrix).cast<bool>())
        throw py::type_error("expected a scipy.sparse matrix or array");
    // Canonical CSC: sorted row indices, duplicates summed, as the library requires.
    py::object csc = matrix.attr("tocsc")(py::arg("copy") = true);
    csc.attr("sum_duplicates")();
    csc.attr("sort_indices")();
    const py::tuple shape = csc.attr("shape");
    const long long rows = shape[0].cast<long long>(), columns = shape[1].cast<long long>();
    // Both sizes are checked before they are narrowed to int32 for setFromColumns.
    if (rows > INT32_MAX || columns > INT32_MAX)
        throw py::value_error("the matrix has more than 2^31 - 1 rows or columns");
    TsparseMatrix out;
    std::vector<int32_t> starts = vectorOf<int32_t>(csc.attr("indptr"), "indptr");
    std::vector<int32_t> indices = vectorOf<int32_t>(csc.attr("indices"), "indices");
    std::vector<double> values = vectorOf<double>(csc.attr("data"), "data");
    // The three vectors are moved into the matrix. A nonzero result means the library rejected
    // their layout, and its message is raised as ValueError.
    if (out.setFromColumns(static_cast<int32_t>(rows), static_cast<int32_t>(columns),
                           std::move(starts), std::move(indices), std::move(values)) != 0)
        failSparse("the matrix is not accepted", out.errorMessage());
    return out;
}

py::object toScipy(const TsparseMatrix& m) {
    // Each span becomes a new 1-D NumPy array of the same length and element type.
    const auto copy = [](auto span) {
        using T = typename decltype(span)::value_type;
        py::array_t<std::remove_const_t<T>> array(static_cast<py::ssize_t>(span.size()));
        std::copy(span.begin(), span.end(), array.mutable_data());
        return array;
    };
    // scipy's (data, indices, indptr) constructor matches values, rowIndices and columnStarts. The
    // shape is given explicitly so that trailing empty rows are kept.
    return py::module_::import("scipy.sparse")
        .attr("csc_matrix")(
            py::make_tuple(copy(m.values()), copy(m.rowIndices()), copy(m.columnStarts())),
            py::arg("shape") = py::make_tuple(m.rows(), m.columns()));
}

// Maps a method name to the solver's enum; any other name, including a differently cased one,
// raises ValueError.
TsparseSolver::Tmethod methodNamed(const std::string& name) {
    if (name == "cholesky")
        return TsparseSolver::kCholesky;
    if (name == "lu")
        return TsparseSolver::kLU;
    if (name == "qr")
        return TsparseSolver::kQR;
    if (name == "cg")
        return TsparseSolver::kConjugateGradient;
    throw py::value_error("method must be \"cholesky\", \"lu\", \"qr\" or \"cg\", not \"" + name +
                          "\"");
}

} // namespace

} // namespace foundation::python

PYBIND11_MODULE(_sparse, m) {
    using namespace foundation::python;
    m.doc() = "The sparse-matrix library (use foundation.sparse).";
    theLibraryLock = static_cast<std::mutex*>(py::module_::import("foundation._foundation")
                                                  .attr("_library_lock")
                                                  .cast<py::capsule>()
                                                  .get_pointer());
    // Two TsparseMatrix objects constructed from scipy matrices with equal entries compare equal
    // through __eq__ whatever the order of their input, because fromScipy canonicalizes first.
    py::class_<TsparseMatrix>(m, "TsparseMatrix", "A sparse matrix in compressed columns.")
        .def(py::init<>())
        .def(py::init(&fromScipy), py::arg("matrix"), "A copy of a scipy.sparse matrix.")
        .def_property_readonly(
            "shape", [](const TsparseMatrix& a) { return py::make_tuple(a.rows(), a.columns()); })
        .def_property_readonly("nnz", &TsparseMatrix::nonZeros)
        .def("to_scipy", &toScipy, "The matrix as scipy.sparse.csc_matrix (a copy).")
        .def("transpose", &TsparseMatrix::transpose)
        .def("is_symmetric", &TsparseMatrix::isSymmetric, py::arg("tolerance") = 0.0)
        .def("__eq__", [](const TsparseMatrix& a, const TsparseMatrix& b) { return a == b; })
        .def("__matmul__", [](const TsparseMatrix& a, const py::object& x) {
            // x may be any 1-D numeric sequence; it is copied as doubles and must have one value
            // per column.
            const std::vector<double> in = vectorOf<double>(x, "x");
            if (in.size() != static_cast<size_t>(a.columns()))
                throw py::value_error("x must have as many values as the matrix has columns");
            // The result has one value per row, and multiply fills it in place through the span.
            py::array_t<double> out(a.rows());
            if (a.multiply(in, std::span<double>(out.mutable_data(), out.size())) != 0)
                failSparse("multiply", a.errorMessage());
            return out;
        });
    m.def(
        "solve",
        [](const TsparseMatrix& a, const py::object& b, const std::string& method) {
            // f_style makes a 2-D b column-major, so each right-hand side is contiguous. For
            // example, b of shape (5, 2) gives 10 values, count 2, and x of shape (columns, 2).
            auto rhs = py::array_t<double, py::array::f_style | py::array::forcecast>::ensure(b);
            if (!rhs) {
                PyErr_Clear();
                throw py::type_error("b must be numeric");
            }
            if (rhs.ndim() != 1 && rhs.ndim() != 2)
                throw py::value_error("b must be (rows,) or (rows, count)");
            if (rhs.shape(0) != a.rows())
                throw py::value_error("b must have as many rows as the matrix");
            const auto count = static_cast<int32_t>(rhs.ndim() == 2 ? rhs.shape(1) : 1);
            // x has as many rows as the matrix has columns, which is what "qr" least squares gives
            // for a non-square matrix.
            py::array_t<double, py::array::f_style> x(
                rhs.ndim() == 2 ? std::vector<py::ssize_t>{a.columns(), count}
                                : std::vector<py::ssize_t>{a.columns()});
            TsparseSolver solver(methodNamed(method));
            std::string failure;
            {
                Unlocked unlocked;
                // solve runs only when compute succeeds; either failure records the solver's
                // message.
                if (solver.compute(a) != 0 ||
                    solver.solve(std::span<const double>(rhs.data(), rhs.size()),
                                 std::span<double>(x.mutable_data(), x.size()), count) != 0)
                    failure = solver.errorMessage();
            }
            // A solver that reports no factorization fails even without a message, and the error
            // text is then just "the system cannot be solved".
            if (!failure.empty() || !solver.isFactored())
                failSparse("the system cannot be solved", failure.c_str());
            return x;
        },
        py::arg("a"), py::arg("b"), py::arg("method") = "lu",
        "Solves a @ x = b (least squares for \"qr\"); b of shape (rows,) or (rows, count).");
}
