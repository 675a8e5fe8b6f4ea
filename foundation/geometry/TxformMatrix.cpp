#include <foundation/geometry/TxformMatrix.h>
