// The reentrant log-gamma comes from the platform layer, which reaches the C library's lgamma_r.
#include <foundation/portability/Tmath.h>

#include "foundation/platform/mathFunctions.h"

double Tmath::logGamma(double x, int* sign) noexcept {
    int s = 1;
    const double value = foundation::platform::logGamma(x, s);
    if (sign)
        *sign = s;
    return value;
}
