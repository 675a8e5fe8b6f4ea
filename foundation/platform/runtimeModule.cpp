/*
 * Finds a run-time module's file and opens, queries and closes it through the dynamic loader. The
 * path comes from an environment variable or from the directory of the library's own file, which
 * dladdr reports for an address inside the library.
 */
#include "foundation/platform/runtimeModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace foundation::platform {

namespace {

// A path with no slash lies in the working directory: "libx.so" gives ".", "/opt/q/lib/libx.so"
// gives "/opt/q/lib".
std::string directoryOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

} // namespace

std::string runtimeModulePath(const char* variable, const char* fileName) {
    // An empty variable counts as unset.
    if (const char* path = std::getenv(variable); path && *path)
        return path;
    const std::string relative = std::string("foundation/bin/") + fileName;
    // This function is in the library, so its own address names the library's file.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&runtimeModulePath), &info) == 0 || !info.dli_fname)
        return relative;
    const std::string directory = directoryOf(info.dli_fname);
    const std::string beside = directory + "/" + relative;
    if (access(beside.c_str(), F_OK) == 0)
        return beside;
    const std::string fromProgram = directory + "/../lib/" + relative;
    if (access(fromProgram.c_str(), F_OK) == 0)
        return fromProgram;
    // When neither file exists, the first candidate is returned, so the load error names it.
    return beside;
}

void* openRuntimeModule(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "cannot load " + path;
    }
    return handle;
}

void* runtimeModuleEntry(void* handle, const char* name) {
    return dlsym(handle, name);
}

void closeRuntimeModule(void* handle) {
    if (handle)
        dlclose(handle);
}

} // namespace foundation::platform
