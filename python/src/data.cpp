// foundation.data: typed data values, decoded from a chunk's tag and bytes as the library reads
// them (Tdata::readBinary), handed to Python as its own objects: numbers as float, times as
// TanimTime, tuples and colours as tuples, arrays as NumPy arrays, matrices as T4dDblMatrix (or
// TxformMatrix), compounds as lists; data of a type nobody registered as (tag, bytes).
#include "common.h"

#include <foundation/data/Tdata.h>
#include <foundation/data/TdataArray.h>
#include <foundation/data/TdataColor.h>
#include <foundation/data/TdataCompound.h>
#include <foundation/data/TdataMatrix.h>
#include <foundation/units/TanimTime.h>

namespace foundation::python {

namespace {

// Converts a fixed-size letter (spectrum, reflectance, or one of the 2- and 3-element tuple kinds)
// into a Python tuple of its elements in index order; a letter reporting zero elements gives an
// empty tuple.
template <class Letter> py::object elementTuple(const Letter& letter) {
    py::tuple out(letter.elementCount());
    for (unsigned i = 0; i < letter.elementCount(); ++i)
        out[i] = letter.element(i);
    return out;
}

py::object toPython(const Tdata& value, int depth) {
    // Only compounds recurse, each level adding one, so a value nested 64 deep still converts
    // while a 65th level raises ValueError rather than recursing without bound.
    if (depth > 64)
        throw py::value_error("typed data nested more than 64 deep");
    if (value.isNULL())
        return py::none();
    // Times are checked before the generic numeric test, so an animation time comes back as
    // TanimTime and not as a float.
    if (value.isAnimTime())
        return py::cast(value.timeValue());
    if (value.isNumeric())
        return py::float_(value.doubleValue());
    // From here the kind is found from the dynamic type of the value's letter, trying each cast in
    // turn; the first cast that matches decides the result.
    TdataLetter* letter = value.letter();
    if (auto* a = dynamic_cast<TdataDoubleArray*>(letter)) {
        py::array_t<double> out(a->length());
        for (unsigned i = 0; i < a->length(); ++i)
            out.mutable_data()[i] = (*a)[i];
        return out;
    }
    if (auto* a = dynamic_cast<TdataInt32Array*>(letter)) {
        py::array_t<int32_t> out(a->length());
        for (unsigned i = 0; i < a->length(); ++i)
            out.mutable_data()[i] = (*a)[i];
        return out;
    }
    if (auto* a = dynamic_cast<TdataVectorArray*>(letter)) {
        // A vector array becomes an N x 3 float64 array with one row of x, y, z per vector, so 2
        // vectors give shape (2, 3).
        py::array_t<double> out({static_cast<py::ssize_t>(a->length()), py::ssize_t(3)});
        for (unsigned i = 0; i < a->length(); ++i) {
            out.mutable_at(i, 0) = (*a)[i].x;
            out.mutable_at(i, 1) = (*a)[i].y;
            out.mutable_at(i, 2) = (*a)[i].z;
        }
        return out;
    }
    // A matrix that reports isXform keeps its components as a TxformMatrix; any other comes back
    // as a plain T4dDblMatrix.
    if (auto* m = dynamic_cast<TdataMatrix*>(letter))
        return m->isXform() ? py::cast(m->xformMatrix()) : py::cast(m->matrix());
    if (auto* c = dynamic_cast<TdataSpectrum*>(letter))
        return elementTuple(*c);
    if (auto* c = dynamic_cast<TdataReflectance*>(letter))
        return elementTuple(*c);
#define FOUNDATION_PYTHON_TUPLE_(Class)                                                            \
    if (auto* t = dynamic_cast<Class*>(letter))                                                    \
        return elementTuple(*t);
    FOUNDATION_PYTHON_TUPLE_(Tdata2Double)
    FOUNDATION_PYTHON_TUPLE_(Tdata2Float)
    FOUNDATION_PYTHON_TUPLE_(Tdata2Int16)
    FOUNDATION_PYTHON_TUPLE_(Tdata2Int32)
    FOUNDATION_PYTHON_TUPLE_(Tdata3Double)
    FOUNDATION_PYTHON_TUPLE_(Tdata3Float)
    FOUNDATION_PYTHON_TUPLE_(Tdata3Int16)
    FOUNDATION_PYTHON_TUPLE_(Tdata3Int32)
#undef FOUNDATION_PYTHON_TUPLE_
    if (auto* c = dynamic_cast<TdataCompound*>(letter)) {
        // Each element of a compound is converted on its own, one level deeper, so compounds of
        // compounds become nested lists.
        py::list out;
        for (unsigned i = 0; i < c->length(); ++i)
            out.append(toPython((*c)[i], depth + 1));
        return out;
    }
    // Fallback for a letter of no handled type: a (type name, None) pair, which decode replaces
    // with the tag text and the original bytes.
    return py::make_tuple(letter->typeName(), py::none());
}

} // namespace

void bindData(py::module_& parent) {
    py::module_ m = parent.def_submodule("data", "Typed data values");
    m.def(
        "decode",
        [](const py::object& tag, const py::bytes& data) {
            const int32_t id = idArgument(tag, "tag");
            const std::string bytes = data;
            Tdata value;
            unsigned long remaining = bytes.size();
            const void* cursor = bytes.data();
            const uint32_t raw = static_cast<uint32_t>(id);
            // The tag is the four bytes of the identifier, most significant first, plus a
            // terminating zero: 0x41424344 gives the bytes 0x41, 0x42, 0x43, 0x44.
            const char text[5] = {static_cast<char>(raw >> 24), static_cast<char>(raw >> 16),
                                  static_cast<char>(raw >> 8), static_cast<char>(raw), 0};
            {
                std::lock_guard<std::mutex> lock(libraryLock());
                // Parsing runs while holding the library lock; a nonzero result means the bytes
                // did not parse as that type and becomes ValueError.
                if (value.readBinary(TiffTag(text), remaining, cursor) != 0)
                    throw py::value_error("the data do not hold a value of type " + idText(id));
            }
            // Conversion to Python objects starts at depth 0 and happens after the lock is
            // released.
            py::object out = toPython(value, 0);
            // A two-element tuple ending in None is the fallback marker from toPython, so the
            // caller gets (tag text, data), with data the same bytes object that was passed in.
            if (py::isinstance<py::tuple>(out) && py::len(out) == 2 && py::tuple(out)[1].is_none())
                return py::object(py::make_tuple(idText(id), data));
            return out;
        },
        py::arg("tag"), py::arg("data"),
        "The typed value a chunk of type `tag` holds in `data` (bytes).");
}

} // namespace foundation::python
