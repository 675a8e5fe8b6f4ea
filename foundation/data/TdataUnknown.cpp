#include <foundation/data/TdataUnknown.h>
