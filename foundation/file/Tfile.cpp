#include <foundation/file/Tfile.h>
