// The envelope array is the object-array template over Tdata; nothing of it is out of line.
#include <foundation/data/TDarray.h>
