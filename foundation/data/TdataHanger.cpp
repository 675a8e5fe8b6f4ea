#include <foundation/data/TdataHanger.h>
