#include <foundation/data/Tdata.h>
