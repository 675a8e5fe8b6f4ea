#include <foundation/geometry/Tquaternion.h>
