// The points, vectors and tuples are header-only templates; this file pins down the layout
// promises their users rely on (plain, bitwise-copyable values with the components in order),
// so that a change that breaks them fails the build of the library rather than a caller.
#include <foundation/geometry/T4dDblVector.h>

#include <cstddef>
#include <type_traits>

namespace foundation::detail {
namespace {

template <class R> constexpr bool isPlainValue() {
    return std::is_trivially_copyable_v<T3dPointOf<R>> &&
           std::is_standard_layout_v<T3dPointOf<R>> &&
           std::is_trivially_copyable_v<T4dPointOf<R>> &&
           std::is_standard_layout_v<T4dPointOf<R>> &&
           std::is_trivially_copyable_v<T4dVectorOf<R>> &&
           std::is_standard_layout_v<T4dVectorOf<R>> && std::is_trivially_copyable_v<TtupleOf<R>> &&
           std::is_standard_layout_v<TtupleOf<R>> && std::is_trivially_copyable_v<T4dMatrixOf<R>> &&
           std::is_standard_layout_v<T4dMatrixOf<R>>;
}

static_assert(isPlainValue<double>() && isPlainValue<float>());
static_assert(sizeof(T3dDblPoint) == 3 * sizeof(double) &&
              sizeof(T3dFltPoint) == 3 * sizeof(float));
static_assert(sizeof(T4dDblPoint) == 4 * sizeof(double) &&
              sizeof(T4dFltPoint) == 4 * sizeof(float));
static_assert(sizeof(T4dDblVector) == 3 * sizeof(double) &&
              sizeof(T4dFltVector) == 3 * sizeof(float));
static_assert(sizeof(Ttuple) == 4 * sizeof(double) && sizeof(TfltTuple) == 4 * sizeof(float));
static_assert(sizeof(T4dDblMatrix) == 16 * sizeof(double) &&
              sizeof(T4dFltMatrix) == 16 * sizeof(float));
static_assert(offsetof(T4dDblPoint, w) == 3 * sizeof(double));

} // namespace
} // namespace foundation::detail
