// Run-time modules of the library (the image-conversion plug-in, the movie module): where one is
// found and how it is opened, the same for every module, and the slot that loads one once for
// every thread.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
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

/// A run-time module loaded once, on first need, and kept until `forget`: what the loaders of the
/// image plug-in and the movie module share, so that several threads may ask for a module at the
/// same time. The first caller loads it under a lock while the others wait; later callers read
/// the published table without locking. A table once handed out stays valid and unchanged for
/// the life of the process (the module's code stays mapped too: RTLD_NODELETE), so a thread that
/// still holds it while another forgets the module calls into live code; the next load publishes
/// a fresh table. Why a load failed is kept per thread: each thread that finds no module tries
/// the load itself and is told its own reason.
template <class Entries> class RuntimeModuleSlot {
public:
    /// The published entries, loading them first when there are none: `load(entries, error)`
    /// answers the module's handle with `entries` filled, or null with the reason in `error`.
    template <class Load> const Entries* get(Load load) {
        if (const Entries* entries = fPublished.load(std::memory_order_acquire))
            return entries;
        const std::lock_guard<std::mutex> lock(fMutex);
        if (const Entries* entries = fPublished.load(std::memory_order_relaxed))
            return entries;
        Entries entries{};
        std::string error;
        void* handle = load(entries, error);
        if (!handle) {
            threadError() = error;
            return nullptr;
        }
        fHandle = handle;
        const Entries* published = &fTables.emplace_back(entries);
        threadError().clear();
        fPublished.store(published, std::memory_order_release);
        return published;
    }
    /// Why this thread's last load failed ("" after a success).
    const char* lastError() const { return threadError().c_str(); }
    /// Lets go of the module; the next `get` loads it again.
    void forget() {
        const std::lock_guard<std::mutex> lock(fMutex);
        if (!fHandle)
            return;
        fPublished.store(nullptr, std::memory_order_release);
        closeRuntimeModule(fHandle);
        fHandle = nullptr;
    }

private:
    static std::string& threadError() {
        thread_local std::string error;
        return error;
    }

    std::mutex fMutex;
    std::atomic<const Entries*> fPublished{nullptr};
    void* fHandle = nullptr;
    std::deque<Entries> fTables; // never shrinks: see above
};

} // namespace foundation::platform
