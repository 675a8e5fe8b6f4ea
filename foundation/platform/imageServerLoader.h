// Finds and loads the image-conversion plug-in, a shared library (imageServer.so) opened with
// dlopen on first need and kept until killImageServer. Where it lives: the environment variable
// FOUNDATION_IMAGE_SERVER (a full path) when set, which is the seam tests use; otherwise
// "foundation/bin/imageServer.so" beside the foundation library, and then beside a "../lib"
// directory next to the program (for programs that link the library's objects directly and run
// from the build tree's bin directory, whose lib directory has the same layout as an install).
#pragma once

#include <string>

namespace foundation::platform {

/// The plug-in's entry points; any of them may be null when the plug-in does not export it.
struct ImageServerEntries {
    /// Loads the format modules; called once right after loading.
    void (*loadAllIMFPlugins)();
    /// Converts any image file it can read to an IFF image: 0 on success.
    int (*anytoiff)(const char* source, const char* destinationIff, int zero);
    /// Converts an IFF image to `format` (a format name, or empty to choose by the destination's
    /// extension): 0 on success.
    int (*ifftoany)(const char* sourceIff, const char* destination, const char* format);
    /// The format name of a file, "__none_" when unrecognised, null when it cannot be read.
    const char* (*identify)(const char* name);
    /// Why the plug-in's last call failed (not one of the four fixed entries; may be null).
    const char* (*lastError)();
};

/// Loads the plug-in once and returns its entries; null when it cannot be loaded
/// (imageServerLoadError says why). Later calls return the same entries until killImageServer.
/// Safe from several threads at once: the first loads, the others wait for it.
const ImageServerEntries* loadImageServer();
/// The path the loader opens (or would open).
std::string imageServerPath();
/// Why this thread's last load failed ("" after success).
const char* imageServerLoadError();
/// Unloads the plug-in; the next loadImageServer loads it again. Entries handed out before stay
/// valid (the code stays mapped), so a thread still converting is not pulled from under.
void killImageServer();

} // namespace foundation::platform
