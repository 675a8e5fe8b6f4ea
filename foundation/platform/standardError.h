// The standard error stream that reporters write to, with a seam that lets a test collect what
// is written.
#pragma once

#include <cstdio>

namespace foundation::platform {

/// The stream that error reports go to: stderr unless redirected.
std::FILE* errorStream();

/// Redirects error reports to `stream`; null restores stderr.
void setErrorStream(std::FILE* stream);

} // namespace foundation::platform
