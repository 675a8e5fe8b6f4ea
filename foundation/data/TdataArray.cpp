#include <foundation/data/TdataArray.h>
