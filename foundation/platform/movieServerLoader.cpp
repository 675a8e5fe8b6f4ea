// The movie module's loader. As for the image plug-in, the module is opened with RTLD_LOCAL, so
// that FFmpeg's many symbols stay out of the global scope, and with RTLD_NODELETE: the codec
// libraries keep process-wide state (thread pools, log callbacks) that unloading would pull away
// from under any other user in the process.
#include "foundation/platform/movieServerLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace foundation::platform {
namespace {

void* theHandle = nullptr;
MovieServerEntries theEntries{};
std::string theError;

std::string directoryOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

template <class F> bool entry(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(handle, name));
    return out != nullptr;
}

} // namespace

std::string movieServerPath() {
    if (const char* path = std::getenv("FOUNDATION_MOVIE_SERVER"); path && *path)
        return path;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&loadMovieServer), &info) == 0 || !info.dli_fname)
        return "foundation/bin/movieServer.so";
    const std::string directory = directoryOf(info.dli_fname);
    const std::string beside = directory + "/foundation/bin/movieServer.so";
    if (access(beside.c_str(), F_OK) == 0)
        return beside;
    const std::string fromProgram = directory + "/../lib/foundation/bin/movieServer.so";
    if (access(fromProgram.c_str(), F_OK) == 0)
        return fromProgram;
    return beside;
}

const MovieServerEntries* loadMovieServer() {
    if (theHandle)
        return &theEntries;
    const std::string path = movieServerPath();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = dlerror();
        theError = why ? why : "cannot load " + path;
        return nullptr;
    }
    MovieServerEntries entries{};
    // A module of another version that lacks an entry is refused whole rather than half used.
    const bool complete = entry(handle, "movieServerOpenWriter", entries.openWriter) &&
                          entry(handle, "movieServerWriteFrame", entries.writeFrame) &&
                          entry(handle, "movieServerFinishWriter", entries.finishWriter) &&
                          entry(handle, "movieServerAbandonWriter", entries.abandonWriter) &&
                          entry(handle, "movieServerOpenReader", entries.openReader) &&
                          entry(handle, "movieServerReaderInfo", entries.readerInfo) &&
                          entry(handle, "movieServerReadFrame", entries.readFrame) &&
                          entry(handle, "movieServerCloseReader", entries.closeReader) &&
                          entry(handle, "movieServerError", entries.lastError);
    if (!complete) {
        theError = path + " is not a movie module (an entry point is missing)";
        dlclose(handle);
        return nullptr;
    }
    theHandle = handle;
    theEntries = entries;
    theError.clear();
    return &theEntries;
}

const char* movieServerLoadError() {
    return theError.c_str();
}

void killMovieServer() {
    if (!theHandle)
        return;
    dlclose(theHandle);
    theHandle = nullptr;
    theEntries = MovieServerEntries{};
}

} // namespace foundation::platform
