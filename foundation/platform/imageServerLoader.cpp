// The plug-in loader. The plug-in is opened with RTLD_LOCAL, so that its codec libraries stay
// out of the global symbol scope, and with RTLD_NODELETE: killImageServer forgets the entries but
// the code stays mapped, because the plug-in and the libraries it pulls in hold process-wide
// state (codec error handlers; in a program that links the library's objects statically, a
// second copy of the library with its registries) that unloading would tear down under its
// users. That second copy also holds its own globals (the chunk-file error code among them): the
// plug-in uses its own copy only and reports through its return values and lastError, so nothing
// crosses between the copies. The slot of the platform layer loads it once for every thread.
#include "foundation/platform/imageServerLoader.h"

#include "foundation/platform/runtimeModule.h"

namespace foundation::platform {
namespace {

RuntimeModuleSlot<ImageServerEntries>& theSlot() {
    static RuntimeModuleSlot<ImageServerEntries> slot;
    return slot;
}

template <class F> F entry(void* handle, const char* name) {
    return reinterpret_cast<F>(runtimeModuleEntry(handle, name));
}

} // namespace

std::string imageServerPath() {
    return runtimeModulePath("FOUNDATION_IMAGE_SERVER", "imageServer.so");
}

const ImageServerEntries* loadImageServer() {
    return theSlot().get([](ImageServerEntries& entries, std::string& error) -> void* {
        void* handle = openRuntimeModule(imageServerPath(), error);
        if (!handle)
            return nullptr;
        entries.loadAllIMFPlugins = entry<void (*)()>(handle, "loadAllIMFPlugins");
        entries.anytoiff = entry<int (*)(const char*, const char*, int)>(handle, "anytoiff");
        entries.ifftoany =
            entry<int (*)(const char*, const char*, const char*)>(handle, "ifftoany");
        entries.identify = entry<const char* (*)(const char*)>(handle, "identify");
        entries.lastError = entry<const char* (*)()>(handle, "imageServerError");
        // Still under the slot's lock: the format modules are loaded once, before any thread
        // can call a conversion.
        if (entries.loadAllIMFPlugins)
            entries.loadAllIMFPlugins();
        return handle;
    });
}

const char* imageServerLoadError() {
    return theSlot().lastError();
}

void killImageServer() {
    theSlot().forget();
}

} // namespace foundation::platform
