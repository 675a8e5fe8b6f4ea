#include <foundation/geometry/T4dDblMatrix.h>
