#include <foundation/geometry/Tbounds.h>
