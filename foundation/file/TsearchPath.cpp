#include <foundation/file/TsearchPath.h>
