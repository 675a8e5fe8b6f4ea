#include <foundation/geometry/TdblRect.h>
