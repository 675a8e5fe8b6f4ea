#include <foundation/file/TdirIterator.h>
