// Locale-aware text comparison that the C++ standard library does not offer directly.
#pragma once

namespace foundation::platform {

/// Case-insensitive comparison in the current locale: negative, 0 or positive.
int caseInsensitiveCompare(const char* a, const char* b);

} // namespace foundation::platform
