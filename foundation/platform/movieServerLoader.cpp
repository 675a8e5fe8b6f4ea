// The movie module's loader. As for the image plug-in, the module is opened with RTLD_LOCAL, so
// that FFmpeg's many symbols stay out of the global scope, and with RTLD_NODELETE: the codec
// libraries keep process-wide state (thread pools, log callbacks) that unloading would pull away
// from under any other user in the process.
#include "foundation/platform/movieServerLoader.h"

#include "foundation/platform/runtimeModule.h"

namespace foundation::platform {
namespace {

RuntimeModuleSlot<MovieServerEntries>& theSlot() {
    static RuntimeModuleSlot<MovieServerEntries> slot;
    return slot;
}

template <class F> bool entry(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(runtimeModuleEntry(handle, name));
    return out != nullptr;
}

} // namespace

std::string movieServerPath() {
    return runtimeModulePath("FOUNDATION_MOVIE_SERVER", "movieServer.so");
}

const MovieServerEntries* loadMovieServer() {
    return theSlot().get([](MovieServerEntries& entries, std::string& error) -> void* {
        const std::string path = movieServerPath();
        void* handle = openRuntimeModule(path, error);
        if (!handle)
            return nullptr;
        // A module of another version that lacks an entry is refused whole rather than half
        // used.
        const bool complete = entry(handle, "movieServerOpenWriter", entries.openWriter) &&
                              entry(handle, "movieServerWriteFrame", entries.writeFrame) &&
                              entry(handle, "movieServerWriteFrame16", entries.writeFrame16) &&
                              entry(handle, "movieServerFinishWriter", entries.finishWriter) &&
                              entry(handle, "movieServerAbandonWriter", entries.abandonWriter) &&
                              entry(handle, "movieServerOpenReader", entries.openReader) &&
                              entry(handle, "movieServerReaderInfo", entries.readerInfo) &&
                              entry(handle, "movieServerReadFrame", entries.readFrame) &&
                              entry(handle, "movieServerCloseReader", entries.closeReader) &&
                              entry(handle, "movieServerError", entries.lastError);
        if (!complete) {
            error = path + " is not a movie module (an entry point is missing)";
            closeRuntimeModule(handle);
            return nullptr;
        }
        return handle;
    });
}

const char* movieServerLoadError() {
    return theSlot().lastError();
}

void killMovieServer() {
    theSlot().forget();
}

} // namespace foundation::platform
