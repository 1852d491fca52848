// Until the run-time library loader exists: the cable library is absent.
#include "services/cbmlib.h"

int cbmlib_open(cbmlib_table *) { return -1; }
void cbmlib_unload() {}
