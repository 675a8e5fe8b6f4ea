// The mathematical functions the library once supplied itself where the C library lacked them:
// the error function, the gamma function and its logarithm, and the inverse hyperbolic
// functions. On Linux the C library has them all; this class gathers them under the library's
// names, with one difference that matters in threads: the log-gamma function gives the sign of
// gamma to its caller instead of through the C library's process-wide `signgam`.
#pragma once

#include <foundation/core/api.h>

#include <cmath>

/// Special functions, as static members so that none shadows the C library's names.
class FOUNDATION_API Tmath {
public:
    Tmath() = delete;

    /// The error function, 2/sqrt(pi) times the integral of exp(-t^2) from 0 to x.
    static double erf(double x) noexcept { return std::erf(x); }
    /// 1 - erf(x), without the cancellation for large x.
    static double erfc(double x) noexcept { return std::erfc(x); }
    /// The gamma function itself (the C library's `gamma` is its logarithm: this is `tgamma`).
    /// Poles (0 and the negative integers) give infinity or NaN, as the C library does.
    static double gamma(double x) noexcept { return std::tgamma(x); }
    /// The natural logarithm of |gamma(x)|; `sign`, when given, receives the sign of gamma(x)
    /// (+1 or -1). Safe to call from several threads at once.
    static double logGamma(double x, int* sign = nullptr) noexcept;
    /// The inverse hyperbolic sine, cosine (x >= 1; NaN below) and tangent (|x| < 1; ±infinity
    /// at ±1, NaN beyond).
    static double asinh(double x) noexcept { return std::asinh(x); }
    static double acosh(double x) noexcept { return std::acosh(x); }
    static double atanh(double x) noexcept { return std::atanh(x); }
};
