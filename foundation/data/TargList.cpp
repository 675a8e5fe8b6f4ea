#include <foundation/data/TargList.h>
