// The plug-in loader. The plug-in is opened with RTLD_LOCAL, so that its codec libraries stay
// out of the global symbol scope, and with RTLD_NODELETE: killImageServer forgets the entries but
// the code stays mapped, because the plug-in and the libraries it pulls in hold process-wide
// state (codec error handlers; in a program that links the library's objects statically, a
// second copy of the library with its registries) that unloading would tear down under its
// users. That second copy also holds its own globals (the chunk-file error code among them): the
// plug-in uses its own copy only and reports through its return values and lastError, so nothing
// crosses between the copies.
#include "foundation/platform/imageServerLoader.h"

#include "foundation/platform/runtimeModule.h"

namespace foundation::platform {
namespace {

void* theHandle = nullptr;
ImageServerEntries theEntries{};
std::string theError;

template <class F> F entry(void* handle, const char* name) {
    return reinterpret_cast<F>(runtimeModuleEntry(handle, name));
}

} // namespace

std::string imageServerPath() {
    return runtimeModulePath("FOUNDATION_IMAGE_SERVER", "imageServer.so");
}

const ImageServerEntries* loadImageServer() {
    if (theHandle)
        return &theEntries;
    const std::string path = imageServerPath();
    void* handle = openRuntimeModule(path, theError);
    if (!handle)
        return nullptr;
    theHandle = handle;
    theEntries.loadAllIMFPlugins = entry<void (*)()>(handle, "loadAllIMFPlugins");
    theEntries.anytoiff = entry<int (*)(const char*, const char*, int)>(handle, "anytoiff");
    theEntries.ifftoany = entry<int (*)(const char*, const char*, const char*)>(handle, "ifftoany");
    theEntries.identify = entry<const char* (*)(const char*)>(handle, "identify");
    theEntries.lastError = entry<const char* (*)()>(handle, "imageServerError");
    theError.clear();
    if (theEntries.loadAllIMFPlugins)
        theEntries.loadAllIMFPlugins();
    return &theEntries;
}

const char* imageServerLoadError() {
    return theError.c_str();
}

void killImageServer() {
    if (!theHandle)
        return;
    closeRuntimeModule(theHandle);
    theHandle = nullptr;
    theEntries = ImageServerEntries{};
}

} // namespace foundation::platform
