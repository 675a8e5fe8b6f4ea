// The C library's reentrant mathematical functions that the C++ standard library lacks.
#pragma once

namespace foundation::platform {

/// ln |gamma(x)|, with the sign of gamma(x) in `sign` (lgamma_r: no process-wide `signgam`).
double logGamma(double x, int& sign) noexcept;

} // namespace foundation::platform
