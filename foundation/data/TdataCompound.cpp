#include <foundation/data/TdataCompound.h>
