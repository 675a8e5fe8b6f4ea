/*
 * Wraps lgamma_r so the sign returns without the shared signgam.
 */
#include "foundation/platform/mathFunctions.h"

#include <math.h>

namespace foundation::platform {

double logGamma(double x, int& sign) noexcept {
    return lgamma_r(x, &sign);
}

} // namespace foundation::platform
