// The plane points and rectangles are header-only templates; this file pins down the layouts
// that the window-system conversions and the typed arrays rely on.
#include <foundation/geometry/TdblRect.h>

#include <type_traits>

namespace {

static_assert(sizeof(Tpoint) == sizeof(OSpoint) && sizeof(Trect) == sizeof(OSrect));
static_assert(sizeof(TdblPoint) == 16 && sizeof(TfltPoint) == 8 && sizeof(Tpoint) == 4);
static_assert(sizeof(TdblRect) == 32 && sizeof(TportRect) == 8);
static_assert(std::is_trivially_copyable_v<TdblPoint> && std::is_trivially_copyable_v<Tpoint> &&
              std::is_trivially_copyable_v<TdblRect> && std::is_trivially_copyable_v<Trect>);
static_assert(std::is_standard_layout_v<Trect> && std::is_standard_layout_v<TdblRect>);

} // namespace
