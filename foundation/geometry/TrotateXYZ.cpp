#include <foundation/geometry/TrotateXYZ.h>
