// The resources the setup program carries inside itself: its pictures, button faces and icons as
// PNG images, compiled into the program by setup/embedArt.cmake and found by resource name (the
// numbered pictures and icons as their number, "133"; the button faces as caption and face,
// "INSTALLU"). Carrying them in the program means the dialog needs nothing beside it on the medium.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>

/// One embedded resource: a name and the bytes of a PNG image.
struct TresourceData {
    const char* fName;
    const unsigned char* fBytes;
    std::size_t fSize;
};

/// Every embedded resource, in the order of the generated table.
std::span<const TresourceData> embeddedResources();

/// The embedded resource called `name`, or null when the program carries none of that name.
const TresourceData* findResource(std::string_view name);

/// Decodes the PNG resource `name` into a new pixbuf that the caller releases with
/// g_object_unref; null when there is no such resource or its bytes are not a readable image.
GdkPixbuf* loadPicture(std::string_view name);

/// The numbered resource `id` (a bitmap or an icon), as loadPicture of its decimal name.
GdkPixbuf* loadPicture(int id);
