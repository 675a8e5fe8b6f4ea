#include <foundation/geometry/Tscale.h>
