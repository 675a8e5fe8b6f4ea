#include <foundation/data/TdataMatrix.h>
