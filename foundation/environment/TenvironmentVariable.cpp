// Typed views of settings. The numbers are read with strtol/strtod, which accept what "%ld" and
// "%lf" accept but report overflow instead of leaving it undefined.
#include <foundation/environment/TenvironmentVariable.h>

#include <foundation/environment/TQuonRegNT.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

TenvironmentVariable::TenvironmentVariable(const char* name) : fName(name), fValue(GETENV(name)) {}

long TenvironmentVariable::asInt32(long defaultValue) const {
    if (!fValue)
        return defaultValue;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(fValue, &end, 10);
    if (end == fValue || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return defaultValue;
    return value;
}

double TenvironmentVariable::asDouble(double defaultValue) const {
    if (!fValue)
        return defaultValue;
    char* end = nullptr;
    double value = std::strtod(fValue, &end);
    return end == fValue ? defaultValue : value;
}
