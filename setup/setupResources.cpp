// Resource look-up by name over the generated table, and PNG decoding through GdkPixbuf's loader
// from memory, so that no resource is ever read from a file at run time.
#include "setup/setupResources.h"

#include <string>

const TresourceData* findResource(std::string_view name) {
    for (const TresourceData& resource : embeddedResources())
        if (name == resource.fName)
            return &resource;
    return nullptr;
}

GdkPixbuf* loadPicture(std::string_view name) {
    const TresourceData* resource = findResource(name);
    if (!resource)
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader)
        return nullptr;
    // The loader must always be closed; close also reports a truncated image that write accepted.
    const bool written =
        gdk_pixbuf_loader_write(loader, resource->fBytes, resource->fSize, nullptr) != FALSE;
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
    GdkPixbuf* picture = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (picture)
        g_object_ref(picture);
    g_object_unref(loader);
    return picture;
}

GdkPixbuf* loadPicture(int id) {
    return loadPicture(std::to_string(id));
}
