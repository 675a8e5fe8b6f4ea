#include <foundation/geometry/TboundsRef.h>
