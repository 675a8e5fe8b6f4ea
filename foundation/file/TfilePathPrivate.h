// Conversions shared by the paths and the file-system entities on their way to and from the
// platform's file-system service, which speaks std::string and whole seconds: kept in one place
// so a path's bytes and a time stamp are converted the same way wherever they cross.
#pragma once

#include <foundation/string/Tstring.h>
#include <foundation/units/Ttime.h>

#include <cstdint>
#include <limits>
#include <string>

namespace foundation::detail {

/// The bytes of `text` (NUL bytes included).
inline std::string toStd(const Tstring& text) {
    return std::string(*text, text.size());
}

/// A time stamp of the file-system service (seconds since the epoch) as a Ttime; times before
/// the epoch or past the 32-bit range are clamped to its ends, which is all Ttime holds.
inline Ttime timeFromSeconds(int64_t seconds) {
    Ttime time = Ttime::machineEpoch();
    if (seconds < 0)
        seconds = 0;
    if (seconds > int64_t(std::numeric_limits<uint32_t>::max()))
        seconds = int64_t(std::numeric_limits<uint32_t>::max());
    time.setOSTime(static_cast<unsigned long>(seconds));
    return time;
}

} // namespace foundation::detail
