// The identity constants of the scale and shear components.
#include <foundation/geometry/Tscale.h>

const Tscale Tscale::identity{};
const Tshear Tshear::identity{};
const Tshear2 Tshear2::identity{};
