// Until the debug keys follow the raster: nothing uses the geometry.
#include "core/debug.h"

void debug_set_machine_parameter(int, int) {}
