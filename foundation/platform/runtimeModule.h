// Run-time modules of the library (the image-conversion plug-in, the movie module): where one is
// found and how it is opened, the same for every module.
#pragma once

#include <string>

// These four are exported: the tool opens its sparse commands' module through them too. (The
// platform layer includes nothing of the library, so not through FOUNDATION_API.)
#define FOUNDATION_RUNTIME_MODULE_API __attribute__((visibility("default")))

namespace foundation::platform {

/// The path of the module `fileName` ("imageServer.so"): the environment variable `variable`
/// when it is set (a full path, the seam tests use); otherwise "foundation/bin/FILE" beside the
/// library, then beside a "../lib" directory next to it (for programs that link the library's
/// objects directly); the first of those when neither exists.
FOUNDATION_RUNTIME_MODULE_API std::string runtimeModulePath(const char* variable,
                                                            const char* fileName);

/// Opens the module at `path` with RTLD_LOCAL, so that its codec libraries stay out of the
/// global symbol scope, and RTLD_NODELETE, since they keep process-wide state that unloading
/// would pull away from under their users. The handle, or null with the reason in `error`.
FOUNDATION_RUNTIME_MODULE_API void* openRuntimeModule(const std::string& path, std::string& error);

/// The address of the entry point `name` of a module opened above, or null.
FOUNDATION_RUNTIME_MODULE_API void* runtimeModuleEntry(void* handle, const char* name);

/// Lets go of a module opened above (its code stays mapped: RTLD_NODELETE).
FOUNDATION_RUNTIME_MODULE_API void closeRuntimeModule(void* handle);

} // namespace foundation::platform
