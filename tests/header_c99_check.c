/* The public header compiles as C99 and is enough to name every export. */
#include "inkband/inkband.h"

StatusCode (*const inkband_exports[])(MemHandle *) = {OutputOpen, OutputProduce, OutputComplete};
