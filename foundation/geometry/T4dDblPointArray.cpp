#include <foundation/geometry/T4dDblPointArray.h>
