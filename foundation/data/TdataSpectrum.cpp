#include <foundation/data/TdataSpectrum.h>
