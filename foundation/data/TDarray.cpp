#include <foundation/data/TDarray.h>
