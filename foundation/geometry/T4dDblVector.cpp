#include <foundation/geometry/T4dDblVector.h>
