// Internals of the application directories shared with the preference manager.
#pragma once

#include <string>

namespace foundation::detail {

/// `directory` followed by `name`, with one "/" between them unless `directory` already ends
/// with one (or is empty).
std::string joinDirectoryPath(const std::string& directory, const char* name);

} // namespace foundation::detail
