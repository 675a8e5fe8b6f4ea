#include <foundation/geometry/TfltBounds.h>
