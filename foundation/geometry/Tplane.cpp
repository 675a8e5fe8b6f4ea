#include <foundation/geometry/Tplane.h>
